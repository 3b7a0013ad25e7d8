/*
 * Builds demo installations in a temporary folder and checks them through the hive, the Wine
 * prefix and the table engines. The fixture writes the three issue tables once and gives each test
 * its own options and output folder. IssueTitles gives the same entries for the same arguments, so
 * the tests call it again to work out what they expect instead of reading the issue back; those
 * calls must keep the stems and counts used in SetUpTestSuite. The tests cover the installed data,
 * the mix of generated entries, an update run over the demo and the refusals.
 */
#include "updater/demo_installation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "common/ascii_case.h"
#include "common/exception.h"
#include "issue/issue_writer.h"
#include "minitable/mini_table.h"
#include "platform/registry.h"
#include "support/temp_dir.h"
#include "tableengine/edb_database.h"
#include "tableengine/edb_table.h"
#include "updater/database_edition_tables.h"
#include "updater/table_file_edition_tables.h"
#include "updater/update_run.h"

namespace hf {
namespace {

namespace fs = std::filesystem;

// The demo options, the direct database opens and the update run take this one value; if they
// differed, the database editions could not be opened.
constexpr const char* kPassword = "580317264";

// A small issue: enough titles that every case the demo makes of an issue
// title turns up, and the two console systems the correction fixes.
std::vector<IssueEntry> IssueTitles(const char* stem, int count, bool console) {
  static const char* const kSystems[] = {"Playstation", "X.Box 360", "PSP", "Wii"};
  std::vector<IssueEntry> entries;
  for (int i = 0; i < count; ++i) {
    IssueEntry e;
    e.title = std::string(stem) + " " + std::to_string(i);
    // The remainder keeps the day between 1 and 28, so dates repeat after 28 titles: number 59
    // gives 59 % 28 = 3 and falls on 4 December.
    e.date = EncodeDate(2009, 12, 1 + i % 28);
    e.page = 1 + i;
    e.text = "text of " + e.title;
    // Only console titles carry a system, cycling through the four names: number 5 gets 5 % 4 = 1,
    // "X.Box 360". The others leave it empty, and the title and system keys of the update test
    // depend on that.
    if (console) {
      e.system = kSystems[i % 4];
      e.art = "Codes";
    }
    entries.push_back(e);
  }
  return entries;
}

// The issue is written once for the suite (its tables are only read).
class DemoInstallationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    issueDir_ = new test::TempDir();
    WriteIssueTable(issueDir_->Path(), IssueCollectionOf(IssueKind::kPc),
                    IssueTitles("Cheat Game", 60, false));
    WriteIssueTable(issueDir_->Path(), IssueCollectionOf(IssueKind::kWalk),
                    IssueTitles("Walk Game", 20, false));
    WriteIssueTable(issueDir_->Path(), IssueCollectionOf(IssueKind::kConsole),
                    IssueTitles("Console Game", 60, true));
  }
  static void TearDownTestSuite() {
    delete issueDir_;
    issueDir_ = nullptr;
  }

  // GoogleTest builds a new fixture object for each test, so a test may change options_ freely, as
  // the refusal test does. The three counts stay below the 60, 20 and 60 titles of the issue.
  void SetUp() override {
    options_.issueDirectory = issueDir_->Path();
    options_.password = kPassword;
    options_.cheats = 40;
    options_.walks = 10;
    options_.consoles = 30;
  }

  // Static because SetUpTestSuite runs before a fixture object exists; dir_ and options_ belong to
  // a single test.
  static test::TempDir* issueDir_;
  test::TempDir dir_;
  DemoOptions options_;
};

test::TempDir* DemoInstallationTest::issueDir_ = nullptr;

// Keeps the data set's own field order, so comparing the result with a schema also catches moved,
// missing and extra fields.
std::vector<std::string> FieldNames(TDataSet& t) {
  std::vector<std::string> names;
  for (TField* f : t.Fields()) names.push_back(f->FieldName());
  return names;
}

