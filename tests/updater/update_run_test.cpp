#include "updater/update_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "edition_prefix.h"
#include "minitable/mini_table.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "updater/running_copy_guard.h"

namespace hf::test {
namespace {

// The platform as the tests see it: which programs were ended, which
// windows are open, what the shell was asked.
struct PlatformRecord {
  std::vector<std::string> terminated;
  std::set<std::string> openWindows;  // titles
  std::vector<std::string> shell;     // "verb file"
};

UpdatePlatform StandIn(PlatformRecord& record) {
  UpdatePlatform p;
  p.terminateProcesses = [&record](const std::string& name) {
    record.terminated.push_back(name);
    return 0;
  };
  p.windowExists = [&record](const std::string& className, const std::string& title) {
    return className == "TApplication" && record.openWindows.count(title) > 0;
  };
  p.shellExecute = [&record](const std::string& verb, const std::string& file) {
    record.shell.push_back(verb + " " + file);
    return 42;
  };
  p.today = [] { return EncodeDate(2026, 12, 15); };
  p.seconds = [] { return 0.0; };
  return p;
}

const Edition& E(const char* keyName) {
  return *FindEdition(keyName);
}

class UpdateRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    issueDir_ = dir_.File("issue");
    WriteIssue(issueDir_, {Entry("Doom", kIssueDay, "doom new")}, {Entry("Myst", kIssueDay, "myst walk")},
               {Entry("Halo", kIssueDay, "halo ps", "Playstation", "Codes")});
  }

  UpdateEnding Run(UpdateEntryPoint entry, EditionBox* box = nullptr) {
    UpdateRunEvents events;
    events.editionFinished = [this](const EditionReport& r) {
      if (r.outcome != EditionOutcome::kSkipped)
        handled_.push_back(std::string(r.edition->name) + " " + EditionOutcomeName(r.outcome));
    };
    run_ = std::make_unique<UpdateRun>(
        UpdateRunOptions{.entryPoint = entry, .issueDirectory = issueDir_, .databasePassword = kPassword},
        StandIn(platform_), events);
    TRegistry registry = prefix_.Registry();
    WinePrefix wine = prefix_.Prefix();
    return run_->Run(registry, &wine, box);
  }

  // The titles of a database edition's cheat table.
  std::vector<std::string> DatabaseCheats(const Edition& edition) {
    std::vector<std::string> titles;
    for (const Row& r : Rows(prefix_.HostDirectory(edition) + kEditionDatabaseFile, "cheat"))
      titles.push_back(r.at("Titel"));
    return titles;
  }
  int TableFileCheats(const Edition& edition) {
    TMiniTable t;
    t.SetTableName(prefix_.HostDirectory(edition) + "cheat.mti");
    t.Open();
    return t.RecordCount();
  }

  TempDir dir_;
  std::string issueDir_;
  EditionPrefix prefix_{dir_.File("wine")};
  PlatformRecord platform_;
  std::unique_ptr<UpdateRun> run_;
  std::vector<std::string> handled_;
};

TEST_F(UpdateRunTest, EntryPointsWriteInTheirOwnOrder) {
  prefix_.Install(E("Base2002"));
  prefix_.Install(E("Base2004"));

  TRegistry boxRegistry = prefix_.Registry();
  EditionBox box = ReadEditionBox(boxRegistry);
  EXPECT_EQ(box.Row(E("Base2004")).presence, "Yes");
  EXPECT_EQ(box.Row(E("Base2005")).presence, "No");
  EXPECT_EQ(box.dataDirectory, "C:\\HF\\Base2004\\") << "the last installed edition in the box's order";

  UpdateEnding end = Run(UpdateEntryPoint::kMainWindow, &box);
  EXPECT_EQ(handled_, (std::vector<std::string>{"2004 written", "2002 v1.0 written"}));
  EXPECT_EQ(platform_.terminated, (std::vector<std::string>{"Hfd0401.exe", "Hfb2002.exe"}));
  EXPECT_EQ(end.kind, UpdateEndKind::kCompleted);
  EXPECT_EQ(end.message, "");
  EXPECT_FALSE(end.closeStarter);
  EXPECT_FALSE(end.startUninstaller);
  EXPECT_EQ(run_->Reports().size(), 11u);
  EXPECT_EQ(run_->Reports()[1].counts.appended, 3);
  EXPECT_TRUE(box.Row(E("Base2004")).checkMarkVisible);
  EXPECT_TRUE(box.Row(E("Base2002")).checkMarkVisible);
  EXPECT_FALSE(box.Row(E("Base20022")).checkMarkVisible);
  EXPECT_TRUE(box.successLabelVisible);
  EXPECT_EQ(box.dataDirectory, "C:\\HF\\Base2002\\");
  EXPECT_EQ(DatabaseCheats(E("Base2004")), std::vector<std::string>{"Doom"});
  EXPECT_EQ(TableFileCheats(E("Base2002")), 1);

  handled_.clear();
  TRegistry registry = prefix_.Registry();
  EditionBox directBox = ReadEditionBox(registry);
  Run(UpdateEntryPoint::kDirect, &directBox);
  EXPECT_EQ(handled_, (std::vector<std::string>{"2002 v1.0 written", "2004 written"}));
  EXPECT_FALSE(directBox.Row(E("Base2004")).checkMarkVisible) << "the direct update marks nothing";
}

