#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "support/temp_dir.h"

namespace {

using hf::test::ReadFileBytes;
using hf::test::TempDir;

struct ToolRun {
  int exitCode;
  std::string out;
  std::string err;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

ToolRun Hftool(const TempDir& dir, const std::string& args, const std::string& stdinFile = {}) {
  std::string out = dir.File("stdout.txt"), err = dir.File("stderr.txt");
  std::string cmd = Quote(HF_HFTOOL) + " " + args + " >" + Quote(out) + " 2>" + Quote(err);
  if (!stdinFile.empty()) cmd += " <" + Quote(stdinFile);
  int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileBytes(out), ReadFileBytes(err)};
}

TEST(HftoolCfs, CreateAndInfo) {
  TempDir dir;
  std::string file = dir.File("c.edb");
  ASSERT_EQ(Hftool(dir, "cfs create " + Quote(file) + " --password pw --mode compact").exitCode, 0);
  ToolRun info = Hftool(dir, "cfs info " + Quote(file) + " --password pw");
  ASSERT_EQ(info.exitCode, 0) << info.err;
  auto j = nlohmann::json::parse(info.out);
  EXPECT_EQ(j["pageSize"], 544);
  EXPECT_EQ(j["extentPageCount"], 2);
  EXPECT_EQ(j["pageCount"], 1);
  EXPECT_EQ(j["encryptionType"], 1);
  EXPECT_EQ(j["partCount"], 1);

  ToolRun wrong = Hftool(dir, "cfs info " + Quote(file) + " --password nope");
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_EQ(wrong.err, "TCfsContainer.Create - invalid password specified, file name = \"" + file + "\"\n");
  EXPECT_EQ(Hftool(dir, "cfs create " + Quote(file) + " --mode huge").exitCode, 2);
}

TEST(HftoolCfs, TreeRoundTripThroughAPasswordProtectedContainer) {
  TempDir dir;
  std::string file = dir.File("tree.edb");
  ASSERT_EQ(Hftool(dir, "cfs create " + Quote(file) + " --password s3cret").exitCode, 0);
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
    ToolRun put = Hftool(dir, "cfs put " + Quote(file) + " " + Quote(item.name) + " " + Quote(source) +
                                  " --password s3cret");
    ASSERT_EQ(put.exitCode, 0) << put.err;
  }
  ToolRun ls = Hftool(dir, "cfs ls " + Quote(file) + " --password s3cret");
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
    ToolRun get = Hftool(dir, "cfs get " + Quote(file) + " " + Quote(item.name) + " --password s3cret");
    ASSERT_EQ(get.exitCode, 0) << get.err;
    EXPECT_TRUE(get.out == item.bytes) << item.name;
  }
  EXPECT_EQ(ReadFileBytes(file).find("cheat text"), std::string::npos);
  EXPECT_EQ(Hftool(dir, "cfs rm " + Quote(file) + " top.dat --password s3cret").exitCode, 0);
  EXPECT_EQ(Hftool(dir, "cfs get " + Quote(file) + " top.dat --password s3cret").exitCode, 1);
  ToolRun wrong = Hftool(dir, "cfs ls " + Quote(file) + " --password nope");
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_NE(wrong.err.find("invalid password specified"), std::string::npos);
}

}  // namespace
