// hftool edb: databases and tables of the table engine.
#include <fstream>
#include <iostream>
#include <memory>

#include "common/byte_order.h"
#include "common/date_time.h"
#include "common/exception.h"
#include "tableengine/data_manager.h"
#include "tableengine/edb_database.h"
#include "tableengine/edb_database_manager.h"
#include "tableengine/edb_table.h"
#include "tableengine/record_values.h"
#include "tools/arguments.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/output.h"

namespace hf::tool {

namespace {

// The type, option and compression words listed here are matched by TypeFromName, CreateTable and
// CompressionFromName; a new word has to be added in both places.
const char kHelp[] =
    "usage: hftool edb COMMAND ...\n"
    "\n"
    "Every command takes the database as DB.edb (a single-file container) or as\n"
    "--dir DIR (a directory of table files) instead; --password P opens an\n"
    "encrypted container, --table-password P an enciphered table. Without them the\n"
    "passwords are taken from HF_EDB_PASSWORD and HF_EDB_TABLE_PASSWORD, when set.\n"
    "\n"
    "  create DB.edb [--password P] [--mode compact|normal|large] [--replace]\n"
    "      create an empty database (an existing file only with --replace)\n"
    "  create-table DB.edb TABLE --schema SCHEMA.json [--replace]\n"
    "      create a table (see the schema below; an existing one only with --replace)\n"
    "  tables DB.edb\n"
    "      one JSON line per table: name, records, version, encrypted\n"
    "  info DB.edb TABLE\n"
    "      the table header, its fields and its indexes as one JSON line\n"
    "  import DB.edb TABLE RECORDS.jsonl\n"
    "      append one record per JSON line (objects keyed by field name)\n"
    "  dump DB.edb TABLE [--index NAME] [--filter EXPR]\n"
    "      one JSON line per record, in the order of the index (default: row identifier);\n"
    "      --filter keeps the records the expression accepts, e.g.\n"
    "      \"Titel = 'Doom*' and not (System like 'X%') or Flag >= 2\"\n"
    "  locate DB.edb TABLE FIELDS VALUES [--case-insensitive] [--partial]\n"
    "      the first record (in row identifier order) whose FIELDS equal VALUES, as one\n"
    "      JSON line; several fields and values are separated by \";\" (\"titel;system\"\n"
    "      \"Doom;PC\"); exit 1 when no record matches\n"
    "\n"
    "Schema of create-table:\n"
    "  {\"fields\": [{\"name\": \"Titel\", \"type\": \"string\", \"size\": 100, \"required\": false},\n"
    "              {\"name\": \"Text\", \"type\": \"memo\"}, {\"name\": \"Datum\", \"type\": "
    "\"datetime\"}],\n"
    "   \"indexes\": [{\"name\": \"TitelIdx\", \"fields\": \"Titel\", \"options\": [\"caseInsensitive\"],\n"
    "                \"caseInsFields\": \"\", \"descFields\": \"\"}],\n"
    "   \"blobCompression\": \"fastest\", \"blobBlockSize\": 512, \"encrypted\": false, \"autoIndexes\": "
    "false}\n"
    "  type: string smallint integer word boolean float currency bcd date time datetime bytes\n"
    "        autoinc blob memo graphic fmtmemo widestring largeint\n"
    "  options: primary unique descending caseInsensitive\n"
    "  blobCompression: none fastest default max\n"
    "Values: null fields are null, date-times ISO-8601 local times, texts UTF-8.\n";

const std::set<std::string> kValueOptions = {"--password", "--table-password", "--dir",   "--mode",
                                             "--schema",   "--index",          "--filter"};
// Passed to CommandLine by create, create-table and locate. The other commands leave it out, so a
// flag given to them is an unknown option.
const std::set<std::string> kFlags = {"--replace", "--case-insensitive", "--partial"};

std::string DatabasePassword(const CommandLine& args) {
  return PasswordOf(args, "--password", "HF_EDB_PASSWORD");
}
std::string TablePassword(const CommandLine& args) {
  return PasswordOf(args, "--table-password", "HF_EDB_TABLE_PASSWORD");
}

// What a command does to the database: a command that only reads opens it
// and its tables read-only, so it never writes a file, damaged or not.
enum class Access { kRead, kWrite };

// The database named on the command line, open.
class Database {
 public:
  // Opens the database and settles where the remaining words begin. In "info DB.edb T" the table
  // is word 1; in "info --dir D T" it is word 0. Commands that take a table therefore count from
  // Next(), which is known once db is built. With `create` the file need not exist, and the
  // password length is checked.
  Database(const CommandLine& args, Access access, bool create = false) {
    db_.SetDatabaseName("hftool");
    if (auto dir = args.Option("--dir")) {
      // Refused here because back() on an empty string is undefined. Below, "data" becomes
      // "data/", while "data/" stays as it is.
      if (dir->empty()) throw UsageError("--dir needs a directory");
      // A database name without a separator names an alias, not a directory.
      db_.SetDatabaseName(dir->back() == '/' ? *dir : *dir + "/");
      positional_ = 0;
    } else {
      if (args.PositionalCount() == 0) throw UsageError("the database file is missing");
      db_.SetDatabaseFileName(args.Positional(0));
      positional_ = 1;
      if (!create && !FileExists(args.Positional(0)))
        throw Exception("Database file \"" + args.Positional(0) + "\" does not exist.");
    }
    std::string password = DatabasePassword(args);
    if (create) CheckContainerPassword(password);
    db_.SetPassword(password);
    if (auto mode = args.Option("--mode")) db_.SetDatabaseFileMode(DatabaseFileModeOf(*mode));
    db_.SetReadOnly(access == Access::kRead);
    // Connecting comes last because the name, password, mode and read-only setting have to be in
    // place when the database opens.
    db_.SetConnected(true);
  }
  ~Database() {
    // A destructor that throws while another exception unwinds the stack ends the program, so
    // errors on closing are dropped. A command that must know whether its data was written has to
    // flush before, as Import does.
    try {
      db_.SetConnected(false);
    } catch (...) {
    }
  }
  TEdbDatabaseManager& Manager() { return *db_.Manager(); }
  // The name a dataset finds this database component by.
  const std::string& Name() const { return db_.DatabaseName(); }
  // Index of the first positional word after the database.
  size_t Next() const { return positional_; }

