/*
 * Runs TMiniTable against table files in a temporary directory, going through the dataset calls an
 * application would make. The fixture creates an empty table from CheatSchema, Open attaches a
 * component to it, Add stores records through Append, field setters and Post, and Titles reads
 * them back in the order and under the filter in force. Components are local to a test while the
 * file on disk persists, so closing and opening again shows what was really stored. Expected
 * values rest on the rows a test adds and on their order in the primary index, where upper case
 * sorts before lower case.
 */
#include "minitable/mini_table.h"

#include <gtest/gtest.h>

#include <functional>

#include "dataset/data_source.h"
#include "dataset/typed_fields.h"
#include "minitable/mtb_errors.h"
#include "minitable/table_writer.h"
#include "platform/file.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

using test::TempDir;

// The console-cheat layout of an issue: title, text, date, page, system, kind.
TableSchema CheatSchema(bool withDefault = false) {
  TableSchema s;
  s.version = 4.0;
  // A string size counts the terminating zero, so the 81 given for Titel appears as size 80 once
  // the table is open.
  s.fields = {{"Titel", 'S', 81}, {"Text", 'M'}, {"Date", 'D'},  {"Seite", 'I'}, {"System", 'S', 31},
              {"art", 'S', 21},   {"Nr", 'A'},   {"Preis", 'R'}, {"Neu", 'B'}};
  // The fields are picked by position: 5 is art and 3 is Seite. Inserting or reordering fields
  // above moves the default and the limits to other fields unless these numbers follow.
  if (withDefault) {
    s.fields[5].defaultValue = "Cheat";
    s.fields[3].minimum = "1";
    s.fields[3].maximum = "999";
  }
  // The last number holds the index options. An opened table reports 1 as ixPrimary and 4 as
  // ixCaseInsensitive.
  s.indexes = {{"Primary", {"Titel", "System"}, 1}, {"TitelNoCase", {"Titel"}, 4}};
  return s;
}

// Gives every test a fresh, empty table with the default and the limits set, so no test depends on
// rows left by another.
class MiniTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("kons.mti");
    CreateTable(path_, CheatSchema(true));
  }

  void Open(TMiniTable& t, bool readOnly = false) {
    t.SetTableName(path_);
    t.SetReadOnly(readOnly);
    t.Open();
  }

  // Stores one record through the full Append and Post cycle. Titel and System together form the
  // primary key, so callers vary at least one of them; the page often serves as the mark by which
  // a test recognises the row.
  void Add(TMiniTable& t, const std::string& title, const std::string& system, int page,
           const std::string& text = "") {
    t.Append();
    t.FieldByName("Titel").SetAsString(title);
    t.FieldByName("System").SetAsString(system);
    t.FieldByName("Seite").SetAsInteger(page);
    // The day is derived from the page and stays within 1 to 28, valid for January: page 40 gives
    // 40 % 28 + 1 = 13.
    t.FieldByName("Date").SetAsDateTime(EncodeDate(2010, 1, page % 28 + 1));
    // Without a text the memo is not touched at all, which leaves it null.
    if (!text.empty()) t.FieldByName("Text").SetAsString(text);
    t.Post();
  }

  // Collects titles from First to Eof, so it moves the cursor and leaves it at the end. Eof is
  // tested before the first read, so an empty or fully filtered table gives an empty list. Tests
  // that need a certain record afterwards must position again.
  std::vector<std::string> Titles(TMiniTable& t) {
    std::vector<std::string> out;
    t.First();
    while (!t.Eof()) {
      out.push_back(t.FieldByName("Titel").AsString());
      t.Next();
    }
    return out;
  }

  TempDir dir_;
  std::string path_;
};

