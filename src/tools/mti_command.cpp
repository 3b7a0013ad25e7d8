// hftool mti: create, inspect, fill and dump tables of the table-file engine.
#include <fstream>
#include <iostream>
#include <optional>
#include <utility>
#include <vector>

#include "common/byte_order.h"
#include "common/code_page.h"
#include "common/date_time.h"
#include "common/real48.h"
#include "common/variant.h"
#include "minitable/filter_expression.h"
#include "minitable/mtb_iface.h"
#include "minitable/table_writer.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/json_input.h"
#include "tools/output.h"

namespace hf::tool {

namespace {

// The text repeats what the code below fixes: the defaults 4.0 and 512 come from ParseSchema, and
// the type letters are the cases of FieldValue and SetField. A change there has to be made here
// too.
const char* kHelp = R"(usage: hftool mti COMMAND ...

Tables of the table-file engine (a definition file NAME.mti with NAME.MTD,
NAME.blb and the index files NAME.m?1 / NAME.m?2 beside it). Each change is
journaled in NAME.mti-journal while it is written; a journal left by a writer
that was stopped (killed, full disk) is rolled back by the next open.

  create TABLE.mti --schema SCHEMA.json   create an empty table (overwrites)
  info TABLE.mti                          header, fields, indexes, counts as JSON
  import TABLE.mti RECORDS.jsonl          append one record per JSON line
  dump TABLE.mti [--index NAME] [--filter EXPR] [--ignore-case] [--no-partial]
                                          one JSON object per record, in index order;
                                          with --filter only the records that pass
                                          (Titel = 'ab*' AND Seite > 3 ...)
  rebuild TABLE.mti                       rebuild every index (and the free-record
                                          chain) from the records, for a table whose
                                          open reports "Index structure may be
                                          corrupted. Suggest rebuild"

Schema (JSON):
  {"version": 4.0,            2.0, 3.0 or 4.0 (default 4.0); 3.0 and up use
                              large index nodes with key prefixes, 4.0 stores
                              index options
   "blobBlockSize": 512,      bytes per blob block (> 24; default 512)
   "fields": [                1 to 76 fields, in record order
     {"name": "Titel", "type": "S", "size": 81},
     {"name": "Text", "type": "M"},
     {"name": "Date", "type": "D", "required": true, "default": "2010-02-01"}],
   "indexes": [               1 to 26 indexes; the first is the primary index
     {"name": "Titel", "fields": ["Titel"], "options": 1},
     {"name": "TitelNoCase", "fields": ["Titel"], "options": 4}]}
  type: B Boolean, C Currency, D DateTime, F Float, I Integer, R Real (6-byte),
        S String, A AutoInc, L untyped blob, G Graphic, M Memo, E Rich Memo.
  size: bytes in the record, only for S (counts the terminating zero).
  required, default, minimum, maximum: optional (texts of up to 63 characters).
  options: bit 1 primary (always set on the first index), 2 descending,
        4 case-insensitive (letters a to z); other than 1 needs version 4.0.

Records (import and dump): JSON objects keyed by field name; null is null.
  S, M, E, L, G: strings (code page text; blob fields hold their bytes as text);
  I, A: integers (A is assigned by the table on import); F, C, R: numbers;
  B: true/false; D: ISO-8601 local time "2010-02-01T00:00:00".
  Fields missing from an imported object take their default value, or null.
)";

// Copies the schema without judging its numbers or type letters; they go to CreateTable as given.
// A missing "name", "type" or index "fields", or a value of the wrong JSON type, raises a
// Json::exception, which Create reports as a bad schema.
TableSchema ParseSchema(const Json& j) {
  TableSchema s;
  s.version = j.value("version", 4.0);
  s.blobBlockSize = j.value("blobBlockSize", 512);
  // contains() has to come first: on a const Json, operator[] with a missing key is undefined
  // behaviour, not an exception.
  if (!j.contains("fields") || !j["fields"].is_array()) throw Exception("Schema needs a \"fields\" array");
  if (!j.contains("indexes") || !j["indexes"].is_array())
    throw Exception("Schema needs an \"indexes\" array");
  for (const Json& f : j["fields"]) {
    TableSchemaField field;
    field.name = CodePageText(f.at("name").get<std::string>());
    std::string type = f.at("type").get<std::string>();
    if (type.size() != 1) throw Exception("Field type must be one letter: " + type);
    field.type = type[0];
    // An absent size becomes 0, as is normal for each type but S.
    field.size = f.value("size", 0);
    field.required = f.value("required", false);
    field.defaultValue = CodePageText(f.value("default", std::string()));
    field.minimum = CodePageText(f.value("minimum", std::string()));
    field.maximum = CodePageText(f.value("maximum", std::string()));
    s.fields.push_back(field);
  }
  for (const Json& x : j["indexes"]) {
    TableSchemaIndex index;
    index.name = CodePageText(x.at("name").get<std::string>());
    for (const Json& f : x.at("fields")) index.fields.push_back(CodePageText(f.get<std::string>()));
    index.options = x.value("options", 0u);
    s.indexes.push_back(index);
  }
  return s;
}

// Both kinds of failure leave as an Exception that names the file, so the Json::exception handler
// in Create sees only errors from ParseSchema.
Json ReadJsonFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw Exception("Cannot read " + path);
  try {
    return ParseJsonInput(in);
  } catch (const Exception& e) {
    throw Exception(path + ": " + e.Message());
  } catch (const std::exception& e) {
    // The parser's message can quote the input, so it is shortened; the depth message above is
    // short and kept whole.
    throw Exception(path + ": " + ShownInput(e.what()));
  }
}

