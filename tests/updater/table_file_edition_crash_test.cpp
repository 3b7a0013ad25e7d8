// The update of a table-file edition is one transaction over all of its
// tables: stopped before any change on disk, cut off by a power loss at any
// change, or met by a full disk at any change, it leaves every file of the
// edition byte for byte as before the update or as after its commit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "edition_fixture.h"
#include "minitable/mini_table.h"
#include "minitable/mtb_errors.h"
#include "support/child_process.h"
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

class TableFileEditionCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    issueDir_ = dir_.File("issue");
    editionDir_ = dir_.File("edition") + "/";
    std::vector<IssueEntry> pc, walks, console;
    for (int i = 0; i < 30; ++i) pc.push_back(Entry("Game " + std::to_string(i), kIssueDay, Text("new pc")));
    for (int i = 0; i < 8; ++i) walks.push_back(Entry("Walk " + std::to_string(i), kIssueDay, Text("new walk")));
    for (int i = 0; i < 8; ++i)
      console.push_back(Entry("Console " + std::to_string(i), kIssueDay, Text("new console"), "PS2", "Codes"));
    WriteIssue(issueDir_, pc, walks, console);
    // Half of the issue's entries are in the edition already, older.
    fs::create_directories(editionDir_);
    for (const EditionTable& t : TableFileEditionTables(Edition())) CreateTable(editionDir_ + t.fileName, t.schema);
    Fill("cheat.mti", "Game ", 15);
    Fill("walk.mti", "Walk ", 4);
    Fill("konsole.mti", "Console ", 4);
    before_ = Snapshot(editionDir_);
    Transfer();
    after_ = Snapshot(editionDir_);
    ASSERT_NE(before_, after_);
    ASSERT_EQ(before_.size(), after_.size()) << "no file left behind";
    Restore();
  }
  void TearDown() override { SetFileFaultHook(nullptr); }

  static const Edition& Edition() { return *FindEdition("Base20022"); }

  void Fill(const std::string& file, const std::string& prefix, int count) {
    TMiniTable t;
    t.SetTableName(editionDir_ + file);
    t.Open();
    for (int i = 0; i < count; ++i) {
      t.Append();
      t.FieldByName("Titel").SetAsString(prefix + std::to_string(i));
      t.FieldByName("Text").SetAsString(Text("old"));
      t.FieldByName("Date").SetAsDateTime(kOld);
      if (t.FindField("System")) t.FieldByName("System").SetAsString("PS2");
      t.Post();
    }
  }

  TransferCounts Transfer() { return TransferTableFileEdition(Edition(), {nullptr, editionDir_}, issueDir_, {}); }

  void Restore() {
    for (const auto& e : fs::directory_iterator(editionDir_)) fs::remove(e.path());
    for (const auto& [name, bytes] : before_) WriteFileBytes(editionDir_ + name, bytes);
  }

  // Opens every table as the next program would (rolling back what a dead
  // writer left) and says which state the files are in.
  std::string StateAfterRestart() {
    for (const EditionTable& t : TableFileEditionTables(Edition())) {
      TMiniTable table;
      table.SetTableName(editionDir_ + t.fileName);
      table.SetReadOnly(true);
      table.Open();
    }
    Files now = Snapshot(editionDir_);
    if (now == before_) return "before";
    if (now == after_) return "after";
    return "neither (differing from before: " + DifferingFiles(now, before_) +
           "; from after: " + DifferingFiles(now, after_) + ")";
  }

  // The changes on disk an undisturbed update makes.
  long CountChanges() {
    std::string countPath = dir_.File("count");
    ChildProcess child([&] {
      static long changes;
      changes = 0;
      SetFileFaultHook([](FileChange, const std::string&) {
        ++changes;
        return 0;
      });
      Transfer();
      std::ofstream(countPath) << changes;
      return 0;
    });
    EXPECT_EQ(child.Wait(), 0);
    Restore();
    long total = 0;
    std::ifstream(countPath) >> total;
    return total;
  }

  TempDir dir_;
  std::string issueDir_;
  std::string editionDir_;
  Files before_;
  Files after_;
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
    std::string state = StateAfterRestart();
    ASSERT_TRUE(state == "before" || state == "after") << state;
    ++states[state];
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
      PowerLoss cut(editionDir_, n);
      Transfer();
      return 0;
    });
    ASSERT_EQ(child.Wait(), PowerLoss::kExitCode);
    std::string state = StateAfterRestart();
    ASSERT_TRUE(state == "before" || state == "after") << state;
    ++states[state];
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
    if (error.empty()) {
      // Only the last steps (journals invalidated and removed) were left: the
      // commit had happened.
      EXPECT_EQ(StateAfterRestart(), "after");
    } else {
      EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
      EXPECT_NE(error.find(editionDir_), std::string::npos) << "names the file: " << error;
      EXPECT_EQ(StateAfterRestart(), "before");
    }
    Restore();
  }
}

}  // namespace
}  // namespace hf::test
