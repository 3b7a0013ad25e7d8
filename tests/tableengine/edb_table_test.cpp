/*
 * Runs table datasets against an edition database: opening, storing and reading fields, posting,
 * locating, filtering, ranges, master and detail, and whole-table operations. Most tests open a
 * table through OpenTable, fill it through AppendCheat and compare the order of titles from
 * Titles. Datasets on the same table share one data manager, so a change made through one shows in
 * the other. Many tests close and reopen to compare what was stored, not what a dataset still
 * holds. Error texts are compared in full, often followed by a check that the failed call left
 * state and position as they were.
 */
#include <gtest/gtest.h>

#include <functional>

#include "common/date_time.h"
#include "dataset/typed_fields.h"
#include "edition_database.h"
#include "support/message_of.h"
#include "tableengine/data_manager.h"
#include "tableengine/edb_database_manager.h"
#include "tableengine/edb_session.h"
#include "tableengine/tbl_exception.h"

namespace hf::test {
namespace {

// Opens one table of the edition database by its database name.
void OpenTable(TEdbTable& t, const std::string& table) {
  // Read-only mode and the table password have to be set before this call, because it opens the
  // table at once.
  t.SetDatabaseName("hintforge");
  t.SetTableName(table);
  t.Open();
}

// Leaves the new record current, so a caller can go on with Edit or Delete. System is touched only
// when a value is given.
void AppendCheat(TEdbTable& t, const std::string& title, const std::string& system = {}) {
  t.Append();
  t.FieldByName("Titel").SetAsString(title);
  t.FieldByName("Text").SetAsString("text of " + title);
  if (!system.empty()) t.FieldByName("System").SetAsString(system);
  t.Post();
}

// Walks in the current order and through the current filter, range or master link. It ends at Eof,
// so callers position the dataset again before they edit or delete.
std::vector<std::string> Titles(TEdbTable& t) {
  std::vector<std::string> out;
  for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName("Titel").AsString());
  return out;
}

TEST(TEdbTable, OpensByDatabaseFileNameWithTheDatabasePassword) {
  EditionDatabase edition;
  {
    // No DatabaseName: the database component naming the same file (and
    // holding the container's password) is the one used.
    TEdbTable t;
    t.SetDatabaseFileName(edition.File());
    t.SetTableName("update");
    t.Open();
    EXPECT_TRUE(t.Active());
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_TRUE(t.Eof());
    EXPECT_TRUE(t.Exists());
    // The trailing space is part of the version text.
    EXPECT_EQ(t.CurrentVersion(), "6.30 ");
    ASSERT_EQ(t.FieldCount(), 2);
    EXPECT_EQ(t.FieldByName("issue").DataType(), TFieldType::ftString);
    t.Close();
    EXPECT_TRUE(t.Exists());
  }
  TEdbTable missing;
  missing.SetDatabaseName("hintforge");
  missing.SetTableName("nosuch");
  // Exists answers false for an unknown table without raising, whereas Open raises.
  EXPECT_FALSE(missing.Exists());
  EXPECT_EQ(MessageOf([&] { missing.Open(); }), "DOdarEvuzivo.OpenTable - table \"nosuch\" does not exist.");
  EXPECT_FALSE(missing.Active());

  // The database must be closed first, so that the next table open has to connect again with the
  // new password. That open fails in the database, and both the dataset and the database end up
  // closed.
  edition.Database().Close();
  edition.Database().SetPassword("000000000");
  TEdbTable wrong;
  wrong.SetDatabaseName("hintforge");
  wrong.SetTableName("cheat");
  EXPECT_EQ(MessageOf([&] { wrong.Open(); }),
            "TEdbDatabase.Open - Invalid password or corrupted database file.");
  EXPECT_FALSE(wrong.Active());
  EXPECT_FALSE(edition.Database().Connected());
}

// Every field of the four tables as the updater writes them, read back
// after the database was closed.
TEST(TEdbTable, EveryFieldOfTheEditionTablesRoundTrips) {
  EditionDatabase edition;
  // A date is a count of days held as a floating-point number, so adding 3 below means three days
  // later.
  const TDateTime issueDate = EncodeDate(2010, 2, 1);
  for (const char* name : {"cheat", "walk", "konsole"}) {
    TEdbTable t;
    OpenTable(t, name);
    t.Append();
    t.FieldByName("Titel").SetAsString("Gothic 3");
    t.FieldByName("Text").SetAsString("Press F1 for god mode.\r\nLine two.");
    t.FieldByName("ADate").SetAsFloat(issueDate);
    t.FieldByName("AponDate").SetAsFloat(issueDate + 3);
    t.FieldByName("Flag").SetAsInteger(2);
    for (const char* flag : {"NoteFlag", "FileFlag", "FileFlag1", "Graphicflag"})
      t.FieldByName(flag).SetAsString("No");
    for (const char* zero : {"wieoft", "favorit", "rate"}) t.FieldByName(zero).SetAsInteger(0);
    t.FieldByName("Seite").SetAsString("12");
    // System, art and Datum are written and read for "konsole" alone.
    if (std::string(name) == "konsole") {
      t.FieldByName("System").SetAsString("Playstation 1");
      t.FieldByName("art").SetAsString("Cheat");
      t.FieldByName("Datum").SetAsDateTime(issueDate);
    }
    t.Post();
    EXPECT_EQ(t.RecordCount(), 1);
  }
  {
    TEdbTable u;
    OpenTable(u, "update");
    u.Append();
    u.FieldByName("Issue").SetAsString("HintForge 02/2010");
    u.FieldByName("Ok").SetAsString("Yes");
    u.Post();
  }
  // The datasets above have gone out of scope, and closing the database makes the checks below
  // read from the file again.
  edition.Database().Close();

  for (const char* name : {"cheat", "walk", "konsole"}) {
    SCOPED_TRACE(name);
    TEdbTable t;
    OpenTable(t, name);
    ASSERT_EQ(t.RecordCount(), 1);
    t.First();
    EXPECT_EQ(t.FieldByName("titel").AsString(), "Gothic 3");
    EXPECT_EQ(t.FieldByName("Text").AsString(), "Press F1 for god mode.\r\nLine two.");
    // Compared exactly, not within a tolerance: the stored number must come back unchanged.
    EXPECT_EQ(t.FieldByName("ADate").AsFloat(), issueDate);
    EXPECT_TRUE(t.FieldByName("UDate").IsNull());
    EXPECT_EQ(t.FieldByName("UDate").AsString(), "");  // the updater's "Udate empty" test
    EXPECT_EQ(t.FieldByName("AponDate").AsFloat(), issueDate + 3);
    EXPECT_TRUE(t.FieldByName("UponDate").IsNull());
    EXPECT_EQ(t.FieldByName("Flag").AsInteger(), 2);
    EXPECT_EQ(t.FieldByName("Graphicflag").AsString(), "No");
    EXPECT_EQ(t.FieldByName("rate").AsInteger(), 0);
    // A stored 0 must stay distinct from a field that was never written, such as UDate above.
    EXPECT_FALSE(t.FieldByName("rate").IsNull());
    EXPECT_EQ(t.FieldByName("Seite").AsString(), "12");
    if (std::string(name) == "konsole") {
      EXPECT_EQ(t.FieldByName("System").AsString(), "Playstation 1");
      EXPECT_EQ(t.FieldByName("art").AsString(), "Cheat");
      EXPECT_EQ(t.FieldByName("Datum").AsDateTime(), issueDate);
      EXPECT_TRUE(t.FieldByName("Datumup").IsNull());
    }
    t.Next();
    EXPECT_TRUE(t.Eof());
  }
  TEdbTable u;
  OpenTable(u, "update");
  ASSERT_EQ(u.RecordCount(), 1);
  EXPECT_EQ(u.FieldByName("Issue").AsString(), "HintForge 02/2010");
  EXPECT_EQ(u.FieldByName("Ok").AsString(), "Yes");
}

TEST(TEdbTable, AnEmptyStringStoresNull) {
  EditionDatabase edition;
  TEdbTable t;
  OpenTable(t, "cheat");
  AppendCheat(t, "Doom");
  t.Edit();
  t.FieldByName("Seite").SetAsString("7");
  // The field gets a value and loses it again within one edit; the empty string must clear it and
  // not leave the 7 behind.
  t.FieldByName("Seite").SetAsString("");
  EXPECT_TRUE(t.FieldByName("Seite").IsNull());
  // The memo was posted with text before, so this clears a value that is already stored.
  t.FieldByName("Text").SetAsString("");
  t.Post();
  t.Close();
  t.Open();
  EXPECT_TRUE(t.FieldByName("Seite").IsNull());
  EXPECT_EQ(t.FieldByName("Seite").AsString(), "");
  EXPECT_TRUE(t.FieldByName("Text").IsNull());
  // Stored with its null flag, as the engine's own tools see it (the
  // open dataset shares its data manager).
  auto m = aaGetDataManager("cheat", edition.Database().Manager());
  const auto image = m->GetRecord(0);
  // Reads the null flag in the raw record image, beneath the field objects. Record 0 is the only
  // record in the table.
  EXPECT_TRUE(m->Layout().IsNull(image.data(), size_t(m->InternalGetFieldNo("Seite"))));
}

TEST(TEdbTable, AppendEditPostAndDelete) {
  EditionDatabase edition;
  TEdbTable t;
  OpenTable(t, "cheat");
  for (const char* title : {"Doom", "Quake", "Unreal"}) AppendCheat(t, title);
  EXPECT_EQ(t.RecordCount(), 3);
  // Appended records take the next row identifier and come last in the
  // default (insertion) order.
  EXPECT_EQ(Titles(t), (std::vector<std::string>{"Doom", "Quake", "Unreal"}));
  t.Last();
  EXPECT_EQ(t.RecNo(), 3);

  ASSERT_TRUE(t.Locate("Titel", Variant("Quake"), {}));
  t.Edit();
  t.FieldByName("Text").SetAsString("new text");
  t.FieldByName("UDate").SetAsFloat(40210);
  t.Post();
  // After Post the edited record is still the current one and keeps its place, number 2 of 3.
  EXPECT_EQ(t.FieldByName("Titel").AsString(), "Quake");
  EXPECT_EQ(t.RecNo(), 2);

  ASSERT_TRUE(t.Locate("Titel", Variant("Doom"), {}));
  t.Delete();
  EXPECT_EQ(t.RecordCount(), 2);
  EXPECT_EQ(Titles(t), (std::vector<std::string>{"Quake", "Unreal"}));
  // Reopening shows that the edit of Quake and the memo of Unreal survived the deletion of the
  // record before them.
  t.Close();
  t.Open();
  ASSERT_TRUE(t.Locate("Titel", Variant("Quake"), {}));
  EXPECT_EQ(t.FieldByName("Text").AsString(), "new text");
  EXPECT_EQ(t.FieldByName("UDate").AsFloat(), 40210);
  ASSERT_TRUE(t.Locate("Titel", Variant("Unreal"), {}));
  EXPECT_EQ(t.FieldByName("Text").AsString(), "text of Unreal");

  // In the case-insensitive title order Unreal stays after Quake.
  t.SetIndexName("TitelIdx");
  AppendCheat(t, "alien");
  // By character code "alien" would come after both capitalised titles; ignoring case puts it
  // first.
  EXPECT_EQ(Titles(t), (std::vector<std::string>{"alien", "Quake", "Unreal"}));
  EXPECT_EQ(MessageOf([&] { t.SetIndexName("Nope"); }),
            "Error in DOdarEvuzIvo.OpenIndex - index \"Nope\" not found!");
  // The failed switch to an unknown index leaves the previous one in force.
  EXPECT_EQ(t.IndexName(), "TitelIdx");
}

TEST(TEdbTable, AKeyViolationLeavesTheTableUnchanged) {
  EditionDatabase edition;
  TIndexOptions unique;
  unique.ixUnique = true;
  // The unique index on Issue is what turns a repeated issue into a key violation.
  edition.CreateTable("unique", UpdateFields(), {{"IssueIdx", "Issue", unique}});
  TEdbTable t;
  OpenTable(t, "unique");
  for (const char* issue : {"01/2010", "02/2010"}) {
    t.Append();
    t.FieldByName("Issue").SetAsString(issue);
    t.Post();
  }
  const std::string violation =
      "DOdarEvuzIvo.InternalPost - key violation.\r\nTable name = \"unique\".\r\nUnique index name = "
      "\"IssueIdx\".";
  ASSERT_TRUE(t.Locate("Issue", Variant("02/2010"), {}));
  t.Edit();
  t.FieldByName("Issue").SetAsString("01/2010");
  EXPECT_EQ(MessageOf([&] { t.Post(); }), violation);
  // A refused Post leaves the dataset in edit state with the change pending, so Cancel is needed
  // before the next Append.
  EXPECT_EQ(t.State(), TDataSetState::dsEdit);
  t.Cancel();
  t.Append();
  t.FieldByName("Issue").SetAsString("01/2010");
  EXPECT_EQ(MessageOf([&] { t.Post(); }), violation);
  t.Cancel();
  t.Close();
  t.Open();
  EXPECT_EQ(t.RecordCount(), 2);
  // The old key must still be found after reopening: the refused edit to "01/2010" may not have
  // taken "02/2010" out of the index.
  EXPECT_TRUE(t.Locate("Issue", Variant("02/2010"), {}));
  // AppendRecord adds in a single step and reports the violation under another method name than
  // Post does.
  EXPECT_EQ(
      MessageOf([&] { t.AppendRecord({Variant("02/2010")}); }),
      "DOdarEvuzIvo.InternalAddRecord - key violation.\r\nTable name = \"unique\".\r\nUnique index name = "
      "\"IssueIdx\".");
  EXPECT_EQ(t.RecordCount(), 2);
}

TEST(TEdbTable, RequiredFieldsAndReadOnly) {
  EditionDatabase edition;
  TEdbTable make;
  make.SetDatabaseName("hintforge");
  make.SetTableName("strict");
  // The last argument marks the field as required. The rule is enforced when the record is posted,
  // not while the fields are being set.
  make.FieldDefs().Add("Issue", TFieldType::ftString, 20, true);
  make.FieldDefs().Add("Ok", TFieldType::ftString, 5);
  make.CreateTable();
  TEdbTable t;
  OpenTable(t, "strict");
  t.Append();
  t.FieldByName("Ok").SetAsString("Yes");
  EXPECT_EQ(MessageOf([&] { t.Post(); }), "Field 'Issue' must have a value");
  t.Cancel();
  t.Close();
  t.SetReadOnly(true);
  t.Open();
  EXPECT_FALSE(t.CanModify());
  // Read-only mode already stops Append itself, before a field can be set.
  EXPECT_EQ(MessageOf([&] { t.Append(); }), "Cannot modify a read-only dataset");
}

// Locate as the updater calls it, and how the driving index and the case
// rule pick the record.
TEST(TEdbTable, LocateOnTitelTitelSystemAndIssue) {
  EditionDatabase edition;
  TEdbTable k;
  OpenTable(k, "konsole");
  AppendCheat(k, "Tekken", "Playstation 1");
  AppendCheat(k, "tekken", "Playstation 2");
  AppendCheat(k, "Tekken", "Playstation 2");
  AppendCheat(k, "Halo", "XBox 360");
  TLocateOptions noCase;
  noCase.loCaseInsensitive = true;
  struct Case {
    const char* fields;
    Variant values;
    TLocateOptions options;
    int recNo;  // 0: not found
  };
  // The records are 1 Tekken on Playstation 1, 2 tekken and 3 Tekken on Playstation 2, and 4 Halo
  // on XBox 360. "TEKKEN" finds nothing exactly but record 1 without case. The pair Tekken and
  // Playstation 2 gives 3 exactly and 2 without case. Halo with Playstation 2 fails because both
  // values must be in the same record. "Te" as a partial key stops at 1.
  const Case cases[] = {
      {"titel", Variant("tekken"), {}, 2},
      {"titel", Variant("TEKKEN"), {}, 0},
      {"titel", Variant("TEKKEN"), noCase, 1},
      {"titel;system", Variant(std::vector<Variant>{Variant("Tekken"), Variant("Playstation 2")}), {}, 3},
      {"titel;system", Variant(std::vector<Variant>{Variant("tekken"), Variant("playstation 2")}), noCase, 2},
      {"titel;system", Variant(std::vector<Variant>{Variant("Halo"), Variant("Playstation 2")}), noCase, 0},
      {"System", Variant("XBox 360"), {}, 4},
      {"Titel", Variant("Te"), {.loCaseInsensitive = false, .loPartialKey = true}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    // Starting on record 4 shows that a search doesn't begin at the current record, and gives a
    // failed one a known position to keep.
    k.Last();
    bool found = k.Locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, c.recNo != 0) << c.fields << " "
                                   << (c.values.Type() == VarType::kText ? c.values.AsString() : "");
    EXPECT_EQ(k.RecNo(), c.recNo != 0 ? c.recNo : 4) << "a failed locate keeps the position";
  }

  TEdbTable u;
  OpenTable(u, "update");
  EXPECT_FALSE(u.Locate("Issue", Variant("HintForge 02/2010"), {}));  // empty table
  // AppendRecord takes the values in field order, here Issue and then Ok.
  u.AppendRecord({Variant("HintForge 01/2010"), Variant("Yes")});
  u.AppendRecord({Variant("HintForge 02/2010"), Variant("Yes")});
  EXPECT_FALSE(u.Locate("Issue", Variant("hintforge 02/2010"), {}));
  EXPECT_TRUE(u.Locate("Issue", Variant("hintforge 02/2010"), noCase));
  EXPECT_EQ(u.RecNo(), 2);
  EXPECT_EQ(u.Lookup("Issue", Variant("HintForge 01/2010"), "Ok").AsString(), "Yes");
  EXPECT_TRUE(u.Lookup("Issue", Variant("none"), "Ok").IsNull());
  // Both lookups, the one that matched and the one that gave null, left the current record alone.
  EXPECT_EQ(u.RecNo(), 2);

  // A wrong field name, text for an integer field and a nested array raise errors; false is kept
  // for a search that ran and found nothing.
  EXPECT_EQ(MessageOf([&] { u.Locate("Nope", Variant("x"), {}); }),
            "Error in RIrodEzurArurodo.InternalGetFieldNo - field \"Nope\" not found!");
  EXPECT_EQ(MessageOf([&] { k.Locate("Flag", Variant("many"), {}); }), "'many' is not a valid integer value");
  EXPECT_EQ(MessageOf([&] {
              k.Locate("Flag", Variant(std::vector<Variant>{Variant(std::vector<Variant>{})}), {});
            }),
            "DOdarEvuzivo.PrepareAndLocate - Unsupported variant type 8204");
  // An unset value raises nothing and just finds no record among the four titled ones.
  EXPECT_FALSE(k.Locate("Titel", Variant(), {}));
}

TEST(TEdbTable, ASecondDatasetSeesChangesOfTheFirst) {
  EditionDatabase edition;
  TEdbTable a, b;
  OpenTable(a, "cheat");
  OpenTable(b, "cheat");
  AppendCheat(a, "Doom");
  EXPECT_EQ(b.RecordCount(), 1);
  b.First();
  EXPECT_EQ(b.FieldByName("Titel").AsString(), "Doom");
  AppendCheat(a, "Quake");
  // b stood on the only record when a appended Quake, so Next has to pick up the new record
  // instead of reaching Eof.
  b.Next();
  EXPECT_FALSE(b.Eof());
  EXPECT_EQ(b.FieldByName("Titel").AsString(), "Quake");
}

TEST(TEdbTable, FilterPrefixRangeMasterAndFind) {
  EditionDatabase edition;
  TEdbTable t;
  OpenTable(t, "cheat");
  for (const char* title : {"Doom", "Doom*", "Dune", "Quake"}) AppendCheat(t, title);
  t.SetFilter("Titel = 'Doom*'");
  t.SetFiltered(true);
  // The star makes this a prefix test, which matches both "Doom" and "Doom*". With
  // foNoPartialCompare it is an ordinary character, and only "Doom*" is left.
  EXPECT_EQ(Titles(t), (std::vector<std::string>{"Doom", "Doom*"}));
  TFilterOptions whole;
  whole.foNoPartialCompare = true;
  t.SetFilterOptions(whole);
  EXPECT_EQ(Titles(t), (std::vector<std::string>{"Doom*"}));
  t.SetFilterOptions({});

  // A filter that does not parse keeps the old one.
  EXPECT_EQ(MessageOf([&] { t.SetFilter("Titel = 'Dune' and"); }), "Unexpected meet of \"\"  found");
  EXPECT_EQ(t.Filter(), "Titel = 'Doom*'");
  EXPECT_EQ(t.RecordCount(), 2);

  t.SetFilter("not (Titel like 'D%') or Titel = \"Dune\"");
  // The first part lets through Quake, the one title without a leading D, and the second adds
  // Dune. Text may stand in single or double quotes.
  EXPECT_EQ(Titles(t), (std::vector<std::string>{"Dune", "Quake"}));
  t.SetFiltered(false);
  EXPECT_EQ(t.RecordCount(), 4);

  // Find operations look for the filter's records even while not filtered.
  t.SetFilter("Titel >= 'Dune'");
  EXPECT_TRUE(t.FindFirst());
  EXPECT_EQ(t.FieldByName("Titel").AsString(), "Dune");
  EXPECT_TRUE(t.FindNext());
  EXPECT_EQ(t.FieldByName("Titel").AsString(), "Quake");
  // Quake is the last match, so there is no further one and FindNext returns false.
  EXPECT_FALSE(t.FindNext());
  EXPECT_TRUE(t.FindLast());
  EXPECT_EQ(t.FieldByName("Titel").AsString(), "Quake");

  t.SetIndexName("TitelIdx");
  // Both bounds belong to the range and are compared by the rule of the current index, which
  // ignores case, so DOOM to dune takes in Doom, Doom* and Dune.
  t.SetRange({Variant("DOOM")}, {Variant("dune")});
  EXPECT_EQ(Titles(t), (std::vector<std::string>{"Doom", "Doom*", "Dune"}));
  t.CancelRange();
  EXPECT_EQ(t.RecordCount(), 4);

  // A detail follows the master's current title.
  TEdbTable detail;
  detail.SetIndexName("TitelIdx");
  OpenTable(detail, "walk");
  for (const char* title : {"Quake", "Doom", "Quake"}) AppendCheat(detail, title);
  TDataSource source(&t);
  detail.SetMasterFields("Titel");
  detail.SetMasterSource(&source);
  t.SetIndexName("");
  t.Last();
  // With the master on Quake the detail shows its two Quake records. Moving the master to Doom
  // leaves one, and removing the master source brings back all three.
  EXPECT_EQ(detail.RecordCount(), 2);
  t.First();
  EXPECT_EQ(Titles(detail), (std::vector<std::string>{"Doom"}));
  detail.SetMasterSource(nullptr);
  EXPECT_EQ(detail.RecordCount(), 3);
}

// A filter no index serves is tested as the dataset moves on; counting,
// moving to the end, locating and changing records still see every record
// it lets through.
TEST(TEdbTable, AFilterWithoutAnIndexShowsTheSameRecordsWhileTestedOnTheWay) {
  EditionDatabase edition;
  TEdbTable k;
  OpenTable(k, "konsole");
  const char* systems[] = {"PC", "Wii", "PC", "Wii", "PC", "PC", "Wii"};
  for (int i = 0; i < 7; ++i) AppendCheat(k, "Game " + std::to_string(i), systems[i]);
  std::vector<std::string> pc = {"Game 0", "Game 2", "Game 4", "Game 5"};
  k.SetFilter("System = 'PC'");
  k.SetFiltered(true);
  EXPECT_EQ(Titles(k), pc);
  k.First();
  // Right after First the later records need not have been tested yet; the count still has to
  // cover all four matches.
  EXPECT_EQ(k.RecordCount(), 4);
  k.Last();
  EXPECT_EQ(k.FieldByName("Titel").AsString(), "Game 5");
  k.Prior();
  EXPECT_EQ(k.FieldByName("Titel").AsString(), "Game 4");
  // RecNo counts just the records the filter lets through, so Game 4 is third after Game 0 and
  // Game 2.
  EXPECT_EQ(k.RecNo(), 3);
  k.First();
  ASSERT_TRUE(k.Locate("Titel", Variant("Game 4"), {}));
  EXPECT_EQ(k.RecNo(), 3);
  // Game 3 is in the table, but its system is Wii, so a locate under this filter must not reach
  // it.
  EXPECT_FALSE(k.Locate("Titel", Variant("Game 3"), {}));

  // Deleting the first record moves the table's last record into its
  // place; the records not yet tested must not be taken by their old
  // numbers.
  k.SetFiltered(false);
  k.SetFiltered(true);
  // Switching the filter off and on has put the dataset back on the first match, Game 0, which is
  // the record deleted here.
  k.Delete();
  EXPECT_EQ(Titles(k), (std::vector<std::string>{"Game 2", "Game 4", "Game 5"}));
  k.SetFiltered(false);
  k.SetFiltered(true);
  k.Edit();
  // The current record is now Game 2. With its system changed it no longer passes the filter and
  // drops out, while the appended Game 7 passes and comes last.
  k.FieldByName("System").SetAsString("Wii");
  k.Post();
  AppendCheat(k, "Game 7", "PC");
  EXPECT_EQ(Titles(k), (std::vector<std::string>{"Game 4", "Game 5", "Game 7"}));
  k.SetFilter("System = 'Atari'");
  k.First();
  EXPECT_TRUE(k.Eof());
  EXPECT_EQ(k.RecordCount(), 0);
}

// A locate through an index finds the record of a long run of equal keys
// that comes first in the dataset's order, wherever it sits in the run: the
// systems fall as the records are appended, so the index holds each title's
// run in the reverse order.
TEST(TEdbTable, LocateFindsTheFirstOfALongRunOfEqualKeys) {
  EditionDatabase edition;
  TEdbTable k;
  OpenTable(k, "konsole");
  const char* titles[] = {"Doom", "doom", "Halo", "DOOM"};
  // The systems run from S99 down to S40. Three of every four titles are spellings of Doom, so
  // ignoring case gives one run of 45 equal keys, with 15 records of Halo beside it.
  for (int i = 0; i < 60; ++i) AppendCheat(k, titles[i % 4], "S" + std::to_string(99 - i));
  TLocateOptions noCase;
  noCase.loCaseInsensitive = true;
  ASSERT_TRUE(k.Locate("titel", Variant("halo"), noCase));
  EXPECT_EQ(k.FieldByName("System").AsString(), "S97");
  ASSERT_TRUE(
      k.Locate("titel;system", Variant(std::vector<Variant>{Variant("doom"), Variant("s96")}), noCase));
  // Record 4 is "DOOM" with S96, and without case it is the only one that matches both values.
  EXPECT_EQ(k.RecNo(), 4);
  const std::pair<const char*, const char*> firsts[] = {
      {"Doom", "S99"}, {"doom", "S98"}, {"DOOM", "S96"}, {"Doom", "S95"}};
  // Each pass deletes the record it found, so the next search must land on the following spelling
  // of Doom. S97 is missing from the list because it belongs to Halo.
  for (const auto& [title, system] : firsts) {
    ASSERT_TRUE(k.Locate("titel", Variant("dOOm"), noCase));
    EXPECT_EQ(k.FieldByName("Titel").AsString(), title);
    EXPECT_EQ(k.FieldByName("System").AsString(), system);
    k.Delete();
  }
  EXPECT_FALSE(k.Locate("titel", Variant("Dune"), noCase));
}

// After a change has moved records in the dataset's order, a locate through
// another index still lands on the record found, in short runs of equal keys
// of the current index and in runs longer than a search scans.
TEST(TEdbTable, LocateAfterChangesThatMoveRecords) {
  EditionDatabase edition;
  TEdbTable k;
  OpenTable(k, "konsole");
  // Every tenth record gets a system of its own, such as S30, and the other 180 share PS2. The
  // System index thus holds both single keys and one very long run.
  for (int i = 0; i < 200; ++i)
    AppendCheat(k, "Game " + std::to_string(i), i % 10 ? "PS2" : "S" + std::to_string(i));
  k.AddIndex("BySystem", "System", {});
  k.SetIndexName("BySystem");
  TLocateOptions noCase;  // through the TitelSystem index
  noCase.loCaseInsensitive = true;
  // Counts the position by stepping from the first record, independently of RecNo. It moves the
  // current record, which is why the loop locates the title again before editing.
  auto positionByWalk = [&](const std::string& title) {
    int p = 1;
    for (k.First(); !k.Eof(); k.Next(), ++p)
      if (k.FieldByName("Titel").AsString() == title) return p;
    return -1;
  };
  for (int i : {0, 5, 150, 30, 199, 77, 10}) {
    std::string title = "Game " + std::to_string(i);
    ASSERT_TRUE(k.Locate("Titel", Variant(title), noCase)) << title;
    EXPECT_EQ(k.FieldByName("Titel").AsString(), title);
    int found = k.RecNo();
    EXPECT_EQ(found, positionByWalk(title)) << title;
    ASSERT_TRUE(k.Locate("Titel", Variant(title), noCase));
    k.Edit();  // moves the record to another run of the System index
    // Records 0, 150, 30 and 10 move to S1000, S1150, S1030 and S1010. Records 5, 199 and 77
    // already hold PS2 and are posted with the same value.
    k.FieldByName("System").SetAsString(i % 2 ? "PS2" : "S" + std::to_string(1000 + i));
    k.Post();
  }
}

// A grid reads any row without moving the current record, and hears where
// rows came and went.
TEST(TEdbTable, ReadRowAndRowEvents) {
  EditionDatabase edition;
  TEdbTable t;
  OpenTable(t, "cheat");
  t.SetIndexName("TitelIdx");
  for (const char* title : {"Doom", "Quake"}) AppendCheat(t, title);
  // Records each row event with its row number. Rows count from 0, while RecNo counts from 1.
  struct Spy : TDataLink {
    std::vector<std::pair<TDataEvent, int>> events;
    void RowEvent(TDataEvent e, int row) override { events.emplace_back(e, row); }
  } spy;
  TDataSource source(&t);
  spy.SetDataSource(&source);
  t.First();
  std::string seen;
  // The callback sees the fields of row 1 for its duration only; afterwards the dataset is back on
  // Doom. Row 2 doesn't exist, so the next call returns false.
  EXPECT_TRUE(t.ReadRow(1, [&] { seen = t.FieldByName("Titel").AsString(); }));
  EXPECT_EQ(seen, "Quake");
  EXPECT_FALSE(t.ReadRow(2, [] {}));
  EXPECT_EQ(t.FieldByName("Titel").AsString(), "Doom");
  EXPECT_EQ(t.RecNo(), 1);

  spy.events.clear();
  AppendCheat(t, "Half-Life");  // sorts between the two
  ASSERT_FALSE(spy.events.empty());
  // Only the last two events are checked: the new row goes in at 1, between Doom and Quake, and
  // then the current record moves to it.
  EXPECT_EQ(spy.events[spy.events.size() - 2], std::make_pair(TDataEvent::deRowInserted, 1));
  EXPECT_EQ(spy.events.back(), std::make_pair(TDataEvent::deCurrentMoved, 1));
  spy.events.clear();
  t.Edit();
  t.FieldByName("Titel").SetAsString("Zork");
  t.Post();
  // A changed sort key is reported as a removal followed by an insertion. The new row is counted
  // after the removal: Doom 0, Quake 1, Zork 2.
  EXPECT_EQ(spy.events[0], std::make_pair(TDataEvent::deRowRemoved, 1));
  EXPECT_EQ(spy.events[1], std::make_pair(TDataEvent::deRowInserted, 2));
  spy.events.clear();
  t.Delete();
  EXPECT_EQ(spy.events[0], std::make_pair(TDataEvent::deRowRemoved, 2));
}

// EmptyTable empties the files instead of deleting record by record: the
// .dat keeps its headers, the blob files are cut, a second dataset on the
// table sees it, and new records take row identifiers after the old ones.
TEST(TEdbTable, EmptyTableEmptiesTheFiles) {
  EditionDatabase edition;
  TEdbTable t, other;
  OpenTable(t, "cheat");
  OpenTable(other, "cheat");
  for (const char* title : {"Doom", "Quake", "Myst"}) AppendCheat(t, title);
  TTableStore& store = *edition.Database().Manager();
  auto table = aaGetDataManager("cheat", &store);  // the datasets' own
  // One blob record for the Text memo of each of the three titles.
  ASSERT_EQ(table->Blobs().RecordCount(), 3);
  // The offset of the first record is the size a .dat file has when it holds headers and no
  // records.
  int64_t headersOnly = int64_t(table->Layout().DataOffset());

  t.Edit();
  t.FieldByName("Titel").SetAsString("Doom II");
  t.EmptyTable();  // posts the edit first
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.State(), TDataSetState::dsBrowse);
  other.First();
  EXPECT_TRUE(other.Eof());
  EXPECT_EQ(other.RecordCount(), 0);
  EXPECT_FALSE(other.Locate("titel", Variant("Doom II"), {}));
  // The three records took identifiers 1 to 3. Emptying doesn't restart the count, so the next one
  // is 4.
  EXPECT_EQ(table->NextRowId(), 4);
  // The test gives up its own hold on the data manager before the two datasets close, so that none
  // of its users is left when the file sizes are read.
  aaReleaseDataManager(table);
  table.reset();
  t.Close();
  other.Close();
  // The opened file is a temporary that goes away at the end of the expression, so measuring keeps
  // no file open.
  auto sizeOf = [&](const char* file) { return store.OpenTableFile(file, 0, true, false)->Size(); };
  EXPECT_EQ(sizeOf("cheat.dat"), headersOnly);
  EXPECT_EQ(sizeOf("cheat.bdf"), 0);