// A text as the table stores it, in the code page. A character the code page
// lacks is refused, not replaced, and so is a NUL in a zero-terminated field,
// which would cut the text there.
std::string StoredText(const std::string& utf8, const std::string& field, bool zeroTerminated) {
  const CodePage& cp = SystemCodePage();
  std::string out;
  // The loop has no step of its own: NextUtf8 moves pos past the character, and `at` keeps its
  // start. In "aé" the second character starts at index 1, is reported as byte 2, and is quoted
  // with substr(1, 2).
  for (size_t pos = 0; pos < utf8.size();) {
    const size_t at = pos;
    const char32_t c = NextUtf8(utf8, pos);
    std::optional<uint8_t> byte = cp.Encode(c);
    const std::string where = " at byte " + std::to_string(at + 1);
    if (c == 0 && zeroTerminated)
      throw Exception("Field " + field + ": a NUL" + where + " would end the text there");
    if (!byte)
      throw Exception("Field " + field + ": \"" + utf8.substr(at, pos - at) + "\"" + where +
                      " is not in code page " + cp.Name());
    out.push_back(char(*byte));
  }
  return out;
}

// Turns a negative result into an Exception; zero and above count as open. The order of the tests
// matters: the engine's text wins, then -1 gets its own message, and what remains is reported as
// possible corruption with its code.
void OpenTable(TmtbIFace& t, const std::string& path, uint32_t mode) {
  int r = t.OpenTableFiles(path, mode, 0);
  // The engine's own text where it says more: a missing file, an interrupted change.
  if (r < 0 && !t.Engine().OpenFailureText().empty()) throw Exception(t.Engine().OpenFailureText());
  if (r == -1) throw Exception(path + " cannot be opened for exclusive use.");
  if (r < 0)
    throw Exception(path + "  The table may be corrupted. Suggest rebuild (code " + std::to_string(r) + ")");
}

// Reads one field from a record image. Byte n of the image tells whether field n has a value, and
// the value itself lies at the field's offset. Blob contents are not in the image, so those types
// also need the record number to fetch them.
Json FieldValue(TmtbIFace& t, int n, const uint8_t* image, int32_t record) {
  // Only 1 means present; any other marker gives a JSON null, whatever bytes lie at the offset.
  if (image[n] != 1) return nullptr;
  FieldInfoResult f = t.FieldInfo(n);
  const uint8_t* v = image + f.offset;
  switch (f.type) {
    case 'I':
    case 'A':
      return GetI32(v);
    case 'B':
      // A Boolean takes two bytes and counts as true if either is set. SetField writes just the
      // first, having zeroed the field before.
      return v[0] != 0 || v[1] != 0;
    case 'C':
    case 'F':
      return GetF64(v);
    case 'R':
      return Real48ToDouble(std::span<const uint8_t, kReal48Size>(v, kReal48Size));
    case 'D':
      // A stored number that cannot be turned into a date is shown as the plain number, so one bad
      // value does not end the dump.
      try {
        return DateTimeToIso(GetF64(v));
      } catch (const Exception&) {
        return GetF64(v);
      }
    case 'S': {
      const char* p = reinterpret_cast<const char*>(v);
      // The text ends at its zero byte or at the field's size, whichever comes first, so a field
      // filled to the last byte is not read beyond its end.
      return Utf8(std::string(p, strnlen(p, size_t(f.size))));
    }
    case 'E':
    case 'G':
    case 'L':
    case 'M': {
      TBlob* b = t.FetchBlob(n, record, image);
      if (!b) return nullptr;
      return Utf8(std::string(b->Data().begin(), b->Data().end()));
    }
    default:
      return nullptr;
  }
}

