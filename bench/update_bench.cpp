// The update's merge of an issue into an edition, for both kinds of edition,
// against the same merge written in SQL (update_workload.h):
//   table-file edition   TransferTableFileEdition into 2002 v2.0 (three
//                        table files, 4.0 format) vs SQLite
//   database edition     TransferDatabaseEdition into 2008 (password-protected
//                        hintforge.edb, memos deflated) vs SQLCipher
// An issue of N entries (default 2 000: half new titles, a quarter newer, a
// quarter older) into editions of M entries (10 000 and 100 000; `--large`
// adds 1 000 000).
//
//   update_bench [--large] [--entries M[,M...]] [--issue N] [--rounds R] [--engine-only]
//
// The editions of each size (both engines' and both SQL peers') are written
// once and kept in the build folder (HF_UPDATE_BENCH_EDITIONS); a later run
// finds them there, so the large case costs its editions' minutes only once.
// Each round merges into a fresh copy of every edition (the copy is not
// timed, and is on the disk before the merge starts: else the merge's first
// sync would write the whole copy out), each merge in a process of its own so that its resident peak is the
// merge's. The SQL sides run the merge as one transaction, committed and
// synced at the end (synchronous=FULL, rollback journal); the engines make it
// durable as the update does. The table shows each side's median over the
// rounds (3 by default, 1 at 1 000 000), the ratio engine / peer, the time
// per issue entry and the resident peaks; the goals: engine <= 1.0 x peer for
// both kinds at every size, and growth from 100 000 to 1 000 000 entries of
// at most x 2 (N log M, not N x M).
//
// The undo's cost, beside: each engine's merge once more keeping the undo
// data as the update run does (its journals kept, the record with the files'
// fingerprints written), the undo data's size beside the edition's, and the
// undo of that merge; the same again in processor time. Goals: keeping the undo adds at most 10 % to the
// merge, and the undo takes at most the merge's time (at 100 000 entries).
// On a busy machine the merges' times scatter more than 10 %, so the time
// the keeping's own steps take inside the merge is printed and held to the
// same bound as well.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "bench_goals.h"
#include "issue/issue_writer.h"
#include "process_memory.h"
#include "update_workload.h"
#include "updater/database_edition_transfer.h"
#include "updater/edition_data_writer.h"
#include "updater/edition_undo.h"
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

constexpr uint32_t kLarge = 1000000;

// Runs a program that prints one line of JSON: a merge's figures, or
// {"built": 1} after writing an edition (then seconds is 0).
MergeResult RunMergeProgram(const std::string& command) {
  MergeResult r;
  std::fflush(stdout);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char line[256] = {};
  if (std::fgets(line, sizeof line, pipe) != nullptr) {
    if (std::sscanf(line, "{\"merge\": %lf, \"changed\": %d, \"appended\": %d, \"peakKb\": %ld}", &r.seconds,
                    &r.changed, &r.appended, &r.peakKb) != 4 &&
        std::strncmp(line, "{\"built\": 1}", 12) == 0)
      r.seconds = 0;
    if (const char* keep = std::strstr(line, "\"keep\": ")) r.keepSeconds = std::atof(keep + 8);
    if (const char* cpu = std::strstr(line, "\"cpu\": ")) r.cpuSeconds = std::atof(cpu + 7);
  }
  if (pclose(pipe) != 0) r.seconds = -1;
  return r;
}

// The SQLCipher peer program; `args` follow its mode (see update_sqlcipher_peer.cpp).
MergeResult RunSqlCipherPeer(const std::string& args) {
#ifdef HF_UPDATE_SQLCIPHER_PEER
  return RunMergeProgram(std::string(HF_UPDATE_SQLCIPHER_PEER) + " " + args);
#else
  (void)args;
  return {};
#endif
}

