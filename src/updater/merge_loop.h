// The loop both transfers run over an issue table, and the progress it
// reports. Each kind of edition gives the loop its steps for the entry under
// the issue table's cursor: how the entry finds its match in the edition,
// whether a match is to be rewritten, and what a rewritten and a new entry
// hold. The loop owns the order around them (Edit or Append, the writes,
// Post), the counts and the progress; the caller owns the tables and the
// transaction the posts belong to.
//
//   struct CheatSteps {
//     bool Find(TMiniTable& issue, TMiniTable& edition);
//     bool IsNewer(TMiniTable& issue, TMiniTable& edition);
//     void WriteChange(TMiniTable& issue, TMiniTable& edition);
//     void WriteNew(TMiniTable& issue, TMiniTable& edition);
//   } steps;
//   counts += MergeIssueTable(*news, *cheat, ProgressRange::kToCount, progress, steps);
//
// Header only: the steps are called once per issue entry, so they are bound
// at compile time. Main thread only, like the tables.
#pragma once

#include <concepts>

#include "dataset/data_set.h"
#include "updater/transfer_counts.h"
#include "updater/transfer_progress.h"

namespace hf {

// The bar's maximum for a loop over a table of `count` records. The loops
// over the PC cheats have always shown the count, every other loop the count
// minus one (the last record's index); the bar keeps that look.
enum class ProgressRange {
  kToCount,      // the loops over the PC cheats ("news.mti", "cheat.mti", "new.mti")
  kToLastIndex,  // the walkthroughs and console cheats
};

// Visits every record of `records` from the first: sets the progress range
// once, then moves the progress to each record's zero-based index before
// calling `visit()`. `visit` may edit and post the record under the cursor.
template <std::invocable Visit>
void ForEachRecord(TDataSet& records, ProgressRange range, const TransferProgress& progress, Visit&& visit) {
  const int count = records.RecordCount();
  progress.Range(0, range == ProgressRange::kToCount ? count : count - 1);
  int index = 0;
  for (records.First(); !records.Eof(); records.Next()) {
    progress.Position(index++);
    visit();
  }
}

// The steps one kind of edition gives the merge, for the issue entry under
// the issue table's cursor:
//   Find         moves the edition to the entry's match; false when there is none
//   IsNewer      whether the match found is to be rewritten
//   WriteChange  the rewritten match's values (the edition is in Edit)
//   WriteNew     a new entry's values (the edition is in Append)
template <class Steps, class Issue, class Edition>
concept MergeSteps = requires(Steps& steps, Issue& issue, Edition& edition) {
  { steps.Find(issue, edition) } -> std::convertible_to<bool>;
  { steps.IsNewer(issue, edition) } -> std::convertible_to<bool>;
  steps.WriteChange(issue, edition);
  steps.WriteNew(issue, edition);
};

// Merges every entry of `issue` into `edition`: a match that is newer is
// rewritten, an entry without a match appended, each posted at once; a match
// that is not newer is left alone. Returns how many were rewritten and
// appended. An engine error propagates from the entry it met.
template <class Issue, class Edition, class Steps>
requires MergeSteps<Steps, Issue, Edition> TransferCounts MergeIssueTable(Issue& issue, Edition& edition,
                                                                          ProgressRange range,
                                                                          const TransferProgress& progress,
                                                                          Steps&& steps) {
  TransferCounts counts;
  ForEachRecord(issue, range, progress, [&] {
    if (steps.Find(issue, edition)) {
      if (!steps.IsNewer(issue, edition)) return;
      edition.Edit();
      steps.WriteChange(issue, edition);
      ++counts.changed;
    } else {
      edition.Append();
      steps.WriteNew(issue, edition);
      ++counts.appended;
    }
    edition.Post();
  });
  return counts;
}

}  // namespace hf
