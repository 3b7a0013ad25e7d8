#include "updater/edition_source.h"

#include <gtest/gtest.h>

#include "common/exception.h"
#include "support/temp_dir.h"
#include "updater/edition_registry.h"

namespace hf {
namespace {

// A hive in Wine's form that installs edition 2003 with this data directory.
void WriteHive(const std::string& path, const std::string& cheat) {
  test::WriteFileBytes(path,
                       "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
                       "[Software\\\\hintforge\\\\Base2003] 1262304000\n\"Cheat\"=\"" +
                           cheat + "\"\n\"Zahl\"=dword:00000001\n\n");
}

std::string Cheat2003(const EditionSource& source) {
  TRegistry registry = source.Registry();
  EditionInfo info = ReadEditionInfo(registry, "Base2003");
  return info.installed ? info.dataDirectory : "(absent)";
}

// The tool's --hive file wins over the settings' hive; without one the
// settings' hive is read; the prefix is always the folder of the hive read.
TEST(EditionSource, GivenHiveWinsOverTheSettingsAndNamesThePrefix) {
  test::TempDir settingsPrefix, givenPrefix;
  WriteHive(settingsPrefix.File("system.reg"), "C:\\\\FromSettings\\\\");
  WriteHive(givenPrefix.File("system.reg"), "C:\\\\Given\\\\");
  Settings settings;
  settings.Set("RegistryHive", settingsPrefix.File("system.reg"));

  EditionSource fromSettings = LoadEditionSource(settings);
  EXPECT_EQ(Cheat2003(fromSettings), "C:\\FromSettings\\");
  ASSERT_NE(fromSettings.Prefix(), nullptr);
  EXPECT_EQ(fromSettings.Prefix()->Directory(), settingsPrefix.Path());

  EditionSource given = LoadEditionSource(settings, givenPrefix.File("system.reg"));
  EXPECT_EQ(Cheat2003(given), "C:\\Given\\");
  ASSERT_NE(given.Prefix(), nullptr);
  EXPECT_EQ(given.Prefix()->Directory(), givenPrefix.Path());
}

// A file asked for by name that is no hive is an error its reader sees; the
// settings' file that is no hive reads as a hive without editions, as a
// missing one does.
TEST(EditionSource, OnlyAGivenFileThatIsNoHiveFails) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("notes.txt"), "not a registry\n");
  Settings settings;
  settings.Set("RegistryHive", dir.File("notes.txt"));
  EXPECT_EQ(Cheat2003(LoadEditionSource(settings)), "(absent)");
  for (const std::string& given : {dir.File("notes.txt"), dir.File("missing.reg"), std::string()}) {
    try {
      LoadEditionSource(settings, given);
      ADD_FAILURE() << "no error for \"" << given << "\"";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Cannot read the registry file " + given);
    }
  }
}

}  // namespace
}  // namespace hf
