#include "updater/database_edition_transfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/exception.h"
#include "edition_fixture.h"
#include "support/temp_dir.h"

namespace hf::test {
namespace {

const TDateTime kToday = EncodeDate(2026, 12, 15);
const TDateTime kTomorrow = kToday + 1;

// One issue and one database edition in a fresh directory.
class DatabaseEditionTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    issueDir_ = dir_.File("issue");
    editionDir_ = dir_.File("edition") + "/";
    WriteIssue(issueDir_,
               {Entry("Doom", kIssueDay, "doom new", "", "", 12), Entry("Quake", kIssueDay, "quake new")},
               {Entry("Myst", kIssueDay, "myst walk")},
               {Entry("Halo", kIssueDay, "halo ps", "Playstation", "Codes", 7),
                Entry("Halo", kIssueDay, "halo box", "X.Box 360", "Cheat")});
  }

  const Edition& Make(const char* keyName) {
    const Edition& edition = *FindEdition(keyName);
    MakeDatabaseEdition(edition, editionDir_);
    return edition;
  }
  std::string File() const { return editionDir_ + kEditionDatabaseFile; }

  TransferCounts Transfer(const Edition& edition, UpdateEntryPoint entry = UpdateEntryPoint::kMainWindow,
                          TDateTime today = kToday, const TransferProgress& progress = {}) {
    DatabaseTransferOptions how{
        .entryPoint = entry, .password = kPassword, .today = [today] { return today; }};
    return TransferDatabaseEdition(edition, {nullptr, editionDir_}, issueDir_, how, progress);
  }

  TempDir dir_;
  std::string issueDir_;
  std::string editionDir_;
};

