#include <gtest/gtest.h>

#include "common/ascii_case.h"
#include "dataset/data_source.h"
#include "dataset/typed_fields.h"
#include "mem_data_set.h"

namespace hf::test {
namespace {

// A table of titles with a page number and a date.
void DefineCheats(TMemDataSet& ds) {
  ds.AddFieldDef("Titel", TFieldType::ftString, 20);
  ds.AddFieldDef("Seite", TFieldType::ftInteger);
  ds.AddFieldDef("Date", TFieldType::ftDateTime);
}

void Fill(TMemDataSet& ds, int count) {
  for (int i = 1; i <= count; ++i) ds.AppendRecord({Variant("T" + std::to_string(i)), Variant(i)});
}

std::vector<std::string> WalkForward(TDataSet& ds) {
  std::vector<std::string> out;
  ds.First();
  while (!ds.Eof()) {
    out.push_back(ds.FieldByName("Titel").AsString());
    ds.Next();
  }
  return out;
}

std::vector<std::string> WalkBackward(TDataSet& ds) {
  std::vector<std::string> out;
  ds.Last();
  while (!ds.Bof()) {
    out.push_back(ds.FieldByName("Titel").AsString());
    ds.Prior();
  }
  return out;
}

// A link that asks for a window of several records, like a grid.
class GridLink : public TDataLink {
 public:
  int activeChanges = 0, dataChanges = 0, recordChanges = 0;
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    int saved = ActiveRecord();
    for (int r = 0; r < RecordCount(); ++r) {
      SetActiveRecord(r);
      out.push_back(DataSet()->FieldByName("Titel").AsString());
    }
    SetActiveRecord(saved);
    return out;
  }

 protected:
  void ActiveChanged() override { ++activeChanges; }
  void DataSetChanged() override { ++dataChanges; }
  void RecordChanged(TField*) override { ++recordChanges; }
};

TEST(TDataSet, OpenBuildsDefaultFieldsAndCloseFreesEverything) {
  TMemDataSet ds;
  DefineCheats(ds);
  ds.Open();
  ASSERT_TRUE(ds.Active());
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  ASSERT_EQ(ds.FieldCount(), 3);
  EXPECT_EQ(ds.FieldByName("titel").DataType(), TFieldType::ftString);
  EXPECT_EQ(ds.FieldByName("SEITE").FieldNo(), 2);
  EXPECT_NE(dynamic_cast<TDateTimeField*>(&ds.FieldByName("Date")), nullptr);
  EXPECT_TRUE(ds.Bof());
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.IsEmpty());
  try {
    ds.FieldByName("System");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'System' not found");
  }
  ds.Close();
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.FieldCount(), 0);
  EXPECT_EQ(ds.allocatedBuffers, 0);
}

TEST(TDataSet, FailedOpenLeavesTheDatasetClosed) {
  TMemDataSet ds;
  DefineCheats(ds);
  ds.failOpen = true;
  EXPECT_THROW(ds.Open(), EDatabaseError);
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.allocatedBuffers, 0);
  EXPECT_EQ(ds.calls.back(), "InternalClose");
  ds.failOpen = false;
  ds.Open();
  EXPECT_TRUE(ds.Active());
}

TEST(TDataSet, PersistentFieldsBindByNameWithoutCase) {
  TMemDataSet ds;
  DefineCheats(ds);
  auto& title = ds.AddField(std::make_unique<TStringField>(20));
  title.SetFieldName("TITEL");
  ds.Open();
  EXPECT_EQ(ds.FieldCount(), 1);
  EXPECT_EQ(title.FieldNo(), 1);
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 1);  // persistent fields survive close

  auto& wrong = ds.AddField(std::make_unique<TIntegerField>());
  wrong.SetFieldName("Titel2");
  try {
    ds.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'Titel2' not found");
  }
  ds.RemoveField(wrong);
  auto& mistyped = ds.AddField(std::make_unique<TStringField>(4));
  mistyped.SetFieldName("Seite");
  EXPECT_THROW(ds.Open(), EDatabaseError);
  EXPECT_FALSE(ds.Active());
}

// The window logic is exercised with one buffer (a plain dataset) and with
// grids that ask for several, smaller and larger than the table.
class WindowTest : public ::testing::TestWithParam<int> {};

