// The data of the update benchmark and its SQL peer: an edition of M
// entries and an issue of N entries merged into it.
//
// Both split into the three collections in the same proportions: 70 % PC
// cheats, 10 % walkthroughs, 20 % console cheats (a title there may come on
// several systems; the key is title and system). Edition entries carry a
// memo of about 600 bytes, a date between 2006 and 2009 and no update date.
// Of the issue's entries of each collection, the first half have titles the
// edition lacks, the third quarter are newer than the edition's entry of the
// same title (and system), the last quarter older; so the merge appends N/2
// entries, overwrites N/4 and leaves N/4 alone.
//
// The SQL merge (SQLite or SQLCipher, whichever sqlite3.h the includer chose)
// does what the program's transfer does: look up by title (and system)
// through an index, overwrite when newer, insert otherwise, memo included.
// The whole merge is one transaction, synced at its commit through the
// rollback journal, as an edition's update is meant to be.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace hf::bench {

enum class Collection { kCheat, kWalk, kConsole };
inline constexpr Collection kCollections[] = {Collection::kCheat, Collection::kWalk, Collection::kConsole};

// The entries of a collection out of a total of `total`.
inline uint32_t ShareOf(Collection c, uint32_t total) {
  switch (c) {
    case Collection::kCheat:
      return total - total / 10 - total / 5;
    case Collection::kWalk:
      return total / 10;
    case Collection::kConsole:
      return total / 5;
  }
  return 0;
}

inline const char* const kUpdateSystems[] = {"Playstation 2", "Playstation 3", "XBox 360", "Wii",
                                             "Nintendo DS",   "PSP",           "Gamecube", "X.Box"};

inline uint32_t Mix(uint32_t i) {
  return (i * 2654435761u) ^ 0x5bd1e995u;
}

struct MergeEntry {
  std::string title;
  std::string system;  // console cheats
  std::string text;
  double date;  // days since 30 December 1899
};

// Entry i of a collection: the i-th title (i may exceed the edition's
// count: those titles are new to it). A console title comes on two systems
// in a row (entries 2k and 2k+1).
inline MergeEntry EditionEntryOf(Collection c, uint32_t i) {
  MergeEntry e;
  char buf[80];
  uint32_t game = c == Collection::kConsole ? i / 2 : i;
  std::snprintf(buf, sizeof buf, "%s %08X of Game %u", c == Collection::kWalk ? "Walk" : "Cheat", Mix(game),
                game % 997);
  e.title = buf;
  if (c == Collection::kConsole) e.system = kUpdateSystems[(game + i % 2) % 8];
  static const char* const words[] = {"press ",  "hold ", "the ",   "button ",  "start ",
                                      "select ", "left ", "right ", "up ",      "down ",
                                      "to ",     "get ",  "all ",   "weapons. "};
  uint32_t x = Mix(i + 7);
  while (e.text.size() < 600) {
    x = x * 1103515245u + 12345u;
    e.text += words[(x >> 16) % 14];
  }
  e.date = 38718.0 + double(i % 1400);  // 2006-01-01 onwards
  return e;
}

inline constexpr double kNewerIssueDate = 40210.0;  // 2010-02-01, after every edition date
inline constexpr double kOlderIssueDate = 38000.0;  // 2004-01-14, before every edition date

// Entry j of the issue's collection c (n entries), for an edition of m.
inline MergeEntry IssueEntryOf(Collection c, uint32_t j, uint32_t n, uint32_t m) {
  MergeEntry e;
  if (j < n / 2) {
    e = EditionEntryOf(c, m + j);  // new to the edition (a console title beyond it, or on another system)
    e.date = kNewerIssueDate;
  } else {
    // Existing entries spread over the edition, all different.
    uint32_t k = j - n / 2;
    uint32_t step = m / (n - n / 2);
    e = EditionEntryOf(c, k * (step > 0 ? step : 1));
    e.date = j < n / 2 + n / 4 ? kNewerIssueDate : kOlderIssueDate;
  }
  e.text = "Issue text of " + e.title + ": " + e.text.substr(0, 400);
  return e;
}

