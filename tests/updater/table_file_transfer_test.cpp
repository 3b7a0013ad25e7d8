/*
 * Runs the table-file transfer against small real tables in a temporary directory and checks the
 * rows, counts and progress calls that result. The fixture writes one issue; each test then
 * creates the empty tables of one edition, seeds them with older or conflicting rows, and
 * transfers the issue into them. Results are read back through newly opened tables, so a check
 * sees what was stored and not what a writer still holds. Several tests transfer the same issue
 * twice, because a repeat must neither duplicate entries nor treat them as newer.
 */
#include "updater/table_file_transfer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "common/exception.h"
#include "edition_fixture.h"
#include "issue/issue_writer.h"
#include "minitable/mini_table.h"
#include "support/temp_dir.h"
#include "updater/table_file_edition_tables.h"

namespace hf {
namespace {

using test::Entry;
using test::kIssueDay;
using test::kLater;
using test::kOld;
using test::Row;

// The issue of every test: two PC cheats, one walkthrough, two console
// cheats for the same game on two systems.
class TableFileTransferTest : public ::testing::Test {
 protected:
  // Only the issue gets its tables here. The edition directory stays empty because each test picks
  // its own edition, and with it the set of tables and their schemas.
  void SetUp() override {
    issueDir_ = dir_.File("issue");
    // The trailing slash is required: table file names are appended to this string directly, here
    // and in the expected error message.
    editionDir_ = dir_.File("edition") + "/";
    std::filesystem::create_directories(issueDir_);
    std::filesystem::create_directories(editionDir_);
    WriteIssueTable(issueDir_, IssueCollectionOf(IssueKind::kPc),
                    {Entry("Doom", kIssueDay, "doom new"), Entry("Quake", kIssueDay, "quake")});
    WriteIssueTable(issueDir_, IssueCollectionOf(IssueKind::kWalk), {Entry("Myst", kIssueDay, "myst walk")});
    WriteIssueTable(issueDir_, IssueCollectionOf(IssueKind::kConsole),
                    {Entry("Halo", kIssueDay, "halo x", "X-Box", "Codes"),
                     Entry("Halo", kIssueDay, "halo ps", "PS2", "Cheat")});
  }

  // The lookup result is dereferenced unchecked, so keyName must be a known edition. Call this
  // before Add, Open or Transfer, which expect the tables to exist.
  const Edition& MakeEdition(const char* keyName) {
    const Edition& edition = *FindEdition(keyName);
    for (const EditionTable& t : TableFileEditionTables(edition))
      CreateTable(editionDir_ + t.fileName, t.schema);
    return edition;
  }

  std::unique_ptr<TMiniTable> Open(const std::string& fileName) {
    auto t = std::make_unique<TMiniTable>();
    t->SetTableName(editionDir_ + fileName);
    t->Open();
    return t;
  }

  // Values go in as text, and fields not listed are left as Append set them. Dates are set
  // afterwards through an Edit, as the tests below do.
  void Add(const std::string& fileName, const Row& values) {
    auto t = Open(fileName);
    t->Append();
    for (const auto& [name, value] : values) t->FieldByName(name).SetAsString(value);
    t->Post();
  }

  // Every record in index order, every field as text.
  std::vector<Row> Rows(const std::string& fileName) {
    // Each call opens the table anew, so rows fetched before a transfer stay an independent copy
    // to compare with later ones.
    auto t = Open(fileName);
    std::vector<Row> rows;
    for (t->First(); !t->Eof(); t->Next()) {
      Row r;
      for (TField* f : t->Fields()) r[f->FieldName()] = f->AsString();
      rows.push_back(r);
    }
    return rows;
  }

  // Returns the first match in index order; pass a system where titles repeat, as with the two
  // Halo rows. A miss records a failure without stopping the test and yields an empty row, whose
  // fields then read as "" through operator[].
  Row Find(const std::string& fileName, const std::string& title, const std::string& system = "") {
    for (const Row& r : Rows(fileName))
      if (r.at("Titel") == title && (system.empty() || r.at("System") == system)) return r;
    ADD_FAILURE() << title << " not in " << fileName;
    return {};
  }

  TransferCounts Transfer(const Edition& edition, const TransferProgress& progress = {}) {
    return TransferTableFileEdition(edition, {nullptr, editionDir_}, issueDir_, progress);
  }

