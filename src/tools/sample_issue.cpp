/*
 * Chooses the issue folder for a subcommand: an explicit --issue wins, and only without it are the
 * default folders searched.
 */
#include "tools/sample_issue.h"

#include "issue/issue_folder.h"
#include "platform/settings.h"

namespace hf::tool {

std::string SampleIssueDirectory() {
  return FindIssueFolder({Settings::ProgramFolder(), HF_SAMPLE_ISSUE_DIR});
}

std::string IssueOption(const CommandLine& args) {
  std::optional<std::string> given = args.Option("--issue");
  return given ? *given : SampleIssueDirectory();
}

}  // namespace hf::tool
