// The plain file systems: where the table engine keeps the files of one
// database. Four kinds, named by store mode:
//   1 TDiskPlainFileSystem       files in a directory
//   2 TCfsPlainFileSystem        files in the root of a single-file container
//   3 TMemoryPlainFileSystem     memory files (kept until deleted or freed)
//   4 TTemporaryPlainFileSystem  temporary files in a directory, deleted when closed
// A file system owns the files it opened (abstract_file.h) and frees any
// still open when it is destroyed. Open files are found by name without
// regard to letter case. TPFSManager (pfs_manager.h) makes and keeps them.
// Not thread-safe: their users serialize access.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "container/abstract_file.h"
#include "container/cfs_container.h"

namespace hf {

enum TFileStoreMode { fsmDisk = 1, fsmCfs = 2, fsmMemory = 3, fsmTemporary = 4 };

class TAbstractPlainFileSystem {
 public:
  TAbstractPlainFileSystem(std::string name, int storeMode) : name_(std::move(name)), storeMode_(storeMode) {}
  virtual ~TAbstractPlainFileSystem();
  TAbstractPlainFileSystem(const TAbstractPlainFileSystem&) = delete;
  TAbstractPlainFileSystem& operator=(const TAbstractPlainFileSystem&) = delete;

  const std::string& Name() const { return name_; }
  int StoreMode() const { return storeMode_; }

  // Raises when the file cannot be opened or is open already (disk and
  // container kinds).
  virtual TAbstractFile* OpenFile(const std::string& name, bool create, bool readOnly, bool exclusive) = 0;
  virtual void CloseFile(TAbstractFile* file);
  virtual bool DeleteFile(const std::string& name) = 0;
  virtual bool RenameFile(const std::string& oldName, const std::string& newName) = 0;
  virtual bool FileExists(const std::string& name) = 0;
  // Names of the files with the extension (".dat"); the disk and container
  // kinds give them without the extension, the memory kind with it.
  virtual void GetFileNames(const std::string& extension, std::vector<std::string>& list) = 0;

  size_t OpenFileCount() const { return files_.size(); }

 protected:
  TAbstractFile* FindOpen(const std::string& name) const;
  TAbstractFile* Adopt(std::unique_ptr<TAbstractFile> file);
  void Free(TAbstractFile* file);

  std::string name_;
  int storeMode_;
  std::vector<std::unique_ptr<TAbstractFile>> files_;
};

class TDiskPlainFileSystem : public TAbstractPlainFileSystem {
 public:
  explicit TDiskPlainFileSystem(const std::string& directory, int storeMode = fsmDisk);
  TAbstractFile* OpenFile(const std::string& name, bool create, bool readOnly, bool exclusive) override;
  bool DeleteFile(const std::string& name) override;
  bool RenameFile(const std::string& oldName, const std::string& newName) override;
  bool FileExists(const std::string& name) override;
  void GetFileNames(const std::string& extension, std::vector<std::string>& list) override;
  const std::string& Directory() const { return directory_; }

 protected:
  std::string PathOf(const std::string& name) const { return directory_ + name; }
  std::string directory_;  // with its trailing separator, or empty
};

class TTemporaryPlainFileSystem : public TDiskPlainFileSystem {
 public:
  explicit TTemporaryPlainFileSystem(const std::string& directory)
      : TDiskPlainFileSystem(directory, fsmTemporary) {}
  TAbstractFile* OpenFile(const std::string& name, bool create, bool readOnly, bool exclusive) override;
  void CloseFile(TAbstractFile*) override {}
  bool DeleteFile(const std::string& name) override;
  bool RenameFile(const std::string& oldName, const std::string& newName) override;
};

class TMemoryPlainFileSystem : public TAbstractPlainFileSystem {
 public:
  explicit TMemoryPlainFileSystem(const std::string& name) : TAbstractPlainFileSystem(name, fsmMemory) {}
  TAbstractFile* OpenFile(const std::string& name, bool create, bool readOnly, bool exclusive) override;
  void CloseFile(TAbstractFile*) override {}
  bool DeleteFile(const std::string& name) override;
  bool RenameFile(const std::string& oldName, const std::string& newName) override;
  bool FileExists(const std::string& name) override { return FindOpen(name) != nullptr; }
  void GetFileNames(const std::string& extension, std::vector<std::string>& list) override;
};

class TCfsPlainFileSystem : public TAbstractPlainFileSystem {
 public:
  // Creates the container (existing parts deleted) or opens it: read-only
  // with open mode 0x40 (read, deny none), else 0x22 (read and write, deny
  // write). The preset comes from fileMode.
  TCfsPlainFileSystem(const std::string& name, bool create, bool inMemory, bool readOnly,
                      TDatabaseFileMode fileMode, const std::string& password);
  ~TCfsPlainFileSystem() override;
  TAbstractFile* OpenFile(const std::string& name, bool create, bool readOnly, bool exclusive) override;
  bool DeleteFile(const std::string& name) override { return cfs_->DeleteFile(name); }
  bool RenameFile(const std::string& oldName, const std::string& newName) override {
    return cfs_->RenameFile(oldName, newName);
  }
  bool FileExists(const std::string& name) override { return cfs_->FileExists(name); }
  void GetFileNames(const std::string& extension, std::vector<std::string>& list) override;

  bool ReadOnly() const { return readOnly_; }
  bool InMemory() const { return inMemory_; }
  TCfsContainer& Container() { return *cfs_; }

 private:
  bool readOnly_;
  bool inMemory_;
  std::unique_ptr<TCfsContainer> cfs_;
};

}  // namespace hf
