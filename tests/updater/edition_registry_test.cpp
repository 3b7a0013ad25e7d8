/*
 * Checks how an edition is found in the registry and how its data files are located on the host.
 * The registry cases parse small hives from text held in the test. The path cases build a Wine
 * prefix in a temporary folder and follow a Windows data directory through the drive link to a
 * host file, with differing letter case, absent folders and symbolic links. What cannot be found
 * is expected as a null pointer, an empty optional or an edition that is not installed, not as an
 * exception.
 */
#include "updater/edition_registry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace hf {
namespace {

// Puts the header of a registry export in front, so callers pass only key blocks, with CRLF line
// ends.
std::shared_ptr<RegistryHive> Hive(const std::string& keys) {
  return std::make_shared<RegistryHive>(
      RegistryHive::Parse("Windows Registry Editor Version 5.00\r\n\r\n" + keys));
}

TEST(EditionRegistry, ElevenEditionsInTheEditionBoxOrder) {
  std::vector<std::string> keys;
  for (const Edition& e : Editions()) keys.push_back(e.keyName);
  // The order matters beyond this test: the demo installation test picks Base20022 by its index,
  // 2.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"Base2001", "Base2002", "Base20022", "Base2003", "Base2004", "Base2005",
                                      "Base2006", "Base2007", "Base2008", "Base2009", "Base2010"}));
  EXPECT_STREQ(FindEdition("Base2003")->windowTitle, "HintForge-DataBase 2003 v1.o");
  EXPECT_STREQ(FindEdition("Base2003")->year, "2003");
  // A known edition may have no window title, and an unknown key gives no edition, so callers must
  // allow for null in both places.
  EXPECT_EQ(FindEdition("Base20022")->windowTitle, nullptr);
  EXPECT_EQ(FindEdition("Base2011"), nullptr);
}

TEST(EditionRegistry, InstalledOnlyWhenZahlIsADword) {
  struct Case {
    const char* name;
    const char* values;
    bool installed;
    const char* dataDirectory;
  };
  // The type of Zahl decides, not its number: a dword of 0 still counts as installed. Cheat and
  // Tabelle may be missing, but either one with a wrong type makes the whole edition absent. An
  // expandable Cheat comes back with %X% as written.
  const Case cases[] = {
      {"all four",
       "\"Tabelle\"=\"cheat\"\r\n\"Pfad\"=\"C:\\\\HF\"\r\n\"Cheat\"=\"C:\\\\HF\\\\\"\r\n\"Zahl\"=dword:"
       "00000001\r\n",
       true, "C:\\HF\\"},
      {"Cheat without Zahl", "\"Cheat\"=\"C:\\\\HF\\\\\"\r\n", false, ""},
      {"Zahl as a string", "\"Cheat\"=\"C:\\\\HF\\\\\"\r\n\"Zahl\"=\"1\"\r\n", false, ""},
      {"Zahl as eight bytes", "\"Cheat\"=\"C:\\\\HF\\\\\"\r\n\"Zahl\"=hex(b):01,00,00,00,00,00,00,00\r\n",
       false, ""},
      {"Zahl without Cheat", "\"Zahl\"=dword:00000000\r\n", true, ""},
      {"Cheat expandable", "\"Cheat\"=hex(2):25,00,58,00,25,00,5c,00,00,00\r\n\"Zahl\"=dword:00000002\r\n",
       true, "%X%\\"},
      {"Cheat binary", "\"Cheat\"=hex:43,00\r\n\"Zahl\"=dword:00000002\r\n", false, ""},
      {"Tabelle a number", "\"Tabelle\"=dword:00000001\r\n\"Zahl\"=dword:00000002\r\n", false, ""},
  };
  for (const Case& c : cases) {
    TRegistry reg(Hive(std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\hintforge\\Base2004]\r\n") + c.values));
    EditionInfo info = ReadEditionInfo(reg, "Base2004");
    EXPECT_EQ(info.installed, c.installed) << c.name;
    EXPECT_EQ(info.dataDirectory, c.dataDirectory) << c.name;
    // Checked for installed and absent editions alike: reading must not leave its key open on
    // either outcome.
    EXPECT_FALSE(reg.HasOpenKey());
  }
}

TEST(EditionRegistry, AMissingKeyOrHiveIsAbsent) {
  TRegistry reg(Hive("[HKEY_LOCAL_MACHINE\\SOFTWARE\\hintforge\\Base2004]\r\n\"Zahl\"=dword:00000001\r\n"));
  EXPECT_FALSE(ReadEditionInfo(reg, "Base2005").installed);
  EXPECT_FALSE(reg.KeyExists("SOFTWARE\\hintforge\\Base2005")) << "reading creates nothing";
  // A registry without a hive must answer like one that lacks the key.
  TRegistry none(nullptr);
  EXPECT_FALSE(ReadEditionInfo(none, "Base2004").installed);
}

TEST(EditionRegistry, DataFilesMapThroughThePrefixOrStandAsHostPaths) {
  test::TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.File("wine/dosdevices"));
  fs::create_directories(dir.File("wine/drive_c/HF"));
  fs::create_directories(dir.File("native/hf"));
  // A relative link target is resolved from the folder of the link, so this one leads to
  // wine/drive_c.
  fs::create_directory_symlink("../drive_c", dir.File("wine/dosdevices/c:"));
  // Stored in capitals while the lookup asks for lower case, to show that names match without
  // regard to case even where the host's file system tells them apart.
  test::WriteFileBytes(dir.File("wine/drive_c/HF/CHEAT.MTI"), "x");
  WinePrefix prefix(dir.File("wine"));
  // Canonical because the returned paths are expected with the drive link resolved, and the
  // temporary folder may itself lie behind a link.
  std::string driveC = fs::canonical(dir.File("wine/drive_c")).string();

  EXPECT_EQ(EditionFilePath(&prefix, "c:\\hf\\", "cheat.mti"), driveC + "/HF/CHEAT.MTI");
  // A missing file in an existing folder still gets a path, under the name asked for; a missing
  // folder gives none.
  EXPECT_EQ(EditionFilePath(&prefix, "C:\\HF\\", "walk.mti"), driveC + "/HF/walk.mti");
  EXPECT_EQ(EditionFilePath(&prefix, "C:\\Missing\\", "walk.mti"), std::nullopt);
  EXPECT_EQ(EditionFilePath(nullptr, "C:\\HF\\", "walk.mti"), std::nullopt);
  EXPECT_EQ(EditionFilePath(&prefix, "", "cheat.mti"), "cheat.mti") << "bare names in the working directory";
  EXPECT_EQ(EditionHostDirectory(&prefix, ""), std::nullopt);
  std::string native = dir.File("native/hf/");
  // Without a prefix, an existing host directory is returned unchanged, including its final slash.
  EXPECT_EQ(EditionHostDirectory(nullptr, native), native);
  EXPECT_EQ(EditionFilePath(nullptr, native, "hintforge.edb"), native + "hintforge.edb");
  EXPECT_EQ(EditionHostDirectory(nullptr, dir.File("native/none/")), std::nullopt);
  EXPECT_EQ(EditionHostDirectory(&prefix, native), std::nullopt) << "a hive's Unix path is no edition";
  EXPECT_EQ(EditionFilePath(&prefix, native, "hintforge.edb"), std::nullopt);
  EXPECT_EQ(EditionFilePath(&prefix, "C:\\HF", "\\cheat.mti"), driveC + "/HF/CHEAT.MTI")
      << "directory and name are joined first, as the editions join them";
}

