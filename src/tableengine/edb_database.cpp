/*
 * Turns the properties of a database component into a connection to a shared database manager.
 * Opening binds the component to a session, then takes over the manager of a handle-sharing
 * component with the same name or attaches to one for the directory, container or memory database.
 * Being connected means nothing more than holding that manager, so transactions are passed on to
 * it, and closing rolls back an active one before letting go.
 */
#include "tableengine/edb_database.h"

#include <algorithm>

#include "common/ascii_case.h"
#include "common/exception.h"
#include "container/cfs_journal.h"
#include "platform/file.h"
#include "tableengine/data_manager.h"
#include "tableengine/edb_database_manager.h"
#include "tableengine/edb_session.h"
#include "tableengine/tbl_exception.h"

namespace hf {

namespace {

// A DatabaseName names a directory when it holds a drive colon or a path
// separator (on this platform "/" as well as "\"). The names are code-page
// bytes of a single-byte code page, so no lead-byte handling is needed.
bool NamesDirectory(const std::string& name) {
  return name.find_first_of(":\\/") != std::string::npos;
}

}  // namespace

TEdbDatabase::TEdbDatabase(const void* owner, std::string name) : owner_(owner), name_(std::move(name)) {}

TEdbDatabase::~TEdbDatabase() {
  destroying_ = true;
  try {
    // Closing can raise, for example from the rollback of an open transaction, and a destructor
    // must not let that out. The session drops its pointer to this component afterwards in either
    // case.
    SetConnected(false);
  } catch (...) {
  }
  if (session_ != nullptr) session_->RemoveDatabase(this);
}

void TEdbDatabase::CheckDisconnected() const {
  if (Connected()) throw ETblException(kTblDatabaseOpen, name_);
}

void TEdbDatabase::SetDatabaseFileName(const std::string& fileName) {
  // Unlike the name and session setters, which refuse while connected, this one closes the
  // connection first. DoOpen sets the directory again if DatabaseName holds a path.
  if (Connected()) SetConnected(false);
  fileName_ = fileName;
  directory_.clear();
}

void TEdbDatabase::SetDatabaseName(const std::string& name) {
  CheckDisconnected();
  if (session_ != nullptr && !name.empty()) {
    // Within a session a database name belongs to one component, compared without regard to case.
    // An unused temporary component gives way and is closed; any other holder of the name is an
    // error. The loop walks a copy of the list, so closing a component cannot disturb it.
    for (TEdbDatabase* other : std::vector<TEdbDatabase*>(session_->Databases())) {
      if (other == this || AsciiLower(other->databaseName_) != AsciiLower(name)) continue;
      if (other->temporary_ && other->useCount_ == 0) {
        session_->CloseDatabase(other);
        continue;
      }
      throw ETblException(kTblDatabaseOpen, name_);
    }
  }
  databaseName_ = name;
  directory_ = NamesDirectory(name) ? name : std::string();
}

void TEdbDatabase::SetInMemory(bool inMemory) {
  CheckDisconnected();
  inMemory_ = inMemory;
}

void TEdbDatabase::SetSessionName(const std::string& name) {
  CheckDisconnected();
  sessionName_ = name;
}

void TEdbDatabase::SetKeepConnection(bool keep) {
  keepConnection_ = keep;
  // Turning the setting off closes an idle connection at once; one still in use stays open.
  if (!keep && useCount_ == 0 && Connected()) SetConnected(false);
}

void TEdbDatabase::BindSession() {
  TEdbSession* session = sessionName_.empty() ? &DefaultSession() : Sessions().FindSession(sessionName_);
  if (session == nullptr) throw ETblException(kTblInvalidSessionName, name_, sessionName_);
  // A component belongs to one session at a time, so it leaves the old list before joining the new
  // one.
  if (session_ != session) {
    if (session_ != nullptr) session_->RemoveDatabase(this);
    session_ = session;
    session_->AddDatabase(this);
  }
  session_->SetActive(true);
}

void TEdbDatabase::SetConnected(bool connected) {
  if (connected == Connected()) return;
  if (connected) {
    DoOpen();
  } else {
    DoClose();
  }
}

void TEdbDatabase::DoOpen() {
  CriticalSectionLock lock(TblSessionLock());
  if (databaseName_.empty() && !temporary_) throw ETblException(kTblDatabaseNameMissing, name_);
  BindSession();
  if (handleShared_) {
    for (TEdbDatabase* other : session_->Databases()) {
      if (other == this || !other->Connected() || !other->handleShared_) continue;
      if (AsciiLower(other->databaseName_) != AsciiLower(databaseName_)) continue;
      // The manager may be shared only if it was created under the session manager this session
      // uses now; otherwise opening fails instead of making a second manager.
      if (!session_->SessionManager() || !other->manager_->CreatedUnder(*session_->SessionManager()))
        throw ETblException(kTblHandleOtherSession, name_);
      manager_ = other->manager_;
      manager_->ConnectDatabase(*this);
      return;
    }
  }
  if (NamesDirectory(databaseName_)) {
    directory_ = databaseName_;
    if (!DirectoryExists(directory_))
      throw Exception("TEdbDatabase.Open - Directory \"" + directory_ + "\" doesn't exist.");
  }
  if (!fileName_.empty() && directory_.empty()) {
    if (inMemory_ ? !TEdbDatabaseManager::InMemoryContainerExists(fileName_) : !FileExists(fileName_))
      CreateDatabase();
    // An unfinished change is rolled back here, so that a journal that
    // cannot be played back is reported as such, not as a damaged file.
    if (!inMemory_) SettleCfsJournal(fileName_);
    manager_ = TEdbDatabaseManager::Attach(*this);
    // A container that is not encrypted needs no password, so the one given is dropped.
    if (!manager_->Encrypted()) password_.clear();
    if (!manager_->HasContainer()) {
      // Moving the manager out makes Connected() false before the error is raised, while the local
      // reference keeps it alive through DisconnectDatabase.
      auto manager = std::move(manager_);
      manager->DisconnectDatabase(*this);
      throw Exception("TEdbDatabase.Open - Invalid password or corrupted database file.");
    }
    return;
  }
  manager_ = TEdbDatabaseManager::Attach(*this);
}

void TEdbDatabase::DoClose() {
  if (!manager_) return;
  if (manager_->InTransaction()) manager_->Rollback();
  // The local reference keeps the manager alive while it takes itself off the manager list. The
  // datasets are cleared last because DisconnectDatabase still reads them to unregister them.
  auto manager = std::move(manager_);
  manager->DisconnectDatabase(*this);
  datasets_.clear();
}

void TEdbDatabase::CreateDatabase() {
  if (fileName_.empty()) throw Exception("DatabaseFileName property is blank.");
  if (Connected()) throw Exception("CreateDatabase error. Database is connected.");
  // The container does not exist yet, so Attach must not probe it. The manager is held just for
  // the creation and let go on success and failure alike; DoOpen attaches afresh afterwards.
  auto manager = TEdbDatabaseManager::Attach(*this, /*probeContainer=*/false);
  try {
    manager->CreateDatabase();
  } catch (...) {
    manager->DisconnectDatabase(*this);
    throw;
  }
  manager->DisconnectDatabase(*this);
}

void TEdbDatabase::StartTransaction() {
  if (!Connected())
    throw Exception("TEdbDatabase.StartTransaction - database " + name_ + " is not connected.");
  manager_->StartTransaction();
}

void TEdbDatabase::Commit() {
  CommitKeepingJournal({});
}

bool TEdbDatabase::CommitKeepingJournal(const std::string& keptPath) {
  if (!InTransaction()) throw Exception("TEdbDatabase.Commit - no transaction is active.");
  return manager_->CommitKeepingJournal(keptPath);
}

void TEdbDatabase::Rollback() {
  if (!InTransaction()) throw Exception("TEdbDatabase.Rollback - no transaction is active.");
  manager_->Rollback();
}

bool TEdbDatabase::InTransaction() const {
  return manager_ && manager_->InTransaction();
}

bool TEdbDatabase::Encrypted() const {
  if (manager_) return manager_->Encrypted();
  // While closed there is no manager to ask, so the file itself is examined; a missing file counts
  // as not encrypted.
  if (!fileName_.empty() && FileExists(fileName_)) return TCfsContainer::IsEncryptedFile(fileName_);
  return false;
}

void TEdbDatabase::AttachDataset(TTableClient* dataset) {
  if (std::find(datasets_.begin(), datasets_.end(), dataset) == datasets_.end()) datasets_.push_back(dataset);
}

void TEdbDatabase::DetachDataset(TTableClient* dataset) {
  datasets_.erase(std::remove(datasets_.begin(), datasets_.end(), dataset), datasets_.end());
}

}  // namespace hf
