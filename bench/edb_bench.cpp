// The table engine against SQLCipher and SQLite on the workload of a cheat
// table (edb_workload.h): N records appended into an enciphered table with
// compressed memos inside a password-protected container, N locates by title
// through a case-insensitive index (binary search), and a walk of all
// records with their memos in index order.
//
//   edb_bench [--records N] [--rounds R] [--engine-only]
//
// (default 100000 records, 3 rounds; --engine-only skips both peers, for
// comparing two builds of the engine). The three run one after the other in
// every round, so that a slow spell of the machine meets all of them; the
// table shows each one's median over the rounds and the ratios of the medians
// (engine / peer; the goal is at most 1.0 against SQLCipher), then the ratios
// of every round, the engine's peak memory and its memory for the index.
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_goals.h"
#include "edb_workload.h"
#include "process_memory.h"
#include "container/page_cache.h"
#include "platform/file.h"
#include "tableengine/data_manager.h"
#include "tableengine/edb_database.h"
#include "tableengine/edb_database_manager.h"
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

  auto start = std::chrono::steady_clock::now();
  for (uint32_t i = 0; i < n; ++i) {
    CheatRow r = hf::bench::RowOf(i);
    std::vector<uint8_t> image = table.NewRecordImage();
    hf::SetFieldValue(layout, fields, image.data(), 0, hf::Variant(r.title));
    hf::SetFieldValue(layout, fields, image.data(), 2, hf::Variant::FromDateTime(r.date1));
    hf::SetFieldValue(layout, fields, image.data(), 3, hf::Variant::FromDateTime(r.date2));
    for (int k = 0; k < 5; ++k) hf::SetFieldValue(layout, fields, image.data(), size_t(4 + k), hf::Variant(r.small[k]));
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
  start = std::chrono::steady_clock::now();
  uint32_t found = 0;
  const hf::TblIndexDef& def = table.Indexes().Def(size_t(titleIndex));
  for (uint32_t i = 0; i < n; ++i) {
    hf::SetFieldValue(layout, fields, key.data(), 0, hf::Variant(hf::bench::TitleOf(hf::bench::Scramble(i) % n)));
    int32_t pos = table.Indexes().InsertPosition(size_t(titleIndex), key.data());
    const auto& array = table.Indexes().Array(size_t(titleIndex));
    if (pos < int32_t(array.size()) &&
        table.Indexes().Comparer().Compare(key.data(), table.GetRecord(array[size_t(pos)]).data(), def) == 0)
      ++found;
  }
  t.locate = hf::bench::Seconds(start);

  start = std::chrono::steady_clock::now();
  uint64_t bytes = 0;
  std::vector<int32_t> order = table.Indexes().Array(size_t(titleIndex));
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
  std::string command = std::string(HF_SQLCIPHER_PEER) + " '" + path + "' " + std::to_string(n) + " 580317264";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return t;
  char line[256] = {};
  if (std::fgets(line, sizeof line, pipe) != nullptr)
    std::sscanf(line, "{\"append\": %lf, \"locate\": %lf, \"walk\": %lf}", &t.append, &t.locate, &t.walk);
  pclose(pipe);
#endif
  return t;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t n = 100000;
  int rounds = 3;
  bool engineOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--records") == 0 && i + 1 < argc) n = uint32_t(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--engine-only") == 0) engineOnly = true;
  }
  std::string dir = "/tmp/hf_edb_bench_" + std::to_string(getpid());
  hf::CreateDirectories(dir);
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
  std::remove(dir.c_str());

  auto median = [](const std::vector<Timings>& runs, double Timings::*step) {
    std::vector<double> v;
    for (const Timings& t : runs) v.push_back(t.*step);
    return Median(v);
  };
  std::printf("table engine benchmark, %u records, median of %d rounds (seconds; ratio = engine / peer)\n", n,
              rounds);
  std::printf("%-8s %12s %12s %12s %10s %10s   %s\n", "step", "engine", "sqlcipher", "sqlite", "vs cipher",
              "vs sqlite", "vs cipher by round");
  auto row = [&](const char* name, double Timings::*step) {
    double e = median(engine, step), c = median(cipher, step), p = median(plain, step);
    std::printf("%-8s %12.3f %12.3f %12.3f %10.2f %10.2f  ", name, e, c, p, c > 0 ? e / c : 0.0, p > 0 ? e / p : 0.0);
    for (size_t r = 0; r < cipher.size(); ++r)
      std::printf(" %.2f", cipher[r].*step > 0 ? engine[r].*step / (cipher[r].*step) : 0.0);
    std::printf("\n");
  };
  row("append", &Timings::append);
  row("locate", &Timings::locate);
  row("walk", &Timings::walk);
  std::printf("engine peak resident memory: %.1f MB (page cache limit %.0f MB)\n", double(enginePeakKb) / 1024.0,
              double(hf::TPageCache::DefaultLimitBytes()) / 1048576.0);
  std::printf("engine index arrays: %zu bytes (%.1f per record and index)\n", indexBytes,
              double(indexBytes) / double(n) / 2.0);
  // Goal: no slower than SQLCipher in any step (ratio of the medians).
  hf::bench::BenchGoals goals;
  for (auto [name, step] : {std::pair{"append", &Timings::append}, std::pair{"locate", &Timings::locate},
                            std::pair{"walk", &Timings::walk}}) {
    double c = median(cipher, step);
    goals.AtMost(std::string(name) + ", engine / SQLCipher", c > 0 ? median(engine, step) / c : NAN, 1.0);
  }
  goals.Print();
  return 0;
}
