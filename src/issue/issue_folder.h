// Where a program finds the issue it shows and transfers: the first of the
// folders it names that holds the PC cheats' table ("news.mti" in any letter
// case). The desktop program looks in the folder it is started in, beside the
// installed program and in its build tree; the command-line tool beside
// itself and in the build's sample issue.
//
//   std::string dir = FindIssueFolder({cwd, installed, buildTree});  // throws EIssueTableError
#pragma once

#include <string>
#include <vector>

namespace hf {

// The first of `folders` that holds an issue. Throws EIssueTableError naming
// every folder looked in when none does.
std::string FindIssueFolder(const std::vector<std::string>& folders);

}  // namespace hf