// A running database edition stops the run after what came before it was
// written, in both entry points.
TEST_F(UpdateRunTest, RunningEditionStopsTheRun) {
  prefix_.Install(E("Base2004"));
  prefix_.Install(E("Base2005"));
  prefix_.Install(E("Base2003"));
  platform_.openWindows = {"HintForge-DataBase 2005"};
  for (UpdateEntryPoint entry : {UpdateEntryPoint::kMainWindow, UpdateEntryPoint::kDirect}) {
    handled_.clear();
    UpdateEnding end = Run(entry);
    EXPECT_EQ(handled_, (std::vector<std::string>{"2004 written", "2005 stopped"}));
    EXPECT_EQ(end.kind, UpdateEndKind::kRunningCopy);
    EXPECT_EQ(end.message,
              "Please CLOSE your Copy of HintForge-DataBase 2005\r\nthen come back and try again Update your "
              "HintBase!");
    EXPECT_TRUE(end.closeStarter);
    EXPECT_FALSE(end.startUninstaller);
  }
  EXPECT_EQ(DatabaseCheats(E("Base2004")), std::vector<std::string>{"Doom"});
  EXPECT_TRUE(DatabaseCheats(E("Base2005")).empty());
  EXPECT_TRUE(DatabaseCheats(E("Base2003")).empty());
}

TEST(RunningCopyGuard, Edition2003NamesItsYearNotItsTitle) {
  PlatformRecord record;
  UpdatePlatform p = StandIn(record);
  record.openWindows = {"HintForge-DataBase 2003 v1.o"};
  EXPECT_TRUE(IsEditionRunning(E("Base2003"), p));
  EXPECT_FALSE(IsEditionRunning(E("Base2004"), p));
  EXPECT_EQ(RunningCopyMessage(E("Base2003")).substr(0, 49),
            "Please CLOSE your Copy of HintForge-DataBase 2003");
}

TEST_F(UpdateRunTest, NoEditionInstalledWritesNothing) {
  UpdateEnding end = Run(UpdateEntryPoint::kMainWindow);
  EXPECT_TRUE(handled_.empty());
  EXPECT_EQ(platform_.terminated, (std::vector<std::string>{"Hfd0401.exe", "Hfb2002.exe"}));
  EXPECT_EQ(end.kind, UpdateEndKind::kCompleted);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("wine/drive_c")));
}

TEST_F(UpdateRunTest, DirectUpdateOfTheOnlyEditionEndsWithTheUninstaller) {
  prefix_.Install(E("Base20022"));
  UpdateEnding end = Run(UpdateEntryPoint::kDirect);
  EXPECT_EQ(handled_, std::vector<std::string>{"2002 v2.0 written"});
  EXPECT_EQ(end.kind, UpdateEndKind::kCompleted);
  EXPECT_EQ(end.message, "HintForge-DataBase successfully updated");
  EXPECT_TRUE(end.closeStarter);
  EXPECT_TRUE(end.startUninstaller);
  EXPECT_TRUE(platform_.shell.empty()) << "the caller starts it after its message";
  run_->StartUninstaller();
  EXPECT_EQ(platform_.shell, std::vector<std::string>{"open uninstal.exe"});
}

// Editions that cannot be written are skipped; the ones around them are
// written. Data directories outside the prefix's drives, relative ones and
// missing ones make the edition absent.
TEST_F(UpdateRunTest, EditionsThatCannotBeWrittenAreSkipped) {
  prefix_.Install(E("Base2008"));
  std::string noDatabase = prefix_.Install(E("Base2003"));
  std::filesystem::remove(noDatabase + kEditionDatabaseFile);
  std::string damaged = prefix_.Install(E("Base2006"));
  WriteFileBytes(damaged + kEditionDatabaseFile, std::string(8192, '\x11'));
  std::string noProbeTable = prefix_.Install(E("Base2001"));
  std::filesystem::remove(noProbeTable + "new.mti");
  prefix_.Register("Base2005", "D:\\HF\\");
  prefix_.Register("Base2007", "HF\\Base2007\\");
  prefix_.Register("Base2009", "C:\\HF\\nowhere\\");
  prefix_.Register("Base2010", dir_.File("outside") + "/");

  UpdateEnding end = Run(UpdateEntryPoint::kDirect);
  EXPECT_EQ(handled_, std::vector<std::string>{"2008 written"});
  EXPECT_EQ(end.kind, UpdateEndKind::kCompleted);
  EXPECT_EQ(std::filesystem::file_size(damaged + kEditionDatabaseFile), 8192u)
      << "a damaged file is left alone";
  EXPECT_TRUE(std::filesystem::exists(noDatabase + kEditionDatabaseFile)) << "the probe's open created it";
  EXPECT_FALSE(std::filesystem::exists(dir_.File("outside")));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("wine/drive_c/HF/nowhere")));
}

