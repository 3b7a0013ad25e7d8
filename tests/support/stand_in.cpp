/*
 * Puts small shell scripts on PATH in place of real programs and reads back what each was started
 * with. A script leaves its records in the temporary folder beside bin, named after the program,
 * and the methods here find them by that name. PATH belongs to the whole process, so two of these
 * objects must be destroyed in reverse order of creation.
 */
#include "support/stand_in.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace hf::test {

StandInPrograms::StandInPrograms(const std::vector<std::string>& names) {
  std::filesystem::create_directory(dir_.File("bin"));
  for (const std::string& name : names) {
    // The script sets its own PATH because the one it inherits has no cat or mv. Arguments are
    // gathered in a .tmp file and renamed last, so once .args exists it is complete and .cwd is
    // already written.
    std::string script =
        "#!/bin/sh\n"
        "PATH=/usr/bin:/bin\n"
        "out='" +
        dir_.File(name) +
        "'\n"
        ": > \"$out.tmp\"\n"
        "for a in \"$@\"; do printf '%s\\000' \"$a\" >> \"$out.tmp\"; done\n"
        "pwd > \"$out.cwd\"\n"
        "mv \"$out.tmp\" \"$out.args\"\n"
        "code=$(cat \"$out.exit\" 2>/dev/null || echo 0)\n"
        "exit $code\n";
    std::string path = dir_.File("bin/" + name);
    WriteFileBytes(path, script);
    chmod(path.c_str(), 0755);
  }
  const char* path = std::getenv("PATH");
  savedPath_ = path ? path : "";
  setenv("PATH", dir_.File("bin").c_str(), 1);
}

StandInPrograms::~StandInPrograms() {
  setenv("PATH", savedPath_.c_str(), 1);
}

// The script reads this file at the end of each run; without it the exit code is 0.
void StandInPrograms::SetExitCode(const std::string& name, int code) {
  WriteFileBytes(dir_.File(name + ".exit"), std::to_string(code) + "\n");
}

bool StandInPrograms::Ran(const std::string& name) const {
  return std::filesystem::exists(dir_.File(name + ".args"));
}

bool StandInPrograms::Arguments(const std::string& name, std::vector<std::string>& args,
                                int timeoutMs) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!Ran(name)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string bytes = ReadFileBytes(dir_.File(name + ".args"));
  args.clear();
  // Each argument ends in a zero byte, so empty ones survive: "a\0\0b\0" gives "a", "" and "b",
  // and an empty file gives no arguments.
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    args.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

std::string StandInPrograms::WorkingDirectory(const std::string& name) const {
  std::string cwd = ReadFileBytes(dir_.File(name + ".cwd"));
  if (!cwd.empty() && cwd.back() == '\n') cwd.pop_back();
  return cwd;
}

}  // namespace hf::test
