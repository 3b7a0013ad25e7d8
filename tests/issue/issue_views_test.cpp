/*
 * Writes issue tables into a temporary folder, opens them again and checks the title search and
 * the record counts made on them. Both tests go through WriteIssueTable and OpenIssueTable, so
 * they also depend on what is written being readable.
 */
#include "issue/issue_views.h"

#include <gtest/gtest.h>

#include "issue/issue_writer.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

IssueEntry Entry(const std::string& title) {
  IssueEntry e;
  e.title = title;
  e.date = EncodeDate(2010, 2, 1);
  e.text = "text of " + title;
  return e;
}

TEST(SearchTitle, MovesToTheFirstTitleWithThePrefixAndStaysWhenNoneHasIt) {
  test::TempDir dir;
  const IssueCollection& pc = IssueCollectionOf(IssueKind::kPc);
  // The entries are given out of alphabetical order and in mixed case, so a match cannot rest on
  // either.
  WriteIssueTable(dir.Path(), pc, {Entry("Bravo"), Entry("alpha"), Entry("Charlie")});
  auto view = OpenIssueTable(dir.Path(), pc);

  struct Case {
    const char* text;
    bool found;
    const char* titleAfter;
  };
  // The cases share one view and depend on their order: "zz" must stay on "Bravo" because "br"
  // moved there. "Charlies" is longer than the title it resembles, so it fails and leaves
  // "Charlie" current.
  for (const Case& c : {Case{"A", true, "alpha"}, Case{"br", true, "Bravo"}, Case{"zz", false, "Bravo"},
                        Case{"CHARLIE", true, "Charlie"}, Case{"Charlies", false, "Charlie"}}) {
    EXPECT_EQ(SearchTitle(*view, c.text), c.found) << c.text;
    EXPECT_EQ(view->FieldByName("Titel").AsString(), c.titleAfter) << c.text;
  }
}

TEST(CountIssue, LabelsEachCollectionWithItsRecordCount) {
  test::TempDir dir;
  std::vector<std::unique_ptr<TMiniTable>> tables;
  // These pointers do not own the tables. They stay valid while the other vector grows, since
  // moving a unique_ptr leaves its table in place.
  std::vector<TDataSet*> views;
  for (const IssueCollection& c : IssueCollections()) {
    std::vector<IssueEntry> entries;
    if (c.kind == IssueKind::kConsole) entries = {Entry("Doom"), Entry("Quake")};
    WriteIssueTable(dir.Path(), c, entries);
    tables.push_back(OpenIssueTable(dir.Path(), c));
    views.push_back(tables.back().get());
  }
  std::vector<IssueStatistic> rows = CountIssue(views);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_STREQ(rows[0].label, "PC-Cheats");
  EXPECT_EQ(rows[0].count, 0);
  EXPECT_STREQ(rows[1].label, "Walkthroughs");
  EXPECT_STREQ(rows[2].label, "Console Cheats");
  EXPECT_EQ(rows[2].count, 2);
}

}  // namespace
}  // namespace hf