// A data file that is a symbolic link is followed only while it stays in
// its folder: a dangling one, or one leading out, would make an update
// create or change a file elsewhere.
TEST(EditionRegistry, DataFileLinksLeavingTheirFolderAreNotFollowed) {
  test::TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.File("wine/dosdevices"));
  fs::create_directories(dir.File("wine/drive_c/HF/sub"));
  fs::create_directory_symlink("../drive_c", dir.File("wine/dosdevices/c:"));
  test::WriteFileBytes(dir.File("outside.edb"), "x");
  test::WriteFileBytes(dir.File("wine/drive_c/HF/sub/real.edb"), "x");
  const std::string hf = dir.File("wine/drive_c/HF/");
  WinePrefix prefix(dir.File("wine"));
  const EditionLocation where{&prefix, "C:\\HF\\"};
  const Edition& edition = *FindEdition("Base2004");

  struct Case {
    const char* label;
    std::string target;  // "" for a plain file
    bool followed;
  };
  // Relative targets start from the HF folder: "../../../outside.edb" climbs past drive_c and wine
  // to the temporary folder and so names the same file as the absolute case above it.
  const Case cases[] = {
      {"plain file", "", true},
      {"link within the folder", "sub/real.edb", true},
      {"dangling link", dir.File("gone.edb"), false},
      {"link out of the folder", dir.File("outside.edb"), false},
      {"link climbing out", "../../../outside.edb", false},
  };
  for (const Case& c : cases) {
    // Removes the link itself, not its target, and does nothing on the first pass, when the file
    // does not exist yet.
    fs::remove(hf + "hintforge.edb");
    if (c.target.empty())
      test::WriteFileBytes(hf + "hintforge.edb", "x");
    else
      fs::create_symlink(c.target, hf + "hintforge.edb");
    // The two answers must agree: a location is free of problems exactly when its file gets a
    // path.
    EXPECT_EQ(where.File("hintforge.edb").has_value(), c.followed) << c.label;
    EXPECT_EQ(EditionLocationProblem(edition, where).empty(), c.followed) << c.label;
  }
  // Looking up the dangling link must not have created its target.
  EXPECT_FALSE(fs::exists(dir.File("gone.edb")));
}

}  // namespace
}  // namespace hf
