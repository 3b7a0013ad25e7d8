// The subcommand groups of hftool. Each group lives in its own
// <group>_command.cpp and receives the words after its name.
// A group returns the exit code (0 success, 1 failure); usage errors throw
// UsageError and engine failures throw hf::Exception.
#pragma once

#include <string>
#include <vector>

namespace hf::tool {

using Words = std::vector<std::string>;

struct CommandGroup {
  const char* name;     // the first word on the command line
  const char* synopsis; // one line for `hftool --help`
  int (*run)(const Words& words);
};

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

// Defined in hftool_main.cpp.
const std::vector<CommandGroup>& CommandGroups();

}  // namespace hf::tool
