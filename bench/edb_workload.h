// The data of the table engine benchmark and its SQL peer workload.
//
// N records of a cheat table: a title of up to 100 characters, a memo of
// about 1 KB, two dates and five small fields. Titles are unique and come in
// a scrambled order so that the title index is not the insertion order.
//
// The SQL workload (SQLite or SQLCipher, whichever sqlite3.h the includer
// chose): one table with an index on the title (NOCASE), autocommit,
// synchronous=OFF; append all, locate every title once through the index,
// walk all rows in title order.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace hf::bench {

struct CheatRow {
  std::string title;
  std::string memo;
  double date1;
  double date2;
  int32_t small[5];
};

inline uint32_t Scramble(uint32_t i) {
  return (i * 2654435761u) ^ 0x5bd1e995u;
}

inline std::string TitleOf(uint32_t i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "Cheat %08X for Game %u", Scramble(i), i % 977);
  return buf;
}

inline CheatRow RowOf(uint32_t i) {
  CheatRow r;
  r.title = TitleOf(i);
  static const char* words[] = {"press ",  "up ",  "down ", "left ",    "right ", "start ",
                                "select ", "A ",   "B ",    "hold ",    "the ",   "button ",
                                "to ",     "get ", "all ",  "weapons. "};
  uint32_t x = Scramble(i);
  while (r.memo.size() < 1000) {
    x = x * 1103515245u + 12345u;
    r.memo += words[(x >> 16) % 16];
  }
  r.date1 = 40000.0 + double(i % 3650);
  r.date2 = 40210.5 + double(i % 17);
  for (int k = 0; k < 5; ++k) r.small[k] = int32_t((x >> (k * 3)) % 1000);
  return r;
}

// The clock of every timed step: the CPU time of the process (user and
// system). The machine that runs the benchmark is shared, and wall time
// there measures the neighbours as much as the work; every side reads its
// files from the page cache, so CPU time is what the work costs.
struct CpuClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<CpuClock>;
  static constexpr bool is_steady = true;
  static time_point now() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return time_point(duration(int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec));
  }
};

inline double Seconds(CpuClock::time_point from) {
  return std::chrono::duration<double>(CpuClock::now() - from).count();
}

struct Timings {
  double append = 0;
  double locate = 0;
  double walk = 0;
};

// The dataset cases: a console table of N records (title, system, a short
// memo, an unindexed code) with a case-insensitive title index; kLocates
// locates by title and by title and system, kScanLocates locates by the
// unindexed code (each a scan), and kWalks walks of the records whose
// system is "PC" (one in eight; one walk is too short to time alone).
inline constexpr uint32_t kLocates = 20000;
inline constexpr uint32_t kScanLocates = 100;
inline constexpr uint32_t kWalks = 5;

inline const char* SystemOf(uint32_t i) {
  static const char* const systems[] = {"PC",  "XBox 360",    "Playstation 2", "Playstation 3",
                                        "Wii", "Nintendo DS", "PSP",           "Gamecube"};
  return systems[i % 8];
}

// The record the j-th locate looks for.
inline uint32_t LocateTarget(uint32_t j, uint32_t n) {
  return Scramble(j) % n;
}

struct DatasetTimings {
  double locateTitel = 0;
  double locateTwo = 0;
  double locateNoIndex = 0;
  double filteredWalk = 0;
  uint64_t check = 0;  // records found and walked, the same for every side
};

