// hftool compress / decompress: the table engine's block compression from
// the command line, for checking stored blob values and PPMd streams.
//
//   hftool compress --mode N IN OUT
//   hftool decompress --mode N --size BYTES IN OUT
//
// --size is the expected length of the result, as the engine passes it (the
// stored Size of a blob). Prints one JSON line with the lengths.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "common/exception.h"
#include "platform/file.h"
#include "tableengine/compression/block_compression.h"
#include "tools/arguments.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/output.h"

namespace hf::tool {
namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::string bytes = ReadInputFile(path);
  return {bytes.begin(), bytes.end()};
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (DirectoryExists(path)) throw Exception("Cannot create file \"" + path + "\": it is a directory");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw Exception("Cannot create file \"" + path + "\": " + std::strerror(errno));
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // Writes are buffered, so a full disk may only show once flush has run; the test after it covers
  // both calls.
  out.flush();
  if (!out) throw Exception("Cannot write file \"" + path + "\": " + std::strerror(errno));
}

uint64_t ParseNumber(const std::string& option, const std::optional<std::string>& text, uint64_t max) {
  if (!text) throw UsageError(option + " is required");
  // Signs, spaces and "0x" are refused. Ten digits are the most allowed, so stoull cannot
  // overflow: the largest such text, 9999999999, fits 64 bits and is then held against max.
  // Leading zeros count towards the ten.
  if (text->empty() || text->find_first_not_of("0123456789") != std::string::npos || text->size() > 10)
    throw UsageError(option + " needs a number");
  uint64_t value = std::stoull(*text);
  if (value > max) throw UsageError(option + " is out of range");
  return value;
}

// Looks through the raw words, because CommandLine would reject --help as an unknown option and
// take -h as a positional word.
bool WantsHelp(const Words& words) {
  for (const std::string& w : words)
    if (w == "--help" || w == "-h") return true;
  return false;
}

const char* kModes = "modes: 0 none, 1 zlib level 1, 2 PPMd order 5 / 20 MB, 3 PPMd order 16 / 50 MB";

}  // namespace

int RunCompressCommand(const Words& words) {
  if (WantsHelp(words)) {
    std::cout << "usage: hftool compress --mode N IN OUT\n"
                 "Compresses the file IN as the table engine stores a blob value and writes\n"
                 "the stored form to OUT.\n"
              << kModes << '\n';
    return 0;
  }
  CommandLine args(words, {"--mode"});
  args.ExpectPositionals(2, 2);
  // Values up to 255 are let through; whether such a mode works is for aaCompressBuffer to say by
  // its result.
  int mode = int(ParseNumber("--mode", args.Option("--mode"), 255));
  // IN is read and closed before OUT is opened, so both may name the same file, and a failed
  // compression leaves OUT alone.
  std::vector<uint8_t> in = ReadAll(args.Positional(0));
  std::vector<uint8_t> out;
  size_t outBytes = 0;
  static const uint8_t kEmpty = 0;
  // data() of an empty vector may be null, so an empty input passes the address of a real byte
  // with length 0.
  if (!aaCompressBuffer(in.empty() ? &kEmpty : in.data(), in.size(), out, mode, outBytes))
    throw Exception("Compression in mode " + std::to_string(mode) + " failed");
  WriteAll(args.Positional(1), out);
  PrintJsonLine(Json{{"mode", mode}, {"inBytes", in.size()}, {"outBytes", outBytes}});
  return 0;
}

int RunDecompressCommand(const Words& words) {
  if (WantsHelp(words)) {
    std::cout << "usage: hftool decompress --mode N --size BYTES IN OUT\n"
                 "Decompresses the stored form IN; BYTES is the expected length of the\n"
                 "result. Fails when the data is damaged or gives nothing; prints the length\n"
                 "actually produced.\n"
              << kModes << '\n';
    return 0;
  }
  CommandLine args(words, {"--mode", "--size"});
  args.ExpectPositionals(2, 2);
  int mode = int(ParseNumber("--mode", args.Option("--mode"), 255));
  // The upper bound is the largest signed 32-bit number: 2147483647 passes, 2147483648 is out of
  // range.
  size_t size = size_t(ParseNumber("--size", args.Option("--size"), 0x7FFFFFFF));
  std::vector<uint8_t> in = ReadAll(args.Positional(0));
  std::vector<uint8_t> out;
  // outBytes goes in as the expected length and comes back as the length produced. Both are
  // printed, as "expected" and "outBytes"; a difference between them is shown, not treated as an
  // error.
  size_t outBytes = size;
  if (!aaDecompressBuffer(in.data(), in.size(), out, mode, outBytes))
    throw Exception("Decompression in mode " + std::to_string(mode) + " failed");
  WriteAll(args.Positional(1), out);
  PrintJsonLine(Json{{"mode", mode}, {"inBytes", in.size()}, {"outBytes", outBytes}, {"expected", size}});
  return 0;
}

}  // namespace hf::tool
