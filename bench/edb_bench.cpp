// The table engine against SQLCipher and SQLite on the workload of a cheat
// table (edb_workload.h): N records appended into an enciphered table with
// compressed memos inside a password-protected container, N locates by title
// through a case-insensitive index (binary search), and a walk of all
// records with their memos in index order.
//
//   edb_bench [--records N] [--rounds R] [--engine-only] [--no-dataset] [--dataset-only]
//
// (default 100000 records, 3 rounds; --engine-only skips both peers, for
// comparing two builds of the engine; --dataset-only skips the first table). A second table follows for the
// dataset component TEdbTable on an enciphered console table: Locate on
// "titel" (case-insensitive, through the title index), on "titel;system",
// on a field without an index, and a walk with Filter "System = 'PC'",
// each beside the same work done straight on the data manager and in
// SQLCipher and SQLite (--no-dataset skips it). The sides run one after the
// other in every round, so that a slow spell of the machine meets all of
// them; each table shows every side's median over the rounds and the ratios
// of the medians (engine / peer), then the ratios of every round, so that a
// goal met by one lucky round shows as such. The engine's peak memory and
// its memory for the index close the first table.
#include <sqlite3.h>
#include <strings.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_goals.h"
#include "container/page_cache.h"
#include "edb_workload.h"
#include "platform/file.h"
#include "process_memory.h"
#include "tableengine/data_manager.h"
#include "tableengine/edb_database.h"
#include "tableengine/edb_database_manager.h"
#include "tableengine/edb_table.h"
#include "tableengine/record_values.h"

