// Sessions of the table engine: TEdbSession, the process-wide session list
// TEdbSessionList with its default session "Default", and TEdbSessionManager.
//
// A session holds database components (TEdbDatabase, edb_database.h). The
// first session added to the list is the default one; it uses the one
// process-wide session manager, every other session owns its own. Session
// names compare without case; automatic names are "<component>_<n>" with the
// lowest free number of the list's bit set.
//
// Components have an owner (a form or data module in the program, any
// pointer here) that only serves as identity for the owner rules.
//
// Locks: the session lock (TblSessionLock) comes first in the engine's lock
// order (README, "Threads"). The session list guards itself.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/critical_section.h"

namespace hf {

class TEdbDatabase;

// A lookup list of strings: the database managers made under a session.
class TEdbSessionManager {
 public:
  void Add(const std::string& key);
  void Remove(const std::string& key);
  bool Contains(const std::string& key) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> keys_;
};

class TEdbSession {
 public:
  // `owner` identifies the form or module that owns the component; `name` is
  // the component's name (used in messages and automatic session names).
  explicit TEdbSession(const void* owner = nullptr, std::string name = {});
  ~TEdbSession();
  TEdbSession(const TEdbSession&) = delete;
  TEdbSession& operator=(const TEdbSession&) = delete;

  const std::string& Name() const { return name_; }
  const void* Owner() const { return owner_; }

  bool Active() const { return active_; }
  void SetActive(bool active);
  bool AutoSessionName() const { return autoSessionName_; }
  void SetAutoSessionName(bool on);
  bool KeepConnections() const { return keepConnections_; }
  void SetKeepConnections(bool keep) { keepConnections_ = keep; }
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& name);
  bool IsDefault() const { return isDefault_; }

  std::function<void(TEdbSession&, bool& cont)> OnPassword;  // declared; nothing raises it here
  std::function<void(TEdbSession&)> OnStartup;

  // Database components of this session.
  const std::vector<TEdbDatabase*>& Databases() const { return databases_; }
  TEdbDatabase* FindDatabase(const std::string& databaseName, const std::string& databaseFileName,
                             const void* owner) const;
  // Finds or makes (temporary) the database component, opens it and counts a use.
  TEdbDatabase* OpenDatabase(const std::string& databaseName, const std::string& databaseFileName,
                             const void* owner);
  void CloseDatabase(TEdbDatabase* database);

  // The session manager while active (null otherwise).
  TEdbSessionManager* SessionManager() const { return sessionManager_.get(); }

 private:
  friend class TEdbDatabase;
  friend class TEdbSessionList;
  void AddDatabase(TEdbDatabase* database);
  void RemoveDatabase(TEdbDatabase* database);
  void SetSessionNameInternal(const std::string& name);

  const void* owner_;
  std::string name_;
  bool active_ = false;
  bool autoSessionName_ = false;
  bool keepConnections_ = true;
  bool isDefault_ = false;
  int autoNumber_ = -1;
  std::string sessionName_;
  std::vector<TEdbDatabase*> databases_;
  std::vector<std::unique_ptr<TEdbDatabase>> temporaries_;  // made by OpenDatabase
  std::shared_ptr<TEdbSessionManager> sessionManager_;
};

// The process-wide list of sessions; thread-safe.
class TEdbSessionList {
 public:
  void Add(TEdbSession* session);
  void Remove(TEdbSession* session);
  // By session name, without case; null when there is none.
  TEdbSession* FindSession(const std::string& name) const;
  TEdbSession* DefaultSession() const;
  std::vector<TEdbSession*> All() const;
  // The lowest free automatic number, taken; and its return.
  int TakeNumber();
  void ReturnNumber(int n);

 private:
  mutable std::recursive_mutex mutex_;
  std::vector<TEdbSession*> sessions_;
  std::vector<bool> numbers_;
};

// The session list; its first use creates the default session "Default".
TEdbSessionList& Sessions();
TEdbSession& DefaultSession();
// The process-wide session manager of the default session.
std::shared_ptr<TEdbSessionManager> DefaultSessionManager();
// The session lock (re-entrant).
CriticalSection& TblSessionLock();

}  // namespace hf
