// DOdarEvuzivo: ImportTable and RestructureTable, the two operations that
// build a table from definitions and fill it from another dataset.
#include <string>
#include <utility>
#include <vector>

#include "common/ascii_case.h"
#include "dataset/data_source.h"
#include "tableengine/edb_session.h"
#include "tableengine/edb_table.h"
#include "tableengine/table_indexes.h"

namespace hf {

namespace {

constexpr size_t kMaxImportedNameLength = 253;
constexpr const char* kCrLf = "\r\n";

// The type an imported field of `type` takes, or ftUnknown when the table
// cannot hold it. Float and currency fields stay what they are: the
// editions' own tables hold dates as floats.
TFieldType ImportedType(TFieldType type) {
  switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
      return TFieldType::ftString;
    case TFieldType::ftBCD:
      return TFieldType::ftFloat;
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary:
      return TFieldType::ftBlob;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftBoolean:
    case TFieldType::ftLargeint:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftAutoInc:
    case TFieldType::ftWideString:
      return type;
    default:
      return TFieldType::ftUnknown;
  }
}

void CopyFieldValue(TField& from, TField& to) {
  if (from.IsNull()) {
    to.Clear();
  } else if (from.IsBlob() || to.IsBlob()) {
    to.SetAsString(from.AsString());  // the bytes as they are
  } else {
    to.SetValue(from.Value());
  }
}

std::string MessageOf(const std::exception& e) {
  // Exceptions of the Exception family carry their text in Message(); others are asked for what().
  if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->Message();
  return e.what();
}

}  // namespace

void DOdarEvuzivo::CopyRecordsFrom(TDataSet& source, const std::vector<std::pair<TField*, TField*>>& fields,
                                   std::string* log) {
  // Counts source records from 1, failed ones included, so a number in the log is the record's
  // place in the source and not in the new table.
  int number = 0;
  for (source.First(); !source.Eof(); source.Next()) {
    ++number;
    try {
      Append();
      for (const auto& [from, to] : fields) CopyFieldValue(*from, *to);
      Post();
    } catch (const Exception&) {
      // A failed field copy or Post leaves the dataset inserting. The unfinished record is dropped
      // so that the next Append starts afresh.
      if (State() == TDataSetState::dsInsert) Cancel();
      // The log decides how failures are treated. With one, as in ImportTable, the bad record is
      // noted and copying goes on; without one, as in RestructureTable, the first failure ends the
      // copy.
      if (log == nullptr) throw;
      *log += "Insert records error, record number = " + std::to_string(number) + "!" + kCrLf;
    }
  }
}

void DOdarEvuzivo::ImportTable(TDataSource* dataSource, const TIndexDefs* indexDefs, std::string& log) {
  if (dataSource == nullptr)
    throw EDatabaseError("Error in DOdarEvuzivo.ImportTable - dataSource 0 pointer.");
  TDataSet* source = dataSource->DataSet();
  if (source == nullptr) throw EDatabaseError("Error in DOdarEvuzivo.ImportTable - dataSet 0 pointer.");
  if (Active()) throw EDatabaseError("Error in DOdarEvuzivo.InternalImportTable - table is opened.");
  // Held until the method returns, so the busy test and the creation and filling of the table fall
  // under one lock.
  CriticalSectionLock lock(TblSessionLock());
  if (TableBusy())
    throw EDatabaseError("DOdarEvuzIvo.InternalImportTable - Table is busy, table " + tableName_);
  // Remembered so that closeSource, on success as on failure, closes the source only if it was
  // opened here.
  bool sourceWasActive = source->Active();
  if (!sourceWasActive) source->Open();

  // Field definitions: each field the table can hold, under a name of at
  // most 253 characters.
  FieldDefs().Clear();
  // Both names are needed later: index definitions are translated through them, and records are
  // read by the old name and written by the new one, which may have been shortened.
  std::vector<std::pair<std::string, std::string>> kept;  // source name, new name
  std::vector<std::string> skipped;
  for (const DataFieldDef& d : source->FieldDefs()) {
    TFieldType type = ImportedType(d.dataType);
    if (type == TFieldType::ftUnknown) {
      log += "Field type not supported! FieldName = " + d.name + ". Field skipped." + kCrLf;
      skipped.push_back(d.name);
      continue;
    }
    std::string name = d.name;
    if (name.size() > kMaxImportedNameLength) {
      log += "Field name longer than " + std::to_string(kMaxImportedNameLength) +
             " chars is not supported! FieldName = " + name + " is truncated." + kCrLf;
      name.resize(kMaxImportedNameLength);
    }
    // A length is passed on for string types alone; the others are defined with size 0.
    bool sized = type == TFieldType::ftString || type == TFieldType::ftWideString;
    FieldDefs().Add(name, type, sized ? d.size : 0, d.required);
    kept.emplace_back(d.name, name);
  }
  // Finds the new name for a source field, ignoring case. Null means the field was skipped or
  // isn't in the source.
  auto newName = [&](const std::string& sourceName) -> const std::string* {
    for (const auto& [from, to] : kept)
      if (AsciiEqualsIgnoringCase(from, sourceName)) return &to;
    return nullptr;
  };
  IndexDefs().Clear();
  if (indexDefs != nullptr) {
    for (const DataIndexDef& d : *indexDefs) {
      // Translates a semicolon-separated field list and clears ok if any name has no counterpart.
      // With Notes skipped, "City;Notes" gives "City" and ok = false, and the index is then left
      // out as a whole instead of being built on fewer fields.
      auto rename = [&](const std::string& list, bool& ok) {
        std::string out;
        for (const std::string& f : SplitFieldList(list)) {
          const std::string* n = newName(f);
          ok = ok && n != nullptr;
          if (n != nullptr) out += (out.empty() ? "" : ";") + *n;
        }
        return out;
      };
      bool ok = true;
      // The three calls share one flag, so a missing field in any of the lists drops the index.
      std::string fields = rename(d.fields, ok), caseIns = rename(d.caseInsFields, ok),
                  desc = rename(d.descFields, ok);
      if (!ok) {
        log += "Index contains skipped field! IndexName = " + d.name + ". Index skipped." + kCrLf;
        continue;
      }
      DataIndexDef& added = IndexDefs().Add(d.name, fields, d.options);
      added.caseInsFields = caseIns;
      added.descFields = desc;
    }
  }
  auto closeSource = [&] {
    if (!sourceWasActive) source->Close();
  };
  // Tested after the field loop, so the log already names the skipped fields when the exception
  // leaves.
  if (kept.empty()) {
    log += std::string("All fields in table were skipped, so table is also skipped.") + kCrLf;
    closeSource();
    throw EDatabaseError("Cannot create table without fields");
  }
  try {
    CreateTable();
  } catch (...) {
    log += std::string("Table cannot be created!") + kCrLf;
    closeSource();
    throw;
  }
  try {
    Open();
  } catch (...) {
    log += std::string("Table cannot be opened!") + kCrLf;
    closeSource();
    throw;
  }
  try {
    std::vector<std::pair<TField*, TField*>> pairs;
    // Fields can be looked up by name on both sides only now that both datasets are open. The
    // pairs point at the datasets' own fields and must not be used after either is closed.
    for (const auto& [from, to] : kept) pairs.emplace_back(&source->FieldByName(from), &FieldByName(to));
    CopyRecordsFrom(*source, pairs, &log);
  } catch (...) {
    // The new table is closed but not deleted, so records copied before the failure stay in it.
    Close();
    closeSource();
    throw;
  }
  Close();
  closeSource();
}

