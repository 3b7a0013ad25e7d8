#include "updater/database_edition_tables.h"

#include <cstring>

#include "tableengine/edb_table.h"

namespace hf {
namespace {

bool HasOnDates(const Edition& edition) { return std::strcmp(edition.year, "2007") >= 0; }

// The fields cheats and walkthroughs share; console cheats add theirs.
std::vector<DatabaseEditionField> EntryFields(const Edition& edition) {
  std::vector<DatabaseEditionField> f = {{"Titel", TFieldType::ftString, 100}, {"Text", TFieldType::ftMemo, 0},
                                         {"ADate", TFieldType::ftFloat, 0},    {"UDate", TFieldType::ftFloat, 0}};
  if (HasOnDates(edition)) {
    f.push_back({"AponDate", TFieldType::ftFloat, 0});
    f.push_back({"UponDate", TFieldType::ftFloat, 0});
  }
  const DatabaseEditionField rest[] = {{"Flag", TFieldType::ftInteger, 0},       {"NoteFlag", TFieldType::ftString, 10},
                                       {"FileFlag", TFieldType::ftString, 10},   {"FileFlag1", TFieldType::ftString, 10},
                                       {"Graphicflag", TFieldType::ftString, 10}, {"wieoft", TFieldType::ftInteger, 0},
                                       {"favorit", TFieldType::ftInteger, 0},    {"rate", TFieldType::ftInteger, 0},
                                       {"Seite", TFieldType::ftString, 20}};
  f.insert(f.end(), std::begin(rest), std::end(rest));
  return f;
}

TIndexOptions CaseInsensitive() {
  TIndexOptions o;
  o.ixCaseInsensitive = true;
  return o;
}

}  // namespace

std::vector<DatabaseEditionTable> DatabaseEditionTables(const Edition& edition) {
  if (edition.storage != EditionStorage::kSingleDatabase) return {};
  std::vector<DatabaseEditionField> konsole = EntryFields(edition);
  konsole.insert(konsole.begin() + 2, {{"System", TFieldType::ftString, 40}, {"art", TFieldType::ftString, 40}});
  konsole.push_back({"Datum", TFieldType::ftDateTime, 0});
  konsole.push_back({"Datumup", TFieldType::ftDateTime, 0});
  return {{"cheat", EntryFields(edition), {{"TitelIdx", "Titel", CaseInsensitive()}}},
          {"walk", EntryFields(edition), {{"TitelIdx", "Titel", CaseInsensitive()}}},
          {"konsole", konsole, {{"TitelSystemIdx", "Titel;System", CaseInsensitive()}}},
          {"update", {{"Issue", TFieldType::ftString, 50}, {"Ok", TFieldType::ftString, 10}}, {{"IssueIdx", "Issue", {}}}}};
}

void CreateDatabaseEditionTable(const std::string& databaseName, const DatabaseEditionTable& table,
                                TCompressionLevel compression) {
  TEdbTable t;
  t.SetDatabaseName(databaseName);
  t.SetTableName(table.tableName);
  t.SetBLOBCompression(compression);
  for (const DatabaseEditionField& f : table.fields) t.FieldDefs().Add(f.name, f.type, f.size);
  for (const DatabaseEditionIndex& i : table.indexes) t.IndexDefs().Add(i.name, i.fields, i.options);
  t.CreateTable();
}

}  // namespace hf
