// An advisory lock that one process at a time holds on an existing file or
// folder, so that two processes that must not work at once (two update runs
// over the same installation) learn of each other. Taking it creates and
// writes nothing, so it works on a folder the process cannot write. The lock
// goes when the object goes or when the process ends, however it ends.
//
//   ProcessLock::Outcome outcome;
//   std::unique_ptr<ProcessLock> lock = ProcessLock::TryAcquire(path, &outcome);
//   if (outcome == ProcessLock::Outcome::kHeldElsewhere) ... another process works
//
// Not thread-safe; one object per locked path in a process.
#pragma once

#include <memory>
#include <string>

namespace hf {

class ProcessLock {
 public:
  enum class Outcome {
    kAcquired,       // this process holds the lock
    kHeldElsewhere,  // another process holds it
    kUnavailable,    // the file or folder cannot be opened
  };

  // Takes the lock on `path` without waiting; null unless kAcquired.
  static std::unique_ptr<ProcessLock> TryAcquire(const std::string& path, Outcome* outcome);

  ~ProcessLock();
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

 private:
  explicit ProcessLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace hf