 private:
  TEdbDatabase db_;
  size_t positional_ = 0;
};

// One table of the database, open for the tool.
class Table {
 public:
  // Takes three steps that Release undoes: get the table's manager, register client_ with the
  // database manager, connect client_ to the table. The client's password and access are filled in
  // first, because the later steps are given only its address.
  Table(Database& db, const std::string& name, const CommandLine& args, Access access) {
    manager_ = aaGetDataManager(TableNameOf(name), &db.Manager());
    client_.password = TablePassword(args);
    client_.readOnly = access == Access::kRead;
    db.Manager().RegisterDataset(&client_);
    registered_ = &db.Manager();
    int result = manager_->ConnectDataset(&client_);
    // Release is called by hand because the destructor does not run for an object whose
    // constructor throws.
    if (result != kTblOpenOk) {
      Release();
      throw Exception(manager_->LastError().empty() ? "Cannot open table \"" + name + "\""
                                                    : manager_->LastError());
    }
    connected_ = true;
    // The table engine opens a table it cannot write read-only without a
    // word; a writer says why before it changes anything.
    if (access == Access::kWrite && manager_->ReadOnly()) {
      Release();
      throw Exception("Cannot write table \"" + name +
                      "\": its files are read-only or another program is writing them");
    }
  }
  ~Table() { Release(); }
  RIrodEzurArurodo& operator*() { return *manager_; }
  RIrodEzurArurodo* operator->() { return manager_.get(); }

