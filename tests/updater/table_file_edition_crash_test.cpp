// The update of a table-file edition is one transaction over all of its
// tables: stopped before any change on disk, cut off by a power loss at any
// change, or met by a full disk at any change, it leaves every file of the
// edition byte for byte as before the update or as after its commit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "edition_fixture.h"
#include "minitable/mini_table.h"
#include "minitable/mtb_errors.h"
#include "support/child_process.h"
#include "support/disk_changes.h"
#include "support/power_loss.h"
#include "support/temp_dir.h"
#include "updater/table_file_edition_tables.h"
#include "updater/table_file_transfer.h"

namespace hf::test {
namespace {

namespace fs = std::filesystem;

constexpr int kStopped = 42;
using Files = std::map<std::string, std::string>;

std::string Text(const std::string& title) {
  std::string t;
  while (t.size() < 700) t += title + ": up, up, down, down, left, right. ";
  return t;
}

// The three table-file editions, updated one after the other as a run does,
// each in its own transaction.
class TableFileEditionCrash : public ::testing::Test {
 protected:
  static constexpr const char* kEditions[] = {"Base2001", "Base2002", "Base20022"};

  void SetUp() override {
    issueDir_ = dir_.File("issue");
    std::vector<IssueEntry> pc, walks, console;
    for (int i = 0; i < 40; ++i) pc.push_back(Entry("Game " + std::to_string(i), kIssueDay, Text("new pc")));
    for (int i = 0; i < 8; ++i)
      walks.push_back(Entry("Walk " + std::to_string(i), kIssueDay, Text("new walk")));
    for (int i = 0; i < 8; ++i)
      console.push_back(
          Entry("Console " + std::to_string(i), kIssueDay, Text("new console"), "PS2", "Codes"));
    WriteIssue(issueDir_, pc, walks, console);
    // Half of the issue's entries are in each edition already, older.
    for (const char* key : kEditions) {
      std::string dir = EditionDir(key);
      fs::create_directories(dir);
      for (const EditionTable& t : TableFileEditionTables(*FindEdition(key)))
        CreateTable(dir + t.fileName, t.schema);
      Fill(dir + "cheat.mti", "Game ", 20);
      if (fs::exists(dir + "walk.mti")) Fill(dir + "walk.mti", "Walk ", 4);
      if (fs::exists(dir + "konsole.mti")) Fill(dir + "konsole.mti", "Console ", 4);
      before_.push_back(Snapshot(dir));
    }
    Transfer();
    for (const char* key : kEditions) after_.push_back(Snapshot(EditionDir(key)));
    for (size_t e = 0; e < before_.size(); ++e) {
      ASSERT_NE(before_[e], after_[e]);
      ASSERT_EQ(before_[e].size(), after_[e].size()) << "no file left behind";
    }
    Restore();
  }
  void TearDown() override { SetFileFaultHook(nullptr); }

  std::string EditionDir(const std::string& key) const { return dir_.File(key) + "/"; }

  static void Fill(const std::string& file, const std::string& prefix, int count) {
    TMiniTable t;
    t.SetTableName(file);
    t.Open();
    for (int i = 0; i < count; ++i) {
      t.Append();
      t.FieldByName("Titel").SetAsString(prefix + std::to_string(i));
      t.FieldByName("Text").SetAsString(Text("old"));
      if (t.FindField("Date")) t.FieldByName("Date").SetAsDateTime(kOld);
      if (t.FindField("System")) t.FieldByName("System").SetAsString("PS2");
      t.Post();
    }
  }

  void Transfer() {
    for (const char* key : kEditions)
      TransferTableFileEdition(*FindEdition(key), {nullptr, EditionDir(key)}, issueDir_, {});
  }

  void Restore() {
    for (size_t e = 0; e < before_.size(); ++e) {
      std::string dir = EditionDir(kEditions[e]);
      for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
      for (const auto& [name, bytes] : before_[e]) WriteFileBytes(dir + name, bytes);
    }
  }

  // Opens every table as the next program would (rolling back what a dead
  // writer left) and says which state each edition's files are in, one word
  // per edition ("before", "after" or what differs).
  std::vector<std::string> StatesAfterRestart() {
    std::vector<std::string> states;
    for (size_t e = 0; e < before_.size(); ++e) {
      std::string dir = EditionDir(kEditions[e]);
      for (const EditionTable& t : TableFileEditionTables(*FindEdition(kEditions[e]))) {
        TMiniTable table;
        table.SetTableName(dir + t.fileName);
        table.SetReadOnly(true);
        table.Open();
      }
      Files now = Snapshot(dir);
      if (now == before_[e])
        states.push_back("before");
      else if (now == after_[e])
        states.push_back("after");
      else
        states.push_back(std::string(kEditions[e]) +
                         " in neither state (differing from before: " + DifferingFiles(now, before_[e]) +
                         "; from after: " + DifferingFiles(now, after_[e]) + ")");
    }
    return states;
  }

