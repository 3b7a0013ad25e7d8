// Block compression throughput: modes 2 and 3 (PPMd variant G) on 8 MB of
// text and 8 MB of mixed binary data, beside 7-Zip's PPMd at the same order
// and memory (order 5, 20 MB), and mode 1 beside a plain zlib gzip round
// trip at the same level. All figures are wall-clock, measured in one run;
// "ratio" is stored size / input size. The PPMd cases, ours and 7-Zip's alike,
// run five times each, the runs of all cases shuffled together, and are read
// from their "_median" lines: on a shared machine a single pass of a fraction
// of a second is at the mercy of whatever else runs, and shuffling gives both
// coders the same share of it.
//
// Goal: each PPMd case (mode 2 and 3, compress and decompress, text and
// binary) at least 0.9 of 7-Zip's speed on the same data, by the medians.
//
//   ./hf bench compression
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_goals.h"
#include "tableengine/compression/block_compression.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kDataBytes = 8 << 20;

uint32_t Next(uint32_t& x) {
  return x = x * 1664525u + 1013904223u;
}

// English-like prose from a fixed vocabulary, with punctuation and lines.
const Bytes& TextData() {
  static const Bytes data = [] {
    static const char* words[] = {
        "the",   "of",      "and",    "to",    "in",          "a",       "is",    "that",   "for",  "it",
        "as",    "was",     "with",   "be",    "by",          "on",      "not",   "he",     "this", "are",
        "or",    "his",     "from",   "at",    "which",       "but",     "have",  "an",     "had",  "they",
        "you",   "were",    "their",  "one",   "all",         "we",      "can",   "her",    "has",  "there",
        "been",  "if",      "more",   "when",  "will",        "would",   "who",   "so",     "no",   "cheat",
        "level", "player",  "weapon", "code",  "unlock",      "secret",  "press", "button", "menu", "health",
        "ammo",  "mission", "enemy",  "boss",  "walkthrough", "chapter", "door",  "key",    "map",  "hidden",
        "bonus", "score",   "lives",  "ending"};
    const size_t n = sizeof(words) / sizeof(words[0]);
    Bytes out;
    out.reserve(kDataBytes);
    uint32_t x = 1;
    size_t sentence = 0;
    while (out.size() < kDataBytes) {
      uint32_t r = Next(x);
      // Zipf-like choice: low indices are much more common.
      size_t i = size_t((uint64_t(r >> 8) * (r >> 8) >> 32) * n >> 16) % n;
      std::string w = words[i];
      if (sentence == 0) w[0] = char(std::toupper(w[0]));
      out.insert(out.end(), w.begin(), w.end());
      if (++sentence > 6 + (r & 7)) {
        out.push_back('.');
        out.push_back((r >> 4) % 5 == 0 ? '\n' : ' ');
        sentence = 0;
      } else {
        out.push_back(' ');
      }
    }
    out.resize(kDataBytes);
    return out;
  }();
  return data;
}

// A mix of what blob values hold: fixed records with counters and small
// integers, a little text, and stretches of noise (pictures already packed).
const Bytes& BinaryData() {
  static const Bytes data = [] {
    Bytes out;
    out.reserve(kDataBytes);
    uint32_t x = 2, counter = 0;
    const Bytes& text = TextData();
    while (out.size() < kDataBytes) {
      uint32_t kind = Next(x) % 10;
      if (kind < 5) {  // 64 records of 32 bytes
        for (int r = 0; r < 64; ++r) {
          uint8_t rec[32] = {};
          uint32_t id = counter++;
          std::memcpy(rec, &id, 4);
          uint32_t v = Next(x) % 1000;
          std::memcpy(rec + 4, &v, 4);
          double d = double(v) / 7.0;
          std::memcpy(rec + 8, &d, 8);
          rec[16] = uint8_t(Next(x) % 3);
          out.insert(out.end(), rec, rec + 32);
        }
      } else if (kind < 8) {  // a run of text
        size_t at = Next(x) % (text.size() - 4096);
        out.insert(out.end(), text.begin() + long(at), text.begin() + long(at) + 2048);
      } else {  // noise
        for (int i = 0; i < 2048; ++i) out.push_back(uint8_t(Next(x) >> 24));
      }
    }
    out.resize(kDataBytes);
    return out;
  }();
  return data;
}

