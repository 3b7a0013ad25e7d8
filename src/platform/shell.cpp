/*
 * Turns a shell-style open request into an argument vector for a handler looked up on PATH, then
 * leaves the start to StartDetached. The result therefore tells whether the handler started, not
 * whether it managed to open the target.
 */
#include "platform/shell.h"

#include "platform/case_fold.h"
#include "platform/spawn.h"

namespace hf {
namespace {

bool EndsWithExe(const std::string& file) {
  // The size test rules out a bare ".exe" and keeps the subtraction from wrapping on shorter
  // names.
  return file.size() > 4 && FoldCase(file.substr(file.size() - 4)) == ".exe";
}

std::string NotAnOption(const std::string& word) {
  return !word.empty() && word[0] == '-' ? "./" + word : word;
}

}  // namespace

int ShellExecute(const std::string& verb, const std::string& file, const std::vector<std::string>& parameters,
                 const std::string& directory) {
  if (!verb.empty() && FoldCase(verb) != "open") return kShellNoAssociation;
  if (file.empty()) return kShellFileNotFound;
  std::vector<std::string> argv;
  std::optional<std::string> handler;
  if (EndsWithExe(file)) {
    handler = FindProgramOnPath("wine");
    argv = {"wine", NotAnOption(file)};
    argv.insert(argv.end(), parameters.begin(), parameters.end());
  } else {
    handler = FindProgramOnPath("xdg-open");
    argv = {"xdg-open", NotAnOption(file)};
  }
  if (!handler) return kShellNoAssociation;
  return StartDetached(*handler, argv, directory) ? kShellOk : kShellOutOfResources;
}

}  // namespace hf
