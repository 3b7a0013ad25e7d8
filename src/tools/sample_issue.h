// Where the bundled sample issue lies: beside the program when it is
// installed there, else the folder the build writes its three tables into
// (<build>/issue). The subcommands that work on "the issue" take it when no
// --issue is given.
#pragma once

#include <string>

namespace hf::tool {

std::string SampleIssueDirectory();

}  // namespace hf::tool