TEST_F(DemoInstallationTest, EveryEditionIsInstalledAndOpensThroughItsEngine) {
  std::string prefix = dir_.File("demo");
  std::vector<DemoEdition> made = MakeDemoInstallation(prefix, options_);
  ASSERT_EQ(made.size(), Editions().size());

  // Loaded only now, because the installation has to write system.reg first.
  TRegistry registry(std::make_shared<RegistryHive>(RegistryHive::Load(prefix + "/system.reg")));
  WinePrefix wine(prefix);
  // Gathered over the whole loop and compared after it: the variants must turn up somewhere in the
  // demo, not in each edition.
  std::set<int> formatLevels;
  std::set<int> compressions;
  for (const DemoEdition& d : made) {
    const Edition& edition = *d.edition;
    SCOPED_TRACE(edition.name);
    EditionInfo info = ReadEditionInfo(registry, edition.keyName);
    ASSERT_TRUE(info.installed);
    EXPECT_EQ(info.dataDirectory, d.dataDirectory);
    std::optional<std::string> host = EditionHostDirectory(&wine, info.dataDirectory);
    ASSERT_TRUE(host);
    // Both sides are made canonical, since the path found through the prefix may run through a
    // drive link while the other names the folder directly.
    EXPECT_EQ(fs::canonical(*host), fs::canonical(d.hostDirectory));

    if (edition.storage == EditionStorage::kTableFiles) {
      std::string s = edition.keyName;
      for (const EditionTable& table : TableFileEditionTables(edition)) {
        TMiniTable t;
        t.SetTableName(*EditionFilePath(&wine, info.dataDirectory, table.fileName));
        t.Open();
        std::vector<std::string> expected;
        for (const TableSchemaField& f : table.schema.fields) expected.push_back(f.name);
        EXPECT_EQ(FieldNames(t), expected) << table.fileName;
        // A file name this chain does not know counts as 0 and fails the greater-than-zero check
        // below, so a table added to the schemas needs a branch here. "new.mti" also starts at 0
        // and is counted next.
        size_t count = std::string(table.fileName) == "cheat.mti"     ? d.entries.cheats.size()
                       : std::string(table.fileName) == "walk.mti"    ? d.entries.walks.size()
                       : std::string(table.fileName) == "konsole.mti" ? d.entries.consoles.size()
                                                                      : 0;
        // "new.mti" must hold one record for each cheat whose flag is 2, so three such cheats make
        // a count of 3.
        if (std::string(table.fileName) == "new.mti")
          for (const EditionEntry& e : d.entries.cheats) count += e.flag == 2 ? 1 : 0;
        EXPECT_GT(count, 0u) << table.fileName;
        EXPECT_EQ(size_t(t.RecordCount()), count) << table.fileName;
        formatLevels.insert(t.Engine().Engine().FormatLevel());
      }
      continue;
    }
    std::string file = *EditionFilePath(&wine, info.dataDirectory, "hintforge.edb");
    TEdbDatabase db(nullptr, "DemoCheck");
    // The tables below reach the open database by this name, so both places must spell it alike.
    db.SetDatabaseName("democheck");
    db.SetDatabaseFileName(file);
    db.SetPassword(kPassword);
    db.Open();
    for (const DatabaseEditionTable& table : DatabaseEditionTables(edition)) {
      TEdbTable t;
      t.SetDatabaseName("democheck");
      t.SetTableName(table.name);
      t.Open();
      std::vector<std::string> expected;
      for (const DatabaseEditionField& f : table.fields) expected.push_back(f.name);
      EXPECT_EQ(FieldNames(t), expected) << table.name;
      std::string name = table.name;
      // A name other than the first three is measured against the update entries, so a further
      // kind of table would need its own branch.
      size_t count = name == "cheat"     ? d.entries.cheats.size()
                     : name == "walk"    ? d.entries.walks.size()
                     : name == "konsole" ? d.entries.consoles.size()
                                         : d.entries.updates.size();
      EXPECT_EQ(size_t(t.RecordCount()), count) << name;
      compressions.insert(t.BLOBCompression());
    }
    // The tables are already gone, each at the end of its loop pass. Closing here leaves the wrong
    // password as the one thing that differs when the same file is opened again under a separate
    // database name.
    db.Close();
    // The database is the editions' password-protected one.
    TEdbDatabase wrong(nullptr, "DemoWrong");
    wrong.SetDatabaseName("demowrong");
    wrong.SetDatabaseFileName(file);
    wrong.SetPassword("123456789");
    EXPECT_THROW(wrong.Open(), Exception);
  }
  // The sets are compared exactly, so the test fails when a variant drops out of the demo and also
  // when a new one appears.
  EXPECT_EQ(formatLevels, (std::set<int>{20, 30, 40}));
  EXPECT_EQ(compressions, (std::set<int>{clNone, clFastest, clDefault, clMax}));
}

