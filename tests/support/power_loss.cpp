#include "support/power_loss.h"

#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace hf::test {

namespace fs = std::filesystem;

std::map<std::string, std::string> Snapshot(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(directory))
    if (e.is_regular_file()) files[e.path().filename().string()] = ReadFileBytes(e.path().string());
  return files;
}

std::string DifferingFiles(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::string names;
  for (const auto& [name, bytes] : a) {
    auto other = b.find(name);
    if (other == b.end() || other->second != bytes) names += (names.empty() ? "" : " ") + name;
  }
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) names += (names.empty() ? "" : " ") + name;
  return names;
}

PowerLoss::PowerLoss(std::string directory, long cutAt) : dir_(std::move(directory)), cutAt_(cutAt) {
  for (auto& [name, bytes] : Snapshot(dir_)) {
    durable_[name] = bytes;
    synced_[name] = bytes;
  }
  SetFileFaultHook([this](FileChange change, const std::string& path) { return OnChange(change, path); });
}

PowerLoss::~PowerLoss() { SetFileFaultHook(nullptr); }

int PowerLoss::OnChange(FileChange change, const std::string& path) {
  if (++changes_ == cutAt_) Cut();
  if (change != FileChange::kSync) return 0;
  fs::path p(path.empty() ? "." : path);
  if (fs::is_directory(p)) {
    if (fs::equivalent(p, dir_)) {
      // The directory's entries as they are now survive; a file that has
      // never been synced survives empty.
      std::map<std::string, std::optional<std::string>> now;
      for (const auto& e : fs::directory_iterator(dir_)) {
        if (!e.is_regular_file()) continue;
        std::string name = e.path().filename().string();
        auto synced = synced_.find(name);
        now[name] = synced != synced_.end() ? synced->second : std::string();
      }
      durable_ = std::move(now);
    }
    return 0;
  }
  if (!fs::equivalent(p.parent_path().empty() ? fs::path(".") : p.parent_path(), dir_)) return 0;
  // What the sync is about to make durable is what the file holds now.
  std::string name = p.filename().string();
  std::string bytes = ReadFileBytes(path);
  synced_[name] = bytes;
  auto d = durable_.find(name);
  if (d != durable_.end() && d->second) d->second = bytes;
  return 0;
}

void PowerLoss::Cut() {
  SetFileFaultHook(nullptr);
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.is_regular_file()) fs::remove(e.path());
  for (const auto& [name, bytes] : durable_)
    if (bytes) WriteFileBytes(dir_ + "/" + name, *bytes);
  _exit(kExitCode);
}

}  // namespace hf::test
