#include "tools/sample_issue.h"

#include "platform/file.h"
#include "platform/settings.h"

namespace hf::tool {

std::string SampleIssueDirectory() {
  std::string programFolder = Settings::ProgramFolder();
  if (FileExists(programFolder + "/news.mti")) return programFolder;
  return HF_SAMPLE_ISSUE_DIR;
}

}  // namespace hf::tool
