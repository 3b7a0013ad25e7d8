// The program's start without the message loop: the settings (and the code
// page they name), the issue's folder (the first of the folders looked in
// that holds it), the issue's datasets, the editions found in the registry,
// the user's private folder for mail attachments (removed when the program
// ends), and the two windows, created in the order the program needs them.
//
//   QtPrompts prompts;
//   Program program(prompts, Settings::Load(), IssueFolders());
//   if (!program.Start()) return 1;     // the message box has been shown
//   program.Start_Screen().show();
//
// Owns everything it creates; main thread only.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/main_window.h"
#include "app/start_screen.h"
#include "browser/issue_views_set.h"
#include "updater/edition_source.h"

namespace hf::app {

// The folders the program looks in for the issue tables, in order: the
// working directory (the program started from the issue's folder), the
// installation's folder beside the program (share/hintforge/issue), and the
// sample issue of the build tree the program was built in (build/<preset>/issue).
std::vector<std::string> IssueFolders();
// A new folder for the Send dialog's attachments that only the user can
// enter, with a name nobody can guess: in the user's runtime folder
// ($XDG_RUNTIME_DIR), else in the temporary folder.
std::unique_ptr<QTemporaryDir> MakeAttachmentDir();

class Program {
 public:
  // `settings` as the program found them; the issue is looked for in
  // `issueFolders`, in order (IssueFolders(), or the one folder a caller knows).
  Program(Prompts& prompts, Settings settings, std::vector<std::string> issueFolders);

  // Applies the code page setting, finds the issue, opens its tables, reads
  // the editions and creates the windows. No folder holding the issue (the
  // message names every folder looked in), a missing or damaged issue
  // table, an unknown code page or no folder for attachments shows one
  // message box (the application's error box) and returns false.
  bool Start();

  // Lets the issue tables go, for another program that opens them for
  // exclusive use (a second screenshot run's demo update).
  void CloseIssue();

  AppContext& Context() { return context_; }
  StartScreen& Start_Screen() { return *startScreen_; }
  MainWindow& Main() { return *mainWindow_; }

 private:
  AppContext context_;
  std::vector<std::string> issueFolders_;
  std::unique_ptr<QTemporaryDir> attachments_;
  IssueViewsSet views_;
  EditionSource editions_;
  std::unique_ptr<MainWindow> mainWindow_;
  std::unique_ptr<StartScreen> startScreen_;
};

}  // namespace hf::app
