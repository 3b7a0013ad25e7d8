#include "app/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "app/about_dialogs.h"
#include "app/send_dialog.h"
#include "common/exception.h"
#include "updater/demo_installation.h"

namespace hf::app {
namespace {

bool Shoot(QWidget& window, const QString& path, QStringList& written) {
  window.setAttribute(Qt::WA_DontShowOnScreen);
  window.show();
  QApplication::processEvents();
  bool ok = window.grab().save(path);
  window.hide();
  if (ok) written << path;
  return ok;
}

// A few entries per edition: enough to show every rule at work, quick to make.
DemoOptions SmallDemo(const AppContext& context) {
  DemoOptions options;
  options.issueDirectory = context.issueDir;
  options.password = context.settings.DatabasePassword();
  options.cheats = 40;
  options.walks = 10;
  options.consoles = 20;
  return options;
}

// The update page after the main window's update of a demo installation.
void ShootUpdateAfterDemo(const AppContext& context, const QString& path, QStringList& written) {
  QTemporaryDir temporary;
  if (!temporary.isValid()) return;
  std::string prefix = temporary.filePath("prefix").toStdString();
  try {
    MakeDemoInstallation(prefix, SmallDemo(context));
  } catch (const Exception&) {
    return;
  }
  Settings settings = context.settings;
  settings.Set("RegistryHive", prefix + "/system.reg");
  Program demo(*context.prompts, settings, context.issueDir);
  if (!demo.Start()) return;
  demo.Context().updatePlatform = [] {
    UpdatePlatform platform = SystemUpdatePlatform();
    platform.terminateProcesses = [](const std::string&) { return 0; };
    platform.windowExists = [](const std::string&, const std::string&) { return false; };
    return platform;
  };
  MainWindow& main = demo.Main();
  main.ShowPage(MainWindow::kUpdate);
  main.setAttribute(Qt::WA_DontShowOnScreen);
  main.show();
  main.UpdateClicked();
  main.show();  // a run that ends the window's dialog hides it
  Shoot(main, path, written);
}

}  // namespace

QStringList WriteScreenshots(Program& program, const QString& dir) {
  QStringList written;
  if (!QDir().mkpath(dir)) return written;
  if (!Shoot(program.Start_Screen(), dir + "/start_screen.png", written)) return written;
  static const char* const kPageNames[] = {"pc_cheats", "pc_walk", "console", "update", "info", "news", "links"};
  MainWindow& main = program.Main();
  for (int page = 0; page < MainWindow::kPageCount; ++page) {
    main.ShowPage(MainWindow::Page(page));
    Shoot(main, QString("%1/main_%2_%3.png").arg(dir).arg(page + 1).arg(kPageNames[page]), written);
  }
  main.ShowPage(MainWindow::kPcCheats);
  AboutDialog about(program.Context().settings);
  Shoot(about, dir + "/about.png", written);
  CreditsDialog credits;
  Shoot(credits, dir + "/credits.png", written);
  IssueViewPage* pc = main.View(IssueKind::kPc);
  SendDialog send(program.Context(), IssueKind::kPc, pc->DataSet());
  Shoot(send, dir + "/send.png", written);
  // The demo's run opens the issue tables for exclusive use, as every run
  // does, so the views let them go meanwhile.
  const IssueKind kinds[] = {IssueKind::kPc, IssueKind::kWalk, IssueKind::kConsole};
  for (IssueKind kind : kinds) main.View(kind)->DataSet().Close();
  ShootUpdateAfterDemo(program.Context(), dir + "/main_4_update_after_demo_update.png", written);
  for (IssueKind kind : kinds) main.View(kind)->DataSet().Open();
  return written;
}

}  // namespace hf::app
