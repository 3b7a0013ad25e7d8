/*
 * Runs the work in a child with a fault hook that counts accepted changes and lets each proceed by
 * returning 0. The total comes back through a pipe, and it counts only if the child also exits
 * with 0.
 */
#include "support/disk_changes.h"

#include <unistd.h>

#include "support/child_process.h"

namespace hf::test {

long CountDiskChanges(const std::function<int()>& run, const std::function<bool(FileChange)>& counted) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  ChildProcess child([&] {
    close(fds[0]);
    static long changes;
    static std::function<bool(FileChange)> accept;
    changes = 0;
    accept = counted;
    SetFileFaultHook([](FileChange change, const std::string&) {
      if (!accept || accept(change)) ++changes;
      return 0;
    });
    int code = run();
    SetFileFaultHook(nullptr);
    return write(fds[1], &changes, sizeof changes) == ssize_t(sizeof changes) ? code : 1;
  });
  // With the parent's write end closed, a child that dies early makes the read end instead of
  // hanging.
  close(fds[1]);
  long total = -1;
  bool got = read(fds[0], &total, sizeof total) == ssize_t(sizeof total);
  close(fds[0]);
  return child.Wait() == 0 && got ? total : -1;
}

}  // namespace hf::test
