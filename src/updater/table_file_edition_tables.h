// The tables of the table-file editions as the transfer reads and writes
// them: each table's file name, fields and indexes, edition by edition.
// Fresh editions are made from these (the demo installation, tests); the
// transfer itself only relies on the field names.
#pragma once

#include <string>
#include <vector>

#include "minitable/table_writer.h"
#include "updater/edition_registry.h"

namespace hf {

struct EditionTable {
  const char* fileName;  // "cheat.mti"
  TableSchema schema;
};

// The tables of a table-file edition (2001, 2002 v1.0, 2002 v2.0); empty for
// the database editions.
std::vector<EditionTable> TableFileEditionTables(const Edition& edition);

}  // namespace hf