// An engine error ends the run with the engine's message; editions written
// before stay written and the ones after are not opened.
TEST_F(UpdateRunTest, EngineErrorEndsTheRun) {
  prefix_.Install(E("Base2004"));
  std::string broken = prefix_.Install(E("Base2002"));
  std::filesystem::remove(broken + "cheat.mti");
  prefix_.Install(E("Base2003"));

  EditionBox box;
  box.rows = {{&E("Base2004"), ""}, {&E("Base2002"), ""}, {&E("Base2003"), ""}};
  UpdateEnding end = Run(UpdateEntryPoint::kMainWindow, &box);
  EXPECT_EQ(handled_, (std::vector<std::string>{"2004 written", "2002 v1.0 failed"}));
  EXPECT_EQ(end.kind, UpdateEndKind::kEngineError);
  EXPECT_EQ(end.message, "File not found: " + broken + "cheat.mti");
  EXPECT_FALSE(end.closeStarter);
  EXPECT_TRUE(box.Row(E("Base2004")).checkMarkVisible);
  EXPECT_FALSE(box.Row(E("Base2002")).checkMarkVisible);
  EXPECT_EQ(DatabaseCheats(E("Base2004")), std::vector<std::string>{"Doom"});
  EXPECT_TRUE(DatabaseCheats(E("Base2003")).empty());
}

// Titles and systems that read like paths are data: the run writes the same
// files it always writes, and the entries hold the texts as given.
TEST_F(UpdateRunTest, IssueTextsNeverNameAFile) {
  WriteIssue(issueDir_, {Entry("..\\..\\boot.ini", kIssueDay, "a"), Entry("/etc/passwd", kIssueDay, "b")},
             {Entry("../walk.mti", kIssueDay, "c")},
             {Entry("Halo", kIssueDay, "d", "../../konsole.mti", "x")});
  prefix_.Install(E("Base2004"));
  prefix_.Install(E("Base2002"));
  auto files = [&] {
    std::set<std::string> names;
    for (const auto& f : std::filesystem::recursive_directory_iterator(dir_.Path()))
      names.insert(f.path().string());
    return names;
  };
  prefix_.Registry();
  const std::set<std::string> before = files();
  Run(UpdateEntryPoint::kMainWindow);
  EXPECT_EQ(handled_, (std::vector<std::string>{"2004 written", "2002 v1.0 written"}));
  EXPECT_EQ(files(), before);
  std::vector<std::string> titles = DatabaseCheats(E("Base2004"));
  EXPECT_EQ(std::set<std::string>(titles.begin(), titles.end()),
            (std::set<std::string>{"..\\..\\boot.ini", "/etc/passwd"}));
  EXPECT_EQ(RowsOf(Rows(prefix_.HostDirectory(E("Base2004")) + kEditionDatabaseFile, "konsole"), "Halo")
                .at(0)["System"],
            "../../konsole.mti");
}

// Editions held open by another process. The table files cannot be shared:
// the probe fails and 2002 v1.0 is skipped. The database opens read-only
// for a second process: the probe passes, and the first post ends the run
// with the engine's message, nothing written.
TEST_F(UpdateRunTest, EditionOpenInAnotherProcess) {
  const std::string database = prefix_.Install(E("Base2004")) + kEditionDatabaseFile;
  const std::string tables = prefix_.Install(E("Base2002"));
  prefix_.Registry();
  for (bool holdDatabase : {false, true}) {
    SCOPED_TRACE(holdDatabase ? "database held" : "table files held");
    handled_.clear();
    Signal opened, done;
    ChildProcess holder([&] {
      std::unique_ptr<EditionDatabase> db;
      std::unique_ptr<TEdbTable> cheat;
      TMiniTable konsole;
      if (holdDatabase) {
        db = std::make_unique<EditionDatabase>(database, kPassword);
        cheat = db->OpenTable("cheat");
      } else {
        konsole.SetTableName(tables + "konsole.mti");
        konsole.Open();
      }
      opened.Notify();
      done.Await(60000);
      return 0;
    });
    ASSERT_TRUE(opened.Await(60000));
    UpdateEnding end = Run(UpdateEntryPoint::kMainWindow);
    done.Notify();
    EXPECT_EQ(holder.Wait(), 0);
    if (holdDatabase) {
      EXPECT_EQ(handled_, std::vector<std::string>{"2004 failed"});
      EXPECT_EQ(end.kind, UpdateEndKind::kEngineError);
      EXPECT_EQ(end.message, "Cannot modify a read-only dataset (the edition was left unchanged)");
    } else {
      EXPECT_EQ(handled_, std::vector<std::string>{"2004 written"});
      EXPECT_EQ(end.kind, UpdateEndKind::kCompleted);
      EXPECT_EQ(TableFileCheats(E("Base2002")), 0);
    }
  }
  EXPECT_EQ(DatabaseCheats(E("Base2004")), std::vector<std::string>{"Doom"})
      << "written once, by the first run";
}

}  // namespace
}  // namespace hf::test
