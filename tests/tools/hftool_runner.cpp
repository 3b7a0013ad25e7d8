/*
 * Starts hftool with fork and execve and collects its exit code, standard output and standard
 * error. Arguments and environment are built as strings first and then viewed as null-terminated
 * pointer arrays. The child redirects its streams into temporary files, and the parent reads those
 * after waitpid returns. Because files take the output rather than pipes, a large output cannot
 * block the child while the parent waits.
 */
#include "hftool_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace hf::test {
namespace {

// An anonymous file the child writes one stream to.
class CaptureFile {
 public:
  CaptureFile() : file_(std::tmpfile()) {}
  ~CaptureFile() {
    if (file_) std::fclose(file_);
  }
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  int Fd() const { return file_ ? fileno(file_) : -1; }

  std::string Contents() const {
    std::string text;
    if (!file_) return text;
    // The child's duplicated descriptor shares its file offset with this one, so after the run the
    // position is behind the output and reading must go back to the start.
    std::rewind(file_);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
    return text;
  }

 private:
  FILE* file_;
};

// The test's environment with `extra` added; an extra entry replaces one of the same name.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::vector<std::string> result;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    // The name keeps its "=", so an extra "HOME=/tmp" replaces "HOME=/root" but leaves
    // "HOMEDIR=/x" alone.
    std::string name = entry.substr(0, eq == std::string::npos ? entry.size() : eq + 1);
    bool replaced = false;
    for (const std::string& x : extra) replaced = replaced || x.compare(0, name.size(), name) == 0;
    if (!replaced) result.push_back(entry);
  }
  result.insert(result.end(), extra.begin(), extra.end());
  return result;
}

// The pointers refer into the strings' own storage, so the vector must outlive them and stay
// unchanged until execve.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ToolRun RunHftool(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& stdinFile) {
  ToolSetup setup;
  setup.env = env;
  setup.stdinFile = stdinFile;
  return RunHftool(setup, args);
}

ToolRun RunHftool(const ToolSetup& setup, const std::vector<std::string>& args) {
  const std::string& stdinFile = setup.stdinFile;
  std::vector<std::string> argStrings = {HF_HFTOOL};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings = Environment(setup.env);
  std::vector<char*> argv = Pointers(argStrings), envp = Pointers(envStrings);
  CaptureFile out, err;
  ToolRun run;
  if (out.Fd() < 0 || err.Fd() < 0) {
    run.err = "cannot create capture files";
    return run;
  }
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (!stdinFile.empty()) {
      int in = open(stdinFile.c_str(), O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0) _exit(127);
    }
    // Both files are opened before chdir, so relative names refer to the test's directory. With
    // stdoutFile set, the capture file stays empty and so does run.out.
    int outFd = out.Fd();
    if (!setup.stdoutFile.empty() && (outFd = open(setup.stdoutFile.c_str(), O_WRONLY)) < 0) _exit(127);
    if (dup2(outFd, 1) < 0 || dup2(err.Fd(), 2) < 0) _exit(127);
    if (!setup.workingDirectory.empty() && chdir(setup.workingDirectory.c_str()) != 0) _exit(127);
    if (setup.fileSizeLimit >= 0) {
      // A write past the limit then fails with EFBIG instead of stopping the program.
      signal(SIGXFSZ, SIG_IGN);
      // The ignored signal and the limit both survive execve. The limit also covers the capture
      // files.
      struct rlimit limit = {rlim_t(setup.fileSizeLimit), rlim_t(setup.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    execve(argv[0], argv.data(), envp.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process; 127 marks a
    // child that failed before hftool ran.
    _exit(127);
  }
  if (pid < 0) {
    run.err = std::string("fork failed: ") + std::strerror(errno);
    return run;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = out.Contents();
  run.err = err.Contents();
  return run;
}

}  // namespace hf::test
