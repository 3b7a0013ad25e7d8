/*
 * Opens a table for each issue collection and stores it at its kind's number, the index View and
 * All read by.
 */
#include "browser/issue_views_set.h"

namespace hf {

IssueViewsSet IssueViewsSet::Open(const std::string& dir) {
  IssueViewsSet set;
  for (const IssueCollection& c : IssueCollections())
    set.views_[static_cast<size_t>(c.kind)] = OpenIssueTable(dir, c);
  return set;
}

std::array<TDataSet*, 3> IssueViewsSet::All() const {
  return {views_[0].get(), views_[1].get(), views_[2].get()};
}

}  // namespace hf
