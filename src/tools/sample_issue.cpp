#include "tools/sample_issue.h"

namespace hf::tool {

std::string SampleIssueDirectory() { return HF_SAMPLE_ISSUE_DIR; }

}  // namespace hf::tool
