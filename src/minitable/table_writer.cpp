/*
 * Turns a schema into a checked table definition and creates the files of a new, empty table from
 * it. BuildTableDefinition lays out the fields first, because the indexes refer to them by
 * position, and throws at the first rule the schema breaks. CreateTable then writes the
 * definition, data, index and, when a blob field exists, blob files in that order.
 */
#include "minitable/table_writer.h"

#include <cmath>

#include "common/exception.h"
#include "minitable/blob_file.h"
#include "minitable/index.h"
#include "platform/file.h"

namespace hf {

namespace {

[[noreturn]] void Bad(const std::string& what) {
  throw Exception("Bad table schema: " + what);
}

void WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  auto f = File::Open(path, FileAccess::kReadWrite, FileShare::kExclusive, FileCreation::kCreateAlways);
  if (!f) throw Exception("Cannot create " + path);
  if (!bytes.empty() && f->Write(bytes.data(), int64_t(bytes.size())) != int64_t(bytes.size()))
    throw Exception("Cannot write " + path);
}

}  // namespace

TableDefinition BuildTableDefinition(const TableSchema& schema) {
  TableDefinition def;
  if (schema.fields.empty() || schema.fields.size() > size_t(kMaxFields)) Bad("1 to 76 fields are needed");
  if (schema.indexes.empty() || schema.indexes.size() > size_t(kMaxIndexes))
    Bad("1 to 26 indexes are needed");
  int level = FormatLevelOf(schema.version);
  if (level != 20 && level != 30 && level != 40) Bad("version must be 2.0, 3.0 or 4.0");
  def.version = schema.version;
  def.formatLevel = level;
  // Field values start after one byte per field. With 3 fields, the first a string of size 10,
  // that field gets offset 3 and the next one 13.
  int offset = int(schema.fields.size());
  for (const TableSchemaField& s : schema.fields) {
    const TmtFieldRecord* t = FindFieldType(s.type);
    if (!t || s.type == 'X') Bad("unknown type letter for field " + s.name);
    if (s.name.empty() || s.name.size() > 64) Bad("field names take 1 to 64 characters");
    for (const TFieldDef& f : def.fields)
      if (f.name == s.name) Bad("duplicate field " + s.name);
    TFieldDef f;
    f.name = s.name;
    f.type = s.type;
    int size = s.type == 'S' ? s.size : t->size;
    if (s.type == 'S' && (size < 2 || size > 32767))
      Bad("string field " + s.name + " needs a size of 2 or more");
    f.size = int16_t(size);
    f.offset = int16_t(offset);
    offset += size;
    // The running offset is checked after each field, so the next field's offset still fits in
    // int16_t.
    if (offset > 32767) Bad("record too long");
    f.required = s.required ? 1 : 0;
    // An empty text returns before the flag is set, so it means no default or limit.
    auto text = [&](const std::string& v, std::string& into, int32_t& flag) {
      if (v.empty()) return;
      if (v.size() > 63) Bad("value texts take at most 63 characters");
      into = v;
      flag = 1;
    };
    text(s.defaultValue, f.defaultValue, f.hasDefault);
    text(s.minimum, f.minimum, f.hasMinimum);
    text(s.maximum, f.maximum, f.hasMaximum);
    // The field is not appended yet, so the current list size is its own zero-based index.
    if (f.type == 'A') def.autoIncField = int(def.fields.size());
    if (IsBlobType(f.type)) def.blobFlag = 1;
    def.fields.push_back(std::move(f));
  }
  // A record takes at least 8 bytes: a single field of size 2 gives 1 + 2 = 3, which is raised to
  // 8.
  def.recordLength = std::max(offset, 8);
  for (size_t n = 0; n < schema.indexes.size(); ++n) {
    const TableSchemaIndex& s = schema.indexes[n];
    if (s.name.empty() || s.name.size() > 64) Bad("index names take 1 to 64 characters");
    if (s.fields.empty() || s.fields.size() > size_t(kMaxKeyFields)) Bad("an index has 1 to 10 key fields");
    TIndexDef x;
    x.name = s.name;
    x.keyCount = int16_t(s.fields.size());
    for (size_t k = 0; k < s.fields.size(); ++k) {
      int found = -1;
      for (size_t f = 0; f < def.fields.size(); ++f)
        if (def.fields[f].name == s.fields[k]) found = int(f);
      if (found < 0) Bad("index " + s.name + " names an unknown field " + s.fields[k]);
      char type = def.fields[size_t(found)].type;
      if (IsBlobType(type)) Bad("blob field " + s.fields[k] + " cannot be a key field");
      x.keyFields[k] = int16_t(found);
    }
    // The first index becomes primary whatever its options say.
    x.options = s.options | (n == 0 ? kIndexPrimary : 0);
    // The primary bit is masked out because it was just forced on the first index; otherwise no
    // 2.0 or 3.0 table would pass.
    if (level < 40 && (x.options & ~kIndexPrimary) != 0)
      Bad("index options other than primary need version 4.0");
    def.indexes.push_back(std::move(x));
  }
  if (def.blobFlag && schema.blobBlockSize <= TBlobFile::kHeaderSize) Bad("blob block size must exceed 24");
  CompleteDefinition(def);
  return def;
}

void CreateTable(const std::string& definitionFile, const TableSchema& schema) {
  // Building comes first so that a rejected schema throws before any file is created.
  TableDefinition def = BuildTableDefinition(schema);
  WriteWhole(definitionFile, EncodeDefinitionFile(def));
  WriteWhole(DataFileName(definitionFile), {});
  for (int n = 0; n < int(def.indexes.size()); ++n)
    TIndex::CreateEmpty(NodeFileName(definitionFile, n), Level2FileName(definitionFile, n), def.formatLevel);
  if (def.blobFlag) TBlobFile::CreateEmpty(BlobFileName(definitionFile), schema.blobBlockSize);
}

}  // namespace hf
