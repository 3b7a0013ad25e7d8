// File work through the plain file system layer: inside a single-file
// container (TCfsFile, 4096-byte preset, unencrypted and with a password)
// beside the same work on plain files of a directory (TDiskFile).
//   large:  one 100 MB file written in 64 KB chunks (the time includes the
//           flush to disk; the fastest of 3 rounds that alternate between
//           the sides), read back, then 10 000 random 4 KB reads (the files
//           are dropped from the system's cache after writing; reads: the
//           fastest of 15 rounds that alternate between the sides; the least
//           processor time of the large writes and reads is printed too)
//   small:  10 000 files of 1 KB created, listed, and read
//   decipher: the page cipher's deciphering of page payloads (4064 bytes,
//           the 4096-byte preset's; a 64 KB run of them, which stays in the
//           processor's cache) on every cipher path the processor has, on
//           the process's processor time (one thread), beside `openssl speed -evp
//           aes-256-cbc -decrypt` on one core with 16 KB blocks (which counts
//           processor time too; CBC deciphering has no chain between blocks,
//           like the frame's)
// The container work runs on the cipher path the processor's best, or the
// one HF_AES_PATH names (container/aes_paths.h); the benchmark prints which.
// Goals (container speed / directory speed): large reads >= 0.7, large
// writes >= 0.6, random 4 KB reads >= 0.6; with a password, large reads and
// writes >= 0.5; deciphering on the path of the run at least 1 / 1.5 of
// openssl's speed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_goals.h"
#include "container/aes_paths.h"
#include "container/cipher.h"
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

// The process's processor time, its system time (the kernel's copies) and
// that of any thread the work starts included.
double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

constexpr int kReadRounds = 15;
constexpr int kWriteRounds = 3;

// The sides of the large-file work: a directory, a container, a container
// with a password.
enum Side { kDir, kCfs, kEncrypted, kSides };
const char* const kTags[kSides] = {"dir", "cfs", "encrypted"};
const char* const kContainerFiles[kSides] = {"", "/bench.edb", "/encrypted.edb"};

std::unique_ptr<TAbstractPlainFileSystem> MakeFs(Side side) {
  if (side == kDir) return std::make_unique<TDiskPlainFileSystem>(Root() + "/dir");
  return std::make_unique<TCfsPlainFileSystem>(Root() + kContainerFiles[side], true, false, false, dfmNormal,
                                               side == kEncrypted ? "bench password" : "");
}

void ReadAll(TAbstractFile* f, std::vector<uint8_t>& buf) {
  f->Seek(0);
  for (int64_t done = 0; done < kLarge; done += kChunk) f->ReadBuffer(buf.data(), kChunk);
}

void ReadRandom(TAbstractFile* f, std::vector<uint8_t>& buf) {
  std::mt19937_64 rng(42);
  for (int i = 0; i < kRandomReads; ++i) {
    f->Seek(int64_t(rng() % uint64_t(kLarge - 4096)));
    f->ReadBuffer(buf.data(), 4096);
  }
}

// Makes what was written to the file durable.
void SyncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::close(fd);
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

