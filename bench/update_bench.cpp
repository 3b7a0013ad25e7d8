// The update's merge of an issue into an edition, for both kinds of edition,
// against the same merge written in SQL (update_workload.h):
//   table-file edition   TransferTableFileEdition into 2002 v2.0 (three
//                        table files, 4.0 format) vs SQLite
//   database edition     TransferDatabaseEdition into 2008 (password-protected
//                        hintforge.edb, memos deflated) vs SQLCipher
// An issue of N entries (default 2 000: half new titles, a quarter newer, a
// quarter older) into editions of M entries (default 10 000 and 100 000;
// `--entries 1000000` for the large case, which takes minutes to set up).
//
//   update_bench [--entries M[,M...]] [--issue N] [--rounds R] [--engine-only]
//
// Each round merges into a fresh copy of the edition (made once per M by
// the edition writer; the copy is not timed); the SQL sides build their
// edition in one transaction and time the merge alone. Durability matches
// what each engine does per record: the table-file engine makes every post
// durable through its journal (SQLite: synchronous=FULL), the database
// engine never waits for the disk on a post (SQLCipher: synchronous=OFF). The table shows each side's median
// over the rounds, the ratio engine / peer and the time per issue entry; the goals (ratio <= 1.0 for both
// kinds) are taken at M = 100 000. The database merge checks its edition's files whole before its first
// write; that check is also timed alone, to show its share of the merge.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_goals.h"
#include "issue/issue_writer.h"
#include "update_workload.h"
#include "updater/database_edition_transfer.h"
#include "updater/edition_data_writer.h"
#include "updater/edition_database.h"
#include "updater/table_file_transfer.h"

