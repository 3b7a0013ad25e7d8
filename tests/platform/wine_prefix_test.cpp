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
  EXPECT_EQ(prefix.MapPath("C:\\program files\\New\\walk.mti", false), fake.driveC_ + "/Program Files/New/walk.mti");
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
  if (saved.empty()) unsetenv("WINEPREFIX");
  else setenv("WINEPREFIX", saved.c_str(), 1);
}

}  // namespace
}  // namespace hf
