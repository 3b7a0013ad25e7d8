/*
 * Builds registries from text and checks what the edition functions report with no edition, one
 * edition and two editions installed. The tests get their registry from RegistryWith, so they pass
 * through the hive parser too.
 */
#include "browser/edition_presence.h"

#include <gtest/gtest.h>

#include "platform/registry_hive.h"

namespace hf {
namespace {

// Each pair is a key name and its directory; an empty list leaves just the header. The directory
// goes between the quotes unescaped, so it should hold no quotes or backslashes.
TRegistry RegistryWith(const std::vector<std::pair<std::string, std::string>>& editions) {
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
  for (const auto& [key, dir] : editions)
    text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\hintforge\\" + key + "]\r\n\"Cheat\"=\"" + dir +
            "\"\r\n\"Zahl\"=dword:00000001\r\n\r\n";
  return TRegistry(std::make_shared<RegistryHive>(RegistryHive::Parse(text)));
}

TEST(EditionPresence, NoEditionMeansTheNoteAndEveryRowNo) {
  TRegistry registry = RegistryWith({});
  EXPECT_FALSE(AnyEditionInstalled(registry));
  EditionBox box = ReadEditionBox(registry);
  ASSERT_EQ(box.rows.size(), 11u);
  for (const EditionBoxRow& row : box.rows) EXPECT_EQ(row.presence, "No") << row.caption;
  EXPECT_EQ(box.edit3, "");
}

TEST(EditionPresence, AnyOneEditionIsEnoughAndEdit3HoldsTheLastInstalled) {
  for (const std::string& key : StartScreenEditionOrder()) {
    // A new registry for each key, so every edition is shown to be enough by itself.
    TRegistry registry = RegistryWith({{key, "/data/"}});
    EXPECT_TRUE(AnyEditionInstalled(registry)) << key;
  }
  TRegistry registry = RegistryWith({{"Base2002", "/old/"}, {"Base2009", "/new/"}});
  EditionBox box = ReadEditionBox(registry);
  EXPECT_EQ(box.rows[1].caption, " HintForge-Database 2002 v1.0");
  EXPECT_EQ(box.rows[1].presence, "Yes");
  EXPECT_EQ(box.rows[9].presence, "Yes");
  EXPECT_EQ(box.rows[10].presence, "No");
  // Both directories are present, and the later row wins: row 9 replaces the "/old/" of row 1.
  EXPECT_EQ(box.edit3, "/new/");
}

}  // namespace
}  // namespace hf