namespace {

namespace fs = std::filesystem;
using hf::bench::Collection;
using hf::bench::MergeEntry;
using hf::bench::MergeResult;

constexpr const char* kPassword = "580317264";

hf::EditionEntry ToEdition(const MergeEntry& m) {
  hf::EditionEntry e;
  e.title = m.title;
  e.text = m.text;
  e.system = m.system;
  e.art = m.system.empty() ? "" : "Codes";
  e.date = m.date;
  return e;
}

hf::IssueEntry ToIssue(const MergeEntry& m, int page) {
  hf::IssueEntry e;
  e.title = m.title;
  e.text = m.text;
  e.system = m.system;
  e.art = m.system.empty() ? "" : "Codes";
  e.date = m.date;
  e.page = page;
  return e;
}

hf::EditionEntries EditionOf(uint32_t m) {
  hf::EditionEntries entries;
  std::vector<hf::EditionEntry>* lists[] = {&entries.cheats, &entries.walks, &entries.consoles};
  for (Collection c : hf::bench::kCollections)
    for (uint32_t i = 0, count = hf::bench::ShareOf(c, m); i < count; ++i)
      lists[int(c)]->push_back(ToEdition(hf::bench::EditionEntryOf(c, i)));
  return entries;
}

void WriteIssue(const std::string& dir, uint32_t n, uint32_t m) {
  fs::create_directories(dir);
  const hf::IssueKind kinds[] = {hf::IssueKind::kPc, hf::IssueKind::kWalk, hf::IssueKind::kConsole};
  for (Collection c : hf::bench::kCollections) {
    std::vector<hf::IssueEntry> entries;
    uint32_t count = hf::bench::ShareOf(c, n);
    for (uint32_t j = 0; j < count; ++j)
      entries.push_back(
          ToIssue(hf::bench::IssueEntryOf(c, j, count, hf::bench::ShareOf(c, m)), int(j % 200) + 1));
    hf::WriteIssueTable(dir, hf::IssueCollectionOf(kinds[int(c)]), entries);
  }
}

// What the merge must do: per collection half appended, a quarter changed.
hf::TransferCounts Expected(uint32_t n) {
  hf::TransferCounts t;
  for (Collection c : hf::bench::kCollections) {
    uint32_t count = hf::bench::ShareOf(c, n);
    t.appended += int(count / 2);
    t.changed += int(count / 4);
  }
  return t;
}

double Timed(const std::function<hf::TransferCounts()>& merge, hf::TransferCounts& counts) {
  auto start = std::chrono::steady_clock::now();
  counts = merge();
  return hf::bench::SecondsSince(start);
}

MergeResult RunSqlCipherPeer(const std::string& path, uint32_t m, uint32_t n) {
  MergeResult r;
#ifdef HF_UPDATE_SQLCIPHER_PEER
  std::string command = std::string(HF_UPDATE_SQLCIPHER_PEER) + " '" + path + "' " + std::to_string(m) + " " +
                        std::to_string(n) + " " + kPassword + " 0 1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char line[256] = {};
  if (std::fgets(line, sizeof line, pipe) != nullptr)
    std::sscanf(line, "{\"merge\": %lf, \"changed\": %d, \"appended\": %d}", &r.seconds, &r.changed,
                &r.appended);
  pclose(pipe);
#endif
  return r;
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figures {
  double tableFile = -1, sqlite = -1, database = -1, sqlcipher = -1;
  double check = -1;  // the database merge's whole-file check of the edition, inside `database`
};

// The check of every file of the database edition's four tables that the
// merge runs before its first write (a read-only open of the edition), alone.
double TimedCheck(const std::string& file) {
  auto start = std::chrono::steady_clock::now();
  hf::VerifyEditionDatabase(file, kPassword);
  return hf::bench::SecondsSince(start);
}

bool Agrees(const hf::TransferCounts& got, const hf::TransferCounts& want) {
  return got.appended == want.appended && got.changed == want.changed;
}

Figures RunSize(const std::string& root, uint32_t m, uint32_t n, int rounds, bool engineOnly) {
  std::string dir = root + "/m" + std::to_string(m);
  fs::create_directories(dir);
  std::string issue = dir + "/issue";
  WriteIssue(issue, n, m);
  const hf::Edition& tableFileEdition = *hf::FindEdition("Base20022");
  const hf::Edition& databaseEdition = *hf::FindEdition("Base2008");
  std::string tableTemplate = dir + "/tf-template/", databaseTemplate = dir + "/db-template.edb";
  auto start = std::chrono::steady_clock::now();
  {
    hf::EditionEntries entries = EditionOf(m);
    fs::create_directories(tableTemplate);
    hf::WriteTableFileEdition(tableFileEdition, tableTemplate, entries, 4.0);
    double tableSetup = hf::bench::SecondsSince(start);
    start = std::chrono::steady_clock::now();
    hf::WriteDatabaseEdition(databaseEdition, databaseTemplate, entries, kPassword, hf::clFastest);
    std::printf("edition of %u entries written in %.1f s (table files) and %.1f s (database)\n", m,
                tableSetup, hf::bench::SecondsSince(start));
    std::fflush(stdout);
  }

  hf::TransferCounts want = Expected(n);
  std::vector<double> tf, sq, db, sc, check;
  bool agree = true;
  for (int r = 0; r < rounds; ++r) {
    std::string tableRun = dir + "/tf-run/";
    fs::remove_all(tableRun);
    fs::copy(tableTemplate, tableRun, fs::copy_options::recursive);
    hf::TransferCounts got;
    tf.push_back(Timed(
        [&] {
          return hf::TransferTableFileEdition(tableFileEdition, {nullptr, tableRun}, issue, {});
        },
        got));
    agree &= Agrees(got, want);

    std::string databaseRun = dir + "/db-run/";
    fs::remove_all(databaseRun);
    fs::create_directories(databaseRun);
    fs::copy_file(databaseTemplate, databaseRun + hf::kEditionDatabaseFile);
    hf::DatabaseTransferOptions how;
    how.password = kPassword;
    how.today = [] { return 40210.0; };
    db.push_back(Timed(
        [&] {
          return hf::TransferDatabaseEdition(databaseEdition, {nullptr, databaseRun}, issue, how, {});
        },
        got));
    agree &= Agrees(got, want);
    check.push_back(TimedCheck(databaseRun + hf::kEditionDatabaseFile));

    if (engineOnly) continue;
    std::string sqlPath = dir + "/peer.sqlite";
    fs::remove(sqlPath);
    MergeResult s = hf::bench::RunSqlMerge(sqlPath, m, n, "", true, false);
    fs::remove(sqlPath);
    sq.push_back(s.seconds);
    agree &= s.appended == want.appended && s.changed == want.changed;
    MergeResult c = RunSqlCipherPeer(dir + "/peer.sqlcipher", m, n);
    if (c.seconds >= 0) sc.push_back(c.seconds);
    agree &= c.seconds < 0 || (c.appended == want.appended && c.changed == want.changed);
  }
  fs::remove_all(dir);
  if (!agree) std::printf("M = %u: the merges DISAGREE on what was appended and changed\n", m);
  return {Median(tf), Median(sq), Median(db), Median(sc), Median(check)};
}

std::vector<uint32_t> ParseList(const char* text) {
  std::vector<uint32_t> v;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) v.push_back(uint32_t(std::strtoul(item.c_str(), nullptr, 10)));
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint32_t> sizes = {10000, 100000};
  uint32_t n = 2000;
  int rounds = 3;
  bool engineOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--entries") == 0 && i + 1 < argc)
      sizes = ParseList(argv[++i]);
    else if (std::strcmp(argv[i], "--issue") == 0 && i + 1 < argc)
      n = uint32_t(std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--engine-only") == 0)
      engineOnly = true;
  }
  std::string root = fs::temp_directory_path().string() + "/hf_update_bench_" + std::to_string(getpid());
  std::map<uint32_t, Figures> figures;
  for (uint32_t m : sizes) figures[m] = RunSize(root, m, n, rounds, engineOnly);
  fs::remove_all(root);

  auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : std::nan(""); };
  std::printf(
      "\nmerge of a %u-entry issue, median of %d rounds (seconds; ratio = engine / peer; ms per issue "
      "entry)\n",
      n, rounds);
  std::printf("%-10s %-12s %10s %10s %8s %10s\n", "entries", "kind", "engine", "peer", "ratio", "ms/entry");
  for (const auto& [m, f] : figures) {
    std::printf("%-10u %-12s %10.3f %10.3f %8.2f %10.3f\n", m, "table files", f.tableFile, f.sqlite,
                ratio(f.tableFile, f.sqlite), 1000.0 * f.tableFile / n);
    std::printf("%-10u %-12s %10.3f %10.3f %8.2f %10.3f\n", m, "database", f.database, f.sqlcipher,
                ratio(f.database, f.sqlcipher), 1000.0 * f.database / n);
  }
  // How the time grows with the edition: N log M stays near 1 + log ratio, N x M with M.
  for (auto a = figures.begin(), b = std::next(a); b != figures.end(); ++a, ++b)
    std::printf("growth %u -> %u entries (x%.0f): table files x%.2f, database x%.2f\n", a->first, b->first,
                double(b->first) / a->first, ratio(b->second.tableFile, a->second.tableFile),
                ratio(b->second.database, a->second.database));
  // The database merge checks the edition's files whole before it writes: its share.
  for (const auto& [m, f] : figures)
    std::printf("%u entries: whole-file check of the database edition %.3f s of its merge's %.3f s\n", m,
                f.check, f.database);

  hf::bench::BenchGoals goals;
  const Figures* at100k = figures.count(100000) ? &figures[100000] : nullptr;
  goals.AtMost("update 100 000, table-file edition / SQLite",
               at100k ? ratio(at100k->tableFile, at100k->sqlite) : NAN, 1.0);
  goals.AtMost("update 100 000, database edition / SQLCipher",
               at100k ? ratio(at100k->database, at100k->sqlcipher) : NAN, 1.0);
  goals.Print();
  return 0;
}
