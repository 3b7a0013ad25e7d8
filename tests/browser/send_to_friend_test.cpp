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
  for (const Case& c : {Case{"Doom", "Doom.txt"}, Case{"Dr. Brain", "Dr.txt"}, Case{"Quake 1.06", "Quake 1.txt"},
                        Case{"a.b\\c", "a.b\\c.txt"}, Case{"Tron 2.0: Killer App", "Tron 2.0: Killer App.txt"},
                        Case{"Ends.", "Ends.txt"}}) {
    EXPECT_EQ(AttachmentFileName(c.title), c.name) << c.title;
  }
}

TEST(SendEntry, HandsTheMailWithItsAttachmentToTheComposerAndRemovesTheFile) {
  test::TempDir dir;
  test::StandInPrograms standIns({"xdg-email"});
  bool errorShown = false;
  SendResult r = SendEntry({"friend@example.org", "New Cheat from HintForge", "Dr. Brain"}, "Type iddqd", dir.Path(),
                           kUrl, [&] { errorShown = true; });
  EXPECT_EQ(r.status, " ");
  EXPECT_EQ(r.errorMessage, "");
  EXPECT_TRUE(r.closeDialog);
  EXPECT_FALSE(errorShown);
  Args args;
  ASSERT_TRUE(standIns.Arguments("xdg-email", args));
  std::string attachment = dir.File("Dr.txt");
  EXPECT_EQ(args, (Args{"--utf8", "--subject", "New Cheat from HintForge", "--body",
                        "Hi i found this Cheat\non HintForge-DataBase 2010\n" + kUrl + "\n   \n   ", "--attach",
                        attachment, "friend@example.org"}));
  EXPECT_FALSE(std::filesystem::exists(attachment));
}

TEST(SendEntry, NoAddressOrABadFileNameSendsNothing) {
  test::TempDir dir;
  test::StandInPrograms standIns({"xdg-email"});
  SendResult noEmail = SendEntry({"", "s", "Doom"}, "t", dir.Path(), kUrl, {});
  EXPECT_EQ(noEmail.status, " No Email!");
  EXPECT_FALSE(noEmail.closeDialog);

  for (const char* title : {"Half-Life: Blue Shift", "What?", "AC/DC Rocks"}) {
    SendResult bad = SendEntry({"friend@example.org", "s", title}, "t", dir.Path(), kUrl, {});
    EXPECT_EQ(bad.status, " ");
    EXPECT_FALSE(bad.closeDialog) << title;
    EXPECT_EQ(bad.errorMessage.rfind("Cannot create file \"", 0), 0u) << title;
  }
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
  EXPECT_FALSE(std::filesystem::exists(dir.File("Doom.txt")));
}

}  // namespace
}  // namespace hf
