#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "hftool_runner.h"
#include "platform/top_level_window.h"
#include "support/power_loss.h"
#include "support/temp_dir.h"
#include "updater/edition_prefix.h"

namespace hf::test {
namespace {

std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::istringstream lines(out);
  std::vector<nlohmann::json> result;
  for (std::string line; std::getline(lines, line);) result.push_back(nlohmann::json::parse(line));
  return result;
}

class UpdateCommandTest : public ::testing::Test {
 protected:
  // A run over the test's prefix; nothing runs its editions, so no window is
  // looked for unless `windowCheck`.
  ToolRun Update(std::vector<std::string> args, bool windowCheck = false) {
    args.insert(args.begin(), {"update", "--hive", prefix_.HivePath()});
    if (!windowCheck) args.push_back("--no-window-check");
    return RunHftool(args, {"XDG_CONFIG_HOME=" + dir_.File("config"), "DISPLAY="});
  }

  TempDir dir_;
  EditionPrefix prefix_{dir_.File("wine")};
};

// The bundled sample issue into edition 2004 by the direct update, twice:
// every entry is written once, and the second run finds nothing newer.
TEST_F(UpdateCommandTest, WritesTheSampleIssueAndReportsEachEdition) {
  prefix_.Install(*FindEdition("Base2004"));
  prefix_.Registry();

  ToolRun r = Update({"--direct"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<nlohmann::json> lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0]["edition"], "2001");
  EXPECT_EQ(lines[0]["result"], "skipped");
  EXPECT_EQ(lines[3]["key"], "Base2004");
  EXPECT_EQ(lines[3]["result"], "written");
  // Every entry appended lies in the edition; the few the sample issue
  // holds twice in letter cases that differ matched their twin instead (the
  // direct update ignores case in 2004).
  const std::string file = prefix_.HostDirectory(*FindEdition("Base2004")) + kEditionDatabaseFile;
  size_t rows = Rows(file, "cheat").size() + Rows(file, "walk").size() + Rows(file, "konsole").size();
  EXPECT_EQ(lines[3]["appended"].get<size_t>(), rows);
  EXPECT_GT(rows, 490u);
  EXPECT_LT(rows, 506u);
  EXPECT_TRUE(lines[3]["seconds"].is_number());
  EXPECT_EQ(lines[11], nlohmann::json::parse(R"({"ending": "completed", "message":
      "HintForge-DataBase successfully updated", "programEnds": true, "uninstaller": true})"));

  r = Update({"--direct"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  lines = JsonLines(r.out);
  EXPECT_EQ(lines[3]["appended"], 0);
  EXPECT_EQ(lines[3]["changed"], 0);
}

// The main-window update writes 2004 before 2002 v1.0 and ends quietly.
TEST_F(UpdateCommandTest, MainWindowOrderAndEnding) {
  WriteIssue(dir_.File("issue"), {Entry("Doom", kIssueDay, "doom")}, {Entry("Myst", kIssueDay, "myst")},
             {Entry("Halo", kIssueDay, "halo", "PS2", "Codes")});
  prefix_.Install(*FindEdition("Base2004"));
  prefix_.Install(*FindEdition("Base2002"));
  prefix_.Registry();
  ToolRun r = Update({"--issue", dir_.File("issue")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<nlohmann::json> lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[1]["key"], "Base2004");
  EXPECT_EQ(lines[1]["appended"], 3);
  EXPECT_EQ(lines[6]["key"], "Base2002");
  EXPECT_EQ(lines[6]["result"], "written");
  EXPECT_EQ(lines[11],
            nlohmann::json::parse(
                R"({"ending": "completed", "message": "", "programEnds": false, "uninstaller": false})"));
}

// --undo puts every edition back byte for byte and says when its update was;
// `editions` shows the undo; an edition changed since is refused (exit 1).
TEST_F(UpdateCommandTest, UndoPutsTheEditionsBackAndRefusesAChangedOne) {
  WriteIssue(dir_.File("issue"), {Entry("Doom", kIssueDay, "doom")}, {Entry("Myst", kIssueDay, "myst")},
             {Entry("Halo", kIssueDay, "halo", "PS2", "Codes")});
  const std::string db = prefix_.Install(*FindEdition("Base2004"));
  const std::string tables = prefix_.Install(*FindEdition("Base2002"));
  prefix_.Registry();
  const auto dbBefore = Snapshot(db), tablesBefore = Snapshot(tables);
  ASSERT_EQ(Update({"--issue", dir_.File("issue")}).exitCode, 0);

  ToolRun listed =
      RunHftool({"editions", "--hive", prefix_.HivePath()}, {"XDG_CONFIG_HOME=" + dir_.File("config")});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  std::vector<nlohmann::json> editions = JsonLines(listed.out);
  EXPECT_TRUE(editions[1]["undo"].is_string()) << editions[1];  // 2002 v1.0
  EXPECT_TRUE(editions[4]["undo"].is_string()) << editions[4];  // 2004
  EXPECT_TRUE(editions[5]["undo"].is_null());

  ToolRun r = Update({"--undo"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<nlohmann::json> lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0]["key"], "Base2004");
  EXPECT_EQ(lines[0]["result"], "undone");
  EXPECT_TRUE(lines[0]["updated"].is_string());
  EXPECT_EQ(lines[1]["key"], "Base2002");
  EXPECT_EQ(lines[1]["result"], "undone");
  EXPECT_EQ(lines[2]["ending"], "completed");
  EXPECT_EQ(Snapshot(db), dbBefore);
  EXPECT_EQ(Snapshot(tables), tablesBefore);
  EXPECT_EQ(JsonLines(Update({"--undo"}).out)[0]["result"], "nothing to undo");

  ASSERT_EQ(Update({"--issue", dir_.File("issue")}).exitCode, 0);
  std::string bytes = ReadFileBytes(db + kEditionDatabaseFile);
  bytes[bytes.size() / 2] ^= 1;  // the edition changed after its update
  WriteFileBytes(db + kEditionDatabaseFile, bytes);
  r = Update({"--undo"});
  EXPECT_EQ(r.exitCode, 1);
  lines = JsonLines(r.out);
  EXPECT_EQ(lines[0]["result"], "refused");
  EXPECT_NE(lines[0]["reason"].get<std::string>().find("hintforge.edb was changed after it"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(ReadFileBytes(db + kEditionDatabaseFile), bytes);
  EXPECT_EQ(lines[1]["result"], "undone");
}

TEST_F(UpdateCommandTest, EngineErrorExitsWithItsMessage) {
  std::string broken = prefix_.Install(*FindEdition("Base20022"));
  std::filesystem::remove(broken + "walk.mti");
  prefix_.Registry();
  // An issue that cannot be read ends the run before the first edition.
  ToolRun r = Update({"--issue", dir_.File("nowhere")});
  EXPECT_EQ(r.exitCode, 1);
  std::string driveC = std::filesystem::canonical(dir_.File("wine/drive_c")).string();
  EXPECT_NE(r.err.find("nowhere"), std::string::npos) << r.err;
  std::vector<nlohmann::json> lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_EQ(lines.back()["ending"], "engine-error");

  r = Update({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "File not found: " + driveC + "/HF/Base20022/walk.mti\n");
}

// With no display of the user to look on, whether a database edition is
// open cannot be told: the run writes the table-file editions, stops before
// the first database edition and says so, exit 1.
TEST_F(UpdateCommandTest, WithoutADisplayTheUpdateStopsBeforeTheFirstDatabaseEdition) {
  if (!UserDisplays(std::nullopt, "/tmp/.X11-unix").empty())
    GTEST_SKIP() << "this user has X displays to look on";
  prefix_.Install(*FindEdition("Base2001"));
  prefix_.Install(*FindEdition("Base2004"));
  prefix_.Registry();
  ToolRun r = Update({"--direct"}, true);
  if (r.exitCode == 0 && !UserDisplays(std::nullopt, "/tmp/.X11-unix").empty())
    GTEST_SKIP() << "an X display of this user appeared during the run";
  EXPECT_EQ(r.exitCode, 1);
  std::vector<nlohmann::json> lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0]["result"], "written");
  EXPECT_EQ(lines[3]["edition"], "2004");
  EXPECT_EQ(lines[3]["result"], "stopped");
  EXPECT_EQ(lines[4]["ending"], "no-display");
  EXPECT_NE(r.err.find("No X display could be reached to check whether HintForge-DataBase 2004 is open"),
            std::string::npos);
  EXPECT_NE(r.err.find("--no-window-check"), std::string::npos);

  r = Update({"--direct"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(JsonLines(r.out)[3]["result"], "written");
}

// A folder the run cannot use is named, with the reason, in its line.
TEST_F(UpdateCommandTest, SkippedEditionsSayWhatStoodInTheWay) {
  std::filesystem::create_directories(dir_.File("native"));
  prefix_.Register("Base2004", dir_.File("native") + "/");
  prefix_.Register("Base2005", "C:\\PROG~5P2\\HINT~XAD\\");
  prefix_.Registry();
  ToolRun r = Update({});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<nlohmann::json> lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[1]["result"], "skipped");
  EXPECT_EQ(lines[1]["problem"], "the data folder " + dir_.File("native") +
                                     "/ is not a path of the Wine prefix's drives; it is not used");
  EXPECT_EQ(lines[2]["problem"],
            "the data folder C:\\PROG~5P2\\HINT~XAD\\ is not found in the Wine prefix " + dir_.File("wine"));
  EXPECT_FALSE(lines[3].contains("problem"));
  EXPECT_NE(r.err.find("edition 2004: the data folder"), std::string::npos);
}

TEST_F(UpdateCommandTest, HelpAndUsage) {
  ToolRun help = RunHftool({"update", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: hftool update [--direct] [--hive FILE] [--issue DIR]"), std::string::npos);
  EXPECT_EQ(RunHftool({"update", "extra"}).exitCode, 2);
  EXPECT_EQ(RunHftool({"update", "--hive", dir_.File("missing.reg")}).exitCode, 1);
}

}  // namespace
}  // namespace hf::test
