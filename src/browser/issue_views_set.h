// The main window's three view datasets on the issue tables beside the
// program: `Table1` on "News.mti" (PC cheats), `tabelle4` on "walks.mti" (PC
// walkthroughs), `tabelle5` on "kons.mti" (console cheats).
//
// The program was written for a file system that ignores letter case, and
// asks for "News.mti" while the issue ships "news.mti"; each table is found
// in its folder whatever the letter case of its name on disk.
//
//   IssueViewsSet views = IssueViewsSet::Open(programDir);  // throws EIssueTableError
//   TMiniTable& pc = views.View(IssueKind::kPc);
//
// Owns the three datasets; main thread only.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "common/exception.h"
#include "issue/issue_tables.h"
#include "minitable/mini_table.h"

namespace hf {

// A table of the issue that is missing or cannot be opened; the message names
// the file and the cause, ready for the one message box the program shows
// before it ends.
class EIssueTableError : public Exception {
 public:
  using Exception::Exception;
};

// The name the main window asks for ("News.mti", "walks.mti", "kons.mti").
const char* ViewTableName(IssueKind kind);

// The path of the entry of `dir` whose name equals `name` ignoring the
// letter case of a to z (an exact match wins); nothing when there is none.
std::optional<std::string> FindFileIgnoringCase(const std::string& dir, const std::string& name);

class IssueViewsSet {
 public:
  // Opens the three tables read-only, positioned on their first records.
  static IssueViewsSet Open(const std::string& dir);

  TMiniTable& View(IssueKind kind) const { return *views_[static_cast<size_t>(kind)]; }
  // The three datasets in the order of IssueCollections().
  std::array<TDataSet*, 3> All() const;

 private:
  std::array<std::unique_ptr<TMiniTable>, 3> views_;
};

}  // namespace hf