#ifdef SQLITE_VERSION
// Runs the SQL workload on `path` (deleted first by the caller). `key` is
// the SQLCipher key, or empty for plain SQLite.
inline Timings RunSqlWorkload(const std::string& path, uint32_t n, const std::string& key) {
  Timings t;
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return t;
  auto exec = [&](const std::string& sql) { sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); };
  if (!key.empty()) exec("PRAGMA key = '" + key + "'");
  exec("PRAGMA synchronous=OFF");
  exec(
      "CREATE TABLE cheat (Titel TEXT, Text TEXT, Datum REAL, ADate REAL, F1 INTEGER, F2 INTEGER, F3 "
      "INTEGER, "
      "F4 INTEGER, F5 INTEGER)");
  exec("CREATE INDEX TitelIdx ON cheat (Titel COLLATE NOCASE)");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO cheat VALUES (?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
  auto start = CpuClock::now();
  for (uint32_t i = 0; i < n; ++i) {
    CheatRow r = RowOf(i);
    sqlite3_bind_text(insert, 1, r.title.c_str(), int(r.title.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, r.memo.c_str(), int(r.memo.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 3, r.date1);
    sqlite3_bind_double(insert, 4, r.date2);
    for (int k = 0; k < 5; ++k) sqlite3_bind_int(insert, 5 + k, r.small[k]);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  t.append = Seconds(start);
  sqlite3_finalize(insert);
  sqlite3_stmt* find = nullptr;
  sqlite3_prepare_v2(db, "SELECT rowid FROM cheat WHERE Titel = ? COLLATE NOCASE", -1, &find, nullptr);
  start = CpuClock::now();
  uint32_t found = 0;
  for (uint32_t i = 0; i < n; ++i) {
    std::string title = TitleOf(Scramble(i) % n);
    sqlite3_bind_text(find, 1, title.c_str(), int(title.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(find) == SQLITE_ROW) ++found;
    sqlite3_reset(find);
  }
  t.locate = Seconds(start);
  sqlite3_finalize(find);
  sqlite3_stmt* walk = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM cheat ORDER BY Titel COLLATE NOCASE", -1, &walk, nullptr);
  start = CpuClock::now();
  uint64_t bytes = 0;
  while (sqlite3_step(walk) == SQLITE_ROW) bytes += uint64_t(sqlite3_column_bytes(walk, 1));
  t.walk = Seconds(start);
  sqlite3_finalize(walk);
  sqlite3_close(db);
  if (found != n || bytes == 0) t.locate = -1;
  return t;
}

inline DatasetTimings RunSqlDatasetCases(const std::string& path, uint32_t n, const std::string& key) {
  DatasetTimings t;
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return t;
  auto exec = [&](const std::string& sql) { sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); };
  if (!key.empty()) exec("PRAGMA key = '" + key + "'");
  exec("PRAGMA synchronous=OFF");
  exec("CREATE TABLE konsole (Titel TEXT, System TEXT, Text TEXT, Code INTEGER)");
  exec("CREATE INDEX TitelIdx ON konsole (Titel COLLATE NOCASE)");
  exec("BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO konsole VALUES (?,?,?,?)", -1, &insert, nullptr);
  for (uint32_t i = 0; i < n; ++i) {
    std::string title = TitleOf(i);
    sqlite3_bind_text(insert, 1, title.c_str(), int(title.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, SystemOf(i), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, "press start", -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 4, int(i));
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  exec("COMMIT");
  auto run = [&](const char* sql, uint32_t count, auto bind) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    auto start = CpuClock::now();
    for (uint32_t j = 0; j < count; ++j) {
      bind(s, LocateTarget(j, n));
      if (sqlite3_step(s) == SQLITE_ROW) t.check += uint64_t(sqlite3_column_int(s, 2)) + 1;
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    return Seconds(start);
  };
  std::string title;
  t.locateTitel = run("SELECT Titel, System, Code FROM konsole WHERE Titel = ? COLLATE NOCASE LIMIT 1",
                      kLocates, [&](sqlite3_stmt* s, uint32_t i) {
                        title = TitleOf(i);
                        sqlite3_bind_text(s, 1, title.c_str(), int(title.size()), SQLITE_STATIC);
                      });
  t.locateTwo =
      run("SELECT Titel, System, Code FROM konsole WHERE Titel = ? COLLATE NOCASE AND System = ? COLLATE "
          "NOCASE LIMIT 1",
          kLocates, [&](sqlite3_stmt* s, uint32_t i) {
            title = TitleOf(i);
            sqlite3_bind_text(s, 1, title.c_str(), int(title.size()), SQLITE_STATIC);
            sqlite3_bind_text(s, 2, SystemOf(i), -1, SQLITE_STATIC);
          });
  t.locateNoIndex = run("SELECT Titel, System, Code FROM konsole WHERE Code = ? LIMIT 1", kScanLocates,
                        [&](sqlite3_stmt* s, uint32_t i) { sqlite3_bind_int(s, 1, int(i)); });
  sqlite3_stmt* walk = nullptr;
  sqlite3_prepare_v2(db, "SELECT Titel, Code FROM konsole WHERE System = 'PC'", -1, &walk, nullptr);
  auto start = CpuClock::now();
  for (uint32_t w = 0; w < kWalks; ++w) {
    while (sqlite3_step(walk) == SQLITE_ROW) t.check += uint64_t(sqlite3_column_bytes(walk, 0)) > 0 ? 1 : 0;
    sqlite3_reset(walk);
  }
  t.filteredWalk = Seconds(start);
  sqlite3_finalize(walk);
  sqlite3_close(db);
  return t;
}
#endif

}  // namespace hf::bench
