/*
 * Tests hftool's issue command end to end. The fixture writes three small source texts and builds
 * them into issue tables before each test, so the tests read a fresh build through the stats, list
 * and show subcommands. Most checks use Output(), which joins both streams, so an unexpected
 * message on standard error also makes them fail.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "hftool_runner.h"
#include "support/temp_dir.h"

namespace hf::test {
namespace {

// Parses one JSON value per line; a last line without a newline is accepted, while an empty line
// makes parse throw.
std::vector<nlohmann::json> Lines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    lines.push_back(nlohmann::json::parse(out.substr(pos, end - pos)));
    pos = end == std::string::npos ? out.size() : end + 1;
  }
  return lines;
}

class IssueCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two titles differ just in case and stand in the reverse of the expected order, so the list
    // test can tell sorting from input order. The last entry is RTF, with \'fc and \'df as the
    // code-page bytes of "ü" and "ß".
    WriteFileBytes(dir_.File("news.txt"),
                   "#### bubble pop\nDate: 2010-01-02\nSeite: 3\n\nlower\n"
                   "#### Bubble Pop\nDate: 2010-01-01\nSeite: 4\n\nmixed\n"
                   "#### Alpha/Omega: Dr. X\nDate: 2010-01-03\nSeite: 5\n\nline 1\nline 2\n"
                   "#### Élite Pilote\nDate: 2010-01-04\nSeite: 6\nFormat: rtf\n\n"
                   "{\\rtf1\\ansi{\\fonttbl{\\f0 Courier;}}\\b Gr\\'fc\\'dfe\\b0\\par zwei\\par}\n");
    WriteFileBytes(dir_.File("walks.txt"), "");
    // Both entries are titled Doom, so only the system tells them apart.
    WriteFileBytes(dir_.File("kons.txt"),
                   "#### Doom\nDate: 2010-01-05\nSeite: 90\nSystem: X.Box 360\nart: Codes\n\nxbox\n"
                   "#### Doom\nDate: 2010-01-06\nSeite: 91\nSystem: Playstation\nart: Cheat\n\nps\n");
    ToolRun r = RunHftool({"issue", "build", dir_.Path(), dir_.File("out")});
    // A fatal failure in SetUp keeps the test body from running against tables that were not
    // built.
    ASSERT_EQ(r.exitCode, 0) << r.Output();
    out_ = dir_.File("out");
  }
  TempDir dir_;
  std::string out_;
};

TEST_F(IssueCommandTest, StatsCountTheThreeTables) {
  ToolRun r = RunHftool({"issue", "stats", out_});
  ASSERT_EQ(r.exitCode, 0) << r.Output();
  auto j = Lines(r.Output()).at(0);
  EXPECT_EQ(j["PC-Cheats"], 4);
  EXPECT_EQ(j["Walkthroughs"], 0);
  EXPECT_EQ(j["Console Cheats"], 2);
}

TEST_F(IssueCommandTest, ListsInTheViewsOrderAndSearchesLikeTheView) {
  auto pc = Lines(RunHftool({"issue", "list", out_, "--kind", "pc"}).Output());
  ASSERT_EQ(pc.size(), 4u);
  EXPECT_EQ(pc[0]["Titel"], "Alpha/Omega: Dr. X");
  EXPECT_EQ(pc[1]["Titel"], "Bubble Pop");  // the title index compares case
  EXPECT_EQ(pc[2]["Titel"], "bubble pop");
  EXPECT_EQ(pc[3]["Titel"], "Élite Pilote");
  EXPECT_EQ(pc[0]["Date"], "2010-01-03T00:00:00");
  EXPECT_EQ(pc[0]["Seite"], 5);
  EXPECT_FALSE(pc[0].contains("System"));

  struct Case {
    const char* search;
    const char* title;  // nullptr: nothing printed
  };
  // A search ignores case, matches the start of a title and prints a single entry: "b" fits both
  // bubble titles but gives "Bubble Pop", the first in index order. Text longer than the title
  // finds nothing, and so does an empty search; both still exit with 0.
  for (const Case& c : {Case{"b", "Bubble Pop"}, Case{"BUBBLE POP", "Bubble Pop"},
                        Case{"alpha/omega: dr", "Alpha/Omega: Dr. X"}, Case{"Él", "Élite Pilote"},
                        Case{"bubble popcorn", nullptr}, Case{"", nullptr}}) {
    ToolRun r = RunHftool({"issue", "list", out_, "--kind", "pc", "--search", c.search});
    ASSERT_EQ(r.exitCode, 0) << r.Output();
    if (!c.title) {
      EXPECT_EQ(r.Output(), "") << c.search;
      continue;
    }
    auto lines = Lines(r.Output());
    ASSERT_EQ(lines.size(), 1u) << c.search;
    EXPECT_EQ(lines[0]["Titel"], c.title) << c.search;
  }
  auto kons = Lines(RunHftool({"issue", "list", out_, "--kind", "console"}).Output());
  ASSERT_EQ(kons.size(), 2u);
  // The titles are equal, so the system decides the order, the reverse of the source text.
  EXPECT_EQ(kons[0]["System"], "Playstation");
  EXPECT_EQ(kons[1]["System"], "X.Box 360");
}

TEST_F(IssueCommandTest, ShowPrintsPlainText) {
  ToolRun r = RunHftool({"issue", "show", out_, "pc", "Alpha/Omega: Dr. X"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.Output(), "line 1\nline 2\n");
  r = RunHftool({"issue", "show", out_, "pc", "Élite Pilote"});
  EXPECT_EQ(r.Output(), "Grüße\nzwei\n");
  r = RunHftool({"issue", "show", out_, "console", "Doom", "--system", "X.Box 360"});
  EXPECT_EQ(r.Output(), "xbox\n");
  // Unlike the list search, show wants the title in its exact case.
  r = RunHftool({"issue", "show", out_, "pc", "BUBBLE POP"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.Output(), "No entry with the title 'BUBBLE POP'\n");
}

TEST_F(IssueCommandTest, ErrorsAndUsage) {
  ToolRun r = RunHftool({"issue", "stats", dir_.File("nowhere")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.Output(), "The issue table " + dir_.File("nowhere") + "/News.mti is missing.\n");
  EXPECT_EQ(RunHftool({"issue", "list", out_, "--kind", "tv"}).exitCode, 2);
  EXPECT_EQ(RunHftool({"issue", "list", out_}).exitCode, 2);
  EXPECT_EQ(RunHftool({"issue", "--help"}).exitCode, 0);
  // This replaces the fixture's source after its build and writes to another folder. The bad date
  // is on the second line, hence the "news.txt:2: " at the very start of the message.
  WriteFileBytes(dir_.File("news.txt"), "#### A\nDate: soon\n\n");
  r = RunHftool({"issue", "build", dir_.Path(), dir_.File("bad")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.Output().rfind("news.txt:2: ", 0), 0u) << r.Output();
}

}  // namespace
}  // namespace hf::test