TEST_P(WindowTest, NavigationVisitsEveryRecordInBothDirections) {
  TMemDataSet ds;
  DefineCheats(ds);
  TDataSource source(&ds);
  GridLink grid;
  grid.SetBufferCount(GetParam());
  grid.SetDataSource(&source);
  ds.Open();
  Fill(ds, 7);
  std::vector<std::string> forward = {"T1", "T2", "T3", "T4", "T5", "T6", "T7"};
  EXPECT_EQ(WalkForward(ds), forward);
  std::vector<std::string> backward(forward.rbegin(), forward.rend());
  EXPECT_EQ(WalkBackward(ds), backward);

  ds.First();
  EXPECT_TRUE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_EQ(ds.MoveBy(3), 3);
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T4");
  EXPECT_EQ(ds.RecNo(), 4);
  EXPECT_EQ(ds.MoveBy(10), 3);
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T7");
  EXPECT_EQ(ds.MoveBy(-10), 6);
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T1");
  ds.SetRecNo(5);
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T5");
  ds.Last();
  EXPECT_EQ(ds.RecNo(), ds.RecordCount());

  // The grid shows a contiguous run of rows that contains the active one.
  ds.SetRecNo(4);
  std::vector<std::string> rows = grid.Rows();
  ASSERT_EQ(int(rows.size()), std::min(GetParam(), 7));
  EXPECT_EQ(rows[size_t(grid.ActiveRecord())], "T4");
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(std::stoi(rows[i].substr(1)), std::stoi(rows[i - 1].substr(1)) + 1);
}

TEST_P(WindowTest, ChangesKeepTheWindowInStepWithTheRecords) {
  TMemDataSet ds;
  DefineCheats(ds);
  TDataSource source(&ds);
  GridLink grid;
  grid.SetBufferCount(GetParam());
  grid.SetDataSource(&source);
  ds.Open();
  Fill(ds, 6);
  auto checkGrid = [&](const char* active) {
    std::vector<std::string> rows = grid.Rows();
    std::vector<std::string> all = WalkForward(ds);
    ds.Locate("Titel", Variant(active), {});
    rows = grid.Rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[size_t(grid.ActiveRecord())], active);
    auto start = std::find(all.begin(), all.end(), rows[0]);
    ASSERT_NE(start, all.end());
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), start)) << "grid rows are a run of the records";
  };
  ds.SetRecNo(3);
  ds.Insert();
  ds.FieldByName("Titel").SetAsString("new");
  ds.Post();
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "new");
  checkGrid("new");
  ds.SetRecNo(4);
  ds.Edit();
  ds.FieldByName("Titel").SetAsString("edited");
  ds.Post();
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "edited");
  checkGrid("edited");
  ds.Delete();
  checkGrid("T5");
  ds.Last();  // the new record was stored at the end
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "new");
  ds.Delete();
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T6");
  EXPECT_EQ(WalkForward(ds), (std::vector<std::string>{"T1", "T2", "T3", "T5", "T6"}));
  EXPECT_EQ(WalkBackward(ds), (std::vector<std::string>{"T6", "T5", "T3", "T2", "T1"}));
  grid.SetBufferCount(2);  // the window shrinks around the active record
  ds.SetRecNo(4);
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T5");
  checkGrid("T5");
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowTest, ::testing::Values(1, 3, 10));

TEST(TDataSet, EditPostCancelAppendInsertDelete) {
  TMemDataSet ds;
  DefineCheats(ds);
  ds.Open();
  Fill(ds, 3);
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T3");  // Post leaves the new record current

  ds.First();
  ds.Edit();
  EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
  ds.FieldByName("Titel").SetAsString("Changed");
  EXPECT_TRUE(ds.Modified());
  EXPECT_EQ(ds.FieldByName("Titel").OldValue().AsString(), "T1");
  ds.Post();
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(WalkForward(ds), (std::vector<std::string>{"Changed", "T2", "T3"}));

  ds.First();
  ds.Edit();
  ds.FieldByName("Titel").SetAsString("Discarded");
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "Changed");

  // Moving while editing posts the change.
  ds.Edit();
  ds.FieldByName("Seite").SetAsInteger(42);
  ds.Next();
  ds.First();
  EXPECT_EQ(ds.FieldByName("Seite").AsInteger(), 42);

  ds.SetRecNo(2);
  ds.Insert();
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
  EXPECT_TRUE(ds.FieldByName("Titel").IsNull());
  ds.FieldByName("Titel").SetAsString("New");
  ds.Post();
  EXPECT_EQ(ds.RecordCount(), 4);
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "New");

  ds.First();
  ds.Delete();
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T2");
  ds.Last();
  ds.Delete();
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T3");
  ds.Delete();
  ds.Delete();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Eof() && ds.Bof());
  try {
    ds.Delete();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Cannot perform this operation on an empty dataset");
  }
  // Edit on an empty dataset starts a new record.
  ds.Edit();
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
  ds.Cancel();
  EXPECT_TRUE(ds.IsEmpty());
}

