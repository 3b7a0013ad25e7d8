// The files of a table set named in another letter case, as Windows programs
// and installers leave them: the engine finds each of them, and writes back
// to the names it found.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "common/ascii_case.h"
#include "minitable/mtb_errors.h"
#include "support/temp_dir.h"
#include "table_helpers.h"

namespace hf {
namespace {

// Returns bare file names as a set, so two listings compare equal whatever order the directory
// gives them in.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

TEST(TableFileSet, FilesInAnyLetterCaseAreFoundAndWrittenUnderTheirNames) {
  struct Case {
    const char* label;
    // Maps a name as the engine created it to the name the file gets before the table is opened
    // again.
    std::function<std::string(const std::string&)> rename;
  };
  const Case cases[] = {
      {"every name upper case", [](const std::string& n) { return AsciiUpper(n); }},
      {"only the data file renamed", [](const std::string& n) { return n == "cheat.MTD" ? "cheat.mtd" : n; }},
      {"base capitalised, extensions upper case",
       [](const std::string& n) { return "Cheat" + AsciiUpper(n.substr(5)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    CreateTable(dir.File("cheat.mti"), test::CheatSchema());
    {
      // Stores a row with a memo under the original names and closes the table before any file is
      // renamed.
      TmtbIFace t;
      ASSERT_EQ(t.OpenTableFiles(dir.File("cheat.mti"), kModeReadWriteDenyWrite, 0), 0);
      test::AppendRow(t, "Doom", 1, "iddqd");
      t.CloseTableFiles();
    }
    // The names were collected beforehand, so the renames do not disturb a running directory
    // listing.
    for (const std::string& name : Names(dir.Path()))
      std::filesystem::rename(dir.File(name), dir.File(c.rename(name)));
    const std::set<std::string> before = Names(dir.Path());
    // The definition is opened under its new name: CHEAT.MTI, cheat.mti and Cheat.MTI in the three
    // cases. The other files must be found from it.
    const std::string definition = dir.File(c.rename("cheat.mti"));

    {
      TmtbIFace t;
      ASSERT_EQ(t.OpenTableFiles(definition, kModeReadWriteDenyWrite, 0), 0) << t.Engine().OpenFailureText();
      test::AppendRow(t, "Abe", 2, "oddworld");
      t.CloseTableFiles();
    }
    // A write to a name in the wrong case would add a file here, and the new row would be missing
    // from the renamed ones.
    EXPECT_EQ(Names(dir.Path()), before) << "no file made beside the ones found";
    TmtbIFace t;
    ASSERT_EQ(t.OpenTableFiles(definition, kModeReadDenyWrite, 0), 0);
    EXPECT_EQ(test::Walk(t), (std::vector<std::string>{"Abe", "Doom"}));
    // "Abe" sorts first, so this reads the memo written after the renaming.
    t.First();
    EXPECT_EQ(test::MemoOf(t), "oddworld");
  }
}

}  // namespace
}  // namespace hf
