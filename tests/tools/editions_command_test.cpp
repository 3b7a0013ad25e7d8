/*
 * Runs hftool's editions and platform commands as child processes and checks their exit codes and
 * JSON. One test builds a small Wine prefix on disk, points the command at its registry hive and
 * parses one JSON object per output line; the other feeds in hives that cannot be read and
 * incomplete arguments. The hive stores Windows paths, so the expected host folders depend on the
 * drive links and folders created beforehand.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "hftool_runner.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

using test::RunHftool;
using test::ToolRun;

TEST(EditionsCommand, ListsTheElevenEditionsWithTheirHostFolders) {
  test::TempDir dir;
  namespace fs = std::filesystem;
  std::string prefix = dir.File("wine");
  fs::create_directories(prefix + "/dosdevices");
  fs::create_directories(prefix + "/drive_c/HF/Daten");
  // The link target is relative to dosdevices, so c: leads to drive_c wherever the temporary
  // folder lies. There is no d: link, which the 2004 entry relies on.
  fs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
  // Backslashes are escaped once for C++ and once for the hive, so four here stand for one in the
  // stored path. The folder on disk is HF/Daten while the 2002 v2.0 entry says hf\daten, so
  // finding it means ignoring case.
  test::WriteFileBytes(prefix + "/system.reg",
                       "WINE REGISTRY Version 2\n"
                       ";; All keys relative to \\\\Machine\n"
                       "#arch=win32\n\n"
                       "[Software\\\\hintforge\\\\Base20022] 1262304000\n"
                       "\"Cheat\"=\"C:\\\\hf\\\\daten\\\\\"\n"
                       "\"Zahl\"=dword:00000001\n\n"
                       "[Software\\\\hintforge\\\\Base2004] 1262304000\n"
                       "\"Cheat\"=\"D:\\\\Gone\\\\\"\n"
                       "\"Zahl\"=dword:00000001\n\n"
                       "[Software\\\\hintforge\\\\Base2005] 1262304000\n"
                       "\"Cheat\"=\"C:\\\\HF\\\\\"\n\n"
                       "[Software\\\\hintforge\\\\Base2010] 1262304000\n"
                       "\"Zahl\"=dword:00000001\n");
  ToolRun r = RunHftool({"editions", "--hive", prefix + "/system.reg"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<nlohmann::json> editions;
  for (std::string line; std::getline(lines, line);) editions.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(editions.size(), 11u);
  const char* names[] = {"2001", "2002 v1.0", "2002 v2.0", "2003", "2004", "2005",
                         "2006", "2007",      "2008",      "2009", "2010"};
  for (size_t i = 0; i < 11; ++i) EXPECT_EQ(editions[i]["edition"], names[i]);
  // The reported folder has its links resolved, so the expectation must be canonical as well, or
  // c: and drive_c would not compare equal.
  std::string driveC = fs::canonical(prefix + "/drive_c").string();
  EXPECT_EQ(editions[2],
            nlohmann::json::parse(R"({"edition": "2002 v2.0", "key": "Base20022", "installed": true,
                                                   "dataDir": "C:\\hf\\daten\\", "hostDir": ")" +
                                  driveC + "/HF/Daten/\", \"undo\": null}"));
  EXPECT_EQ(editions[4]["installed"], true);
  EXPECT_TRUE(editions[4]["hostDir"].is_null()) << "drive D does not exist in the prefix";
  EXPECT_EQ(editions[5]["installed"], false) << "Cheat without Zahl";
  EXPECT_TRUE(editions[5]["dataDir"].is_null());
  EXPECT_EQ(editions[10]["installed"], true) << "Zahl without Cheat";
  EXPECT_EQ(editions[10]["dataDir"], "");
  EXPECT_TRUE(editions[10]["hostDir"].is_null());
  EXPECT_EQ(editions[0]["installed"], false);
}

TEST(EditionsCommand, ReportsUnreadableHivesAndUsageErrors) {
  test::TempDir dir;
  // The explicit length keeps the NUL bytes; without it the string would end after the four
  // letters.
  test::WriteFileBytes(dir.File("binary.reg"), std::string("regf\0\0\0\x01", 8));
  ToolRun notAHive = RunHftool({"editions", "--hive", dir.File("binary.reg")});
  EXPECT_EQ(notAHive.exitCode, 1);
  EXPECT_NE(notAHive.err.find("binary.reg"), std::string::npos);
  EXPECT_EQ(RunHftool({"editions", "--hive", dir.File("missing.reg")}).exitCode, 1);
  EXPECT_EQ(RunHftool({"editions", "extra"}).exitCode, 2);
  EXPECT_EQ(RunHftool({"platform", "kill"}).exitCode, 2);
  EXPECT_EQ(RunHftool({"platform", "find-window", "TApplication"}).exitCode, 2);
  // A name that matches no process is a success with a count of 0, not an error.
  ToolRun kill = RunHftool({"platform", "kill", "NoSuchProgram.exe"});
  EXPECT_EQ(kill.exitCode, 0);
  EXPECT_EQ(nlohmann::json::parse(kill.out),
            nlohmann::json::parse(R"({"name": "NoSuchProgram.exe", "terminated": 0})"));
}

}  // namespace
}  // namespace hf
