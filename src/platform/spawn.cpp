/*
 * Starts child processes with posix_spawn and collects their exit status. StartDetached and
 * RunAndWait share Spawn and differ in who waits: a background thread or the caller. RunAndCapture
 * sets up its own file actions and environment, because it has to read the child's output through
 * a pipe before it waits.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/environment.h"

extern char** environ;

namespace hf {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// This process's environment with `overrides` ("NAME=value") added or replacing.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& overrides) {
  std::vector<std::string> out;
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    // An inherited entry gives way to an override of the same name: with HOME=/a inherited and
    // HOME=/b given, the child gets just HOME=/b.
    for (const std::string& o : overrides) replaced = replaced || nameOf(o) == nameOf(entry);
    if (!replaced) out.push_back(std::move(entry));
  }
  out.insert(out.end(), overrides.begin(), overrides.end());
  return out;
}

// The pointers refer into `texts`, which must stay alive and unchanged until the spawn call
// returns. The closing null is the end mark that argv and envp need.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

int WaitForExit(pid_t pid) {
  int status = 0;
  // A signal arriving in this process can interrupt the wait without the child having ended, so
  // EINTR tries again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by signal 9 gives 137, the convention shells use.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& argv, const std::string& directory,
            bool newSession) {
  std::vector<char*> args = Pointers(argv);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // The change of directory happens in the child, so this process's current directory, which its
  // threads share, stays as it is.
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  if (newSession) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

}  // namespace

std::optional<std::string> FindProgramOnPath(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? std::optional(name) : std::nullopt;
  std::string dirs = EnvironmentVariable("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  size_t start = 0;
  // The `<=` is needed for the last entry. For "/a:/b" (size 5) `start` goes 0, 3, 6, and 6 ends
  // the loop.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;  // an empty entry would mean the current directory: not searched
    std::string candidate = dir + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

bool StartDetached(const std::string& program, const std::vector<std::string>& argv,
                   const std::string& directory) {
  pid_t pid = Spawn(program, argv, directory, true);
  if (pid < 0) return false;
  std::thread([pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

int RunAndWait(const std::string& program, const std::vector<std::string>& argv) {
  pid_t pid = Spawn(program, argv, "", false);
  if (pid < 0) return -1;
  return WaitForExit(pid);
}

std::optional<std::string> RunAndCapture(const std::string& program, const std::vector<std::string>& argv,
                                         const std::vector<std::string>& environment) {
  int fds[2];
  // Close-on-exec keeps the pipe ends out of children started by other threads; the dup2 below
  // gives this child an inheritable copy as its standard output.
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  std::vector<std::string> env = MergedEnvironment(environment);
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> envp = Pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading, or read would never report end of file.
  close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buffer[4096];
    for (;;) {
      ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n > 0)
        out.append(buffer, size_t(n));
      else if (n == 0 || errno != EINTR)
        break;
    }
  }
  close(fds[0]);
  // The wait comes after the pipe is drained, since a child blocked on a full pipe would never
  // exit.
  if (rc != 0 || WaitForExit(pid) != 0) return std::nullopt;
  return out;
}

}  // namespace hf