TEST_F(MiniTableTest, OpenBuildsDefinitionsFromTheTable) {
  TMiniTable t;
  Open(t);
  ASSERT_EQ(t.FieldDefs().Count(), 9);
  EXPECT_EQ(t.FieldDefs()[0].name, "Titel");
  EXPECT_EQ(t.FieldDefs()[0].size, 80);
  EXPECT_EQ(t.FieldDefs()[1].dataType, TFieldType::ftMemo);
  EXPECT_EQ(t.FieldDefs()[2].dataType, TFieldType::ftDateTime);
  EXPECT_EQ(t.FieldDefs()[6].dataType, TFieldType::ftAutoInc);
  EXPECT_EQ(t.FieldDefs()[7].dataType, TFieldType::ftFloat);
  EXPECT_EQ(t.FieldDefs()[8].dataType, TFieldType::ftBoolean);
  ASSERT_EQ(t.IndexDefs().Count(), 2);
  EXPECT_EQ(t.IndexDefs()[0].fields, "Titel;System");
  EXPECT_TRUE(t.IndexDefs()[0].options.ixPrimary);
  EXPECT_TRUE(t.IndexDefs()[1].options.ixCaseInsensitive);
  EXPECT_TRUE(t.FieldByName("Nr").ReadOnly());
  EXPECT_EQ(t.FieldByName("art").DefaultExpression(), "Cheat");
  EXPECT_EQ(static_cast<TIntegerField&>(t.FieldByName("Seite")).MaxValue(), 999);
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_EQ(t.RecordCount(), 0);
  // With no record to stand on RecNo is -1; in a table with rows it counts from 1.
  EXPECT_EQ(t.RecNo(), -1);
  EXPECT_EQ(t.About, "V5.2");
  t.Close();
  EXPECT_FALSE(t.Engine().IsOpen());
}

TEST_F(MiniTableTest, OpenFailures) {
  TMiniTable t;
  t.SetTableName(dir_.File("missing.mti"));
  try {
    t.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "File not found: " + dir_.File("missing.mti"));
  }
  EXPECT_FALSE(t.Active());

  // The same component is used again after the failed open. This time the file is found and the
  // index name is wrong, so the failure comes later, and the engine must be closed again as well
  // as the dataset left inactive.
  t.SetTableName(path_);
  t.SetIndexName("NoSuchIndex");
  try {
    t.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "NoSuchIndex is not a valid index name");
  }
  EXPECT_FALSE(t.Active());
  EXPECT_FALSE(t.Engine().IsOpen());

  // A persistent field bound to a table field of another name.
  TMiniTable p;
  // The component takes ownership of the field; the reference stays usable because p outlives its
  // use here. Field number 1 binds it to the first table field, Titel, whose name then has to
  // match.
  auto& f = p.AddField(std::make_unique<TStringField>(80));
  f.SetFieldName("Title");
  f.SetFieldNo(1);
  p.SetTableName(path_);
  try {
    p.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(),
              "The dataset field name does not match the underlying table field name"
              "Persistant field: Title - Table field Titel");
  }
  // Differing only in case binds.
  f.SetFieldName("TITEL");
  p.Open();
  // With a persistent field present, Open adds no fields for the other eight columns.
  EXPECT_EQ(p.FieldCount(), 1);
}

// Holds the table open in a second process, so that the lock is met as it would be between two
// programs. The two signals fix the order: the child has the table before the parent tries, and
// keeps it until the parent has seen the failure.
TEST_F(MiniTableTest, LockedTableGivesTheExclusiveUseMessageAfterRetries) {
  test::Signal opened, done;
  test::ChildProcess child([&] {
    TMiniTable holder;
    holder.SetTableName(path_);
    holder.Open();
    opened.Notify();
    // The wait is bounded, so the child ends even if the parent stops early on a failed assertion
    // and never signals.
    done.Await(10000);
    return 0;
  });
  ASSERT_TRUE(opened.Await(10000));
  TMiniTable t;
  t.SetTableName(path_);
  // Limits the repeated attempts, so the open gives up and raises while the child still holds the
  // table.
  t.OpenRetryCount = 2;
  try {
    t.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), path_ + " cannot be opened for exclusive use.");
  }
  EXPECT_FALSE(t.Active());
  done.Notify();
  // Waiting for the child to exit comes before the next open: its table is released when holder is
  // destroyed, not when the signal is sent.
  EXPECT_EQ(child.Wait(), 0);
  t.Open();  // free again
  EXPECT_TRUE(t.Active());
}

