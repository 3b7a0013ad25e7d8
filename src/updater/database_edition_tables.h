// The tables of the database editions (2003 to 2010) as the transfer reads
// and writes them: each table's name, fields and indexes, edition by
// edition. Fresh editions are made from these (the demo installation,
// benchmarks, tests); the transfer itself only relies on the field names.
//
//   TEdbDatabase db(nullptr, "EditionDb");
//   db.SetDatabaseName("edition"); db.SetDatabaseFileName(file); db.SetPassword(password);
//   db.Open();
//   for (const DatabaseEditionTable& t : DatabaseEditionTables(edition))
//     CreateDatabaseEditionTable("edition", t, clFastest);
//
// Field types follow how the transfer writes them: the day counts ADate,
// UDate, AponDate and UponDate are floats, Datum and Datumup date-times,
// Flag, wieoft, favorit and rate integers, everything else text. AponDate and
// UponDate exist from edition 2007 on.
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
  int size;  // strings: characters; 0 for the others
};

struct DatabaseEditionIndex {
  const char* name;
  const char* fields;  // key field names joined by ";"
  TIndexOptions options;
};

struct DatabaseEditionTable {
  const char* tableName;  // "cheat", "walk", "konsole", "update"
  std::vector<DatabaseEditionField> fields;
  std::vector<DatabaseEditionIndex> indexes;
};

// The four tables of a database edition in the order cheat, walk, konsole,
// update; empty for the table-file editions.
std::vector<DatabaseEditionTable> DatabaseEditionTables(const Edition& edition);

// Creates `table` in the open database component named `databaseName`, its
// blob values stored in `compression`. Throws the engine's error.
void CreateDatabaseEditionTable(const std::string& databaseName, const DatabaseEditionTable& table,
                                TCompressionLevel compression);

}  // namespace hf
