// Where a table data manager finds its files: the database manager's file
// operations by name and store mode.
//
// Names are the table name plus extension (".dat", ".idx", ".bif", ".bdf").
// A store mode is kDefaultStoreMode, the database's default store, or one of
// the plain file systems' TFileStoreMode (container/plain_file_system.h):
// fsmDisk, fsmCfs (the single-file container), fsmMemory, fsmTemporary. The database
// manager (TEdbDatabaseManager) implements this over the plain file system
// layer; tests use a store in memory.
//
// Called under the table's lock.
#pragma once

#include <memory>
#include <string>

#include "tableengine/table_file.h"

namespace hf {

// The store mode that stands for the database's default store (the database
// manager's choice of fsmDisk, fsmCfs or fsmMemory).
inline constexpr int kDefaultStoreMode = 0;

class TTableStore {
 public:
  virtual ~TTableStore() = default;

  // The key the process-wide data-manager list uses with the table name.
  virtual std::string StorePath() const = 0;
  // Null when the file cannot be opened (or created); a file that could only
  // be opened read-only reports ReadOnly().
  virtual std::unique_ptr<TableFile> OpenTableFile(const std::string& name, int storeMode, bool readOnly,
                                                   bool create) = 0;
  virtual bool TableFileExists(const std::string& name, int storeMode) = 0;
  virtual bool DeleteTableFile(const std::string& name, int storeMode) = 0;
  virtual bool RenameTableFile(const std::string& oldName, const std::string& newName, int storeMode) = 0;
  // Copies a memory file back into the default store.
  virtual void SaveTableFile(const std::string& name) = 0;
  // Whether the store's files take part in a transaction of the database:
  // nothing written now is committed before the transaction's end, so what
  // is rewritten whole on every flush (the blob directory) waits for it.
  virtual bool InTransaction() const { return false; }
  // Bracket a flush that writes several table files: a store that commits
  // its files' changes atomically (a container) then commits them once, at
  // the release, instead of at each file's Flush. Release(false) on an
  // error leaves them for the next flush.
  virtual void HoldCommits() {}
  virtual void ReleaseCommits(bool /*commit*/) {}
  class CommitHold {
   public:
    explicit CommitHold(TTableStore& store) : store_(&store) { store.HoldCommits(); }
    ~CommitHold() {
      if (store_ != nullptr) store_->ReleaseCommits(false);
    }
    CommitHold(const CommitHold&) = delete;
    CommitHold& operator=(const CommitHold&) = delete;
    // Ends the hold with its commit (raises as the commit does).
    void Release() {
      TTableStore* store = store_;
      store_ = nullptr;
      store->ReleaseCommits(true);
    }

   private:
    TTableStore* store_;
  };
};

}  // namespace hf
