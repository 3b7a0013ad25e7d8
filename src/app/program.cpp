/*
 * Brings up everything the program needs before its message loop. Start is a chain in which
 * earlier steps feed later ones: the folder found gives the tables, the settings give the
 * editions, and both go into the two windows. A failure on the way is caught there, kept in the
 * context's problems and shown in one message box. The window accessors dereference their pointers
 * unchecked, so use them after Start has returned true.
 */
#include "app/program.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include "app/form_widgets.h"
#include "app/prompts.h"
#include "common/code_page.h"
#include "common/exception.h"
#include "issue/issue_folder.h"
#include "updater/edition_box.h"

namespace hf::app {

std::vector<std::string> IssueFolders() {
  const QString programDir = QCoreApplication::applicationDirPath();
  // With the program in /usr/bin the second entry becomes /usr/share/hintforge/issue, since
  // absolutePath resolves the "..".
  return {QDir::currentPath().toStdString(),
          QDir(programDir + "/../share/hintforge/issue").absolutePath().toStdString(),
          QDir(programDir + "/../../issue").absolutePath().toStdString()};
}

std::unique_ptr<QTemporaryDir> MakeAttachmentDir() {
  QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) runtime = QDir::tempPath();
  // QTemporaryDir makes the folder with a random name and mode 0700.
  return std::make_unique<QTemporaryDir>(runtime + "/hintforge-attachments-XXXXXX");
}

Program::Program(Prompts& prompts, Settings settings, std::vector<std::string> issueFolders)
    : issueFolders_(std::move(issueFolders)) {
  context_.settings = std::move(settings);
  context_.prompts = &prompts;
}

bool Program::Start() {
  try {
    SetSystemCodePage(context_.settings.CodePage());
    context_.issueDir = FindIssueFolder(issueFolders_);
    // QTemporaryDir deletes its folder when destroyed, so the program keeps the object and the
    // context gets just the path.
    attachments_ = MakeAttachmentDir();
    if (!attachments_->isValid())
      throw Exception("Cannot create a folder for mail attachments: " +
                      attachments_->errorString().toStdString());
    context_.attachmentDir = attachments_->path().toStdString();
    views_ = IssueViewsSet::Open(context_.issueDir);
    editions_ = LoadEditionSource(context_.settings);
    TRegistry registry = editions_.Registry();
    bool anyInstalled = AnyEditionInstalled(registry);
    mainWindow_ = std::make_unique<MainWindow>(context_, views_, editions_, ReadEditionBox(registry));
    // The start screen keeps a reference to the main window, so it is created second and, as the
    // last member, destroyed first.
    startScreen_ = std::make_unique<StartScreen>(context_, views_, editions_, *mainWindow_, anyInstalled);
  } catch (const std::exception& e) {
    context_.problems.push_back(e.what());
    context_.prompts->Message(nullptr, kApplicationTitle, Q(e.what()), true);
    return false;
  }
  return true;
}

void Program::CloseIssue() {
  for (TDataSet* view : views_.All())
    if (view) view->Close();
}

}  // namespace hf::app
