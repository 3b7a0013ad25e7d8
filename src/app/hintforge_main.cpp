// hintforge: the desktop program of the monthly issue.
//
//   hintforge                       the start screen, then the main window
//   hintforge --screenshots DIR     every window and page as PNG files, then exit
//   hintforge --pictures DIR        the program's pictures as PNG files, then exit
//
// The issue tables are looked for in the working directory, beside the
// installed program (share/hintforge/issue) and in the build tree's sample
// issue; when none holds them, one message names every folder looked in.
#include <QApplication>
#include <QStringList>
#include <cstdio>

#include "app/form_widgets.h"
#include "app/pictures.h"
#include "app/program.h"
#include "app/prompts.h"
#include "app/screenshots.h"
#include "app/single_instance.h"
#include "common/exception.h"
#include "issue/issue_name.h"

namespace {

// The value after `option`, or an empty string when it is not given.
QString OptionValue(const QStringList& args, const QString& option) {
  qsizetype at = args.indexOf(option);
  return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName("hintforge");
  app.setWindowIcon(hf::app::ApplicationIcon(64));
  QStringList args = app.arguments();

  if (QString dir = OptionValue(args, "--pictures"); !dir.isEmpty()) return hf::app::WritePictures(dir) ? 0 : 1;
  QString screenshots = OptionValue(args, "--screenshots");

  hf::app::SingleInstance instance;
  if (screenshots.isEmpty() && instance.HandOverToRunning()) return 0;

  hf::app::QtPrompts dialogs;
  hf::app::ConsolePrompts console;
  hf::app::Prompts& prompts = screenshots.isEmpty() ? static_cast<hf::app::Prompts&>(dialogs) : console;
  std::string issueDir;
  try {
    issueDir = hf::app::FindIssueDir();
  } catch (const hf::Exception& e) {
    prompts.Message(nullptr, hf::kApplicationTitle, hf::app::Q(e.Message()), true);
    return 1;
  }
  hf::app::Program program(prompts, hf::Settings::Load(), issueDir);
  if (!program.Start()) return 1;

  if (!screenshots.isEmpty()) {
    QStringList written = hf::app::WriteScreenshots(program, screenshots);
    for (const QString& file : written) std::printf("%s\n", qPrintable(file));
    return written.isEmpty() ? 1 : 0;
  }
  instance.Listen([&] { hf::app::BringForward(program.Start_Screen()); });
  program.Start_Screen().show();
  return app.exec();
}
