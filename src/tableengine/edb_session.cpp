/*
 * Keeps the process-wide list of table sessions and opens and closes the databases of each one.
 * Sessions() creates the default session on first use, and the constructor of another session
 * calls it first, so the default heads the list. OpenDatabase finds or makes a component, connects
 * it and counts a use that CloseDatabase gives back; deactivating the session closes what remains.
 * The session lock covers activation, opening and closing, while the list and the managers guard
 * themselves.
 */
#include "tableengine/edb_session.h"

#include <algorithm>

#include "common/ascii_case.h"
#include "tableengine/edb_database.h"
#include "tableengine/tbl_exception.h"

namespace hf {

// ---------------------------------------------------------------------------
// TEdbSessionManager

void TEdbSessionManager::Add(const std::string& key) {
  std::lock_guard lock(mutex_);
  keys_.push_back(AsciiLower(key));
}

void TEdbSessionManager::Remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = std::find(keys_.begin(), keys_.end(), AsciiLower(key));
  // Erases one entry, so a key added twice stays known until a second Remove.
  if (it != keys_.end()) keys_.erase(it);
}

bool TEdbSessionManager::Contains(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return std::find(keys_.begin(), keys_.end(), AsciiLower(key)) != keys_.end();
}

// ---------------------------------------------------------------------------
// TEdbSessionList

void TEdbSessionList::Add(TEdbSession* session) {
  std::lock_guard lock(mutex_);
  if (sessions_.empty()) session->isDefault_ = true;
  sessions_.push_back(session);
}

void TEdbSessionList::Remove(TEdbSession* session) {
  std::lock_guard lock(mutex_);
  sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
}

TEdbSession* TEdbSessionList::FindSession(const std::string& name) const {
  std::lock_guard lock(mutex_);
  std::string key = AsciiLower(name);
  for (TEdbSession* s : sessions_) {
    if (AsciiLower(s->SessionName()) == key) return s;
  }
  return nullptr;
}

TEdbSession* TEdbSessionList::DefaultSession() const {
  std::lock_guard lock(mutex_);
  for (TEdbSession* s : sessions_) {
    if (s->IsDefault()) return s;
  }
  return nullptr;
}

std::vector<TEdbSession*> TEdbSessionList::All() const {
  std::lock_guard lock(mutex_);
  // A copy, so callers can loop over it without holding the list's lock.
  return sessions_;
}

int TEdbSessionList::TakeNumber() {
  std::lock_guard lock(mutex_);
  // With 0, 1 and 2 taken and 1 returned, the next call gives 1 again.
  for (size_t n = 0; n < numbers_.size(); ++n) {
    if (!numbers_[n]) {
      numbers_[n] = true;
      return int(n);
    }
  }
  numbers_.push_back(true);
  return int(numbers_.size() - 1);
}

void TEdbSessionList::ReturnNumber(int n) {
  std::lock_guard lock(mutex_);
  if (n >= 0 && size_t(n) < numbers_.size()) numbers_[size_t(n)] = false;
}

namespace {
// The start-up inside Sessions() registers the default session through this, because calling
// Sessions() again while its static is being initialised would be undefined.
TEdbSessionList& SessionListStorage() {
  static TEdbSessionList list;
  return list;
}
bool gCreatingDefault = false;
}  // namespace

TEdbSessionList& Sessions() {
  static bool made = [] {
    gCreatingDefault = true;
    static TEdbSession defaultSession(nullptr, "Default");
    gCreatingDefault = false;
    defaultSession.SetSessionName("Default");
    return true;
  }();
  (void)made;
  return SessionListStorage();
}

TEdbSession& DefaultSession() {
  return *Sessions().DefaultSession();
}

std::shared_ptr<TEdbSessionManager> DefaultSessionManager() {
  static std::shared_ptr<TEdbSessionManager> manager = std::make_shared<TEdbSessionManager>();
  return manager;
}

CriticalSection& TblSessionLock() {
  static CriticalSection lock;
  return lock;
}

// ---------------------------------------------------------------------------
// TEdbSession

TEdbSession::TEdbSession(const void* owner, std::string name) : owner_(owner), name_(std::move(name)) {
  if (!gCreatingDefault) Sessions();  // the default session comes first
  SessionListStorage().Add(this);
}

TEdbSession::~TEdbSession() {
  try {
    SetActive(false);
  } catch (...) {
  }
  // Components still registered must not point at a destroyed session.
  for (TEdbDatabase* db : std::vector<TEdbDatabase*>(databases_)) db->session_ = nullptr;
  if (autoNumber_ >= 0) SessionListStorage().ReturnNumber(autoNumber_);
  SessionListStorage().Remove(this);
}

void TEdbSession::SetActive(bool active) {
  CriticalSectionLock lock(TblSessionLock());
  if (active == active_) return;
  if (active) {
    // Runs before the name check while active_ is still false, so the handler can still call
    // SetSessionName.
    if (OnStartup) OnStartup(*this);
    if (sessionName_.empty()) throw ETblException(kTblSessionNameMissing, name_);
    if (!isDefault_) {
      // The default session is activated first; the nested SetActive takes the re-entrant lock
      // again.
      TEdbSession* def = Sessions().DefaultSession();
      if (def != nullptr && def != this) def->SetActive(true);
    }
    sessionManager_ = isDefault_ ? DefaultSessionManager() : std::make_shared<TEdbSessionManager>();
    active_ = true;
    return;
  }
  temporaries_.clear();  // frees the temporary database components
  // The loop runs over a copy, so a change to databases_ while disconnecting cannot break the
  // iteration.
  for (TEdbDatabase* db : std::vector<TEdbDatabase*>(databases_)) db->SetConnected(false);
  sessionManager_.reset();
  active_ = false;
}

