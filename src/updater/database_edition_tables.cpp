/*
 * Describes the tables of a single-file edition as data and builds an empty database from that
 * description. The edition's year decides the field lists: the entry fields are the common base,
 * and the console table extends them. Creation walks the finished list and turns each description
 * into field and index definitions of an engine table.
 */
#include "updater/database_edition_tables.h"

#include <cstdlib>
#include <memory>

#include "tableengine/edb_table.h"
#include "updater/edition_database.h"

namespace hf {
namespace {

std::vector<DatabaseEditionField> EntryFields(const Edition& edition) {
  std::vector<DatabaseEditionField> f{{"Titel", TFieldType::ftString, 100},
                                      {"Text", TFieldType::ftMemo, 0},
                                      {"ADate", TFieldType::ftFloat, 0},
                                      {"UDate", TFieldType::ftFloat, 0}};
  // The pair goes in right after UDate, so the positions of later fields depend on the year: an
  // entry table has 13 fields for 2006 and 15 for 2007.
  if (HasUponDates(edition)) {
    f.push_back({"AponDate", TFieldType::ftFloat, 0});
    f.push_back({"UponDate", TFieldType::ftFloat, 0});
  }
  f.insert(f.end(), {{"Flag", TFieldType::ftInteger, 0},
                     {"NoteFlag", TFieldType::ftString, 10},
                     {"FileFlag", TFieldType::ftString, 10},
                     {"FileFlag1", TFieldType::ftString, 10},
                     {"Graphicflag", TFieldType::ftString, 10},
                     {"wieoft", TFieldType::ftInteger, 0},
                     {"favorit", TFieldType::ftInteger, 0},
                     {"rate", TFieldType::ftInteger, 0},
                     {"Seite", TFieldType::ftString, 20}});
  return f;
}

std::vector<DatabaseEditionField> ConsoleFields(const Edition& edition) {
  std::vector<DatabaseEditionField> f = EntryFields(edition);
  f.insert(f.end(), {{"System", TFieldType::ftString, 40},
                     {"art", TFieldType::ftString, 40},
                     {"Datum", TFieldType::ftDateTime, 0},
                     {"Datumup", TFieldType::ftDateTime, 0}});
  return f;
}

constexpr TIndexOptions kNoCase{.ixCaseInsensitive = true};

}  // namespace

// The result also steers HasUponDates and the letter-case rules of the transfer. atoi yields 0 for
// text without leading digits, which would count as an early edition.
int EditionYear(const Edition& edition) {
  return std::atoi(edition.year);
}

std::vector<DatabaseEditionTable> DatabaseEditionTables(const Edition& edition) {
  if (edition.storage != EditionStorage::kSingleDatabase) return {};
  // Console entries are matched by title and system together, hence the two-field index.
  return {{"cheat", EntryFields(edition), {{"TitelIdx", "Titel", kNoCase}}},
          {"walk", EntryFields(edition), {{"TitelIdx", "Titel", kNoCase}}},
          {"konsole", ConsoleFields(edition), {{"TitelSystem", "Titel;System", kNoCase}}},
          {"update", {{"Issue", TFieldType::ftString, 50}, {"Ok", TFieldType::ftString, 10}}, {}}};
}

void CreateDatabaseEdition(const Edition& edition, const std::string& databaseFile,
                           const std::string& password, TCompressionLevel blobCompression) {
  EditionDatabase db(databaseFile, password);
  for (const DatabaseEditionTable& table : DatabaseEditionTables(edition)) {
    std::unique_ptr<TEdbTable> t = db.Table(table.name);
    // Fields, indexes and compression are all set before CreateTable, which builds the table from
    // them.
    for (const DatabaseEditionField& f : table.fields) t->FieldDefs().Add(f.name, f.type, f.size);
    for (const DatabaseEditionIndex& i : table.indexes) t->IndexDefs().Add(i.name, i.fields, i.options);
    t->SetBLOBCompression(blobCompression);
    t->CreateTable();
  }
}

}  // namespace hf