TEST_F(DatabaseEditionTransferTest, MergesByTheDateRulesAndASecondRunChangesNoCheat) {
  const Edition& edition = Make("Base2007");
  // Doom: older, never updated -> changed. Quake: updated after the issue,
  // although its ADate is older -> kept. Myst: the same for a walkthrough ->
  // changed, walkthroughs skip the update test.
  AddRow(File(), "cheat", {{"Titel", "Doom"}, {"Text", "doom old"}, {"Flag", "1"}}, {{"ADate", kOld}});
  AddRow(File(), "cheat", {{"Titel", "Quake"}, {"Text", "quake kept"}}, {{"ADate", kOld}, {"UDate", kLater}});
  AddRow(File(), "walk", {{"Titel", "Myst"}, {"Text", "myst old"}}, {{"ADate", kOld}, {"UDate", kLater}});
  // The issue's "Playstation" is the edition's "Playstation 1", never "Playstation".
  AddRow(File(), "konsole",
         {{"Titel", "Halo"}, {"System", "Playstation 1"}, {"Text", "halo old"}, {"art", "Tips"}},
         {{"ADate", kOld}});
  AddRow(File(), "konsole", {{"Titel", "Halo"}, {"System", "Playstation"}, {"Text", "untouched"}},
         {{"ADate", kOld}});

  TransferCounts first = Transfer(edition);
  EXPECT_EQ(first.changed, 3);   // Doom, Myst, Halo on Playstation 1
  EXPECT_EQ(first.appended, 1);  // Halo on XBox 360

  std::vector<Row> cheats = Rows(File(), "cheat");
  ASSERT_EQ(cheats.size(), 2u);
  Row doom = RowsOf(cheats, "Doom").at(0);
  EXPECT_EQ(doom["Text"], "doom new");
  EXPECT_EQ(doom["UDate"], AsFieldText(kIssueDay));
  EXPECT_EQ(doom["UponDate"], AsFieldText(kToday));
  EXPECT_EQ(doom["ADate"], AsFieldText(kOld)) << "a change keeps the entry's first date";
  EXPECT_EQ(doom["AponDate"], "");
  EXPECT_EQ(doom["Flag"], "1");
  EXPECT_EQ(RowsOf(cheats, "Quake").at(0)["Text"], "quake kept");

  Row myst = RowsOf(Rows(File(), "walk"), "Myst").at(0);
  EXPECT_EQ(myst["Text"], "myst walk");
  EXPECT_EQ(myst["UDate"], AsFieldText(kIssueDay));

  std::vector<Row> console = Rows(File(), "konsole");
  ASSERT_EQ(console.size(), 3u);
  Row ps1 = RowsOf(console, "Halo", "Playstation 1").at(0);
  EXPECT_EQ(ps1["Text"], "halo ps");
  EXPECT_EQ(ps1["art"], "Tips") << "a change keeps the entry's kind";
  EXPECT_EQ(ps1["Datumup"], AsFieldText(kIssueDay));
  EXPECT_EQ(RowsOf(console, "Halo", "Playstation").at(0)["Text"], "untouched");
  Row box = RowsOf(console, "Halo", "XBox 360").at(0);
  EXPECT_EQ(box, (Row{{"Titel", "Halo"},
                      {"Text", "halo box"},
                      {"ADate", AsFieldText(kIssueDay)},
                      {"UDate", ""},
                      {"AponDate", AsFieldText(kToday)},
                      {"UponDate", ""},
                      {"Flag", "2"},
                      {"NoteFlag", "No"},
                      {"FileFlag", "No"},
                      {"FileFlag1", "No"},
                      {"Graphicflag", "No"},
                      {"wieoft", "0"},
                      {"favorit", "0"},
                      {"rate", "0"},
                      {"Seite", "0"},
                      {"System", "XBox 360"},
                      {"art", "Cheat"},
                      {"Datum", AsFieldText(kIssueDay)},
                      {"Datumup", ""}}));

  // The same issue a day later: no cheat and no console cheat is newer; the
  // walkthrough's ADate is still older, so it is written again.
  TransferCounts second = Transfer(edition, UpdateEntryPoint::kMainWindow, kTomorrow);
  EXPECT_EQ(second.changed, 1);
  EXPECT_EQ(second.appended, 0);
  EXPECT_EQ(Rows(File(), "cheat"), cheats);
  EXPECT_EQ(Rows(File(), "konsole"), console);
  Row mystAgain = RowsOf(Rows(File(), "walk"), "Myst").at(0);
  EXPECT_EQ(mystAgain["Text"], "myst walk");
  EXPECT_EQ(mystAgain["UDate"], AsFieldText(kIssueDay));
  EXPECT_EQ(mystAgain["UponDate"], AsFieldText(kTomorrow));

  EXPECT_EQ(Rows(File(), "update"), (std::vector<Row>{{{"Issue", "HintForge 02/2010"}, {"Ok", "Yes"}}}));
}

TEST_F(DatabaseEditionTransferTest, NewEntriesCopyTheIssueAndEarlyEditionsHaveNoUponDates) {
  const Edition& edition = Make("Base2005");
  TransferCounts counts = Transfer(edition);
  EXPECT_EQ(counts.appended, 5);
  Row doom = RowsOf(Rows(File(), "cheat"), "Doom").at(0);
  EXPECT_EQ(doom.count("AponDate"), 0u);
  EXPECT_EQ(doom["Seite"], "12");
  EXPECT_EQ(doom["ADate"], AsFieldText(kIssueDay));
  EXPECT_EQ(doom["Flag"], "2");
  std::vector<Row> console = Rows(File(), "konsole");
  EXPECT_EQ(RowsOf(console, "Halo", "Playstation 1").size(), 1u);
  EXPECT_EQ(RowsOf(console, "Halo", "Playstation 1").at(0)["Seite"], "7");
}

// "X.Box 360" is corrected from 2007 on only; "Playstation" in every edition.
TEST_F(DatabaseEditionTransferTest, SystemCorrectionDependsOnTheEdition) {
  struct Case {
    const char* keyName;
    const char* boxSystem;
  };
  for (const Case& c : {Case{"Base2006", "X.Box 360"}, Case{"Base2007", "XBox 360"}}) {
    SCOPED_TRACE(c.keyName);
    std::filesystem::remove_all(editionDir_);
    const Edition& edition = Make(c.keyName);
    AddRow(File(), "konsole", {{"Titel", "Halo"}, {"System", c.boxSystem}, {"Text", "old"}},
           {{"ADate", kOld}});
    TransferCounts counts = Transfer(edition);
    EXPECT_EQ(counts.changed, 1);
    EXPECT_EQ(counts.appended, 4);  // two cheats, one walkthrough, Halo on Playstation 1
    std::vector<Row> console = Rows(File(), "konsole");
    EXPECT_EQ(RowsOf(console, "Halo", c.boxSystem).at(0)["Text"], "halo box");
    EXPECT_EQ(RowsOf(console, "Halo", "Playstation 1").size(), 1u);
  }
}

