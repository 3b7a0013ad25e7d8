/*
 * Keeps open file systems in one list that owns them and hands out plain pointers, which stay good
 * until the entry is released. A request first searches the list and builds a new file system only
 * when nothing matches. The lock is re-entrant because the public methods call each other while
 * holding it.
 */
#include "container/pfs_manager.h"

#include "common/exception.h"
#include "container/dir_entry.h"
#include "platform/file.h"

namespace hf {

TPFSManager& TPFSManager::Instance() {
  static TPFSManager manager;
  return manager;
}

TAbstractPlainFileSystem* TPFSManager::FindPFSHandle(const std::string& name, int storeMode) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::string lower = AnsiLower(name);
  for (auto it = list_.rbegin(); it != list_.rend(); ++it)
    if ((*it)->StoreMode() == storeMode && AnsiLower((*it)->Name()) == lower) return it->get();
  return nullptr;
}

TAbstractPlainFileSystem* TPFSManager::GetPFSHandle(const std::string& name, const std::string& password,
                                                    TDatabaseFileMode fileMode, bool inMemory, bool& readOnly,
                                                    int storeMode) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (TAbstractPlainFileSystem* found = FindPFSHandle(name, storeMode)) {
    // An entry found here keeps the settings it was opened with: the password, file mode and
    // inMemory of this call are not looked at.
    if (storeMode == fsmCfs) readOnly = static_cast<TCfsPlainFileSystem*>(found)->ReadOnly();
    return found;
  }
  try {
    std::unique_ptr<TAbstractPlainFileSystem> fs;
    switch (storeMode) {
      case fsmDisk:
        fs = std::make_unique<TDiskPlainFileSystem>(name);
        break;
      case fsmMemory:
        fs = std::make_unique<TMemoryPlainFileSystem>(name);
        break;
      case fsmTemporary:
        fs = std::make_unique<TTemporaryPlainFileSystem>(name);
        break;
      case fsmCfs: {
        if (!FileExists(name)) return nullptr;
        if (!readOnly) {
          // Tries for write access while denying other writers; failure turns the request into a
          // read-only one. The probe closes at the end of this block, before the container opens
          // the file itself.
          auto probe =
              File::Open(name, FileAccess::kReadWrite, FileShare::kDenyWrite, FileCreation::kOpenExisting);
          // Writes the attribute back with its present value, which changes nothing but shows
          // whether attributes can be set at all.
          bool attributeOk = SetReadOnly(name, IsReadOnly(name));
          readOnly = !probe || IsReadOnly(name) || !attributeOk;
        }
        fs = std::make_unique<TCfsPlainFileSystem>(name, false, inMemory, readOnly, fileMode, password);
        break;
      }
      default:
        throw Exception("TPFSManager.GetPFSHandle - Unsuuported file store mode.");
    }
    // The list moves only the owning pointers when it grows, so file systems handed out earlier
    // keep their addresses.
    list_.push_back(std::move(fs));
    return list_.back().get();
  } catch (const Exception&) {
    return nullptr;
  }
}

bool TPFSManager::CreatePFS(const std::string& name, const std::string& password, TDatabaseFileMode fileMode,
                            bool inMemory) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The old container has to let go of its file before a new one is created under that name. It
  // stays released even if the creation then fails.
  ReleasePFSHandle(name, inMemory);
  try {
    list_.push_back(std::make_unique<TCfsPlainFileSystem>(name, true, inMemory, false, fileMode, password));
  } catch (const Exception&) {
    return false;
  }
  // A container on disk is closed again and reopened by the next GetPFSHandle. One in memory stays
  // listed, so that call finds this same object.
  if (!inMemory) ReleasePFSHandle(name, inMemory);
  return true;
}

void TPFSManager::ReleasePFSHandle(const std::string& name, bool) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  TAbstractPlainFileSystem* fs = FindPFSHandle(name, fsmCfs);
  if (fs == nullptr) return;
  for (auto it = list_.begin(); it != list_.end(); ++it) {
    if (it->get() == fs) {
      list_.erase(it);
      return;
    }
  }
}

void TPFSManager::ReleaseAll() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  list_.clear();
}

}  // namespace hf
