// Several tables changed in one TMiniTableTransaction: nothing reaches the
// disk before the commit, the commit makes all of it durable at once (one
// sync per file it writes), a rollback or a failed change leaves every table
// as it was, and a table outside a transaction commits each change alone.
#include "minitable/table_transaction.h"

#include <gtest/gtest.h>

#include <map>

#include "minitable/mini_table.h"
#include "minitable/mtb_errors.h"
#include "support/power_loss.h"
#include "support/temp_dir.h"
#include "table_helpers.h"

namespace hf {
namespace {

using test::AppendRow;
using test::TempDir;
using test::Walk;

class TableTransaction : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : {"a.mti", "b.mti"}) {
      names_.push_back(dir_.File(n));
      CreateTable(names_.back(), test::CheatSchema(4.0, 64));
      TmtbIFace t;
      ASSERT_EQ(t.OpenTableFiles(names_.back(), kModeReadWriteDenyWrite, 0), 0);
      AppendRow(t, std::string("old ") + n, 1, "old memo");
    }
    before_ = test::Snapshot(dir_.Path());
    for (auto& t : tables_)
      ASSERT_EQ(t.OpenTableFiles(names_[size_t(&t - tables_)], kModeReadWriteDenyWrite, 0), 0);
  }
  void TearDown() override { SetFileFaultHook(nullptr); }

  // What another process reading the table finds on disk.
  std::vector<std::string> OnDisk(int n) {
    TmtbIFace reader;
    if (reader.OpenTableFiles(names_[size_t(n)], kModeReadDenyNone, 0) != 0) return {"open failed"};
    return Walk(reader);
  }
  void ChangeBoth() {
    AppendRow(tables_[0], "new a", 2, std::string(300, 'a'));
    AppendRow(tables_[1], "new b", 2, std::string(300, 'b'));
    AppendRow(tables_[1], "new b2", 3);
  }

  TempDir dir_;
  std::vector<std::string> names_;
  TmtbIFace tables_[2];
  std::map<std::string, std::string> before_;
};

TEST_F(TableTransaction, CommitsEveryTableAtOnce) {
  TMiniTableTransaction tx;
  tx.StartTransaction();
  for (auto& t : tables_) tx.Join(t.Engine());
  ChangeBoth();
  EXPECT_EQ(Walk(tables_[1]), (std::vector<std::string>{"new b", "new b2", "old b.mti"}))
      << "the writer sees its changes";
  EXPECT_EQ(test::DifferingFiles(test::Snapshot(dir_.Path()), before_), "")
      << "nothing on disk before the commit";
  EXPECT_EQ(OnDisk(0), std::vector<std::string>{"old a.mti"});

  std::map<std::string, int> syncs;
  SetFileFaultHook([&](FileChange change, const std::string& path) {
    if (change == FileChange::kSync) ++syncs[path];
    return 0;
  });
  tx.Commit();
  SetFileFaultHook(nullptr);
  EXPECT_FALSE(tx.InTransaction());
  // One sync per file written (tables, journals, super-journal); the
  // directory's for the journals created, the super-journal made and gone.
  EXPECT_GE(syncs.size(), 6u);
  for (const auto& [path, count] : syncs) {
    if (path == dir_.Path()) {
      EXPECT_LE(count, 4);
    } else {
      EXPECT_EQ(count, 1) << path;
    }
  }
  EXPECT_EQ(OnDisk(0), (std::vector<std::string>{"new a", "old a.mti"}));
  EXPECT_EQ(OnDisk(1), (std::vector<std::string>{"new b", "new b2", "old b.mti"}));
  for (const auto& [name, bytes] : test::Snapshot(dir_.Path()))
    EXPECT_EQ(name.find("-mj"), std::string::npos) << "super-journal left: " << name;
}

TEST_F(TableTransaction, RollbackPutsEveryTableBackAndLaterChangesCommitAlone) {
  TMiniTableTransaction tx;
  tx.StartTransaction();
  for (auto& t : tables_) tx.Join(t.Engine());
  ChangeBoth();
  tx.Rollback();
  EXPECT_EQ(Walk(tables_[0]), std::vector<std::string>{"old a.mti"});
  EXPECT_EQ(Walk(tables_[1]), std::vector<std::string>{"old b.mti"});
  AppendRow(tables_[1], "alone", 4);
  EXPECT_EQ(OnDisk(1), (std::vector<std::string>{"alone", "old b.mti"})) << "durable without a transaction";
  for (auto& t : tables_) t.CloseTableFiles();
  EXPECT_EQ(OnDisk(0), std::vector<std::string>{"old a.mti"});
}

// A change that fails inside a transaction cannot be told from the earlier
// ones: the transaction can only roll back, and nothing of it is written.
TEST_F(TableTransaction, AFailedChangeRollsTheWholeTransactionBack) {
  TMiniTableTransaction tx;
  tx.StartTransaction();
  for (auto& t : tables_) tx.Join(t.Engine());
  ChangeBoth();
  EXPECT_THROW(AppendRow(tables_[1], "new b", 9), EDuplicateKeyError);
  EXPECT_THROW(tx.Commit(), EViduDoDBError);
  EXPECT_FALSE(tx.InTransaction());
  EXPECT_EQ(Walk(tables_[0]), std::vector<std::string>{"old a.mti"});
  EXPECT_EQ(Walk(tables_[1]), std::vector<std::string>{"old b.mti"});
  for (auto& t : tables_) t.CloseTableFiles();
  EXPECT_EQ(test::DifferingFiles(test::Snapshot(dir_.Path()), before_), "")
      << "the closes after a rollback write nothing either";
}

// The datasets: CommitAndClose commits what closing them writes with the
// rest, so nothing is written after the commit; destroying an open
// transaction rolls it back.
TEST_F(TableTransaction, DatasetsCommitAndCloseInOneCommit) {
  for (auto& t : tables_) t.CloseTableFiles();
  TMiniTable a, b;
  for (TMiniTable* t : {&a, &b}) {
    t->SetTableName(names_[t == &a ? 0 : 1]);
    t->Open();
  }
  {
    TMiniTableTransaction abandoned;
    abandoned.StartTransaction();
    abandoned.Join(a);
    a.Append();
    a.FieldByName("Titel").SetAsString("dropped");
    a.Post();
  }
  EXPECT_EQ(a.RecordCount(), 1);
  TMiniTableTransaction tx;
  tx.StartTransaction();
  tx.Join(a);
  tx.Join(b);
  for (TMiniTable* t : {&a, &b}) {
    t->Append();
    t->FieldByName("Titel").SetAsString("kept");
    t->FieldByName("Text").SetAsString("kept memo");
    t->Post();
  }
  bool committed = false;
  int writesAfterCommit = 0;
  SetFileFaultHook([&](FileChange change, const std::string& path) {
    if (change == FileChange::kDelete && path.find("-mj") != std::string::npos)
      committed = true;
    else if (committed && (change == FileChange::kWrite || change == FileChange::kSetSize) &&
             path.find("-journal") == std::string::npos)
      ++writesAfterCommit;
    return 0;
  });
  tx.CommitAndClose();
  SetFileFaultHook(nullptr);
  EXPECT_TRUE(committed);
  EXPECT_EQ(writesAfterCommit, 0) << "the closes had nothing left to write";
  EXPECT_FALSE(a.Active());
  EXPECT_EQ(OnDisk(0), (std::vector<std::string>{"kept", "old a.mti"}));
  EXPECT_EQ(OnDisk(1), (std::vector<std::string>{"kept", "old b.mti"}));
}

}  // namespace
}  // namespace hf
