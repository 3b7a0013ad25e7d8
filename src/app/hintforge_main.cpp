// hintforge: the desktop program of the monthly issue.
//
//   hintforge                       the start screen, then the main window
//   hintforge --screenshots DIR     every window and page as PNG files (and again at
//                                   twice the scale in DIR/scale2), then exit; any
//                                   error met exits non-zero and says what failed
//   hintforge --pictures DIR        the program's pictures as PNG files, then exit
//
// The issue tables are looked for in the working directory, beside the
// installed program (share/hintforge/issue) and in the build tree's sample
// issue; when none holds them, one message names every folder looked in.
#include <QStringList>
#include <cstdio>

#include "app/guarded_application.h"
#include "app/pictures.h"
#include "app/program.h"
#include "app/prompts.h"
#include "app/screenshots.h"
#include "app/single_instance.h"
#include "issue/issue_name.h"

namespace {

// The value after `option`, or an empty string when it is not given.
QString OptionValue(const QStringList& args, const QString& option) {
  qsizetype at = args.indexOf(option);
  return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
}

// Writes the screenshot sets; 0 when every one was written without an error.
int Screenshots(hf::app::Program& program, const QString& dir) {
  hf::app::ScreenshotRun run = hf::app::WriteScreenshots(program, dir);
  // The second set is made by a run at twice the scale, unless this is it.
  if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) {
    program.CloseIssue();
    hf::app::ScreenshotRun scaled = hf::app::WriteScaledScreenshots(dir + "/scale2", 2);
    run.written << scaled.written;
    run.problems << scaled.problems;
  }
  for (const QString& file : run.written) std::printf("%s\n", qPrintable(file));
  for (const QString& problem : run.problems) std::fprintf(stderr, "hintforge: %s\n", qPrintable(problem));
  return run.problems.isEmpty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  hf::app::GuardedApplication app(argc, argv);
  app.setApplicationName("hintforge");
  app.setWindowIcon(hf::app::ApplicationIcon(64));
  QStringList args = app.arguments();

  if (QString dir = OptionValue(args, "--pictures"); !dir.isEmpty())
    return hf::app::WritePictures(dir) ? 0 : 1;
  QString screenshots = OptionValue(args, "--screenshots");

  hf::app::SingleInstance instance;
  if (screenshots.isEmpty() && instance.HandOverToRunning()) return 0;

  hf::app::QtPrompts dialogs;
  hf::app::ConsolePrompts console;
  hf::app::Prompts& prompts = screenshots.isEmpty() ? static_cast<hf::app::Prompts&>(dialogs) : console;
  app.onError = [&prompts](const QString& message) {
    prompts.Message(QApplication::activeWindow(), hf::kApplicationTitle, message, true);
  };
  hf::app::Program program(prompts, hf::Settings::Load(), hf::app::IssueFolders());
  if (!program.Start()) return 1;

  if (!screenshots.isEmpty()) return Screenshots(program, screenshots);
  instance.Listen([&] { hf::app::BringForward(program.Start_Screen()); });
  program.Start_Screen().show();
  return app.exec();
}
