// The tables of the database editions (2003 to 2010) as the transfer reads
// and writes them: "cheat", "walk", "konsole" and "update" inside the
// edition's "hintforge.edb", each with its fields and indexes. Editions 2007
// on add AponDate and UponDate to the three entry tables. Fresh editions are
// made from these (the demo installation, tests); the transfer itself only
// relies on the field names.
//
//   CreateDatabaseEdition(*FindEdition("Base2007"), dir + "hintforge.edb", settings.DatabasePassword());
#pragma once

#include <string>
#include <vector>

#include "dataset/db_types.h"
#include "dataset/field_defs.h"
#include "tableengine/compression/block_compression.h"
#include "updater/edition_registry.h"

namespace hf {

struct DatabaseEditionField {
  const char* name;
  TFieldType type;
  int size;  // bytes of a string field; 0 for the others
};

struct DatabaseEditionIndex {
  const char* name;
  const char* fields;  // "Titel;System"
  TIndexOptions options;
};

struct DatabaseEditionTable {
  const char* name;  // "cheat"
  std::vector<DatabaseEditionField> fields;
  std::vector<DatabaseEditionIndex> indexes;
};

// The edition's year as a number (2003 to 2010; 2001 and 2002 for the
// table-file editions).
int EditionYear(const Edition& edition);
// Whether the edition's entry tables carry AponDate and UponDate (2007 on).
inline bool HasUponDates(const Edition& edition) {
  return EditionYear(edition) >= 2007;
}

// The four tables of a database edition; empty for the table-file editions.
std::vector<DatabaseEditionTable> DatabaseEditionTables(const Edition& edition);

// Creates `databaseFile` (which must not exist yet) protected by `password`
// and holding the edition's four tables, empty. Throws the engine's error.
void CreateDatabaseEdition(const Edition& edition, const std::string& databaseFile,
                           const std::string& password, TCompressionLevel blobCompression = clNone);

}  // namespace hf
