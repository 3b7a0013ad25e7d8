// Parsing a registry hive whose binary value runs over many continuation
// lines: the time per byte must stay flat as the line count grows. The peer
// is the same bytes written on a single line.
//
// Goal: the time per byte of the value written on one line per byte, at the
// largest value, at most twice its time per byte at the smallest (a parse
// that rescans the lines it joined grows with the square of the count).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "bench_goals.h"
#include "platform/registry_hive.h"

namespace {

// A REGEDIT4 hive with one hex value of `bytes` bytes, on one line or on
// one line per byte.
std::string HexValueHive(int bytes, bool continued) {
  std::string text = "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\a]\r\n\"Bin\"=hex:";
  for (int i = 0; i < bytes; ++i) {
    text += "5a";
    if (i + 1 < bytes) text += continued ? ",\\\r\n  " : ",";
  }
  return text + "\r\n";
}

// Seconds per value byte of each case, the fastest iteration.
std::map<std::pair<int, bool>, double> g_secondsPerByte;

void BM_HexValue(benchmark::State& state) {
  const int bytes = int(state.range(0));
  const bool continued = state.range(1) != 0;
  const std::string text = HexValueHive(bytes, continued);
  double best = INFINITY;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(hf::RegistryHive::Parse(text));
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  g_secondsPerByte[{bytes, continued}] = best / bytes;
  state.counters["lines"] = double(state.range(1) != 0 ? bytes : 1);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// {value bytes, continued}: 0 writes the value on one line (the peer).
BENCHMARK(BM_HexValue)
    ->ArgsProduct({{40000, 80000, 160000, 320000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

double FigureOf(int bytes, bool continued) {
  auto it = g_secondsPerByte.find({bytes, continued});
  return it == g_secondsPerByte.end() ? NAN : it->second;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  hf::bench::BenchGoals goals;
  goals.AtMost("time per byte, 320 000 lines / 40 000 lines", FigureOf(320000, true) / FigureOf(40000, true),
               2.0);
  goals.Print();
  return 0;
}