// The old table is renamed to a backup, a new one is created under the old name from the current
// definitions, the records are copied across, and the backup is deleted last. Until that deletion,
// a failure in creating or copying is undone by restore.
void DOdarEvuzivo::RestructureTable() {
  if (Active()) throw EDatabaseError("Error in DOdarEvuzivo.InternalRestructureTable - table is opened.");
  CriticalSectionLock lock(TblSessionLock());
  if (TableBusy())
    throw EDatabaseError("DOdarEvuzIvo.InternalRestructureTable - Table is busy, table " + tableName_);
  // A copy, not a reference, because tableName_ changes several times below.
  const std::string name = tableName_;
  const std::string backupName = name + "_backup";
  // The steps below point TableName at the backup for a moment; whatever
  // happens, the dataset names its own table again at the end.
  struct NameBack {
    std::string& field;
    std::string value;
    // Runs on return and on exceptions alike. As it is declared after the lock, the name is put
    // back before the lock is released.
    ~NameBack() { field = value; }
  } nameBack{tableName_, name};
  auto rename = [this](const std::string& from, const std::string& to) {
    // RenameTable acts on the table tableName_ names, so the source name has to be set first.
    tableName_ = from;
    RenameTable(to);  // leaves tableName_ at `to`
  };
  auto restore = [&] {
    if (Active()) Close();
    tableName_ = name;
    try {
      // The half-built table must go before the backup can take its name again. An engine
      // exception while deleting it is swallowed so that the rename below is still tried.
      if (Exists()) DeleteTable();
    } catch (const Exception&) {
    }
    rename(backupName, name);
  };
  // Outside the try blocks: if this first rename fails, no new table exists yet and there is
  // nothing to restore.
  rename(name, backupName);
  // The rename left tableName_ at the backup, and the new table must be created under the original
  // name.
  tableName_ = name;
  try {
    CreateTable();
  } catch (const std::exception& e) {
    std::string reason = MessageOf(e);
    restore();
    throw EDatabaseError("Error in DOdarEvuzivo.RestructureTable - " + reason);
  }
  try {
    // A second dataset reads the backup while this one writes the new table. It needs the same
    // session, database and password to reach it, and it lives inside the try block, so it is
    // destroyed before either restore or the final deletion touches the backup.
    TEdbTable backup(owner_);
    backup.SetSessionName(sessionName_);
    if (!databaseName_.empty()) backup.SetDatabaseName(databaseName_);
    if (!databaseFileName_.empty()) backup.SetDatabaseFileName(databaseFileName_);
    backup.SetTableName(backupName);
    backup.SetPassword(Password());
    backup.Open();
    Open();
    // Fields of the same name carry over; the others start null.
    std::vector<std::pair<TField*, TField*>> pairs;
    for (TField* to : Fields()) {
      // Fields that exist only in the backup are dropped here, and target fields that aren't data
      // fields are never written.
      if (TField* from = backup.FindField(to->FieldName()); from != nullptr && to->IsDataField())
        pairs.emplace_back(from, to);
    }
    CopyRecordsFrom(backup, pairs, nullptr);
    Close();
  } catch (const std::exception& e) {
    std::string reason = MessageOf(e);
    restore();
    throw EDatabaseError(
        "Error in DOdarEvuzivo.RestructureTable - error while saving data. Restructure aborted. " + reason);
  }
  // Reached only after all records are copied and this dataset is closed. DeleteTable works on
  // tableName_, which nameBack then sets back to the table's own name.
  tableName_ = backupName;
  DeleteTable();
}

}  // namespace hf
