// Writes the data of a fresh edition: the entries of its tables, in the
// layout the edition's storage has (the table files of 2001 and 2002, the
// single-file database of 2003 to 2010), with the field sets of
// table_file_edition_tables.h and database_edition_tables.h. The demo
// installation and the update benchmark make their editions with it.
//
//   EditionEntries data;
//   data.cheats.push_back({.title = "Doom", .text = "iddqd", .date = EncodeDate(2009, 5, 1)});
//   WriteTableFileEdition(*FindEdition("Base20022"), "/x/HF/", data, 4.0);
//   WriteDatabaseEdition(*FindEdition("Base2008"), "/x/HF2008/hintforge.edb", data,
//                        settings.DatabasePassword(), clFastest);
//
// Each entry becomes one record; a field is set from the entry by its name,
// so every edition takes what its tables have: the entry's date is Date,
// ADate, Datum and FDate; its update date UDate, FUDate, EDate, UponDate
// and Datumup (left empty when the entry was never updated); its added date
// AponDate. The tables are created anew (files that are there are
// replaced); records are appended without waiting for the disk, since a
// fresh table has nothing to protect. Engine errors propagate.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/date_time.h"
#include "tableengine/compression/block_compression.h"
#include "updater/edition_registry.h"

namespace hf {

// The values of a cheat's Flag field.
inline constexpr int kFlagFromLastIssue = 2;  // brought by the last issue
inline constexpr int kFlagOlder = 1;

struct EditionEntry {
  std::string title;      // code page
  std::string text;       // code page, CR LF line ends
  std::string system;     // console cheats
  std::string art;        // console cheats
  TDateTime date = 0;     // when the entry was written
  TDateTime updated = 0;  // when it was last updated; 0: never (the field stays empty)
  TDateTime added = 0;    // when it came into the edition; 0: not recorded
  int flag = kFlagOlder;  // or kFlagFromLastIssue
  int page = 0;           // Seite; 0: none
  int timesRead = 0;      // wieoft
  int favourite = 0;      // favorit
  int rate = 0;
};

struct EditionEntries {
  std::vector<EditionEntry> cheats;    // "cheat"; in 2001 those from the last issue also fill "new.mti"
  std::vector<EditionEntry> walks;     // "walk" (not in 2001)
  std::vector<EditionEntry> consoles;  // "konsole" (not in 2001)
  std::vector<std::pair<std::string, std::string>>
      updates;  // the update table: Issue, Ok (database editions)
};

// Creates the table files of a table-file edition in `hostDirectory` (which
// exists; ends with "/") at the given format version (2.0, 3.0 or 4.0) and
// fills them.
void WriteTableFileEdition(const Edition& edition, const std::string& hostDirectory,
                           const EditionEntries& entries, double formatVersion);

// Creates the database of a database edition at `file` (replacing one that
// is there), protected by `password`, with its four tables, the memo texts
// stored in `compression`, and fills them.
void WriteDatabaseEdition(const Edition& edition, const std::string& file, const EditionEntries& entries,
                          const std::string& password, TCompressionLevel compression);

}  // namespace hf