  OpenTable(t, "cheat");
  AppendCheat(t, "Zork");
  t.Close();
  OpenTable(t, "cheat");
  EXPECT_EQ(Titles(t), std::vector<std::string>{"Zork"});
  // The memo of a record added after the blob files were cut must read back in full, also after a
  // reopen.
  EXPECT_EQ(t.FieldByName("Text").AsString(), "text of Zork");
  EXPECT_TRUE(t.Locate("titel", Variant("zork"), {.loCaseInsensitive = true}));

  TEdbTable readOnly;
  readOnly.SetReadOnly(true);
  OpenTable(readOnly, "cheat");
  EXPECT_EQ(MessageOf([&] { readOnly.EmptyTable(); }),
            "Error in DOdarEvuzIvo.InternalDelete - table is read only.");
  EXPECT_EQ(readOnly.RecordCount(), 1);
}

// A table that cannot be opened gives the open result's message, the
// dataset stays closed and no byte of the table's files changes.
TEST(TEdbTable, ATableThatCannotOpenChangesNoByte) {
  EditionDatabase edition;
  {
    // The inner block ends this dataset, so the table is no longer open when the cases begin to
    // damage its files.
    TEdbTable make;
    make.SetDatabaseName("hintforge");
    make.SetTableName("secret");
    make.SetEncrypted(true);
    // This password belongs to the table alone and is separate from the one of the database.
    make.SetPassword("table-secret");
    make.FieldDefs().Add("Titel", TFieldType::ftString, 100);
    make.FieldDefs().Add("Text", TFieldType::ftMemo);
    make.CreateTable();
    make.Open();
    AppendCheat(make, "Doom");
  }
  TTableStore& store = *edition.Database().Manager();
  auto bytesOf = [&](const std::string& file) {
    auto f = store.OpenTableFile(file, 0, true, false);
    // A file that is gone reads as no bytes. The deleted .bdf therefore compares equal only if the
    // failed open doesn't write a new one with content.
    return f ? f->ReadAll() : std::vector<uint8_t>{};
  };
  const char* extensions[] = {".dat", ".idx", ".bif", ".bdf"};
  struct Case {
    const char* name;
    std::function<void()> damage;
    const char* password;
    const char* message;
  };
  const Case cases[] = {
      {"no password", [] {}, "", "DOdarEvuzivo.OpenTable - invalid password."},  // -2 is for design time
      {"wrong password", [] {}, "guess", "DOdarEvuzivo.OpenTable - invalid password."},
      {"damaged blob headers",
       [&] {
         auto f = store.OpenTableFile("secret.bif", 0, false, false);
         const uint8_t junk[8] = {0xde, 0xad, 0xbe, 0xef, 0xde, 0xad, 0xbe, 0xef};
         f->WriteAt(4, junk, sizeof junk);
       },
       "table-secret", "DOdarEvuzivo.OpenTable - table \"secret\" has a corrupted blob headers."},
      {"missing blob file", [&] { store.DeleteTableFile("secret.bdf", 0); }, "table-secret",
       "DOdarEvuzivo.OpenTable - table \"secret\" does not exist or some files of table are missed or "
       "locked."},
  };
  for (const Case& c : cases) {  // each damage adds to the ones before
    SCOPED_TRACE(c.name);
    // The damage comes before the snapshot, so the comparison covers only what the open itself
    // does. In the last case the .bif headers are still damaged, yet the missing file is the error
    // reported.
    c.damage();
    std::vector<std::vector<uint8_t>> before;
    for (const char* e : extensions) before.push_back(bytesOf(std::string("secret") + e));
    TEdbTable t;
    t.SetPassword(c.password);
    EXPECT_EQ(MessageOf([&] { OpenTable(t, "secret"); }), c.message);
    EXPECT_FALSE(t.Active());
    for (size_t i = 0; i < std::size(extensions); ++i)
      EXPECT_EQ(bytesOf(std::string("secret") + extensions[i]), before[i]) << extensions[i];
  }
}

