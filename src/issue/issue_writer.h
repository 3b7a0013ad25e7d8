// Writes an issue table from parsed entries: the build step that turns the
// sample issue's text sources (issue_source.h) into the tables the program
// ships with.
#pragma once

#include <string>
#include <vector>

#include "issue/issue_source.h"
#include "issue/issue_tables.h"

namespace hf {

// Creates the table of `c` in `dir` (replacing one that is there) with the
// issue's schema and appends `entries` in their order. Returns the table's
// record count. Throws on a file that cannot be written or a duplicate title.
int WriteIssueTable(const std::string& dir, const IssueCollection& c, const std::vector<IssueEntry>& entries);

}  // namespace hf