TEST(TDataSet, OverriddenOperationsAreCalledInTheirSituations) {
  TMemDataSet ds;
  DefineCheats(ds);
  ds.Open();
  Fill(ds, 2);
  ds.calls.clear();
  ds.First();
  EXPECT_EQ(ds.calls, (std::vector<std::string>{"InternalFirst", "GetRecord(next)"}));
  ds.calls.clear();
  ds.Last();
  EXPECT_EQ(ds.calls, (std::vector<std::string>{"InternalLast", "GetRecord(prior)"}));
  ds.calls.clear();
  ds.Edit();
  ds.FieldByName("Seite").SetAsInteger(5);
  ds.Post();
  EXPECT_EQ(ds.calls, (std::vector<std::string>{"InternalEdit", "InternalPost", "GetRecord(current)"}));
  ds.calls.clear();
  ds.Append();
  ds.Cancel();
  EXPECT_EQ(ds.calls.front(), "InternalLast");
  EXPECT_NE(std::find(ds.calls.begin(), ds.calls.end(), "InternalCancel"), ds.calls.end());
}

TEST(TDataSet, AppendRecordAndInsertRecordAddInOneStep) {
  TMemDataSet ds;
  ds.AddFieldDef("Titel", TFieldType::ftString, 20, true);
  ds.AddFieldDef("Seite", TFieldType::ftInteger);
  ds.Open();
  ds.AppendRecord({Variant("A"), Variant(1)});
  ds.AppendRecord({Variant("C"), Variant(3)});
  ds.First();
  ds.Next();
  ds.calls.clear();
  ds.InsertRecord({Variant("B"), Variant(2)});
  EXPECT_NE(std::find(ds.calls.begin(), ds.calls.end(), "InternalAddRecord"), ds.calls.end());
  EXPECT_EQ(std::find(ds.calls.begin(), ds.calls.end(), "InternalPost"), ds.calls.end());
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "B");
  EXPECT_EQ(WalkForward(ds), (std::vector<std::string>{"A", "B", "C"}));
  try {
    ds.AppendRecord({Variant(), Variant(4)});
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'Titel' must have a value");
  }
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds.RecordCount(), 3);
}

TEST(TDataSet, ModesAreChecked) {
  TMemDataSet ds;
  DefineCheats(ds);
  EXPECT_THROW(ds.First(), EDatabaseError);
  EXPECT_THROW(ds.RecordCount(), EDatabaseError);
  ds.Open();
  Fill(ds, 1);
  try {
    ds.FieldByName("Titel").SetAsString("x");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Dataset not in edit or insert mode");
  }
  ds.Close();
  ds.readOnly = true;
  ds.Open();
  try {
    ds.Edit();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Cannot modify a read-only dataset");
  }
  EXPECT_THROW(ds.Append(), EDatabaseError);
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
}

