/*
 * Models what a disk keeps by following the file layer's changes through its fault hook. Syncing a
 * file records its bytes under its inode; syncing a directory records which names exist and joins
 * each to the bytes last synced for its inode. At the chosen change the watched directories are
 * rewritten from that record and the process exits, so this must run in a child.
 */
#include "support/power_loss.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace hf::test {

namespace fs = std::filesystem;

namespace {

uint64_t InodeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_ino) : 0;
}

}  // namespace

std::map<std::string, std::string> Snapshot(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(directory))
    if (e.is_regular_file()) files[e.path().filename().string()] = ReadFileBytes(e.path().string());
  return files;
}

// Names from the first map come first, then those found only in the second: {x:1, y:2} against
// {x:1, y:3, z:4} gives "y z".
std::string DifferingFiles(const std::map<std::string, std::string>& a,
                           const std::map<std::string, std::string>& b) {
  std::string names;
  for (const auto& [name, bytes] : a) {
    auto other = b.find(name);
    if (other == b.end() || other->second != bytes) names += (names.empty() ? "" : " ") + name;
  }
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) names += (names.empty() ? "" : " ") + name;
  return names;
}

PowerLoss::PowerLoss(std::vector<std::string> directories, long cutAt)
    : dirs_(std::move(directories)), cutAt_(cutAt) {
  for (const std::string& dir : dirs_)
    for (auto& [name, bytes] : Snapshot(dir)) {
      durable_[dir][name] = bytes;
      // Keyed by inode, the bytes stay with a file through a rename.
      synced_[InodeOf(dir + "/" + name)] = bytes;
    }
  SetFileFaultHook([this](FileChange change, const std::string& path) { return OnChange(change, path); });
}

PowerLoss::~PowerLoss() {
  // The hook holds this object's pointer, so it must go before the object does.
  SetFileFaultHook(nullptr);
}

const std::string* PowerLoss::Watched(const std::string& path, bool isDirectory) const {
  fs::path p(path.empty() ? "." : path);
  fs::path dir = isDirectory ? p : (p.parent_path().empty() ? fs::path(".") : p.parent_path());
  for (const std::string& d : dirs_)
    if (fs::equivalent(dir, d)) return &d;
  return nullptr;
}

int PowerLoss::OnChange(FileChange change, const std::string& path) {
  // The count rises before the change is made: with cutAt 57, 56 changes have gone through. A
  // cutAt of 0 never matches, so it only counts.
  if (++changes_ == cutAt_) Cut();
  if (change == FileChange::kDelete)
    synced_.erase(InodeOf(path));  // its inode may come back for another file
  if (change != FileChange::kSync) return 0;
  bool isDirectory = fs::is_directory(path.empty() ? "." : path);
  const std::string* dir = Watched(path, isDirectory);
  if (!dir) return 0;
  if (isDirectory) {
    // The directory's entries as they are now survive; a file that has
    // never been synced survives empty.
    std::map<std::string, std::optional<std::string>> now;
    for (const auto& e : fs::directory_iterator(*dir)) {
      if (!e.is_regular_file()) continue;
      std::string name = e.path().filename().string();
      auto synced = synced_.find(InodeOf(e.path().string()));
      now[name] = synced != synced_.end() ? synced->second : std::string();
    }
    durable_[*dir] = std::move(now);
    return 0;
  }
  // What the sync is about to make durable is what the file holds now.
  std::string name = fs::path(path).filename().string();
  std::string bytes = ReadFileBytes(path);
  synced_[InodeOf(path)] = bytes;
  auto d = durable_[*dir].find(name);
  // A file whose name is not durable yet has its bytes only in synced_, until a directory sync
  // picks them up.
  if (d != durable_[*dir].end() && d->second) d->second = bytes;
  return 0;
}

void PowerLoss::Cut() {
  SetFileFaultHook(nullptr);
  for (const std::string& dir : dirs_) {
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) fs::remove(e.path());
    // Files created since the last directory sync stay gone, removed ones come back, and unsynced
    // writes are undone.
    for (const auto& [name, bytes] : durable_[dir])
      if (bytes) WriteFileBytes(dir + "/" + name, *bytes);
  }
  _exit(kExitCode);
}

}  // namespace hf::test