namespace {

using hf::bench::CheatRow;
using hf::bench::Timings;

Timings RunEngine(const std::string& path, uint32_t n, size_t& indexBytes) {
  Timings t;
  hf::DeleteFile(path);
  hf::TEdbDatabase db;
  db.SetDatabaseName("bench");
  db.SetDatabaseFileName(path);
  db.SetPassword("580317264");
  db.SetConnected(true);
  auto manager = hf::aaGetDataManager("cheat", db.Manager());
  manager->SetBlobCompression(1);
  manager->SetEncrypted(true);
  manager->SetPassword("table-secret");
  manager->CreateTable({{"Titel", hf::TblFieldType::kString, 100},
                        {"Text", hf::TblFieldType::kMemo},
                        {"Datum", hf::TblFieldType::kDateTime},
                        {"ADate", hf::TblFieldType::kDateTime},
                        {"F1", hf::TblFieldType::kInteger},
                        {"F2", hf::TblFieldType::kInteger},
                        {"F3", hf::TblFieldType::kSmallint},
                        {"F4", hf::TblFieldType::kSmallint},
                        {"F5", hf::TblFieldType::kBoolean}},
                       {{"TitelIdx", "Titel", "", "", hf::ixCaseInsensitive}}, false);
  hf::TTableClient client;
  client.password = "table-secret";
  db.Manager()->RegisterDataset(&client);
  if (manager->ConnectDataset(&client) != hf::kTblOpenOk) {
    std::fprintf(stderr, "cannot open the table: %s\n", manager->LastError().c_str());
    std::exit(1);
  }
  hf::RIrodEzurArurodo& table = *manager;
  const auto& fields = table.Fields();
  const hf::TRecordLayout& layout = table.Layout();
  int titleIndex = table.Indexes().Find("TitelIdx");

  auto start = hf::bench::CpuClock::now();
  for (uint32_t i = 0; i < n; ++i) {
    CheatRow r = hf::bench::RowOf(i);
    std::vector<uint8_t> image = table.NewRecordImage();
    hf::SetFieldValue(layout, fields, image.data(), 0, hf::Variant(r.title));
    hf::SetFieldValue(layout, fields, image.data(), 2, hf::Variant::FromDateTime(r.date1));
    hf::SetFieldValue(layout, fields, image.data(), 3, hf::Variant::FromDateTime(r.date2));
    for (int k = 0; k < 5; ++k)
      hf::SetFieldValue(layout, fields, image.data(), size_t(4 + k), hf::Variant(r.small[k]));
    layout.SetNull(image.data(), 1, false);
    layout.SetRowId(image.data(), table.NextRowId());
    table.aaAddBLOBRecord();
    table.WriteBLOBValue(hf::AsBytes(r.memo), 1, table.RecordCount());
    table.AddRecord(image.data(), titleIndex);
  }
  table.FlushBuffers();
  t.append = hf::bench::Seconds(start);

  table.Indexes().SortUnsorted(false);
  std::vector<uint8_t> key = table.NewRecordImage();
  start = hf::bench::CpuClock::now();
  uint32_t found = 0;
  const hf::TblIndexDef& def = table.Indexes().Def(size_t(titleIndex));
  for (uint32_t i = 0; i < n; ++i) {
    hf::SetFieldValue(layout, fields, key.data(), 0,
                      hf::Variant(hf::bench::TitleOf(hf::bench::Scramble(i) % n)));
    int32_t pos = table.Indexes().InsertPosition(size_t(titleIndex), key.data());
    const auto& array = table.Indexes().Array(size_t(titleIndex));
    if (pos < int32_t(array.size()) &&
        table.Indexes().Comparer().Compare(key.data(), table.GetRecord(array[size_t(pos)]).data(), def) == 0)
      ++found;
  }
  t.locate = hf::bench::Seconds(start);

  start = hf::bench::CpuClock::now();
  uint64_t bytes = 0;
  std::vector<int32_t> order = table.Indexes().Array(size_t(titleIndex)).Values();
  for (int32_t recNo : order) {
    table.GetRecord(recNo);
    bytes += table.ReadBLOBValue(1, recNo).size();
  }
  t.walk = hf::bench::Seconds(start);
  indexBytes = 0;
  for (size_t i = 0; i < table.Indexes().Count(); ++i) indexBytes += table.Indexes().Array(i).size() * 4;
  if (found != n || bytes == 0) t.locate = -1;
  manager->DisconnectDataset(&client);
  db.Manager()->UnregisterDataset(&client);
  hf::aaReleaseDataManager(manager);
  db.SetConnected(false);
  hf::DeleteFile(path);
  return t;
}

Timings RunSqlCipherPeer(const std::string& path, uint32_t n) {
  Timings t;
#ifdef HF_SQLCIPHER_PEER
  std::string command =
      std::string(HF_SQLCIPHER_PEER) + " '" + path + "' " + std::to_string(n) + " 580317264";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return t;
  char line[256] = {};
  if (std::fgets(line, sizeof line, pipe) != nullptr)
    std::sscanf(line, "{\"append\": %lf, \"locate\": %lf, \"walk\": %lf}", &t.append, &t.locate, &t.walk);
  pclose(pipe);
#endif
  return t;
}

// --- The dataset cases: TEdbTable against the bare engine and the peers ------------

using hf::bench::DatasetTimings;
using hf::bench::kLocates;
using hf::bench::kScanLocates;
using hf::bench::LocateTarget;

struct DatasetRuns {
  std::vector<DatasetTimings> bare, dataset;
  long tableKb = 0;  // resident memory the open dataset added
  long peakKb = 0;
};

void FillKonsole(hf::TEdbTable& t, uint32_t n) {
  auto& titel = t.FieldByName("Titel");
  auto& system = t.FieldByName("System");
  auto& text = t.FieldByName("Text");
  auto& code = t.FieldByName("Code");
  for (uint32_t i = 0; i < n; ++i) {
    t.Append();
    titel.SetAsString(hf::bench::TitleOf(i));
    system.SetAsString(hf::bench::SystemOf(i));
    text.SetAsString("press start");
    code.SetAsInteger(int32_t(i));
    t.Post();
  }
}

// The same work straight on the data manager: binary search in the title
// index, a scan in row identifier order, a walk testing the system field.
DatasetTimings RunBare(hf::RIrodEzurArurodo& table, uint32_t n) {
  DatasetTimings t;
  const hf::TRecordLayout& layout = table.Layout();
  const auto& fields = table.Fields();
  auto& indexes = table.Indexes();
  int titleIndex = indexes.Find("TitelIdx");
  const hf::TblIndexDef& def = indexes.Def(size_t(titleIndex));
  size_t codeOffset = layout.FieldOffset(3), systemOffset = layout.FieldOffset(1);
  std::vector<uint8_t> key = table.NewRecordImage();
  auto byTitle = [&](uint32_t i, bool withSystem) {
    hf::SetFieldValue(layout, fields, key.data(), 0, hf::Variant(hf::bench::TitleOf(i)));
    int32_t pos = indexes.InsertPosition(size_t(titleIndex), key.data());
    const auto& array = indexes.Array(size_t(titleIndex));
    for (size_t p = size_t(pos); p < array.size(); ++p) {
      const uint8_t* r = table.RecordPtr(array[p]);
      if (indexes.Comparer().Compare(key.data(), r, def) != 0) break;
      if (withSystem &&
          strcasecmp(reinterpret_cast<const char*>(r + systemOffset), hf::bench::SystemOf(i)) != 0)
        continue;
      t.check += uint64_t(hf::GetI32(r + codeOffset)) + 1;
      return;
    }
  };
  auto start = hf::bench::CpuClock::now();
  for (uint32_t j = 0; j < kLocates; ++j) byTitle(LocateTarget(j, n), false);
  t.locateTitel = hf::bench::Seconds(start);
  start = hf::bench::CpuClock::now();
  for (uint32_t j = 0; j < kLocates; ++j) byTitle(LocateTarget(j, n), true);
  t.locateTwo = hf::bench::Seconds(start);
  const auto& byRowId = indexes.Array(0);
  start = hf::bench::CpuClock::now();
  for (uint32_t j = 0; j < kScanLocates; ++j) {
    int32_t wanted = int32_t(LocateTarget(j, n));
    for (int32_t r : byRowId) {
      const uint8_t* image = table.RecordPtr(r);
      if (!layout.IsNull(image, 3) && hf::GetI32(image + codeOffset) == wanted) {
        t.check += uint64_t(wanted) + 1;
        break;
      }
    }
  }
  t.locateNoIndex = hf::bench::Seconds(start);
  // The walk compares the system field the way the engine compares keys.
  hf::TblIndexDef systemDef;
  systemDef.fieldNos = {1};
  systemDef.ascendingFlags = {1};
  systemDef.caseInsensitiveFlags = {0};
  std::vector<uint8_t> pc = table.NewRecordImage();
  hf::SetFieldValue(layout, fields, pc.data(), 1, hf::Variant("PC"));
  start = hf::bench::CpuClock::now();
  for (uint32_t w = 0; w < hf::bench::kWalks; ++w) {
    for (int32_t r : byRowId) {
      const uint8_t* image = table.RecordPtr(r);
      if (indexes.Comparer().Compare(pc.data(), image, systemDef) != 0) continue;
      std::string title(reinterpret_cast<const char*>(image + layout.FieldOffset(0)));
      t.check += title.empty() ? 0 : 1;
    }
  }
  t.filteredWalk = hf::bench::Seconds(start);
  return t;
}

// The program's way: Locate through TEdbTable, Filter with Filtered, a walk
// with First, Next and FieldByName.
DatasetTimings RunDataset(hf::TEdbTable& t, uint32_t n) {
  DatasetTimings d;
  hf::TField& code = t.FieldByName("Code");
  hf::TLocateOptions noCase;
  noCase.loCaseInsensitive = true;
  auto start = hf::bench::CpuClock::now();
  for (uint32_t j = 0; j < kLocates; ++j)
    if (t.Locate("titel", hf::Variant(hf::bench::TitleOf(LocateTarget(j, n))), noCase))
      d.check += uint64_t(code.AsInteger()) + 1;
  d.locateTitel = hf::bench::Seconds(start);
  start = hf::bench::CpuClock::now();
  for (uint32_t j = 0; j < kLocates; ++j) {
    uint32_t i = LocateTarget(j, n);
    hf::Variant key(
        std::vector<hf::Variant>{hf::Variant(hf::bench::TitleOf(i)), hf::Variant(hf::bench::SystemOf(i))});
    if (t.Locate("titel;system", key, noCase)) d.check += uint64_t(code.AsInteger()) + 1;
  }
  d.locateTwo = hf::bench::Seconds(start);
  start = hf::bench::CpuClock::now();
  for (uint32_t j = 0; j < kScanLocates; ++j)
    if (t.Locate("Code", hf::Variant(int32_t(LocateTarget(j, n))), {}))
      d.check += uint64_t(code.AsInteger()) + 1;
  d.locateNoIndex = hf::bench::Seconds(start);
  start = hf::bench::CpuClock::now();
  t.SetFilter("System = 'PC'");
  hf::TField& titel = t.FieldByName("Titel");
  for (uint32_t w = 0; w < hf::bench::kWalks; ++w) {
    // Filtered on again each time: the dataset keeps what it found while
    // filtered, and every walk must test the records anew as the peers do.
    t.SetFiltered(true);
    for (t.First(); !t.Eof(); t.Next()) d.check += titel.AsString().empty() ? 0 : 1;
    t.SetFiltered(false);
  }
  d.filteredWalk = hf::bench::Seconds(start);
  return d;
}

DatasetRuns RunDatasetCases(const std::string& path, uint32_t n, int rounds) {
  DatasetRuns runs;
  hf::DeleteFile(path);
  hf::TEdbDatabase db;
  db.SetDatabaseName("benchds");
  db.SetDatabaseFileName(path);
  db.SetPassword("580317264");
  db.SetConnected(true);
  {
    hf::TEdbTable make;
    make.SetDatabaseName("benchds");
    make.SetTableName("konsole");
    make.SetEncrypted(true);
    make.SetPassword("table-secret");
    make.SetBLOBCompression(hf::clFastest);
    make.FieldDefs().Add("Titel", hf::TFieldType::ftString, 100);
    make.FieldDefs().Add("System", hf::TFieldType::ftString, 20);
    make.FieldDefs().Add("Text", hf::TFieldType::ftMemo);
    make.FieldDefs().Add("Code", hf::TFieldType::ftInteger);
    hf::TIndexOptions noCase;
    noCase.ixCaseInsensitive = true;
    make.IndexDefs().Add("TitelIdx", "Titel", noCase);
    make.CreateTable();
    make.Open();
    FillKonsole(make, n);
  }
  long before = hf::bench::ProcessMemoryKb("VmRSS");
  hf::TEdbTable t;
  t.SetDatabaseName("benchds");
  t.SetTableName("konsole");
  t.SetPassword("table-secret");
  t.Open();
  auto manager = hf::aaGetDataManager("konsole", db.Manager());  // the dataset's own, shared
  for (int r = 0; r < rounds; ++r) {
    runs.bare.push_back(RunBare(*manager, n));
    runs.dataset.push_back(RunDataset(t, n));
  }
  runs.tableKb = hf::bench::ProcessMemoryKb("VmRSS") - before;
  runs.peakKb = hf::bench::ProcessMemoryKb("VmHWM");
  t.Close();
  db.SetConnected(false);
  hf::DeleteFile(path);
  return runs;
}

DatasetTimings RunSqlCipherDatasetPeer(const std::string& path, uint32_t n) {
  DatasetTimings t;
#ifdef HF_SQLCIPHER_PEER
  std::string command =
      std::string(HF_SQLCIPHER_PEER) + " '" + path + "' " + std::to_string(n) + " 580317264 dataset";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return t;
  char line[512] = {};
  unsigned long long check = 0;
  if (std::fgets(line, sizeof line, pipe) != nullptr)
    std::sscanf(line,
                "{\"locateTitel\": %lf, \"locateTwo\": %lf, \"locateNoIndex\": %lf, \"filteredWalk\": %lf, "
                "\"check\": %llu}",
                &t.locateTitel, &t.locateTwo, &t.locateNoIndex, &t.filteredWalk, &check);
  t.check = check;
  pclose(pipe);
#endif
  return t;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// The first table: the engine straight on the data manager against both
// peers, each round running all three.
void RunTableCases(const std::string& dir, uint32_t n, int rounds, bool engineOnly,
                   hf::bench::BenchGoals& goals) {
  size_t indexBytes = 0;
  long enginePeakKb = 0;
  std::vector<Timings> engine, cipher, plain;
  for (int r = 0; r < rounds; ++r) {
    engine.push_back(RunEngine(dir + "/bench.edb", n, indexBytes));
    if (r == 0) enginePeakKb = hf::bench::ProcessMemoryKb("VmHWM");  // before SQLite runs in this process
    if (engineOnly) continue;
    cipher.push_back(RunSqlCipherPeer(dir + "/cipher.db", n));
    std::remove((dir + "/plain.db").c_str());
    plain.push_back(hf::bench::RunSqlWorkload(dir + "/plain.db", n, ""));
    std::remove((dir + "/plain.db").c_str());
  }

  auto median = [](const std::vector<Timings>& runs, double Timings::*step) {
    std::vector<double> v;
    for (const Timings& t : runs) v.push_back(t.*step);
    return Median(v);
  };
  std::printf(
      "table engine benchmark, %u records, median of %d rounds (CPU seconds; ratio = engine / peer)\n", n,
      rounds);
  std::printf("%-8s %12s %12s %12s %10s %10s   %s\n", "step", "engine", "sqlcipher", "sqlite", "vs cipher",
              "vs sqlite", "vs cipher by round");
  auto row = [&](const char* name, double Timings::*step) {
    double e = median(engine, step), c = median(cipher, step), p = median(plain, step);
    std::printf("%-8s %12.3f %12.3f %12.3f %10.2f %10.2f  ", name, e, c, p, c > 0 ? e / c : 0.0,
                p > 0 ? e / p : 0.0);
    for (size_t r = 0; r < cipher.size(); ++r)
      std::printf(" %.2f", cipher[r].*step > 0 ? engine[r].*step / (cipher[r].*step) : 0.0);
    std::printf("\n");
  };
  row("append", &Timings::append);
  row("locate", &Timings::locate);
  row("walk", &Timings::walk);
  std::printf("engine peak resident memory: %.1f MB (page cache limit %.0f MB)\n",
              double(enginePeakKb) / 1024.0, double(hf::TPageCache::DefaultLimitBytes()) / 1048576.0);
  std::printf("engine index arrays: %zu bytes (%.1f per record and index)\n", indexBytes,
              double(indexBytes) / double(n) / 2.0);
  // Goal: no slower than SQLCipher in any step (ratio of the medians).
  for (auto [name, step] : {std::pair{"append", &Timings::append}, std::pair{"locate", &Timings::locate},
                            std::pair{"walk", &Timings::walk}}) {
    double c = median(cipher, step);
    goals.AtMost(std::string(name) + ", engine / SQLCipher", c > 0 ? median(engine, step) / c : NAN, 1.0);
  }
}

// The second table: TEdbTable beside the bare engine (alternating in every
// round) and beside both peers (each run once per round too).
void RunDatasetTable(const std::string& dir, uint32_t n, int rounds, bool engineOnly,
                     hf::bench::BenchGoals& goals) {
  DatasetRuns ds = RunDatasetCases(dir + "/dataset.edb", n, rounds);
  std::vector<DatasetTimings> cipher, plain;
  for (int r = 0; r < rounds && !engineOnly; ++r) {
    cipher.push_back(RunSqlCipherDatasetPeer(dir + "/dataset_cipher.db", n));
    std::remove((dir + "/dataset_plain.db").c_str());
    plain.push_back(hf::bench::RunSqlDatasetCases(dir + "/dataset_plain.db", n, ""));
    std::remove((dir + "/dataset_plain.db").c_str());
  }
  std::printf(
      "\nTEdbTable, %u records, %u locates (%u without an index), %u filtered walks, median of %d rounds "
      "(CPU seconds)\n",
      n, kLocates, kScanLocates, hf::bench::kWalks, rounds);
  std::printf("%-22s %10s %10s %10s %10s %9s %9s %9s   %s\n", "case", "TEdbTable", "engine", "sqlcipher",
              "sqlite", "vs engine", "vs cipher", "vs sqlite", "by round: vs engine / vs cipher");
  auto steps = [](const std::vector<DatasetTimings>& runs, double DatasetTimings::*step) {
    std::vector<double> v;
    for (const auto& x : runs) v.push_back(x.*step);
    return v;
  };
  // Goals: TEdbTable adds at most 1.3 x over the bare engine for locate and
  // walk; locate through an index and the walk at most 0.8 x SQLCipher.
  auto datasetRow = [&](const char* name, double DatasetTimings::*step, bool cipherGoal) {
    std::vector<double> b = steps(ds.bare, step), d = steps(ds.dataset, step), c = steps(cipher, step),
                        p = steps(plain, step);
    double mb = Median(b), md = Median(d), mc = Median(c), mp = Median(p);
    std::printf("%-22s %10.4f %10.4f %10.4f %10.4f %9.2f %9.2f %9.2f  ", name, md, mb, mc, mp,
                mb > 0 ? md / mb : 0.0, mc > 0 ? md / mc : 0.0, mp > 0 ? md / mp : 0.0);
    for (size_t r = 0; r < d.size(); ++r)
      std::printf(" %.2f/%.2f", b[r] > 0 ? d[r] / b[r] : 0.0, r < c.size() && c[r] > 0 ? d[r] / c[r] : 0.0);
    std::printf("\n");
    goals.AtMost(std::string(name) + ", TEdbTable / engine", mb > 0 ? md / mb : NAN, 1.3);
    if (cipherGoal) goals.AtMost(std::string(name) + ", TEdbTable / SQLCipher", mc > 0 ? md / mc : NAN, 0.8);
  };
  datasetRow("locate titel (nocase)", &DatasetTimings::locateTitel, true);
  datasetRow("locate titel;system", &DatasetTimings::locateTwo, true);
  datasetRow("locate without index", &DatasetTimings::locateNoIndex, false);
  datasetRow("filtered walk", &DatasetTimings::filteredWalk, true);
  bool same = true;
  uint64_t check = ds.dataset.front().check;
  for (const auto* runs : {&ds.bare, &ds.dataset, &cipher, &plain})
    for (const auto& x : *runs) same = same && x.check == check;
  std::printf("results agree: %s (check %llu)\n", same ? "yes" : "NO",
              static_cast<unsigned long long>(check));
  std::printf(
      "open TEdbTable: %.1f MB resident added by the open table and its cases; process peak %.1f MB\n",
      double(ds.tableKb) / 1024.0, double(ds.peakKb) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t n = 100000;
  int rounds = 3;
  bool engineOnly = false;
  bool tableCases = true;
  bool datasetCases = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--records") == 0 && i + 1 < argc) n = uint32_t(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--engine-only") == 0) engineOnly = true;
    if (std::strcmp(argv[i], "--no-dataset") == 0) datasetCases = false;
    if (std::strcmp(argv[i], "--dataset-only") == 0) tableCases = false;
  }
  std::string dir = "/tmp/hf_edb_bench_" + std::to_string(getpid());
  hf::CreateDirectories(dir);
  hf::bench::BenchGoals goals;
  if (tableCases) RunTableCases(dir, n, rounds, engineOnly, goals);
  if (datasetCases) RunDatasetTable(dir, n, rounds, engineOnly, goals);
  std::remove(dir.c_str());
  goals.Print();
  return 0;
}
