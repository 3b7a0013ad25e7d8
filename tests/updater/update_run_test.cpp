#include "updater/update_run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "edition_prefix.h"
#include "issue/issue_tables.h"
#include "minitable/mini_table.h"
#include "minitable/table_writer.h"
#include "platform/process_lock.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "updater/edition_undo.h"
#include "updater/running_copy_guard.h"

namespace hf::test {
namespace {

// The platform as the tests see it: which programs were ended, which
// windows are open, what the shell was asked.
struct PlatformRecord {
  std::vector<std::string> terminated;
  std::set<std::string> openWindows;  // titles
  bool noDisplay = false;             // no display reached: whether a window is open cannot be told
  std::vector<std::string> shell;     // "verb file"
};

UpdatePlatform StandIn(PlatformRecord& record) {
  UpdatePlatform p;
  p.terminateProcesses = [&record](const std::string& name) {
    record.terminated.push_back(name);
    return 0;
  };
  p.windowExists = [&record](const std::string& className, const std::string& title) -> std::optional<bool> {
    if (record.noDisplay) return std::nullopt;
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
      if (!r.problem.empty()) problems_[r.edition->keyName] = r.problem;
    };
    run_ = std::make_unique<UpdateRun>(UpdateRunOptions{.entryPoint = entry,
                                                        .issueDirectory = issueDir_,
                                                        .databasePassword = kPassword,
                                                        .windowCheck = windowCheck_},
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
  std::map<std::string, std::string> problems_;  // key name -> the report's problem
  bool windowCheck_ = true;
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
  EXPECT_EQ(IsEditionRunning(E("Base2003"), p), true);
  EXPECT_EQ(IsEditionRunning(E("Base2004"), p), false);
  record.noDisplay = true;
  EXPECT_EQ(IsEditionRunning(E("Base2004"), p), std::nullopt);
  EXPECT_EQ(IsEditionRunning(E("Base2001"), p), false) << "a table-file edition has no window to look for";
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
  EXPECT_FALSE(std::filesystem::exists(noDatabase + kEditionDatabaseFile)) << "a probe creates nothing";
  EXPECT_FALSE(std::filesystem::exists(dir_.File("outside")));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("wine/drive_c/HF/nowhere")));
}

// Without a display the window of a database edition cannot be looked for:
// the run writes the table-file editions and stops before the first database
// edition, unless the caller turned the window check off.
TEST_F(UpdateRunTest, NoDisplayStopsBeforeTheFirstDatabaseEdition) {
  prefix_.Install(E("Base2001"));
  prefix_.Install(E("Base2004"));
  prefix_.Install(E("Base2005"));
  platform_.noDisplay = true;
  UpdateEnding end = Run(UpdateEntryPoint::kDirect);
  EXPECT_EQ(handled_, (std::vector<std::string>{"2001 written", "2004 stopped"}));
  EXPECT_EQ(end.kind, UpdateEndKind::kNoDisplay);
  EXPECT_EQ(
      end.message,
      "No X display could be reached to check whether HintForge-DataBase 2004 is open; the update stopped "
      "before writing it.");
  EXPECT_FALSE(end.closeStarter);
  EXPECT_FALSE(end.startUninstaller);
  EXPECT_TRUE(DatabaseCheats(E("Base2004")).empty());

  handled_.clear();
  windowCheck_ = false;
  end = Run(UpdateEntryPoint::kDirect);
  EXPECT_EQ(handled_, (std::vector<std::string>{"2001 written", "2004 written", "2005 written"}));
  EXPECT_EQ(end.kind, UpdateEndKind::kCompleted);
}

// Only folders that map through the prefix's drives hold editions, and a
// data file that is a link leading out of its folder is not followed: the
// run writes nothing outside the prefix and says why each was skipped.
TEST_F(UpdateRunTest, NothingIsWrittenOutsideThePrefix) {
  const std::string outside = dir_.File("outside/");
  MakeDatabaseEdition(E("Base2005"), outside);
  prefix_.Register("Base2005", outside);
  const std::string dangling = prefix_.Install(E("Base2004"));
  std::filesystem::remove(dangling + kEditionDatabaseFile);
  std::filesystem::create_symlink(dir_.File("elsewhere.edb"), dangling + kEditionDatabaseFile);
  const std::string leading = prefix_.Install(E("Base2006"));
  std::filesystem::remove(leading + kEditionDatabaseFile);
  std::filesystem::create_symlink(outside + kEditionDatabaseFile, leading + kEditionDatabaseFile);
  const std::string inside = prefix_.Install(E("Base2007"));
  std::filesystem::rename(inside + kEditionDatabaseFile, inside + "real.edb");
  std::filesystem::create_symlink("real.edb", inside + kEditionDatabaseFile);
  const auto outsideBytes = ReadFileBytes(outside + kEditionDatabaseFile);

  UpdateEnding end = Run(UpdateEntryPoint::kMainWindow);
  EXPECT_EQ(end.kind, UpdateEndKind::kCompleted);
  EXPECT_EQ(handled_, std::vector<std::string>{"2007 written"}) << "a link within the folder is followed";
  EXPECT_FALSE(std::filesystem::exists(dir_.File("elsewhere.edb")));
  EXPECT_EQ(ReadFileBytes(outside + kEditionDatabaseFile), outsideBytes);
  EXPECT_EQ(problems_["Base2005"],
            "the data folder " + outside + " is not a path of the Wine prefix's drives; it is not used");
  EXPECT_NE(problems_["Base2004"].find("hintforge.edb is a symbolic link leading out of the data folder"),
            std::string::npos);
  EXPECT_NE(problems_["Base2006"].find("is a symbolic link leading out of the data folder"),
            std::string::npos);
  EXPECT_EQ(problems_.count("Base2007"), 0u);
}

// A table-file edition as Windows installers leave it: files named in upper
// case, the folder registered by its short name. It is found and written,
// and its files keep their names.
TEST_F(UpdateRunTest, UpperCaseTableFilesUnderAShortNameAreWritten) {
  const std::string host = prefix_.Install(E("Base20022"));
  for (const auto& f : std::filesystem::directory_iterator(host)) {
    std::string name = f.path().filename().string();
    for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    std::filesystem::rename(f.path(), host + name);
  }
  auto names = [&] {
    std::set<std::string> out;
    for (const auto& f : std::filesystem::directory_iterator(host))
      if (!f.path().string().ends_with(kUndoSuffix))
        out.insert(f.path().filename().string());  // undo data aside
    return out;
  };
  const std::set<std::string> before = names();
  ASSERT_EQ(before.count("CHEAT.MTD"), 1u);
  prefix_.Register("Base20022", "C:\\HF\\BASE20~1\\");
  prefix_.Registry();

  TempDir noWine;
  std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", noWine.Path().c_str(), 1);  // no winepath: the folder's entries decide
  UpdateEnding end = Run(UpdateEntryPoint::kMainWindow);
  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_EQ(handled_, std::vector<std::string>{"2002 v2.0 written"});
  EXPECT_EQ(end.kind, UpdateEndKind::kCompleted) << end.message;
  EXPECT_EQ(names(), before);
  EXPECT_TRUE(FileExists(host + "CHEAT.MTI" + kUndoSuffix)) << "the undo data beside, named after the table";
  TMiniTable t;
  t.SetTableName(host + "CHEAT.MTI");
  t.Open();
  EXPECT_EQ(t.RecordCount(), 1);

  // An unresolved short name is reported.
  prefix_.Register("Base20022", "C:\\HF\\NOPE~1\\");
  handled_.clear();
  Run(UpdateEntryPoint::kMainWindow);
  EXPECT_TRUE(handled_.empty());
  EXPECT_EQ(problems_["Base20022"],
            "the data folder C:\\HF\\NOPE~1\\ is not found in the Wine prefix " + dir_.File("wine"));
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

// A database edition whose tables cannot be read whole (one bit flipped in
// the memos of the cheat table, which the merge itself would never read) is
// damaged: the run reports it failed with the engine's words naming the
// table and ends as on any engine error (the transfer's test shows that it
// writes nothing to it).
TEST_F(UpdateRunTest, DamagedDatabaseEditionIsReportedAndNotWritten) {
  const std::string host = prefix_.Install(E("Base2004"));
  prefix_.Install(E("Base2005"));
  const std::string edb = host + kEditionDatabaseFile;
  for (int i = 0; i < 3; ++i)
    AddRow(edb, "cheat", {{"Titel", "Old " + std::to_string(i)}, {"Text", std::string(3000, char('a' + i))}},
           {{"ADate", kOld}});
  const std::string sound = ReadFileBytes(edb);
  for (bool mapPage : {false, true}) {
    WriteFileBytes(edb, sound);
    FlipBitInContainerFile(edb, "cheat.bdf", mapPage);
    const std::string damaged = ReadFileBytes(edb);
    handled_.clear();
    UpdateEnding end = Run(UpdateEntryPoint::kMainWindow);
    EXPECT_EQ(handled_, std::vector<std::string>{"2004 failed"}) << mapPage;
    EXPECT_TRUE(ReadFileBytes(edb) == damaged)
        << "neither the probe nor the transfer writes a damaged edition";
    EXPECT_EQ(end.kind, UpdateEndKind::kEngineError);
    EXPECT_NE(end.message.find("Table is corrupted - the file cheat.bdf cannot be read at bytes 0 to "),
              std::string::npos)
        << end.message;
    EXPECT_NE(end.message.find("TableName = cheat"), std::string::npos) << end.message;
    EXPECT_TRUE(DatabaseCheats(E("Base2005")).empty()) << "the run ended there";
  }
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
      if (!f.path().string().ends_with(kUndoSuffix)) names.insert(f.path().string());  // undo data aside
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

// Every file below `dir` with its bytes and modification time.
std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> Snapshot(
    const std::string& dir) {
  std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> files;
  for (const auto& f : std::filesystem::recursive_directory_iterator(dir))
    if (f.is_regular_file())
      files[f.path().string()] = {ReadFileBytes(f.path().string()),
                                  std::filesystem::last_write_time(f.path())};
  return files;
}

// The issue is read, never written: installed where the user cannot write
// (read-only files in a read-only folder), every edition of both kinds is
// written from it and its files keep their bytes and times.
TEST_F(UpdateRunTest, TheIssueIsReadNeverWritten) {
  for (const char* key : {"Base2001", "Base2002", "Base20022", "Base2004", "Base2009"})
    prefix_.Install(E(key));
  namespace fs = std::filesystem;
  for (const auto& f : fs::directory_iterator(issueDir_))
    fs::permissions(f.path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(issueDir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const auto before = Snapshot(issueDir_);
  for (UpdateEntryPoint entry : {UpdateEntryPoint::kMainWindow, UpdateEntryPoint::kDirect}) {
    handled_.clear();
    UpdateEnding end = Run(entry);
    EXPECT_EQ(end.kind, UpdateEndKind::kCompleted) << end.message;
    EXPECT_EQ(handled_.size(), 5u);
    EXPECT_EQ(Snapshot(issueDir_), before);
  }
  fs::permissions(issueDir_, fs::perms::owner_all);
}

// A second transfer of the same issue changes nothing, whatever the matched
// fields hold: console entries without a System (the table engine stores the
// empty string as null), an entry without a title, titles longer than the
// edition's title field that agree where the field cuts them, an entry
// without a date (written as empty, never as 30 December 1899).
TEST_F(UpdateRunTest, ASecondRunOfTheSameIssueChangesNothing) {
  const std::string common(80, 'x');
  TableSchema wide = IssueSchema(IssueKind::kPc);
  wide.fields[0].size = 256;  // an issue with a wider title field than any edition's
  CreateTable(IssueTablePath(issueDir_, IssueCollectionOf(IssueKind::kPc)), wide);
  {
    TMiniTable news;
    news.SetTableName(IssueTablePath(issueDir_, IssueCollectionOf(IssueKind::kPc)));
    news.Open();
    for (const std::string& title :
         {common + "1" + std::string(30, 'a'), common + "2" + std::string(30, 'b'),
          common + "3" + std::string(30, 'c'), std::string(), std::string("Undated")}) {
      news.Append();
      news.FieldByName("Titel").SetAsString(title);
      news.FieldByName("Text").SetAsString("text of " + title);
      if (title != "Undated") news.FieldByName("Date").SetAsDateTime(kIssueDay);
      news.Post();
    }
  }
  // No walkthroughs: 2002 v1.0 rewrites every matched one, whatever its date.
  WriteIssueTable(issueDir_, IssueCollectionOf(IssueKind::kWalk), {});
  WriteIssueTable(
      issueDir_, IssueCollectionOf(IssueKind::kConsole),
      {Entry("Halo", kIssueDay, "no system"), Entry("Zelda", kIssueDay, "no system either"),
       Entry("", kIssueDay, "nothing at all"), Entry("Doom", kIssueDay, "doom ps", "PS2", "Codes")});
  for (const char* key : {"Base2001", "Base2002", "Base20022", "Base2004", "Base2009"})
    prefix_.Install(E(key));

  for (UpdateEntryPoint entry :
       {UpdateEntryPoint::kMainWindow, UpdateEntryPoint::kDirect, UpdateEntryPoint::kMainWindow}) {
    UpdateEnding end = Run(entry);
    ASSERT_EQ(end.kind, UpdateEndKind::kCompleted) << end.message;
  }
  // The third run saw editions that two runs had written: it changed and appended nothing.
  for (const EditionReport& r : run_->Reports()) {
    if (r.outcome != EditionOutcome::kWritten) continue;
    EXPECT_EQ(r.counts.changed, 0) << r.edition->name;
    EXPECT_EQ(r.counts.appended, 0) << r.edition->name;
  }
  const std::string database = prefix_.HostDirectory(E("Base2004")) + kEditionDatabaseFile;
  EXPECT_EQ(RowsOf(Rows(database, "konsole"), "Halo").size(), 1u);
  EXPECT_EQ(RowsOf(Rows(database, "konsole"), "").size(), 1u);
  EXPECT_EQ(DatabaseCheats(E("Base2004")).size(), 5u) << "three long titles, the untitled and the undated";
  std::vector<Row> undated = RowsOf(Rows(database, "cheat"), "Undated");
  ASSERT_EQ(undated.size(), 1u);
  EXPECT_EQ(undated[0].at("ADate"), "");
  EXPECT_EQ(TableFileCheats(E("Base2001")), 3) << "the long titles cut to 80 characters are one entry";
  EXPECT_EQ(TableFileCheats(E("Base20022")), 3);
}

// Two runs over the same installation: the second one says that another
// update is running and touches no edition; the issue that cannot be read
// ends a run before any edition is touched.
TEST_F(UpdateRunTest, ARunThatCannotWorkTouchesNoEdition) {
  for (const char* key : {"Base2001", "Base2004"}) prefix_.Install(E(key));
  prefix_.Registry();
  const auto before = Snapshot(dir_.File("wine/drive_c"));

  Signal locked, done;
  ChildProcess other([&] {
    ProcessLock::Outcome outcome;
    auto lock = ProcessLock::TryAcquire(dir_.File("wine"), &outcome);
    locked.Notify();
    done.Await(60000);
    return outcome == ProcessLock::Outcome::kAcquired ? 0 : 1;
  });
  ASSERT_TRUE(locked.Await(60000));
  UpdateEnding end = Run(UpdateEntryPoint::kMainWindow);
  done.Notify();
  EXPECT_EQ(other.Wait(), 0);
  EXPECT_EQ(end.kind, UpdateEndKind::kAnotherUpdate);
  EXPECT_EQ(end.message, kAnotherUpdateMessage);
  EXPECT_TRUE(handled_.empty());
  EXPECT_TRUE(platform_.terminated.empty()) << "not even the running copies are ended";

  std::filesystem::resize_file(issueDir_ + "/walks.mti", 10);
  end = Run(UpdateEntryPoint::kMainWindow);
  EXPECT_EQ(end.kind, UpdateEndKind::kEngineError);
  EXPECT_NE(end.message.find("walks.mti"), std::string::npos) << end.message;
  EXPECT_TRUE(handled_.empty());
  EXPECT_EQ(Snapshot(dir_.File("wine/drive_c")), before);
}

}  // namespace
}  // namespace hf::test