TEST(TDataSet, EventsFireInOrder) {
  std::vector<std::string> log;  // outlives the dataset, whose destruction closes it
  TMemDataSet ds;
  DefineCheats(ds);
  auto note = [&log](const char* what) { return [&log, what](TDataSet&) { log.push_back(what); }; };
  ds.BeforeOpen = note("BeforeOpen");
  ds.AfterOpen = note("AfterOpen");
  ds.BeforeInsert = note("BeforeInsert");
  ds.AfterInsert = note("AfterInsert");
  ds.OnNewRecord = note("OnNewRecord");
  ds.BeforePost = note("BeforePost");
  ds.AfterPost = note("AfterPost");
  ds.BeforeEdit = note("BeforeEdit");
  ds.AfterEdit = note("AfterEdit");
  ds.BeforeCancel = note("BeforeCancel");
  ds.AfterCancel = note("AfterCancel");
  ds.BeforeDelete = note("BeforeDelete");
  ds.AfterDelete = note("AfterDelete");
  ds.BeforeClose = note("BeforeClose");
  ds.AfterClose = note("AfterClose");
  ds.Open();
  ds.Append();
  ds.FieldByName("Titel").SetAsString("a");
  ds.Post();
  ds.Edit();
  ds.Cancel();
  ds.Delete();
  ds.Close();
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeOpen", "AfterOpen", "BeforeInsert", "OnNewRecord",
                                           "AfterInsert", "BeforePost", "AfterPost", "BeforeEdit", "AfterEdit",
                                           "BeforeCancel", "AfterCancel", "BeforeDelete", "AfterDelete",
                                           "BeforeClose", "AfterClose"}));

  // BeforeScroll / AfterScroll surround moves; a move at the end scrolls nothing.
  log.clear();
  ds.BeforeScroll = note("BeforeScroll");
  ds.AfterScroll = note("AfterScroll");
  ds.Open();
  Fill(ds, 2);
  log.clear();
  ds.Last();
  ds.Next();
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeScroll", "AfterScroll", "BeforeScroll"}));
}

TEST(TDataSet, PostErrorHandlerCanRetryOrAbort) {
  TMemDataSet ds;
  ds.AddFieldDef("Titel", TFieldType::ftString, 20, true);
  ds.Open();
  ds.Append();
  try {
    ds.Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'Titel' must have a value");
  }
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
  ds.Cancel();

  int failures = 0;
  ds.BeforePost = [&](TDataSet&) {
    if (++failures == 1) throw EDatabaseError("first post fails");
  };
  ds.Append();
  ds.FieldByName("Titel").SetAsString("x");
  EXPECT_THROW(ds.Post(), EDatabaseError);  // BeforePost errors are not post errors
  ds.BeforePost = nullptr;
  ds.OnPostError = [](TDataSet&, const EDatabaseError&, TDataAction& a) { a = TDataAction::daAbort; };
  ds.Post();
  EXPECT_EQ(ds.RecordCount(), 1);
}

struct ConversionCase {
  TFieldType type;
  const char* text;   // written through SetAsString
  const char* shown;  // AsString afterwards
};

class FieldConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(FieldConversionTest, TextRoundTrips) {
  const ConversionCase& c = GetParam();
  TMemDataSet ds;
  ds.AddFieldDef("F", c.type, c.type == TFieldType::ftString ? 5 : 0);
  ds.Open();
  ds.Append();
  TField& f = ds.FieldByName("F");
  f.SetAsString(c.text);
  ds.Post();
  EXPECT_EQ(f.AsString(), c.shown);
  EXPECT_EQ(f.IsNull(), std::string(c.shown).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Types, FieldConversionTest,
    ::testing::Values(ConversionCase{TFieldType::ftString, "abcdefgh", "abcde"},  // cut to the size
                      ConversionCase{TFieldType::ftString, "", ""},               // empty text is null
                      ConversionCase{TFieldType::ftInteger, " -17 ", "-17"},
                      ConversionCase{TFieldType::ftSmallint, "-32768", "-32768"},
                      ConversionCase{TFieldType::ftWord, "65535", "65535"},
                      ConversionCase{TFieldType::ftLargeint, "-9000000000", "-9000000000"},
                      ConversionCase{TFieldType::ftFloat, "2.5", "2.5"},
                      ConversionCase{TFieldType::ftCurrency, "$12.25", "12.25"},
                      ConversionCase{TFieldType::ftBoolean, "true", "True"},
                      ConversionCase{TFieldType::ftDateTime, "2010-02-01T13:45:10", "2010-02-01T13:45:10"},
                      ConversionCase{TFieldType::ftDateTime, "1899-12-29T06:00:00", "1899-12-29T06:00:00"},
                      ConversionCase{TFieldType::ftDate, "2010-02-01", "2010-02-01"},
                      ConversionCase{TFieldType::ftTime, "23:59:59", "23:59:59"}));

TEST(TField, TypedAccessAndRanges) {
  TMemDataSet ds;
  ds.AddFieldDef("I", TFieldType::ftInteger);
  ds.AddFieldDef("F", TFieldType::ftFloat);
  ds.AddFieldDef("S", TFieldType::ftString, 10);
  ds.AddFieldDef("D", TFieldType::ftDateTime);
  ds.AddFieldDef("B", TFieldType::ftBoolean);
  ds.Open();
  auto& i = static_cast<TIntegerField&>(ds.FieldByName("I"));
  auto& f = static_cast<TFloatField&>(ds.FieldByName("F"));
  i.SetMinValue(1);
  i.SetMaxValue(10);
  f.SetMinValue(-1.5);
  f.SetMaxValue(1.5);
  ds.Append();
  try {
    i.SetAsInteger(11);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "11 is not a valid value for field 'I'. The allowed range is 1 to 10");
  }
  EXPECT_THROW(f.SetAsFloat(2), EDatabaseError);
  EXPECT_THROW(i.SetAsString("x1"), EConvertError);
  EXPECT_THROW(ds.FieldByName("B").SetAsString("maybe"), EDatabaseError);
  EXPECT_THROW(ds.FieldByName("B").AsDateTime(), EDatabaseError);  // no such access

