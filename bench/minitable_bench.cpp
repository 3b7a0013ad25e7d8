// Table-file engine against SQLite on the workload: 100 000 records
// (title of up to 80 characters, a memo of about 1 KB, a date), a primary
// index on the title and a case-insensitive second index on the title.
// Three phases, each timed for both: append everything, 100 000 exact
// locates by title, one full walk in title order. Prints times and ratios
// (engine / SQLite; below 1.0 means the engine is faster). Locates and walks
// report the best of three rounds for both.
//
// Every change of either engine goes through its rollback journal. The three
// phases run both without waiting for the disk (the engine's synchronous
// commits off, SQLite's synchronous=OFF): safe against a killed process or a
// full disk, not against a power cut. A fourth phase appends the first
// kDurableRecords records with every change on the disk before the next
// (the engine's default; SQLite's synchronous=FULL).
//
//   minitable_bench [RECORDS]
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_goals.h"
#include "common/byte_order.h"
#include "minitable/mtb_iface.h"
#include "minitable/table_writer.h"
#include "platform/file.h"
#include "process_memory.h"

namespace {

using Clock = std::chrono::steady_clock;

// The machine is shared: locate and walk phases run three times and the
// fastest round counts, for both sides alike. Appending runs once.
constexpr int kRounds = 3;
constexpr int kDurableRecords = 1000;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Runs `round` kRounds times; returns the fastest run in seconds.
template <typename Round>
double Fastest(Round round) {
  double best = 1e9;
  for (int i = 0; i < kRounds; ++i) {
    auto start = Clock::now();
    round();
    best = std::min(best, Seconds(start));
  }
  return best;
}

struct Row {
  std::string title;
  std::string memo;
  double date;
};

std::vector<Row> MakeRows(int n) {
  static const char* words[] = {"Need",    "Speed",  "Quest",   "Dragon",  "Empire",  "Racing", "Soccer",
                                "Manager", "Tycoon", "Legends", "Shadow",  "Knights", "Galaxy", "Zombie",
                                "Pirates", "Castle", "Space",   "Command", "Tactics", "Hunter", "Island",
                                "Dungeon", "Rally",  "Ninja",   "Kingdom", "Warrior", "Titan",  "Robot"};
  std::mt19937 rng(2010);
  std::vector<Row> rows(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    std::string t;
    int count = 2 + int(rng() % 6);
    for (int w = 0; w < count; ++w) {
      if (w) t += ' ';
      t += words[rng() % (sizeof words / sizeof *words)];
    }
    t += " " + std::to_string(i);
    if (t.size() > 80) t = t.substr(t.size() - 80);
    rows[size_t(i)].title = t;
    std::string memo;
    while (memo.size() < 1000) memo += "Cheat code for " + t + ": press up, up, down, down. ";
    rows[size_t(i)].memo = memo.substr(0, 1000 + rng() % 48);
    rows[size_t(i)].date = 36000 + double(rng() % 4000);
  }
  return rows;
}

struct Times {
  double append = 0, locate = 0, walk = 0;
  long openRssKb = 0;
};

// Creates the table `name` and appends the first `count` rows, one change
// each; returns the seconds the appends took.
double EngineAppends(hf::TmtbIFace& t, const std::string& name, const std::vector<Row>& rows, size_t count,
                     bool synchronous) {
  using namespace hf;
  TableSchema s;
  s.version = 4.0;
  s.blobBlockSize = 512;
  s.fields = {{"Titel", 'S', 81}, {"Text", 'M'}, {"Date", 'D'}};
  s.indexes = {{"Titel", {"Titel"}, 1}, {"TitelNoCase", {"Titel"}, 4}};
  CreateTable(name, s);
  t.Engine().SetSynchronous(synchronous);
  if (t.OpenTableFiles(name, kModeReadWriteDenyWrite, 0) != 0) throw Exception("open failed");
  std::vector<uint8_t> img(static_cast<size_t>(t.RecordLength()));
  FieldInfoResult ft = t.FieldInfo(0), fd = t.FieldInfo(2);
  auto start = Clock::now();
  for (size_t i = 0; i < count; ++i) {
    const Row& r = rows[i];
    t.InitRecord(img.data());
    std::memcpy(&img[size_t(ft.offset)], r.title.data(), r.title.size());
    img[0] = 1;
    PutF64(&img[size_t(fd.offset)], r.date);
    img[2] = 1;
    t.FetchBlob(1, -1, img.data())
        ->Write(0, reinterpret_cast<const uint8_t*>(r.memo.data()), int64_t(r.memo.size()));
    t.PutCurrentImage(img.data());
    t.Append();
  }
  double seconds = Seconds(start);
  t.CloseTableFiles();
  return seconds;
}

Times RunEngine(const std::string& dir, const std::vector<Row>& rows, const std::vector<int>& order) {
  using namespace hf;
  std::string name = dir + "/bench.mti";
  Times times;
  TmtbIFace t;
  times.append = EngineAppends(t, name, rows, rows.size(), false);
  long before = hf::bench::ProcessMemoryKb("VmRSS");
  if (t.OpenTableFiles(name, kModeReadWriteDenyWrite, 0) != 0) throw Exception("reopen failed");
  times.openRssKb = hf::bench::ProcessMemoryKb("VmRSS") - before;
  std::vector<uint8_t> img(static_cast<size_t>(t.RecordLength()));
  FieldInfoResult ft = t.FieldInfo(0), fd = t.FieldInfo(2);
  std::vector<int> fields{0};
  int index = t.FindIndexForFields(fields, false);
  int found = 0;
  times.locate = Fastest([&] {
    found = 0;
    for (int i : order) {
      const Row& r = rows[size_t(i)];
      std::memset(img.data(), 0, img.size());
      std::memcpy(&img[size_t(ft.offset)], r.title.data(), r.title.size());
      img[0] = 1;
      found += t.LocateByFields(fields, img.data(), true, false, 0, index);
    }
  });
  if (found != int(rows.size())) std::fprintf(stderr, "engine found %d of %zu\n", found, rows.size());
  double sum = 0;
  int walked = 0;
  times.walk = Fastest([&] {
    walked = 0;
    for (t.First(); t.HasCurrentRecord() && !t.Eof(); t.Next()) {
      t.GetCurrentImage(img.data());
      sum += GetF64(&img[size_t(fd.offset)]);
      ++walked;
    }
  });
  if (walked != int(rows.size())) std::fprintf(stderr, "engine walked %d\n", walked);
  t.CloseTableFiles();
  return times;
}

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

// Opens a new database `path` with the table and its indexes and inserts the
// first `count` rows, one transaction each; returns the seconds the inserts
// took and the open database in `*out`.
double SqliteAppends(const std::string& path, const std::vector<Row>& rows, size_t count, bool synchronous,
                     sqlite3** out) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db), db);
  Check(sqlite3_exec(db, synchronous ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF", nullptr, nullptr,
                     nullptr),
        db);
  Check(sqlite3_exec(db,
                     "CREATE TABLE cheats(title TEXT NOT NULL, text TEXT, date REAL);"
                     "CREATE UNIQUE INDEX titel ON cheats(title);"
                     "CREATE INDEX titelnocase ON cheats(title COLLATE NOCASE);",
                     nullptr, nullptr, nullptr),
        db);
  sqlite3_stmt* ins = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO cheats(title, text, date) VALUES(?, ?, ?)", -1, &ins, nullptr),
        db);
  auto start = Clock::now();
  for (size_t i = 0; i < count; ++i) {
    const Row& r = rows[i];
    sqlite3_bind_text(ins, 1, r.title.data(), int(r.title.size()), SQLITE_STATIC);
    sqlite3_bind_text(ins, 2, r.memo.data(), int(r.memo.size()), SQLITE_STATIC);
    sqlite3_bind_double(ins, 3, r.date);
    Check(sqlite3_step(ins), db);
    sqlite3_reset(ins);
  }
  double seconds = Seconds(start);
  sqlite3_finalize(ins);
  *out = db;
  return seconds;
}

