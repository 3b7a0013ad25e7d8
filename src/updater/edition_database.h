// The database component through which the updater reaches one database
// edition's "hintforge.edb": database name "hintforge" in the default
// session, kept on disk, opened with the editions' database password.
// The constructor opens the database file (for writing, a missing file is
// created empty; read-only, nothing is created or written) and throws the
// engine's error when that fails. The component is closed and leaves the session when
// the object goes, so at most one edition's database is open at a time.
//
//   EditionDatabase db(path, password);
//   std::unique_ptr<TEdbTable> cheat = db.OpenTable("cheat");
//
// Main thread only; one object at a time (the name is the session's key).
#pragma once

#include <memory>
#include <string>

#include "tableengine/edb_database.h"
#include "tableengine/edb_table.h"

namespace hf {

class EditionDatabase {
 public:
  static constexpr const char* kDatabaseName = "hintforge";

  enum class Access { kReadWrite, kReadOnly };

  EditionDatabase(const std::string& databaseFile, const std::string& password,
                  Access access = Access::kReadWrite);
  ~EditionDatabase();
  EditionDatabase(const EditionDatabase&) = delete;
  EditionDatabase& operator=(const EditionDatabase&) = delete;

  // A table dataset naming this database, not yet opened.
  std::unique_ptr<TEdbTable> Table(const std::string& tableName);
  // The same, opened; throws the engine's error when that fails.
  std::unique_ptr<TEdbTable> OpenTable(const std::string& tableName);
  TEdbDatabase& Database() { return database_; }

 private:
  TEdbDatabase database_;
};

}  // namespace hf