TEST_F(MiniTableTest, AppendEditPostAndNavigationOnRealFiles) {
  {
    TMiniTable t;
    Open(t);
    Add(t, "Tekken", "Playstation", 12, "Press L1+R1.");
    Add(t, "Halo 3", "X.Box 360", 40, "Type IDKFA.");
    Add(t, "Gran Turismo", "Playstation", 7);
    EXPECT_EQ(t.RecordCount(), 3);
    // Rows come back in primary key order, not in the order they were added.
    EXPECT_EQ(Titles(t), (std::vector<std::string>{"Gran Turismo", "Halo 3", "Tekken"}));
    t.First();
    EXPECT_EQ(t.RecNo(), 1);
    t.Last();
    EXPECT_EQ(t.RecNo(), t.RecordCount());
    EXPECT_TRUE(t.Eof());

    // Default from the definition, AutoInc from the engine.
    t.First();
    EXPECT_EQ(t.FieldByName("art").AsString(), "Cheat");
    EXPECT_FALSE(t.FieldByName("Nr").IsNull());

    // Edits a record in the middle of the index and sets fields of several types at once. Preis
    // and Neu were left unset by Add, while Text and Seite replace stored values.
    t.Locate("Titel", Variant("Halo 3"), {});
    t.Edit();
    t.FieldByName("Text").SetAsString("Type IDDQD.");
    t.FieldByName("Seite").SetAsInteger(41);
    t.FieldByName("Preis").SetAsFloat(19.5);
    t.FieldByName("Neu").SetAsBoolean(true);
    t.Post();
    t.Close();
  }
  // A second component reads everything from the files, so nothing can come from buffers of the
  // first one.
  TMiniTable t;
  Open(t, true);
  ASSERT_TRUE(t.Locate("Titel", Variant("Halo 3"), {}));
  EXPECT_EQ(t.FieldByName("Text").AsString(), "Type IDDQD.");
  EXPECT_EQ(t.FieldByName("Seite").AsInteger(), 41);
  EXPECT_DOUBLE_EQ(t.FieldByName("Preis").AsFloat(), 19.5);
  EXPECT_TRUE(t.FieldByName("Neu").AsBoolean());
  // The date still derives from page 40, the value given to Add, because the edit to 41 changed
  // Seite alone: 13 January.
  EXPECT_EQ(t.FieldByName("Date").AsDateTime(), EncodeDate(2010, 1, 40 % 28 + 1));
  ASSERT_TRUE(t.Locate("Titel", Variant("Tekken"), {}));
  EXPECT_EQ(t.FieldByName("Text").AsString(), "Press L1+R1.");
  EXPECT_THROW(t.Edit(), EDatabaseError);  // opened read-only
}

TEST_F(MiniTableTest, EmptyStringStoresNullAndMinMaxAreEnforced) {
  TMiniTable t;
  Open(t);
  t.Append();
  t.FieldByName("Titel").SetAsString("Rayman");
  t.FieldByName("System").SetAsString("");
  // 1000 exceeds the maximum of 999 and is refused on assignment, not at Post. The field keeps its
  // null, so the Post below succeeds.
  EXPECT_THROW(t.FieldByName("Seite").SetAsInteger(1000), EDatabaseError);
  t.Post();
  EXPECT_TRUE(t.FieldByName("System").IsNull());
  // A null string reads as empty text, so IsNull is needed to tell that nothing is stored.
  EXPECT_EQ(t.FieldByName("System").AsString(), "");
  EXPECT_TRUE(t.FieldByName("Seite").IsNull());
  EXPECT_TRUE(t.FieldByName("Text").IsNull());
}

