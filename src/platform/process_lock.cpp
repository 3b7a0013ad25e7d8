/*
 * Takes an exclusive flock without waiting and keeps the descriptor in the ProcessLock, whose
 * destructor closes it and so releases the lock.
 */
#include "platform/process_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace hf {

std::unique_ptr<ProcessLock> ProcessLock::TryAcquire(const std::string& path, Outcome* outcome) {
  // O_CLOEXEC keeps programs started later from inheriting the descriptor, which would hold the
  // lock on.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *outcome = Outcome::kUnavailable;
    return nullptr;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *outcome = errno == EWOULDBLOCK ? Outcome::kHeldElsewhere : Outcome::kUnavailable;
    close(fd);
    return nullptr;
  }
  *outcome = Outcome::kAcquired;
  return std::unique_ptr<ProcessLock>(new ProcessLock(fd));
}

ProcessLock::~ProcessLock() {
  close(fd_);
}

}  // namespace hf
