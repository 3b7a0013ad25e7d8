/*
 * Pairs the open datasets with the collections by position and passes title searches on to the
 * dataset.
 */
#include "issue/issue_views.h"

#include "common/variant.h"
#include "issue/issue_tables.h"

namespace hf {

std::vector<IssueStatistic> CountIssue(std::span<TDataSet* const> views) {
  std::vector<IssueStatistic> rows;
  const std::vector<IssueCollection>& collections = IssueCollections();
  // Stops at the shorter list, so two views give two rows; a null view is not allowed.
  for (size_t i = 0; i < collections.size() && i < views.size(); ++i)
    rows.push_back({collections[i].statisticsLabel, views[i]->RecordCount()});
  return rows;
}

bool SearchTitle(TDataSet& view, const std::string& text) {
  return view.Locate("TITEL", Variant(text), {.loCaseInsensitive = true, .loPartialKey = true});
}

}  // namespace hf
