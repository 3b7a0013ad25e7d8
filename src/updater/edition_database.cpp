#include "updater/edition_database.h"

namespace hf {

EditionDatabase::EditionDatabase(const std::string& databaseFile, const std::string& password, Access access)
    : database_(this, "EdbDatabase1") {
  database_.SetDatabaseName(kDatabaseName);
  database_.SetReadOnly(access == Access::kReadOnly);
  database_.SetDatabaseFileName(databaseFile);
  database_.SetPassword(password);
  // Connected here, so the session knows the component before a table looks
  // for it by name.
  database_.Open();
}

EditionDatabase::~EditionDatabase() = default;  // the component disconnects and leaves its session

std::unique_ptr<TEdbTable> EditionDatabase::Table(const std::string& tableName) {
  auto t = std::make_unique<TEdbTable>(this);
  t->SetDatabaseName(kDatabaseName);
  t->SetTableName(tableName);
  return t;
}

std::unique_ptr<TEdbTable> EditionDatabase::OpenTable(const std::string& tableName) {
  std::unique_ptr<TEdbTable> t = Table(tableName);
  t->Open();
  return t;
}

}  // namespace hf