  test::TempDir dir_;
  std::string issueDir_;
  std::string editionDir_;
};

TEST_F(TableFileTransferTest, Edition2001FlagsWhatTheIssueBroughtAndRefillsTheNewTable) {
  const Edition& edition = MakeEdition("Base2001");
  Add("cheat.mti", {{"Titel", "Doom"}, {"Text", "doom old"}, {"Flag", "2"}});
  Add("cheat.mti", {{"Titel", "doom"}, {"Text", "other case"}, {"Flag", "1"}});
  Add("new.mti", {{"Titel", "Last month"}, {"Text", "x"}});
  {
    // The inner scope destroys this handle before the transfer starts working on the same file.
    auto cheat = Open("cheat.mti");
    cheat->Locate("Titel", Variant(std::string("Doom")), {});
    cheat->Edit();
    cheat->FieldByName("Date").SetAsDateTime(kOld);
    cheat->Post();
  }

  Transfer(edition);
  Row doom = Find("cheat.mti", "Doom");
  EXPECT_EQ(doom["Text"], "doom new");
  EXPECT_EQ(doom["Flag"], "2");
  // Checked first because the comparison below would also hold if both dates were empty.
  EXPECT_NE(doom["Date"], "");
  EXPECT_EQ(doom["Date"], Find("cheat.mti", "Quake")["Date"]) << "both carry the issue's date";
  EXPECT_EQ(Find("cheat.mti", "doom")["Text"], "other case") << "titles differing in case do not match";
  EXPECT_EQ(Find("cheat.mti", "doom")["Flag"], "1");
  EXPECT_EQ(Find("cheat.mti", "Quake")["Flag"], "2");
  std::vector<Row> fresh = Rows("new.mti");
  // Doom and Quake, the issue's two PC cheats. "Last month" is gone, since the table is emptied
  // before it is filled; otherwise there would be three rows.
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(Find("new.mti", "Quake")["Text"], "quake");

  // The same issue again: nothing is newer, so no entry keeps Flag "2".
  Transfer(edition);
  for (const Row& r : Rows("cheat.mti")) EXPECT_EQ(r.at("Flag"), "1") << r.at("Titel");
  // Still two rows: a second run that appended without emptying would leave four.
  EXPECT_EQ(Rows("new.mti").size(), 2u);
  EXPECT_EQ(Rows("cheat.mti").size(), 3u);
}

TEST_F(TableFileTransferTest, Edition2002v1MatchesByTitleAndSystemAndHonoursTheUpdateDate) {
  const Edition& edition = MakeEdition("Base2002");
  // Quake was updated after the issue: left alone although its Date is older.
  Add("cheat.mti", {{"Titel", "Quake"}, {"Text", "kept"}, {"Flag", "1"}});
  // Only the X-Box row exists beforehand, so one Halo entry has to change a record and the PS2 one
  // has to be appended, although both share a title.
  Add("konsole.mti", {{"Titel", "Halo"}, {"System", "X-Box"}, {"Text", "old x"}, {"art", "Tips"}});
  Add("walk.mti", {{"Titel", "Myst"}, {"Text", "old walk"}});
  {
    auto cheat = Open("cheat.mti");
    cheat->First();
    cheat->Edit();
    cheat->FieldByName("Date").SetAsDateTime(kOld);
    cheat->FieldByName("UDate").SetAsDateTime(kLater);
    cheat->Post();
  }

  Transfer(edition);
  Row quake = Find("cheat.mti", "Quake");
  EXPECT_EQ(quake["Text"], "kept");
  Row doom = Find("cheat.mti", "Doom");
  EXPECT_EQ(doom["Text"], "doom new");
  EXPECT_EQ(doom["Flag"], "2");
  EXPECT_EQ(doom["NoteFlag"], "No");
  EXPECT_EQ(doom["wieoft"], "0");
  EXPECT_EQ(doom["UDate"], "") << "a new record gets no update date";
  EXPECT_EQ(Find("walk.mti", "Myst")["Text"], "myst walk") << "walkthroughs are always rewritten";
  Row haloX = Find("konsole.mti", "Halo", "X-Box");
  EXPECT_EQ(haloX["Text"], "halo x");
  EXPECT_EQ(haloX["art"], "Tips") << "a changed console cheat keeps its art";
  EXPECT_NE(haloX["EDate"], "");
  Row haloPs = Find("konsole.mti", "Halo", "PS2");
  EXPECT_EQ(haloPs["Text"], "halo ps");
  EXPECT_EQ(haloPs["art"], "Cheat");
  // One changed plus one appended; matching by title alone would have left a single row.
  EXPECT_EQ(Rows("konsole.mti").size(), 2u);

  // Only the cheats are compared, because walkthroughs are rewritten on each transfer in this
  // edition.
  std::vector<Row> cheatsBefore = Rows("cheat.mti");
  Transfer(edition);
  EXPECT_EQ(Rows("cheat.mti"), cheatsBefore) << "a second transfer leaves the cheats unchanged";
}

TEST_F(TableFileTransferTest, Edition2002v2SecondTransferChangesNothing) {
  const Edition& edition = MakeEdition("Base20022");
  Add("cheat.mti", {{"Titel", "Doom"}, {"Text", "doom old"}, {"Flag", "1"}});
  Add("walk.mti", {{"Titel", "Myst"}, {"Text", "old walk"}});

  TransferCounts first = Transfer(edition);
  // The two counts add up to the issue's five entries: two cheats, one walkthrough and two console
  // cheats.
  EXPECT_EQ(first.changed, 2);   // Doom, Myst
  EXPECT_EQ(first.appended, 3);  // Quake, Halo twice
  Row doom = Find("cheat.mti", "Doom");
  EXPECT_EQ(doom["Text"], "doom new");
  EXPECT_EQ(doom["Flag"], "1") << "2002 v2.0 writes no Flag into a changed cheat";
  EXPECT_EQ(doom["FUDate"], Find("cheat.mti", "Quake")["FDate"]) << "both are the issue date as a float";
  EXPECT_EQ(Find("cheat.mti", "Quake")["rate"], "0");
  EXPECT_EQ(Find("walk.mti", "Myst")["Text"], "myst walk");
  EXPECT_EQ(Find("konsole.mti", "Halo", "PS2")["favorit"], "0");

  std::vector<std::vector<Row>> before = {Rows("cheat.mti"), Rows("walk.mti"), Rows("konsole.mti")};
  TransferCounts second = Transfer(edition);
  EXPECT_EQ(second.changed + second.appended, 0);
  // The extra parentheses keep the commas inside the braces from being read as separators of macro
  // arguments.
  EXPECT_EQ((std::vector<std::vector<Row>>{Rows("cheat.mti"), Rows("walk.mti"), Rows("konsole.mti")}),
            before);
}

TEST_F(TableFileTransferTest, ProgressCoversEveryLoopWithItsMaximum) {
  const Edition& edition = MakeEdition("Base2002");
  std::vector<std::pair<int, int>> ranges;
  std::vector<int> positions;
  Transfer(edition,
           {[&](int lo, int hi) { ranges.emplace_back(lo, hi); }, [&](int p) { positions.push_back(p); }});
  // Cheats: the record count; walkthroughs and console cheats: the count minus one.
  EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{0, 2}, {0, 0}, {0, 1}}));
  // Positions start at 0 in each loop: 0, 1 for the cheats, 0 for the one walkthrough, 0, 1 for
  // the console cheats. The cheat loop therefore ends at 1, short of its maximum of 2.
  EXPECT_EQ(positions, (std::vector<int>{0, 1, 0, 0, 1}));
}

TEST_F(TableFileTransferTest, ProbeAndMissingTables) {
  const Edition& edition = MakeEdition("Base2002");
  EditionLocation where{nullptr, editionDir_};
  EXPECT_TRUE(ProbeTableFileEdition(edition, where));
  EXPECT_FALSE(ProbeTableFileEdition(*FindEdition("Base2001"), where)) << "no new.mti here";
  EXPECT_FALSE(ProbeTableFileEdition(edition, {nullptr, dir_.File("nowhere") + "/"}));

  // konsole.mti alone passes the probe; the transfer then stops at cheat.mti.
  for (const auto& file : std::filesystem::directory_iterator(editionDir_))
    if (file.path().stem() == "cheat") std::filesystem::remove(file.path());
  EXPECT_TRUE(ProbeTableFileEdition(edition, where));
  try {
    Transfer(edition);
    // FAIL returns from the test without throwing, so the handler below sees only what the
    // transfer threw.
    FAIL() << "the transfer must stop";
  } catch (const Exception& e) {
    // The full text is compared, so the error must name the missing table with its path.
    EXPECT_EQ(e.Message(), "File not found: " + editionDir_ + "cheat.mti");
  }
}

}  // namespace
}  // namespace hf
