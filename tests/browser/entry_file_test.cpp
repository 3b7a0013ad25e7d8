/*
 * Saves entries into a temporary folder and checks the resulting document, the replacement of an
 * existing file and the messages for failed saves. Contents are compared after reading them back
 * through the rich text reader, so the tests depend on the text and not on the exact markup.
 */
#include "browser/entry_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/file.h"
#include "platform/richtext/rtf_reader.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

const std::string kUrl = "https://www.hintforge.example/";
const std::string kFooter = " \r\n___________________________\r\n \r\nTaken from HintForge\r\n" + kUrl +
                            "\r\n___________________________";

std::string SavedText(const std::string& path) {
  return ReadRichText(test::ReadFileBytes(path)).text;
}

TEST(SaveEntryDocument, WritesTheViewerTextAndTheFooterAsARichTextDocument) {
  test::TempDir dir;
  std::string path = dir.File("Doom.txt");
  ASSERT_EQ(SaveEntryDocument(path, "Type iddqd\r\nfor god mode", kUrl), "");
  // rfind from position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(test::ReadFileBytes(path).rfind("{\\rtf1", 0), 0u);
  EXPECT_EQ(SavedText(path), "Type iddqd\r\nfor god mode\r\n" + kFooter);

  // Saving again to the same name replaces the file; an empty entry leaves the footer alone.
  ASSERT_EQ(SaveEntryDocument(path, "", kUrl), "");
  EXPECT_EQ(SavedText(path), kFooter);
}

TEST(SaveEntryDocument, AFileThatCannotBeCreatedGivesThePlatformsMessage) {
  test::TempDir dir;
  std::string missing = dir.File("no such folder/Doom.txt");
  EXPECT_EQ(SaveEntryDocument(missing, "x", kUrl),
            "Cannot create file \"" + missing + "\". " + FileErrorCause(FileError::kNotFound));

  // A full disk: nothing half written stays behind.
  std::string full = dir.File("full.txt");
  // Only writes fail, with ENOSPC; every other change gets 0 and goes ahead. The file may
  // therefore already exist when the failure comes, which gives the last check its meaning.
  SetFileFaultHook(
      [](FileChange change, const std::string&) { return change == FileChange::kWrite ? ENOSPC : 0; });
  std::string message = SaveEntryDocument(full, "x", kUrl);
  // Cleared before the checks, so the fault stays confined to this one save.
  SetFileFaultHook(nullptr);
  EXPECT_EQ(message, "Cannot create file \"" + full + "\". " + FileErrorCause(FileError::kDiskFull));
  EXPECT_FALSE(std::filesystem::exists(full));
}

}  // namespace
}  // namespace hf