// The cases of an issue title the transfers tell apart all turn up, in a
// table-file edition and in a database edition with the dates of 2007 on.
TEST_F(DemoInstallationTest, EntriesOverlapTheIssueInEveryCaseTheRulesTellApart) {
  for (const char* key : {"Base20022", "Base2008"}) {
    SCOPED_TRACE(key);
    const Edition& edition = *FindEdition(key);
    // Asks for the entries directly, without installing them, so the rules can be checked on plain
    // values.
    EditionEntries entries = DemoEditionEntries(edition, options_);
    std::map<std::string, TDateTime> issueDates;
    for (const IssueEntry& e : IssueTitles("Console Game", 60, true)) issueDates[e.title] = e.date;
    std::set<std::string> cases, systems;
    // Holds lower-cased titles, so an entry that differs from an issue title only in case does not
    // make that title count as absent further down.
    std::set<std::string> present;
    for (const EditionEntry& e : entries.consoles) {
      systems.insert(e.system);
      present.insert(AsciiLower(e.title));
      // Zero means never updated; otherwise the update has to come after the entry's own date.
      EXPECT_TRUE(e.updated == 0 || e.updated > e.date) << e.title;
      // The first branch that fits names the case. With an issue date of 4 December, an entry of 5
      // December is "newer"; one of 1 November is "updated after the issue" if updated on 10
      // December, "older, updated before" if updated on 20 November, and "older, never updated" if
      // updated is 0. An entry with the same date as the issue is not "newer" and goes on to the
      // later branches.
      auto issue = issueDates.find(e.title);
      if (issue == issueDates.end()) {
        bool otherCase = false;
        for (const auto& [title, date] : issueDates) otherCase |= AsciiEqualsIgnoringCase(title, e.title);
        cases.insert(otherCase ? "other case" : "own title");
      } else if (e.date > issue->second) {
        cases.insert("newer");
      } else if (e.updated > issue->second) {
        cases.insert("updated after the issue");
      } else {
        cases.insert(e.updated == 0 ? "older, never updated" : "older, updated before");
      }
    }
    EXPECT_EQ(cases, (std::set<std::string>{"other case", "own title", "newer", "updated after the issue",
                                            "older, never updated", "older, updated before"}));
    size_t absent = 0;
    for (const auto& [title, date] : issueDates) absent += present.count(AsciiLower(title)) ? 0 : 1;
    EXPECT_GT(absent, 0u) << "some issue titles are new to the edition";
    for (const char* s : {"Playstation", "Playstation 1", "X.Box 360", "XBox 360"})
      EXPECT_TRUE(systems.count(s)) << s;
    // One cheat with a nonzero added date is enough to set this; Base20022 must have none.
    bool added = false;
    for (const EditionEntry& e : entries.cheats) added |= e.added != 0;
    EXPECT_EQ(added, std::string(key) == "Base2008") << "only editions from 2007 on record AponDate";

    // A second call must give the same console titles and dates, so the generator may not vary
    // from call to call. The size check has to stop the test first, or the indexing below could
    // run out of range.
    EditionEntries again = DemoEditionEntries(edition, options_);
    ASSERT_EQ(again.consoles.size(), entries.consoles.size());
    for (size_t i = 0; i < again.consoles.size(); ++i) {
      EXPECT_EQ(again.consoles[i].title, entries.consoles[i].title);
      EXPECT_EQ(again.consoles[i].date, entries.consoles[i].date);
    }
  }
}

