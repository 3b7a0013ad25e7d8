#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "support/temp_dir.h"

namespace hf::test {
namespace {

struct ToolRun {
  int code;
  std::string out;
};

// Runs hftool with `args` (already quoted for the shell); standard error is
// appended to the output.
ToolRun Hftool(const std::string& args) {
  std::string command = std::string(HF_HFTOOL) + " " + args + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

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
    WriteFileBytes(dir_.File("news.txt"),
                   "#### bubble pop\nDate: 2010-01-02\nSeite: 3\n\nlower\n"
                   "#### Bubble Pop\nDate: 2010-01-01\nSeite: 4\n\nmixed\n"
                   "#### Alpha/Omega: Dr. X\nDate: 2010-01-03\nSeite: 5\n\nline 1\nline 2\n"
                   "#### Élite Pilote\nDate: 2010-01-04\nSeite: 6\nFormat: rtf\n\n"
                   "{\\rtf1\\ansi{\\fonttbl{\\f0 Courier;}}\\b Gr\\'fc\\'dfe\\b0\\par zwei\\par}\n");
    WriteFileBytes(dir_.File("walks.txt"), "");
    WriteFileBytes(dir_.File("kons.txt"),
                   "#### Doom\nDate: 2010-01-05\nSeite: 90\nSystem: X.Box 360\nart: Codes\n\nxbox\n"
                   "#### Doom\nDate: 2010-01-06\nSeite: 91\nSystem: Playstation\nart: Cheat\n\nps\n");
    ToolRun r = Hftool("issue build " + dir_.Path() + " " + dir_.File("out"));
    ASSERT_EQ(r.code, 0) << r.out;
    out_ = dir_.File("out");
  }
  TempDir dir_;
  std::string out_;
};

TEST_F(IssueCommandTest, StatsCountTheThreeTables) {
  ToolRun r = Hftool("issue stats " + out_);
  ASSERT_EQ(r.code, 0) << r.out;
  auto j = Lines(r.out).at(0);
  EXPECT_EQ(j["PC-Cheats"], 4);
  EXPECT_EQ(j["Walkthroughs"], 0);
  EXPECT_EQ(j["Console Cheats"], 2);
}

TEST_F(IssueCommandTest, ListsInTheViewsOrderAndSearchesLikeTheView) {
  auto pc = Lines(Hftool("issue list " + out_ + " --kind pc").out);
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
  for (const Case& c : {Case{"b", "Bubble Pop"}, Case{"BUBBLE POP", "Bubble Pop"}, Case{"alpha/omega: dr", "Alpha/Omega: Dr. X"},
                        Case{"Él", "Élite Pilote"}, Case{"bubble popcorn", nullptr}, Case{"", nullptr}}) {
    ToolRun r = Hftool("issue list " + out_ + " --kind pc --search '" + c.search + "'");
    ASSERT_EQ(r.code, 0) << r.out;
    if (!c.title) {
      EXPECT_EQ(r.out, "") << c.search;
      continue;
    }
    auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 1u) << c.search;
    EXPECT_EQ(lines[0]["Titel"], c.title) << c.search;
  }
  auto kons = Lines(Hftool("issue list " + out_ + " --kind console").out);
  ASSERT_EQ(kons.size(), 2u);
  EXPECT_EQ(kons[0]["System"], "Playstation");
  EXPECT_EQ(kons[1]["System"], "X.Box 360");
}

TEST_F(IssueCommandTest, ShowPrintsPlainText) {
  ToolRun r = Hftool("issue show " + out_ + " pc 'Alpha/Omega: Dr. X'");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "line 1\nline 2\n");
  r = Hftool("issue show " + out_ + " pc 'Élite Pilote'");
  EXPECT_EQ(r.out, "Grüße\nzwei\n");
  r = Hftool("issue show " + out_ + " console Doom --system 'X.Box 360'");
  EXPECT_EQ(r.out, "xbox\n");
  r = Hftool("issue show " + out_ + " pc 'BUBBLE POP'");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "No entry with the title 'BUBBLE POP'\n");
}

TEST_F(IssueCommandTest, ErrorsAndUsage) {
  ToolRun r = Hftool("issue stats " + dir_.File("nowhere"));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "File not found: " + dir_.File("nowhere") + "/news.mti\n");
  EXPECT_EQ(Hftool("issue list " + out_ + " --kind tv").code, 2);
  EXPECT_EQ(Hftool("issue list " + out_).code, 2);
  EXPECT_EQ(Hftool("issue --help").code, 0);
  WriteFileBytes(dir_.File("news.txt"), "#### A\nDate: soon\n\n");
  r = Hftool("issue build " + dir_.Path() + " " + dir_.File("bad"));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out.rfind("news.txt:2: ", 0), 0u) << r.out;
}

}  // namespace
}  // namespace hf::test
