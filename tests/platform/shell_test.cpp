#include "platform/shell.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/stand_in.h"

namespace hf {
namespace {

using Args = std::vector<std::string>;

TEST(ShellExecute, HandsTheTargetOverAsOneArgumentToXdgOpenOrWine) {
  struct Case {
    const char* verb;
    std::string file;
    Args parameters;
    const char* handler;
    Args expected;
  };
  const std::string hostile = "x\"; touch pwned; $(touch pwned2) `touch pwned3` & | > out";
  // A target that begins with a dash gets "./" in front, so that the handler takes it for a file
  // and not an option. Parameters pass through unchanged.
  const Case cases[] = {
      {"Open",
       "https://www.hintforge.example/download/",
       {},
       "xdg-open",
       {"https://www.hintforge.example/download/"}},
      {"open",
       "mailto:submit@hintforge.example?subject=Proposol for...",
       {},
       "xdg-open",
       {"mailto:submit@hintforge.example?subject=Proposol for..."}},
      {"open",
       "mailto:submit@hintforge.example?subject=",
       {},
       "xdg-open",
       {"mailto:submit@hintforge.example?subject="}},
      {"OPEN", hostile, {}, "xdg-open", {hostile}},
      {"", "--help", {}, "xdg-open", {"./--help"}},
      {"open", "uninstal.exe", {}, "wine", {"uninstal.exe"}},
      {"open", "C:\\Setup\\SETUP.EXE", {"/S", hostile}, "wine", {"C:\\Setup\\SETUP.EXE", "/S", hostile}},
      {"open", "-x.exe", {}, "wine", {"./-x.exe"}},
  };
  for (const Case& c : cases) {
    test::StandInPrograms standIns({"xdg-open", "wine"});
    EXPECT_EQ(ShellExecute(c.verb, c.file, c.parameters, standIns.Folder()), kShellOk) << c.file;
    Args args;
    ASSERT_TRUE(standIns.Arguments(c.handler, args)) << c.file;
    EXPECT_EQ(args, c.expected);
    // canonical resolves symbolic links, so a temporary folder reached through a link still
    // compares equal.
    EXPECT_EQ(standIns.WorkingDirectory(c.handler), std::filesystem::canonical(standIns.Folder()).string());
    for (const char* f : {"pwned", "pwned2", "pwned3", "out"})
      EXPECT_FALSE(std::filesystem::exists(standIns.Folder() + "/" + f));
  }
}

TEST(ShellExecute, FailsWithoutAHandlerOrWithAnUnknownVerb) {
  test::StandInPrograms none({});
  EXPECT_EQ(ShellExecute("open", "https://www.hintforge.example/"), kShellNoAssociation);
  EXPECT_EQ(ShellExecute("open", "uninstal.exe"), kShellNoAssociation);
  // With xdg-open present, the failures below come from the verb and the empty name, not from a
  // lack of handlers.
  test::StandInPrograms standIns({"xdg-open"});
  EXPECT_EQ(ShellExecute("print", "https://www.hintforge.example/"), kShellNoAssociation);
  EXPECT_EQ(ShellExecute("open", ""), kShellFileNotFound);
  EXPECT_FALSE(standIns.Ran("xdg-open"));
}

}  // namespace
}  // namespace hf
