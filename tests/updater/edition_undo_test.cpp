// The undo of the last update: every edition back byte for byte; an edition
// changed since its update, or whose undo data is damaged, missing or
// foreign, refused with nothing written; an undo stopped anywhere (a kill, a
// power cut) leaves each edition as after the update or as before it, and a
// second undo finishes it.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>

#include "container/cfs_container.h"
#include "edition_prefix.h"
#include "minitable/mini_table.h"
#include "minitable/table_journal.h"
#include "support/child_process.h"
#include "support/disk_changes.h"
#include "support/power_loss.h"
#include "support/temp_dir.h"
#include "updater/edition_database.h"
#include "updater/table_file_edition_tables.h"
#include "updater/undo_run.h"
#include "updater/update_run.h"

namespace hf::test {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

UpdatePlatform NoPrograms() {
  UpdatePlatform p;
  p.terminateProcesses = [](const std::string&) { return 0; };
  p.windowExists = [](const std::string&, const std::string&) -> std::optional<bool> { return false; };
  p.shellExecute = [](const std::string&, const std::string&) { return 42; };
  p.today = [] { return EncodeDate(2026, 12, 15); };
  p.seconds = [] { return 0.0; };
  return p;
}

const Edition& E(const char* keyName) {
  return *FindEdition(keyName);
}

void Restore(const std::string& dir, const Files& files) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) fs::remove(e.path());
  for (const auto& [name, bytes] : files) WriteFileBytes(dir + name, bytes);
}

// The edition's own files: without the undo files.
Files DataFiles(const std::string& dir) {
  Files files = Snapshot(dir);
  std::erase_if(files, [](const auto& f) { return f.first.find(".undo-last-update") != std::string::npos; });
  return files;
}

class EditionUndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    issueDir_ = dir_.File("issue");
    std::vector<IssueEntry> pc, walks, console;
    for (int i = 0; i < 12; ++i) {
      std::string n = std::to_string(i);
      pc.push_back(Entry("Cheat " + n, kIssueDay, "cheat text " + n + std::string(200, 'c')));
      walks.push_back(Entry("Walk " + n, kIssueDay, "walk text " + n + std::string(700, 'w')));
      console.push_back(Entry("Console " + n, kIssueDay, "console text " + n, "PS2", "Codes"));
    }
    WriteIssue(issueDir_, pc, walks, console);
    for (const Edition* e : editions_) {
      prefix_.Install(*e);
      before_[e] = Snapshot(prefix_.HostDirectory(*e));
    }
  }

  void Update() {
    UpdateRun run({.issueDirectory = issueDir_, .databasePassword = kPassword, .windowCheck = false},
                  NoPrograms());
    TRegistry registry = prefix_.Registry();
    WinePrefix wine = prefix_.Prefix();
    ASSERT_EQ(run.Run(registry, &wine).kind, UpdateEndKind::kCompleted);
  }
  std::map<const Edition*, UndoReport> Undo() {
    UndoRun run(NoPrograms(), {}, false);
    TRegistry registry = prefix_.Registry();
    WinePrefix wine = prefix_.Prefix();
    EXPECT_EQ(run.Run(registry, &wine).kind, UpdateEndKind::kCompleted);
    std::map<const Edition*, UndoReport> reports;
    for (const UndoReport& r : run.Reports()) reports[r.edition] = r;
    return reports;
  }
  std::string Dir(const Edition& e) const { return prefix_.HostDirectory(e); }
  void RestoreBefore() {
    for (const Edition* e : editions_) Restore(Dir(*e), before_[e]);
  }
  // What the next open of the edition does: a change cut short is rolled back.
  void Settle(const Edition& e) {
    if (e.storage == EditionStorage::kSingleDatabase)
      TCfsContainer::CheckPassword(Dir(e) + kEditionDatabaseFile, kPassword);
    else
      for (const EditionTable& t : TableFileEditionTables(e)) TableJournal::Recover(Dir(e) + t.fileName);
  }

  TempDir dir_;
  std::string issueDir_;
  EditionPrefix prefix_{dir_.File("wine")};
  const std::vector<const Edition*> editions_{&E("Base2001"), &E("Base2002"), &E("Base20022"),
                                              &E("Base2008")};
  std::map<const Edition*, Files> before_;
};

