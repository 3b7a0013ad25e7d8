// TDataSet: opening and closing, fields bound by name, navigation through the
// window of record buffers, and the row events that views follow.
#include <gtest/gtest.h>

#include "data_set_fixture.h"
#include "dataset/typed_fields.h"

namespace hf::test {
namespace {

// Covers the default fields: with none added beforehand, Open makes one for each definition and
// Close frees them again.
TEST(TDataSet, OpenBuildsDefaultFieldsAndCloseFreesEverything) {
  TMemDataSet ds;
  DefineCheats(ds);
  ds.Open();
  ASSERT_TRUE(ds.Active());
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  ASSERT_EQ(ds.FieldCount(), 3);
  EXPECT_EQ(ds.FieldByName("titel").DataType(), TFieldType::ftString);
  // Field numbers follow the order of the definitions and start at 1; names are found without
  // regard to case.
  EXPECT_EQ(ds.FieldByName("SEITE").FieldNo(), 2);
  EXPECT_NE(dynamic_cast<TDateTimeField*>(&ds.FieldByName("Date")), nullptr);
  // An empty dataset stands at its beginning and its end at once.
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
  // Each record buffer handed out while the dataset was open must have been given back.
  EXPECT_EQ(ds.allocatedBuffers, 0);
}

TEST(TDataSet, FailedOpenLeavesTheDatasetClosed) {
  TMemDataSet ds;
  DefineCheats(ds);
  ds.failOpen = true;
  EXPECT_THROW(ds.Open(), EDatabaseError);
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.allocatedBuffers, 0);
  // Open cleans up after its own failure by calling InternalClose, which is why the same object
  // can be opened later.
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
  // One field added by hand suppresses the default fields, so the count is 1 although three are
  // defined.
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
  // Left in place, this field would make the next Open fail on its name, and the type mismatch
  // below would not be what is tested.
  ds.RemoveField(wrong);
  // The name matches a definition, but that one is an integer, so Open refuses to bind a string
  // field to it.
  auto& mistyped = ds.AddField(std::make_unique<TStringField>(4));
  mistyped.SetFieldName("Seite");
  EXPECT_THROW(ds.Open(), EDatabaseError);
  EXPECT_FALSE(ds.Active());
}

// The window logic is exercised with one buffer (a plain dataset) and with
// grids that ask for several, smaller and larger than the table.
class WindowTest : public ::testing::TestWithParam<int> {};

// Runs with each buffer count listed at the end of the tests; the results must not depend on how
// many records the window holds.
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
  // MoveBy returns how many records it really moved. From record 4 only three follow, so a request
  // for 10 gives 3.
  EXPECT_EQ(ds.MoveBy(10), 3);
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T7");
  // The result is a count without direction: going back from record 7 to record 1 gives 6, not -6.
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
  // With 7 records the window shows 1, 3 or 7 rows for buffer counts of 1, 3 and 10.
  ASSERT_EQ(int(rows.size()), std::min(GetParam(), 7));
  // ActiveRecord is an index into the window, not a record number.
  EXPECT_EQ(rows[size_t(grid.ActiveRecord())], "T4");
  // Strips the "T" and compares the numbers, so neighbouring rows must differ by exactly one.
  for (size_t i = 1; i < rows.size(); ++i)
    EXPECT_EQ(std::stoi(rows[i].substr(1)), std::stoi(rows[i - 1].substr(1)) + 1);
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
  // Checks that the grid shows an unbroken run of records containing the active one. WalkForward
  // moves the dataset, so Locate returns to the active title and the rows are read again before
  // comparing. The record named by active is current afterwards, and later steps build on that.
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
  // The posted record went to the end, so number 4 is still T4.
  ds.SetRecNo(4);
  ds.Edit();
  ds.FieldByName("Titel").SetAsString("edited");
  ds.Post();
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "edited");
  checkGrid("edited");
  // Removes "edited", which checkGrid left current; T5 moves up into its place.
  ds.Delete();
  checkGrid("T5");
  ds.Last();  // the new record was stored at the end
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "new");
  ds.Delete();
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T6");
  EXPECT_EQ(WalkForward(ds), (std::vector<std::string>{"T1", "T2", "T3", "T5", "T6"}));
  EXPECT_EQ(WalkBackward(ds), (std::vector<std::string>{"T6", "T5", "T3", "T2", "T1"}));
  grid.SetBufferCount(2);  // the window shrinks around the active record
  // T1, T2, T3, T5 and T6 remain, so record 4 is T5.
  ds.SetRecNo(4);
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T5");
  checkGrid("T5");
}

