#include "app/program.h"

#include <QCoreApplication>
#include <QDir>

#include "app/form_widgets.h"
#include "app/prompts.h"
#include "updater/edition_box.h"
#include "common/code_page.h"
#include "common/exception.h"
#include "issue/issue_folder.h"

namespace hf::app {

std::vector<std::string> IssueFolders() {
  const QString programDir = QCoreApplication::applicationDirPath();
  return {QDir::currentPath().toStdString(),
          QDir(programDir + "/../share/hintforge/issue").absolutePath().toStdString(),
          QDir(programDir + "/../../issue").absolutePath().toStdString()};
}

std::string FindIssueDir() { return FindIssueFolder(IssueFolders()); }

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

}  // namespace hf::app