inline double SecondsSince(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

struct MergeResult {
  double seconds = -1;  // the merge alone, commit included
  int changed = 0;
  int appended = 0;
  long peakKb = 0;         // resident peak of the process that merged, where measured
  double keepSeconds = 0;  // of the merge: keeping its undo data (the record's checksums and writing it)
  double cpuSeconds = 0;   // processor time (user and system) of the merge, where measured
};

#ifdef SQLITE_VERSION
namespace internal {

inline const char* const kSqlTables[] = {"cheat", "walk", "konsole"};

inline std::string InsertSql(const std::string& t, bool console) {
  return "INSERT INTO " + t +
         " (Titel, Text, ADate, Flag, NoteFlag, FileFlag, Graphicflag, wieoft, favorit, rate" +
         (console ? ", System, art" : "") + ") VALUES (?,?,?,2,'No','No','No',0,0,0" +
         (console ? ",?,'Codes'" : "") + ")";
}

inline void BindEntry(sqlite3_stmt* s, const MergeEntry& e, bool console) {
  sqlite3_bind_text(s, 1, e.title.c_str(), int(e.title.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 2, e.text.c_str(), int(e.text.size()), SQLITE_TRANSIENT);
  sqlite3_bind_double(s, 3, e.date);
  if (console) sqlite3_bind_text(s, 4, e.system.c_str(), int(e.system.size()), SQLITE_TRANSIENT);
}

// Opens the database with the durability of the merge: every commit synced
// (synchronous=FULL) through the rollback journal.
inline sqlite3* OpenSql(const std::string& path, const std::string& key) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  if (!key.empty()) sqlite3_exec(db, ("PRAGMA key = '" + key + "'").c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  return db;
}

inline std::string Collate(bool noCase) {
  return noCase ? " COLLATE NOCASE" : "";
}

}  // namespace internal

// Writes the edition of m entries into `path` (deleted first by the caller)
// in one transaction. `key` is the SQLCipher key, or empty for SQLite;
// `noCase` whether titles match without regard to letter case.
inline bool BuildSqlEdition(const std::string& path, uint32_t m, const std::string& key, bool noCase) {
  using namespace internal;
  sqlite3* db = OpenSql(path, key);
  if (db == nullptr) return false;
  auto exec = [&](const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  };
  const std::string columns =
      "Titel TEXT, Text TEXT, ADate REAL, UDate REAL, Flag INTEGER, NoteFlag TEXT, FileFlag TEXT, "
      "Graphicflag TEXT, wieoft INTEGER, favorit INTEGER, rate INTEGER";
  bool ok = exec("BEGIN") == SQLITE_OK;
  for (Collection c : kCollections) {
    std::string t = kSqlTables[int(c)];
    bool console = c == Collection::kConsole;
    ok &= exec("CREATE TABLE " + t + " (" + columns + (console ? ", System TEXT, art TEXT" : "") + ")") ==
          SQLITE_OK;
    ok &= exec("CREATE INDEX " + t + "Idx ON " + t + " (Titel" + Collate(noCase) +
               (console ? ", System" + Collate(noCase) : "") + ")") == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, InsertSql(t, console).c_str(), -1, &insert, nullptr);
    for (uint32_t i = 0, count = ShareOf(c, m); i < count; ++i) {
      BindEntry(insert, EditionEntryOf(c, i), console);
      ok &= sqlite3_step(insert) == SQLITE_DONE;
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
  }
  ok &= exec("CREATE TABLE updates (Issue TEXT, Ok TEXT)") == SQLITE_OK;
  ok &= exec("COMMIT") == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// Times the merge of the issue of n entries into the edition of m entries
// at `path` (built by BuildSqlEdition with the same key and noCase): one
// transaction, committed and synced at the end, as an edition's update is.
inline MergeResult RunSqlMerge(const std::string& path, uint32_t m, uint32_t n, const std::string& key,
                               bool noCase) {
  using namespace internal;
  MergeResult result;
  std::vector<std::vector<MergeEntry>> issue;
  for (Collection c : kCollections) {
    issue.emplace_back();
    for (uint32_t j = 0, count = ShareOf(c, n); j < count; ++j)
      issue.back().push_back(IssueEntryOf(c, j, count, ShareOf(c, m)));
  }
  sqlite3* db = OpenSql(path, key);
  if (db == nullptr) return result;
  const std::string collate = Collate(noCase);
  auto start = std::chrono::steady_clock::now();
  bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  for (Collection c : kCollections) {
    std::string t = kSqlTables[int(c)];
    bool console = c == Collection::kConsole;
    sqlite3_stmt *find = nullptr, *update = nullptr, *insert = nullptr;
    sqlite3_prepare_v2(db,
                       ("SELECT rowid, ADate, UDate FROM " + t + " WHERE Titel = ?" + collate +
                        (console ? " AND System = ?" + collate : "") + " LIMIT 1")
                           .c_str(),
                       -1, &find, nullptr);
    sqlite3_prepare_v2(db, ("UPDATE " + t + " SET Text = ?, UDate = ? WHERE rowid = ?").c_str(), -1, &update,
                       nullptr);
    sqlite3_prepare_v2(db, InsertSql(t, console).c_str(), -1, &insert, nullptr);
    for (const MergeEntry& e : issue[size_t(int(c))]) {
      sqlite3_bind_text(find, 1, e.title.c_str(), int(e.title.size()), SQLITE_STATIC);
      if (console) sqlite3_bind_text(find, 2, e.system.c_str(), int(e.system.size()), SQLITE_STATIC);
      if (sqlite3_step(find) == SQLITE_ROW) {
        sqlite3_int64 rowid = sqlite3_column_int64(find, 0);
        double adate = sqlite3_column_double(find, 1);
        bool neverUpdated = sqlite3_column_type(find, 2) == SQLITE_NULL;
        double udate = sqlite3_column_double(find, 2);
        sqlite3_reset(find);
        bool newer =
            c == Collection::kWalk ? e.date > adate : (neverUpdated || e.date > udate) && e.date > adate;
        if (newer) {
          sqlite3_bind_text(update, 1, e.text.c_str(), int(e.text.size()), SQLITE_STATIC);
          sqlite3_bind_double(update, 2, e.date);
          sqlite3_bind_int64(update, 3, rowid);
          if (sqlite3_step(update) == SQLITE_DONE) ++result.changed;
          sqlite3_reset(update);
        }
      } else {
        sqlite3_reset(find);
        BindEntry(insert, e, console);
        if (sqlite3_step(insert) == SQLITE_DONE) ++result.appended;
        sqlite3_reset(insert);
      }
    }
    sqlite3_finalize(find);
    sqlite3_finalize(update);
    sqlite3_finalize(insert);
  }
  ok &= sqlite3_exec(db, "INSERT INTO updates VALUES ('HintForge 02/2010', 'Yes')", nullptr, nullptr,
                     nullptr) == SQLITE_OK;
  ok &= sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (ok) result.seconds = SecondsSince(start);
  sqlite3_close(db);
  return result;
}
#endif

}  // namespace hf::bench