// A window of one record, one smaller than the tables of 6 and 7 records used above, and one
// larger than both.
INSTANTIATE_TEST_SUITE_P(Windows, WindowTest, ::testing::Values(1, 3, 10));

// Follows the events a grid model uses.
class RowSpy : public TDataLink {
 public:
  // Holds each event with its row, counted from 0, in the order of arrival.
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
  // Notes the counts so far, so that any notification caused by ReadRow shows up as a difference.
  int dataChanges = grid.dataChanges, recordChanges = grid.recordChanges;
  ds.calls.clear();
  std::string row3;
  // Rows count from 0, so row 3 is T4. During the callback the fields show that row and the state
  // is dsRowRead; afterwards both are as before.
  EXPECT_TRUE(ds.ReadRow(3, [&] {
    EXPECT_EQ(ds.State(), TDataSetState::dsRowRead);
    row3 = ds.FieldByName("Titel").AsString();
  }));
  EXPECT_EQ(row3, "T4");
  // The five rows are 0 to 4. For row 5 the result is false and the callback must not run, which
  // ADD_FAILURE would report.
  EXPECT_FALSE(ds.ReadRow(5, [] { ADD_FAILURE(); }));
  // Each attempt costs a single GetRecordAt, with no call that repositions the table.
  EXPECT_EQ(ds.calls, (std::vector<std::string>{"GetRecordAt", "GetRecordAt"}));
  EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "changed");
  EXPECT_EQ(grid.dataChanges, dataChanges);
  EXPECT_EQ(grid.recordChanges, recordChanges);
  ds.Post();
  // The pending edit was posted to record 2, where it began, and not to the row read in between.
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
  // Attached after Fill, so the events of the first three records are not seen.
  spy.SetDataSource(&source);
  using E = std::pair<TDataEvent, int>;
  ds.First();
  ds.Next();
  EXPECT_EQ(spy.events, (std::vector<E>{{TDataEvent::deCurrentMoved, 0}, {TDataEvent::deCurrentMoved, 1}}));
  spy.events.clear();
  ds.Edit();
  ds.FieldByName("Seite").SetAsInteger(7);
  ds.Post();
  // The change to the row is announced before the current row, which is reported again although it
  // stayed at 1.
  EXPECT_EQ(spy.events, (std::vector<E>{{TDataEvent::deRowChanged, 1}, {TDataEvent::deCurrentMoved, 1}}));
  spy.events.clear();
  // A list shorter than the fields is accepted. The new record is the fourth, hence row 3.
  ds.AppendRecord({Variant("T4")});
  EXPECT_EQ(spy.events, (std::vector<E>{{TDataEvent::deRowInserted, 3}, {TDataEvent::deCurrentMoved, 3}}));
  spy.events.clear();
  ds.First();
  spy.events.clear();
  ds.Delete();
  // The following record slides into row 0, so the current row is announced again under the same
  // number.
  EXPECT_EQ(spy.events, (std::vector<E>{{TDataEvent::deRowRemoved, 0}, {TDataEvent::deCurrentMoved, 0}}));
  spy.events.clear();
  ds.Refresh();
  EXPECT_EQ(spy.events.front().first, TDataEvent::deRowsReset);
  spy.events.clear();
  ds.Close();
  ds.Open();
  // A view that survives closing and reopening is told first to forget its rows.
  EXPECT_EQ(spy.events.front(), E(TDataEvent::deRowsReset, 0));
}

}  // namespace
}  // namespace hf::test
