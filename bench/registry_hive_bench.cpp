// Parsing a registry hive whose binary value runs over many continuation
// lines: the time per byte must stay flat as the line count grows. The peer
// is the same bytes written on a single line.
#include <benchmark/benchmark.h>

#include <string>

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

void BM_HexValue(benchmark::State& state) {
  const int bytes = int(state.range(0));
  const std::string text = HexValueHive(bytes, state.range(1) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(hf::RegistryHive::Parse(text));
  state.counters["lines"] = double(state.range(1) != 0 ? bytes : 1);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// {value bytes, continued}: 0 writes the value on one line (the peer).
BENCHMARK(BM_HexValue)
    ->ArgsProduct({{40000, 80000, 160000, 320000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