// Puts one JSON value into the record image, the reverse of FieldValue. The field is first zeroed
// and marked null, and is marked present only at the end, so a refused value or an early return
// leaves it null.
void SetField(TmtbIFace& t, int n, uint8_t* image, const Json& value) {
  FieldInfoResult f = t.FieldInfo(n);
  uint8_t* v = image + f.offset;
  // The later writes may cover only part of the field: this supplies a string's terminating zero
  // and the second byte of a Boolean, and removes what an earlier value left.
  std::memset(v, 0, size_t(f.size));
  image[n] = 0;
  if (value.is_null()) return;
  std::string name = Utf8(t.FieldName(n));
  auto need = [&](bool ok) {
    if (!ok) throw Exception("Field " + name + ": unexpected JSON value " + ShownInput(value.dump()));
  };
  switch (f.type) {
    case 'I':
    case 'A':
      // A number written as 3.0 is a floating-point value to the parser and is refused here,
      // whereas the F, C and R fields accept whole numbers too.
      need(value.is_number_integer());
      PutI32(v, value.get<int32_t>());
      break;
    case 'B':
      need(value.is_boolean());
      v[0] = value.get<bool>() ? 1 : 0;
      break;
    case 'C':
    case 'F':
      need(value.is_number());
      PutF64(v, value.get<double>());
      break;
    case 'R': {
      need(value.is_number());
      Real48 r = DoubleToReal48(value.get<double>());
      std::memcpy(v, r.data(), r.size());
      break;
    }
    case 'D':
      need(value.is_string());
      PutF64(v, IsoToDateTime(value.get<std::string>()));
      break;
    case 'S': {
      need(value.is_string());
      std::string text = StoredText(value.get<std::string>(), name, true);
      if (text.empty()) return;  // an empty string is stored as null
      // The size includes the terminating zero, so a field of size 81 takes 80 bytes. The length
      // is measured after conversion to the code page: a character of two UTF-8 bytes counts once.
      if (text.size() > size_t(f.size - 1))
        throw Exception("Field " + name + ": text longer than " + std::to_string(f.size - 1));
      std::memcpy(v, text.data(), text.size());
      break;
    }
    case 'E':
    case 'G':
    case 'L':
    case 'M': {
      need(value.is_string());
      std::string text = StoredText(value.get<std::string>(), name, false);
      // The record being filled has no number yet, hence -1 where FieldValue passes the number of
      // a stored record.
      TBlob* b = t.FetchBlob(n, -1, image);
      if (!b) return;
      // Write covers only the new text's length, so the blob is emptied first; otherwise the tail
      // of a longer earlier text could remain.
      b->Clear();
      b->Write(0, reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()));
      return;  // presence is set when the value is saved
    }
    default:
      throw Exception("Field " + name + " has no importable type");
  }
  image[n] = 1;
}

int Create(const Words& words) {
  CommandLine args(words, {"--schema"});
  args.ExpectPositionals(1, 1);
  auto schema = args.Option("--schema");
  if (!schema) throw UsageError("mti create needs --schema SCHEMA.json");
  TableSchema s;
  try {
    // The schema is read and converted completely before CreateTable runs, so a file refused here
    // leaves an existing table of that name untouched.
    s = ParseSchema(ReadJsonFile(*schema));
  } catch (const Json::exception& e) {
    throw Exception(std::string("Bad table schema: ") + e.what());
  }
  CreateTable(args.Positional(0), s);
  PrintJsonLine(Json{{"created", args.Positional(0)}});
  return 0;
}

