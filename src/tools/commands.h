// The subcommand groups of hftool. Each group lives in its own
// <group>_command.cpp and receives the words after its name.
// A group returns the exit code (0 success, 1 failure); usage errors throw
// UsageError and engine failures throw hf::Exception.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace hf::tool {

using Words = std::vector<std::string>;

struct CommandGroup {
  const char* name;      // the first word on the command line
  const char* synopsis;  // one line for `hftool --help`
  int (*run)(const Words& words);
};

// One subcommand of a group: its name and the function that receives the
// words after that name.
struct Subcommand {
  const char* name;
  int (*run)(const Words& rest);
};

// Runs the subcommand of `group` named by the first word. With no words it
// prints `help` and returns 2; "--help" or "-h" prints it and returns 0. An
// unknown name throws UsageError. Defined in subcommands.cpp.
int RunSubcommand(const Words& words, const std::string& group, const char* help,
                  std::initializer_list<Subcommand> subcommands);

int RunRtfCommand(const Words& words);
int RunEditionsCommand(const Words& words);
int RunPlatformCommand(const Words& words);
int RunMtiCommand(const Words& words);
// compression_command.cpp: the table engine's block compression.
int RunCompressCommand(const Words& words);
int RunDecompressCommand(const Words& words);
int RunCfsCommand(const Words& words);
int RunIssueCommand(const Words& words);
int RunEdbCommand(const Words& words);
int RunDemoCommand(const Words& words);
int RunUpdateCommand(const Words& words);

// Defined in hftool_main.cpp.
const std::vector<CommandGroup>& CommandGroups();

}  // namespace hf::tool
