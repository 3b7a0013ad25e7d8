// TEdbDatabaseManager: one per physical database, shared by every database
// component (in any session) that names it and by every dataset that came
// through them. It reaches the database's files through the plain file
// system layer and offers them to the table data managers by name and store
// mode (TTableStore).
//
// Its key is the directory of a directory database, "MEMORY" for the
// in-memory database, else the database file name; a manager also matches
// the DatabaseName of one of its components. Store modes: 0 the default
// (1 directory, 2 container, 3 memory), 4 a temporary directory.
//
// Lifetime: from the first ConnectDatabase to the moment its last component
// and its last dataset are gone; a container database then releases its
// container. All of it runs under the database-manager list lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "container/cfs_container.h"
#include "container/plain_file_system.h"
#include "tableengine/table_store.h"

namespace hf {

class TEdbDatabase;
class TEdbSessionManager;
class TAbstractPlainFileSystem;
struct TTableClient;

class TEdbDatabaseManager : public TTableStore, public std::enable_shared_from_this<TEdbDatabaseManager> {
 public:
  // Finds or makes the manager of the database's physical database and
  // connects the component to it. With probeContainer false the container
  // is not asked for (used while the database is being created).
  static std::shared_ptr<TEdbDatabaseManager> Attach(TEdbDatabase& database, bool probeContainer = true);
  static bool InMemoryContainerExists(const std::string& fileName);

  explicit TEdbDatabaseManager(std::string path, int defaultStoreMode);
  ~TEdbDatabaseManager() override;

  const std::string& Path() const { return path_; }
  bool SingleFile() const { return singleFile_; }
  int DefaultStoreMode() const { return defaultStoreMode_; }
  bool ReadOnly() const { return readOnly_; }
  bool InMemory() const { return inMemory_; }
  bool CreatedUnder(const TEdbSessionManager& sessionManager) const {
    return sessionManager_ == &sessionManager;
  }

  void ConnectDatabase(TEdbDatabase& database);
  void DisconnectDatabase(TEdbDatabase& database);
  void CreateDatabase();
  // Whether the container's file system could be had (always true for
  // directory and memory databases).
  bool HasContainer();
  bool Encrypted();
  const std::vector<TEdbDatabase*>& Databases() const { return databases_; }

  // The seam for datasets: registration with the manager (step 2 of binding).
  void RegisterDataset(TTableClient* dataset);
  void UnregisterDataset(TTableClient* dataset);

  // The tables of the database: the names of its ".dat" files.
  std::vector<std::string> TableNames();

  // Transactions of a single-file database (the container's, see
  // cfs_container.h). Commit first writes out what every open table of the
  // database holds in memory; a failed commit rolls back and raises.
  // Rollback returns every table file to its state at StartTransaction and
  // opens the open tables again from them. A single-file database that
  // could only be opened read-only takes a transaction with nothing to
  // commit (its first change raises as before); other databases raise.
  void StartTransaction();
  void Commit();
  // Commit, keeping the container's journal of the commit as `keptPath` for
  // an undo of the transaction; true when it was kept.
  bool CommitKeepingJournal(const std::string& keptPath);
  void Rollback();

  // TTableStore
  std::string StorePath() const override { return path_; }
  std::unique_ptr<TableFile> OpenTableFile(const std::string& name, int storeMode, bool readOnly,
                                           bool create) override;
  bool TableFileExists(const std::string& name, int storeMode) override;
  bool DeleteTableFile(const std::string& name, int storeMode) override;
  bool RenameTableFile(const std::string& oldName, const std::string& newName, int storeMode) override;
  void SaveTableFile(const std::string& name) override;
  bool InTransaction() const override { return transactionContainer_ != nullptr || readOnlyTransaction_; }
  void HoldCommits() override;
  void ReleaseCommits(bool commit) override;

 private:
  TAbstractPlainFileSystem* FileSystem(int storeMode);
  int Mode(int storeMode) const;
  std::string ContainerPassword() const;
  void FreeIfUnused();

  std::string path_;
  bool singleFile_ = false;
  int defaultStoreMode_ = fsmDisk;
  bool readOnly_ = false;
  bool inMemory_ = false;
  TDatabaseFileMode fileMode_ = dfmNormal;
  std::vector<TEdbDatabase*> databases_;
  std::vector<TTableClient*> datasets_;
  const TEdbSessionManager* sessionManager_ = nullptr;
  TCfsContainer* transactionContainer_ = nullptr;  // set while a transaction is active
  bool readOnlyTransaction_ = false;               // a transaction of a database opened read-only
  TCfsContainer* heldContainer_ = nullptr;         // the container HoldCommits held
  int commitHolds_ = 0;
  // The container of a single-file database on disk, or null.
  TCfsContainer* Container();
};

}  // namespace hf
