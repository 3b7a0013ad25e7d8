// Runs the hftool program (HF_HFTOOL) as a child process for the command
// tests: no shell is involved, so arguments reach the program exactly as
// given. Standard output and standard error are captured separately.
#pragma once

#include <string>
#include <vector>

namespace hf::test {

struct ToolRun {
  int exitCode = -1;  // -1 when the program did not exit normally
  std::string out;
  std::string err;

  // Standard output followed by standard error.
  std::string Output() const { return out + err; }
};

// Runs hftool with `args`. `env` holds extra "NAME=value" entries added to (or
// replacing those in) the test's environment; `stdinFile`, when not empty, is
// opened as standard input, which is inherited otherwise.
ToolRun RunHftool(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                  const std::string& stdinFile = {});

// The child's surroundings, for the runs that need a hostile one.
struct ToolSetup {
  std::vector<std::string> env;  // as for RunHftool
  std::string stdinFile;         // as for RunHftool
  std::string stdoutFile;        // when not empty, standard output goes there (e.g. "/dev/full")
  long fileSizeLimit = -1;       // when >= 0, RLIMIT_FSIZE in bytes: writes beyond fail with EFBIG
  std::string workingDirectory;  // when not empty, the child starts there
};
ToolRun RunHftool(const ToolSetup& setup, const std::vector<std::string>& args);

}  // namespace hf::test
