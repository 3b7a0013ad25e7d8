#include "browser/send_to_friend.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/stand_in.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

using Args = std::vector<std::string>;
const std::string kUrl = "https://www.hintforge.example/";

TEST(AttachmentFileName, ChangesTheExtensionAfterTheLastFullStop) {
  struct Case {
    const char* title;
    const char* name;
  };
  // The part from the last full stop on is replaced, so "Dr. Brain" gives "Dr.txt". A backslash,
  // colon or slash after that stop means there is no extension, and ".txt" is added to the whole
  // title instead. Slashes end up as underscores, since a file name cannot hold them.
  for (const Case& c :
       {Case{"Doom", "Doom.txt"}, Case{"Dr. Brain", "Dr.txt"}, Case{"Quake 1.06", "Quake 1.txt"},
        Case{"a.b\\c", "a.b\\c.txt"}, Case{"Tron 2.0: Killer App", "Tron 2.0: Killer App.txt"},
        Case{"Ends.", "Ends.txt"}, Case{"AC/DC 1.0", "AC_DC 1.txt"}, Case{"v1.0/beta", "v1.0_beta.txt"}}) {
    EXPECT_EQ(AttachmentFileName(c.title), c.name) << c.title;
  }
  // A title too long for a file name keeps as much as fits, whole characters only.
  std::string longTitle = "x";
  for (int i = 0; i < 100; ++i) longTitle += "\xc3\xa4";  // "ä"
  // The doubled title has 402 bytes. With ".txt" taken off the limit of 255, 251 bytes remain, and
  // byte 251 is the first half of an "ä", so a plain cut there would split the character.
  std::string name = AttachmentFileName(longTitle + longTitle);
  EXPECT_LE(name.size(), 255u);
  EXPECT_EQ(name.substr(name.size() - 4), ".txt");
  EXPECT_NE(static_cast<unsigned char>(name[name.size() - 5]), 0xC3);  // no lead byte without its follower
}

TEST(SendEntry, HandsTheMailWithItsAttachmentToTheComposerAndKeepsTheFile) {
  test::TempDir dir;
  test::StandInPrograms standIns({"xdg-email"});
  bool errorShown = false;
  // The space and tab around the address must be gone from the arguments checked below.
  SendResult r = SendEntry({" friend@example.org\t", "New Cheat from HintForge", "Dr. Brain"}, "Type iddqd",
                           dir.Path(), kUrl, [&] { errorShown = true; });
  EXPECT_EQ(r.status, " ");
  EXPECT_EQ(r.errorMessage, "");
  EXPECT_TRUE(r.closeDialog);
  EXPECT_FALSE(errorShown);
  Args args;
  ASSERT_TRUE(standIns.Arguments("xdg-email", args));
  std::string attachment = dir.File("Dr.txt");
  EXPECT_EQ(args, (Args{"--utf8", "--subject", "New Cheat from HintForge", "--body",
                        "Hi i found this Cheat\non HintForge-DataBase 2010\n" + kUrl + "\n   \n   ",
                        "--attach", attachment, "friend@example.org"}));
  // A mail client that returns at once reads the attachment later.
  EXPECT_TRUE(std::filesystem::exists(attachment));
}

TEST(SendEntry, NoAddressOrAnUnusableOneSendsNothing) {
  test::TempDir dir;
  test::StandInPrograms standIns({"xdg-email"});
  struct Case {
    const char* email;
    const char* status;
  };
  // Blank input has its own message. The others fail for a space inside, a missing "@", nothing on
  // one side of it, or a leading dash, which the mail program could take for an option.
  for (const Case& c :
       {Case{"", " No Email!"}, Case{"  \t", " No Email!"},
        Case{"friend @example.org", " Not a usable Email address!"},
        Case{"friend", " Not a usable Email address!"}, Case{"@example.org", " Not a usable Email address!"},
        Case{"friend@", " Not a usable Email address!"},
        Case{"--attach=/etc/passwd@x", " Not a usable Email address!"}}) {
    SendResult r = SendEntry({c.email, "s", "Doom"}, "t", dir.Path(), kUrl, {});
    EXPECT_EQ(r.status, c.status) << c.email;
    EXPECT_FALSE(r.closeDialog) << c.email;
  }
  // Checked once after the loop, so it covers all the cases: no program ran and no attachment was
  // left in the folder.
  EXPECT_FALSE(standIns.Ran("xdg-email"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(SendEntry, NoMailClientShowsTheErrorAndClosesAsAfterASend) {
  test::TempDir dir;
  test::StandInPrograms standIns({"xdg-email"});
  standIns.SetExitCode("xdg-email", 3);
  int shown = 0;
  SendResult r = SendEntry({"friend@example.org", "s", "Doom"}, "t", dir.Path(), kUrl, [&] { ++shown; });
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(r.closeDialog);
}

}  // namespace
}  // namespace hf
