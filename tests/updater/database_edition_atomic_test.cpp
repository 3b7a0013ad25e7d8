// The update of a database edition is one transaction: stopped anywhere (a
// kill before any write, sync or size change, a disk that fills), the
// edition opens afterwards exactly as before the update, byte for byte, or
// with the whole update in it; a full disk is reported and says the edition
// is unchanged.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>

#include "common/exception.h"
#include "container/cfs_container.h"
#include "edition_fixture.h"
#include "platform/file.h"
#include "support/child_process.h"
#include "support/disk_changes.h"
#include "support/temp_dir.h"
#include "updater/database_edition_transfer.h"
#include "updater/edition_database.h"

namespace hf::test {
namespace {

constexpr int kEntries = 60;  // per collection: a few hundred posts in all with the matches

// SetUp builds an issue and an edition that holds half of its entries, keeps the edition's bytes,
// runs one undisturbed transfer to learn the expected rows, and puts the bytes back. Each test
// therefore starts from before_ and can compare its result with before_ or afterRows_.
class DatabaseEditionAtomic : public ::testing::Test {
 protected:
  void SetUp() override {
    issueDir_ = dir_.File("issue");
    editionDir_ = dir_.File("edition") + "/";
    std::vector<IssueEntry> pc, walks, console;
    for (int i = 0; i < kEntries; ++i) {
      std::string n = std::to_string(i);
      pc.push_back(Entry("Cheat " + n, kIssueDay, "new cheat text " + n + std::string(300, 'c')));
      walks.push_back(Entry("Walk " + n, kIssueDay, "new walk text " + n + std::string(900, 'w')));
      console.push_back(Entry("Console " + n, kIssueDay, "new console text " + n, "PS2", "Codes"));
    }
    WriteIssue(issueDir_, pc, walks, console);
    edition_ = FindEdition("Base2008");
    MakeDatabaseEdition(*edition_, editionDir_);
    {
      // Every other entry is in the edition already, older than the issue.
      EditionDatabase db(File(), kPassword);
      // Even numbers only, 0 to 58: each table holds 30 of the issue's 60 titles, so the transfer
      // has both entries to change and entries to append.
      for (const char* table : {"cheat", "walk", "konsole"}) {
        auto t = db.OpenTable(table);
        for (int i = 0; i < kEntries; i += 2) {
          std::string title = std::string(table == std::string("cheat")  ? "Cheat "
                                          : table == std::string("walk") ? "Walk "
                                                                         : "Console ") +
                              std::to_string(i);
          t->Append();
          t->FieldByName("Titel").SetAsString(title);
          t->FieldByName("Text").SetAsString("old text of " + title);
          t->FieldByName("ADate").SetAsFloat(kOld);
          // Console entries match by system as well as title, so the old row needs the system the
          // issue names.
          if (table == std::string("konsole")) t->FieldByName("System").SetAsString("PS2");
          t->Post();
        }
        t->Close();
      }
    }
    // Read after the block above has closed the database, so the bytes are those of an edition at
    // rest.
    before_ = ReadFileBytes(File());
    beforeRows_ = Dump();
    issueBytes_ = IssueBytes();
    Transfer();
    afterRows_ = Dump();
    // If the transfer changed nothing, "before" and "after" would be the same and the tests would
    // prove nothing.
    ASSERT_NE(afterRows_, beforeRows_);
    WriteFileBytes(File(), before_);
  }
  // Hooks may hold references to a test's locals; one left set by a test that ended early would
  // outlive them.
  void TearDown() override { SetFileFaultHook(nullptr); }

  std::string File() const { return editionDir_ + kEditionDatabaseFile; }
  TransferCounts Transfer(const TransferProgress& progress = {}) {
    // The transfer writes today's date into the rows it touches; a fixed day keeps the dumps of
    // separate runs comparable.
    DatabaseTransferOptions how{.entryPoint = UpdateEntryPoint::kMainWindow,
                                .password = kPassword,
                                .issueName = "HintForge 02/2010",
                                .today = [] { return EncodeDate(2026, 12, 15); }};
    return TransferDatabaseEdition(*edition_, {nullptr, editionDir_}, issueDir_, how, progress);
  }
  // Includes the update table, so a missing or unfinished issue row shows as a difference too.
  std::string Dump() {
    std::string out;
    for (const char* table : {"cheat", "walk", "konsole", "update"}) {
      out += std::string("== ") + table + "\n";
      for (const Row& row : Rows(File(), table)) {
        for (const auto& [name, value] : row) out += name + "=" + value + ";";
        out += "\n";
      }
    }
    return out;
  }
  std::string IssueBytes() {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(issueDir_))
      all += ReadFileBytes(entry.path());
    return all;
  }
  // The next open settles any journal; then the edition is as before, byte
  // for byte, or holds the whole update.
  void ExpectBeforeOrAfter(const std::string& context) {
    try {
      TCfsContainer::CheckPassword(File(), kPassword);
    } catch (const Exception& e) {
      ADD_FAILURE() << context << ": " << e.Message();
      return;
    }
    EXPECT_FALSE(FileExists(File() + "-journal")) << context;
    // Anything but the old bytes must equal the full result, so a partly applied update fails
    // here.
    if (ReadFileBytes(File()) == before_) return;
    EXPECT_EQ(Dump(), afterRows_) << context;
  }

