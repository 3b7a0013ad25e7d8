// How a table dataset reaches its table: the seam the dataset component
// (TEdbTable) opens and closes through.
//
// BindDataset runs the four steps of opening, in the engine's lock order
// (README, "Threads"):
//  1. the session: the database component's, else the one named by
//     SessionName, else the default session; its OpenDatabase finds or makes
//     (temporary) the database component and opens it; the dataset joins the
//     component's dataset list;
//  2. registration with the database manager (a read-only manager makes the
//     dataset read-only);
//  3. aaGetDataManager for the table name;
//  4. the data manager's ConnectDataset, whose result code comes back.
// UnbindDataset undoes them in reverse: data manager, manager, session.
//
//   TTableClient client;  client.password = "...";
//   TEdbDatasetBinding b = BindDataset(client, "cheat", nullptr, "", "hintforge", file, owner);
//   if (b.result == kTblOpenOk) { ... b.table->GetRecord(0) ... }
//   UnbindDataset(b, client);
#pragma once

#include <memory>
#include <string>

#include "tableengine/data_manager.h"

namespace hf {

class TEdbSession;
class TEdbDatabase;
class TEdbDatabaseManager;

struct TEdbDatasetBinding {
  TEdbSession* session = nullptr;
  TEdbDatabase* database = nullptr;
  TEdbDatabaseManager* manager = nullptr;
  std::shared_ptr<RIrodEzurArurodo> table;
  int result = kTblOpenFailed;
};

// `database` may be null (the session finds or makes one by name). Throws the
// errors of opening the database; a table that cannot be opened comes back
// as a negative result with everything before it undone.
TEdbDatasetBinding BindDataset(TTableClient& client, const std::string& tableName, TEdbDatabase* database,
                               const std::string& sessionName, const std::string& databaseName,
                               const std::string& databaseFileName, const void* owner);
void UnbindDataset(TEdbDatasetBinding& binding, TTableClient& client);

}  // namespace hf
