/*
 * Connects a dataset to its table through session, database component, manager and data manager,
 * and takes these links apart again. The binding records how far opening got, and UnbindDataset
 * reads it to decide what to undo, so it also serves a half-finished bind. Both functions hold the
 * session lock throughout.
 */
#include "tableengine/edb_binding.h"

#include "tableengine/edb_database.h"
#include "tableengine/edb_database_manager.h"
#include "tableengine/edb_session.h"
#include "tableengine/tbl_exception.h"

namespace hf {

TEdbDatasetBinding BindDataset(TTableClient& client, const std::string& tableName, TEdbDatabase* database,
                               const std::string& sessionName, const std::string& databaseName,
                               const std::string& databaseFileName, const void* owner) {
  CriticalSectionLock lock(TblSessionLock());
  TEdbDatasetBinding b;
  if (database != nullptr && database->Session() != nullptr) {
    b.session = database->Session();
  } else if (!sessionName.empty()) {
    b.session = Sessions().FindSession(sessionName);
    if (b.session == nullptr) throw ETblException(kTblInvalidSessionName, "", sessionName);
  } else {
    b.session = &DefaultSession();
  }
  b.session->SetActive(true);
  // A database component that was passed in supplies both names, and the name arguments are then
  // ignored, even when the component has no session yet.
  b.database =
      b.session->OpenDatabase(database != nullptr ? database->DatabaseName() : databaseName,
                              database != nullptr ? database->DatabaseFileName() : databaseFileName, owner);
  b.database->AttachDataset(&client);
  b.manager = b.database->Manager();
  b.manager->RegisterDataset(&client);
  try {
    b.table = aaGetDataManager(tableName, b.manager);
    b.result = b.table->ConnectDataset(&client);
  } catch (...) {
    // Set before undoing, so that UnbindDataset does not disconnect a client that ConnectDataset
    // never accepted.
    b.result = kTblOpenFailed;
    UnbindDataset(b, client);
    throw;
  }
  if (b.result != kTblOpenOk) {
    // UnbindDataset overwrites the result with kTblOpenFailed, so the code from ConnectDataset is
    // kept aside and put back for the caller.
    int result = b.result;
    UnbindDataset(b, client);
    b.result = result;
  }
  return b;
}

void UnbindDataset(TEdbDatasetBinding& b, TTableClient& client) {
  CriticalSectionLock lock(TblSessionLock());
  if (b.table) {
    // A client that was not connected has nothing to disconnect; the data manager is then released
    // only if it is not open, as an open one still serves others.
    bool last = b.result == kTblOpenOk ? b.table->DisconnectDataset(&client) : !b.table->Opened();
    if (last) aaReleaseDataManager(b.table);
    b.table.reset();
  }
  if (b.manager != nullptr) b.manager->UnregisterDataset(&client);
  b.manager = nullptr;
  if (b.database != nullptr) {
    b.database->DetachDataset(&client);
    if (b.session != nullptr) b.session->CloseDatabase(b.database);
  }
  b.database = nullptr;
  b.result = kTblOpenFailed;
}

}  // namespace hf