TEST_F(EditionUndoTest, EveryEditionComesBackByteForByte) {
  Update();
  TRegistry registry = prefix_.Registry();
  WinePrefix wine = prefix_.Prefix();
  auto available = UndoRun::Available(registry, &wine);
  ASSERT_EQ(available.size(), editions_.size());
  for (const Edition* e : editions_) {
    EXPECT_NE(DataFiles(Dir(*e)), before_[e]) << e->name;
    EXPECT_TRUE(FileExists(Dir(*e) + "HintForge-DataBase " + e->name + ".undo-last-update")) << e->name;
  }
  EXPECT_TRUE(FileExists(Dir(E("Base2008")) + "hintforge.edb.undo-last-update"));
  EXPECT_TRUE(FileExists(Dir(E("Base20022")) + "cheat.mti.undo-last-update"));

  auto reports = Undo();
  for (const Edition* e : editions_) {
    EXPECT_EQ(reports[e].outcome.result, UndoResult::kUndone) << e->name << ": " << reports[e].outcome.reason;
    EXPECT_TRUE(reports[e].outcome.updated.has_value());
    EXPECT_EQ(Snapshot(Dir(*e)), before_[e])
        << e->name << ": " << DifferingFiles(Snapshot(Dir(*e)), before_[e]);
  }
  for (const auto& [e, r] : Undo()) EXPECT_EQ(r.outcome.result, UndoResult::kNothing) << e->name;
}

TEST_F(EditionUndoTest, ANewUpdateReplacesTheLastOnesUndo) {
  Update();
  Files first = DataFiles(Dir(E("Base2008")));
  Update();
  auto reports = Undo();
  EXPECT_EQ(reports[&E("Base2008")].outcome.result, UndoResult::kUndone);
  EXPECT_EQ(DataFiles(Dir(E("Base2008"))), first) << "back to the state the second update found";
}