TEST_F(MiniTableTest, LocateOnOneAndTwoFields) {
  TMiniTable t;
  Open(t);
  Add(t, "Bubble Pop", "Wii", 1);
  Add(t, "BUBBLE POP", "PSP", 2);
  Add(t, "Doom", "X.Box 360", 3);
  Add(t, "Doom", "Playstation", 4);
  Add(t, "Dr. Brain's Lab", "Nintendo DS", 5);

  struct Case {
    const char* fields;
    Variant values;
    TLocateOptions options;
    int page;  // 0: not found
  };
  // The page identifies the row found. In primary order the pages run 2, 1, 4, 3, 5: the two Doom
  // rows share a title and Playstation sorts before X.Box 360, so the partial key "Do" lands on
  // page 4.
  std::vector<Case> cases = {
      {"Titel", Variant("BUBBLE POP"), {}, 2},
      {"Titel", Variant("bubble pop"), {}, 0},
      {"titel", Variant("bubble pop"), {.loCaseInsensitive = true}, 2},  // first in index order
      {"Titel", Variant("dr. b"), {.loCaseInsensitive = true, .loPartialKey = true}, 5},
      {"Titel", Variant("Do"), {.loPartialKey = true}, 4},
      {"Titel;System", Variant(std::vector<Variant>{Variant("Doom"), Variant("X.Box 360")}), {}, 3},
      {"Titel;System", Variant(std::vector<Variant>{Variant("Doom"), Variant("Wii")}), {}, 0},
      {"System", Variant(""), {}, 0},  // empty text looks for null
  };
  for (const Case& c : cases) {
    // Every case starts from the first row, page 2. A failed Locate must leave the cursor there,
    // which could not be checked if it still stood on the previous case's hit.
    t.First();
    bool found = t.Locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, c.page != 0) << c.fields << " " << c.values.AsString();
    if (found) {
      EXPECT_EQ(t.FieldByName("Seite").AsInteger(), c.page) << c.values.AsString();
    } else {
      EXPECT_EQ(t.FieldByName("Seite").AsInteger(), 2) << "cursor stays";  // "BUBBLE POP" sorts first
    }
  }
  // Lookup returns the result field's value instead of moving to the record, and a null Variant
  // when no record matches.
  EXPECT_EQ(t.Lookup("Titel;System", Variant(std::vector<Variant>{Variant("Doom"), Variant("Playstation")}),
                     "Seite"),
            Variant(4));
  EXPECT_TRUE(t.Lookup("Titel", Variant("Quake"), "Seite").IsNull());
  try {
    t.Locate("Nope", Variant("x"), {});
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'Nope' not found");
  }
}

TEST_F(MiniTableTest, LocatePostsAPendingEditAndCloseDiscardsIt) {
  TMiniTable t;
  Open(t);
  Add(t, "Alpha", "Wii", 1);
  Add(t, "Beta", "Wii", 2);
  t.First();
  t.Edit();
  t.FieldByName("Seite").SetAsInteger(11);
  // Moving away from a record being edited posts it first, so page 11 is stored and the state is
  // back to browse.
  EXPECT_TRUE(t.Locate("Titel", Variant("Beta"), {}));
  EXPECT_EQ(t.State(), TDataSetState::dsBrowse);
  t.Edit();
  t.FieldByName("Seite").SetAsInteger(22);
  // Close does not post: the pending 22 is dropped and Beta keeps page 2 after reopening.
  t.Close();
  Open(t);
  EXPECT_EQ(t.Lookup("Titel", Variant("Alpha"), "Seite"), Variant(11));
  EXPECT_EQ(t.Lookup("Titel", Variant("Beta"), "Seite"), Variant(2));
}

