/*
 * Forks a child that runs a given function and never returns into the caller's code, and turns its
 * end into one number for the parent. The child is reaped once and its status kept, so a repeated
 * wait gives the same answer. A pipe carries one byte per notification between the two processes.
 */
#include "support/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace hf::test {

ChildProcess::ChildProcess(const std::function<int()>& body) {
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int code = 1;
    try {
      code = body();
    } catch (...) {
      code = 99;
    }
    // _exit skips exit handlers and the flushing of stdio buffers copied from the parent.
    _exit(code);
  }
}

ChildProcess::~ChildProcess() {
  if (!reaped_) {
    kill(pid_, SIGKILL);
    Wait();
  }
}

int ChildProcess::Wait() {
  if (!reaped_) {
    while (waitpid(pid_, &status_, 0) < 0) {
    }
    reaped_ = true;
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  // A child ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return -1;
}

void ChildProcess::Kill(int signal) {
  kill(pid_, signal);
}

Signal::Signal() {
  if (pipe(fds_) != 0) throw std::runtime_error("pipe failed");
}

Signal::~Signal() {
  close(fds_[0]);
  close(fds_[1]);
}

void Signal::Notify() {
  char c = 1;
  (void)!write(fds_[1], &c, 1);
}

bool Signal::Await(int timeoutMs) {
  pollfd p{fds_[0], POLLIN, 0};
  if (poll(&p, 1, timeoutMs) != 1) return false;
  char c;
  return read(fds_[0], &c, 1) == 1;
}

}  // namespace hf::test