Times RunSqlite(const std::string& dir, const std::vector<Row>& rows, const std::vector<int>& order) {
  Times times;
  sqlite3* db = nullptr;
  times.append = SqliteAppends(dir + "/bench.sqlite", rows, rows.size(), false, &db);
  sqlite3_stmt* sel = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT rowid, title, date FROM cheats WHERE title = ?", -1, &sel, nullptr),
        db);
  int found = 0;
  times.locate = Fastest([&] {
    found = 0;
    for (int i : order) {
      const Row& r = rows[size_t(i)];
      sqlite3_bind_text(sel, 1, r.title.data(), int(r.title.size()), SQLITE_STATIC);
      if (sqlite3_step(sel) == SQLITE_ROW) {
        ++found;
        (void)sqlite3_column_double(sel, 2);
      }
      sqlite3_reset(sel);
    }
  });
  if (found != int(rows.size())) std::fprintf(stderr, "sqlite found %d\n", found);
  sqlite3_finalize(sel);
  sqlite3_stmt* walk = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT title, date FROM cheats ORDER BY title", -1, &walk, nullptr), db);
  double sum = 0;
  times.walk = Fastest([&] {
    while (sqlite3_step(walk) == SQLITE_ROW) sum += sqlite3_column_double(walk, 1);
    sqlite3_reset(walk);
  });
  sqlite3_finalize(walk);
  sqlite3_close(db);
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  int n = 100000;
  if (argc > 1 && argv[1][0] != '-') n = std::max(1, std::atoi(argv[1]));
  char tmpl[] = "/tmp/hf_mti_bench_XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::vector<Row> rows = MakeRows(n);
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[size_t(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  Times e = RunEngine(dir, rows, order);
  Times q = RunSqlite(dir, rows, order);
  size_t durable = std::min(rows.size(), size_t(kDurableRecords));
  hf::TmtbIFace durableTable;
  double engineDurable = EngineAppends(durableTable, dir + "/durable.mti", rows, durable, true);
  sqlite3* durableDb = nullptr;
  double sqliteDurable = SqliteAppends(dir + "/durable.sqlite", rows, durable, true, &durableDb);
  sqlite3_close(durableDb);
  std::printf("table-file engine vs SQLite, %d records (title <= 80 chars, ~1 KB memo, date)\n", n);
  std::printf("%-28s %12s %12s %8s\n", "phase", "engine s", "sqlite s", "ratio");
  std::printf("%-28s %12.3f %12.3f %8.2f\n", "append all", e.append, q.append, e.append / q.append);
  std::printf("%-28s %12.3f %12.3f %8.2f\n", "exact locate by title", e.locate, q.locate,
              e.locate / q.locate);
  std::printf("%-28s %12.3f %12.3f %8.2f\n", "walk in title order", e.walk, q.walk, e.walk / q.walk);
  std::printf("%-28s %12.3f %12.3f %8.2f\n", ("append " + std::to_string(durable) + ", synchronous").c_str(),
              engineDurable, sqliteDurable, engineDurable / sqliteDurable);
  std::printf("memory taken by opening the filled table: %ld KB\n", e.openRssKb);
  std::string cleanup = "rm -rf '" + dir + "'";
  if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  // Goal: no slower than SQLite in any phase.
  hf::bench::BenchGoals goals;
  goals.AtMost("append all, engine / SQLite", e.append / q.append, 1.0);
  goals.AtMost("exact locate by title, engine / SQLite", e.locate / q.locate, 1.0);
  goals.AtMost("walk in title order, engine / SQLite", e.walk / q.walk, 1.0);
  goals.Print();
  return 0;
}