  i.SetAsVariant(Variant(7));
  f.SetAsFloat(1.25);
  ds.FieldByName("S").SetAsInteger(12);
  ds.FieldByName("D").SetAsDateTime(EncodeDate(2010, 2, 1) + 0.5);
  ds.FieldByName("B").SetAsBoolean(true);
  ds.Post();
  EXPECT_EQ(i.AsFloat(), 7.0);
  EXPECT_EQ(f.AsInteger(), 1);
  EXPECT_EQ(ds.FieldByName("S").AsInteger(), 12);
  EXPECT_EQ(ds.FieldByName("D").AsDateTime(), EncodeDate(2010, 2, 1) + 0.5);
  EXPECT_EQ(ds.FieldByName("D").AsVariant().Type(), VarType::kDateTime);
  EXPECT_TRUE(ds.FieldByName("B").AsBoolean());
  EXPECT_EQ(ds.FieldByName("B").AsVariant(), Variant(true));

  ds.Edit();
  i.Clear();
  ds.FieldByName("S").SetAsVariant(Variant());
  ds.Post();
  EXPECT_TRUE(i.IsNull());
  EXPECT_EQ(i.AsInteger(), 0);
  EXPECT_TRUE(i.AsVariant().IsNull());
  EXPECT_EQ(ds.FieldByName("S").AsString(), "");

  i.SetReadOnly(true);
  ds.Edit();
  try {
    i.SetAsInteger(3);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'I' cannot be modified");
  }
}

TEST(TDataSet, BookmarksReturnToTheirRecord) {
  TMemDataSet ds;
  DefineCheats(ds);
  ds.Open();
  Fill(ds, 5);
  ds.SetRecNo(2);
  TBookmark two = ds.GetBookmark();
  ds.SetRecNo(4);
  TBookmark four = ds.GetBookmark();
  EXPECT_TRUE(ds.BookmarkValid(two));
  EXPECT_LT(ds.CompareBookmarks(two, four), 0);
  ds.GotoBookmark(two);
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T2");
  ds.Delete();
  EXPECT_FALSE(ds.BookmarkValid(two));
  EXPECT_THROW(ds.GotoBookmark(two), EDatabaseError);
  ds.GotoBookmark(four);
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T4");
}

TEST(TDataSet, LocateAndLookup) {
  TMemDataSet ds;
  DefineCheats(ds);
  ds.Open();
  ds.AppendRecord({Variant("Doom"), Variant(1)});
  ds.AppendRecord({Variant("doom"), Variant(2)});
  ds.AppendRecord({Variant("Doom II"), Variant(3)});
  EXPECT_TRUE(ds.Locate("Titel", Variant("doom"), {}));
  EXPECT_EQ(ds.FieldByName("Seite").AsInteger(), 2);
  EXPECT_TRUE(ds.Locate("titel", Variant("DOOM I"), {.loCaseInsensitive = true, .loPartialKey = true}));
  EXPECT_EQ(ds.FieldByName("Seite").AsInteger(), 3);
  EXPECT_TRUE(ds.Locate("Titel;Seite", Variant(std::vector<Variant>{Variant("Doom"), Variant(1)}), {}));
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_FALSE(ds.Locate("Titel", Variant("Quake"), {}));
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_EQ(ds.Lookup("Seite", Variant(3), "Titel"), Variant("Doom II"));
  EXPECT_TRUE(ds.Lookup("Seite", Variant(9), "Titel").IsNull());
  EXPECT_THROW(ds.Locate("Nope", Variant("x"), {}), EDatabaseError);
}

