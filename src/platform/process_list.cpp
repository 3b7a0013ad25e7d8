/*
 * Reads the numeric entries of /proc into ProcessInfo records and sends SIGKILL to those that
 * match a name. TerminateProcessesByExeName works on one snapshot and filters it by pid, owner and
 * name; IsProcessEnding then reads the signal masks afresh, because the snapshot may be out of
 * date by then.
 */
#include "platform/process_list.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/case_fold.h"

namespace hf {
namespace {

// Reads to the end of the stream instead of asking for the size, since files in /proc report a
// size of 0. A file that cannot be opened reads as empty.
std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string_view FileNamePart(std::string_view path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// foldedName must already be folded by the caller; only the path is folded here.
bool PathMatches(std::string_view path, const std::string& foldedName) {
  if (path.empty()) return false;
  return FoldCase(path) == foldedName || FoldCase(FileNamePart(path)) == foldedName;
}

}  // namespace

std::vector<ProcessInfo> SnapshotProcesses() {
  std::vector<ProcessInfo> list;
  DIR* proc = opendir("/proc");
  if (!proc) return list;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = strtol(e->d_name, &end, 10);
    // Entries such as "self" give 0 and are dropped; the test on *end drops names with anything
    // after the digits.
    if (pid <= 0 || *end != '\0') continue;
    std::string dir = std::string("/proc/") + e->d_name;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) continue;  // ended meanwhile
    ProcessInfo info;
    info.pid = pid_t(pid);
    info.uid = st.st_uid;
    char target[4096];
    ssize_t n = readlink((dir + "/exe").c_str(), target, sizeof target - 1);
    // readlink writes no terminating zero, so n is the only length there is. When it fails,
    // executable stays empty and the other two names decide.
    if (n > 0) {
      info.executable.assign(target, size_t(n));
      // A replaced executable shows " (deleted)"; the name is what counts.
      const std::string deleted = " (deleted)";
      if (info.executable.size() > deleted.size() &&
          info.executable.compare(info.executable.size() - deleted.size(), deleted.size(), deleted) == 0)
        info.executable.resize(info.executable.size() - deleted.size());
    }
    std::string cmdline = ReadSmallFile(dir + "/cmdline");
    // Zero bytes separate the arguments. Without one, find gives npos and the whole text is taken.
    info.firstArgument = cmdline.substr(0, cmdline.find('\0'));
    info.kernelName = ReadSmallFile(dir + "/comm");
    if (!info.kernelName.empty() && info.kernelName.back() == '\n') info.kernelName.pop_back();
    // "PID (comm) S ...": the name may hold anything, so the state follows the last ")".
    std::string stat = ReadSmallFile(dir + "/stat");
    size_t close = stat.rfind(')');
    // In "7 (a) b) S 1" the last ")" is at 7, so the state is the letter at 9, "S".
    if (close != std::string::npos && close + 2 < stat.size()) info.state = stat[close + 2];
    list.push_back(std::move(info));
  }
  closedir(proc);
  return list;
}

bool ProcessMatchesExeName(const ProcessInfo& process, std::string_view exeName) {
  if (exeName.empty()) return false;
  std::string folded = FoldCase(exeName);
  return PathMatches(process.executable, folded) || PathMatches(process.firstArgument, folded) ||
         (!process.kernelName.empty() && FoldCase(process.kernelName) == folded);
}

bool IsProcessEnding(const ProcessInfo& process) {
  if (process.state == 'Z' || process.state == 'X' || process.state == 'x') return true;
  // The pending-signal masks in hex: SIGKILL is bit 9 - 1.
  std::istringstream status(ReadSmallFile("/proc/" + std::to_string(process.pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
    // Both labels are 7 characters long with their colon. SIGKILL is 9, so a mask of 100 in hex
    // has its bit set.
    unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
    if (mask & (1ull << (SIGKILL - 1))) return true;
  }
  // A status file that is gone yields no lines and ends here too; kill then fails for that process
  // and it is not counted.
  return false;
}

int TerminateProcessesByExeName(std::string_view exeName) {
  int count = 0;
  pid_t self = getpid();
  uid_t user = geteuid();
  for (const ProcessInfo& p : SnapshotProcesses()) {
    if (p.pid == self || p.uid != user || !ProcessMatchesExeName(p, exeName) || IsProcessEnding(p)) continue;
    if (kill(p.pid, SIGKILL) == 0) ++count;
  }
  return count;
}

}  // namespace hf
