// Where the bundled sample issue lies: beside the program when it is
// installed there, else the folder the build writes its three tables into
// (<build>/issue). The subcommands that work on "the issue" take it when no
// --issue is given. Throws EIssueTableError naming both folders when neither
// holds an issue.
#pragma once

#include <string>

#include "tools/command_line.h"

namespace hf::tool {

std::string SampleIssueDirectory();

// The folder of the --issue option, else the sample issue's.
std::string IssueOption(const CommandLine& args);

}  // namespace hf::tool
