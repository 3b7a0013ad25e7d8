// A simulated power cut for the crash tests: the file layer's fault seam
// keeps track of what a real disk would still hold after the power went at
// a chosen change, as LevelDB's fault-injection test does. A file's bytes
// become durable only when the file is synced; a file created or removed
// becomes so only when its directory is synced, and so does a rename (the
// bytes go with the file, whatever its name; a rename is not a counted change). At the cut the watched
// directory is rewritten to exactly that durable state and the process ends
// at once; the parent (the child runs in a ChildProcess) then finds what a
// machine would find after it restarts.
//
//   ChildProcess child([&] {
//     PowerLoss cut({editionDir}, 57); // the power goes before change 57
//     RunTheUpdate();
//     return 0;                        // fewer changes: no cut
//   });
//   child.Wait() == PowerLoss::kExitCode
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"

namespace hf::test {

class PowerLoss {
 public:
  static constexpr int kExitCode = 77;

  // Watches the files directly inside `directories` (as they are now:
  // durable) and cuts the power right before change number `cutAt` (1-based;
  // every write, size change, sync and removal counts, anywhere).
  PowerLoss(std::vector<std::string> directories, long cutAt);
  ~PowerLoss();
  PowerLoss(const PowerLoss&) = delete;
  PowerLoss& operator=(const PowerLoss&) = delete;

  long Changes() const { return changes_; }

 private:
  int OnChange(FileChange change, const std::string& path);
  [[noreturn]] void Cut();

  // The watched directory that is `path` (or holds it), or null.
  const std::string* Watched(const std::string& path, bool isDirectory) const;

  std::vector<std::string> dirs_;
  long cutAt_;
  long changes_ = 0;
  // Per directory, per file name: its durable bytes, or none when it would not exist.
  std::map<std::string, std::map<std::string, std::optional<std::string>>> durable_;
  // Per file (its inode): bytes last synced, also for files whose entry is
  // not durable yet.
  std::map<uint64_t, std::string> synced_;
};

// Every file directly inside `directory` by name, with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& directory);
// The names of the files that differ between two snapshots (empty when none),
// for a failure message that does not print whole files.
std::string DifferingFiles(const std::map<std::string, std::string>& a,
                           const std::map<std::string, std::string>& b);

}  // namespace hf::test
