/*
 * Turns a list of name=value lines into a MailMessage and passes it to xdg-email, checking the
 * exact arguments the program receives. The tests provide their own xdg-email through
 * StandInPrograms, which records its arguments and exits with a chosen code. Invalid recipients
 * and missing attachments are refused before the program starts; its exit code then decides the
 * result and whether the error callback runs.
 */
#include "platform/mail.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/stand_in.h"

namespace hf {
namespace {

using Args = std::vector<std::string>;

const char kBody[] =
    "Hi i found this Cheat\non HintForge-DataBase 2010\nhttps://www.hintforge.example/\n   \n   ";

TEST(MapiSendFromList, HandsTheRequestToXdgEmailAsAnArgumentVector) {
  test::StandInPrograms standIns({"xdg-email"});
  std::string attachment = standIns.Folder() + "/Half-Life 2.txt";
  test::WriteFileBytes(attachment, "text\r\n");
  bool errorShown = false;
  uint32_t r = MapiSendFromList({"to=friend@example.org", "subject=New Cheat from HintForge",
                                 std::string("body=") + kBody, "attachment0=" + attachment},
                                [&] { errorShown = true; });
  EXPECT_EQ(r, kMapiSuccess);
  EXPECT_FALSE(errorShown);
  Args args;
  ASSERT_TRUE(standIns.Arguments("xdg-email", args));
  // Comparing whole vectors also fixes the order, with the recipient last. The attachment path
  // with its space and the body with its line feeds each stay one argument.
  EXPECT_EQ(args, (Args{"--utf8", "--subject", "New Cheat from HintForge", "--body", kBody, "--attach",
                        attachment, "friend@example.org"}));
}

TEST(MapiSendFromList, ReadsTheRequestAsNameValueLines) {
  // Names match in either letter case, and only the first "=" separates name from value, so
  // "Subject=x=y" gives "x=y". With no attachment2, the line for attachment3 is never reached.
  MailMessage m = MailMessageFromRequest({"TO=a@example.org", "to=second@example.org", "Subject=x=y",
                                          "body=", "attachment0=/a", "Attachment1=/b", "attachment3=/d"});
  EXPECT_EQ(m.to, "a@example.org");  // the first line of a name counts
  EXPECT_EQ(m.subject, "x=y");
  EXPECT_EQ(m.body, "");
  EXPECT_EQ(m.attachments, (Args{"/a", "/b"}));  // counting stops at the first gap

  // Nothing but an empty request: the composer opens empty.
  test::StandInPrograms standIns({"xdg-email"});
  EXPECT_EQ(MapiSendFromList({}, {}), kMapiSuccess);
  Args args;
  ASSERT_TRUE(standIns.Arguments("xdg-email", args));
  // Empty fields add no options, so not even --subject or --body appears.
  EXPECT_EQ(args, (Args{"--utf8"}));
}

TEST(MapiSendFromList, NoMailClientIsALogonFailure) {
  // A missing program and one that exits with 3 must look the same to the caller: the result is 0
  // and the callback runs once.
  for (bool installed : {false, true}) {
    test::StandInPrograms standIns(installed ? Args{"xdg-email"} : Args{});
    standIns.SetExitCode("xdg-email", 3);  // xdg-email: no mail client found
    int shown = 0;
    EXPECT_EQ(MapiSendFromList({"to=friend@example.org"}, [&] { ++shown; }), 0u);
    EXPECT_EQ(shown, 1) << "installed " << installed;
  }
}

TEST(MapiSendMail, RefusesWhatCouldChangeTheMailAndReportsFailures) {
  test::StandInPrograms standIns({"xdg-email"});
  // Each address holds something that could be read as more than one recipient: ? and & begin
  // mailto fields, a leading -- looks like an option, a comma adds a second address and %40 is an
  // encoded @.
  const char* badRecipients[] = {"a@b.example?attach=/etc/passwd",
                                 "a@b.example&cc=x@y",
                                 "--attach",
                                 "a b@example.org",
                                 "a@b.example,c@d.example",
                                 "a%40b"};
  for (const char* to : badRecipients) {
    MailMessage m;
    m.to = to;
    EXPECT_EQ(MapiSendMail(m), kMapiInvalidRecips) << to;
  }
  MailMessage missing;
  missing.attachments = {standIns.Folder() + "/no such file.txt"};
  EXPECT_EQ(MapiSendMail(missing), kMapiAttachmentNotFound);
  // Covers every refusal above, so it has to come before the send below, which does run the
  // program.
  EXPECT_FALSE(standIns.Ran("xdg-email"));

  standIns.SetExitCode("xdg-email", 4);  // the composer failed
  bool shown = false;
  // Exit code 4 gives kMapiFailure without the callback, unlike code 3.
  EXPECT_EQ(MapiSendFromList({"to=friend@example.org"}, [&] { shown = true; }), kMapiFailure);
  EXPECT_FALSE(shown);
}

}  // namespace
}  // namespace hf
