// File work through the plain file system layer: inside a single-file
// container (TCfsFile, 4096-byte preset, unencrypted) beside the same work on
// plain files of a directory (TDiskFile).
//   large:  one 100 MB file written in 64 KB chunks, read back, then 10 000
//           random 4 KB reads (both files are dropped from the system's
//           cache after writing; both reads: the fastest of 15 rounds that
//           alternate between the two sides)
//   small:  10 000 files of 1 KB created, listed, and read
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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

constexpr int kReadRounds = 15;

std::unique_ptr<TAbstractPlainFileSystem> MakeFs(bool container) {
  if (!container) return std::make_unique<TDiskPlainFileSystem>(Root() + "/dir");
  return std::make_unique<TCfsPlainFileSystem>(Root() + "/bench.edb", true, false, false, dfmNormal, "");
}

void ReadAll(TAbstractFile* f, std::vector<uint8_t>& buf) {
  f->Seek(0, 0);
  for (int64_t done = 0; done < kLarge; done += kChunk) f->ReadBuffer(buf.data(), kChunk);
}

void ReadRandom(TAbstractFile* f, std::vector<uint8_t>& buf) {
  std::mt19937_64 rng(42);
  for (int i = 0; i < kRandomReads; ++i) {
    f->Seek(int64_t(rng() % uint64_t(kLarge - 4096)), 0);
    f->ReadBuffer(buf.data(), 4096);
  }
}

// Writes the file to disk and drops its pages from the system's cache. How
// a file was written decides how its cached pages are grouped (many small
// writes leave many small groups, which are slower to copy from); after
// this, both sides are cached by the same kind of work: reading.
void DropFromCache(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// Writes the large file on both sides and drops both from the cache, then
// reads both in alternating rounds after one untimed pass each, so that both
// files are in the same cached state and a disturbance by other work on the
// machine hits both sides alike; the fastest round of each side counts.
void Large(benchmark::State& state) {
  std::vector<uint8_t> buf(kChunk);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = uint8_t(i * 13);
  for (auto _ : state) {
    std::unique_ptr<TAbstractPlainFileSystem> fs[2] = {MakeFs(false), MakeFs(true)};
    TAbstractFile* f[2];
    const char* tags[2] = {"dir", "cfs"};
    for (int side = 0; side < 2; ++side) {
      f[side] = fs[side]->OpenFile("large.dat", true, false, false);
      g_seconds[std::string(tags[side]) + " large write"] = Time([&] {
        for (int64_t done = 0; done < kLarge; done += kChunk) f[side]->WriteBuffer(buf.data(), kChunk);
        f[side]->Flush();
      });
    }
    DropFromCache(Root() + "/dir/large.dat");
    DropFromCache(Root() + "/bench.edb");
    for (int side = 0; side < 2; ++side) {
      ReadAll(f[side], buf);
      ReadRandom(f[side], buf);
    }
    double read[2] = {1e9, 1e9}, random[2] = {1e9, 1e9};
    for (int round = 0; round < kReadRounds; ++round) {
      for (int side = 0; side < 2; ++side) read[side] = std::min(read[side], Time([&] { ReadAll(f[side], buf); }));
      for (int side = 0; side < 2; ++side)
        random[side] = std::min(random[side], Time([&] { ReadRandom(f[side], buf); }));
    }
    for (int side = 0; side < 2; ++side) {
      std::string tag = tags[side];
      g_seconds[tag + " large read"] = read[side];
      g_seconds[tag + " random 4K reads"] = random[side];
      fs[side]->CloseFile(f[side]);
      fs[side]->DeleteFile("large.dat");
      state.counters[tag + " write MB/s"] = 100 / g_seconds[tag + " large write"];
      state.counters[tag + " read MB/s"] = 100 / read[side];
      state.counters[tag + " random reads/s"] = kRandomReads / random[side];
    }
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

BENCHMARK(Large)->Iterations(1)->Unit(benchmark::kMillisecond);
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
