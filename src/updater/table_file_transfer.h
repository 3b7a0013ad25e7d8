// The transfer of the issue into a table-file edition (2001, 2002 v1.0,
// 2002 v2.0): which issue table feeds which edition table, how an issue entry
// is matched with an edition entry, when a matched entry is overwritten and
// what a new entry holds.
//
//   EditionLocation where{prefix, info.dataDirectory};
//   if (ProbeTableFileEdition(edition, where))
//     TransferTableFileEdition(edition, where, issueDirectory, progress);
//
// Matching is LocateEntry on "titel" (console cheats: "titel;system") with the
// issue's values as text, exact and case-sensitive, so a title that differs
// only in letter case is a new entry. The edition's update, across all of its
// tables, is one transaction of the table-file engine committed at its end: an
// engine error (or a kill, a power cut, a full disk) leaves every table of the
// edition as it was before, and the error propagates.
// Only the edition's tables are opened for writing; the issue's are read.
#pragma once

#include <string>

#include "minitable/table_journal.h"
#include "updater/edition_registry.h"
#include "updater/transfer_counts.h"
#include "updater/transfer_progress.h"

namespace hf {

// Opens and closes the edition's probe table ("new.mti" for 2001,
// "konsole.mti" for 2002) read-only; false when that fails, and the edition
// counts as absent. The probe writes nothing.
bool ProbeTableFileEdition(const Edition& edition, const EditionLocation& where);

// Runs the edition's loops in their order and closes every table again.
// `issueDirectory` holds "news.mti", "walks.mti" and "kons.mti". Returns how
// many issue entries changed a matched entry and how many were appended
// (edition 2001's refill of "new.mti" counts in neither). With a `keeping`
// the commit keeps each table's journal for an undo (TableJournal::Keeping).
TransferCounts TransferTableFileEdition(const Edition& edition, const EditionLocation& where,
                                        const std::string& issueDirectory, const TransferProgress& progress,
                                        const TableJournal::Keeping& keeping = {});

}  // namespace hf