TEST(TEdbTable, TableOperations) {
  EditionDatabase edition;
  TEdbTable t;
  OpenTable(t, "walk");
  AppendCheat(t, "Doom");
  // The dataset's own open state is refused with one message; a closed dataset whose table is open
  // elsewhere gets the busy message.
  EXPECT_EQ(MessageOf([&] { t.DeleteTable(); }),
            "Error in DOdarEvuzivo.InternalDeleteTable - table is opened.");
  TEdbTable other;
  other.SetDatabaseName("hintforge");
  other.SetTableName("walk");
  EXPECT_EQ(MessageOf([&] { other.DeleteTable(); }),
            "DOdarEvuzIvo.InternalDeleteTable - Table is busy, table walk");
  t.AddIndex("SeiteIdx", "Seite", {});
  EXPECT_NE(t.IndexDefs().Find("SeiteIdx"), nullptr);
  t.DeleteIndex("SeiteIdx");
  EXPECT_EQ(t.IndexDefs().Find("SeiteIdx"), nullptr);
  t.EmptyTable();
  EXPECT_EQ(t.RecordCount(), 0);
  t.Close();
  // Renaming works once t is closed. The dataset that renamed the table follows it to "walk2",
  // while t still names "walk", which no longer exists.
  other.RenameTable("walk2");
  EXPECT_FALSE(t.Exists());
  EXPECT_TRUE(other.Exists());
  other.DeleteTable();
  EXPECT_FALSE(other.Exists());
  TEdbTable zero;
  zero.SetDatabaseName("hintforge");
  zero.SetTableName("x");
  // A block size of zero is refused before a table is created. The dataset has no field
  // definitions either, but the block size is what gets reported.
  zero.SetBLOBBlockSize(0);
  EXPECT_EQ(MessageOf([&] { zero.CreateTable(); }),
            "DOdarEvuzIvo.InternalCreateTable - BlobBlockSize must be > 0");
}

}  // namespace
}  // namespace hf::test