// Writes the large file on every side in alternating rounds (each round
// but the last deletes it again) and drops them all from the cache, then
// reads them in alternating rounds after one untimed pass each, so that all
// files are in the same cached state and a disturbance by other work on the
// machine hits every side alike; the fastest round of each side counts.
void Large(benchmark::State& state) {
  std::vector<uint8_t> buf(kChunk);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = uint8_t(i * 13);
  for (auto _ : state) {
    std::unique_ptr<TAbstractPlainFileSystem> fs[kSides];
    TAbstractFile* f[kSides];
    double write[kSides], writeCpu[kSides];
    std::fill(write, write + kSides, 1e9);
    std::fill(writeCpu, writeCpu + kSides, 1e9);
    for (int side = 0; side < kSides; ++side) fs[side] = MakeFs(Side(side));
    for (int round = 0; round < kWriteRounds; ++round) {
      for (int side = 0; side < kSides; ++side) {
        f[side] = fs[side]->OpenFile("large.dat", true, false, false);
        double cpu = CpuSeconds();
        write[side] = std::min(write[side], Time([&] {
                                 for (int64_t done = 0; done < kLarge; done += kChunk)
                                   f[side]->WriteBuffer(buf.data(), kChunk);
                                 f[side]->Flush();
                                 // A container's flush is a commit, synced; the
                                 // directory gives the same guarantee only once
                                 // its file is synced too.
                                 if (side == kDir) SyncFile(Root() + "/dir/large.dat");
                               }));
        writeCpu[side] = std::min(writeCpu[side], CpuSeconds() - cpu);
        if (round + 1 == kWriteRounds) continue;
        fs[side]->CloseFile(f[side]);
        fs[side]->DeleteFile("large.dat");
      }
    }
    for (int side = 0; side < kSides; ++side) {
      g_seconds[std::string(kTags[side]) + " large write"] = write[side];
      g_seconds[std::string(kTags[side]) + " large write cpu"] = writeCpu[side];
    }
    DropFromCache(Root() + "/dir/large.dat");
    for (int side = kCfs; side < kSides; ++side) DropFromCache(Root() + kContainerFiles[side]);
    for (int side = 0; side < kSides; ++side) {
      ReadAll(f[side], buf);
      ReadRandom(f[side], buf);
    }
    // The reads' processor time is kept too: on a machine busy with other
    // work, the wall-clock time of a round also counts the time others ran.
    double read[kSides], readCpu[kSides], random[kSides];
    std::fill(read, read + kSides, 1e9);
    std::fill(readCpu, readCpu + kSides, 1e9);
    std::fill(random, random + kSides, 1e9);
    for (int round = 0; round < kReadRounds; ++round) {
      for (int side = 0; side < kSides; ++side) {
        double cpu = CpuSeconds();
        read[side] = std::min(read[side], Time([&] { ReadAll(f[side], buf); }));
        readCpu[side] = std::min(readCpu[side], CpuSeconds() - cpu);
      }
      for (int side = 0; side < kSides; ++side)
        random[side] = std::min(random[side], Time([&] { ReadRandom(f[side], buf); }));
    }
    for (int side = 0; side < kSides; ++side) {
      std::string tag = kTags[side];
      g_seconds[tag + " large read"] = read[side];
      g_seconds[tag + " large read cpu"] = readCpu[side];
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
    auto fs = MakeFs(container ? kCfs : kDir);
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

// GB/s of repeating `step` (which returns the bytes it handled): the best of
// five rounds of 0.2 s processor time each.
template <typename Step>
double BestSpeed(Step step) {
  double best = 0;
  for (int round = 0; round < 5; ++round) {
    double start = CpuSeconds(), seconds = 0;
    int64_t bytes = 0;
    do {
      bytes += step();
    } while ((seconds = CpuSeconds() - start) < 0.2);
    best = std::max(best, double(bytes) / seconds / 1e9);
  }
  return best;
}

// GB/s of deciphering page payloads on a path.
double DecipherSpeed(aes::Path path) {
  constexpr size_t kPayload = 4064, kPages = 16;
  std::vector<uint8_t> run(kPayload * kPages);
  for (size_t i = 0; i < run.size(); ++i) run[i] = uint8_t(i * 29 + 7);
  TCipher_Rijndael cipher("bench password");
  if (!cipher.UsePath(path)) return NAN;
  return BestSpeed([&] {
    for (size_t p = 0; p < kPages; ++p) {
      cipher.DecodeBuffer(run.data() + p * kPayload, run.data() + p * kPayload, kPayload);
      cipher.Done();
    }
    return int64_t(run.size());
  });
}

// openssl's figure in GB/s, or not a number when openssl is not there.
double OpensslDecipherSpeed() {
  FILE* pipe = popen("openssl speed -evp aes-256-cbc -decrypt -bytes 16384 -seconds 1 -mr 2>/dev/null", "r");
  if (pipe == nullptr) return NAN;
  double bytesPerSecond = NAN;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    double figure;
    if (std::sscanf(line, "+F:%*d:AES-256-CBC:%lf", &figure) == 1) bytesPerSecond = figure;
  }
  pclose(pipe);
  return bytesPerSecond / 1e9;
}

// GB/s of enciphering the pages of a 64 KB write (17 payloads, staged a
// page and a cache line apart as the container stages them) side by side on
// a path.
double EncipherSpeed(aes::Path path) {
  constexpr size_t kPayload = 4064, kStride = 4096 + 64, kPages = 17;
  std::vector<uint8_t> staged(kStride * kPages);
  for (size_t i = 0; i < staged.size(); ++i) staged[i] = uint8_t(i * 29 + 7);
  uint8_t* pages[kPages];
  for (size_t p = 0; p < kPages; ++p) pages[p] = staged.data() + p * kStride;
  TCipher_Rijndael cipher("bench password");
  if (!cipher.UsePath(path)) return NAN;
  return BestSpeed([&] {
    cipher.EncodeBuffers(pages, kPages, kPayload);
    return int64_t(kPayload * kPages);
  });
}

std::map<aes::Path, double> g_decipher;  // GB/s by path
std::map<aes::Path, double> g_encipher;  // GB/s by path
double g_openssl = NAN;

void Decipher(benchmark::State& state) {
  for (auto _ : state) {
    for (aes::Path path : aes::kAllPaths) {
      if (!aes::Supported(path)) continue;
      g_decipher[path] = DecipherSpeed(path);
      g_encipher[path] = EncipherSpeed(path);
      state.counters[std::string(aes::PathName(path)) + " GB/s"] = g_decipher[path];
    }
    g_openssl = OpensslDecipherSpeed();
    state.counters["openssl GB/s"] = g_openssl;
  }
}

BENCHMARK(Large)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Decipher)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Small, directory, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Small, container, true)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Speed ratio of a side against the directory for one kind of work (the
  // inverse of the time ratio); not a number when either was not measured
  // (a filter left that work out).
  auto ratio = [](const char* side, const char* work) {
    double dir = g_seconds[std::string("dir ") + work], other = g_seconds[std::string(side) + " " + work];
    return dir > 0 && other > 0 ? dir / other : NAN;
  };
  std::printf("\n%-16s %12s %12s %12s %12s %12s\n", "work", "dir (s)", "cfs (s)", "encr. (s)", "cfs / dir",
              "encr. / dir");
  for (const char* work : {"large write", "large write cpu", "large read", "large read cpu",
                           "random 4K reads", "small create", "small list", "small read"}) {
    std::string w = work;
    std::printf("%-16s %12.3f %12.3f %12.3f %12.2f %12.2f\n", work, g_seconds["dir " + w],
                g_seconds["cfs " + w], g_seconds["encrypted " + w], std::fmax(ratio("cfs", work), 0),
                std::fmax(ratio("encrypted", work), 0));
  }
  std::printf(
      "(ratio = container speed / directory speed; small files: unencrypted container only;\n"
      " large write cpu, large read cpu: the least processor time of a round, which others' work on the"
      " machine does not stretch)\n");
  const char* named = std::getenv("HF_AES_PATH");
  std::printf("\ncipher path of the container work: %s (HF_AES_PATH %s)\n", aes::PathName(aes::DefaultPath()),
              named != nullptr ? named : "not set");
  std::printf("deciphering page payloads, GB/s on one core:");
  for (aes::Path path : aes::kAllPaths) {
    if (aes::Supported(path))
      std::printf("  %s %.2f", aes::PathName(path), g_decipher[path]);
    else
      std::printf("  %s -", aes::PathName(path));
  }
  std::printf("  | openssl speed -evp aes-256-cbc -decrypt (16 KB) %.2f\n", g_openssl);
  std::printf("enciphering the 17 pages of a 64 KB write side by side, GB/s on one core:");
  for (aes::Path path : aes::kAllPaths) {
    if (aes::Supported(path))
      std::printf("  %s %.2f", aes::PathName(path), g_encipher[path]);
    else
      std::printf("  %s -", aes::PathName(path));
  }
  std::printf("\n");
  double decipher = g_decipher.count(aes::DefaultPath()) ? g_decipher[aes::DefaultPath()] : NAN;
  bench::BenchGoals goals;
  goals.AtLeast("large read, container / directory", ratio("cfs", "large read"), 0.7);
  goals.AtLeast("large write, container / directory", ratio("cfs", "large write"), 0.6);
  goals.AtLeast("random 4 KB reads, container / directory", ratio("cfs", "random 4K reads"), 0.6);
  goals.AtLeast("large read, encrypted container / directory", ratio("encrypted", "large read"), 0.5);
  goals.AtLeast("large write, encrypted container / directory", ratio("encrypted", "large write"), 0.5);
  goals.AtLeast("deciphering, the run's cipher path / openssl", decipher / g_openssl, 1 / 1.5);
  std::filesystem::remove_all(Root());
  goals.Print();
  return 0;
}
