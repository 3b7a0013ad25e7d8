// TPFSManager: the one list of open plain file systems of the process
// (plain_file_system.h). The table engine asks it for the file system of a
// database by name and store mode; asking twice gives the same object.
//
//   TPFSManager& pfs = TPFSManager::Instance();
//   bool readOnly = false;
//   TAbstractPlainFileSystem* fs = pfs.GetPFSHandle(path, password, dfmNormal, false, readOnly, fsmCfs);
//
// Thread-safety: every operation runs under the manager's re-entrant lock.
// The file systems themselves are not locked (see README, "Threads").
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "container/plain_file_system.h"

namespace hf {

// TPFSManager: the process-wide list of open plain file systems ("PFS").
class TPFSManager {
 public:
  static TPFSManager& Instance();

  // The most recently added file system of that name (any letter case) and
  // store mode, or null.
  TAbstractPlainFileSystem* FindPFSHandle(const std::string& name, int storeMode);
  // Finds or makes one; null when it cannot be made (a missing container, a
  // wrong password, a damaged container, an unknown store mode). For a
  // container, readOnly comes back as the file system's read-only flag.
  TAbstractPlainFileSystem* GetPFSHandle(const std::string& name, const std::string& password,
                                         TDatabaseFileMode fileMode, bool inMemory, bool& readOnly,
                                         int storeMode);
  // Creates a container (replacing one of that name); false on failure.
  bool CreatePFS(const std::string& name, const std::string& password, TDatabaseFileMode fileMode,
                 bool inMemory);
  // Frees the container file system of that name, closing its files.
  void ReleasePFSHandle(const std::string& name, bool inMemory = false);
  // Frees every file system (program end, tests).
  void ReleaseAll();

 private:
  TPFSManager() = default;
  std::recursive_mutex mutex_;
  std::vector<std::unique_ptr<TAbstractPlainFileSystem>> list_;
};

}  // namespace hf