// The letter-case table, edition by edition and entry point by entry point.
TEST(DatabaseMatchCase, FollowsTheEditionAndTheEntryPoint) {
  struct Case {
    const char* keyName;
    DatabaseMatchCase mainWindow, direct;
  };
  const Case cases[] = {
      {"Base2003", {false, false}, {true, true}}, {"Base2004", {false, false}, {true, false}},
      {"Base2005", {true, false}, {true, false}}, {"Base2006", {true, false}, {true, false}},
      {"Base2007", {true, false}, {true, false}}, {"Base2008", {true, false}, {true, true}},
      {"Base2009", {true, false}, {true, true}},  {"Base2010", {true, false}, {true, true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyName);
    const Edition& e = *FindEdition(c.keyName);
    for (auto [entry, want] : {std::pair{UpdateEntryPoint::kMainWindow, c.mainWindow},
                               std::pair{UpdateEntryPoint::kDirect, c.direct}}) {
      DatabaseMatchCase got = DatabaseMatchCaseOf(e, entry);
      EXPECT_EQ(got.entriesIgnoreCase, want.entriesIgnoreCase);
      EXPECT_EQ(got.issueIgnoresCase, want.issueIgnoresCase);
    }
  }
}

// Edition 2004: a title differing only in letter case is new to the
// main-window update and a match for the direct update; the update table's
// row matches exactly in both, so a row spelt in other case stays apart.
TEST_F(DatabaseEditionTransferTest, Edition2004LetterCaseByEntryPoint) {
  const Edition& edition = Make("Base2004");
  AddRow(File(), "cheat", {{"Titel", "doom"}, {"Text", "lower"}}, {{"ADate", kOld}});
  AddRow(File(), "update", {{"Issue", "hintforge 02/2010"}, {"Ok", "No"}});

  Transfer(edition, UpdateEntryPoint::kMainWindow);
  std::vector<Row> cheats = Rows(File(), "cheat");
  EXPECT_EQ(RowsOf(cheats, "Doom").size(), 1u);
  EXPECT_EQ(RowsOf(cheats, "doom").at(0)["Text"], "lower");
  EXPECT_EQ(Rows(File(), "update").size(), 2u);

  std::filesystem::remove_all(editionDir_);
  Make("Base2004");
  AddRow(File(), "cheat", {{"Titel", "doom"}, {"Text", "lower"}}, {{"ADate", kOld}});
  AddRow(File(), "update", {{"Issue", "hintforge 02/2010"}, {"Ok", "No"}});
  Transfer(edition, UpdateEntryPoint::kDirect);
  cheats = Rows(File(), "cheat");
  EXPECT_EQ(RowsOf(cheats, "Doom").size(), 0u);
  EXPECT_EQ(RowsOf(cheats, "doom").at(0)["Text"], "doom new");
  EXPECT_EQ(Rows(File(), "update").size(), 2u);
}

// Edition 2008's direct update finds the issue's row whatever its case.
TEST_F(DatabaseEditionTransferTest, Edition2008DirectUpdateKeepsOneIssueRow) {
  const Edition& edition = Make("Base2008");
  AddRow(File(), "update", {{"Issue", "hintforge 02/2010"}, {"Ok", "No"}});
  Transfer(edition, UpdateEntryPoint::kDirect);
  EXPECT_EQ(Rows(File(), "update"), (std::vector<Row>{{{"Issue", "hintforge 02/2010"}, {"Ok", "Yes"}}}));
}

TEST_F(DatabaseEditionTransferTest, ProgressCoversEveryLoop) {
  const Edition& edition = Make("Base2010");
  std::vector<std::string> steps;
  TransferProgress progress{
      [&](int lo, int hi) { steps.push_back("range " + std::to_string(lo) + ".." + std::to_string(hi)); },
      [&](int position) { steps.push_back(std::to_string(position)); }};
  Transfer(edition, UpdateEntryPoint::kMainWindow, kToday, progress);
  EXPECT_EQ(steps,
            (std::vector<std::string>{"range 0..2", "0", "1", "range 0..0", "0", "range 0..1", "0", "1"}));
}

TEST_F(DatabaseEditionTransferTest, ProbeFailsOnWhatCannotBeWritten) {
  const EditionLocation where{nullptr, editionDir_};
  // No "hintforge.edb": absent, and the probe creates nothing.
  std::filesystem::create_directories(editionDir_);
  EXPECT_FALSE(ProbeDatabaseEdition(where, kPassword));
  EXPECT_FALSE(std::filesystem::exists(File()));
  // An empty database has no update table.
  { EditionDatabase empty(File(), kPassword); }
  EXPECT_FALSE(ProbeDatabaseEdition(where, kPassword)) << "the empty database has no update table";

  std::filesystem::remove_all(editionDir_);
  EXPECT_FALSE(ProbeDatabaseEdition(where, kPassword)) << "directory missing";
  EXPECT_FALSE(std::filesystem::exists(editionDir_));

  Make("Base2009");
  EXPECT_TRUE(ProbeDatabaseEdition(where, kPassword));
  EXPECT_FALSE(ProbeDatabaseEdition(where, "000000000"));

  WriteFileBytes(File(), std::string(4096, '\x5a'));
  EXPECT_FALSE(ProbeDatabaseEdition(where, kPassword)) << "damaged file";
}

// An edition whose tables cannot be read whole is damaged: the transfer
// refuses it with the engine's words naming the table and file, before it
// writes anything (the edition keeps every byte, access times included).
TEST_F(DatabaseEditionTransferTest, DamagedEditionIsRefusedUnwritten) {
  const Edition& edition = Make("Base2008");
  AddRow(File(), "walk", {{"Titel", "Myst"}, {"Text", std::string(5000, 'w')}}, {{"ADate", kOld}});
  FlipBitInContainerFile(File(), "walk.bdf", false);
  const std::string damaged = ReadFileBytes(File());
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // a later access time would show
  try {
    Transfer(edition);
    ADD_FAILURE() << "a damaged edition was written";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("Table is corrupted - the file walk.bdf cannot be read"), std::string::npos)
        << e.Message();
  }
  EXPECT_EQ(ReadFileBytes(File()), damaged);
}

