/*
 * Runs UpdateStatus over combinations of table kind, input and column, and compares the three
 * status panels. The cases share the same open views, and each starts from the same old texts, so
 * a panel that was left alone shows its old text.
 */
#include "browser/view_status.h"

#include <gtest/gtest.h>

#include "browser/issue_views_set.h"
#include "support/issue_fixture.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

TEST(UpdateStatus, ClicksSetAllPanelsKeysLeaveTheSystemOfPcViews) {
  test::TempDir dir;
  test::WriteIssue(dir.Path(), {test::IssueEntryOf("Alpha"), test::IssueEntryOf("Bravo")},
                   {test::IssueEntryOf("Walk")},
                   {test::IssueEntryOf("Doom", "", "PS2"), test::IssueEntryOf("Abe", "", "")});
  IssueViewsSet views = IssueViewsSet::Open(dir.Path());
  // Puts the PC view on the second of two records, hence "2 / 2" and "Bravo"; the other views stay
  // on their first record.
  views.View(IssueKind::kPc).Next();

  struct Case {
    IssueKind kind;
    GridInput input;
    const char* field;
    StatusPanels before;
    StatusPanels after;
  };
  StatusPanels old{"old 0", "old 1", "old 2"};
  // A click sets the system panel for every kind. A key leaves it at "old 1" for PC and walk
  // views, but still sets it for the console, whose text comes from the record. The title panel
  // takes the value of the named column, so "System" on Abe gives an empty one.
  const Case cases[] = {
      {IssueKind::kPc, GridInput::kClick, "Titel", old, {"Cheat 2 / 2", "System: PC-Cheat", "Bravo"}},
      {IssueKind::kPc, GridInput::kKey, "Titel", old, {"Cheat 2 / 2", "old 1", "Bravo"}},
      {IssueKind::kWalk, GridInput::kClick, "Titel", old, {"Cheat 1 / 1", "System: PC-Walk", "Walk"}},
      {IssueKind::kWalk, GridInput::kKey, "Titel", old, {"Cheat 1 / 1", "old 1", "Walk"}},
      // console: the first row in title order is "Abe" with an empty System
      {IssueKind::kConsole, GridInput::kKey, "Titel", old, {"Cheat 1 / 2", "System: ", "Abe"}},
      {IssueKind::kConsole, GridInput::kClick, "System", old, {"Cheat 1 / 2", "System: ", ""}},
  };
  for (const Case& c : cases) {
    StatusPanels panels = c.before;
    UpdateStatus(panels, c.kind, views.View(c.kind), c.field, c.input);
    EXPECT_EQ(panels.position, c.after.position) << int(c.kind) << int(c.input);
    EXPECT_EQ(panels.system, c.after.system) << int(c.kind) << int(c.input);
    EXPECT_EQ(panels.title, c.after.title) << int(c.kind) << int(c.input);
  }
  // Moves from Abe to Doom. With "System" as the column, PS2 appears in both the system and the
  // title panel.
  views.View(IssueKind::kConsole).Next();
  StatusPanels panels;
  UpdateStatus(panels, IssueKind::kConsole, views.View(IssueKind::kConsole), "System", GridInput::kClick);
  EXPECT_EQ(panels.system, "System: PS2");
  EXPECT_EQ(panels.title, "PS2");
}

}  // namespace
}  // namespace hf
