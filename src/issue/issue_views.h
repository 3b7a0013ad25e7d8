// What the start screen and the three views do with the issue's datasets,
// without a window: the statistics box and the incremental title search. The
// desktop program's handlers and `hftool issue` call these.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "dataset/data_set.h"

namespace hf {

struct IssueStatistic {
  const char* label;  // "PC-Cheats", "Walkthroughs", "Console Cheats"
  int count;          // the dataset's record count
};

// The start screen's statistics box: `views` are the open datasets of the
// three collections in the order of IssueCollections().
std::vector<IssueStatistic> CountIssue(std::span<TDataSet* const> views);

// The views' incremental search: every change of the search text, the empty
// text included, locates the first record in the dataset's order whose
// "TITEL" begins with the text, ignoring letter case. `text` is in the code
// page. Returns false, leaving the position as it was, when no title matches.
bool SearchTitle(TDataSet& view, const std::string& text);

}  // namespace hf