// An engine error ends the transfer with the engine's message and rolls the
// edition back: what was posted before it is gone again, byte for byte, and
// no file of it is opened again after the rollback.
TEST_F(DatabaseEditionTransferTest, EngineErrorLeavesTheEditionUnchanged) {
  const Edition& edition = *FindEdition("Base2007");
  std::filesystem::create_directories(editionDir_);
  {
    EditionDatabase db(File(), kPassword);
    for (const DatabaseEditionTable& table : DatabaseEditionTables(edition)) {
      auto t = db.Table(table.name);
      for (const DatabaseEditionField& f : table.fields)
        if (std::string(table.name) != "konsole" || std::string(f.name) != "art")
          t->FieldDefs().Add(f.name, f.type, f.size);
      t->CreateTable();
    }
  }
  const std::string before = ReadFileBytes(File());
  std::this_thread::sleep_for(
      std::chrono::milliseconds(2100));  // a file opened again would show a later time
  std::string message;
  try {
    Transfer(edition);
  } catch (const Exception& e) {
    message = e.Message();
  }
  EXPECT_NE(message.find("art"), std::string::npos) << message;
  EXPECT_NE(message.find("the edition was left unchanged"), std::string::npos) << message;
  EXPECT_EQ(ReadFileBytes(File()), before);
  EXPECT_EQ(Rows(File(), "cheat").size(), 0u);
  EXPECT_EQ(Rows(File(), "update").size(), 0u);
}

}  // namespace
}  // namespace hf::test
