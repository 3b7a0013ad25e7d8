/*
 * Renders the program's windows into PNG files and gathers what went wrong on the way. The windows
 * are really shown, with painting on the screen switched off, so their show handlers and layouts
 * run as usual. Failures go two ways into the result: Shoot adds its own, and TakeProblems moves
 * over those the windows left in their context. The update page needs an installation to work on,
 * so a second Program runs against a temporary one while the first has its issue tables closed.
 * The scaled set comes from a child process whose output is read back.
 */
#include "app/screenshots.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "app/about_dialogs.h"
#include "app/form_widgets.h"
#include "app/send_dialog.h"
#include "updater/demo_installation.h"

namespace hf::app {
namespace {

// Also usable on a window that is already shown, but it leaves the window hidden, so a caller that
// goes on with it must show it again.
bool Shoot(QWidget& window, const QString& path, ScreenshotRun& run) {
  window.setAttribute(Qt::WA_DontShowOnScreen);
  window.show();
  // Lets pending layout and paint events run, so that the grab shows the finished window.
  QApplication::processEvents();
  bool ok = window.grab().save(path);
  window.hide();
  if (ok)
    run.written << path;
  else
    run.problems << QString("Cannot write the screenshot %1").arg(path);
  return ok;
}

// Moves the problems the windows of `context` met into `run`, after `where`.
void TakeProblems(AppContext& context, ScreenshotRun& run, const QString& where = {}) {
  for (const std::string& problem : context.problems) run.problems << where + QString::fromStdString(problem);
  // Cleared so that a later call on the same context does not report the same problem twice.
  context.problems.clear();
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
void ShootUpdateAfterDemo(const AppContext& context, const QString& path, const QString& undonePath,
                          ScreenshotRun& run) {
  // Declared before `demo`, so the folder is removed after the demo program that works in it has
  // been destroyed.
  QTemporaryDir temporary;
  if (!temporary.isValid()) {
    run.problems << QString("Cannot make a temporary folder for the demo installation: %1")
                        .arg(temporary.errorString());
    return;
  }
  std::string prefix = temporary.filePath("prefix").toStdString();
  try {
    MakeDemoInstallation(prefix, SmallDemo(context));
  } catch (const std::exception& e) {
    run.problems << QString("Cannot make the demo installation from the issue in %1: %2")
                        .arg(Q(context.issueDir), QString::fromUtf8(e.what()));
    return;
  }
  // A copy: pointing RegistryHive at the demo's system.reg leaves the running program's settings
  // as they are.
  Settings settings = context.settings;
  settings.Set("RegistryHive", prefix + "/system.reg");
  Program demo(*context.prompts, settings, {context.issueDir});
  QString where = QString("The demo update from the issue in %1: ").arg(Q(context.issueDir));
  bool started = demo.Start();
  // Taken before the check, because a failed Start leaves its reason in the demo's context.
  TakeProblems(demo.Context(), run, where);
  if (!started) return;
  // Replaced before UpdateClicked. The two answers given here report no process ended and no
  // window found; the rest of the platform stays the system's, so files are really written.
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
  // Called directly rather than through the button, so the next line is reached when the handler
  // has returned.
  main.UpdateClicked();
  main.show();  // a run that ends the window's dialog hides it
  Shoot(main, path, run);
  TakeProblems(demo.Context(), run, where);
  // Passes the number of known editions as the count to undo.
  main.UndoLastUpdates(int(Editions().size()));
  Shoot(main, undonePath, run);
  TakeProblems(demo.Context(), run, QString("The demo undo: "));
}

}  // namespace

ScreenshotRun WriteScreenshots(Program& program, const QString& dir) {
  ScreenshotRun run;
  if (!QDir().mkpath(dir)) {
    run.problems << QString("Cannot make the folder %1").arg(dir);
    return run;
  }
  // If the first picture cannot be written the rest is not tried; later failures are noted and the
  // run goes on.
  if (!Shoot(program.Start_Screen(), dir + "/start_screen.png", run)) return run;
  // Indexed by page number, so it must follow the order of MainWindow::Page and have an entry for
  // each page. Page 0 gives main_1_pc_cheats.png, page 3 main_4_update.png.
  static const char* const kPageNames[] = {"pc_cheats", "pc_walk", "console", "update",
                                           "info",      "news",    "links"};
  MainWindow& main = program.Main();
  for (int page = 0; page < MainWindow::kPageCount; ++page) {
    main.ShowPage(MainWindow::Page(page));
    Shoot(main, QString("%1/main_%2_%3.png").arg(dir).arg(page + 1).arg(kPageNames[page]), run);
  }
  main.ShowPage(MainWindow::kPcCheats);
  AboutDialog about(program.Context().settings);
  Shoot(about, dir + "/about.png", run);
  CreditsDialog credits;
  Shoot(credits, dir + "/credits.png", run);
  IssueViewPage* pc = main.View(IssueKind::kPc);
  SendDialog send(program.Context(), IssueKind::kPc, pc->DataSet());
  Shoot(send, dir + "/send.png", run);
  // The demo's run opens the issue tables for exclusive use, as every run
  // does, so the views let them go meanwhile.
  const IssueKind kinds[] = {IssueKind::kPc, IssueKind::kWalk, IssueKind::kConsole};
  for (IssueKind kind : kinds) main.View(kind)->DataSet().Close();
  ShootUpdateAfterDemo(program.Context(), dir + "/main_4_update_after_demo_update.png",
                       dir + "/main_4_update_after_demo_undo.png", run);
  try {
    for (IssueKind kind : kinds) main.View(kind)->DataSet().Open();
  } catch (const std::exception& e) {
    // Goes through the context so that the TakeProblems below reports it with the windows' own
    // problems.
    program.Context().problems.push_back(e.what());
  }
  TakeProblems(program.Context(), run);
  return run;
}

ScreenshotRun WriteScaledScreenshots(const QString& dir, double scaleFactor) {
  ScreenshotRun run;
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Set in the child's environment because Qt reads the factor when the application object is
  // created; a factor of 2.0 is passed as "2".
  environment.insert("QT_SCALE_FACTOR", QString::number(scaleFactor));
  child.setProcessEnvironment(environment);
  // The child's error messages go straight to this program's standard error, which is what "see
  // above" refers to, while standard output is kept for the file names.
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(), {"--screenshots", dir});
  // -1 means no time limit. The result is also false when the child could not be started.
  bool ended = child.waitForFinished(-1);
  // One path per line. The newline at the end leaves an empty last piece, which is skipped. Files
  // written before a failure are still listed.
  for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
    if (!line.isEmpty()) run.written << QString::fromLocal8Bit(line);
  if (!ended || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
    run.problems << QString("The screenshots at scale %1 failed (see above)").arg(scaleFactor);
  return run;
}

}  // namespace hf::app