TEST_F(MiniTableTest, CancelDeleteAndBookmarks) {
  TMiniTable t;
  Open(t);
  for (int i = 1; i <= 5; ++i) Add(t, "Game " + std::to_string(i), "Wii", i, "text " + std::to_string(i));
  // Record numbers follow the index from 1, so 2 is "Game 2".
  t.SetRecNo(2);
  TBookmark two = t.GetBookmark();
  t.Edit();
  t.FieldByName("Text").SetAsString("changed");
  // Cancel has to undo the memo as well as the record's own fields. The cancelled append after it
  // covers a memo written for a record that never gets stored.
  t.Cancel();
  EXPECT_EQ(t.FieldByName("Text").AsString(), "text 2");
  t.Append();
  t.FieldByName("Text").SetAsString("never stored");
  t.Cancel();
  EXPECT_EQ(t.RecordCount(), 5);
  t.Last();
  t.GotoBookmark(two);
  EXPECT_EQ(t.FieldByName("Titel").AsString(), "Game 2");
  EXPECT_TRUE(t.BookmarkValid(two));
  // After the delete the cursor stands on the record that followed, "Game 3". The bookmark now
  // names a deleted record and going to it must raise, not land on a neighbour.
  t.Delete();
  EXPECT_EQ(t.RecordCount(), 4);
  EXPECT_EQ(t.FieldByName("Titel").AsString(), "Game 3");
  EXPECT_EQ(Titles(t), (std::vector<std::string>{"Game 1", "Game 3", "Game 4", "Game 5"}));
  EXPECT_THROW(t.GotoBookmark(two), EDatabaseError);
  ASSERT_TRUE(t.Locate("Titel", Variant("Game 5"), {}));
  EXPECT_EQ(t.FieldByName("Text").AsString(), "text 5");
}

TEST_F(MiniTableTest, EmptyTableLeavesItOpenAndEmpty) {
  TMiniTable t;
  Open(t);
  // The long memos make sure there is blob data to discard. The memo stored after emptying must
  // read back as exactly "short", with nothing left over from them.
  for (int i = 1; i <= 3; ++i) Add(t, "Game " + std::to_string(i), "Wii", i, std::string(2000, 'x'));
  t.First();
  t.Edit();
  t.FieldByName("Seite").SetAsInteger(99);
  // Called with an edit pending, which must neither block the emptying nor bring its record back.
  t.EmptyTable();
  EXPECT_TRUE(t.Active());
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_TRUE(t.Eof());
  Add(t, "After", "Wii", 1, "short");
  EXPECT_EQ(Titles(t), (std::vector<std::string>{"After"}));
  EXPECT_EQ(t.FieldByName("Text").AsString(), "short");
}

TEST_F(MiniTableTest, BlobStreamsFollowTheRecordState) {
  TMiniTable t;
  Open(t);
  Add(t, "Zelda", "Wii", 1, "Go north.");
  auto& text = static_cast<TBlobField&>(t.FieldByName("Text"));
  try {
    // Opening a stream for writing checks the dataset state at once, before any byte is written.
    t.CreateBlobStream(text, TBlobStreamMode::bmWrite);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Dataset not in edit or insert mode");
  }
  auto s = t.CreateBlobStream(text, TBlobStreamMode::bmRead);
  EXPECT_EQ(s->Size(), 9);
  // "Go north." has 9 bytes, so 6 back from the end is offset 3, where "north." begins.
  s->Seek(-6, SeekOrigin::kEnd);
  char buf[6];
  EXPECT_EQ(s->Read(buf, 6), 6);
  EXPECT_EQ(std::string(buf, 6), "north.");
  s.reset();
  t.Edit();
  {
    // bmReadWrite keeps the present text, and the seek to the end makes the write append to it.
    // The block ends the stream's life before the record is posted.
    auto w = t.CreateBlobStream(text, TBlobStreamMode::bmReadWrite);
    w->Seek(0, SeekOrigin::kEnd);
    w->WriteText(" Then east.");
  }
  EXPECT_TRUE(text.Modified());
  t.Post();
  t.Close();
  Open(t);
  EXPECT_EQ(t.FieldByName("Text").AsString(), "Go north. Then east.");
  t.Edit();
  // Empty text makes a memo null, just as it does a string field.
  t.FieldByName("Text").SetAsString("");
  t.Post();
  EXPECT_TRUE(t.FieldByName("Text").IsNull());
}