// The processor time (user and system) this process has used.
double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One merge in this process, which does nothing else (the --merge mode of
// main): its resident peak is the merge's, as the SQLCipher peer's is.
int MergeHere(const std::string& kind, const std::string& target, const std::string& issue, uint32_t m,
              uint32_t n) {
  MergeResult r;
  auto start = std::chrono::steady_clock::now();
  const double cpuStart = ProcessorSeconds();
  try {
    hf::TransferCounts counts;
    // "tablefile" or "database", with "+undo" keeping the undo data as the
    // update run does, or "undo-" undoing the merge that kept it.
    const bool keep = kind.ends_with("+undo"), undo = kind.starts_with("undo-");
    const std::string engine = kind.substr(undo ? 5 : 0, kind.size() - (keep ? 5 : 0) - (undo ? 5 : 0));
    const hf::Edition& edition = *hf::FindEdition(engine == "tablefile" ? "Base20022" : "Base2008");
    hf::EditionUndo undoData(edition, {nullptr, target});
    if (undo) {
      hf::UndoOutcome done = undoData.Undo();
      if (done.result != hf::UndoResult::kUndone) throw std::runtime_error("undo refused: " + done.reason);
    } else if (engine == "tablefile" || engine == "database") {
      auto timed = [&](const std::function<void()>& step) {
        auto from = std::chrono::steady_clock::now();
        step();
        r.keepSeconds += hf::bench::SecondsSince(from);
      };
      if (keep) timed([&] { undoData.PrepareUpdate(40210.0); });
      if (engine == "tablefile") {
        hf::TableJournal::Keeping keeping;
        if (keep) {
          // The record its commit writes is the keeping's step too.
          keeping = undoData.Keeping();
          keeping.beforeCommitPoint = [&, write = keeping.beforeCommitPoint](const auto& kept) {
            bool made = false;
            timed([&] { made = write(kept); });
            return made;
          };
        }
        counts = hf::TransferTableFileEdition(edition, {nullptr, target}, issue, {}, keeping);
      } else {
        hf::DatabaseTransferOptions how;
        how.password = kPassword;
        how.today = [] { return 40210.0; };
        if (keep) how.keptJournalSuffix = hf::kUndoNewSuffix;
        counts = hf::TransferDatabaseEdition(edition, {nullptr, target}, issue, how, {});
      }
      if (keep) timed([&] { undoData.Record(); });
    } else {
      MergeResult q = hf::bench::RunSqlMerge(target, m, n, "", false);
      counts.appended = q.appended;
      counts.changed = q.changed;
      if (q.seconds < 0) return 1;
    }
    r.seconds = hf::bench::SecondsSince(start);
    r.cpuSeconds = ProcessorSeconds() - cpuStart;
    r.appended = counts.appended;
    r.changed = counts.changed;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "merge failed: %s\n", e.what());
    return 1;
  }
  std::printf(
      "{\"merge\": %.6f, \"changed\": %d, \"appended\": %d, \"peakKb\": %ld, \"keep\": %.6f, \"cpu\": "
      "%.6f}\n",
      r.seconds, r.changed, r.appended, hf::bench::ProcessMemoryKb("VmHWM"), r.keepSeconds, r.cpuSeconds);
  return 0;
}

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

// Runs MergeHere in a fresh process of this program.
MergeResult MergeInChild(const std::string& kind, const std::string& target, const std::string& issue,
                         uint32_t m, uint32_t n) {
  return RunMergeProgram(Quoted(fs::read_symlink("/proc/self/exe").string()) + " --merge " + kind + " " +
                         Quoted(target) + " " + Quoted(issue) + " " + std::to_string(m) + " " +
                         std::to_string(n));
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Side {
  std::vector<double> seconds, keepSeconds, cpuSeconds;
  long peakKb = 0;  // the largest over the rounds
  void Add(const MergeResult& r) {
    if (r.seconds < 0) return;
    seconds.push_back(r.seconds);
    keepSeconds.push_back(r.keepSeconds);
    cpuSeconds.push_back(r.cpuSeconds);
    peakKb = std::max(peakKb, r.peakKb);
  }
  double Seconds() const { return Median(seconds); }
  double KeepSeconds() const { return Median(keepSeconds); }
  double CpuSeconds() const { return Median(cpuSeconds); }
};

struct Figures {
  Side tableFile, sqlite, database, sqlcipher;
  Side tableFileKeeping, databaseKeeping, tableFileUndo, databaseUndo;  // with the undo data; the undo
  int64_t tableFileBytes = 0, tableFileUndoBytes = 0, databaseBytes = 0, databaseUndoBytes = 0;
};

// The bytes of the edition's files in `dir` and of its undo files.
std::pair<int64_t, int64_t> EditionAndUndoBytes(const std::string& dir) {
  std::pair<int64_t, int64_t> bytes{0, 0};
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file())
      (e.path().filename().string().find(hf::kUndoSuffix) != std::string::npos ? bytes.second
                                                                               : bytes.first) +=
          int64_t(e.file_size());
  return bytes;
}

bool Agrees(const MergeResult& got, const hf::TransferCounts& want) {
  return got.seconds < 0 || (got.appended == want.appended && got.changed == want.changed);
}

