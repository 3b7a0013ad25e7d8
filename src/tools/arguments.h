// Checks and look-ups of hftool arguments that several subcommand groups
// share: passwords (from an option or the environment), input files, table
// names. Each throws before the command touches any file, so a bad argument
// never leaves a half-done change behind.
#pragma once

#include <string>

#include "container/database_file_mode.h"
#include "tools/command_line.h"

namespace hf::tool {

// The password given by `option`, else the value of the environment variable
// `environmentName` when set, else empty; as code-page text. A password on
// the command line is visible to every user of the machine (ps); one in the
// environment is not.
std::string PasswordOf(const CommandLine& args, const std::string& option, const char* environmentName);

// The --mode word of a new container: "compact", "normal" or "large";
// throws UsageError for any other.
TDatabaseFileMode DatabaseFileModeOf(const std::string& name);

// Throws the container's own message for a container password that the
// password block cannot hold (above 32 characters).
void CheckContainerPassword(const std::string& password);

// The whole content of the file at `path`. Throws "Cannot open file "PATH"",
// with the cause, for a missing or unreadable file and for a directory.
std::string ReadInputFile(const std::string& path);
// Throws as ReadInputFile does, without reading.
void CheckInputFile(const std::string& path);

// A table of the table engine is named, never reached by a path: throws
// UsageError for an empty name, "." or "..", and a name holding "/", "\" or
// ":". Returns the name as code-page text.
std::string TableNameOf(const std::string& utf8);

}  // namespace hf::tool