TEST_F(MiniTableTest, OnFilterRecordAndFindOperations) {
  TMiniTable t;
  Open(t);
  // Odd numbers are Wii and even ones PSP, so the handler accepts games 2, 4 and 6.
  for (int i = 1; i <= 6; ++i) Add(t, "Game " + std::to_string(i), i % 2 ? "Wii" : "PSP", i);
  t.SetOnFilterRecord(
      [](TDataSet& d, bool& accept) { accept = d.FieldByName("System").AsString() == "PSP"; });
  // The Find calls apply the handler although Filtered is off, and leave it off: RecordCount still
  // covers all 6 rows.
  EXPECT_TRUE(t.FindFirst());
  EXPECT_EQ(t.FieldByName("Titel").AsString(), "Game 2");
  EXPECT_TRUE(t.FindNext());
  EXPECT_EQ(t.FieldByName("Titel").AsString(), "Game 4");
  EXPECT_TRUE(t.FindLast());
  EXPECT_EQ(t.FieldByName("Titel").AsString(), "Game 6");
  EXPECT_FALSE(t.Filtered());
  EXPECT_EQ(t.RecordCount(), 6);

  t.SetFiltered(true);
  EXPECT_EQ(Titles(t), (std::vector<std::string>{"Game 2", "Game 4", "Game 6"}));
  EXPECT_EQ(t.RecordCount(), 3);
  // A handler replaced while filtering is on takes effect at once. With nothing accepted the
  // cursor is at both ends.
  t.SetOnFilterRecord([](TDataSet&, bool& accept) { accept = false; });
  EXPECT_TRUE(t.Bof() && t.Eof());
  EXPECT_EQ(t.RecordCount(), 0);
  t.SetFiltered(false);
  EXPECT_EQ(t.RecordCount(), 6);
}

TEST_F(MiniTableTest, FilterTextThroughTheComponent) {
  TMiniTable t;
  Open(t);
  int page = 1;
  // Pages number the titles in this order: abc 1, ABX 2, ab 3, Abby 4, b 5. Later filters on Seite
  // rely on it.
  for (const char* title : {"abc", "ABX", "ab", "Abby", "b"}) Add(t, title, "Wii", page++);
  t.Append();
  t.FieldByName("System").SetAsString("Wii");  // a record without a title
  t.Post();

  t.SetFilter("Titel = 'ab*'");
  EXPECT_EQ(t.RecordCount(), 6);  // stored only while not filtered
  t.SetFiltered(true);
  // The trailing asterisk matches any ending, including none, and case counts here, so ABX and
  // Abby stay out.
  EXPECT_EQ(Titles(t), (std::vector<std::string>{"ab", "abc"}));
  t.SetFilterOptions({.foCaseInsensitive = true, .foNoPartialCompare = true});
  // With partial comparison off the same filter text matches only the title that is exactly "ab".
  EXPECT_EQ(Titles(t), (std::vector<std::string>{"ab"}));
  t.SetFilterOptions({.foCaseInsensitive = true});
  EXPECT_EQ(Titles(t), (std::vector<std::string>{"ABX", "Abby", "ab", "abc"}));
  t.SetFilterOptions({});
  t.SetFilter("Titel = NULL");
  EXPECT_EQ(t.RecordCount(), 1);
  EXPECT_TRUE(t.FieldByName("Titel").IsNull());
  t.SetFilter("(Seite > 2) AND NOT (Titel = 'b')");
  // Pages above 2 are ab, Abby and b, and NOT removes b. The record without a title has no page
  // either and does not pass the comparison.
  EXPECT_EQ(Titles(t), (std::vector<std::string>{"Abby", "ab"}));

  // A text that does not parse raises and keeps the previous filter in force.
  struct Case {
    const char* filter;
    const char* message;
  };
  for (const Case& c :
       {Case{"Titel = 'ab", "Unterminated string constant"}, Case{"[Titel = 'a'", "Unterminated field name"},
        Case{"Titel # 'a'", "Invalid filter expression character: '#'"},
        Case{"Titel = 'a' AND", "Expression expected but nothing found"},
        Case{"'ab' = Titel", "Error in filter expression evaluation"},
        Case{"True", "Error in filter expression evaluation"},
        Case{"Titel > NULL", "Filter expression error. <> operators not valid for null comparisons"},
        Case{"Nope = 1", "Field 'Nope' not found"}}) {
    // Each bad text is set while a good filter is active. Both the Filter text and the visible
    // rows are compared afterwards, since one could be kept while the other is lost.
    try {
      t.SetFilter(c.filter);
      ADD_FAILURE() << c.filter;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.filter;
    }
    EXPECT_EQ(t.Filter(), "(Seite > 2) AND NOT (Titel = 'b')");
    EXPECT_EQ(Titles(t), (std::vector<std::string>{"Abby", "ab"})) << c.filter;
  }

  t.SetFilter("Titel = 'zzz'");
  EXPECT_TRUE(t.Bof() && t.Eof());
  EXPECT_EQ(t.RecordCount(), 0);

  // FindFirst uses the filter for one move and leaves filtering off.
  t.SetFiltered(false);
  // Pages 4 and 5 qualify, Abby and b, and the finds visit them in index order.
  t.SetFilter("Seite >= 4");
  EXPECT_TRUE(t.FindFirst());
  EXPECT_EQ(t.FieldByName("Titel").AsString(), "Abby");
  EXPECT_TRUE(t.FindNext());
  EXPECT_EQ(t.FieldByName("Titel").AsString(), "b");
  EXPECT_FALSE(t.Filtered());
  EXPECT_EQ(t.RecordCount(), 6);
}

