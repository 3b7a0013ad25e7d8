// TEdbDatabase: the database component. It names one physical database: a
// single-file container (DatabaseFileName), a directory of table files
// (DatabaseName holding a path), or the in-memory database "MEMORY". While
// connected it holds the shared TEdbDatabaseManager of that database.
//
//   TEdbDatabase db;
//   db.SetDatabaseName("hintforge");
//   db.SetDatabaseFileName("/data/hintforge.edb");
//   db.SetPassword(settings.DatabasePassword());
//   db.SetConnected(true);    // creates an empty container when the file is missing
//
// Errors: ETblException with native codes (1072, 1080, 1081) and plain
// exceptions with the texts of the open and create failures. Property changes
// and opening run under the session lock.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "container/database_file_mode.h"

namespace hf {

class TEdbSession;
class TEdbDatabaseManager;
struct TTableClient;

class TEdbDatabase {
 public:
  explicit TEdbDatabase(const void* owner = nullptr, std::string name = {});
  ~TEdbDatabase();
  TEdbDatabase(const TEdbDatabase&) = delete;
  TEdbDatabase& operator=(const TEdbDatabase&) = delete;

  const std::string& Name() const { return name_; }
  const void* Owner() const { return owner_; }

  bool Connected() const { return manager_ != nullptr; }
  void SetConnected(bool connected);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  TDatabaseFileMode DatabaseFileMode() const { return fileMode_; }
  void SetDatabaseFileMode(TDatabaseFileMode mode) { fileMode_ = mode; }
  const std::string& DatabaseFileName() const { return fileName_; }
  void SetDatabaseFileName(const std::string& fileName);
  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& name);
  bool Encrypted() const;
  bool InMemory() const { return inMemory_; }
  void SetInMemory(bool inMemory);
  const std::string& Password() const { return password_; }
  void SetPassword(const std::string& password) { password_ = password; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool HandleShared() const { return handleShared_; }
  void SetHandleShared(bool shared) { handleShared_ = shared; }
  bool KeepConnection() const { return keepConnection_; }
  void SetKeepConnection(bool keep);
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& name);

  void CreateDatabase();

  // Transactions, as the dataset framework names them (single-file
  // databases open for writing): from StartTransaction on, the tables'
  // write-behind may write to the container as often as it likes, but
  // nothing is committed until Commit makes every change of every table of
  // the database durable at once. Rollback, a failed Commit or a kill leaves
  // every table file as at StartTransaction; Rollback and a failed Commit
  // also load the open tables again from their files (open datasets then
  // read from there: move them, e.g. First, before using their cursor).
  // Closing the database inside a transaction rolls it back.
  void StartTransaction();
  void Commit();
  // Commit, keeping the stored bytes the transaction overwrote (the
  // container's journal of the commit, enciphered as stored) as the file
  // `keptPath`, so that the transaction can be undone later; true when they
  // were kept (false: committed all the same).
  bool CommitKeepingJournal(const std::string& keptPath);
  void Rollback();
  bool InTransaction() const;

  // Declared for the program's handlers; nothing in the engine raises it yet.
  std::function<void(TEdbDatabase& sender, double percentDone, int progressProcess, bool& cancel)> OnProgress;

  // The directory of a directory database ("" otherwise).
  const std::string& Directory() const { return directory_; }
  TEdbSession* Session() const { return session_; }
  TEdbDatabaseManager* Manager() const { return manager_.get(); }
  int UseCount() const { return useCount_; }
  bool Temporary() const { return temporary_; }

  // The seam for the dataset component: datasets attached to this database.
  void AttachDataset(TTableClient* dataset);
  void DetachDataset(TTableClient* dataset);
  const std::vector<TTableClient*>& Datasets() const { return datasets_; }

 private:
  friend class TEdbSession;
  friend class TEdbDatabaseManager;
  void DoOpen();
  void DoClose();
  void BindSession();
  void CheckDisconnected() const;

  const void* owner_;
  std::string name_;
  TDatabaseFileMode fileMode_ = dfmNormal;
  std::string fileName_;
  std::string databaseName_;
  std::string directory_;
  bool inMemory_ = false;
  std::string password_;
  bool readOnly_ = false;
  bool handleShared_ = false;
  bool keepConnection_ = true;
  std::string sessionName_;
  TEdbSession* session_ = nullptr;
  int useCount_ = 0;
  bool temporary_ = false;
  bool destroying_ = false;
  std::shared_ptr<TEdbDatabaseManager> manager_;
  std::vector<TTableClient*> datasets_;
};

}  // namespace hf
