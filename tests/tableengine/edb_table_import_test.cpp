// TEdbTable's ImportTable and RestructureTable on an edition's database.
#include <gtest/gtest.h>

#include "dataset/data_source.h"
#include "edition_database.h"
#include "support/message_of.h"

namespace hf::test {
namespace {

// Leaves the dataset closed, which ImportTable, RestructureTable and changes to the definitions
// below rely on.
void Use(TEdbTable& t, const std::string& table) {
  t.SetDatabaseName("hintforge");
  t.SetTableName(table);
}

// Needs an open table; fields other than these three stay null.
void AddCheat(TEdbTable& t, const std::string& title, double adate) {
  t.Append();
  t.FieldByName("Titel").SetAsString(title);
  t.FieldByName("Text").SetAsString("text of " + title);
  t.FieldByName("ADate").SetAsFloat(adate);
  t.Post();
}

// Titel, Text and ADate of every record, in row identifier order.
std::vector<std::string> Rows(const std::string& table) {
  // Uses a dataset of its own that ends with the call, so it doesn't keep the table busy for a
  // later restructure. A null field gives an empty part, as in "Game 1||40001.5".
  TEdbTable t;
  Use(t, table);
  t.Open();
  std::vector<std::string> out;
  for (t.First(); !t.Eof(); t.Next())
    out.push_back(t.FieldByName("Titel").AsString() + "|" + t.FieldByName("Text").AsString() + "|" +
                  t.FieldByName("ADate").AsString());
  return out;
}

TEST(TEdbTableImport, CopiesDefinitionsAndRecordsAndLogsWhatItSkips) {
  // Declared before the datasets and therefore destroyed after them, since they work on its
  // database.
  EditionDatabase edition;
  TEdbTable source;
  Use(source, "source");
  source.FieldDefs().Add("Titel", TFieldType::ftString, 100);
  source.FieldDefs().Add("Text", TFieldType::ftMemo);
  source.FieldDefs().Add("ADate", TFieldType::ftFloat);
  source.FieldDefs().Add("Price", TFieldType::ftBCD);
  source.FieldDefs().Add("Raw", TFieldType::ftBytes, 8);
  source.CreateTable();
  source.Open();
  for (int i = 0; i < 3; ++i) {
    source.Append();
    source.FieldByName("Titel").SetAsString("Game " + std::to_string(i));
    // Record 1 gets no Text, so the import also has to carry a null memo across.
    if (i != 1) source.FieldByName("Text").SetAsString("press " + std::to_string(i));
    source.FieldByName("ADate").SetAsFloat(40000.5 + i);
    source.FieldByName("Price").SetAsFloat(1.25 * i);
    source.Post();
  }
  TIndexDefs indexes;
  TIndexOptions noCase;
  noCase.ixCaseInsensitive = true;
  indexes.Add("TitelIdx", "Titel", noCase);
  // Titel can be imported but Raw can't, and one skipped field is enough to drop the whole index.
  indexes.Add("RawIdx", "Titel;Raw", {});

  TDataSource ds(&source);
  TEdbTable target;
  Use(target, "imported");
  std::string log;
  target.ImportTable(&ds, &indexes, log);
  EXPECT_EQ(log,
            "Field type not supported! FieldName = Raw. Field skipped.\r\n"
            "Index contains skipped field! IndexName = RawIdx. Index skipped.\r\n");
  // The target ends closed although records were written to it, while the source, open before the
  // call, stays open.
  EXPECT_FALSE(target.Active());
  EXPECT_TRUE(source.Active());

  target.Open();
  // Five source fields less the skipped Raw leave four, and the ftBCD field arrives as ftFloat.
  ASSERT_EQ(target.FieldCount(), 4);
  EXPECT_EQ(target.FieldByName("Price").DataType(), TFieldType::ftFloat);
  EXPECT_EQ(target.FindField("Raw"), nullptr);
  ASSERT_NE(target.IndexDefs().Find("TitelIdx"), nullptr);
  EXPECT_EQ(target.IndexDefs().Find("RawIdx"), nullptr);
  EXPECT_EQ(target.RecordCount(), 3);
  // Neither the field name nor the value has the stored case. Record 1 holds 1.25 * 1 as its price
  // and no text.
  ASSERT_TRUE(target.Locate("titel", Variant("GAME 1"), {.loCaseInsensitive = true}));
  EXPECT_TRUE(target.FieldByName("Text").IsNull());
  EXPECT_DOUBLE_EQ(target.FieldByName("Price").AsFloat(), 1.25);
  target.Close();
  EXPECT_EQ(Rows("imported"), (std::vector<std::string>{"Game 0|press 0|40000.5", "Game 1||40001.5",
                                                        "Game 2|press 2|40002.5"}));
}

TEST(TEdbTableImport, Errors) {
  EditionDatabase edition;
  TEdbTable target;
  Use(target, "imported");
  std::string log;
  EXPECT_EQ(MessageOf([&] { target.ImportTable(nullptr, nullptr, log); }),
            "Error in DOdarEvuzivo.ImportTable - dataSource 0 pointer.");
  // A data source that exists but has no dataset is told apart from a null data source by its own
  // message.
  TDataSource empty;
  EXPECT_EQ(MessageOf([&] { target.ImportTable(&empty, nullptr, log); }),
            "Error in DOdarEvuzivo.ImportTable - dataSet 0 pointer.");

  TEdbTable bytesOnly;
  Use(bytesOnly, "bytesonly");
  bytesOnly.FieldDefs().Add("Raw", TFieldType::ftBytes, 4);
  bytesOnly.CreateTable();
  TDataSource ds(&bytesOnly);
  // Raw is the only field and gets skipped, so nothing is left to create. The call throws, yet the
  // log still tells why, and neither a target table nor an open source remains.
  EXPECT_EQ(MessageOf([&] { target.ImportTable(&ds, nullptr, log); }), "Cannot create table without fields");
  EXPECT_EQ(log,
            "Field type not supported! FieldName = Raw. Field skipped.\r\n"
            "All fields in table were skipped, so table is also skipped.\r\n");
  EXPECT_FALSE(target.Exists());
  EXPECT_FALSE(bytesOnly.Active());  // opened for the import, closed again

  TEdbTable cheat, busy;
  Use(cheat, "cheat");
  TDataSource cheats(&cheat);
  // Emptied so that the next check sees only what the import of "cheat" logs, which is nothing.
  log.clear();
  target.ImportTable(&cheats, nullptr, log);
  EXPECT_EQ(log, "");
  Use(busy, "imported");
  busy.Open();
  // Here the importing dataset itself is open. Further down "same" is closed, but "busy" still
  // holds the table, which gives the other message.
  EXPECT_EQ(MessageOf([&] { busy.ImportTable(&cheats, nullptr, log); }),
            "Error in DOdarEvuzivo.InternalImportTable - table is opened.");
  TEdbTable same;
  Use(same, "imported");
  EXPECT_EQ(MessageOf([&] { same.ImportTable(&cheats, nullptr, log); }),
            "DOdarEvuzIvo.InternalImportTable - Table is busy, table imported");
}

TEST(TEdbTableRestructure, KeepsTheRecordsUnderNewDefinitions) {
  EditionDatabase edition;
  TEdbTable t;
  Use(t, "cheat");
  t.Open();
  AddCheat(t, "Doom", 40000);
  AddCheat(t, "Quake", 40001);
  t.Close();

  // The definitions are a complete replacement: a field that isn't added again, such as Seite, is
  // dropped with its data. Records keep the values of fields whose names appear in both versions.
  t.FieldDefs().Clear();
  t.FieldDefs().Add("Titel", TFieldType::ftString, 120);
  t.FieldDefs().Add("Text", TFieldType::ftMemo);
  t.FieldDefs().Add("ADate", TFieldType::ftFloat);
  t.FieldDefs().Add("Rating", TFieldType::ftInteger);
  t.IndexDefs().Clear();
  t.IndexDefs().Add("RatingIdx", "Rating", {});
  t.RestructureTable();
  EXPECT_EQ(t.TableName(), "cheat");
  EXPECT_EQ(Rows("cheat"),
            (std::vector<std::string>{"Doom|text of Doom|40000", "Quake|text of Quake|40001"}));
  t.Open();
  EXPECT_EQ(t.FieldCount(), 4);
  EXPECT_EQ(t.FindField("Seite"), nullptr);
  // Rating is new, so the records copied from the old table have no value for it.
  EXPECT_TRUE(t.FieldByName("Rating").IsNull());
  EXPECT_NE(t.IndexDefs().Find("RatingIdx"), nullptr);
  EXPECT_EQ(MessageOf([&] { t.RestructureTable(); }),
            "Error in DOdarEvuzivo.InternalRestructureTable - table is opened.");
  TEdbTable other;
  Use(other, "cheat");
  // This dataset is closed, but t still has the table open, so the restructure is refused as busy
  // instead of as opened.
  EXPECT_EQ(MessageOf([&] { other.RestructureTable(); }),
            "DOdarEvuzIvo.InternalRestructureTable - Table is busy, table cheat");
  t.Close();
  // The old table is kept under the name plus "_backup" during the work; after a success it has to
  // be gone.
  TEdbTable backup;
  Use(backup, "cheat_backup");
  EXPECT_FALSE(backup.Exists());
}

// A failure while creating or while copying puts the old table back.
TEST(TEdbTableRestructure, FailureRestoresTheTable) {
  EditionDatabase edition;
  TEdbTable t;
  Use(t, "walk");
  t.Open();
  AddCheat(t, "Myst", 40000);
  t.Close();
  // Taken before either attempt, so both failures are measured against the same untouched records.
  const std::vector<std::string> before = Rows("walk");

  t.FieldDefs().Clear();
  // An empty field name makes the creation of the new table fail, before a record is copied.
  t.FieldDefs().Add("", TFieldType::ftString, 10);
  EXPECT_EQ(MessageOf([&] { t.RestructureTable(); }),
            "Error in DOdarEvuzivo.RestructureTable - RIrodEzurArurodo.CreateTable - field name is empty.");
  EXPECT_EQ(Rows("walk"), before);

  t.FieldDefs().Clear();
  t.FieldDefs().Add("Titel", TFieldType::ftString, 100);
  t.FieldDefs().Add("Text", TFieldType::ftMemo);
  t.FieldDefs().Add("ADate", TFieldType::ftFloat);
  t.FieldDefs().Add("Owner", TFieldType::ftString, 20, true);  // the old records have none
  t.IndexDefs().Clear();
  // The new table can be created here, and the failure comes when the first old record is saved
  // without an Owner. The cause is appended to the restructure message.
  EXPECT_EQ(MessageOf([&] { t.RestructureTable(); }),
            "Error in DOdarEvuzivo.RestructureTable - error while saving data. Restructure aborted. "
            "Field 'Owner' must have a value");
  EXPECT_EQ(Rows("walk"), before);
  TEdbTable backup;
  Use(backup, "walk_backup");
  EXPECT_FALSE(backup.Exists());
  t.Open();
  // Rows compares just three columns that the failed definitions also had. Seite was missing from
  // those, so finding it shows that the old structure came back too.
  EXPECT_NE(t.FindField("Seite"), nullptr);
}

}  // namespace
}  // namespace hf::test