// The editions of one size, written once: the folder holds a stamp naming
// the sizes once everything in it is complete.
struct Editions {
  std::string dir;
  std::string Issue() const { return dir + "/issue"; }
  std::string TableFiles() const { return dir + "/tf-template/"; }
  std::string Database() const { return dir + "/db-template.edb"; }
  std::string Sqlite() const { return dir + "/peer.sqlite"; }
  std::string SqlCipher() const { return dir + "/peer.sqlcipher"; }
};

Editions PrepareEditions(const std::string& root, uint32_t m, uint32_t n) {
  Editions e{root + "/m" + std::to_string(m) + "-n" + std::to_string(n)};
  const std::string stamp = e.dir + "/complete";
  if (fs::exists(stamp)) return e;
  fs::remove_all(e.dir);
  fs::create_directories(e.dir);
  WriteIssue(e.Issue(), n, m);
  auto start = std::chrono::steady_clock::now();
  {
    hf::EditionEntries entries = EditionOf(m);
    fs::create_directories(e.TableFiles());
    hf::WriteTableFileEdition(*hf::FindEdition("Base20022"), e.TableFiles(), entries, 4.0);
    double tableSetup = hf::bench::SecondsSince(start);
    start = std::chrono::steady_clock::now();
    hf::WriteDatabaseEdition(*hf::FindEdition("Base2008"), e.Database(), entries, kPassword, hf::clFastest);
    std::printf("edition of %u entries written in %.1f s (table files) and %.1f s (database)", m, tableSetup,
                hf::bench::SecondsSince(start));
  }
  start = std::chrono::steady_clock::now();
  bool ok = hf::bench::BuildSqlEdition(e.Sqlite(), m, "", false);
  ok &= RunSqlCipherPeer("build " + Quoted(e.SqlCipher()) + " " + std::to_string(m) + " " + kPassword + " 1")
            .seconds == 0;
  std::printf(", %.1f s (SQLite and SQLCipher)\n", hf::bench::SecondsSince(start));
  std::fflush(stdout);
  if (ok) std::ofstream(stamp) << m << " " << n << "\n";
  return e;
}

// Copies a file or a folder for one merge and makes the copy durable, so that
// the merge's first sync does not write the copy out on the merge's time.
void CopyForRun(const std::string& from, const std::string& to) {
  fs::copy(from, to, fs::copy_options::recursive);
  auto settle = [](const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
  };
  if (!fs::is_directory(to)) return settle(to);
  for (const auto& e : fs::recursive_directory_iterator(to))
    if (e.is_regular_file()) settle(e.path());
}

Figures RunSize(const std::string& cache, const std::string& scratch, uint32_t m, uint32_t n, int rounds,
                bool engineOnly) {
  Editions editions = PrepareEditions(cache, m, n);
  hf::TransferCounts want = Expected(n);
  Figures f;
  bool agree = true;
  auto add = [&](Side& side, const MergeResult& got) {
    agree &= Agrees(got, want);
    side.Add(got);
  };
  for (int r = 0; r < rounds; ++r) {
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    // The merge opens the issue's tables for exclusive use: each run has its own copy.
    std::string issue = scratch + "/issue";
    CopyForRun(editions.Issue(), issue);
    std::string tableRun = scratch + "/tf-run/";
    CopyForRun(editions.TableFiles(), tableRun);
    add(f.tableFile, MergeInChild("tablefile", tableRun, issue, m, n));
    std::string databaseRun = scratch + "/db-run/";
    fs::create_directories(databaseRun);
    CopyForRun(editions.Database(), databaseRun + hf::kEditionDatabaseFile);
    add(f.database, MergeInChild("database", databaseRun, issue, m, n));
    std::string tableKeep = scratch + "/tf-keep/";
    CopyForRun(editions.TableFiles(), tableKeep);
    add(f.tableFileKeeping, MergeInChild("tablefile+undo", tableKeep, issue, m, n));
    std::tie(f.tableFileBytes, f.tableFileUndoBytes) = EditionAndUndoBytes(tableKeep);
    f.tableFileUndo.Add(MergeInChild("undo-tablefile", tableKeep, issue, m, n));
    std::string databaseKeep = scratch + "/db-keep/";
    fs::create_directories(databaseKeep);
    CopyForRun(editions.Database(), databaseKeep + hf::kEditionDatabaseFile);
    add(f.databaseKeeping, MergeInChild("database+undo", databaseKeep, issue, m, n));
    std::tie(f.databaseBytes, f.databaseUndoBytes) = EditionAndUndoBytes(databaseKeep);
    f.databaseUndo.Add(MergeInChild("undo-database", databaseKeep, issue, m, n));
    if (fs::file_size(databaseKeep + hf::kEditionDatabaseFile) != fs::file_size(editions.Database()))
      std::printf("M = %u: the undo did not give the database edition its size back\n", m);
    if (!engineOnly) {
      std::string sqlPath = scratch + "/peer.sqlite";
      CopyForRun(editions.Sqlite(), sqlPath);
      add(f.sqlite, MergeInChild("sqlite", sqlPath, issue, m, n));
      std::string cipherPath = scratch + "/peer.sqlcipher";
      CopyForRun(editions.SqlCipher(), cipherPath);
      add(f.sqlcipher, RunSqlCipherPeer("merge " + Quoted(cipherPath) + " " + std::to_string(m) + " " +
                                        std::to_string(n) + " " + kPassword + " 1"));
    }
    fs::remove_all(scratch);
  }
  if (!agree) std::printf("M = %u: the merges DISAGREE on what was appended and changed\n", m);
  return f;
}