  // Each edition before or after; counts what was seen.
  void ExpectBeforeOrAfter(std::map<std::string, int>& seen) {
    for (const std::string& state : StatesAfterRestart()) {
      EXPECT_TRUE(state == "before" || state == "after") << state;
      ++seen[state];
    }
  }

  // The changes on disk an undisturbed update makes.
  long CountChanges() {
    long total = CountDiskChanges([&] {
      Transfer();
      return 0;
    });
    EXPECT_GE(total, 0);
    Restore();
    return total;
  }

  TempDir dir_;
  std::string issueDir_;
  std::vector<Files> before_;
  std::vector<Files> after_;
};

// At least 100 points, spread over every change of the update.
std::vector<long> StopPoints(long total) {
  std::vector<long> points;
  double step = std::max(1.0, double(total) / 120.0);
  for (double n = 1; n <= double(total); n += step) points.push_back(long(n));
  if (points.back() != total) points.push_back(total);
  return points;
}

TEST_F(TableFileEditionCrash, AKilledUpdateLeavesTheEditionBeforeOrAfter) {
  long total = CountChanges();
  ASSERT_GE(total, 100) << "too few changes on disk to stop at 100 points";
  std::map<std::string, int> states;
  for (long n : StopPoints(total)) {
    SCOPED_TRACE("stopped before change " + std::to_string(n) + " of " + std::to_string(total));
    ChildProcess child([&] {
      static long left;
      left = n;
      SetFileFaultHook([](FileChange, const std::string&) {
        if (--left == 0) _exit(kStopped);
        return 0;
      });
      Transfer();
      return 0;
    });
    ASSERT_EQ(child.Wait(), kStopped);
    ExpectBeforeOrAfter(states);
    if (HasFailure()) return;
    Restore();
  }
  EXPECT_GT(states["before"], 0);
  EXPECT_GT(states["after"], 0);
}

TEST_F(TableFileEditionCrash, APowerCutLeavesTheEditionBeforeOrAfter) {
  long total = CountChanges();
  std::map<std::string, int> states;
  for (long n : StopPoints(total)) {
    SCOPED_TRACE("power cut before change " + std::to_string(n) + " of " + std::to_string(total));
    ChildProcess child([&] {
      std::vector<std::string> dirs;
      for (const char* key : kEditions) dirs.push_back(EditionDir(key));
      PowerLoss cut(dirs, n);
      Transfer();
      return 0;
    });
    ASSERT_EQ(child.Wait(), PowerLoss::kExitCode);
    ExpectBeforeOrAfter(states);
    if (HasFailure()) return;
    Restore();
  }
  EXPECT_GT(states["before"], 0);
  EXPECT_GT(states["after"], 0);
}

// A full disk fails the update with the cause and the file; the edition is
// rolled back at every change (what the full disk kept the rollback from
// writing back, the next open does).
TEST_F(TableFileEditionCrash, AFullDiskRollsTheEditionBack) {
  long total = CountChanges();
  for (long n : StopPoints(total)) {
    SCOPED_TRACE("disk full from change " + std::to_string(n) + " of " + std::to_string(total));
    long changes = 0;
    SetFileFaultHook([&](FileChange change, const std::string&) {
      return ++changes >= n && change != FileChange::kDelete ? ENOSPC : 0;
    });
    std::string error;
    try {
      Transfer();
    } catch (const Exception& e) {
      error = e.Message();
    }
    SetFileFaultHook(nullptr);
    std::vector<std::string> states = StatesAfterRestart();
    if (!error.empty()) {
      EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
      EXPECT_NE(error.find(dir_.Path()), std::string::npos) << "names the file: " << error;
    }
    // The editions before the full one are written, the full one rolled back
    // (or, when the disk filled only after its commit point, written), the
    // rest untouched.
    bool reachedUnwritten = false;
    for (const std::string& state : states) {
      EXPECT_TRUE(state == "before" || state == "after") << state;
      if (state == "before") reachedUnwritten = true;
      EXPECT_FALSE(reachedUnwritten && state == "after") << "an edition after the failed one was written";
    }
    Restore();
  }
}

}  // namespace
}  // namespace hf::test
