#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "support/temp_dir.h"
#include "hftool_runner.h"

namespace {

using hf::test::ReadFileBytes;
using hf::test::RunHftool;
using hf::test::TempDir;
using hf::test::ToolRun;

TEST(HftoolCfs, CreateAndInfo) {
  TempDir dir;
  std::string file = dir.File("c.edb");
  ASSERT_EQ(RunHftool({"cfs", "create", file, "--password", "pw", "--mode", "compact"}).exitCode, 0);
  ToolRun info = RunHftool({"cfs", "info", file, "--password", "pw"});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  auto j = nlohmann::json::parse(info.out);
  EXPECT_EQ(j["pageSize"], 544);
  EXPECT_EQ(j["extentPageCount"], 2);
  EXPECT_EQ(j["pageCount"], 1);
  EXPECT_EQ(j["encryptionType"], 1);
  EXPECT_EQ(j["partCount"], 1);

  ToolRun wrong = RunHftool({"cfs", "info", file, "--password", "nope"});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_EQ(wrong.err, "TCfsContainer.Create - invalid password specified, file name = \"" + file + "\"\n");
  EXPECT_EQ(RunHftool({"cfs", "create", file, "--mode", "huge"}).exitCode, 2);
  // The password may come from the environment instead of the command line.
  EXPECT_EQ(RunHftool({"cfs", "info", file}, {"HF_CFS_PASSWORD=pw"}).exitCode, 0);
  EXPECT_EQ(RunHftool({"cfs", "info", file}, {"HF_CFS_PASSWORD=no"}).exitCode, 1);
}

TEST(HftoolCfs, TreeRoundTripThroughAPasswordProtectedContainer) {
  TempDir dir;
  std::string file = dir.File("tree.edb");
  ASSERT_EQ(RunHftool({"cfs", "create", file, "--password", "s3cret"}).exitCode, 0);
  struct Item {
    std::string name;
    std::string bytes;
  } items[] = {
      {"top.dat", std::string(9000, 'x') + "end"},
      {"data\\cheats\\game.dat", "cheat text"},
      {"data/empty.idx", ""},
      {"data\\cheats\\big.blb", std::string(70000, '\x7f')},
  };
  for (const Item& item : items) {
    std::string source = dir.File("source");
    hf::test::WriteFileBytes(source, item.bytes);
    ToolRun put = RunHftool({"cfs", "put", file, item.name, source, "--password", "s3cret"});
    ASSERT_EQ(put.exitCode, 0) << put.err;
  }
  ToolRun ls = RunHftool({"cfs", "ls", file, "--password", "s3cret"});
  ASSERT_EQ(ls.exitCode, 0) << ls.err;
  std::map<std::string, nlohmann::json> listed;
  size_t start = 0;
  for (size_t end; (end = ls.out.find('\n', start)) != std::string::npos; start = end + 1) {
    auto j = nlohmann::json::parse(ls.out.substr(start, end - start));
    listed[j["name"]] = j;
  }
  EXPECT_EQ(listed.size(), 6u);  // four files, two directories
  EXPECT_EQ(listed["\\data\\cheats"]["directory"], true);
  EXPECT_EQ(listed["\\data\\cheats\\big.blb"]["size"], 70000);
  for (const Item& item : items) {
    ToolRun get = RunHftool({"cfs", "get", file, item.name, "--password", "s3cret"});
    ASSERT_EQ(get.exitCode, 0) << get.err;
    EXPECT_TRUE(get.out == item.bytes) << item.name;
  }
  EXPECT_EQ(ReadFileBytes(file).find("cheat text"), std::string::npos);
  EXPECT_EQ(RunHftool({"cfs", "rm", file, "top.dat", "--password", "s3cret"}).exitCode, 0);
  EXPECT_EQ(RunHftool({"cfs", "get", file, "top.dat", "--password", "s3cret"}).exitCode, 1);
  ToolRun wrong = RunHftool({"cfs", "ls", file, "--password", "nope"});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_NE(wrong.err.find("invalid password specified"), std::string::npos);
}

}  // namespace