// Gathers its figures from two sides: the field and index definitions through the table interface,
// and the counts and status from the engine beneath it. The table is opened for reading only.
int Info(const Words& words) {
  CommandLine args(words, {});
  args.ExpectPositionals(1, 1);
  TmtbIFace t;
  OpenTable(t, args.Positional(0), kModeReadDenyWrite);
  TmtbDBEng& e = t.Engine();
  const TableDefinition& d = e.Definition();
  Json out;
  out["table"] = args.Positional(0);
  out["version"] = d.version;
  out["formatLevel"] = d.formatLevel;
  out["recordLength"] = d.recordLength;
  out["blobFile"] = d.blobFlag != 0;
  Json fields = Json::array();
  for (int n = 0; n < t.FieldCount(); ++n) {
    TFieldDef f = t.FieldDefinition(n);
    // A type letter that is not in the engine's list is still printed as it is, with "Unknown" as
    // its name.
    const TmtFieldRecord* type = FindFieldType(f.type);
    Json j{{"name", Utf8(f.name)},
           {"type", std::string(1, f.type)},
           {"typeName", type ? type->name : "Unknown"},
           {"size", f.size},
           {"offset", f.offset},
           {"required", f.required != 0}};
    // These keys appear only if the definition has the value, so a missing key differs from an
    // empty text.
    if (f.hasDefault) j["default"] = Utf8(f.defaultValue);
    if (f.hasMinimum) j["minimum"] = Utf8(f.minimum);
    if (f.hasMaximum) j["maximum"] = Utf8(f.maximum);
    fields.push_back(j);
  }
  out["fields"] = fields;
  Json indexes = Json::array();
  for (int n = 0; n < t.IndexCount(); ++n) {
    IndexInfoResult x = t.IndexInfo(n);
    // The same position n is used for the definition and for the index structure, so both halves
    // of the entry describe one index.
    TIndex& ix = e.Indexes().Item(n);
    indexes.push_back(Json{{"name", Utf8(x.name)},
                           {"fields", Utf8(x.fields)},
                           {"options", x.options},
                           {"entries", ix.EntryCount()},
                           {"leaves", ix.Level2Count()},
                           {"nodes", ix.NodeCount()},
                           {"freeNodes", ix.FreeNodes().size()}});
  }
  out["indexes"] = indexes;
  int32_t fileRecords = e.KeptRecordCount();
  // Free records still take up room in the file and are subtracted: 10 records in the file with 3
  // in the free list give 7. The "freeRecords" value below comes from the status instead of this
  // list.
  out["records"] = fileRecords - int32_t(e.FreeList().size());
  out["fileRecords"] = fileRecords;
  out["freeRecords"] = e.Status().freeRecords;
  out["firstFreeRecord"] = e.Status().firstFree;
  out["nextAutoInc"] = e.Status().nextAutoInc;
  out["changeCounter"] = e.Status().changeCounter;
  if (e.HasBlobFile()) {
    out["blobBlockSize"] = e.BlobFile().BlockSize();
    // The division drops an incomplete last block: 5200 bytes in blocks of 512 give 10. It covers
    // the whole file, free blocks included.
    out["blobBlocks"] = FileSize(BlobFileName(args.Positional(0))) / e.BlobFile().BlockSize();
    out["freeBlobBlocks"] = e.BlobFile().FreeBlocks().size();
  }
  PrintJsonLine(out);
  return 0;
}

// One JSON line of an import into `image`; the errors name the line (the
// record) and the field.
void FillRecord(TmtbIFace& t, uint8_t* image, const std::string& line, const std::string& where) {
  Json rec;
  try {
    rec = ParseJsonInput(line);
  } catch (const Exception& e) {
    throw Exception(where + ": " + e.Message());
  } catch (const std::exception& e) {
    throw Exception(where + ": " + ShownInput(e.what()));
  }
  if (!rec.is_object()) throw Exception(where + ": not an object");
  // Three layers in a fixed order: an initialised image, then the defaults, then the values of the
  // line. An explicit null therefore removes a default, while a field absent from the line keeps
  // it.
  t.InitRecord(image);
  for (int n = 0; n < t.FieldCount(); ++n) {
    TFieldDef f = t.FieldDefinition(n);
    // An empty default and a default on a blob field are passed over; such fields stay as
    // InitRecord left them.
    if (f.hasDefault && !f.defaultValue.empty() && !IsBlobType(f.type))
      t.TextToField(f.defaultValue, n, image, f.size - 1);
  }
  for (auto it = rec.begin(); it != rec.end(); ++it) {
    // Field names are held in the code page, so the key is converted before the comparison, which
    // is exact and thus case-sensitive.
    std::string name = CodePageText(it.key());
    int n = -1;
    for (int k = 0; k < t.FieldCount(); ++k)
      if (t.FieldName(k) == name) n = k;
    if (n < 0) throw Exception(where + ": unknown field " + ShownInput(it.key()));
    try {
      SetField(t, n, image, it.value());
    } catch (const Exception& e) {
      // SetField's message already names the field; only the place in the file is added.
      throw Exception(where + ": " + e.Message());
    }
  }
}