  TempDir dir_;
  std::string issueDir_, editionDir_;
  const Edition* edition_ = nullptr;
  std::string before_, beforeRows_, afterRows_, issueBytes_;
};

// Stopped before every change on disk the update makes (it makes few: one
// commit) and after every other posted entry: more than 100 stops.
TEST_F(DatabaseEditionAtomic, KilledAtChangesSpreadOverTheUpdate) {
  const long total = CountDiskChanges([&] {
    Transfer();
    return 0;
  });
  ASSERT_GT(total, 5);

  struct Stop {
    bool atChange;  // else after a posted entry
    long n;
  };
  std::vector<Stop> stops;
  for (long n = 1; n <= total; ++n) stops.push_back({true, n});
  // Gives n = 1, 3, ... 179, which is 90 stops spread over the 180 entries of the three tables.
  for (long n = 1; n < 3 * kEntries; n += 2) stops.push_back({false, n});
  int killed = 0;
  for (const Stop& stop : stops) {
    WriteFileBytes(File(), before_);
    // A journal left by the previous kill belongs to that run and must not be applied to the
    // restored file.
    std::filesystem::remove(File() + "-journal");
    // The update runs in a process of its own, so SIGKILL ends it without cleanup while the test
    // goes on.
    ChildProcess child([&] {
      static long left;
      left = stop.n;
      if (stop.atChange) {
        SetFileFaultHook([](FileChange, const std::string&) {
          if (--left == 0) raise(SIGKILL);
          return 0;
        });
        Transfer();
      } else {
        TransferProgress progress;
        // Positions start again at 0 for each table, so calls are counted instead: call 61 is the
        // first walkthrough.
        progress.setPosition = [](int) {
          if (--left == 0) raise(SIGKILL);
        };
        Transfer(progress);
      }
      return 0;
    });
    int code = child.Wait();
    // 137 is death by SIGKILL; 0 means the update finished before the stop was reached, which is
    // allowed but not counted as killed.
    ASSERT_TRUE(code == 0 || code == 128 + SIGKILL) << code;
    killed += code != 0;
    ExpectBeforeOrAfter(std::string(stop.atChange ? "killed before change " : "killed after entry ") +
                        std::to_string(stop.n));
    if (HasFailure()) return;
  }
  EXPECT_GE(killed, 100);
  EXPECT_EQ(IssueBytes(), issueBytes_) << "the issue is only read";
}

TEST_F(DatabaseEditionAtomic, AFullDiskRollsBackAndSaysSo) {
  long total = 0;
  // Counts the changes of an undisturbed run, which bounds the points of failure tried below.
  SetFileFaultHook([&](FileChange, const std::string&) {
    ++total;
    return 0;
  });
  Transfer();
  SetFileFaultHook(nullptr);
  WriteFileBytes(File(), before_);
  int reported = 0;
  // Tries about 40 points or more: 200 changes give a step of 5, while 30 give 30 / 40 = 0, raised
  // to 1 so that the loop advances.
  for (long fullAt = 1; fullAt <= total; fullAt += std::max(1L, total / 40)) {
    WriteFileBytes(File(), before_);
    long changes = 0;
    SetFileFaultHook([&](FileChange change, const std::string&) {
      // The disk stays full from this change on, so the rollback has to cope with it as well;
      // deletions still succeed, as they need no space.
      return ++changes >= fullAt && change != FileChange::kDelete ? ENOSPC : 0;
    });
    std::string message;
    try {
      Transfer();
    } catch (const Exception& e) {
      message = e.Message();
    }
    SetFileFaultHook(nullptr);  // space again: the next open settles what the failure left
    try {
      TCfsContainer::CheckPassword(File(), kPassword);
    } catch (const Exception& e) {
      ADD_FAILURE() << "from change " << fullAt << ": " << e.Message();
      return;
    }
    if (!message.empty()) {
      ++reported;
      EXPECT_NE(message.find("No space left on device"), std::string::npos)
          << "from change " << fullAt << ": " << message;
      EXPECT_NE(message.find("the edition was left unchanged"), std::string::npos) << message;
      // A reported failure must leave the old bytes; a transfer that returned normally must have
      // left the whole update.
      EXPECT_EQ(ReadFileBytes(File()), before_) << "disk full from change " << fullAt;
    } else {
      EXPECT_EQ(Dump(), afterRows_) << "disk full from change " << fullAt;
    }
    if (HasFailure()) return;
  }
  // Keeps the test from passing when hardly any of the simulated failures reached the caller.
  EXPECT_GT(reported, 10);
  EXPECT_EQ(IssueBytes(), issueBytes_);
}

TEST_F(DatabaseEditionAtomic, ARerunAfterAnInterruptionEndsAsAnUninterruptedRun) {
  ChildProcess child([&] {
    static int syncs = 0;
    SetFileFaultHook([](FileChange change, const std::string&) {
      if (change == FileChange::kSync && ++syncs == 2) raise(SIGKILL);  // inside the commit
      return 0;
    });
    Transfer();
    return 0;
  });
  ASSERT_EQ(child.Wait(), 128 + SIGKILL);
  // Nothing is restored or opened in between, so this transfer itself has to settle what the
  // killed one left behind.
  Transfer();
  EXPECT_EQ(Dump(), afterRows_);
}

}  // namespace
}  // namespace hf::test