TEST(TDataSet, FilterRecordHidesRecordsAndFindUsesItWhileUnfiltered) {
  TMemDataSet ds;
  DefineCheats(ds);
  ds.Open();
  Fill(ds, 6);
  ds.SetOnFilterRecord([](TDataSet& d, bool& accept) { accept = d.FieldByName("Seite").AsInteger() % 2 == 0; });
  EXPECT_EQ(ds.RecordCount(), 6);  // not filtered yet
  EXPECT_TRUE(ds.FindFirst());
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T2");
  EXPECT_TRUE(ds.FindNext());
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T4");
  EXPECT_TRUE(ds.FindLast());
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T6");
  EXPECT_FALSE(ds.FindNext());
  EXPECT_FALSE(ds.Found());
  EXPECT_FALSE(ds.Filtered());

  ds.SetFiltered(true);
  EXPECT_EQ(WalkForward(ds), (std::vector<std::string>{"T2", "T4", "T6"}));
  EXPECT_EQ(ds.RecordCount(), 3);
  ds.SetOnFilterRecord([](TDataSet&, bool& accept) { accept = false; });
  ds.First();
  EXPECT_TRUE(ds.Bof() && ds.Eof());
  EXPECT_EQ(ds.RecordCount(), 0);
}

TEST(TDataSet, CalculatedAndLookupFields) {
  TMemDataSet systems;
  systems.AddFieldDef("Code", TFieldType::ftInteger);
  systems.AddFieldDef("Name", TFieldType::ftString, 20);
  systems.Open();
  systems.AppendRecord({Variant(1), Variant("Playstation")});
  systems.AppendRecord({Variant(2), Variant("X.Box 360")});

  TMemDataSet ds;
  ds.AddFieldDef("Titel", TFieldType::ftString, 20);
  ds.AddFieldDef("Sys", TFieldType::ftInteger);
  for (const char* n : {"Titel", "Sys"}) {
    auto& f = ds.AddField(CreateField(n[0] == 'T' ? TFieldType::ftString : TFieldType::ftInteger, 20));
    f.SetFieldName(n);
  }
  auto& upper = ds.AddField(std::make_unique<TStringField>(20));
  upper.SetFieldName("Upper");
  upper.SetFieldKind(TFieldKind::fkCalculated);
  auto& system = ds.AddField(std::make_unique<TStringField>(20));
  system.SetFieldName("System");
  system.SetFieldKind(TFieldKind::fkLookup);
  system.LookupDataSet = &systems;
  system.LookupKeyFields = "Code";
  system.LookupResultField = "Name";
  system.KeyFields = "Sys";
  ds.OnCalcFields = [](TDataSet& d) { d.FieldByName("Upper").SetAsString(AsciiUpper(d.FieldByName("Titel").AsString())); };
  ds.Open();
  ds.AppendRecord({Variant("halo"), Variant(2)});
  EXPECT_EQ(ds.FieldByName("Upper").AsString(), "HALO");
  EXPECT_EQ(ds.FieldByName("System").AsString(), "X.Box 360");
  ds.Edit();
  ds.FieldByName("Sys").SetAsInteger(1);  // recalculated as the key changes
  EXPECT_EQ(ds.FieldByName("System").AsString(), "Playstation");
  ds.Post();
  EXPECT_EQ(ds.FieldByName("System").AsString(), "Playstation");
  EXPECT_THROW(ds.FieldByName("Upper").SetAsString("x"), EDatabaseError);  // only while calculating
}

