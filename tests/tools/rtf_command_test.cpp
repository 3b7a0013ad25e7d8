/*
 * Tests hftool's rtf command by turning code-page text into RTF, feeding that result back through
 * totext, and checking the exit codes of bad calls.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "hftool_runner.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

using test::RunHftool;
using test::ToolRun;

TEST(RtfCommand, ToTextAndFromText) {
  test::TempDir dir;
  std::string plain = dir.File("cheat.txt");
  // The input is Windows-1252: \xe9 is "é" and \x80 is "€". Braces have to be escaped because RTF
  // uses them for groups.
  test::WriteFileBytes(plain, "Caf\xe9 {x}\r\n\tEnde \x80");

  ToolRun rtf = RunHftool({"rtf", "fromtext", plain});
  ASSERT_EQ(rtf.exitCode, 0);
  EXPECT_EQ(rtf.out.rfind("{\\rtf1\\ansi\\ansicpg1252", 0), 0u) << rtf.out;
  EXPECT_NE(rtf.out.find("Caf\\'e9 \\{x\\}\\par\r\n\\tab Ende \\'80\\par"), std::string::npos) << rtf.out;

  std::string doc = dir.File("cheat.rtf");
  test::WriteFileBytes(doc, rtf.out);
  ToolRun text = RunHftool({"rtf", "totext", doc});
  ASSERT_EQ(text.exitCode, 0);
  // Plain output uses bare newlines and ends with one; the JSON text below keeps \r\n and has none
  // at the end.
  EXPECT_EQ(text.out, "Café {x}\n\tEnde €\n");

  ToolRun json = RunHftool({"rtf", "totext", "--json", doc});
  ASSERT_EQ(json.exitCode, 0);
  auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["text"], "Café {x}\r\n\tEnde €");
  EXPECT_EQ(j["paragraphs"][0]["runs"][0]["font"], "MS Sans Serif");
  EXPECT_EQ(j["paragraphs"][0]["runs"][0]["size"], 8.0);

  std::string utf8 = dir.File("utf8.txt");
  test::WriteFileBytes(utf8, "Ω");
  EXPECT_NE(RunHftool({"rtf", "fromtext", "--utf8", utf8}).out.find("\\u937?"), std::string::npos);
}

TEST(RtfCommand, Errors) {
  EXPECT_EQ(RunHftool({"rtf"}).exitCode, 2);
  EXPECT_EQ(RunHftool({"rtf", "totext"}).exitCode, 2);
  EXPECT_EQ(RunHftool({"rtf", "frobnicate", "x"}).exitCode, 2);
  EXPECT_EQ(RunHftool({"rtf", "totext", "/nonexistent/file.rtf"}).exitCode, 1);
  EXPECT_EQ(RunHftool({"rtf", "--help"}).exitCode, 0);
}

}  // namespace
}  // namespace hf