TEST_F(MiniTableTest, NothingToFilterAndNothingToFind) {
  TMiniTable t;
  Open(t);
  EXPECT_FALSE(t.Locate("Titel", Variant("x"), {.loCaseInsensitive = true, .loPartialKey = true}));
  EXPECT_FALSE(t.FindFirst());
  Add(t, "Only", "Wii", 1);
  // Filtered without a Filter text or an OnFilterRecord handler hides nothing.
  t.SetFiltered(true);
  EXPECT_TRUE(t.Filtered());
  EXPECT_EQ(Titles(t), (std::vector<std::string>{"Only"}));
  t.SetFilter("Seite = 2");
  EXPECT_TRUE(t.IsEmpty());
  // Clearing the text while Filtered stays on lifts the restriction at once.
  t.SetFilter("");
  EXPECT_EQ(t.RecordCount(), 1);
}

TEST_F(MiniTableTest, IndexNameSelectsTheOrder) {
  TMiniTable t;
  Open(t);
  Add(t, "b", "Wii", 1);
  Add(t, "A", "Wii", 2);
  Add(t, "a", "PSP", 3);
  EXPECT_EQ(Titles(t), (std::vector<std::string>{"A", "a", "b"}));
  t.SetIndexName("TitelNoCase");
  std::vector<std::string> ci = Titles(t);
  // "A" and "a" are equal keys in this index, so their order is not tested; only "b" has a certain
  // place, at the end.
  EXPECT_EQ(ci.back(), "b");
  EXPECT_TRUE(t.FieldByName("Titel").IsIndexField());
  EXPECT_FALSE(t.FieldByName("Seite").IsIndexField());
  EXPECT_THROW(t.SetIndexName("Nope"), EDatabaseError);
}

