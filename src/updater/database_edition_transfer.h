// The transfer of the issue into a database edition (2003 to 2010): the
// edition's single-file database "hintforge.edb" in its data directory, its
// tables "cheat", "walk", "konsole" and "update", how an issue entry is
// matched with an edition entry, when a matched entry is overwritten, what a
// new entry holds, and the issue's row in the update table.
//
//   DatabaseTransferOptions how{.entryPoint = UpdateEntryPoint::kDirect,
//                               .password = settings.DatabasePassword()};
//   EditionLocation where{prefix, info.dataDirectory};
//   if (ProbeDatabaseEdition(where, how.password))
//     TransferCounts done = TransferDatabaseEdition(edition, where, issueDirectory, how, progress);
//
// Matching is the dataset's Locate over the whole value: cheats and
// walkthroughs on "titel", console cheats on "titel;system" with the issue's
// System corrected ("Playstation" becomes "Playstation 1"; from 2007 on
// "X.Box 360" becomes "XBox 360"), the update table on "Issue". Whether the
// comparison ignores letter case depends on the edition and the entry point
// (DatabaseMatchCase). A matched cheat or console cheat is changed only when
// it was never updated or updated before the issue, and is older than the
// issue; a matched walkthrough only when it is older than the issue. From
// 2007 on new entries get today's date in AponDate and changed ones in
// UponDate. The update table ends with one row for the issue, Ok "Yes".
//
// Every change is posted at once and written through the table's
// write-behind log before the next entry, so a run that is stopped keeps
// every record it posted; engine errors propagate to the caller and what was
// posted before them stays written. Only the edition's database is
// opened for writing; the issue's tables are read. The database component is
// the transfer's own ("hintforge" in the default session) and is closed again
// when the call returns, also after an error. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "common/date_time.h"
#include "issue/issue_name.h"
#include "updater/edition_registry.h"
#include "updater/transfer_counts.h"
#include "updater/transfer_progress.h"

namespace hf {

// Where an update run was started; it decides the letter-case rule of the
// database editions' matches.
enum class UpdateEntryPoint {
  kMainWindow,  // the main window's "-[ Update ]-"
  kDirect,      // the start screen's "-[ Direct Update ]-"
};

// Whether a database edition's matches ignore letter case.
struct DatabaseMatchCase {
  bool entriesIgnoreCase;  // cheat, walk and konsole
  bool issueIgnoresCase;   // the update table's Issue
};
// The rule of `edition` (a database edition) for `entryPoint`.
DatabaseMatchCase DatabaseMatchCaseOf(const Edition& edition, UpdateEntryPoint entryPoint);

// The database file of an edition, appended to its data directory.
inline constexpr const char* kEditionDatabaseFile = "hintforge.edb";

struct DatabaseTransferOptions {
  UpdateEntryPoint entryPoint = UpdateEntryPoint::kMainWindow;
  // The editions' database password: the program's setting
  // (Settings::DatabasePassword(), whose default the settings hold).
  std::string password;
  // The key of the issue's row in the update table.
  std::string issueName = kIssueName;
  // Today's local date at midnight for AponDate and UponDate, read each time
  // one is written; empty means the platform clock's Today().
  std::function<TDateTime()> today;
  // When set, the commit keeps its journal (the stored bytes it overwrote)
  // as the database file's name with this suffix, for an undo.
  std::string keptJournalSuffix = {};
};

// Opens the edition's database read-only with `password`, opens and closes
// its update table; false when anything of that fails (no "hintforge.edb",
// wrong password, damaged file, no update table, directory missing or not
// mapped), and the edition counts as absent. The probe writes nothing.
bool ProbeDatabaseEdition(const EditionLocation& where, const std::string& password);

// Runs the cheats, walkthroughs and console loops and records the issue in
// the update table, then closes every table and the database again.
// `issueDirectory` holds "news.mti", "walks.mti" and "kons.mti". Progress:
// each loop sets the range 0 .. count (cheats) or count - 1 (the others) and
// the zero-based index of every issue record it visits. Returns how many
// entries of the three loops were changed and appended.
TransferCounts TransferDatabaseEdition(const Edition& edition, const EditionLocation& where,
                                       const std::string& issueDirectory,
                                       const DatabaseTransferOptions& options,
                                       const TransferProgress& progress);

}  // namespace hf