// Reads the whole input first, opens the table for writing next, then goes over the records twice:
// once to check, once to append. All lines are held in memory for this.
int Import(const Words& words) {
  CommandLine args(words, {});
  args.ExpectPositionals(2, 2);
  std::ifstream in(args.Positional(1));
  if (!in) throw Exception("Cannot read " + args.Positional(1));
  std::vector<std::pair<std::string, std::string>> records;  // where, line
  std::string line;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    records.emplace_back(args.Positional(1) + " line " + std::to_string(lineNo), line);
  }
  TmtbIFace t;
  OpenTable(t, args.Positional(0), kModeReadWriteDenyWrite);
  // One buffer serves every record of both passes; FillRecord initialises it anew each time.
  std::vector<uint8_t> image(size_t(t.RecordLength()));
  // Every record is checked before the first is written: a refused value
  // leaves the table as it was.
  for (const auto& [where, text] : records) FillRecord(t, image.data(), text, where);
  for (const auto& [where, text] : records) {
    // The checking pass kept nothing but the last image, so each record is filled again, blob
    // texts included, right before it is appended.
    FillRecord(t, image.data(), text, where);
    t.PutCurrentImage(image.data());
    t.Append();
  }
  // Closed before the result is printed, so an error thrown while closing is not preceded by a
  // success line.
  t.CloseTableFiles();
  PrintJsonLine(Json{{"imported", records.size()}});
  return 0;
}

int Dump(const Words& words) {
  CommandLine args(words, {"--index", "--filter"}, {"--ignore-case", "--no-partial"});
  args.ExpectPositionals(1, 1);
  TmtbIFace t;
  OpenTable(t, args.Positional(0), kModeReadDenyWrite);
  // The index is chosen before First, since it decides the order of the walk; without the option
  // the table's initial index stays in use.
  if (auto name = args.Option("--index")) {
    int n = t.IndexNumberByName(CodePageText(*name));
    if (n < 0) throw Exception(*name + " is not a valid index name");
    t.SelectIndex(n);
  }
  // Both objects are declared outside the `if` because the callback refers to them and runs during
  // the loop further down.
  TImageFilterFields filterFields(t.Engine(), nullptr);
  TExprFilter filter;
  if (auto text = args.Option("--filter")) {
    filter.Activate(true, CodePageText(*text),
                    TExprFilter::FlagsFor(args.Flag("--ignore-case"), args.Flag("--no-partial")),
                    filterFields);
    t.SetFilterCallbacks(
        [&](const uint8_t* image) {
          // The field source must point at the candidate record before Evaluate, which takes its
          // field values from there.
          filterFields.SetImage(image);
          return filter.Evaluate(filterFields);
        },
        nullptr);
    t.SetActiveFilters(false, filter.Active());
    // If the expression leaves the filter inactive, filtering stays off and the dump shows all
    // records.
    if (filter.Active()) t.SetFiltering(true);
  }
  std::vector<uint8_t> image(size_t(t.RecordLength()));
  // With an empty table, or no record that passes the filter, there is no current record after
  // First and nothing is printed. Otherwise the walk ends at the Eof test that follows Next.
  for (t.First(); t.HasCurrentRecord();) {
    t.GetCurrentImage(image.data());
    Json rec = Json::object();
    for (int n = 0; n < t.FieldCount(); ++n)
      rec[Utf8(t.FieldName(n))] = FieldValue(t, n, image.data(), t.CurrentRecordNumber());
    PrintJsonLine(rec);
    t.Next();
    if (t.Eof()) break;
  }
  return 0;
}

int Rebuild(const Words& words) {
  CommandLine args(words, {});
  args.ExpectPositionals(1, 1);
  const std::string& path = args.Positional(0);
  if (!FileExists(path)) throw Exception("File not found: " + path);
  TmtbIFace t;
  // Works from the path, before OpenTable, because an ordinary open may refuse the very table that
  // needs rebuilding.
  t.Engine().RebuildIndexes(path);
  // The rebuilt table must pass the check of an ordinary open.
  OpenTable(t, path, kModeReadDenyWrite);
  // Both counts are taken from the reopened table, not from the rebuild itself.
  PrintJsonLine(Json{{"rebuilt", path}, {"records", t.RecordCount()}, {"indexes", t.IndexCount()}});
  return 0;
}

}  // namespace

int RunMtiCommand(const Words& words) {
  return RunSubcommand(
      words, "mti", kHelp,
      {{"create", Create}, {"info", Info}, {"import", Import}, {"dump", Dump}, {"rebuild", Rebuild}});
}

}  // namespace hf::tool