// An update run over the demo writes every edition, each gaining entries and
// having entries overwritten; in 2002 v2.0, where letter case counts, exactly
// the issue titles it lacks as written are appended.
TEST_F(DemoInstallationTest, AnUpdateRunWritesEveryEditionOfTheDemo) {
  std::string prefix = dir_.File("demo");
  std::vector<DemoEdition> made = MakeDemoInstallation(prefix, options_);
  UpdatePlatform platform;
  // Fixed answers keep the run independent of the machine's processes, windows and clock. The day,
  // 1 February 2010, lies after the latest issue date, 28 December 2009.
  platform.terminateProcesses = [](const std::string&) { return 0; };
  platform.windowExists = [](const std::string&, const std::string&) { return false; };
  platform.shellExecute = [](const std::string&, const std::string&) { return 42; };
  platform.today = [] { return EncodeDate(2010, 2, 1); };
  platform.seconds = [] { return 0.0; };
  UpdateRun run({.entryPoint = UpdateEntryPoint::kMainWindow,
                 .issueDirectory = options_.issueDirectory,
                 .databasePassword = kPassword},
                platform);
  TRegistry registry(std::make_shared<RegistryHive>(RegistryHive::Load(prefix + "/system.reg")));
  WinePrefix wine(prefix);
  UpdateEnding ending = run.Run(registry, &wine);
  EXPECT_EQ(ending.kind, UpdateEndKind::kCompleted) << ending.message;
  ASSERT_EQ(run.Reports().size(), Editions().size());
  for (const EditionReport& r : run.Reports()) {
    SCOPED_TRACE(r.edition->name);
    EXPECT_EQ(r.outcome, EditionOutcome::kWritten);
    EXPECT_GT(r.counts.changed, 0);
    EXPECT_GT(r.counts.appended, 0);
    if (std::string(r.edition->keyName) != "Base20022") continue;
    // Index 2 is Base20022 in the order of Editions(), which the installation is expected to
    // follow. The entries are those generated before the run, so they still show what the edition
    // lacked.
    const EditionEntries& entries = made[2].entries;
    // Counts the issue entries whose exact title and system pair the edition does not hold.
    // "Console Game 1" under "X.Box 360" is lacking if the edition has it only under "XBox 360" or
    // in other letter case. The newline keeps title and system apart in the key.
    auto lacking = [](const std::vector<EditionEntry>& edition, const std::vector<IssueEntry>& issue) {
      std::set<std::string> keys;
      for (const EditionEntry& e : edition) keys.insert(e.title + "\n" + e.system);
      int n = 0;
      for (const IssueEntry& e : issue) n += keys.count(e.title + "\n" + e.system) ? 0 : 1;
      return n;
    };
    EXPECT_EQ(r.counts.appended, lacking(entries.cheats, IssueTitles("Cheat Game", 60, false)) +
                                     lacking(entries.walks, IssueTitles("Walk Game", 20, false)) +
                                     lacking(entries.consoles, IssueTitles("Console Game", 60, true)));
  }
}

TEST_F(DemoInstallationTest, RefusesAFolderThatIsNotEmpty) {
  std::string prefix = dir_.File("occupied");
  fs::create_directories(prefix);
  // This one file makes the folder occupied, and its unchanged bytes afterwards show that the
  // refusal did not overwrite it.
  test::WriteFileBytes(prefix + "/system.reg", "mine");
  EXPECT_THROW(MakeDemoInstallation(prefix, options_), Exception);
  EXPECT_EQ(test::ReadFileBytes(prefix + "/system.reg"), "mine");

  // A missing issue leaves nothing behind either.
  options_.issueDirectory = dir_.File("no-issue");
  // Nothing occupies "fresh", so the missing issue is what must cause this exception, and not even
  // the folder may remain.
  EXPECT_THROW(MakeDemoInstallation(dir_.File("fresh"), options_), Exception);
  EXPECT_FALSE(fs::exists(dir_.File("fresh")));
}

}  // namespace
}  // namespace hf
