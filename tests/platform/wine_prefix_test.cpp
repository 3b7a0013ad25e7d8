#include "platform/wine_prefix.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace hf {
namespace {

namespace fs = std::filesystem;

// A prefix as Wine lays it out: dosdevices/c: -> ../drive_c, and a second
// drive d: linked to a folder outside the prefix.
class FakePrefix {
 public:
  FakePrefix() {
    prefix_ = dir_.File("prefix");
    fs::create_directories(prefix_ + "/dosdevices");
    fs::create_directories(prefix_ + "/drive_c/Program Files/HintForge/Daten");
    fs::create_directories(prefix_ + "/drive_c/HF");
    fs::create_directories(prefix_ + "/drive_c/hf");
    fs::create_directories(dir_.File("cdrom/Setup"));
    fs::create_directory_symlink("../drive_c", prefix_ + "/dosdevices/c:");
    fs::create_directory_symlink(dir_.File("cdrom"), prefix_ + "/dosdevices/d:");
    test::WriteFileBytes(prefix_ + "/drive_c/Program Files/HintForge/Daten/cheat.mti", "x");
    driveC_ = fs::canonical(prefix_ + "/drive_c").string();
    driveD_ = fs::canonical(dir_.File("cdrom")).string();
  }
  std::string prefix_, driveC_, driveD_;

