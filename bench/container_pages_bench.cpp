// Page throughput of the container: 256 MB written and read back through
// WritePage/ReadPage with the 4096-byte preset, unencrypted and encrypted,
// beside plain sequential write/read of the same bytes in the same units
// (one page payload per call) to an ordinary file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_goals.h"
#include "container/cfs_container.h"
#include "platform/file.h"

namespace {

using namespace hf;

constexpr int64_t kTotal = 256LL << 20;
constexpr int kPageSize = 4096;
// Page size less 32 bytes, so 4064. The plain file is read and written in units of this size too,
// which gives both sides the same number of calls.
constexpr int kPayload = kPageSize - 32;
// Rounded up so that at least kTotal bytes are moved: 268435456 / 4064 leaves 128 bytes over after
// 66052 payloads, so there are 66053.
const int32_t kPages = int32_t((kTotal + kPayload - 1) / kPayload);

// The directory is created on the first call only; main() removes it once the benchmarks are done.
std::string Dir() {
  static std::string dir = [] {
    std::string d = (std::filesystem::temp_directory_path() / "hf_pages_bench").string();
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// Speeds keyed by side and operation, such as "plain write". Looking up a benchmark that did not
// run yields 0, which main() takes as not measured.
std::map<std::string, double> g_mbs;

// Counts payload bytes only, in units of 2^20, so the 32 bytes per page that carry no payload
// lower a container's figure. Each benchmark calls this twice and "MB/s" keeps the later, read
// figure; the callers therefore add a counter for each direction.
void Record(benchmark::State& state, const std::string& name, double seconds) {
  double mbs = double(kPages) * kPayload / (1 << 20) / seconds;
  state.counters["MB/s"] = mbs;
  g_mbs[name] = mbs;
}

template <typename F>
double Time(F f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void PlainFile(benchmark::State& state) {
  std::string name = Dir() + "/plain.bin";
  std::vector<uint8_t> buf(kPayload, 0x5A);
  for (auto _ : state) {
    // Opening the file is part of the measured time, and no sync to disk is asked for.
    double w = Time([&] {
      auto f = File::Open(name, FileAccess::kReadWrite, FileShare::kExclusive, FileCreation::kCreateAlways);
      for (int32_t i = 0; i < kPages; ++i) f->Write(buf.data(), kPayload);
    });
    double r = Time([&] {
      auto f = File::Open(name, FileAccess::kRead, FileShare::kExclusive, FileCreation::kOpenExisting);
      // DoNotOptimize keeps the result of each read in use, so the compiler cannot discard it.
      for (int32_t i = 0; i < kPages; ++i) benchmark::DoNotOptimize(f->Read(buf.data(), kPayload));
    });
    Record(state, "plain write", w);
    Record(state, "plain read", r);
    state.counters["write MB/s"] = g_mbs["plain write"];
    state.counters["read MB/s"] = g_mbs["plain read"];
  }
  DeleteFile(name);
}

void Pages(benchmark::State& state, bool encrypted) {
  std::string name = Dir() + "/pages.edb";
  std::string tag = encrypted ? "encrypted" : "unencrypted";
  for (auto _ : state) {
    std::string pw = encrypted ? "bench password" : "";
    // Created outside the timed sections and scoped to the iteration, so the container is
    // destroyed before DeleteFile runs below.
    TCfsContainer cfs({.fileName = name, .mode = kCreateMode, .password = pw, .pageSize = kPageSize});
    TPageFileManager& pm = cfs.PageManager();
    OwnedPage page(pm.PageDataSize());
    uint8_t type = encrypted ? kEncryptionRijndael : kEncryptionNone;
    double w = Time([&] {
      // Adding the pages counts towards the write time.
      if (!pm.AddPages(kPages)) state.SkipWithError("AddPages failed");
      for (int32_t p = 1; p <= kPages; ++p) {
        // Refilled before each write, so every page starts from the same plain bytes whatever the
        // previous WritePage left in the buffer. The cost of the fill is included in the write
        // time.
        std::fill(page.storage.begin(), page.storage.end(), uint8_t(0x5A));
        page.pageType = kPageFileData;
        page.encryptionType = type;
        pm.WritePage(page, p);
      }
    });
    double r = Time([&] {
      for (int32_t p = 1; p <= kPages; ++p)
        if (!pm.ReadPage(page, p)) state.SkipWithError("ReadPage failed");
    });
    Record(state, tag + " write", w);
    Record(state, tag + " read", r);
    state.counters["write MB/s"] = g_mbs[tag + " write"];
    state.counters["read MB/s"] = g_mbs[tag + " read"];
  }
  DeleteFile(name);
}

// One iteration is enough, as a single pass already moves the full 256 MB.
BENCHMARK(PlainFile)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Pages, unencrypted, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Pages, encrypted, true)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%-12s %12s %12s %12s %10s %10s\n", "", "plain MB/s", "pages MB/s", "encr. MB/s", "ratio",
              "encr. ratio");
  for (const char* op : {"write", "read"}) {
    double plain = g_mbs[std::string("plain ") + op];
    double unenc = g_mbs[std::string("unencrypted ") + op];
    double enc = g_mbs[std::string("encrypted ") + op];
    std::printf("%-12s %12.1f %12.1f %12.1f %10.2f %10.2f\n", op, plain, unenc, enc,
                plain > 0 ? unenc / plain : 0, plain > 0 ? enc / plain : 0);
  }
  std::printf("(ratio = pages MB/s / plain MB/s)\n");
  std::filesystem::remove_all(Dir());
  hf::bench::BenchGoals goals;
  for (const char* op : {"write", "read"}) {
    double plain = g_mbs[std::string("plain ") + op];
    // NAN marks a side that was not measured, which BenchGoals reports as MISSED. With plain at
    // 2000 MB/s, 1200 for unencrypted pages gives 0.60 and meets 0.5, while 400 for encrypted ones
    // gives 0.20 and misses 0.25.
    auto ratio = [&](const char* side) {
      double mbs = g_mbs[std::string(side) + " " + op];
      return plain > 0 && mbs > 0 ? mbs / plain : NAN;
    };
    goals.AtLeast(std::string("page ") + op + ", pages / plain file", ratio("unencrypted"), 0.5);
    goals.AtLeast(std::string("page ") + op + ", encrypted pages / plain file", ratio("encrypted"), 0.25);
  }
  goals.Print();
  return 0;
}
