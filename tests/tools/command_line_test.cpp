/*
 * Checks how arguments are split into positionals, options with a value and flags, what is refused
 * with UsageError, and which exit codes the tool makes of it. The constructor does the parsing;
 * the number of positionals is checked by a separate call.
 */
#include "tools/command_line.h"

#include <gtest/gtest.h>

#include <string>

#include "hftool_runner.h"

namespace hf::tool {
namespace {

TEST(CommandLine, SplitsPositionalsValuesAndFlags) {
  CommandLine args({"create", "db.edb", "--password", "secret", "--mode=large", "--json"},
                   {"--password", "--mode"}, {"--json"});
  args.ExpectPositionals(2, 2);
  EXPECT_EQ(args.Positional(1), "db.edb");
  EXPECT_EQ(args.Option("--password"), "secret");
  EXPECT_EQ(args.Option("--mode"), "large");
  // An option that was not given tests as false, even one never declared.
  EXPECT_FALSE(args.Option("--schema"));
  EXPECT_TRUE(args.Flag("--json"));
}

TEST(CommandLine, RejectsWhatItDoesNotKnow) {
  EXPECT_THROW(CommandLine({"--nope"}, {}), UsageError);
  // The option lacks its value; below, a flag is given one.
  EXPECT_THROW(CommandLine({"--password"}, {"--password"}), UsageError);
  EXPECT_THROW(CommandLine({"--json=1"}, {}, {"--json"}), UsageError);
  CommandLine args({"a", "b"}, {});
  EXPECT_THROW(args.ExpectPositionals(1, 1), UsageError);
  EXPECT_THROW(args.ExpectPositionals(3, 3), UsageError);
  EXPECT_THROW(args.Positional(2), UsageError);
}

TEST(Hftool, ExitCodes) {
  using test::RunHftool;
  EXPECT_EQ(RunHftool({"--help"}).exitCode, 0);
  EXPECT_EQ(RunHftool({}).exitCode, 2);
  EXPECT_EQ(RunHftool({"no-such-group"}).exitCode, 2);
}

}  // namespace
}  // namespace hf::tool
