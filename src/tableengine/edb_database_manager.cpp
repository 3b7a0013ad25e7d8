/*
 * Keeps one shared manager per physical database and gives its tables their files in the right
 * store: directory, container, memory or temporary. Attach finds or makes the manager in a
 * process-wide list, and it stays there until a disconnect finds neither databases nor datasets
 * left. Table file calls first resolve the store mode with Mode and then ask FileSystem for the
 * store. Transactions and held commits go to the container, and the open tables are flushed before
 * a commit and reloaded after a rollback, so that their memory agrees with the file.
 */
#include "tableengine/edb_database_manager.h"

#include <algorithm>
#include <mutex>

#include "common/ascii_case.h"
#include "common/exception.h"
#include "container/abstract_file.h"
#include "container/pfs_manager.h"
#include "container/plain_file_system.h"
#include "platform/file.h"
#include "tableengine/data_manager.h"
#include "tableengine/edb_database.h"
#include "tableengine/edb_session.h"
#include "tableengine/pfs_table_file.h"

namespace hf {

namespace {

// Recursive because holders call each other: Attach calls ConnectDatabase, and DisconnectDatabase
// calls UnregisterDataset, each of which locks again.
std::recursive_mutex& ManagerListLock() {
  static std::recursive_mutex m;
  return m;
}

std::vector<std::shared_ptr<TEdbDatabaseManager>>& ManagerList() {
  static std::vector<std::shared_ptr<TEdbDatabaseManager>> list;
  return list;
}

// "/data/a.edb" gives "/data", "/a.edb" gives "/", and a bare "a.edb" gives "." for the current
// directory.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

TEdbDatabaseManager::TEdbDatabaseManager(std::string path, int defaultStoreMode)
    : path_(std::move(path)), singleFile_(defaultStoreMode == fsmCfs), defaultStoreMode_(defaultStoreMode) {}

TEdbDatabaseManager::~TEdbDatabaseManager() = default;

// The key is the directory if there is one, else "MEMORY" for that database name without a file
// name, else the container's file name. The same order decides the store mode, so a component with
// a directory never opens its container file.
std::shared_ptr<TEdbDatabaseManager> TEdbDatabaseManager::Attach(TEdbDatabase& database,
                                                                 bool probeContainer) {
  std::lock_guard lock(ManagerListLock());
  std::string key;
  int mode;
  if (!database.Directory().empty()) {
    key = database.Directory();
    mode = fsmDisk;
  } else if (AsciiLower(database.DatabaseName()) == "memory" && database.DatabaseFileName().empty()) {
    key = "MEMORY";
    mode = fsmMemory;
  } else {
    key = database.DatabaseFileName();
    mode = fsmCfs;
  }
  std::shared_ptr<TEdbDatabaseManager> manager;
  for (const auto& m : ManagerList()) {
    // A manager matches by its path or by the DatabaseName of a component connected to it, both
    // without regard to case.
    bool match = AsciiLower(m->path_) == AsciiLower(key);
    for (TEdbDatabase* db : m->databases_) match = match || AsciiLower(db->DatabaseName()) == AsciiLower(key);
    if (match) {
      manager = m;
      break;
    }
  }
  bool made = false;
  if (!manager) {
    manager = std::make_shared<TEdbDatabaseManager>(key, mode);
    if (database.Session() != nullptr) manager->sessionManager_ = database.Session()->SessionManager();
    ManagerList().push_back(manager);
    made = true;
  }
  try {
    manager->ConnectDatabase(database);
    // The answer is not used here: a null file system is left for the caller to notice, as
    // TEdbDatabase::DoOpen does, while an exception goes to the handler below.
    if (probeContainer && manager->singleFile_ && !manager->inMemory_) manager->HasContainer();
  } catch (...) {
    if (made) manager->FreeIfUnused();
    throw;
  }
  return manager;
}

bool TEdbDatabaseManager::InMemoryContainerExists(const std::string& fileName) {
  return TPFSManager::Instance().FindPFSHandle(fileName, 2) != nullptr;
}

void TEdbDatabaseManager::ConnectDatabase(TEdbDatabase& database) {
  std::lock_guard lock(ManagerListLock());
  // The first user fixes the read-only, in-memory and file modes. Later components must agree on
  // the in-memory mode; their file mode is not looked at.
  if (databases_.empty() && datasets_.empty()) {
    readOnly_ = database.ReadOnly();
    inMemory_ = database.InMemory();
    fileMode_ = database.DatabaseFileMode();
  } else {
    if (database.InMemory() != inMemory_)
      throw Exception(
          "TEdbDatabaseManager.ConnectDatabase - database is already open with other in-memory mode value.");
  }
  // Read-only spreads both ways: a read-only manager makes the component read-only, and a
  // read-only component makes the manager so for everything opened from then on.
  if (readOnly_) database.SetReadOnly(true);
  if (database.ReadOnly()) readOnly_ = true;
  if (std::find(databases_.begin(), databases_.end(), &database) == databases_.end())
    databases_.push_back(&database);
}

void TEdbDatabaseManager::DisconnectDatabase(TEdbDatabase& database) {
  std::lock_guard lock(ManagerListLock());
  databases_.erase(std::remove(databases_.begin(), databases_.end(), &database), databases_.end());
  // The component's datasets go too, as a dataset left registered would keep the manager from
  // being freed.
  for (TTableClient* dataset : std::vector<TTableClient*>(database.Datasets())) UnregisterDataset(dataset);
  FreeIfUnused();
}

void TEdbDatabaseManager::FreeIfUnused() {
  // Either list keeps the manager alive: databases and datasets are counted separately.
  if (!databases_.empty() || !datasets_.empty()) return;
  if (singleFile_ && !inMemory_) TPFSManager::Instance().ReleasePFSHandle(path_, false);
  auto& list = ManagerList();
  auto self = std::find_if(list.begin(), list.end(), [this](const auto& p) { return p.get() == this; });
  // Erasing may destroy this object, so no member may be used after it.
  if (self != list.end()) list.erase(self);  // the last owner may be a caller's reference
}

void TEdbDatabaseManager::RegisterDataset(TTableClient* dataset) {
  std::lock_guard lock(ManagerListLock());
  if (readOnly_) dataset->readOnly = true;
  // In a directory database the first dataset to register decides whether tables live in memory or
  // on disk by default; later ones do not change it while any is registered. Containers and
  // "MEMORY" keep the mode they were made with.
  if (!singleFile_ && datasets_.empty() && path_ != "MEMORY") {
    inMemory_ = dataset->inMemory;
    defaultStoreMode_ = dataset->inMemory ? fsmMemory : fsmDisk;
  }
  datasets_.push_back(dataset);
}

void TEdbDatabaseManager::UnregisterDataset(TTableClient* dataset) {
  std::lock_guard lock(ManagerListLock());
  // Removing the last dataset does not free the manager; that is left to DisconnectDatabase.
  datasets_.erase(std::remove(datasets_.begin(), datasets_.end(), dataset), datasets_.end());
}

std::string TEdbDatabaseManager::ContainerPassword() const {
  // A lasting component that names this database by either name decides, even if its password is
  // empty. Only without one is the first password found among all components used.
  for (TEdbDatabase* db : databases_) {
    if (db->Temporary()) continue;
    if (AsciiLower(db->DatabaseName()) == AsciiLower(path_) ||
        AsciiLower(db->DatabaseFileName()) == AsciiLower(path_))
      return db->Password();
  }
  // A temporary component made for a dataset carries the password it was given.
  for (TEdbDatabase* db : databases_) {
    if (!db->Password().empty()) return db->Password();
  }
  return {};
}

void TEdbDatabaseManager::CreateDatabase() {
  std::lock_guard lock(ManagerListLock());
  if (!datasets_.empty())
    throw Exception("TEdbDatabaseManager.CreateDatabase - Some datasets are connected.");
  // Only a container has a file to create; for directory and memory databases this succeeds
  // without doing anything.
  if (!singleFile_) return;
  std::string directory = DirectoryOf(path_);
  if (!DirectoryExists(directory))
    throw Exception("TEdbDatabaseManager.CreateDatabase - Cannot create database file \"" + path_ +
                    "\" as the directory \"" + directory + "\" does not exist");
  if (!TPFSManager::Instance().CreatePFS(path_, ContainerPassword(), fileMode_, inMemory_))
    throw Exception("TEdbDatabaseManager.CreateDatabase - Cannot create database file \"" + path_ + "\"");
}

TAbstractPlainFileSystem* TEdbDatabaseManager::FileSystem(int storeMode) {
  bool readOnly = readOnly_;
  // Temporary files of a container database go beside the container.
  std::string name = storeMode == fsmTemporary && singleFile_ ? DirectoryOf(path_) : path_;
  // The read-only flag goes in as a local copy and may come back set. For the container store the
  // manager then takes it over, so later opens are read-only as well.
  TAbstractPlainFileSystem* fs = TPFSManager::Instance().GetPFSHandle(name, ContainerPassword(), fileMode_,
                                                                      inMemory_, readOnly, storeMode);
  if (storeMode == fsmCfs && readOnly) readOnly_ = true;
  return fs;
}

int TEdbDatabaseManager::Mode(int storeMode) const {
  if (storeMode == kDefaultStoreMode) return defaultStoreMode_;
  // When the container itself is held in memory, a request for the memory store means that
  // container, not a separate store.
  if (storeMode == fsmMemory && singleFile_ && inMemory_) return defaultStoreMode_;
  return storeMode;
}

bool TEdbDatabaseManager::HasContainer() {
  if (!singleFile_) return true;
  // This opens the container if needed; null means it could not be had, which DoOpen reports as a
  // wrong password or a damaged file.
  return FileSystem(2) != nullptr;
}

bool TEdbDatabaseManager::Encrypted() {
  if (!singleFile_) return false;
  auto* fs = dynamic_cast<TCfsPlainFileSystem*>(FileSystem(2));
  return fs != nullptr && fs->Container().IsEncrypted();
}

std::vector<std::string> TEdbDatabaseManager::TableNames() {
  std::vector<std::string> names;
  if (auto* fs = FileSystem(defaultStoreMode_)) fs->GetFileNames(".dat", names);
  for (auto& n : names) {
    // The extension is cut in any case: "Cheat.DAT" becomes "Cheat". A file called just ".dat"
    // keeps its name, as nothing would be left of it.
    if (n.size() > 4 && AsciiLower(n.substr(n.size() - 4)) == ".dat") n.resize(n.size() - 4);
  }
  return names;
}

TCfsContainer* TEdbDatabaseManager::Container() {
  auto* fs = singleFile_ && !inMemory_ ? dynamic_cast<TCfsPlainFileSystem*>(FileSystem(2)) : nullptr;
  // Callers get null for any database whose container cannot be written: a directory, an in-memory
  // container, or one open read-only.
  return fs == nullptr || fs->ReadOnly() ? nullptr : &fs->Container();
}

void TEdbDatabaseManager::HoldCommits() {
  // Holds nest, and only the outermost reaches the container. The container is remembered, so the
  // release goes to the one that was held, or to none if there was none.
  if (commitHolds_++ == 0) {
    heldContainer_ = Container();
    if (heldContainer_ != nullptr) heldContainer_->HoldCommits();
  }
}

void TEdbDatabaseManager::ReleaseCommits(bool commit) {
  // A release without a hold is ignored. With two holds, the first release just lowers the count
  // to 1 and its flag has no effect; the second passes its flag to the container.
  if (commitHolds_ == 0 || --commitHolds_ > 0) return;
  TCfsContainer* container = heldContainer_;
  heldContainer_ = nullptr;
  if (container != nullptr) container->ReleaseCommits(commit);
}

void TEdbDatabaseManager::StartTransaction() {
  if (transactionContainer_ != nullptr || readOnlyTransaction_)
    throw Exception("TEdbDatabaseManager.StartTransaction - a transaction is already active.");
  auto* fs = singleFile_ && !inMemory_ ? dynamic_cast<TCfsPlainFileSystem*>(FileSystem(2)) : nullptr;
  if (fs == nullptr)
    throw Exception(
        "TEdbDatabaseManager.StartTransaction - only a single-file database takes transactions: " + path_);
  if (fs->ReadOnly()) {
    // Nothing can be written (another program holds the file): the first
    // change raises as it would without a transaction.
    readOnlyTransaction_ = true;
    return;
  }
  TCfsContainer* container = &fs->Container();
  // What the open tables hold from before belongs to no transaction.
  for (const auto& table : aaDataManagersOf(this)) table->FlushForCommit();
  // Recorded only after the container has started, so a failure here leaves no transaction marked
  // as active.
  container->StartTransaction();
  transactionContainer_ = container;
}

void TEdbDatabaseManager::Commit() {
  CommitKeepingJournal({});
}

bool TEdbDatabaseManager::CommitKeepingJournal(const std::string& keptPath) {
  // Nothing could be written, so the transaction just ends; false tells that no journal was kept.
  if (readOnlyTransaction_) {
    readOnlyTransaction_ = false;
    return false;
  }
  if (transactionContainer_ == nullptr)
    throw Exception("TEdbDatabaseManager.Commit - no transaction is active.");
  try {
    // Changes still held in the tables must reach the container first, or the commit would miss
    // them. If one table fails, the whole transaction is rolled back and the caller gets that
    // error.
    for (const auto& table : aaDataManagersOf(this)) table->FlushForCommit();
  } catch (...) {
    Rollback();
    throw;
  }
  TCfsContainer* container = transactionContainer_;
  // Cleared before the commit, so the transaction is over whether it succeeds or fails; a Rollback
  // after a failed commit raises that none is active.
  transactionContainer_ = nullptr;
  try {
    return container->CommitKeepingJournal(keptPath);
  } catch (...) {
    // The container is back at its state before the transaction (or its
    // journal is left for the next open); the tables must follow. The
    // commit's failure is what the caller hears of.
    auto tables = aaDataManagersOf(this);
    try {
      // All tables discard before any loads again, in the same two passes as Rollback. An error in
      // here is swallowed so that it does not replace the commit's own.
      for (const auto& table : tables) table->DiscardForRollback();
      for (const auto& table : tables) table->ReloadAfterRollback();
    } catch (const std::exception&) {
    }
    throw;
  }
}

void TEdbDatabaseManager::Rollback() {
  if (readOnlyTransaction_) {
    readOnlyTransaction_ = false;
    return;
  }
  if (transactionContainer_ == nullptr)
    throw Exception("TEdbDatabaseManager.Rollback - no transaction is active.");
  auto tables = aaDataManagersOf(this);
  // The order matters: the tables drop what they hold first, then the container goes back, and
  // only then do they read their files again. A reload before the container's rollback would bring
  // back the undone data.
  for (const auto& table : tables) table->DiscardForRollback();
  TCfsContainer* container = transactionContainer_;
  transactionContainer_ = nullptr;
  container->Rollback();
  for (const auto& table : tables) table->ReloadAfterRollback();
}

std::unique_ptr<TableFile> TEdbDatabaseManager::OpenTableFile(const std::string& name, int storeMode,
                                                              bool readOnly, bool create) {
  int mode = Mode(storeMode);
  TAbstractPlainFileSystem* fs = FileSystem(mode);
  if (fs == nullptr) return nullptr;
  // Only an existing file is copied into memory; with `create` set, the open below makes a new one
  // there. This copy is made outside the try block, so its errors reach the caller instead of
  // becoming null.
  if (mode == fsmMemory && !create && !fs->FileExists(name)) {
    // A memory copy of the file in the default store.
    TAbstractPlainFileSystem* source = FileSystem(defaultStoreMode_);
    if (source == nullptr || !source->FileExists(name)) return nullptr;
    TAbstractFile* from = source->OpenFile(name, false, true, false);
    TAbstractFile* to = fs->OpenFile(name, true, false, false);
    to->CopyFrom(*from, 0);
    source->CloseFile(from);
    // Copying leaves the new file at its end, so it is rewound before it is handed out.
    to->Seek(0);
    return std::make_unique<PfsTableFile>(fs, to);
  }
  try {
    // A read-only manager overrides a request to write. An open that fails with the engine's
    // Exception comes back as null, so callers must check the result.
    TAbstractFile* file = fs->OpenFile(name, create, readOnly || readOnly_, false);
    return std::make_unique<PfsTableFile>(fs, file);
  } catch (const Exception&) {
    return nullptr;
  }
}

bool TEdbDatabaseManager::TableFileExists(const std::string& name, int storeMode) {
  int mode = Mode(storeMode);
  TAbstractPlainFileSystem* fs = FileSystem(mode);
  if (fs != nullptr && fs->FileExists(name)) return true;
  // A memory file not made yet is copied from the default store on open.
  if (mode == fsmMemory && defaultStoreMode_ != fsmMemory) {
    TAbstractPlainFileSystem* store = FileSystem(defaultStoreMode_);
    return store != nullptr && store->FileExists(name);
  }
  return false;
}

bool TEdbDatabaseManager::DeleteTableFile(const std::string& name, int storeMode) {
  TAbstractPlainFileSystem* fs = FileSystem(Mode(storeMode));
  // False covers both a store that cannot be had and a file that was not deleted.
  return fs != nullptr && fs->DeleteFile(name);
}

bool TEdbDatabaseManager::RenameTableFile(const std::string& oldName, const std::string& newName,
                                          int storeMode) {
  TAbstractPlainFileSystem* fs = FileSystem(Mode(storeMode));
  return fs != nullptr && fs->RenameFile(oldName, newName);
}

void TEdbDatabaseManager::SaveTableFile(const std::string& name) {
  TAbstractPlainFileSystem* memory = FileSystem(3);
  TAbstractPlainFileSystem* store = FileSystem(defaultStoreMode_);
  // Nothing is done when the default store is the memory store itself: the file would be copied
  // onto itself.
  if (memory == nullptr || store == nullptr || memory == store || !memory->FileExists(name)) return;
  TAbstractFile* from = memory->OpenFile(name, false, true, false);
  // The store's file is made anew and filled from the start of the memory file, the reverse of the
  // copy in OpenTableFile. Both files are closed here, and the memory copy stays in place.
  TAbstractFile* to = store->OpenFile(name, true, false, false);
  from->Seek(0);
  to->CopyFrom(*from, 0);
  store->CloseFile(to);
  memory->CloseFile(from);
}

}  // namespace hf