TEST(TDataSet, BlobStreamsWriteOnlyWhileEditing) {
  TMemDataSet ds;
  ds.AddFieldDef("Titel", TFieldType::ftString, 20);
  ds.AddFieldDef("Text", TFieldType::ftMemo);
  ds.Open();
  ds.Append();
  auto& text = static_cast<TBlobField&>(ds.FieldByName("Text"));
  EXPECT_TRUE(text.IsNull());
  text.SetAsString("Press X to win.");
  EXPECT_TRUE(text.Modified());
  EXPECT_TRUE(ds.Modified());
  ds.Post();
  EXPECT_FALSE(text.Modified());
  EXPECT_EQ(text.AsString(), "Press X to win.");
  EXPECT_EQ(text.BlobSize(), 15);

  auto read = ds.CreateBlobStream(text, TBlobStreamMode::bmRead);
  char part[5] = {};
  read->Seek(6, SeekOrigin::kBegin);
  EXPECT_EQ(read->Read(part, 4), 4);
  EXPECT_EQ(std::string(part), "X to");
  read.reset();
  try {
    ds.CreateBlobStream(text, TBlobStreamMode::bmWrite);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Dataset not in edit or insert mode");
  }
  ds.Edit();
  text.SetAsString("gone");
  ds.Cancel();
  EXPECT_EQ(text.AsString(), "Press X to win.");
}

TEST(TDataSource, LinksFollowStateScrollsAndFieldChanges) {
  TMemDataSet ds;
  DefineCheats(ds);
  TDataSource source(&ds);
  GridLink link;
  link.SetDataSource(&source);
  int stateChanges = 0;
  source.OnStateChange = [&](TDataSource&) { ++stateChanges; };
  EXPECT_FALSE(link.Active());
  ds.Open();
  EXPECT_TRUE(link.Active());
  EXPECT_EQ(link.activeChanges, 1);
  Fill(ds, 3);
  link.dataChanges = link.recordChanges = 0;
  ds.First();
  ds.Next();
  EXPECT_GE(link.dataChanges, 2);
  ds.Edit();
  EXPECT_TRUE(link.Editing());
  ds.FieldByName("Titel").SetAsString("x");
  EXPECT_GE(link.recordChanges, 1);
  ds.Post();
  EXPECT_FALSE(link.Editing());
  source.SetEnabled(false);
  EXPECT_FALSE(link.Active());
  source.SetEnabled(true);
  ds.Close();
  EXPECT_FALSE(link.Active());
  EXPECT_GE(stateChanges, 4);
}

TEST(TDataSource, MasterDetailRestrictsTheDetailAndRejectsCircles) {
  TMemDataSet master;
  master.AddFieldDef("System", TFieldType::ftString, 20);
  master.Open();
  master.AppendRecord({Variant("Playstation")});
  master.AppendRecord({Variant("X.Box 360")});
  TDataSource masterSource(&master);

  TMemDataSet detail;
  detail.AddFieldDef("Titel", TFieldType::ftString, 20);
  detail.AddFieldDef("System", TFieldType::ftString, 20);
  detail.masterFields = "System";
  detail.detailField = "System";
  detail.Open();
  detail.AppendRecord({Variant("Gran Turismo"), Variant("Playstation")});
  detail.AppendRecord({Variant("Halo 3"), Variant("X.Box 360")});
  detail.AppendRecord({Variant("Tekken"), Variant("Playstation")});
  detail.SetMasterSource(&masterSource);

  master.First();
  EXPECT_EQ(WalkForward(detail), (std::vector<std::string>{"Gran Turismo", "Tekken"}));
  master.Next();
  EXPECT_EQ(WalkForward(detail), (std::vector<std::string>{"Halo 3"}));
  detail.Append();  // a new detail record takes the master's value
  detail.FieldByName("Titel").SetAsString("Gears of War");
  detail.Post();
  EXPECT_EQ(detail.FieldByName("System").AsString(), "X.Box 360");
  EXPECT_EQ(detail.RecordCount(), 2);

  TDataSource detailSource(&detail);
  try {
    master.AddFieldDef("x", TFieldType::ftInteger);  // closed datasets only
    FAIL();
  } catch (const EDatabaseError&) {
  }
  try {
    masterSource.SetDataSet(nullptr);
    masterSource.SetDataSet(&detail);  // the detail's master is this source
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Circular datalinks are not allowed");
  }
  EXPECT_THROW(detail.SetMasterSource(&detailSource), EDatabaseError);
}

