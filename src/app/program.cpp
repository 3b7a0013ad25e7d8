#include "app/program.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>

#include "app/about_dialogs.h"
#include "app/form_widgets.h"
#include "app/prompts.h"
#include "app/send_dialog.h"
#include "updater/edition_box.h"
#include "common/code_page.h"
#include "common/exception.h"

namespace hf::app {

std::string InstalledIssueDir() {
  return QDir(QCoreApplication::applicationDirPath() + "/../share/hintforge/issue").absolutePath().toStdString();
}

std::string FindIssueDir(const std::string& installedDir) {
  std::string here = QDir::currentPath().toStdString();
  return FindFileIgnoringCase(here, "news.mti") ? here : installedDir;
}

Program::Program(Prompts& prompts, Settings settings, std::string issueDir) {
  context_.settings = std::move(settings);
  context_.issueDir = std::move(issueDir);
  context_.attachmentDir = QDir::tempPath().toStdString();
  context_.prompts = &prompts;
}

bool Program::Start() {
  try {
    SetSystemCodePage(context_.settings.CodePage());
    views_ = IssueViewsSet::Open(context_.issueDir);
  } catch (const Exception& e) {
    context_.prompts->Message(nullptr, kApplicationTitle, Q(e.Message()), true);
    return false;
  }
  editions_ = LoadEditionSource(context_.settings);
  TRegistry registry = editions_.Registry();
  bool anyInstalled = AnyEditionInstalled(registry);
  mainWindow_ = std::make_unique<MainWindow>(context_, views_, editions_, ReadEditionBox(registry));
  startScreen_ = std::make_unique<StartScreen>(context_, views_, editions_, *mainWindow_, anyInstalled);
  return true;
}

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
  return written;
}

}  // namespace hf::app
