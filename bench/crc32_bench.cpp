// CRC-32 at the container's page sizes (544, 4096 and 8192 bytes, the compact, normal and large
// presets) and at a short record's 64 bytes: the engines' Crc32 beside libdeflate's and zlib's
// crc32 on the same buffer, in GB/s of the thread's processor time (on a shared machine the
// wall clock counts other people's work too).
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench_goals.h"
#include "container/crc32.h"

namespace {

constexpr size_t kSizes[] = {64, 544, 4096, 8192};

uint32_t Ours(uint32_t crc, const uint8_t* p, size_t n) {
  return hf::Crc32(crc, p, n);
}
uint32_t Libdeflate(uint32_t crc, const uint8_t* p, size_t n) {
  return libdeflate_crc32(crc, p, n);
}
uint32_t Zlib(uint32_t crc, const uint8_t* p, size_t n) {
  return uint32_t(crc32(crc, p, uInt(n)));
}

using CrcFunction = uint32_t (*)(uint32_t, const uint8_t*, size_t);

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// GB/s by (implementation, size).
std::map<std::pair<std::string, size_t>, double> g_gbs;

void Crc(benchmark::State& state, std::string name, CrcFunction crc) {
  const auto size = size_t(state.range(0));
  std::vector<uint8_t> buf(size);
  uint32_t seed = 12345;
  for (auto& b : buf) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  uint32_t value = 0;
  double t0 = ThreadSeconds();
  for (auto _ : state) {
    value = crc(value, buf.data(), size);
    benchmark::DoNotOptimize(value);
  }
  double seconds = ThreadSeconds() - t0;
  double gbs = double(state.iterations()) * double(size) / 1e9 / seconds;
  state.counters["GB/s"] = gbs;
  g_gbs[{name, size}] = gbs;
}

void Register(const char* name, CrcFunction crc) {
  auto* b = benchmark::RegisterBenchmark(name, Crc, std::string(name), crc);
  for (size_t size : kSizes) b->Arg(int64_t(size));
}

}  // namespace

int main(int argc, char** argv) {
  Register("Crc32", Ours);
  Register("libdeflate_crc32", Libdeflate);
  Register("zlib_crc32", Zlib);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  auto gbs = [](const char* name, size_t size) {
    auto it = g_gbs.find({name, size});
    return it == g_gbs.end() ? NAN : it->second;
  };
  std::printf("\n%8s %12s %12s %12s   (GB/s)\n", "bytes", "Crc32", "libdeflate", "zlib");
  for (size_t size : kSizes)
    std::printf("%8zu %12.2f %12.2f %12.2f\n", size, gbs("Crc32", size), gbs("libdeflate_crc32", size),
                gbs("zlib_crc32", size));

  hf::bench::BenchGoals goals;
  for (size_t size : kSizes) {
    std::string bytes = std::to_string(size) + " bytes";
    goals.AtLeast("Crc32 / libdeflate_crc32, " + bytes, gbs("Crc32", size) / gbs("libdeflate_crc32", size),
                  0.9);
    goals.AtLeast("Crc32 / zlib crc32, " + bytes, gbs("Crc32", size) / gbs("zlib_crc32", size), 1.0);
  }
  goals.Print();
  return 0;
}
