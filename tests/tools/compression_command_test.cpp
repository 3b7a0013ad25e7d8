// hftool compress / decompress, run as the separate program.
#include <gtest/gtest.h>

#include <string>

#include "hftool_runner.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

// HF_TEST_DATA_DIR must be a string macro set by the build.
std::string DataFile(const std::string& name) {
  return std::string(HF_TEST_DATA_DIR) + "/ppmd/" + name;
}

// Runs hftool with `args`; returns its exit code and keeps standard output.
int RunTool(const std::vector<std::string>& args, std::string* out = nullptr) {
  test::ToolRun run = test::RunHftool(args);
  // Replaces what the caller's string held, so it shows only the latest run that was given it.
  if (out) *out = run.out;
  return run.exitCode;
}

// Lowest byte first, whatever the machine's own order: 4100 is 0x1004 and gives the bytes 04 10 00
// 00.
std::string Le32(uint32_t v) {
  return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}

TEST(CompressionCommand, WritesAndReadsTheStoredForm) {
  test::TempDir dir;
  std::string packed = dir.File("packed"), unpacked = dir.File("unpacked");
  std::string json;
  ASSERT_EQ(RunTool({"compress", "--mode", "2", DataFile("text4k.in"), packed}, &json), 0);
  std::string stream = test::ReadFileBytes(DataFile("text4k.mode2.ppmd"));
  // The reference file holds the bare stream; the tool puts the stream's length in front as four
  // bytes, which is why outBytes is four larger.
  EXPECT_EQ(test::ReadFileBytes(packed), Le32(uint32_t(stream.size())) + stream);
  EXPECT_NE(json.find("\"outBytes\":" + std::to_string(stream.size() + 4)), std::string::npos) << json;

  // The leading length is that of the packed stream, so the caller has to state the unpacked size.
  ASSERT_EQ(RunTool({"decompress", "--mode", "2", "--size", "4096", packed, unpacked}, &json), 0);
  EXPECT_EQ(test::ReadFileBytes(unpacked), test::ReadFileBytes(DataFile("text4k.in")));

  ASSERT_EQ(RunTool({"compress", "--mode=1", DataFile("abc10.in"), packed}), 0);
  ASSERT_EQ(RunTool({"decompress", "--mode", "1", "--size", "10", packed, unpacked}), 0);
  EXPECT_EQ(test::ReadFileBytes(unpacked), "abcabcabca");
}

// Input that is well formed but cannot be processed gives 1, a malformed call gives 2. Mode 7 and
// size 0 are proper numbers and so give 1, while "x12" is no number and gives 2.
TEST(CompressionCommand, FailuresAndUsageErrors) {
  test::TempDir dir;
  std::string out = dir.File("out");
  test::WriteFileBytes(dir.File("junk"), "this is no compressed data");
  EXPECT_EQ(RunTool({"decompress", "--mode", "2", "--size", "100", dir.File("junk"), out}), 1);
  EXPECT_EQ(RunTool({"decompress", "--mode", "1", "--size", "0", dir.File("junk"), out}), 1);
  EXPECT_EQ(RunTool({"compress", "--mode", "7", dir.File("junk"), out}), 1);
  EXPECT_EQ(RunTool({"compress", "--mode", "2", dir.File("missing"), out}), 1);
  EXPECT_EQ(RunTool({"compress", dir.File("junk"), out}), 2) << "no --mode";
  EXPECT_EQ(RunTool({"decompress", "--mode", "2", dir.File("junk"), out}), 2) << "no --size";
  EXPECT_EQ(RunTool({"decompress", "--mode", "2", "--size", "x12", dir.File("junk"), out}), 2);
  EXPECT_EQ(RunTool({"compress", "--help"}), 0);
  // A directory as input or output: the tool's own message, not a library's.
  test::ToolRun fromDirectory = test::RunHftool({"compress", "--mode", "1", dir.Path(), out});
  EXPECT_EQ(fromDirectory.exitCode, 1);
  EXPECT_EQ(fromDirectory.err, "Cannot open file \"" + dir.Path() + "\": it is a directory\n");
  test::ToolRun toDirectory = test::RunHftool({"compress", "--mode", "1", dir.File("junk"), dir.Path()});
  // The junk file is readable, so only the output path can be at fault here.
  EXPECT_EQ(toDirectory.err, "Cannot create file \"" + dir.Path() + "\": it is a directory\n");
}

}  // namespace
}  // namespace hf
