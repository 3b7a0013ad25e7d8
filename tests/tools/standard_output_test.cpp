/*
 * Runs hftool commands that only print, first normally and then with standard output on a device
 * that takes no data, and requires the second run to fail with the system's reason.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hftool_runner.h"
#include "support/temp_dir.h"

namespace {

using hf::test::RunHftool;
using hf::test::TempDir;
using hf::test::ToolRun;
using hf::test::ToolSetup;

// Output that cannot be written is a failure, never success over cut output.
TEST(HftoolOutput, AFullStandardOutputFailsTheCommand) {
  TempDir dir;
  // At 70000 bytes this entry is larger than 64 KiB, while the listing and the dump below print
  // very little, so both long and short output are covered.
  hf::test::WriteFileBytes(dir.File("big"), std::string(70000, 'b'));
  hf::test::WriteFileBytes(dir.File("schema.json"),
                           R"({"fields": [{"name": "Titel", "type": "string", "size": 20}]})");
  hf::test::WriteFileBytes(dir.File("records.jsonl"), "{\"Titel\": \"a\"}\n");
  ASSERT_EQ(RunHftool({"cfs", "create", dir.File("c.cfs")}).exitCode, 0);
  ASSERT_EQ(RunHftool({"cfs", "put", dir.File("c.cfs"), "big", dir.File("big")}).exitCode, 0);
  ASSERT_EQ(RunHftool({"edb", "create-table", "--dir", dir.Path(), "T", "--schema", dir.File("schema.json")})
                .exitCode,
            0);
  ASSERT_EQ(RunHftool({"edb", "import", "--dir", dir.Path(), "T", dir.File("records.jsonl")}).exitCode, 0);
  const std::vector<std::vector<std::string>> commands = {
      {"cfs", "get", dir.File("c.cfs"), "big"},
      {"cfs", "ls", dir.File("c.cfs")},
      {"edb", "dump", "--dir", dir.Path(), "T"},
      {"edb", "--help"},
      {"--help"},
  };
  ToolSetup full;
  // Opening /dev/full succeeds and each write to it fails with ENOSPC, so the error can show only
  // when output is written or flushed.
  full.stdoutFile = "/dev/full";
  for (const auto& args : commands) {
    // Proves the command itself works, which leaves the output as the cause of the exit code 1
    // below.
    ASSERT_EQ(RunHftool(args).exitCode, 0) << args[0] << " " << args[1];
    ToolRun r = RunHftool(full, args);
    EXPECT_EQ(r.exitCode, 1) << args[0] << " " << args[1];
    EXPECT_EQ(r.err, "Cannot write standard output: No space left on device\n") << args[0] << " " << args[1];
  }
}

}  // namespace
