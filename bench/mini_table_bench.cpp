// TMiniTable against the bare engine on 100 000 records: a full walk (First,
// Next until Eof, two fields read per record) and the view's incremental
// title search (case-insensitive, partial key) with a case-insensitive title
// index present. Prints both figures and the walk ratio at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "bench_goals.h"
#include "common/byte_order.h"
#include "minitable/mini_table.h"
#include "minitable/table_writer.h"

namespace hf {
namespace {

// Writes a temporary table of generated titles and dates, then times walks over it through the
// bare engine and through TMiniTable, and searches by title prefix. Titles are a pure function of
// the record number, so the search can rebuild any stored title without reading the table. The
// walks printed and judged at the end are timed separately from the registered benchmarks, while
// the search figure reaches main through a global.
constexpr int kRecords = 100000;

std::string Title(int i) {
  static const char* const kWords[] = {"Dark",   "Iron",   "Silent", "Lost",  "Storm",  "Knight",
                                       "Racer",  "Empire", "Night",  "Steel", "Frozen", "Wild",
                                       "Legion", "Arena",  "Valley", "Dawn"};
  // Seeding from the index alone makes Title(i) repeatable, which the search benchmark relies on.
  // The number at the end keeps titles unique even when two indices draw the same words.
  std::mt19937 rng(uint32_t(i) * 2654435761u);
  std::string t = std::string(kWords[rng() % 16]) + " " + kWords[rng() % 16] + " " + std::to_string(i);
  // Indices 0, 3, 6 and so on are stored in upper case, so the table holds mixed case.
  if (i % 3 == 0)
    for (char& c : t) c = char(std::toupper(uint8_t(c)));
  return t;
}

// One table for the whole run, written once through the engine.
const std::string& TablePath() {
  // The initializer runs on the first call only; later calls just return the path. The process id
  // in the directory name keeps concurrent runs apart.
  static std::string path = [] {
    std::string dir =
        std::filesystem::temp_directory_path().string() + "/hf_mini_table_bench_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::string p = dir + "/walk.mti";
    TableSchema s;
    s.fields = {{"Titel", 'S', 81}, {"Text", 'M'}, {"Date", 'D'}};
    s.indexes = {{"Titel", {"Titel"}, 1}, {"TitelNoCase", {"Titel"}, 4}};
    CreateTable(p, s);
    TmtbIFace t;
    t.Engine().SetSynchronous(false);  // a fixture, rebuilt by every run: no need to wait for the disk
    if (t.OpenTableFiles(p, kModeReadWriteDenyWrite, 0) < 0) std::abort();
    std::vector<uint8_t> image(size_t(t.RecordLength()));
    FieldInfoResult title = t.FieldInfo(0), date = t.FieldInfo(2);
    for (int i = 0; i < kRecords; ++i) {
      t.InitRecord(image.data());
      std::string text = Title(i);
      // The leading bytes of the image go by field number: byte 0 is set along with the title,
      // byte 2 with the date. The memo's byte stays as InitRecord left it.
      image[0] = 1;
      std::memcpy(image.data() + title.offset, text.data(), text.size());
      image[2] = 1;
      PutF64(image.data() + date.offset, 40000.0 + i % 365);
      t.PutCurrentImage(image.data());
      t.Append();
    }
    t.CloseTableFiles();
    std::atexit([] { std::filesystem::remove_all(std::filesystem::path(TablePath()).parent_path()); });
    return p;
  }();
  return path;
}

double EngineWalk(TmtbIFace& t, std::vector<uint8_t>& image, FieldInfoResult title, FieldInfoResult date) {
  double sum = 0;
  size_t chars = 0;
  for (t.First(); !t.Eof(); t.Next()) {
    t.GetCurrentImage(image.data());
    // The length is bounded by the field size, so a title without a terminator cannot run the
    // count into the next field.
    chars += strnlen(reinterpret_cast<const char*>(image.data() + title.offset), size_t(title.size));
    sum += GetF64(image.data() + date.offset);
  }
  // Both reads feed the result, so the compiler cannot drop either of them.
  return sum + double(chars);
}

double ComponentWalk(TMiniTable& t) {
  double sum = 0;
  size_t chars = 0;
  for (t.First(); !t.Eof(); t.Next()) {
    // Reads the same two fields as EngineWalk, which keeps the ratio a measure of the component
    // layer.
    chars += t.FieldByName("Titel").AsString().size();
    sum += t.FieldByName("Date").AsDateTime();
  }
  return sum + double(chars);
}

void BM_WalkEngine(benchmark::State& state) {
  TmtbIFace t;
  t.OpenTableFiles(TablePath(), kModeReadDenyWrite, 0);
  std::vector<uint8_t> image(size_t(t.RecordLength()));
  for (auto _ : state) benchmark::DoNotOptimize(EngineWalk(t, image, t.FieldInfo(0), t.FieldInfo(2)));
  state.SetItemsProcessed(state.iterations() * kRecords);
  t.CloseTableFiles();
}

void BM_WalkMiniTable(benchmark::State& state) {
  TMiniTable t;
  t.SetTableName(TablePath());
  t.SetReadOnly(true);
  t.Open();
  for (auto _ : state) benchmark::DoNotOptimize(ComponentWalk(t));
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// Seconds per incremental search, once BM_IncrementalSearch ran without a miss.
double g_searchSeconds = NAN;

void BM_IncrementalSearch(benchmark::State& state) {
  TMiniTable t;
  t.SetTableName(TablePath());
  t.SetReadOnly(true);
  t.Open();
  std::mt19937 rng(7);
  std::vector<std::string> keys;
  for (int i = 0; i < 1000; ++i) {
    std::string title = Title(int(rng() % kRecords));
    // The length runs from 3 to one less than the title: an 11-character title gives 3 to 10. A
    // key is therefore never a whole title, and finding it needs the partial match.
    std::string key = title.substr(0, 3 + rng() % (title.size() - 3));
    // Each letter's case is drawn at random, so keys rarely match the stored bytes exactly.
    for (char& c : key) c = char(rng() % 2 ? std::tolower(uint8_t(c)) : std::toupper(uint8_t(c)));
    keys.push_back(key);
  }
  size_t k = 0, found = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    found += t.Locate("TITEL", Variant(keys[k++ % keys.size()]),
                      {.loCaseInsensitive = true, .loPartialKey = true});
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Every key is the start of a stored title, so each iteration must add one hit. A hit on another
  // title with the same prefix counts too.
  if (found != size_t(state.iterations()))
    state.SkipWithError("a search missed its title");
  else
    g_searchSeconds = seconds / double(state.iterations());
}

BENCHMARK(BM_WalkEngine)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WalkMiniTable)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_IncrementalSearch)->Unit(benchmark::kMicrosecond);

template <class F>
double BestSeconds(F f, int runs) {
  // Starts above any real run time; the minimum then discards runs slowed by other load.
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(f());
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace
}  // namespace hf

int main(int argc, char** argv) {
  using namespace hf;
  benchmark::Initialize(&argc, argv);
  // Builds the table now, so that its cost falls outside the first benchmark.
  TablePath();
  benchmark::RunSpecifiedBenchmarks();
  TmtbIFace engine;
  engine.OpenTableFiles(TablePath(), kModeReadDenyWrite, 0);
  std::vector<uint8_t> image(size_t(engine.RecordLength()));
  double bare =
      BestSeconds([&] { return EngineWalk(engine, image, engine.FieldInfo(0), engine.FieldInfo(2)); }, 5);
  engine.CloseTableFiles();
  TMiniTable table;
  table.SetTableName(TablePath());
  table.SetReadOnly(true);
  table.Open();
  double component = BestSeconds([&] { return ComponentWalk(table); }, 5);
  std::printf("walk of %d records: engine %.1f ms, TMiniTable %.1f ms, ratio %.2f\n", kRecords, bare * 1e3,
              component * 1e3, component / bare);
  benchmark::Shutdown();
  bench::BenchGoals goals;
  goals.AtMost("walk, TMiniTable / engine", component / bare, 1.5);
  // Still NAN here if a command-line filter left the search out or a search missed. Otherwise
  // 0.0004 s becomes 0.4 ms against the limit of 1.
  goals.AtMost("incremental title search, ms per search", g_searchSeconds * 1e3, 1.0);
  goals.Print();
  return 0;
}