TEST_F(MiniTableTest, MasterDetailLimitsTheDetailToTheMastersKey) {
  std::string systemsPath = dir_.File("systems.mti");
  TableSchema s;
  s.fields = {{"System", 'S', 31}};
  s.indexes = {{"Primary", {"System"}, 1}};
  CreateTable(systemsPath, s);
  TMiniTable systems;
  systems.SetTableName(systemsPath);
  systems.Open();
  for (const char* name : {"PSP", "Wii"}) {
    systems.Append();
    systems.FieldByName("System").SetAsString(name);
    systems.Post();
  }
  // Declared after systems and before games, so destruction runs detail, source, master and the
  // link never outlives what it points to.
  TDataSource source(&systems);

  // The detail's index must lead with the linked field.
  s.fields = {{"System", 'S', 31}, {"Titel", 'S', 81}};
  s.indexes = {{"Primary", {"System", "Titel"}, 1}};
  std::string gamesPath = dir_.File("games.mti");
  CreateTable(gamesPath, s);
  TMiniTable games;
  games.SetTableName(gamesPath);
  games.Open();
  for (auto [sys, title] : std::vector<std::pair<const char*, const char*>>{
           {"Wii", "Zelda"}, {"PSP", "Daxter"}, {"Wii", "Metroid"}}) {
    // The rows are added before the link is made, while both System values can still be entered
    // freely.
    games.Append();
    games.FieldByName("System").SetAsString(sys);
    games.FieldByName("Titel").SetAsString(title);
    games.Post();
  }
  games.SetMasterFields("System");
  games.SetMasterSource(&source);
  // Moving the master is enough to change the detail's rows: PSP has one game, and the next
  // system, Wii, has two.
  systems.First();
  EXPECT_EQ(games.RecordCount(), 1);
  EXPECT_EQ(games.FieldByName("Titel").AsString(), "Daxter");
  systems.Next();
  EXPECT_EQ(games.RecordCount(), 2);
  // System is not set here. The new record takes it from the master's current row, which also
  // keeps it visible in the limited detail: 2 + 1 = 3.
  games.Append();
  games.FieldByName("Titel").SetAsString("Wii Sports");
  games.Post();
  EXPECT_EQ(games.FieldByName("System").AsString(), "Wii");
  EXPECT_EQ(games.RecordCount(), 3);

  TDataSource gamesSource(&games);
  try {
    // games already follows systems, so making systems follow games would close a loop.
    systems.SetMasterFields("System");
    systems.SetMasterSource(&gamesSource);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Circular datalinks are not allowed");
  }
}

TEST_F(MiniTableTest, ReadRowReadsAnyRowWithoutMovingOrPosting) {
  TMiniTable t;
  Open(t);
  Add(t, "Tekken", "Playstation", 12);
  Add(t, "Halo 3", "X.Box 360", 40);
  Add(t, "Gran Turismo", "Playstation", 7);
  t.First();
  t.Next();  // Halo 3
  t.Edit();
  t.FieldByName("Seite").SetAsInteger(99);
  std::vector<std::string> rows;
  // Rows count from 0, unlike RecNo. ReadRow returns false past the last row without calling the
  // function, which is what ends this loop.
  for (int r = 0;; ++r)
    if (!t.ReadRow(r, [&] { rows.push_back(t.FieldByName("Titel").AsString()); })) break;
  EXPECT_EQ(rows, (std::vector<std::string>{"Gran Turismo", "Halo 3", "Tekken"}));
  EXPECT_EQ(t.State(), TDataSetState::dsEdit);
  // The pending value is still in the edit buffer after all rows were read, row 1 being the very
  // record under edit.
  EXPECT_EQ(t.FieldByName("Seite").AsInteger(), 99);
  t.Post();
  // The cursor did not move either: Post stores Halo 3, and Next goes on to Tekken from there.
  EXPECT_EQ(t.FieldByName("Titel").AsString(), "Halo 3");
  t.Next();
  EXPECT_EQ(t.FieldByName("Titel").AsString(), "Tekken");
  std::string seen;
  t.ReadRow(1, [&] { seen = t.FieldByName("Seite").AsString(); });
  EXPECT_EQ(seen, "99");
}

}  // namespace
}  // namespace hf