// A second update that fails anywhere (a disk that fills from any of its
// changes on) takes nothing of the first one's undo: an edition it left as
// it was is undone to its state before the first update; one it wrote is
// undone to its state before the second.
TEST_F(EditionUndoTest, AFailedUpdateLeavesTheLastOnesUndo) {
  Update();
  // After the first update: its data, and with the undo files.
  std::map<const Edition*, Files> first, withUndo;
  for (const Edition* e : editions_) {
    first[e] = DataFiles(Dir(*e));
    withUndo[e] = Snapshot(Dir(*e));
  }
  const long total = CountDiskChanges([&] {
    Update();
    return 0;
  });
  ASSERT_GT(total, 40);
  int failed = 0;
  for (long fullAt = 1; fullAt <= total; fullAt += std::max(1L, total / 30)) {
    for (const Edition* e : editions_) Restore(Dir(*e), withUndo[e]);
    long changes = 0;
    SetFileFaultHook([&](FileChange change, const std::string&) {
      return ++changes >= fullAt && change != FileChange::kDelete ? ENOSPC : 0;
    });
    UpdateRun run({.issueDirectory = issueDir_, .databasePassword = kPassword, .windowCheck = false},
                  NoPrograms());
    TRegistry registry = prefix_.Registry();
    WinePrefix wine = prefix_.Prefix();
    run.Run(registry, &wine);
    SetFileFaultHook(nullptr);
    std::map<const Edition*, EditionOutcome> outcome;
    for (const EditionReport& r : run.Reports()) outcome[r.edition] = r.outcome;
    auto reports = Undo();
    for (const Edition* e : editions_) {
      const std::string context = "disk full from change " + std::to_string(fullAt) + ", " + e->name;
      const UndoOutcome& undone = reports[e].outcome;
      const Files now = DataFiles(Dir(*e));
      if (outcome.count(e) && outcome[e] == EditionOutcome::kWritten) {
        // Written: its own undo (or none, when the disk filled as it was kept).
        EXPECT_NE(undone.result, UndoResult::kRefused) << context << ": " << undone.reason;
        if (undone.result == UndoResult::kUndone) {
          EXPECT_TRUE(now == first[e]) << context << ": " << DifferingFiles(now, first[e]);
        }
      } else {
        failed += outcome.count(e) && outcome[e] == EditionOutcome::kFailed;
        EXPECT_EQ(undone.result, UndoResult::kUndone) << context << ": " << undone.reason;
        EXPECT_TRUE(now == before_[e]) << context << ": " << DifferingFiles(now, before_[e]);
      }
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(failed, 10);
}

// The same for a second update killed anywhere: an edition it had not
// committed is undone to its state before the first update; one it had is
// undone to its state before the second (it kept its undo), or, for a
// database edition killed between its commit and the record of its undo,
// has nothing to undo. A table-file edition always has one or the other:
// besides the kills spread over the whole update, it is killed at every
// change from the moment its commit starts to record the undo until the
// undo is in place (the commit point and the kept journals' names among
// them).
TEST_F(EditionUndoTest, AKilledUpdateLeavesTheLastOnesUndo) {
  Update();
  std::map<const Edition*, Files> first, withUndo;
  for (const Edition* e : editions_) {
    first[e] = DataFiles(Dir(*e));
    withUndo[e] = Snapshot(Dir(*e));
  }
  int notCommitted = 0, committedAndUndone = 0;
  using Stop = std::function<bool(FileChange, const std::string&)>;
  auto killAndUndo = [&](const std::string& where, const Stop& stop) {
    for (const Edition* e : editions_) Restore(Dir(*e), withUndo[e]);
    ChildProcess child([&] {
      static Stop stopHere;
      stopHere = stop;
      SetFileFaultHook([](FileChange change, const std::string& path) {
        if (stopHere(change, path)) raise(SIGKILL);
        return 0;
      });
      Update();
      return 0;
    });
    const int status = child.Wait();  // the last edition's undo in place, an update may end unkilled
    ASSERT_TRUE(status == 128 + SIGKILL || status == 0) << where << ": " << status;
    std::map<const Edition*, Files> killed;
    for (const Edition* e : editions_) {
      Settle(*e);
      killed[e] = DataFiles(Dir(*e));
    }
    auto reports = Undo();
    for (const Edition* e : editions_) {
      const std::string context = "killed " + where + ", " + e->name;
      const UndoOutcome& undone = reports[e].outcome;
      const Files now = DataFiles(Dir(*e));
      if (killed[e] == first[e]) {
        ++notCommitted;
        EXPECT_EQ(undone.result, UndoResult::kUndone) << context << ": " << undone.reason;
        EXPECT_TRUE(now == before_[e]) << context << ": " << DifferingFiles(now, before_[e]);
      } else if (undone.result == UndoResult::kUndone) {
        committedAndUndone += e->storage == EditionStorage::kTableFiles;
        EXPECT_TRUE(now == first[e]) << context << ": " << DifferingFiles(now, first[e]);
      } else {
        EXPECT_EQ(e->storage, EditionStorage::kSingleDatabase) << context << ": " << undone.reason;
        EXPECT_EQ(undone.result, UndoResult::kNothing) << context << ": " << undone.reason;
        EXPECT_TRUE(now == killed[e]) << context;
      }
    }
  };

  const long total = CountDiskChanges([&] {
    Update();
    return 0;
  });
  ASSERT_GT(total, 40);
  for (long n = 1; n <= total; n += std::max(1L, total / 30)) {
    killAndUndo("before change " + std::to_string(n),
                [left = n](FileChange, const std::string&) mutable { return --left == 0; });
    if (HasFailure()) return;
  }
  EXPECT_GT(notCommitted, 20);

  // The n-th edition's record of its undo is the n-th write of a file
  // "HintForge-DataBase <edition>.undo-last-update.new".
  for (const Edition* e : editions_) {
    if (e->storage != EditionStorage::kTableFiles) continue;
    const std::string record = "HintForge-DataBase " + std::string(e->name) + kUndoNewSuffix;
    for (int after = 0; after <= 12; ++after) {
      killAndUndo(std::to_string(after) + " changes into recording the undo of " + e->name,
                  [&, left = -1](FileChange change, const std::string& path) mutable {
                    if (left < 0 && change == FileChange::kWrite && path.ends_with(record)) left = after;
                    return left >= 0 && left-- == 0;
                  });
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(committedAndUndone, 20);
}

// A change after the update is seen even when it leaves every byte the
// update wrote alone but the engine's own change counter: an entry from
// before the update, edited in place, in both kinds of edition.
TEST_F(EditionUndoTest, AnEditionChangedAfterItsUpdateIsRefusedAndKept) {
  const Edition& database = E("Base2008");
  const Edition& tableFiles = E("Base20022");
  // Appends an entry of that title, or with none edits the entry from
  // before the update in place.
  auto changeTable = [&](TDataSet& table, const std::string& append) {
    if (!append.empty()) {
      table.Append();
      table.FieldByName("Titel").SetAsString(append);
    } else {
      ASSERT_TRUE(table.Locate("Titel", Variant(std::string("From before the update")), {}));
      table.Edit();
      table.FieldByName("Flag").SetAsString("1");
    }
    table.Post();
  };
  auto changeDatabase = [&](const std::string& append) {
    EditionDatabase db(Dir(database) + kEditionDatabaseFile, kPassword);
    auto cheat = db.OpenTable("cheat");
    changeTable(*cheat, append);
    cheat->Close();
  };
  auto changeTableFiles = [&](const std::string& append) {
    TMiniTable cheat;
    cheat.SetTableName(Dir(tableFiles) + "cheat.mti");
    cheat.Open();
    changeTable(cheat, append);
    cheat.Close();
  };
  changeDatabase("From before the update");
  changeTableFiles("From before the update");
  for (const Edition* e : {&database, &tableFiles}) before_[e] = Snapshot(Dir(*e));
  const std::string later = "Written by the user after the update";
  struct Case {
    const char* name;
    const Edition* edition;
    std::function<void()> change;
  };
  const std::vector<Case> cases{
      {"database, an entry appended", &database, [&] { changeDatabase(later); }},
      {"database, an older entry edited in place", &database, [&] { changeDatabase(""); }},
      {"table files, an entry appended", &tableFiles, [&] { changeTableFiles(later); }},
      {"table files, an older entry edited in place", &tableFiles, [&] { changeTableFiles(""); }},
  };
  Update();
  std::map<const Edition*, Files> after;
  for (const Edition* e : editions_) after[e] = Snapshot(Dir(*e));
  for (const Case& c : cases) {
    for (const Edition* e : editions_) Restore(Dir(*e), after[e]);
    c.change();
    Files changed = Snapshot(Dir(*c.edition));
    auto reports = Undo();
    const UndoOutcome& refused = reports[c.edition].outcome;
    EXPECT_EQ(refused.result, UndoResult::kRefused) << c.name;
    EXPECT_NE(refused.reason.find("was changed after it"), std::string::npos)
        << c.name << ": " << refused.reason;
    EXPECT_TRUE(Snapshot(Dir(*c.edition)) == changed) << c.name;
    EXPECT_EQ(reports[&E("Base2001")].outcome.result, UndoResult::kUndone) << c.name << ": the others go on";
  }
}

TEST_F(EditionUndoTest, BadUndoDataIsRefusedWithNothingWritten) {
  const std::string db = Dir(E("Base2008"));
  const std::string v2 = Dir(E("Base20022"));
  const std::string dbRecord = db + "HintForge-DataBase 2008.undo-last-update";
  const std::string dbJournal = db + "hintforge.edb.undo-last-update";
  auto flip = [](const std::string& path, size_t at) {
    std::string bytes = ReadFileBytes(path);
    bytes[std::min(at, bytes.size() - 1)] ^= 0x5a;
    WriteFileBytes(path, bytes);
  };
  auto cut = [](const std::string& path) { fs::resize_file(path, fs::file_size(path) / 2); };
  struct Case {
    const char* name;
    const Edition* edition;
    std::function<void()> spoil;
    const char* reason;
  };
  std::string olderJournal;
  const std::vector<Case> cases{
      {"damaged record", &E("Base2008"), [&] { flip(dbRecord, 20); }, "is damaged"},
      {"truncated record", &E("Base2008"), [&] { cut(dbRecord); }, "is damaged"},
      {"unreadable record", &E("Base2008"),
       [&] {
         fs::remove(dbRecord);
         fs::create_directory(dbRecord);
       },
       "Cannot read"},
      {"damaged journal", &E("Base2008"), [&] { flip(dbJournal, 100); }, "damaged or does not belong"},
      {"truncated journal", &E("Base2008"), [&] { cut(dbJournal); }, "damaged or does not belong"},
      {"missing journal", &E("Base2008"), [&] { fs::remove(dbJournal); }, "is missing"},
      {"journal of an older update", &E("Base2008"), [&] { WriteFileBytes(dbJournal, olderJournal); },
       "damaged or does not belong"},
      {"journal of another edition", &E("Base20022"),
       [&] {
         fs::copy_file(Dir(E("Base2002")) + "cheat.mti.undo-last-update", v2 + "cheat.mti.undo-last-update",
                       fs::copy_options::overwrite_existing);
       },
       "damaged or does not belong"},
      {"record of another edition", &E("Base20022"),
       [&] {
         fs::copy_file(Dir(E("Base2002")) + "HintForge-DataBase 2002 v1.0.undo-last-update",
                       v2 + "HintForge-DataBase 2002 v2.0.undo-last-update",
                       fs::copy_options::overwrite_existing);
       },
       "belongs to another edition"},
      {"missing edition file", &E("Base2008"), [&] { fs::remove(db + kEditionDatabaseFile); }, "is missing"},
  };
  Update();
  olderJournal = ReadFileBytes(dbJournal);
  for (const Case& c : cases) {
    RestoreBefore();
    Update();
    Update();  // the undo data of this update; olderJournal is the one before
    c.spoil();
    Files spoiled = Snapshot(Dir(*c.edition));
    auto reports = Undo();
    const UndoOutcome& outcome = reports[c.edition].outcome;
    EXPECT_EQ(outcome.result, UndoResult::kRefused) << c.name;
    EXPECT_NE(outcome.reason.find(c.reason), std::string::npos) << c.name << ": " << outcome.reason;
    EXPECT_EQ(Snapshot(Dir(*c.edition)), spoiled) << c.name << ": nothing written";
    if (fs::is_directory(dbRecord)) fs::remove(dbRecord);
  }
}

// Stopped before every change an undo of a database and a table-file
// edition makes on disk, by a kill and by a power cut: each edition is as
// after its update or as before it, and another undo ends with it as before.
TEST_F(EditionUndoTest, AnUndoStoppedAnywhereIsBeforeOrAfterAndCanBeFinished) {
  Update();
  // One edition of each kind: the others' undo data goes.
  const std::vector<const Edition*> undone{&E("Base20022"), &E("Base2008")};
  for (const Edition* e : {&E("Base2001"), &E("Base2002")}) EditionUndo(*e, {nullptr, Dir(*e)}).Forget();
  std::map<const Edition*, Files> after, afterData;  // with the undo files, without
  for (const Edition* e : undone) {
    after[e] = Snapshot(Dir(*e));
    afterData[e] = DataFiles(Dir(*e));
  }
  auto restoreAfter = [&] {
    for (const Edition* e : undone) Restore(Dir(*e), after[e]);
  };
  const long total = CountDiskChanges([&] {
    Undo();
    return 0;
  });
  ASSERT_GT(total, 20);
  restoreAfter();
  std::vector<std::string> dirs;
  for (const Edition* e : undone) dirs.push_back(Dir(*e));
  int stopped = 0;
  for (long n = 1; n <= total; ++n) {
    for (bool powerCut : {false, true}) {
      restoreAfter();
      ChildProcess child([&] {
        static long left;
        left = n;
        std::unique_ptr<PowerLoss> cut;
        if (powerCut)
          cut = std::make_unique<PowerLoss>(dirs, n);
        else
          SetFileFaultHook([](FileChange, const std::string&) {
            if (--left == 0) raise(SIGKILL);
            return 0;
          });
        Undo();
        return 0;
      });
      int code = child.Wait();
      ASSERT_TRUE(code == 0 || code == 128 + SIGKILL || code == PowerLoss::kExitCode) << code;
      stopped += code != 0;
      const std::string context =
          std::string(powerCut ? "power cut" : "killed") + " before change " + std::to_string(n);
      for (const Edition* e : undone) {
        Settle(*e);  // the next open of the edition rolls back a cut-short undo
        Files now = DataFiles(Dir(*e));
        EXPECT_TRUE(now == before_[e] || now == afterData[e])
            << context << ", " << e->name << ": " << DifferingFiles(now, afterData[e]);
      }
      auto reports = Undo();
      for (const Edition* e : undone) {
        EXPECT_NE(reports[e].outcome.result, UndoResult::kRefused)
            << context << ": " << reports[e].outcome.reason;
        EXPECT_EQ(Snapshot(Dir(*e)), before_[e]) << context << ", " << e->name << " after a second undo";
      }
      if (HasFailure()) return;
    }
  }
  EXPECT_GE(stopped, 30);
}

// A disk that fills from any change of an undo on: the edition is refused
// with the cause and left as after its update, or undone; never between.
TEST_F(EditionUndoTest, AFullDiskDuringAnUndoLeavesTheUpdateAndSaysWhy) {
  Update();
  std::map<const Edition*, Files> after;
  for (const Edition* e : editions_) after[e] = Snapshot(Dir(*e));
  long total = 0;
  SetFileFaultHook([&](FileChange, const std::string&) {
    ++total;
    return 0;
  });
  Undo();
  SetFileFaultHook(nullptr);
  int refused = 0;
  for (long fullAt = 1; fullAt <= total; fullAt += std::max(1L, total / 40)) {
    for (const Edition* e : editions_) Restore(Dir(*e), after[e]);
    long changes = 0;
    SetFileFaultHook([&](FileChange change, const std::string&) {
      return ++changes >= fullAt && change != FileChange::kDelete ? ENOSPC : 0;
    });
    auto reports = Undo();
    SetFileFaultHook(nullptr);
    for (const Edition* e : editions_) {
      const UndoOutcome& outcome = reports[e].outcome;
      const std::string context = "disk full from change " + std::to_string(fullAt) + ", " + e->name;
      if (outcome.result == UndoResult::kRefused) {
        ++refused;
        EXPECT_NE(outcome.reason.find("No space left on device"), std::string::npos)
            << context << ": " << outcome.reason;
        Settle(*e);  // the next open settles what the failure left (space again)
        EXPECT_EQ(Snapshot(Dir(*e)), after[e]) << context;
      } else {
        EXPECT_EQ(outcome.result, UndoResult::kUndone) << context;
        EXPECT_EQ(DataFiles(Dir(*e)), before_[e]) << context;
      }
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(refused, 10);
}

}  // namespace
}  // namespace hf::test
