/*
 * Opens issue folders as a set of three tables and checks the starting records and the errors for
 * a missing or a damaged table. Both error cases expect a message that holds the full path of the
 * table at fault.
 */
#include "browser/issue_views_set.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/issue_fixture.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

TEST(IssueViewsSet, OpensTheThreeTablesOnTheirFirstRecords) {
  test::TempDir dir;
  test::WriteIssue(dir.Path(), {test::IssueEntryOf("Bravo"), test::IssueEntryOf("Alpha")}, {},
                   {test::IssueEntryOf("Doom", "", "PS2")});
  IssueViewsSet views = IssueViewsSet::Open(dir.Path());
  EXPECT_EQ(views.View(IssueKind::kPc).RecordCount(), 2);
  // "Bravo" was written first, so finding "Alpha" shows that the view is in title order.
  EXPECT_EQ(views.View(IssueKind::kPc).FieldByName("Titel").AsString(), "Alpha");
  EXPECT_EQ(views.View(IssueKind::kWalk).RecordCount(), 0);
  // Compares addresses: All() must hand out the same object as View, not a copy.
  EXPECT_EQ(views.All()[2], &views.View(IssueKind::kConsole));
}

TEST(IssueViewsSet, AMissingOrDamagedTableNamesTheFile) {
  test::TempDir dir;
  test::WriteIssue(dir.Path(), {test::IssueEntryOf("Alpha")}, {}, {});
  std::filesystem::remove(dir.File("walks.mti"));
  try {
    IssueViewsSet::Open(dir.Path());
    FAIL() << "opened without walks.mti";
  } catch (const EIssueTableError& e) {
    EXPECT_EQ(e.Message(), "The issue table " + dir.File("walks.mti") + " is missing.");
  }

  // Writes the issue afresh, so walks.mti is back and kons.mti is the only table at fault.
  test::WriteIssue(dir.Path(), {test::IssueEntryOf("Alpha")}, {}, {});
  test::WriteFileBytes(dir.File("kons.mti"), "not a table definition");
  try {
    IssueViewsSet::Open(dir.Path());
    FAIL() << "opened a damaged kons.mti";
  } catch (const EIssueTableError& e) {
    // Only the start is compared; the cause after the line break may vary.
    EXPECT_EQ(e.Message().rfind("The issue table " + dir.File("kons.mti") + " cannot be opened:\n", 0), 0u)
        << e.Message();
  }
}

}  // namespace
}  // namespace hf
