// Runs a function in a forked child process, for tests that need a second
// process (sharing modes, process termination, crashes in the middle of work).
#pragma once

#include <sys/types.h>

#include <functional>

namespace hf::test {

class ChildProcess {
 public:
  // Forks; the child runs `body` and exits with its return value.
  explicit ChildProcess(const std::function<int()>& body);
  ~ChildProcess();  // kills the child if still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Waits for the child; returns its exit code, or 128 + signal number.
  int Wait();
  void Kill(int signal);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// A pipe for a child to tell the parent it reached a point.
class Signal {
 public:
  Signal();
  ~Signal();
  void Notify();              // called in one process
  bool Await(int timeoutMs);  // called in the other; false on timeout

 private:
  int fds_[2];
};

}  // namespace hf::test
