// Small issues for the window and browser tests: the three tables written by
// the project's own writer into a folder. Header only, for tests that link
// the issue module.
#pragma once

#include <string>
#include <vector>

#include "common/date_time.h"
#include "issue/issue_writer.h"

namespace hf::test {

inline IssueEntry IssueEntryOf(const std::string& title, const std::string& text = "",
                               const std::string& system = "") {
  IssueEntry e;
  e.title = title;
  e.date = EncodeDate(2010, 2, 1);
  e.text = text.empty() ? "Text of " + title : text;
  e.system = system;
  return e;
}

// Writes the three tables into `dir`: the given entries per collection.
inline void WriteIssue(const std::string& dir, const std::vector<IssueEntry>& pc,
                       const std::vector<IssueEntry>& walk, const std::vector<IssueEntry>& console) {
  WriteIssueTable(dir, IssueCollectionOf(IssueKind::kPc), pc);
  WriteIssueTable(dir, IssueCollectionOf(IssueKind::kWalk), walk);
  WriteIssueTable(dir, IssueCollectionOf(IssueKind::kConsole), console);
}

}  // namespace hf::test
