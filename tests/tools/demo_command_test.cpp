/*
 * Checks the demo command's help text and that it refuses a directory already in use, a seed that
 * is no number and a missing directory argument.
 */
#include <gtest/gtest.h>

#include "hftool_runner.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

using test::RunHftool;
using test::ToolRun;

TEST(DemoCommand, HelpAndRefusals) {
  ToolRun help = RunHftool({"demo", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: hftool demo DIR [--issue DIR] [--seed N]"), std::string::npos) << help.out;

  test::TempDir dir;
  test::WriteFileBytes(dir.File("system.reg"), "mine");
  ToolRun occupied = RunHftool({"demo", dir.Path()});
  EXPECT_EQ(occupied.exitCode, 1);
  EXPECT_NE(occupied.err.find("is not empty"), std::string::npos) << occupied.err;
  // The refusal has to come before any writing, so the file keeps its content.
  EXPECT_EQ(test::ReadFileBytes(dir.File("system.reg")), "mine");

  EXPECT_EQ(RunHftool({"demo", dir.File("new"), "--seed", "many"}).exitCode, 2);
  EXPECT_EQ(RunHftool({"demo"}).exitCode, 2);
}

}  // namespace
}  // namespace hf
