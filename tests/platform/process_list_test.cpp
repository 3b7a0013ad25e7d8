#include "platform/process_list.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "support/child_process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace hf {
namespace {

TEST(ProcessList, MatchesTheFileNameOrWholePathOfWhatWineAndTheKernelShow) {
  ProcessInfo wine{1, 0, "/usr/lib/wine/wine-preloader", "C:\\Program Files\\HintForge\\Hfb2002.exe",
                   "Hfb2002.exe"};
  ProcessInfo native{2, 0, "/opt/hf/HFD0401.EXE", "./HFD0401.EXE", "HFD0401.EXE"};
  ProcessInfo renamed{3, 0, "/usr/bin/sleep", "sleep", "Hfb2002.exe"};  // only the kernel's name
  ProcessInfo other{4, 0, "/usr/bin/bash", "bash", "bash"};
  struct Case {
    const ProcessInfo* process;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {&wine, "Hfb2002.exe", true},
      {&wine, "hfb2002.EXE", true},
      {&wine, "c:\\program files\\hintforge\\hfb2002.exe", true},
      {&wine, "HintForge\\Hfb2002.exe", false},  // neither the file name nor the whole path
      {&wine, "Hfd0401.exe", false},
      {&wine, "Hfb2002", false},
      {&native, "Hfd0401.exe", true},
      {&native, "/opt/hf/hfd0401.exe", true},
      {&renamed, "hfb2002.exe", true},
      {&other, "Hfb2002.exe", false},
      {&other, "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ProcessMatchesExeName(*c.process, c.name), c.match) << c.name;
}

// A running program started with its own argument vector.
class Program {
 public:
  Program(const std::string& path, const std::string& argv0) {
    std::string seconds = "60";
    char* argv[] = {const_cast<char*>(argv0.c_str()), seconds.data(), nullptr};
    if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~Program() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t Pid() const { return pid_; }
  // The signal that ended it within `ms`, 0 when it still runs.
  int EndedBySignal(int ms) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
         std::chrono::steady_clock::now() < until;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Waits until the kernel shows the started program under its new name and
// with its new argument vector: during an exec the executable link changes
// before the new arguments become readable.
void AwaitExec(pid_t pid, const std::string& exe, const std::string& argv0) {
  std::string proc = "/proc/" + std::to_string(pid);
  for (int i = 0; i < 1000; ++i) {
    std::error_code ec;
    std::string cmdline;
    if (FILE* f = fopen((proc + "/cmdline").c_str(), "rb")) {
      for (int ch; (ch = fgetc(f)) != EOF && ch != 0;) cmdline.push_back(char(ch));
      fclose(f);
    }
    if (std::filesystem::read_symlink(proc + "/exe", ec).string() == exe && cmdline == argv0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST(ProcessList, EndsEveryProcessWhoseNameDiffersOnlyInLetterCase) {
  test::TempDir dir;
  std::string sleep = std::filesystem::exists("/bin/sleep") ? "/bin/sleep" : "/usr/bin/sleep";
  for (const char* name : {"Hfb2002.exe", "HFB2002.EXE", "Hfb2003.exe"})
    std::filesystem::copy_file(sleep, dir.File(name));
  std::string canonical = std::filesystem::canonical(dir.Path()).string();

  Program lower(dir.File("Hfb2002.exe"), dir.File("Hfb2002.exe"));
  Program upper(dir.File("HFB2002.EXE"), "HFB2002.EXE");
  Program wineLike(sleep, "C:\\Games\\HintForge\\hfb2002.Exe");  // a Windows path as its first argument
  Program otherName(dir.File("Hfb2003.exe"), dir.File("Hfb2003.exe"));
  for (Program* p : {&lower, &upper, &wineLike, &otherName}) ASSERT_GT(p->Pid(), 0);
  AwaitExec(lower.Pid(), canonical + "/Hfb2002.exe", dir.File("Hfb2002.exe"));
  AwaitExec(upper.Pid(), canonical + "/HFB2002.EXE", "HFB2002.EXE");
  AwaitExec(otherName.Pid(), canonical + "/Hfb2003.exe", dir.File("Hfb2003.exe"));
  AwaitExec(wineLike.Pid(), std::filesystem::canonical(sleep).string(), "C:\\Games\\HintForge\\hfb2002.Exe");

  EXPECT_GE(TerminateProcessesByExeName("Hfb2002.exe"), 3);
  EXPECT_EQ(lower.EndedBySignal(5000), SIGKILL);
  EXPECT_EQ(upper.EndedBySignal(5000), SIGKILL);
  EXPECT_EQ(wineLike.EndedBySignal(5000), SIGKILL);
  EXPECT_EQ(otherName.EndedBySignal(200), 0) << "a process of another name keeps running";

  // No match is no error.
  EXPECT_EQ(TerminateProcessesByExeName("NoSuchProgram.exe"), 0);
}

// The kernel's state letter of a process, as /proc shows it.
char StateOf(pid_t pid) {
  std::string stat;
  if (FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "rb")) {
    for (int ch; (ch = fgetc(f)) != EOF;) stat.push_back(char(ch));
    fclose(f);
  }
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// A killed process whose parent has not reaped it yet stays listed as a
// zombie; a second call must not count it as ended again.
TEST(ProcessList, AKilledProcessNotYetReapedIsNotEndedTwice) {
  test::TempDir dir;
  std::string sleep = std::filesystem::exists("/bin/sleep") ? "/bin/sleep" : "/usr/bin/sleep";
  const std::string name = "Hfz" + std::to_string(getpid() % 100000) + ".exe";
  std::filesystem::copy_file(sleep, dir.File(name));
  Program program(dir.File(name), dir.File(name));
  ASSERT_GT(program.Pid(), 0);
  AwaitExec(program.Pid(), std::filesystem::canonical(dir.File(name)).string(), dir.File(name));

  EXPECT_EQ(TerminateProcessesByExeName(name), 1);
  for (int i = 0; i < 500 && StateOf(program.Pid()) != 'Z'; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(StateOf(program.Pid()), 'Z') << "ended, and not reaped";
  EXPECT_EQ(TerminateProcessesByExeName(name), 0);
  EXPECT_EQ(program.EndedBySignal(5000), SIGKILL);
}

TEST(ProcessList, TheCallerIsNeverEnded) {
  // A child names itself uniquely and asks for its own name to be ended.
  test::ChildProcess child([] {
    std::string name = "hfself" + std::to_string(getpid() % 100000);
    prctl(PR_SET_NAME, name.c_str());
    return TerminateProcessesByExeName(name) == 0 ? 0 : 1;
  });
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace hf
