// The table writer: creates the complete, empty file set of a new table from a
// schema. The engine itself never creates tables; the writer serves hftool,
// the sample-issue build and tests. The empty index and blob structures are
// written by the engine's own code (TIndex::CreateEmpty, TBlobFile::CreateEmpty).
//
// Field values are laid out after the presence bytes, in field order, each
// taking the fixed size of its type letter ("S" takes the given size, which
// counts the terminating zero). The record is at least 8 bytes long so that a
// free record can hold its chain link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "minitable/table_definition.h"

namespace hf {

struct TableSchemaField {
  std::string name;
  char type = 'S';
  int size = 0;  // "S" only: bytes in the record, terminating zero included
  bool required = false;
  std::string defaultValue{};  // empty: no default
  std::string minimum{};
  std::string maximum{};
};

struct TableSchemaIndex {
  std::string name;
  std::vector<std::string> fields;
  uint32_t options = 0;
};

struct TableSchema {
  double version = 4.0;  // 2.0, 3.0 or 4.0
  int32_t blobBlockSize = 512;
  std::vector<TableSchemaField> fields;
  std::vector<TableSchemaIndex> indexes;
};

// Builds the in-memory definition; throws hf::Exception for a bad schema.
TableDefinition BuildTableDefinition(const TableSchema& schema);

// Creates (or overwrites) every file of the table named by its definition
// file. Throws hf::Exception on a bad schema or a file that cannot be written.
void CreateTable(const std::string& definitionFile, const TableSchema& schema);

}  // namespace hf
