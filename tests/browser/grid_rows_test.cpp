/*
 * Exercises GridRows as a row and column view over a dataset: reading cells, following the current
 * record, and closing and reopening. The fixture's console table comes back in title order, as
 * Abe, Doom, Myst, Zork. Rows count from 0 while record numbers count from 1, so record 3 is row
 * 2. Changes are observed through OnRowEvent, which the tests count or record.
 */
#include "browser/grid_rows.h"

#include <gtest/gtest.h>

#include "browser/issue_views_set.h"
#include "issue/issue_views.h"
#include "support/issue_fixture.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

class GridRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The entries are written out of title order, so the row numbers in the tests are positions
    // after sorting.
    test::WriteIssue(dir_.Path(), {}, {},
                     {test::IssueEntryOf("Doom", "", "PS2"), test::IssueEntryOf("Abe", "", ""),
                      test::IssueEntryOf("Myst", "", "Sega Saturn"), test::IssueEntryOf("Zork", "", "N64")});
    views_ = IssueViewsSet::Open(dir_.Path());
  }
  TMiniTable& Console() { return views_.View(IssueKind::kConsole); }

  test::TempDir dir_;
  // Members are destroyed in reverse order, so the views go before the folder they were opened
  // from.
  IssueViewsSet views_;
};

TEST_F(GridRowsTest, ReadsAnyRowWithoutMovingTheCurrentRecord) {
  GridRows rows(Console(), {"Titel", "System"});
  Console().SetRecNo(3);
  int moves = 0;
  // The comparison adds 1 for a move and 0 for other events. The handler is attached after
  // SetRecNo, so that move is not counted.
  rows.OnRowEvent = [&](TDataEvent e, int) { moves += e == TDataEvent::deCurrentMoved; };
  ASSERT_EQ(rows.RowCount(), 4);
  EXPECT_EQ(rows.CellText(0, 0), "Abe");
  EXPECT_EQ(rows.CellText(0, 1), "");  // an empty System
  EXPECT_EQ(rows.CellText(3, 0), "Zork");
  EXPECT_EQ(rows.CellText(3, 1), "N64");
  EXPECT_EQ(rows.CellText(4, 0), "");  // past the end
  EXPECT_EQ(rows.CellText(0, 2), "");  // no such column
  EXPECT_EQ(Console().RecNo(), 3);
  EXPECT_EQ(Console().FieldByName("Titel").AsString(), "Myst");
  EXPECT_EQ(rows.CurrentRow(), 2);
  EXPECT_EQ(moves, 0);
}

TEST_F(GridRowsTest, FollowsTheCurrentRecordWhoeverMovesIt) {
  GridRows rows(Console(), {"Titel"});
  std::vector<int> moved;
  rows.OnRowEvent = [&](TDataEvent e, int row) {
    if (e == TDataEvent::deCurrentMoved) moved.push_back(row);
  };
  // The search moves the dataset and not the grid; "my" finds "Myst" despite the case, which is
  // row 2.
  ASSERT_TRUE(SearchTitle(Console(), "my"));
  rows.MoveTo(3);  // a click on the last row
  rows.MoveTo(3);  // the same row again moves nothing
  Console().First();
  EXPECT_EQ(moved, (std::vector<int>{2, 3, 0}));
  EXPECT_EQ(rows.CurrentRow(), 0);
}

TEST_F(GridRowsTest, AClosedDatasetHasNoRowsAndReopeningResets) {
  GridRows rows(Console(), {"Titel"});
  int resets = 0;
  rows.OnRowEvent = [&](TDataEvent e, int) { resets += e == TDataEvent::deRowsReset; };
  Console().Close();
  EXPECT_EQ(rows.RowCount(), 0);
  EXPECT_EQ(rows.CellText(0, 0), "");
  EXPECT_EQ(rows.CurrentRow(), -1);
  Console().Open();
  EXPECT_EQ(rows.RowCount(), 4);
  EXPECT_EQ(rows.CellText(1, 0), "Doom");
  // A lower bound: extra resets are allowed, but fewer than two over the close and the reopening
  // are not.
  EXPECT_GE(resets, 2);
}

}  // namespace
}  // namespace hf