 private:
  // Undoes the steps in reverse order: disconnect, unregister, give up the manager. connected_ and
  // registered_ record how far the constructor came, so a table that failed to connect is
  // unregistered but not disconnected.
  void Release() {
    if (connected_) manager_->DisconnectDataset(&client_);
    connected_ = false;
    if (registered_ != nullptr) registered_->UnregisterDataset(&client_);
    registered_ = nullptr;
    aaReleaseDataManager(manager_);
  }
  std::shared_ptr<RIrodEzurArurodo> manager_;
  TTableClient client_;
  TEdbDatabaseManager* registered_ = nullptr;
  bool connected_ = false;
};

// The map is built on the first call and kept. Names have to match exactly, in lower case: "Memo"
// is an unknown type.
TblFieldType TypeFromName(const std::string& name) {
  static const std::map<std::string, TblFieldType> types = {
      {"string", TblFieldType::kString},     {"smallint", TblFieldType::kSmallint},
      {"integer", TblFieldType::kInteger},   {"word", TblFieldType::kWord},
      {"boolean", TblFieldType::kBoolean},   {"float", TblFieldType::kFloat},
      {"currency", TblFieldType::kCurrency}, {"bcd", TblFieldType::kBCD},
      {"date", TblFieldType::kDate},         {"time", TblFieldType::kTime},
      {"datetime", TblFieldType::kDateTime}, {"bytes", TblFieldType::kBytes},
      {"autoinc", TblFieldType::kAutoInc},   {"blob", TblFieldType::kBlob},
      {"memo", TblFieldType::kMemo},         {"graphic", TblFieldType::kGraphic},
      {"fmtmemo", TblFieldType::kFmtMemo},   {"widestring", TblFieldType::kWideString},
      {"largeint", TblFieldType::kLargeint}};
  auto it = types.find(name);
  if (it == types.end()) throw UsageError("unknown field type '" + name + "'");
  return it->second;
}

// The way back from TypeFromName. There is no default label; a type number without a name falls
// out of the switch and is returned as decimal digits, so info can still show the field.
std::string TypeName(uint8_t type) {
  switch (TblFieldType(type)) {
    case TblFieldType::kString:
      return "string";
    case TblFieldType::kSmallint:
      return "smallint";
    case TblFieldType::kInteger:
      return "integer";
    case TblFieldType::kWord:
      return "word";
    case TblFieldType::kBoolean:
      return "boolean";
    case TblFieldType::kFloat:
      return "float";
    case TblFieldType::kCurrency:
      return "currency";
    case TblFieldType::kBCD:
      return "bcd";
    case TblFieldType::kDate:
      return "date";
    case TblFieldType::kTime:
      return "time";
    case TblFieldType::kDateTime:
      return "datetime";
    case TblFieldType::kBytes:
      return "bytes";
    case TblFieldType::kAutoInc:
      return "autoinc";
    case TblFieldType::kBlob:
      return "blob";
    case TblFieldType::kMemo:
      return "memo";
    case TblFieldType::kGraphic:
      return "graphic";
    case TblFieldType::kFmtMemo:
      return "fmtmemo";
    case TblFieldType::kWideString:
      return "widestring";
    case TblFieldType::kLargeint:
      return "largeint";
  }
  return std::to_string(type);
}

uint8_t CompressionFromName(const Json& value) {
  // A whole number is taken as the level itself. A value that is neither that nor a string makes
  // the next get throw a Json::exception, which CreateTable reports as a bad schema.
  if (value.is_number_integer()) return uint8_t(value.get<int>());
  std::string name = value.get<std::string>();
  if (name == "none") return 0;
  if (name == "fastest") return 1;
  if (name == "default") return 2;
  if (name == "max") return 3;
  throw UsageError("unknown blob compression '" + name + "'");
}

// Accepts two spellings of a field list: "Titel;System" as one string, or ["Titel", "System"],
// which is joined to the same text. Null, and so a missing caseInsFields or descFields, gives an
// empty text.
std::string ListText(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return CodePageText(value.get<std::string>());
  std::string text;
  for (const auto& item : value) {
    if (!text.empty()) text += ";";
    text += CodePageText(item.get<std::string>());
  }
  return text;
}

// A whole number of the schema that the table format keeps as a signed 32-bit value.
int32_t Int32Of(const Json& object, const char* key, int32_t fallback) {
  // Only a missing key takes the fallback; a null that is present is refused. So are 512.0, which
  // the parser keeps as a floating-point number, and 2147483648, one above the range.
  if (!object.contains(key)) return fallback;
  const Json& value = object[key];
  if (!value.is_number_integer() || value.get<int64_t>() < INT32_MIN || value.get<int64_t>() > INT32_MAX)
    throw UsageError(std::string("bad schema: \"") + key + "\" must be a whole number of 32 bits");
  return int32_t(value.get<int64_t>());
}

Json ReadJsonFile(const std::string& path) {
  std::string text = ReadInputFile(path);
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    throw Exception("Bad JSON in \"" + path + "\": " + e.what());
  }
}

int Create(const Words& words) {
  CommandLine args(words, kValueOptions, kFlags);
  args.ExpectPositionals(args.Option("--dir") ? 0 : 1, args.Option("--dir") ? 0 : 1);
  if (!args.Option("--dir") && FileExists(args.Positional(0)) && !args.Flag("--replace"))
    throw Exception("Database file \"" + args.Positional(0) + "\" exists already (--replace replaces it)");
  Database db(args, Access::kWrite, true);
  return 0;
}

// Works in two halves. The schema is first turned into fields, indexes and settings, where a
// mistake throws with no table touched; only then is the manager fetched, set up and told to
// create the table.
int CreateTable(const Words& words) {
  CommandLine args(words, kValueOptions, kFlags);
  Database db(args, Access::kWrite);
  args.ExpectPositionals(db.Next() + 1, db.Next() + 1);
  std::string name = TableNameOf(args.Positional(db.Next()));
  auto schemaPath = args.Option("--schema");
  if (!schemaPath) throw UsageError("--schema SCHEMA.json is missing");
  Json schema = ReadJsonFile(*schemaPath);
  std::vector<TblFieldDef> fields;
  std::vector<TblIndexSpec> indexes;
  try {
    // at throws for a missing name or type, while size and required may be left out and become 0
    // and false.
    for (const auto& f : schema.at("fields")) {
      TblFieldDef def;
      def.name = CodePageText(f.at("name").get<std::string>());
      def.type = TypeFromName(f.at("type").get<std::string>());
      def.size = Int32Of(f, "size", 0);
      def.required = f.value("required", false);
      fields.push_back(def);
    }
    if (schema.contains("indexes")) {
      for (const auto& i : schema["indexes"]) {
        TblIndexSpec spec;
        spec.name = CodePageText(i.at("name").get<std::string>());
        spec.fields = ListText(i.at("fields"));
        spec.caseInsFields = ListText(i.value("caseInsFields", Json()));
        spec.descFields = ListText(i.value("descFields", Json()));
        for (const auto& o : i.value("options", Json::array())) {
          // Options add up as bits, so ["primary", "descending"] sets both. The UsageError for an
          // unknown word is no Json::exception and passes the catch below unchanged.
          std::string option = o.get<std::string>();
          if (option == "primary")
            spec.options |= ixPrimary;
          else if (option == "unique")
            spec.options |= ixUnique;
          else if (option == "descending")
            spec.options |= ixDescending;
          else if (option == "caseInsensitive")
            spec.options |= ixCaseInsensitive;
          else
            throw UsageError("unknown index option '" + option + "'");
        }
        indexes.push_back(spec);
      }
    }
  } catch (const Json::exception& e) {
    throw UsageError(std::string("bad schema: ") + e.what());
  }
  // Compression 1, the level "fastest" stands for, is the default that remains when the schema
  // names none; the block size falls back to 512 in the call below.
  uint8_t compression = 1;
  int32_t blockSize = 0;
  bool encrypted = false, autoIndexes = false;
  try {
    if (schema.contains("blobCompression")) compression = CompressionFromName(schema["blobCompression"]);
    blockSize = Int32Of(schema, "blobBlockSize", 512);
    encrypted = schema.value("encrypted", false);
    autoIndexes = schema.value("autoIndexes", false);
  } catch (const Json::exception& e) {
    throw UsageError(std::string("bad schema: ") + e.what());
  }
  // The table counts as existing when its .dat file does. The test uses the code-page name, the
  // message the name as the user typed it.
  if (db.Manager().TableFileExists(name + ".dat", 0) && !args.Flag("--replace"))
    throw Exception("Table \"" + args.Positional(db.Next()) + "\" exists already (--replace replaces it)");
  auto manager = aaGetDataManager(name, &db.Manager());
  manager->SetBlobCompression(compression);
  manager->SetBlobBlockSize(blockSize);
  manager->SetEncrypted(encrypted);
  manager->SetPassword(TablePassword(args));
  // The manager has to be given back on both ways out, after success and after an exception, which
  // then travels on unchanged.
  try {
    manager->CreateTable(fields, indexes, autoIndexes);
  } catch (...) {
    aaReleaseDataManager(manager);
    throw;
  }
  aaReleaseDataManager(manager);
  return 0;
}

int Tables(const Words& words) {
  CommandLine args(words, kValueOptions);
  Database db(args, Access::kRead);
  args.ExpectPositionals(db.Next(), db.Next());
  for (const std::string& name : db.Manager().TableNames()) {
    // Each table gets a manager object of its own, used for its headers alone: no dataset is
    // connected and no table password is set.
    RIrodEzurArurodo table(name, &db.Manager());
    // A table whose headers cannot be read is left out, and the listing goes on.
    if (!table.PeekHeaders()) continue;
    Json out;
    out["name"] = Utf8(name);
    out["records"] = table.Header().recordCount;
    out["version"] = table.Header().version;
    out["encrypted"] = table.Header().encrypted != 0;
    PrintJsonLine(out);
  }
  return 0;
}

int Info(const Words& words) {
  CommandLine args(words, kValueOptions);
  Database db(args, Access::kRead);
  args.ExpectPositionals(db.Next() + 1, db.Next() + 1);
  Table table(db, args.Positional(db.Next()), args, Access::kRead);
  const TTableHeader& h = table->Header();
  Json out;
  out["name"] = Utf8(table->TableName());
  out["version"] = h.version;
  out["records"] = h.recordCount;
  out["lastAutoIncValue"] = h.lastAutoIncValue;
  out["rowIdFieldName"] = Utf8(h.rowIdFieldName);
  out["rowIdShown"] = h.rowIdFlags == kRowIdShown;
  out["blobCompression"] = h.blobCompression;
  out["encrypted"] = h.encrypted != 0;
  out["changeCounter"] = h.changeCounter;
  out["recordSize"] = table->Layout().RecordSize();
  out["dataOffset"] = table->Layout().DataOffset();
  if (table->HasBlobFields()) out["blobBlockSize"] = table->Blobs().BlockSize();
  Json fields = Json::array();
  for (const auto& f : table->Fields())
    fields.push_back({{"name", Utf8(f.name)},
                      {"type", TypeName(f.dataType)},
                      {"size", DeclaredFieldSize(f)},
                      {"bytes", f.size},
                      {"required", f.required}});
  out["fields"] = fields;
  Json indexes = Json::array();
  TTableIndexes& idx = table->Indexes();
  for (size_t i = 0; i < idx.Count(); ++i) {
    const TblIndexDef& d = idx.Def(i);
    Json keys = Json::array();
    for (size_t k = 0; k < d.KeyCount(); ++k) {
      // A negative number stands for the row identifier, whose name comes from the header and not
      // from Fields(). The sign is tested before the cast, since -1 as size_t would be a huge
      // index.
      int32_t f = d.fieldNos[k];
      keys.push_back({{"field", Utf8(f < 0 ? h.rowIdFieldName : table->Fields()[size_t(f)].name)},
                      {"descending", !d.Ascending(k) || d.allDescending},
                      {"caseInsensitive", d.CaseInsensitive(k) || d.allCaseInsensitive}});
    }
    indexes.push_back({{"name", Utf8(d.name)}, {"keys", keys}, {"options", d.options}});
  }
  out["indexes"] = indexes;
  PrintJsonLine(out);
  return 0;
}

// The JSON kind decides first, and `type` matters only for texts. Whole numbers are tested before
// numbers in general because is_number is true for both; as a double, 9007199254740993 would
// become 9007199254740992. An array or object makes get throw, which Import reports with its line
// number.
Variant JsonToVariant(const Json& v, uint8_t type) {
  if (v.is_null()) return Variant();
  if (v.is_boolean()) return Variant(v.get<bool>());
  if (v.is_number_integer()) return Variant(v.get<int64_t>());
  if (v.is_number()) return Variant(v.get<double>());
  std::string text = v.get<std::string>();
  switch (TblFieldType(type)) {
    case TblFieldType::kDate:
    case TblFieldType::kTime:
    case TblFieldType::kDateTime: {
      // A bare time gets a date in front for IsoToDateTime: "14:30:00" becomes
      // "1899-12-30T14:30:00". Twelve characters hold a time with milliseconds, "14:30:00.250"; a
      // longer text is taken to carry its own date.
      if (TblFieldType(type) == TblFieldType::kTime && text.size() <= 12) text = "1899-12-30T" + text;
      return Variant::FromDateTime(IsoToDateTime(text));
    }
    default:
      return Variant(CodePageText(text));
  }
}

// Goes by what the variant holds, not by the column's type. Kinds without a case of their own,
// texts among them, are written as UTF-8 text.
Json VariantToJson(const Variant& v, uint8_t type) {
  switch (v.Type()) {
    case VarType::kNull:
      return nullptr;
    case VarType::kInteger:
    case VarType::kInt64:
      return v.AsInt64();
    case VarType::kFloat:
      return v.AsFloat();
    case VarType::kBoolean:
      return v.AsBoolean();
    case VarType::kDateTime:
      return DateTimeToIso(v.AsDateTime());
    default:
      return Utf8(v.AsString());
  }
  (void)type;
}

// Opens a table of the database as the program's datasets do.
void OpenDataset(TEdbTable& t, Database& db, const std::string& name, const CommandLine& args,
                 Access access) {
  // The table finds its open database by this name, so db has to outlive t. The commands declare
  // the table after db, which destroys it first. The properties are set before Open, which works
  // with them.
  t.SetDatabaseName(db.Name());
  t.SetTableName(TableNameOf(name));
  t.SetPassword(TablePassword(args));
  t.SetReadOnly(access == Access::kRead);
  t.Open();
  // The table engine opens a table it cannot write read-only without a word;
  // a writer says why before it changes anything.
  if (access == Access::kWrite && !t.CanModify()) {
    t.Close();
    throw Exception("Cannot write table \"" + name +
                    "\": its files are read-only or another program is writing them");
  }
}

// A field's value as JSON: null, a number, a boolean, an ISO date-time or text.
Json FieldToJson(TField& f) {
  if (f.IsNull()) return nullptr;
  if (f.IsBlob()) return Utf8(f.AsString());
  return VariantToJson(f.AsVariant(), uint8_t(f.DataType()));
}

Json RecordToJson(TEdbTable& t) {
  Json out = Json::object();
  for (TField* f : t.Fields()) out[Utf8(f->FieldName())] = FieldToJson(*f);
  return out;
}

int Import(const Words& words) {
  CommandLine args(words, kValueOptions);
  Database db(args, Access::kWrite);
  args.ExpectPositionals(db.Next() + 2, db.Next() + 2);
  CheckInputFile(args.Positional(db.Next() + 1));
  TEdbTable table;
  OpenDataset(table, db, args.Positional(db.Next()), args, Access::kWrite);
  std::ifstream in(args.Positional(db.Next() + 1));
  if (!in) throw Exception("Cannot open file \"" + args.Positional(db.Next() + 1) + "\"");
  std::string line;
  int lineNo = 0;
  int count = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Json record;
    try {
      // Parsed before Append, so a bad line throws with no record pending and needs no Cancel.
      record = Json::parse(line);
    } catch (const Json::exception& e) {
      throw Exception("line " + std::to_string(lineNo) + ": " + e.what());
    }
    if (!record.is_object()) throw Exception("line " + std::to_string(lineNo) + ": not a JSON object");
    // The dataset's rules hold for what is written (an empty string is null).
    table.Append();
    // From Append to Post the table holds a half-filled record; on an error Cancel drops it before
    // the message with the line number is thrown. Records posted from earlier lines stay, so a
    // second run on the same file would append them again.
    try {
      for (const auto& [key, value] : record.items()) {
        TField& f = table.FieldByName(CodePageText(key));
        // The read-only mark of a row identifier is lifted for this one assignment and put back on
        // both ways out, after success and in the inner catch.
        bool rowId = f.ReadOnly() && f.DataType() == TFieldType::ftAutoInc;
        f.SetReadOnly(false);  // a shown row identifier may be given
        try {
          // Null clears the field. A blob takes its text directly and so needs a JSON string;
          // other fields go through JsonToVariant with their type.
          if (value.is_null())
            f.Clear();
          else if (f.IsBlob())
            f.SetAsString(CodePageText(value.get<std::string>()));
          else
            f.SetAsVariant(JsonToVariant(value, uint8_t(f.DataType())));
        } catch (...) {
          f.SetReadOnly(rowId);
          throw;
        }
        f.SetReadOnly(rowId);
      }
      table.Post();
    } catch (const Exception& e) {
      table.Cancel();
      throw Exception("line " + std::to_string(lineNo) + ": " + e.Message());
    } catch (const Json::exception& e) {
      table.Cancel();
      throw Exception("line " + std::to_string(lineNo) + ": " + e.what());
    }
    ++count;
  }
  // getline ends the loop both at the end of the file and on a read error; bad singles out the
  // second, which would otherwise pass as a complete import.
  if (in.bad()) throw Exception("Cannot read file \"" + args.Positional(db.Next() + 1) + "\"");
  table.FlushBuffers();  // closing alone would not tell whether the records reached the files
  table.Close();
  PrintJsonLine({{"imported", count}});
  return 0;
}