// "1 000 000"
std::string Spaced(uint32_t v) {
  std::string digits = std::to_string(v), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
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
  if (argc == 7 && std::strcmp(argv[1], "--merge") == 0)
    return MergeHere(argv[2], argv[3], argv[4], uint32_t(std::atoi(argv[5])), uint32_t(std::atoi(argv[6])));
  std::vector<uint32_t> sizes = {10000, 100000};
  uint32_t n = 2000;
  int rounds = 0;  // 0: 3, and 1 at 1 000 000
  bool engineOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--entries") == 0 && i + 1 < argc)
      sizes = ParseList(argv[++i]);
    else if (std::strcmp(argv[i], "--large") == 0)
      sizes.push_back(kLarge);
    else if (std::strcmp(argv[i], "--issue") == 0 && i + 1 < argc)
      n = uint32_t(std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--engine-only") == 0)
      engineOnly = true;
  }
#ifdef HF_UPDATE_BENCH_EDITIONS
  std::string cache = HF_UPDATE_BENCH_EDITIONS;
#else
  std::string cache = fs::temp_directory_path().string() + "/hf_update_bench_editions";
#endif
  std::string scratch = fs::temp_directory_path().string() + "/hf_update_bench_" + std::to_string(getpid());
  std::map<uint32_t, Figures> figures;
  for (uint32_t m : sizes)
    figures[m] = RunSize(cache, scratch, m, n, rounds > 0 ? rounds : (m >= kLarge ? 1 : 3), engineOnly);

  auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : std::nan(""); };
  auto mb = [](long kb) { return kb > 0 ? double(kb) / 1024.0 : std::nan(""); };
  std::printf(
      "\nmerge of a %u-entry issue, median over the rounds (seconds; ratio = engine / peer; ms per issue "
      "entry; resident peak of the merge in MB)\n",
      n);
  std::printf("%-10s %-12s %10s %10s %8s %10s %10s %10s\n", "entries", "kind", "engine", "peer", "ratio",
              "ms/entry", "engine MB", "peer MB");
  for (const auto& [m, f] : figures) {
    for (auto [kind, engine, peer] : {std::tuple{"table files", &f.tableFile, &f.sqlite},
                                      std::tuple{"database", &f.database, &f.sqlcipher}})
      std::printf("%-10u %-12s %10.3f %10.3f %8.2f %10.3f %10.1f %10.1f\n", m, kind, engine->Seconds(),
                  peer->Seconds(), ratio(engine->Seconds(), peer->Seconds()), 1000.0 * engine->Seconds() / n,
                  mb(engine->peakKb), mb(peer->peakKb));
  }
  // How the time grows with the edition: N log M stays near 1 + log ratio, N x M with M.
  for (auto a = figures.begin(), b = std::next(a); b != figures.end(); ++a, ++b)
    std::printf("growth %u -> %u entries (x%.0f): table files x%.2f, database x%.2f\n", a->first, b->first,
                double(b->first) / a->first,
                ratio(b->second.tableFile.Seconds(), a->second.tableFile.Seconds()),
                ratio(b->second.database.Seconds(), a->second.database.Seconds()));
  if (figures.count(kLarge))
    std::printf(
        "peak memory of the merge at %s entries: database edition %.1f MB, SQLCipher %.1f MB; table-file "
        "edition %.1f MB, SQLite %.1f MB\n",
        Spaced(kLarge).c_str(), mb(figures[kLarge].database.peakKb), mb(figures[kLarge].sqlcipher.peakKb),
        mb(figures[kLarge].tableFile.peakKb), mb(figures[kLarge].sqlite.peakKb));

  std::printf(
      "\nthe undo of the merge (seconds, median; keeping = its own steps inside merge+undo; undo data and "
      "edition in MB after the merge)\n"
      "%-10s %-12s %10s %11s %7s %9s %7s %9s %8s %10s\n",
      "entries", "kind", "merge", "merge+undo", "ratio", "keeping", "share", "undo", "undo MB", "edition MB");
  for (const auto& [m, f] : figures)
    for (auto [kind, plain, keeping, undo, undoBytes, bytes] :
         {std::tuple{"table files", &f.tableFile, &f.tableFileKeeping, &f.tableFileUndo, f.tableFileUndoBytes,
                     f.tableFileBytes},
          std::tuple{"database", &f.database, &f.databaseKeeping, &f.databaseUndo, f.databaseUndoBytes,
                     f.databaseBytes}})
      std::printf("%-10u %-12s %10.3f %11.3f %7.2f %9.3f %7.2f %9.3f %8.1f %10.1f\n", m, kind,
                  plain->Seconds(), keeping->Seconds(), ratio(keeping->Seconds(), plain->Seconds()),
                  keeping->KeepSeconds(), ratio(keeping->KeepSeconds(), plain->Seconds()), undo->Seconds(),
                  double(undoBytes) / 1048576.0, double(bytes) / 1048576.0);
  // On a shared machine the processor time moves less with the others' load than the time does.
  std::printf(
      "\nthe same in processor time (user and system seconds of the merging process, median)\n"
      "%-10s %-12s %10s %11s %7s %9s\n",
      "entries", "kind", "merge", "merge+undo", "ratio", "undo");
  for (const auto& [m, f] : figures)
    for (auto [kind, plain, keeping, undo] :
         {std::tuple{"table files", &f.tableFile, &f.tableFileKeeping, &f.tableFileUndo},
          std::tuple{"database", &f.database, &f.databaseKeeping, &f.databaseUndo}})
      std::printf("%-10u %-12s %10.3f %11.3f %7.2f %9.3f\n", m, kind, plain->CpuSeconds(),
                  keeping->CpuSeconds(), ratio(keeping->CpuSeconds(), plain->CpuSeconds()),
                  undo->CpuSeconds());

  hf::bench::BenchGoals goals;
  auto at = [&](uint32_t m) { return figures.count(m) ? &figures[m] : nullptr; };
  for (uint32_t m : {10000u, 100000u, kLarge}) {
    const Figures* f = at(m);
    goals.AtMost("update " + Spaced(m) + ", table-file edition / SQLite",
                 f ? ratio(f->tableFile.Seconds(), f->sqlite.Seconds()) : NAN, 1.0);
    goals.AtMost("update " + Spaced(m) + ", database edition / SQLCipher",
                 f ? ratio(f->database.Seconds(), f->sqlcipher.Seconds()) : NAN, 1.0);
  }
  const Figures *mid = at(100000), *large = at(kLarge);
  goals.AtMost("growth 100 000 -> 1 000 000, table-file edition",
               mid && large ? ratio(large->tableFile.Seconds(), mid->tableFile.Seconds()) : NAN, 2.0);
  goals.AtMost("growth 100 000 -> 1 000 000, database edition",
               mid && large ? ratio(large->database.Seconds(), mid->database.Seconds()) : NAN, 2.0);
  for (auto [kind, plain, keeping, undo] :
       {std::tuple{"table-file edition", mid ? &mid->tableFile : nullptr,
                   mid ? &mid->tableFileKeeping : nullptr, mid ? &mid->tableFileUndo : nullptr},
        std::tuple{"database edition", mid ? &mid->database : nullptr, mid ? &mid->databaseKeeping : nullptr,
                   mid ? &mid->databaseUndo : nullptr}}) {
    goals.AtMost(std::string("update 100 000 keeping its undo / without, ") + kind,
                 mid ? ratio(keeping->Seconds(), plain->Seconds()) : NAN, 1.10);
    goals.AtMost(std::string("update 100 000, keeping's own steps / update without, ") + kind,
                 mid ? ratio(keeping->KeepSeconds(), plain->Seconds()) : NAN, 0.10);
    goals.AtMost(std::string("undo 100 000 / its update, ") + kind,
                 mid ? ratio(undo->Seconds(), keeping->Seconds()) : NAN, 1.0);
  }
  goals.Print();
  return 0;
}
