#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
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

}  // namespace