int Dump(const Words& words) {
  CommandLine args(words, kValueOptions);
  Database db(args, Access::kRead);
  args.ExpectPositionals(db.Next() + 1, db.Next() + 1);
  TEdbTable table;
  // Index and filter are set before the table is opened, so they are in force from the first
  // record.
  if (auto name = args.Option("--index")) table.SetIndexName(CodePageText(*name));
  if (auto filter = args.Option("--filter")) {
    table.SetFilter(CodePageText(*filter));
    table.SetFiltered(true);
  }
  OpenDataset(table, db, args.Positional(db.Next()), args, Access::kRead);
  for (table.First(); !table.Eof(); table.Next()) PrintJsonLine(RecordToJson(table));
  return 0;
}

int Locate(const Words& words) {
  CommandLine args(words, kValueOptions, kFlags);
  Database db(args, Access::kRead);
  args.ExpectPositionals(db.Next() + 3, db.Next() + 3);
  TEdbTable table;
  OpenDataset(table, db, args.Positional(db.Next()), args, Access::kRead);
  std::string fields = CodePageText(args.Positional(db.Next() + 1));
  std::string values = CodePageText(args.Positional(db.Next() + 2));
  Variant key(values);
  // The field list decides whether the values are split: "titel" with "Doom;PC" looks for that
  // whole text. Fields may be parted by ";" or ",", values by ";" alone. With two fields "Doom;PC"
  // gives two parts, and "Doom;" gives "Doom" and an empty one, because the text after the last
  // ";" is always added.
  if (fields.find_first_of(";,") != std::string::npos) {
    std::vector<Variant> parts;
    size_t from = 0;
    for (size_t at; (at = values.find(';', from)) != std::string::npos; from = at + 1)
      parts.emplace_back(values.substr(from, at - from));
    parts.emplace_back(values.substr(from));
    key = Variant(std::move(parts));
  }
  TLocateOptions options;
  options.loCaseInsensitive = args.Flag("--case-insensitive");
  options.loPartialKey = args.Flag("--partial");
  // No match is an Exception and not a UsageError, so it counts as a failure of the command, not
  // as a wrong command line.
  if (!table.Locate(fields, key, options))
    throw Exception("No record of table \"" + args.Positional(db.Next()) + "\" matches " +
                    args.Positional(db.Next() + 1) + " = " + args.Positional(db.Next() + 2));
  PrintJsonLine(RecordToJson(table));
  return 0;
}

}  // namespace

// Each handler gets the words after the subcommand name, so its first positional word is the
// database file, or with --dir the word that would follow it.
int RunEdbCommand(const Words& words) {
  return RunSubcommand(words, "edb", kHelp,
                       {{"create", Create},
                        {"create-table", CreateTable},
                        {"tables", Tables},
                        {"info", Info},
                        {"import", Import},
                        {"dump", Dump},
                        {"locate", Locate}});
}

}  // namespace hf::tool
