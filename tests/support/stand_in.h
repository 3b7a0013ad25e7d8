// Stand-in programs on PATH that record the argument vector they were
// started with, for checking what the shell and mail hand-offs run.
#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace hf::test {

class StandInPrograms {
 public:
  // Makes a folder holding the stand-ins `names` the whole of PATH while the
  // object lives, so that no real handler is found.
  explicit StandInPrograms(const std::vector<std::string>& names);
  ~StandInPrograms();

  // The exit code a stand-in gives from now on.
  void SetExitCode(const std::string& name, int code);
  // The arguments after argv[0] of the last run of `name`, waiting up to
  // `timeoutMs` for it to happen; false when it did not run.
  bool Arguments(const std::string& name, std::vector<std::string>& args, int timeoutMs = 5000) const;
  // The working directory of that run.
  std::string WorkingDirectory(const std::string& name) const;
  bool Ran(const std::string& name) const;
  const std::string& Folder() const { return dir_.Path(); }

 private:
  TempDir dir_;
  std::string savedPath_;
};

}  // namespace hf::test
