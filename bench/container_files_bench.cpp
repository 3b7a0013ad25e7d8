// File work through the plain file system layer: inside a single-file
// container (TCfsFile, 4096-byte preset, unencrypted) beside the same work on
// plain files of a directory (TDiskFile).
//   large:  one 100 MB file written in 64 KB chunks, read back, then 10 000
//           random 4 KB reads
//   small:  10 000 files of 1 KB created, listed, and read
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "container/plain_file_system.h"
#include "platform/file.h"

namespace {

using namespace hf;

constexpr int64_t kLarge = 100LL << 20;
constexpr int64_t kChunk = 64 << 10;
constexpr int kRandomReads = 10000;
constexpr int kSmallFiles = 10000;
constexpr int kSmallSize = 1024;

std::string Root() {
  static std::string dir = [] {
    std::string d = (std::filesystem::temp_directory_path() / "hf_files_bench").string();
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d + "/dir");
    return d;
  }();
  return dir;
}

std::map<std::string, double> g_seconds;

template <typename F>
double Time(F f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::unique_ptr<TAbstractPlainFileSystem> MakeFs(bool container) {
  if (!container) return std::make_unique<TDiskPlainFileSystem>(Root() + "/dir");
  return std::make_unique<TCfsPlainFileSystem>(Root() + "/bench.edb", true, false, false, dfmNormal, "");
}

void Large(benchmark::State& state, bool container) {
  std::string tag = container ? "cfs" : "dir";
  std::vector<uint8_t> buf(kChunk);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = uint8_t(i * 13);
  for (auto _ : state) {
    auto fs = MakeFs(container);
    TAbstractFile* f = fs->OpenFile("large.dat", true, false, false);
    g_seconds[tag + " large write"] = Time([&] {
      for (int64_t done = 0; done < kLarge; done += kChunk) f->WriteBuffer(buf.data(), kChunk);
      f->Flush();
    });
    g_seconds[tag + " large read"] = Time([&] {
      f->Seek(0, 0);
      for (int64_t done = 0; done < kLarge; done += kChunk) f->ReadBuffer(buf.data(), kChunk);
    });
    std::mt19937_64 rng(42);
    g_seconds[tag + " random 4K reads"] = Time([&] {
      for (int i = 0; i < kRandomReads; ++i) {
        f->Seek(int64_t(rng() % uint64_t(kLarge - 4096)), 0);
        f->ReadBuffer(buf.data(), 4096);
      }
    });
    fs->CloseFile(f);
    fs->DeleteFile("large.dat");
    state.counters["write MB/s"] = 100 / g_seconds[tag + " large write"];
    state.counters["read MB/s"] = 100 / g_seconds[tag + " large read"];
    state.counters["random reads/s"] = kRandomReads / g_seconds[tag + " random 4K reads"];
  }
}

void Small(benchmark::State& state, bool container) {
  std::string tag = container ? "cfs" : "dir";
  std::vector<uint8_t> buf(kSmallSize, 0x33);
  for (auto _ : state) {
    auto fs = MakeFs(container);
    g_seconds[tag + " small create"] = Time([&] {
      for (int i = 0; i < kSmallFiles; ++i) {
        TAbstractFile* f = fs->OpenFile("s" + std::to_string(i) + ".dat", true, false, false);
        f->WriteBuffer(buf.data(), kSmallSize);
        fs->CloseFile(f);
      }
    });
    std::vector<std::string> names;
    g_seconds[tag + " small list"] = Time([&] { fs->GetFileNames(".dat", names); });
    if (names.size() != size_t(kSmallFiles)) state.SkipWithError("listing is incomplete");
    g_seconds[tag + " small read"] = Time([&] {
      for (const std::string& n : names) {
        TAbstractFile* f = fs->OpenFile(n + ".dat", false, true, false);
        f->ReadBuffer(buf.data(), kSmallSize);
        fs->CloseFile(f);
      }
    });
    for (const std::string& n : names) fs->DeleteFile(n + ".dat");
    state.counters["create/s"] = kSmallFiles / g_seconds[tag + " small create"];
    state.counters["read/s"] = kSmallFiles / g_seconds[tag + " small read"];
  }
}

BENCHMARK_CAPTURE(Large, directory, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Large, container, true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Small, directory, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Small, container, true)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%-16s %12s %12s %18s\n", "work", "dir (s)", "cfs (s)", "ratio dir/cfs");
  for (const char* work : {"large write", "large read", "random 4K reads", "small create", "small list", "small read"}) {
    double dir = g_seconds[std::string("dir ") + work], cfs = g_seconds[std::string("cfs ") + work];
    std::printf("%-16s %12.3f %12.3f %18.2f\n", work, dir, cfs, cfs > 0 ? dir / cfs : 0);
  }
  std::printf("(ratio = container speed / directory speed; goal >= 0.5 for large files and random reads)\n");
  std::filesystem::remove_all(Root());
  return 0;
}