TEST(DateConversion, NativeFormsRoundTrip) {
  struct Case {
    CalendarDateTime when;
    int32_t day;
  };
  for (const Case& c : {Case{{1, 1, 1, 0, 0, 0, 0}, 1}, Case{{1899, 12, 30, 0, 0, 0, 0}, kDateDelta},
                        Case{{1899, 12, 29, 6, 0, 0, 0}, kDateDelta - 1},
                        Case{{2010, 2, 1, 13, 45, 10, 500}, kDateDelta + 40210},
                        Case{{9999, 12, 31, 23, 59, 59, 999}, 3652059}}) {
    TDateTime v = EncodeDateTime(c.when);
    EXPECT_EQ(DateTimeToNativeDate(v), c.day) << DateTimeToIso(v);
    double ms = DateTimeToNativeDateTime(v);
    EXPECT_EQ(DecodeDateTime(NativeDateTimeToDateTime(ms)), c.when) << DateTimeToIso(v);
    int32_t t = DateTimeToNativeTime(v);
    EXPECT_EQ(t, ((c.when.hour * 60 + c.when.minute) * 60 + c.when.second) * 1000 + c.when.millisecond);
  }
  EXPECT_THROW(DateTimeToNativeDate(1e9), EConvertError);
}

// Follows the events a grid model uses.
class RowSpy : public TDataLink {
 public:
  std::vector<std::pair<TDataEvent, int>> events;

 protected:
  void RowEvent(TDataEvent event, int row) override { events.emplace_back(event, row); }
};

TEST(TDataSet, ReadRowLeavesTheCurrentRecordAndAPendingEdit) {
  TMemDataSet ds;
  DefineCheats(ds);
  ds.Open();
  Fill(ds, 5);
  GridLink grid;
  TDataSource source(&ds);
  grid.SetDataSource(&source);
  ds.First();
  ds.Next();
  ds.Edit();
  ds.FieldByName("Titel").SetAsString("changed");
  int dataChanges = grid.dataChanges, recordChanges = grid.recordChanges;
  ds.calls.clear();
  std::string row3;
  EXPECT_TRUE(ds.ReadRow(3, [&] {
    EXPECT_EQ(ds.State(), TDataSetState::dsRowRead);
    row3 = ds.FieldByName("Titel").AsString();
  }));
  EXPECT_EQ(row3, "T4");
  EXPECT_FALSE(ds.ReadRow(5, [] { ADD_FAILURE(); }));
  EXPECT_EQ(ds.calls, (std::vector<std::string>{"GetRecordAt", "GetRecordAt"}));
  EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "changed");
  EXPECT_EQ(grid.dataChanges, dataChanges);
  EXPECT_EQ(grid.recordChanges, recordChanges);
  ds.Post();
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "changed");
}

TEST(TDataSet, RowEventsSayWhatChanged) {
  TMemDataSet ds;
  DefineCheats(ds);
  ds.Open();
  Fill(ds, 3);
  RowSpy spy;
  TDataSource source(&ds);
  spy.SetDataSource(&source);
  using E = std::pair<TDataEvent, int>;
  ds.First();
  ds.Next();
  EXPECT_EQ(spy.events, (std::vector<E>{{TDataEvent::deCurrentMoved, 0}, {TDataEvent::deCurrentMoved, 1}}));
  spy.events.clear();
  ds.Edit();
  ds.FieldByName("Seite").SetAsInteger(7);
  ds.Post();
  EXPECT_EQ(spy.events, (std::vector<E>{{TDataEvent::deRowChanged, 1}, {TDataEvent::deCurrentMoved, 1}}));
  spy.events.clear();
  ds.AppendRecord({Variant("T4")});
  EXPECT_EQ(spy.events, (std::vector<E>{{TDataEvent::deRowInserted, 3}, {TDataEvent::deCurrentMoved, 3}}));
  spy.events.clear();
  ds.First();
  spy.events.clear();
  ds.Delete();
  EXPECT_EQ(spy.events, (std::vector<E>{{TDataEvent::deRowRemoved, 0}, {TDataEvent::deCurrentMoved, 0}}));
  spy.events.clear();
  ds.Refresh();
  EXPECT_EQ(spy.events.front().first, TDataEvent::deRowsReset);
  spy.events.clear();
  ds.Close();
  ds.Open();
  EXPECT_EQ(spy.events.front(), E(TDataEvent::deRowsReset, 0));
}

}  // namespace
}  // namespace hf::test
