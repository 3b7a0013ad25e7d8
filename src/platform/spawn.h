// Starting other programs with an argument vector, never through a shell.
//
// Every argument reaches the program exactly as given: no quoting, no
// expansion, no word splitting, so no title, address or file name can change
// what is run. Used by the shell and mail hand-offs. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hf {

// The full path of `name` found in $PATH (or `name` itself when it holds a
// "/" and is executable); nothing when there is none.
std::optional<std::string> FindProgramOnPath(const std::string& name);

// Starts `program` with `argv` (argv[0] included) in `directory` (the current
// one when empty) and returns at once; a thread of this process reaps the
// child when it ends. False when the program could not be started.
bool StartDetached(const std::string& program, const std::vector<std::string>& argv,
                   const std::string& directory = "");

// Runs `program` and waits for it. Returns its exit code, 128 + the signal
// that ended it, or -1 when it could not be started.
int RunAndWait(const std::string& program, const std::vector<std::string>& argv);

// Runs `program` with `environment` ("NAME=value" entries added to, or
// replacing those in, this process's environment), standard input and
// standard error on /dev/null, and returns what it wrote to standard output;
// nothing when it could not be started or did not exit with 0.
std::optional<std::string> RunAndCapture(const std::string& program, const std::vector<std::string>& argv,
                                         const std::vector<std::string>& environment = {});

}  // namespace hf