void TEdbSession::SetSessionNameInternal(const std::string& name) {
  // Finding this session itself is no clash, so a name may be changed in case only.
  TEdbSession* other = SessionListStorage().FindSession(name);
  if (other != nullptr && other != this) throw ETblException(kTblDuplicateSessionName, name_, name);
  sessionName_ = name;
}

void TEdbSession::SetSessionName(const std::string& name) {
  if (autoSessionName_) throw ETblException(kTblAutoSessionNameOn, name_);
  if (active_) throw ETblException(kTblSessionActive, name_);
  SetSessionNameInternal(name);
}

void TEdbSession::SetAutoSessionName(bool on) {
  if (on == autoSessionName_) return;
  if (active_) throw ETblException(kTblSessionActive, name_);
  if (on) {
    // Sessions without an owner never clash. With an owner, any other session of that owner
    // refuses the switch; only the message depends on whether that one is automatic too.
    for (TEdbSession* other : Sessions().All()) {
      if (other == this || other->Owner() != owner_ || owner_ == nullptr) continue;
      if (other->AutoSessionName())
        throw ETblException(kTblAutoSessionNameOther, name_, other->SessionName());
      throw ETblException(kTblAutoSessionNameShared, name_);
    }
    autoNumber_ = SessionListStorage().TakeNumber();
    try {
      // Component Main with number 0 is named Main_1.
      SetSessionNameInternal(name_ + "_" + std::to_string(autoNumber_ + 1));
    } catch (...) {
      // Puts the number back, or the taken bit would stay set for good.
      SessionListStorage().ReturnNumber(autoNumber_);
      autoNumber_ = -1;
      throw;
    }
    autoSessionName_ = true;
    // Databases of the same owner follow the new name.
    for (TEdbDatabase* db : databases_) {
      if (db->Owner() == owner_) db->sessionName_ = sessionName_;
    }
    return;
  }
  SessionListStorage().ReturnNumber(autoNumber_);
  autoNumber_ = -1;
  autoSessionName_ = false;
}

void TEdbSession::AddDatabase(TEdbDatabase* database) {
  if (std::find(databases_.begin(), databases_.end(), database) == databases_.end())
    databases_.push_back(database);
}

void TEdbSession::RemoveDatabase(TEdbDatabase* database) {
  databases_.erase(std::remove(databases_.begin(), databases_.end(), database), databases_.end());
}

TEdbDatabase* TEdbSession::FindDatabase(const std::string& databaseName, const std::string& databaseFileName,
                                        const void* owner) const {
  std::string key = AsciiLower(databaseName);
  if (!key.empty()) {
    // Prefers a shared component of the same owner; the second pass takes the first with that name
    // whatever its owner. A given name decides alone: the file name is compared only when the name
    // is empty.
    for (TEdbDatabase* db : databases_) {
      if (db->Owner() == owner && db->HandleShared() && AsciiLower(db->DatabaseName()) == key) return db;
    }
    for (TEdbDatabase* db : databases_) {
      if (AsciiLower(db->DatabaseName()) == key) return db;
    }
    return nullptr;
  }
  for (TEdbDatabase* db : databases_) {
    if (!databaseFileName.empty() && db->DatabaseFileName() == databaseFileName) return db;
  }
  return nullptr;
}

TEdbDatabase* TEdbSession::OpenDatabase(const std::string& databaseName, const std::string& databaseFileName,
                                        const void* owner) {
  CriticalSectionLock lock(TblSessionLock());
  TEdbDatabase* db = FindDatabase(databaseName, databaseFileName, owner);
  TEdbDatabase* made = nullptr;
  if (db == nullptr) {
    auto temp = std::make_unique<TEdbDatabase>(this, "");
    temp->temporary_ = true;
    temp->sessionName_ = sessionName_;
    temp->databaseName_ = databaseName;
    if (!databaseFileName.empty()) temp->SetDatabaseFileName(databaseFileName);
    temp->SetDatabaseName(databaseName);
    temp->keepConnection_ = keepConnections_;
    temp->inMemory_ = AsciiUpper(databaseName) == "MEMORY";
    // made only identifies the component; temporaries_ owns it.
    made = temp.get();
    temporaries_.push_back(std::move(temp));
    db = made;
  }
  try {
    db->SetConnected(true);
  } catch (...) {
    // Only a component made in this call is dropped; one that was found stays registered.
    if (made != nullptr) {
      temporaries_.erase(std::find_if(temporaries_.begin(), temporaries_.end(),
                                      [&](const auto& p) { return p.get() == made; }));
    }
    throw;
  }
  // Counted only after a successful connect, so a failed open needs no CloseDatabase.
  ++db->useCount_;
  return db;
}

void TEdbSession::CloseDatabase(TEdbDatabase* database) {
  CriticalSectionLock lock(TblSessionLock());
  if (database == nullptr) return;
  if (database->useCount_ > 0) --database->useCount_;
  // With keepConnection_ set, which temporaries take from the session's keepConnections_, the
  // component stays open here at zero uses and SetActive(false) closes it.
  if (database->useCount_ > 0 || database->keepConnection_) return;
  if (database->temporary_) {
    // A temporary already being destroyed must not be erased a second time.
    if (database->destroying_) return;
    auto it = std::find_if(temporaries_.begin(), temporaries_.end(),
                           [&](const auto& p) { return p.get() == database; });
    if (it != temporaries_.end()) {
      temporaries_.erase(it);  // closes it
      return;
    }
  }
  database->SetConnected(false);
}

}  // namespace hf
