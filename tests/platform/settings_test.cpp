/*
 * Checks what Settings answers from its defaults, from ini files and from values set at run time.
 * LoadFrom applies the files in the order given, so a later file replaces what an earlier one set,
 * and a setting that no file names keeps its default. Until Set names a hive, its path follows
 * WINEPREFIX and the files present at the time of the call.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/temp_dir.h"

namespace hf {
namespace {

TEST(Settings, DefaultsCoverEverySetting) {
  Settings s;
  EXPECT_EQ(s.DatabasePassword(), "580317264");
  EXPECT_EQ(s.CodePage(), "CP1252");
  EXPECT_EQ(s.SiblingService(1).caption, "Ludonotes");
  EXPECT_EQ(s.SiblingService(2).caption, "Questrelay");
  // The set drops duplicates, so two links with the same address would make the count below too
  // small. Nine addresses go in here and the loop adds the help sites.
  std::set<std::string> urls = {s.ProductSiteUrl(),          s.ForumUrl(),
                                s.NewsletterUrl(),           s.DownloadPageUrl(),
                                s.MirrorDownloadPageUrl(),   s.SiblingService(1).url,
                                s.SiblingService(2).url,     s.FreewarePortal().url,
                                s.MagazineDownloadPage().url};
  for (int i = 1; i <= Settings::kGameHelpSiteCount; ++i) {
    WebLink site = s.GameHelpSite(i);
    EXPECT_EQ(site.url, "https://" + site.caption + "/");
    urls.insert(site.url);
  }
  EXPECT_EQ(urls.size(), 9u + Settings::kGameHelpSiteCount) << "every address is its own";
  for (const std::string& u : urls) EXPECT_EQ(u.rfind("https://", 0), 0u) << u;
  EXPECT_NE(s.SubmissionMailAddress().find('@'), std::string::npos);
}

TEST(Settings, TheUsersFileOverridesTheProgramFoldersFile) {
  test::TempDir dir;
  // The lines cover a byte order mark, a comment, spaces around "=", a name in other letter case,
  // an unknown name and a line without "=". None of them stops the reading.
  test::WriteFileBytes(dir.File("program.ini"),
                       "\xEF\xBB\xBF; settings beside the program\r\n"
                       "[HintForge]\r\n"
                       "ProductSiteUrl = https://program.example/\r\n"
                       "codepage=CP1250\r\n"
                       "DatabasePassword=123456789\r\n"
                       "NoSuchSetting=1\r\n"
                       "not a setting line\r\n");
  // The section name differs from the first file's and makes no difference. The value is split off
  // at the first "=", so "a=b" stays whole.
  test::WriteFileBytes(dir.File("user.ini"),
                       "# the user's own\n"
                       "[Web]\n"
                       "PRODUCTSITEURL=https://user.example/a=b\n"
                       "GameHelpSite3Url=https://games.example/\n");
  Settings s = Settings::LoadFrom({dir.File("program.ini"), dir.File("missing.ini"), dir.File("user.ini")});
  // A file that does not exist is passed over and is not listed as read.
  EXPECT_EQ(s.FilesRead(), (std::vector<std::string>{dir.File("program.ini"), dir.File("user.ini")}));
  EXPECT_EQ(s.ProductSiteUrl(), "https://user.example/a=b");
  EXPECT_EQ(s.CodePage(), "CP1250");
  EXPECT_EQ(s.DatabasePassword(), "123456789");
  EXPECT_EQ(s.GameHelpSite(3).url, "https://games.example/");
  EXPECT_EQ(s.Get("NoSuchSetting"), std::nullopt);
  EXPECT_EQ(s.ForumUrl(), Settings().ForumUrl());
}

TEST(Settings, ThePasswordIsNotListedWithTheOthers) {
  Settings s;
  std::vector<std::string> names = s.Names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "DatabasePassword"), 0);
  // Comparing the values as well catches the password being listed under some other name.
  for (const std::string& n : names) EXPECT_NE(s.Get(n), s.DatabasePassword()) << n;
}

TEST(Settings, TheHiveDefaultsToThePrefixsSystemRegWhenPresent) {
  test::TempDir dir;
  // The value is copied because the setenv below may invalidate the pointer from getenv.
  std::string saved = getenv("WINEPREFIX") ? getenv("WINEPREFIX") : "";
  setenv("WINEPREFIX", dir.Path().c_str(), 1);
  Settings s;
  EXPECT_EQ(s.RegistryHivePath(), "");
  test::WriteFileBytes(dir.File("system.reg"), "WINE REGISTRY Version 2\n");
  // The same object now finds the file, so the path must not be fixed at construction.
  EXPECT_EQ(s.RegistryHivePath(), dir.File("system.reg"));
  s.Set("RegistryHive", "/elsewhere/export.reg");
  EXPECT_EQ(s.RegistryHivePath(), "/elsewhere/export.reg");
  if (saved.empty())
    unsetenv("WINEPREFIX");
  else
    setenv("WINEPREFIX", saved.c_str(), 1);
}

}  // namespace
}  // namespace hf
