// The main window's three view datasets on the issue tables beside the
// program: `Table1` on "News.mti" (PC cheats), `tabelle4` on "walks.mti" (PC
// walkthroughs), `tabelle5` on "kons.mti" (console cheats).
//
// The tables are opened as every reader of the issue opens them
// (OpenIssueTable): read-only, shared, whatever the letter case of their names
// on disk (the program asks for "News.mti" while the issue ships "news.mti").
//
//   IssueViewsSet views = IssueViewsSet::Open(programDir);  // throws EIssueTableError
//   TMiniTable& pc = views.View(IssueKind::kPc);
//
// Owns the three datasets; main thread only.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "issue/issue_tables.h"
#include "minitable/mini_table.h"

namespace hf {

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