const Bytes& Data(int which) {
  return which == 0 ? TextData() : BinaryData();
}
const char* DataName(int which) {
  return which == 0 ? "text" : "binary";
}

// Wall-clock seconds of every pass of a PPMd case, ours and 7-Zip's, by
// case name ("ours mode 2 compress text", "7-Zip mode 2 compress text").
std::map<std::string, std::vector<double>> g_passes;

std::string CaseName(const char* coder, int mode, bool compress, int which) {
  return std::string(coder) + " mode " + std::to_string(mode) + (compress ? " compress " : " decompress ") +
         DataName(which);
}

template <typename F>
double Seconds(F f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Report(benchmark::State& state, size_t inBytes, size_t outBytes) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(inBytes));
  state.counters["ratio"] = double(outBytes) / double(inBytes);
  state.counters["MB/s"] =
      benchmark::Counter(double(inBytes) / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Compress(benchmark::State& state) {
  int mode = int(state.range(0));
  const Bytes& in = Data(int(state.range(1)));
  state.SetLabel(std::string("ours mode ") + std::to_string(mode) + " " + DataName(int(state.range(1))));
  Bytes out;
  size_t outBytes = 0;
  std::vector<double>& passes = g_passes[CaseName("ours", mode, true, int(state.range(1)))];
  for (auto _ : state) {
    bool ok = true;
    double seconds = Seconds([&] { ok = hf::aaCompressBuffer(in.data(), in.size(), out, mode, outBytes); });
    if (!ok)
      state.SkipWithError("compression failed");
    else
      passes.push_back(seconds);
  }
  Report(state, in.size(), outBytes);
}

void BM_Decompress(benchmark::State& state) {
  int mode = int(state.range(0));
  const Bytes& in = Data(int(state.range(1)));
  state.SetLabel(std::string("ours mode ") + std::to_string(mode) + " " + DataName(int(state.range(1))));
  Bytes packed, out;
  size_t packedBytes = 0;
  if (!hf::aaCompressBuffer(in.data(), in.size(), packed, mode, packedBytes)) {
    state.SkipWithError("compression failed");
    return;
  }
  std::vector<double>& passes = g_passes[CaseName("ours", mode, false, int(state.range(1)))];
  for (auto _ : state) {
    size_t outBytes = in.size();
    bool ok = true;
    double seconds =
        Seconds([&] { ok = hf::aaDecompressBuffer(packed.data(), packedBytes, out, mode, outBytes); });
    if (!ok || out != in)
      state.SkipWithError("decompression failed");
    else
      passes.push_back(seconds);
  }
  Report(state, in.size(), packedBytes);
}

// 7-Zip's PPMd at the order and memory of mode 2 (order 5, 20 MB) or mode 3
// (order 16, 50 MB), run as its own program on the same data; the time
// includes starting the program (a few milliseconds).
std::string SevenZip() {
  for (const char* name : {"7zz", "7z"}) {
    std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return name;
  }
  return {};
}

std::filesystem::path BenchDir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("hf-compression-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

void BM_SevenZipPpmd(benchmark::State& state) {
  bool compress = state.range(0) == 0;
  int which = int(state.range(1));
  bool max = state.range(2) == 3;
  std::string method = max ? "PPMd:o=16:mem=50m" : "PPMd:o=5:mem=20m";
  state.SetLabel("7-Zip " + method + (compress ? " compress " : " decompress ") + DataName(which));
  std::string tool = SevenZip();
  if (tool.empty()) {
    state.SkipWithError("7-Zip (7zz or 7z) is not installed");
    return;
  }
  const Bytes& in = Data(which);
  auto dir = BenchDir();
  auto input = dir / (std::string(DataName(which)) + ".bin");
  auto archive = dir / (std::string(DataName(which)) + (max ? "3" : "2") + ".7z");
  {
    std::ofstream f(input, std::ios::binary);
    f.write(reinterpret_cast<const char*>(in.data()), std::streamsize(in.size()));
  }
  std::string pack = tool + " a -bd -y -t7z -m0=" + method + " '" + archive.string() + "' '" +
                     input.string() + "' >/dev/null";
  std::string unpack = tool + " e -bd -y -so '" + archive.string() + "' >/dev/null";
  if (!compress) {
    std::filesystem::remove(archive);
    if (std::system(pack.c_str()) != 0) state.SkipWithError("7-Zip failed");
  }
  for (auto _ : state) {
    if (compress) {
      state.PauseTiming();
      std::filesystem::remove(archive);
      state.ResumeTiming();
    }
    int status = 0;
    double seconds = Seconds([&] { status = std::system((compress ? pack : unpack).c_str()); });
    if (status != 0)
      state.SkipWithError("7-Zip failed");
    else
      g_passes[CaseName("7-Zip", max ? 3 : 2, compress, which)].push_back(seconds);
  }
  Report(state, in.size(), std::filesystem::file_size(archive));
}

// zlib on its own: a gzip stream at level 1 and back, as minigzip does it.
void BM_ZlibGzipRoundTrip(benchmark::State& state) {
  const Bytes& in = Data(int(state.range(0)));
  state.SetLabel(std::string("zlib gzip level 1 round trip ") + DataName(int(state.range(0))));
  Bytes packed(deflateBound(nullptr, uLong(in.size())) + 64), out(in.size());
  size_t packedBytes = 0;
  for (auto _ : state) {
    z_stream zs{};
    deflateInit2(&zs, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = uInt(in.size());
    zs.next_out = packed.data();
    zs.avail_out = uInt(packed.size());
    deflate(&zs, Z_FINISH);
    packedBytes = zs.total_out;
    deflateEnd(&zs);
    z_stream is{};
    inflateInit2(&is, 15 + 16);
    is.next_in = packed.data();
    is.avail_in = uInt(packedBytes);
    is.next_out = out.data();
    is.avail_out = uInt(out.size());
    if (inflate(&is, Z_FINISH) != Z_STREAM_END || out != in) state.SkipWithError("zlib round trip failed");
    inflateEnd(&is);
  }
  Report(state, in.size(), packedBytes);
}

// Mode 1 round trip through the engine's functions, for the same comparison.
void BM_Mode1RoundTrip(benchmark::State& state) {
  const Bytes& in = Data(int(state.range(0)));
  state.SetLabel(std::string("ours mode 1 round trip ") + DataName(int(state.range(0))));
  Bytes packed, out;
  size_t packedBytes = 0;
  for (auto _ : state) {
    size_t outBytes = in.size();
    if (!hf::aaCompressBuffer(in.data(), in.size(), packed, hf::clFastest, packedBytes) ||
        !hf::aaDecompressBuffer(packed.data(), packedBytes, out, hf::clFastest, outBytes) || out != in)
      state.SkipWithError("mode 1 round trip failed");
  }
  Report(state, in.size(), packedBytes);
}

// Modes 2 and 3, text (0) and binary (1). One iteration each (a pass over
// 8 MB takes up to seconds), repeated.
constexpr int kPpmdRepetitions = 5;
BENCHMARK(BM_Compress)
    ->ArgsProduct({{2, 3}, {0, 1}})
    ->Iterations(1)
    ->Repetitions(kPpmdRepetitions)
    ->ReportAggregatesOnly()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decompress)
    ->ArgsProduct({{2, 3}, {0, 1}})
    ->Iterations(1)
    ->Repetitions(kPpmdRepetitions)
    ->ReportAggregatesOnly()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SevenZipPpmd)
    ->ArgsProduct({{0, 1}, {0, 1}, {2, 3}})
    ->Iterations(1)
    ->Repetitions(kPpmdRepetitions)
    ->ReportAggregatesOnly()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mode1RoundTrip)->Arg(0)->Arg(1)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibGzipRoundTrip)->Arg(0)->Arg(1)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Runs of different cases alternate unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  bool given = false;
  for (int i = 1; i < argc; ++i)
    given |= std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
  if (!given) args.insert(args.begin() + 1, interleave.data());
  argc = int(args.size());
  args.push_back(nullptr);
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(BenchDir(), ec);
  // Speed of ours against 7-Zip's: the inverse ratio of the median times.
  auto median = [](std::vector<double> v) -> double {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  hf::bench::BenchGoals goals;
  for (int mode : {2, 3})
    for (bool compress : {true, false})
      for (int which : {0, 1}) {
        double ours = median(g_passes[CaseName("ours", mode, compress, which)]);
        double theirs = median(g_passes[CaseName("7-Zip", mode, compress, which)]);
        goals.AtLeast(CaseName("PPMd", mode, compress, which) + ", speed vs 7-Zip", theirs / ours, 0.9);
      }
  goals.Print();
  return 0;
}