 private:
  test::TempDir dir_;
};

TEST(WinePrefix, MapsWindowsPathsThroughTheDriveLinks) {
  FakePrefix fake;
  WinePrefix prefix(fake.prefix_);
  struct Case {
    const char* windows;
    std::optional<std::string> host;  // relative to drive C unless it starts with "D"
  };
  const std::string c = fake.driveC_, d = fake.driveD_;
  const Case cases[] = {
      {"C:\\Program Files\\HintForge\\Daten\\", c + "/Program Files/HintForge/Daten/"},
      {"c:\\PROGRAM FILES\\hintforge\\daten\\CHEAT.MTI", c + "/Program Files/HintForge/Daten/cheat.mti"},
      {"C:/Program Files//HintForge/./Daten", c + "/Program Files/HintForge/Daten"},
      {"C:\\Program Files\\..\\HF\\", c + "/HF/"},
      {"C:\\HF", c + "/HF"},  // the exact name wins over another spelling
      {"C:\\hf", c + "/hf"},
      {"C:\\Hf", c + "/HF"},  // otherwise the first in byte order
      {"C:\\", c + "/"},
      {"C:", c},
      {"D:\\setup\\", d + "/Setup/"},
      // Paths that do not map.
      {"C:\\..\\..\\etc", std::nullopt},
      {"C:\\HF\\..\\..\\dosdevices", std::nullopt},
      {"C:\\Program Files\\Missing\\", std::nullopt},
      {"E:\\", std::nullopt},
      {"\\\\server\\share\\x", std::nullopt},
      {"HF\\", std::nullopt},
      {"C:HF", std::nullopt},
      {"", std::nullopt},
      {"1:\\x", std::nullopt},
  };
  for (const Case& k : cases) EXPECT_EQ(prefix.MapPath(k.windows), k.host) << k.windows;
}

TEST(WinePrefix, AFileAboutToBeCreatedMapsWhenAskedTo) {
  FakePrefix fake;
  WinePrefix prefix(fake.prefix_);
  EXPECT_EQ(prefix.MapPath("C:\\program files\\New\\walk.mti", false),
            fake.driveC_ + "/Program Files/New/walk.mti");
  EXPECT_EQ(prefix.MapPath("C:\\..\\walk.mti", false), std::nullopt);
  EXPECT_EQ(WinePrefix(fake.prefix_ + "/nothing").MapPath("C:\\", false), std::nullopt);
}

TEST(WinePrefix, ThePrefixOfAHiveIsItsFolderAndTheDefaultFollowsWinePrefix) {
  EXPECT_EQ(WinePrefix::ForHive("/home/u/.wine/system.reg").Directory(), "/home/u/.wine");
  EXPECT_EQ(WinePrefix::ForHive("system.reg").Directory(), ".");
  std::string saved = getenv("WINEPREFIX") ? getenv("WINEPREFIX") : "";
  setenv("WINEPREFIX", "/opt/prefix", 1);
  EXPECT_EQ(WinePrefix::DefaultDirectory(), "/opt/prefix");
  setenv("WINEPREFIX", "", 1);
  EXPECT_EQ(WinePrefix::DefaultDirectory(), std::string(getenv("HOME")) + "/.wine");
  if (saved.empty())
    unsetenv("WINEPREFIX");
  else
    setenv("WINEPREFIX", saved.c_str(), 1);
}

// $PATH set to one folder for the scope of a test, so that a stand-in for
// Wine's winepath is found there, or none at all.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& dir) : saved_(getenv("PATH") ? getenv("PATH") : "") {
    setenv("PATH", dir.c_str(), 1);
  }
  ~ScopedPath() { setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

// Short names as GetShortPathNameW returns them under Wine, which installers
// store: without Wine installed each "~" component is matched against the
// folder's entries; an ambiguous or unknown one leaves the path unmapped.
TEST(WinePrefix, ShortNamesMapWithoutWineByTheFoldersEntries) {
  FakePrefix fake;
  WinePrefix prefix(fake.prefix_);
  test::TempDir empty;
  ScopedPath path(empty.Path());
  fs::create_directories(fake.driveC_ + "/Program Files (x86)/HintForge/Daten");
  const std::string x86 = fake.driveC_ + "/Program Files (x86)/HintForge/";

  // Wine's short names of "C:\Program Files (x86)\HintForge\".
  EXPECT_EQ(prefix.MapPath("C:\\PROG~5P2\\HINT~JTZ\\"), x86);
  EXPECT_EQ(prefix.MapPath("c:\\prog~5p2\\hint~jtz\\DATEN\\cheat.mti", false), x86 + "Daten/cheat.mti");
  // Windows' numbered form, where one folder fits.
  EXPECT_EQ(prefix.MapPath("C:\\PROG~FBU\\HINTFO~1\\Daten\\cheat.mti"),
            fake.driveC_ + "/Program Files/HintForge/Daten/cheat.mti");
  EXPECT_EQ(prefix.MapPath("C:\\PROGRA~1\\"), std::nullopt) << "two folders fit: which one is not known";
  EXPECT_EQ(prefix.MapPath("C:\\PROG~XAD\\"), std::nullopt) << "no folder has this hash";
  EXPECT_EQ(prefix.MapPath("C:\\WIND~ABC\\"), std::nullopt);
}

// With Wine installed its own winepath maps the path, in the prefix's name.
TEST(WinePrefix, ShortNamesMapThroughWinepathWhenWineIsInstalled) {
  FakePrefix fake;
  WinePrefix prefix(fake.prefix_);
  test::TempDir bin;
  const std::string record = bin.File("record");
  const std::string answer = fake.prefix_ + "/dosdevices/c:/Program Files/HintForge";
  test::WriteFileBytes(bin.File("winepath"), "#!/bin/sh\nprintf '%s\\n' \"$WINEPREFIX\" \"$@\" > '" + record +
                                                 "'\nprintf '%s\\n' '" + answer + "'\n");
  fs::permissions(bin.File("winepath"), fs::perms::owner_all);
  ScopedPath path(bin.Path());

  EXPECT_EQ(prefix.MapPath("C:\\PROG~5P2\\HINT~XAD\\"), answer + "/");
  EXPECT_EQ(test::ReadFileBytes(record), fake.prefix_ + "\n-u\nC:\\PROG~5P2\\HINT~XAD\\\n");
  EXPECT_EQ(prefix.MapPath("C:\\Program Files\\HintForge\\"), fake.driveC_ + "/Program Files/HintForge/")
      << "long names map without asking Wine";

  // A winepath that fails leaves the folder's entries to decide.
  test::WriteFileBytes(bin.File("winepath"), "#!/bin/sh\nexit 1\n");
  EXPECT_EQ(prefix.MapPath("C:\\PROG~FBU\\HINT~JTZ\\"), fake.driveC_ + "/Program Files/HintForge/");
}

}  // namespace
}  // namespace hf
