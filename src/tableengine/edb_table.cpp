#include "tableengine/edb_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/ascii_case.h"
#include "common/byte_order.h"
#include "common/date_time.h"
#include "common/variant.h"
#include "container/plain_file_system.h"
#include "dataset/typed_fields.h"
#include "tableengine/edb_blob_stream.h"
#include "tableengine/edb_database.h"
#include "tableengine/edb_database_manager.h"
#include "tableengine/edb_session.h"
#include "tableengine/tbl_exception.h"

namespace hf {

// The table engine stores the ordinal of the framework's field type.
static_assert(uint8_t(TblFieldType::kString) == uint8_t(TFieldType::ftString));
static_assert(uint8_t(TblFieldType::kSmallint) == uint8_t(TFieldType::ftSmallint));
static_assert(uint8_t(TblFieldType::kInteger) == uint8_t(TFieldType::ftInteger));
static_assert(uint8_t(TblFieldType::kWord) == uint8_t(TFieldType::ftWord));
static_assert(uint8_t(TblFieldType::kBoolean) == uint8_t(TFieldType::ftBoolean));
static_assert(uint8_t(TblFieldType::kFloat) == uint8_t(TFieldType::ftFloat));
static_assert(uint8_t(TblFieldType::kCurrency) == uint8_t(TFieldType::ftCurrency));
static_assert(uint8_t(TblFieldType::kBCD) == uint8_t(TFieldType::ftBCD));
static_assert(uint8_t(TblFieldType::kDate) == uint8_t(TFieldType::ftDate));
static_assert(uint8_t(TblFieldType::kTime) == uint8_t(TFieldType::ftTime));
static_assert(uint8_t(TblFieldType::kDateTime) == uint8_t(TFieldType::ftDateTime));
static_assert(uint8_t(TblFieldType::kBytes) == uint8_t(TFieldType::ftBytes));
static_assert(uint8_t(TblFieldType::kAutoInc) == uint8_t(TFieldType::ftAutoInc));
static_assert(uint8_t(TblFieldType::kBlob) == uint8_t(TFieldType::ftBlob));
static_assert(uint8_t(TblFieldType::kMemo) == uint8_t(TFieldType::ftMemo));
static_assert(uint8_t(TblFieldType::kGraphic) == uint8_t(TFieldType::ftGraphic));
static_assert(uint8_t(TblFieldType::kFmtMemo) == uint8_t(TFieldType::ftFmtMemo));
static_assert(uint8_t(TblFieldType::kWideString) == uint8_t(TFieldType::ftWideString));
static_assert(uint8_t(TblFieldType::kLargeint) == uint8_t(TFieldType::ftLargeint));

namespace {

constexpr int kBookmarkSize = 8;
constexpr size_t kBufferExtra = 8;  // bookmark row id, flag, 3 unused
constexpr double kMsPerDay = 86400000.0;
// Delphi's variant type number of an array of variants.
constexpr int kVarArrayOfVariant = 0x200C;

std::string KeyViolation(const char* operation, const std::string& table, const std::string& index) {
  return std::string("DOdarEvuzIvo.") + operation + " - key violation.\r\nTable name = \"" + table +
         "\".\r\nUnique index name = \"" + index + "\".";
}

std::string OpenMessage(int result, const std::string& name) {
  switch (result) {
    case kTblOpenMissing:
      return "DOdarEvuzivo.OpenTable - table \"" + name + "\" does not exist.";
    case kTblOpenNoPassword:
      return "DOdarEvuzivo.OpenTable - no password specified.";
    case kTblOpenBadPassword:
      return "DOdarEvuzivo.OpenTable - invalid password.";
    case kTblOpenFailed:
      return "DOdarEvuzivo.OpenTable - table \"" + name +
             "\" does not exist or some files of table are missed or locked.";
    case kTblOpenBlobsCorrupt:
      return "DOdarEvuzivo.OpenTable - table \"" + name + "\" has a corrupted blob headers.";
    default:
      return "DOdarEvuzivo.OpenTable - error.";
  }
}

// The text a key value is searched by.
std::string KeyText(const Variant& v) {
  switch (v.Type()) {
    case VarType::kInteger:
    case VarType::kInt64:
      return std::to_string(v.AsInt64());
    case VarType::kFloat:
      return FloatToText(v.AsFloat());
    case VarType::kDateTime:
      return DateTimeToIso(v.AsDateTime());
    case VarType::kBoolean:
      return v.AsBoolean() ? "true" : "false";
    case VarType::kText:
      return v.AsString();
    default:
      throw EDatabaseError("DOdarEvuzivo.PrepareAndLocate - Unsupported variant type " +
                           std::to_string(kVarArrayOfVariant));
  }
}

// A value as a literal of a filter expression.
std::string Literal(const Variant& v) {
  switch (v.Type()) {
    case VarType::kInteger:
    case VarType::kInt64:
      return std::to_string(v.AsInt64());
    case VarType::kFloat:
      return FloatToText(v.AsFloat());
    case VarType::kBoolean:
      return v.AsBoolean() ? "true" : "false";
    default: {
      std::string text = v.Type() == VarType::kDateTime ? DateTimeToIso(v.AsDateTime()) : v.AsString();
      std::string out = "'";
      for (char c : text) {
        out.push_back(c);
        if (c == '\'') out.push_back(c);
      }
      return out + "'";
    }
  }
}

// A definition that compares only the first `fields` keys of `def`.
TblIndexDef Prefix(const TblIndexDef& def, size_t fields) {
  TblIndexDef d = def;
  d.fieldNos.resize(std::min(fields, def.fieldNos.size()));
  return d;
}

// Opens the dataset's database for a table operation and releases it.
class DatabaseUse {
 public:
  DatabaseUse(const std::string& sessionName, const std::string& databaseName, const std::string& fileName,
              const void* owner) {
    session_ = sessionName.empty() ? &DefaultSession() : Sessions().FindSession(sessionName);
    if (session_ == nullptr) throw ETblException(kTblInvalidSessionName, "", sessionName);
    session_->SetActive(true);
    database_ = session_->OpenDatabase(databaseName, fileName, owner);
  }
  ~DatabaseUse() {
    try {
      session_->CloseDatabase(database_);
    } catch (...) {
    }
  }
  TEdbDatabaseManager* Manager() const { return database_->Manager(); }

 private:
  TEdbSession* session_ = nullptr;
  TEdbDatabase* database_ = nullptr;
};

// The shared data manager of a closed table, released again at the end.
class DataManagerUse {
 public:
  DataManagerUse(const std::string& table, TEdbDatabaseManager* manager)
      : m_(aaGetDataManager(table, manager)) {}
  ~DataManagerUse() {
    if (!m_->Opened()) aaReleaseDataManager(m_);
  }
  RIrodEzurArurodo* operator->() { return m_.get(); }

 private:
  std::shared_ptr<RIrodEzurArurodo> m_;
};

}  // namespace

DOdarEvuzivo::DOdarEvuzivo(const void* owner) : owner_(owner), masterLink_(this) {
  masterLink_.OnMasterChange = [this] { MasterChanged(); };
  masterLink_.OnMasterDisable = [this] { MasterDisabled(); };
  client_.onBuildIndexesProgress = [this](double percent, bool start, bool finish) {
    if (OnBuildIndexesProgress) OnBuildIndexesProgress(*this, percent, start, finish);
  };
}

DOdarEvuzivo::~DOdarEvuzivo() {
  try {
    Close();
  } catch (...) {
  }
  masterLink_.SetDataSource(nullptr);
}

// --- Properties --------------------------------------------------------------------

void DOdarEvuzivo::SetSessionName(const std::string& name) {
  CheckInactive();
  sessionName_ = name;
}

void DOdarEvuzivo::SetTableName(const std::string& name) {
  CheckInactive();
  tableName_ = name;
}

void DOdarEvuzivo::SetDatabaseName(const std::string& name) {
  Close();
  databaseName_ = name;
  databaseFileName_.clear();
}

void DOdarEvuzivo::SetDatabaseFileName(const std::string& fileName) {
  Close();
  databaseFileName_ = fileName;
  databaseName_.clear();
}

void DOdarEvuzivo::SetReadOnly(bool on) {
  CheckInactive();
  readOnly_ = on;
}

void DOdarEvuzivo::SetInMemory(bool on) {
  CheckInactive();
  client_.inMemory = on;
}

void DOdarEvuzivo::SetCacheEnabled(bool on) {
  CheckInactive();
  client_.cacheEnabled = on;
}

TCompressionLevel DOdarEvuzivo::BLOBCompression() const {
  return table_ ? TCompressionLevel(table_->Header().blobCompression) : blobCompression_;
}

int DOdarEvuzivo::BLOBBlockSize() const {
  return table_ && table_->HasBlobFields() ? int(table_->Blobs().BlockSize()) : blobBlockSize_;
}

bool DOdarEvuzivo::Encrypted() const {
  return table_ ? table_->Header().encrypted != 0 : encrypted_;
}

void DOdarEvuzivo::SetMasterFields(const std::string& fields) {
  masterFields_ = fields;
  masterLink_.SetFieldNames(fields);
}

void DOdarEvuzivo::SetMasterSource(TDataSource* source) {
  if (source && SourceLeadsHere(source)) throw EDatabaseError("Circular datalinks are not allowed");
  masterLink_.SetFieldNames(masterFields_);
  masterLink_.SetDataSource(source);
}

bool DOdarEvuzivo::Exists() {
  if (Active()) return true;
  CriticalSectionLock lock(TblSessionLock());
  std::string name = databaseName_;
  std::string file = databaseFileName_;
  // Without a database component the test goes through a temporary one.
  if (name.empty() && file.empty()) return false;
  TEdbSession* session = sessionName_.empty() ? &DefaultSession() : Sessions().FindSession(sessionName_);
  if (session == nullptr) throw ETblException(kTblInvalidSessionName, "", sessionName_);
  session->SetActive(true);
  if (session->FindDatabase(name, file, owner_) == nullptr && name.empty())
    name = "temp" + std::to_string(SystemTblContext()->randomNumber());
  DatabaseUse use(sessionName_, name, file, owner_);
  return use.Manager()->TableFileExists(tableName_ + ".dat", 0);
}

// --- Opening and closing -------------------------------------------------------------

void DOdarEvuzivo::OpenTable() {
  CriticalSectionLock lock(TblSessionLock());
  client_.readOnly = readOnly_;
  binding_ =
      BindDataset(client_, tableName_, nullptr, sessionName_, databaseName_, databaseFileName_, owner_);
  if (binding_.result != kTblOpenOk) throw EDatabaseError(OpenMessage(binding_.result, tableName_));
  table_ = binding_.table.get();
  search_ = std::make_unique<TEdbKeySearch>(*table_);
  recordSize_ = table_->Layout().RecordSize();
}

void DOdarEvuzivo::CloseTable() {
  CriticalSectionLock lock(TblSessionLock());
  search_.reset();
  table_ = nullptr;
  if (binding_.table) UnbindDataset(binding_, client_);
}

void DOdarEvuzivo::BuildFieldDefs() {
  FieldDefs().Clear();
  for (const TblFieldDef& d : table_->FieldDefs()) {
    int size = 0;
    if (d.type == TblFieldType::kString || d.type == TblFieldType::kBytes) size = d.size;
    if (d.type == TblFieldType::kWideString) size = d.size / 2;
    FieldDefs().Add(d.name, TFieldType(d.type), size, d.required);
  }
}

void DOdarEvuzivo::InternalInitFieldDefs() {
  if (table_) {
    BuildFieldDefs();
    return;
  }
  OpenTable();
  try {
    BuildFieldDefs();
  } catch (...) {
    CloseTable();
    throw;
  }
  CloseTable();
}

void DOdarEvuzivo::InternalOpen() {
  CriticalSectionLock lock(TblSessionLock());
  OpenTable();
  try {
    changeCounter_ = table_->Header().changeCounter;
    BuildFieldDefs();
    if (FieldCount() == 0) CreateFields();
    BindFields(true);
    SetBookmarkSize(kBookmarkSize);
    bufferSize_ = int(recordSize_ + kBufferExtra) + CalcFieldsSize();
    filterBuffer_.assign(size_t(bufferSize_), 0);
    keyBuffer_.assign(size_t(bufferSize_), 0);
    oldBuffer_.assign(size_t(bufferSize_), 0);
    for (TField* f : Fields())
      if (f->FieldNo() == int(table_->Fields().size()) + 1) f->SetReadOnly(true);  // the row identifier
    UpdateIndexDefs();
    SelectIndex(indexName_, indexFieldNames_, "InternalOpen");
    if (Filtered()) filter_ = ParseFilter(Filter(), FilterOptions());
    if (masterLink_.Active() && !masterLink_.Fields().empty()) {
      std::string expression = MasterExpression();
      if (!expression.empty()) master_ = ParseFilter(expression, {});
    }
    position_ = -1;
    cursorRowId_ = -1;
    BuildVisibleList();
  } catch (...) {
    InternalClose();
    throw;
  }
}

void DOdarEvuzivo::InternalClose() {
  blobCache_.clear();
  BindFields(false);
  DestroyFields();
  CloseTable();
  visible_.clear();
  pending_ = {};
  pendingNext_ = 0;
  position_ = -1;
  cursorRowId_ = -1;
  range_.reset();
  filter_ = ParsedFilter();
  master_ = ParsedFilter();
  inserting_ = false;
  locateFields_.clear();
  locateFieldNos_.clear();
  locateKeys_.clear();
}

void DOdarEvuzivo::CheckOpenTable(const char* operation) const {
  if (!table_)
    throw EDatabaseError(std::string("Error in DOdarEvuzIvo.") + operation + " - no table was opened.");
}

// --- Indexes -------------------------------------------------------------------------

int DOdarEvuzivo::OpenIndex(const std::string& name) {
  if (!table_) throw EDatabaseError("Error in DOdarEvuzIvo.OpenIndex - table is not opened.");
  TTableIndexes& indexes = table_->Indexes();
  if (indexes.Count() == 0)
    throw EDatabaseError("Error in DOdarEvuzIvo.OpenIndex - empty index header list.");
  int i = name.empty() ? 0 : indexes.Find(name);
  if (i < 0) throw EDatabaseError("Error in DOdarEvuzIvo.OpenIndex - index \"" + name + "\" not found!");
  if (!indexes.Sorted(size_t(i))) indexes.SortIndex(size_t(i), true);
  return i;
}

int DOdarEvuzivo::FindIndexForFields(const std::string& fields) const {
  std::vector<std::string> names = SplitFieldList(fields);
  if (names.empty()) return 0;
  std::vector<int32_t> numbers;
  bool allStrings = true;
  for (const std::string& n : names) {
    int32_t f = search_->FieldNoOf(n);
    if (f == -2) return -1;
    numbers.push_back(f);
    allStrings =
        allStrings && f >= 0 && TblFieldType(table_->Fields()[size_t(f)].dataType) == TblFieldType::kString;
  }
  TTableIndexes& indexes = table_->Indexes();
  for (size_t i = 0; i < indexes.Count(); ++i) {
    const TblIndexDef& d = indexes.Def(i);
    if (d.KeyCount() < numbers.size() || !std::equal(numbers.begin(), numbers.end(), d.fieldNos.begin()))
      continue;
    bool caseInsensitive = d.allCaseInsensitive;
    for (size_t k = 0; k < numbers.size(); ++k) caseInsensitive = caseInsensitive || d.CaseInsensitive(k);
    if (allStrings && caseInsensitive) continue;
    return int(i);
  }
  return -1;
}

void DOdarEvuzivo::SelectIndex(const std::string& indexName, const std::string& indexFieldNames,
                               const char* operation) {
  if (!indexName.empty()) {
    if (table_->Indexes().Find(indexName) < 0)
      throw EDatabaseError(std::string("DOdarEvuzIvo.") + operation + " - Invalid index name '" + indexName +
                           "'");
    currentIndex_ = OpenIndex(indexName);
  } else if (!indexFieldNames.empty()) {
    int i = FindIndexForFields(indexFieldNames);
    if (i < 0)
      throw EDatabaseError(std::string("DOdarEvuzIvo.") + operation + " - Invalid index field names '" +
                           indexFieldNames + "'");
    currentIndex_ = OpenIndex(table_->Indexes().Def(size_t(i)).name);
  } else {
    currentIndex_ = OpenIndex("");
  }
}

void DOdarEvuzivo::SetIndexName(const std::string& name) {
  if (!Active()) {
    indexName_ = name;
    indexFieldNames_.clear();
    return;
  }
  CheckBrowseMode();
  if (AsciiEqualsIgnoringCase(name, indexName_) && indexFieldNames_.empty()) return;
  int index = OpenIndex(name);  // raises with the old index still current
  indexName_ = name;
  indexFieldNames_.clear();
  currentIndex_ = index;
  range_.reset();
  if (!master_.Empty()) master_ = ParseFilter(MasterExpression(), {});
  RebuildAndFirst();
}

void DOdarEvuzivo::SetIndexFieldNames(const std::string& fields) {
  if (!Active()) {
    indexFieldNames_ = fields;
    indexName_.clear();
    return;
  }
  CheckBrowseMode();
  int i = FindIndexForFields(fields);
  if (i < 0) throw EDatabaseError("Index for fields \"" + fields + "\" does not exist.");
  currentIndex_ = OpenIndex(table_->Indexes().Def(size_t(i)).name);
  indexFieldNames_ = fields;
  indexName_.clear();
  range_.reset();
  RebuildAndFirst();
}

void DOdarEvuzivo::UpdateIndexDefs() {
  IndexDefs().Clear();
  if (!table_) return;
  TTableIndexes& indexes = table_->Indexes();
  const TTableHeader& h = table_->Header();
  for (size_t i = 0; i < indexes.Count(); ++i) {
    const TblIndexDef& d = indexes.Def(i);
    std::string fields, caseIns, desc;
    for (size_t k = 0; k < d.KeyCount(); ++k) {
      std::string name = d.fieldNos[k] < 0 ? h.rowIdFieldName : table_->Fields()[size_t(d.fieldNos[k])].name;
      fields += (k ? ";" : "") + name;
      if (d.CaseInsensitive(k)) caseIns += (caseIns.empty() ? "" : ";") + name;
      if (!d.Ascending(k)) desc += (desc.empty() ? "" : ";") + name;
    }
    TIndexOptions o;
    o.ixCaseInsensitive = d.allCaseInsensitive;
    o.ixDescending = d.allDescending;
    o.ixPrimary = (d.options & ixPrimary) != 0;
    bool rowIdIndex = d.KeyCount() == 1 && d.fieldNos[0] < 0;
    o.ixUnique = (d.options & ixUnique) != 0 && !(rowIdIndex && h.rowIdFlags == kRowIdHidden);
    DataIndexDef& def = IndexDefs().Add(d.name, fields, o);
    def.caseInsFields = caseIns;
    def.descFields = desc;
  }
}

bool DOdarEvuzivo::GetIsIndexField(TField& field) {
  if (!table_ || field.FieldNo() <= 0) return false;
  int32_t f = field.FieldNo() - 1 == int(table_->Fields().size()) ? -1 : field.FieldNo() - 1;
  const TblIndexDef& d = table_->Indexes().Def(size_t(currentIndex_));
  return std::find(d.fieldNos.begin(), d.fieldNos.end(), f) != d.fieldNos.end();
}

void DOdarEvuzivo::AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                            const std::string& descFields, const std::string& caseInsFields) {
  if (!table_) throw EDatabaseError("Error in DOdarEvuzivo.InternalAddIndex - table is not opened.");
  uint8_t bits = uint8_t((options.ixPrimary ? ixPrimary : 0) | (options.ixUnique ? ixUnique : 0) |
                         (options.ixDescending ? ixDescending : 0) |
                         (options.ixCaseInsensitive ? ixCaseInsensitive : 0));
  table_->AddIndex(name, fields, false, caseInsFields, descFields, bits);
  UpdateIndexDefs();
}

void DOdarEvuzivo::DeleteIndex(const std::string& name) {
  if (!table_) throw EDatabaseError("Error in DOdarEvuzivo.InternalDeleteIndex - table is not opened.");
  CheckBrowseMode();
  int old = table_->DeleteIndex(name, false);
  UpdateIndexDefs();
  if (old == currentIndex_) {
    currentIndex_ = 0;
    indexName_.clear();
    indexFieldNames_.clear();
    range_.reset();
    RebuildAndFirst();
  } else if (old >= 0 && old < currentIndex_) {
    --currentIndex_;
  }
}

std::string DOdarEvuzivo::CreateTemporaryIndex(const std::string& fields, const std::string& descFields,
                                               const std::string& caseInsFields) {
  if (!table_) throw EDatabaseError("Error in DOdarEvuzivo.CreateTemporaryIndex - table is not opened.");
  std::string name = table_->CreateTemporaryIndex(fields, descFields, caseInsFields);
  UpdateIndexDefs();
  return name;
}

// --- Table operations ------------------------------------------------------------------

void DOdarEvuzivo::CreateTable() {
  if (Active())
    throw EDatabaseError(
        "DOdarEvuzIvo.InternalCreateTable - Cannot perform this operation on an open DataSet.");
  if (blobBlockSize_ <= 0)
    throw EDatabaseError("DOdarEvuzIvo.InternalCreateTable - BlobBlockSize must be > 0");
  CriticalSectionLock lock(TblSessionLock());
  std::string name = databaseName_;
  if (name.empty() && databaseFileName_.empty() && client_.inMemory) name = "MEMORY";
  DatabaseUse use(sessionName_, name, databaseFileName_, owner_);
  DataManagerUse dm(tableName_, use.Manager());
  if (dm->Opened())
    throw EDatabaseError("DOdarEvuzIvo.InternalCreateTable - Table is busy, table " + tableName_);
  std::vector<TblFieldDef> fields;
  for (const DataFieldDef& d : FieldDefs()) {
    int size = d.dataType == TFieldType::ftWideString ? d.size * 2 : d.size;
    fields.push_back({d.name, TblFieldType(d.dataType), size, d.required});
  }
  for (TField* f : Fields()) {
    if (!f->IsDataField() || FieldDefs().Find(f->FieldName()) != nullptr) continue;
    int size = f->DataType() == TFieldType::ftWideString ? f->Size() * 2 : f->Size();
    fields.push_back({f->FieldName(), TblFieldType(f->DataType()), size, f->Required()});
  }
  std::vector<TblIndexSpec> indexes;
  for (const DataIndexDef& d : IndexDefs()) {
    uint8_t bits = uint8_t((d.options.ixPrimary ? ixPrimary : 0) | (d.options.ixUnique ? ixUnique : 0) |
                           (d.options.ixDescending ? ixDescending : 0) |
                           (d.options.ixCaseInsensitive ? ixCaseInsensitive : 0));
    indexes.push_back({d.name, d.fields, d.caseInsFields, d.descFields, bits});
  }
  dm->DeleteTable();
  dm->SetBlobCompression(uint8_t(blobCompression_));
  dm->SetBlobBlockSize(blobBlockSize_);
  dm->SetEncrypted(encrypted_);
  dm->SetPassword(client_.password);
  dm->SetStoreMode(client_.temporary ? fsmTemporary : client_.inMemory ? fsmMemory : kDefaultStoreMode);
  dm->CreateTable(fields, indexes, AutoIndexes);
}

bool DOdarEvuzivo::TableBusy() {
  CriticalSectionLock lock(TblSessionLock());
  DatabaseUse use(sessionName_, databaseName_, databaseFileName_, owner_);
  DataManagerUse dm(tableName_, use.Manager());
  return dm->Opened();
}

void DOdarEvuzivo::DeleteTable() {
  if (Active()) throw EDatabaseError("Error in DOdarEvuzivo.InternalDeleteTable - table is opened.");
  CriticalSectionLock lock(TblSessionLock());
  DatabaseUse use(sessionName_, databaseName_, databaseFileName_, owner_);
  DataManagerUse dm(tableName_, use.Manager());
  if (dm->Opened())
    throw EDatabaseError("DOdarEvuzIvo.InternalDeleteTable - Table is busy, table " + tableName_);
  dm->DeleteTable();
}

void DOdarEvuzivo::RenameTable(const std::string& newName) {
  if (Active()) throw EDatabaseError("Error in DOdarEvuzivo.InternalRenameTable - table is opened.");
  CriticalSectionLock lock(TblSessionLock());
  DatabaseUse use(sessionName_, databaseName_, databaseFileName_, owner_);
  {
    DataManagerUse dm(tableName_, use.Manager());
    if (dm->Opened())
      throw EDatabaseError("DOdarEvuzIvo.InternalRenameTable - Table is busy, table " + tableName_);
    dm->RenameTable(newName);
  }
  tableName_ = newName;
}

void DOdarEvuzivo::InternalSaveTable() {
  if (!table_) throw EDatabaseError("DOdarEvuzivo.InternalSaveTable - table is not opened.");
  if (!client_.inMemory)
    throw EDatabaseError("DOdarEvuzivo.InternalSaveTable - table is not in in-memory mode.");
  table_->SaveTable();
}

void DOdarEvuzivo::FlushBuffers() {
  CheckOpenTable("FlushBuffers");
  table_->FlushBuffers();
}

void DOdarEvuzivo::VerifyFiles() {
  CheckOpenTable("VerifyFiles");
  table_->VerifyFiles();
}

void DOdarEvuzivo::EmptyTable() {
  CheckActive();
  CheckBrowseMode();
  CriticalSectionLock lock(TblSessionLock());
  if (IsReadOnlyTable()) throw EDatabaseError("Error in DOdarEvuzIvo.InternalDelete - table is read only.");
  blobCache_.clear();
  try {
    table_->EmptyTable();
  } catch (...) {
    RebuildAndFirst();
    throw;
  }
  cursorRowId_ = -1;
  RebuildAndFirst();
}

// --- The visible list -----------------------------------------------------------------

bool DOdarEvuzivo::LimitsVisibleList() const {
  return !master_.Empty() || FilterActive() || range_.has_value();
}

void DOdarEvuzivo::RefreshIfChanged() {
  if (table_ && table_->Header().changeCounter != changeCounter_) BuildVisibleList();
}

void DOdarEvuzivo::BuildVisibleList(bool refindCursor) {
  TTableIndexes& indexes = table_->Indexes();
  if (!indexes.Sorted(size_t(currentIndex_))) indexes.SortIndex(size_t(currentIndex_), true);
  const TRecordNumberArray& order = indexes.Array(size_t(currentIndex_));
  visible_.clear();
  pending_.clear();
  pendingNext_ = 0;
  bool testWhileShown = FilterTestedWhileShown();
  std::optional<TBitsArray> keep;
  try {
    if (!master_.Empty()) keep = Evaluate(master_);
    if (FilterActive() && !testWhileShown) {
      TBitsArray f = Evaluate(filter_);
      if (keep)
        keep->And(f);
      else
        keep = std::move(f);
    }
  } catch (...) {
    position_ = -1;
    cursorRowId_ = -1;
    changeCounter_ = table_->Header().changeCounter;
    throw;
  }
  size_t lo = 0, hi = order.size();
  if (range_) {
    const TblIndexDef& def = indexes.Def(size_t(currentIndex_));
    auto firstWhere = [&](const std::function<bool(const uint8_t*)>& past) {
      size_t a = 0, b = order.size();
      while (a < b) {
        size_t mid = a + (b - a) / 2;
        if (past(table_->RecordPtr(order[mid])))
          b = mid;
        else
          a = mid + 1;
      }
      return a;
    };
    TblIndexDef startDef = Prefix(def, range_->startFields), endDef = Prefix(def, range_->endFields);
    const TKeyComparer& cmp = indexes.Comparer();
    lo = firstWhere([&](const uint8_t* r) {
      int c = cmp.Compare(range_->start.data(), r, startDef);
      return range_->startExclusive ? c < 0 : c <= 0;
    });
    hi = firstWhere([&](const uint8_t* r) {
      int c = cmp.Compare(range_->end.data(), r, endDef);
      return range_->endExclusive ? c <= 0 : c < 0;
    });
    hi = std::max(lo, hi);
  }
  InvalidatePositions();
  if (testWhileShown) {
    pending_.assign(order.IteratorAt(lo), order.IteratorAt(hi));
  } else {
    auto it = order.IteratorAt(lo);
    for (size_t p = lo; p < hi; ++p, ++it)
      if (!keep || keep->Get(*it)) visible_.push_back(*it);
  }
  changeCounter_ = table_->Header().changeCounter;
  if (!refindCursor) {
    position_ = -1;
    return;
  }
  position_ = cursorRowId_ >= 0 ? PositionOfRowId(cursorRowId_, position_) : -1;
  if (position_ < 0) cursorRowId_ = -1;
}

bool DOdarEvuzivo::FilterTestedWhileShown() const {
  if (!FilterActive() || !master_.Empty()) return false;
  const auto& fields = table_->Fields();
  for (const TEdbKeyOperation& k : filter_.keys)
    if (search_->ServingIndex(k) >= 0 ||
        (k.fieldNo >= 0 && IsBlobFieldType(fields[size_t(k.fieldNo)].dataType)))
      return false;
  return true;
}

void DOdarEvuzivo::ExtendVisibleList(size_t count) {
  if (pendingNext_ >= pending_.size()) return;
  InvalidatePositions();
  while (visible_.size() < count && pendingNext_ < pending_.size()) {
    int32_t r = pending_[pendingNext_];
    if (Accepts(filter_, r, table_->RecordPtr(r))) visible_.push_back(r);
    ++pendingNext_;
  }
  if (pendingNext_ >= pending_.size()) {
    pending_ = {};
    pendingNext_ = 0;
  }
}

int32_t DOdarEvuzivo::RecNoOfRowId(int32_t rowId) {
  TTableIndexes& indexes = table_->Indexes();
  if (!indexes.Sorted(0)) indexes.SortIndex(0, false);
  const TRecordNumberArray& a = indexes.Array(0);
  const TRecordLayout& layout = table_->Layout();
  size_t lo = 0, hi = a.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (layout.RowId(table_->RecordPtr(a[mid])) < rowId)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < a.size() && layout.RowId(table_->RecordPtr(a[lo])) == rowId) return a[lo];
  return -1;
}

int DOdarEvuzivo::PositionOfRowId(int32_t rowId, int hint) {
  const TRecordLayout& layout = table_->Layout();
  for (int p : {hint, hint + 1, hint - 1}) {
    if (p >= 0 && p < int(visible_.size()) && layout.RowId(table_->RecordPtr(visible_[size_t(p)])) == rowId)
      return p;
  }
  int32_t recNo = RecNoOfRowId(rowId);
  return recNo < 0 ? -1 : PositionOfRecord(recNo);
}

int DOdarEvuzivo::PositionOfRecord(int32_t recNo) {
  if (recNo < 0 || recNo >= table_->RecordCount()) return -1;
  if (!positionsValid_) {
    CompleteVisibleList();
    // A change shifts the map. Right after one, a few records are found
    // faster by their key than by building the map again; a long run of
    // lookups builds it.
    constexpr size_t kRecordsPerSearch = 256;
    if (++searchesSinceChange_ * kRecordsPerSearch < visible_.size())
      if (std::optional<int> p = SearchPositionOfRecord(recNo)) return *p;
    positionOf_.assign(size_t(table_->RecordCount()), -1);
    int32_t p = 0;
    for (int32_t r : visible_) {
      if (r >= 0 && size_t(r) < positionOf_.size()) positionOf_[size_t(r)] = p;
      ++p;
    }
    positionsValid_ = true;
  }
  return recNo >= 0 && size_t(recNo) < positionOf_.size() ? positionOf_[size_t(recNo)] : -1;
}

std::optional<int> DOdarEvuzivo::SearchPositionOfRecord(int32_t recNo) {
  constexpr size_t kEqualKeysScanned = 64;
  const TblIndexDef& def = table_->Indexes().Def(size_t(currentIndex_));
  const TKeyComparer& cmp = table_->Indexes().Comparer();
  const uint8_t* image = table_->RecordPtr(recNo);
  std::vector<uint8_t> key(image, image + recordSize_);  // the next RecordPtr may evict the record's page
  size_t lo = 0, hi = visible_.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (cmp.Compare(table_->RecordPtr(visible_[mid]), key.data(), def) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  for (size_t p = lo, end = std::min(visible_.size(), lo + kEqualKeysScanned); p < end; ++p) {
    if (visible_[p] == recNo) return int(p);
    if (cmp.Compare(table_->RecordPtr(visible_[p]), key.data(), def) != 0) return -1;
  }
  if (lo + kEqualKeysScanned >= visible_.size()) return -1;
  return std::nullopt;
}

// --- Filters and master links -----------------------------------------------------------

DOdarEvuzivo::ParsedFilter DOdarEvuzivo::ParseFilter(const std::string& text, TFilterOptions options) {
  ParsedFilter f;
  if (text.empty()) return f;
  f.parser.Parse(text, options.foNoPartialCompare,
                 [this](const std::string& name) { return search_->FieldNoOf(name) != -2; });
  for (const TSearchCondition& c : f.parser.Conditions()) {
    f.keys.push_back(search_->PrepareValueBuffer(search_->FieldNoOf(c.field), c.op, c.value, c.isNull,
                                                 options.foCaseInsensitive, c.prefix));
  }
  return f;
}

TBitsArray DOdarEvuzivo::Evaluate(const ParsedFilter& filter) {
  int32_t count = table_->RecordCount();
  return filter.parser.Evaluate(count, [&](size_t c) {
    TBitsArray bits(count);
    for (int32_t r : search_->MatchingRecords(filter.keys[c])) bits.Set(r);
    return bits;
  });
}

bool DOdarEvuzivo::Accepts(const ParsedFilter& filter, int32_t recNo, const uint8_t* image) {
  return filter.parser.Accepts(
      [&](size_t c) { return search_->IsRecordMatches(image, recNo, filter.keys[c]); });
}

bool DOdarEvuzivo::InRange(const uint8_t* image) const {
  if (!range_) return true;
  const TblIndexDef& def = table_->Indexes().Def(size_t(currentIndex_));
  const TKeyComparer& cmp = table_->Indexes().Comparer();
  int s = cmp.Compare(range_->start.data(), image, Prefix(def, range_->startFields));
  int e = cmp.Compare(range_->end.data(), image, Prefix(def, range_->endFields));
  return (range_->startExclusive ? s < 0 : s <= 0) && (range_->endExclusive ? e > 0 : e >= 0);
}

bool DOdarEvuzivo::PassesConditions(int32_t recNo, const uint8_t* image) {
  if (!master_.Empty() && !Accepts(master_, recNo, image)) return false;
  if (FilterActive() && !Accepts(filter_, recNo, image)) return false;
  return InRange(image);
}

void DOdarEvuzivo::RebuildAndFirst() {
  // First moves to the first record: the old current record is looked for
  // only when it fails.
  BuildVisibleList(false);
  try {
    First();
  } catch (...) {
    position_ = cursorRowId_ >= 0 ? PositionOfRowId(cursorRowId_, -1) : -1;
    if (position_ < 0) cursorRowId_ = -1;
    throw;
  }
  NotifyRowsReset();
}

void DOdarEvuzivo::SetFilterText(const std::string& text) {
  if (!Active() || !Filtered()) {
    TDataSet::SetFilterText(text);
    return;
  }
  CheckBrowseMode();
  ParsedFilter parsed = ParseFilter(text, FilterOptions());  // a failure keeps the old filter
  TDataSet::SetFilterText(text);
  filter_ = std::move(parsed);
  RebuildAndFirst();
}

void DOdarEvuzivo::SetFilteredValue(bool on) {
  if (!Active()) {
    TDataSet::SetFilteredValue(on);
    return;
  }
  CheckBrowseMode();
  ParsedFilter parsed = on ? ParseFilter(Filter(), FilterOptions()) : ParsedFilter();
  TDataSet::SetFilteredValue(on);
  filter_ = std::move(parsed);
  RebuildAndFirst();
}

void DOdarEvuzivo::SetFilterOptionsValue(TFilterOptions options) {
  if (!Active() || !Filtered()) {
    TDataSet::SetFilterOptionsValue(options);
    return;
  }
  CheckBrowseMode();
  ParsedFilter parsed = ParseFilter(Filter(), options);
  TDataSet::SetFilterOptionsValue(options);
  filter_ = std::move(parsed);
  RebuildAndFirst();
}

void DOdarEvuzivo::SetOnFilterRecordValue(FilterRecordEvent handler) {
  TDataSet::SetOnFilterRecordValue(std::move(handler));
  if (Active() && Filtered()) {
    First();
    NotifyRowsReset();
  }
}

bool DOdarEvuzivo::AcceptedByHandler(TRecordBuffer buffer) {
  std::memcpy(filterBuffer_.data(), buffer, size_t(bufferSize_));
  TDataSetState saved = SetTempState(TDataSetState::dsFilter);
  bool accept = true;
  try {
    OnFilterRecord()(*this, accept);
  } catch (...) {
    RestoreState(saved);
    HandleException();
    return false;
  }
  RestoreState(saved);
  return accept;
}

std::string DOdarEvuzivo::MasterExpression() {
  const std::vector<TField*>& master = masterLink_.Fields();
  if (!table_ || master.empty()) return {};
  const TblIndexDef& def = table_->Indexes().Def(size_t(currentIndex_));
  if (def.KeyCount() < master.size()) return {};
  std::string text;
  for (size_t i = 0; i < master.size(); ++i) {
    int32_t f = def.fieldNos[i];
    std::string name = f < 0 ? table_->Header().rowIdFieldName : table_->Fields()[size_t(f)].name;
    Variant v = master[i]->AsVariant();
    if (!text.empty()) text += " and ";
    text += v.IsNull() ? "([" + name + "] IS NULL)" : "([" + name + "] = " + Literal(v) + ")";
  }
  return text;
}

void DOdarEvuzivo::MasterChanged() {
  if (!Active() || !table_) return;
  CheckBrowseMode();
  master_ = ParseFilter(MasterExpression(), {});
  RebuildAndFirst();
}

void DOdarEvuzivo::MasterDisabled() {
  if (!Active() || !table_) return;
  CheckBrowseMode();
  master_ = ParsedFilter();
  RebuildAndFirst();
}

void DOdarEvuzivo::DoOnNewRecord() {
  if (!master_.Empty()) {
    const std::vector<TField*>& master = masterLink_.Fields();
    const TblIndexDef& def = table_->Indexes().Def(size_t(currentIndex_));
    for (size_t i = 0; i < master.size() && i < def.KeyCount(); ++i) {
      if (def.fieldNos[i] < 0) continue;
      if (TField* f = FieldByNumber(def.fieldNos[i] + 1)) f->SetAsVariant(master[i]->AsVariant());
    }
  }
  TDataSet::DoOnNewRecord();
}

// --- Ranges -----------------------------------------------------------------------------

void DOdarEvuzivo::SetRange(const std::vector<Variant>& start, const std::vector<Variant>& end,
                            bool startExclusive, bool endExclusive) {
  CheckActive();
  CheckBrowseMode();
  const TblIndexDef& def = table_->Indexes().Def(size_t(currentIndex_));
  auto keyImage = [&](const std::vector<Variant>& values) {
    std::vector<uint8_t> image = table_->NewRecordImage();
    const TRecordLayout& layout = table_->Layout();
    for (size_t k = 0; k < values.size() && k < def.KeyCount(); ++k) {
      int32_t f = def.fieldNos[k];
      bool null = values[k].IsNull();
      TEdbKeyOperation key = search_->PrepareValueBuffer(f, TEdbSearchOp::kEqual,
                                                         null ? "" : KeyText(values[k]), null, false, false);
      if (f < 0) {
        layout.SetRowId(image.data(), layout.RowId(key.value.data()));
        continue;
      }
      size_t off = layout.FieldOffset(size_t(f));
      size_t size = size_t(table_->Fields()[size_t(f)].size);
      std::memcpy(image.data() + off, key.value.data() + off, size);
      layout.SetNull(image.data(), size_t(f), null);
    }
    return image;
  };
  Range r;
  r.start = keyImage(start);
  r.end = keyImage(end);
  r.startFields = std::min(start.size(), def.KeyCount());
  r.endFields = std::min(end.size(), def.KeyCount());
  r.startExclusive = startExclusive;
  r.endExclusive = endExclusive;
  range_ = std::move(r);
  RebuildAndFirst();
}

void DOdarEvuzivo::CancelRange() {
  CheckActive();
  CheckBrowseMode();
  if (!range_) return;
  range_.reset();
  RebuildAndFirst();
}

// --- Buffers and navigation -------------------------------------------------------------

TRecordBuffer DOdarEvuzivo::AllocRecordBuffer() {
  return new uint8_t[size_t(bufferSize_)]();
}

void DOdarEvuzivo::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

int32_t DOdarEvuzivo::BufferRowId(TRecordBuffer b) const {
  return GetI32(b + recordSize_);
}

void DOdarEvuzivo::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(CalcArea(buffer), 0, size_t(CalcFieldsSize()));
}

void DOdarEvuzivo::FillBuffer(TRecordBuffer buffer, int32_t recNo) {
  std::memcpy(buffer, table_->RecordPtr(recNo), recordSize_);
  std::memset(buffer + recordSize_, 0, kBufferExtra);
  PutI32(buffer + recordSize_, table_->Layout().RowId(buffer));
  buffer[recordSize_ + 4] = uint8_t(TBookmarkFlag::bfCurrent);
  ClearCalcFields(buffer);
  GetCalcFields(buffer);
}

TGetResult DOdarEvuzivo::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  CheckOpenTable("GetRecord");
  RefreshIfChanged();
  ExtendVisibleList(1);
  int size = int(visible_.size());
  if (size == 0) {
    if (doCheck && mode == TGetMode::gmCurrent) throw EDatabaseError("DOdarEvuzIvo.GetRecord - No records");
    return TGetResult::grEOF;
  }
  int p = position_;
  bool handler = Filtered() && bool(OnFilterRecord());
  for (;;) {
    switch (mode) {
      case TGetMode::gmNext:
        ExtendVisibleList(size_t(p + 2));
        size = int(visible_.size());
        if (p >= size - 1) {
          position_ = size;
          return TGetResult::grEOF;
        }
        ++p;
        break;
      case TGetMode::gmPrior:
        if (p <= 0) {
          position_ = -1;
          return TGetResult::grBOF;
        }
        p = std::min(p, size) - 1;
        break;
      case TGetMode::gmCurrent:
        if (p < 0 || p >= size) return TGetResult::grError;
        break;
    }
    position_ = p;
    FillBuffer(buffer, visible_[size_t(p)]);
    if (handler && !AcceptedByHandler(buffer)) {
      if (mode == TGetMode::gmCurrent) return TGetResult::grError;
      continue;
    }
    cursorRowId_ = BufferRowId(buffer);
    return TGetResult::grOK;
  }
}

bool DOdarEvuzivo::GetRecordAt(int row, TRecordBuffer buffer) {
  CheckOpenTable("GetRecord");
  RefreshIfChanged();
  if (row >= 0) ExtendVisibleList(size_t(row) + 1);
  if (row < 0 || row >= int(visible_.size())) return false;
  FillBuffer(buffer, visible_[size_t(row)]);
  return true;
}

void DOdarEvuzivo::InternalFirst() {
  position_ = -1;
}

void DOdarEvuzivo::InternalLast() {
  CompleteVisibleList();
  position_ = int(visible_.size());
}

void DOdarEvuzivo::InternalSetToRecord(TRecordBuffer buffer) {
  RefreshIfChanged();
  int32_t rowId = BufferRowId(buffer);
  int p = PositionOfRowId(rowId, position_);
  if (p >= 0) {
    position_ = p;
    cursorRowId_ = rowId;
  }
}

int DOdarEvuzivo::GetRecordCount() {
  CheckOpenTable("GetRecordCount");
  RefreshIfChanged();
  CompleteVisibleList();
  return int(visible_.size());
}

int DOdarEvuzivo::GetRecNo() {
  CheckOpenTable("GetRecNo");
  TRecordBuffer b = ActiveBuffer();
  if (!b || IsEmpty() || State() == TDataSetState::dsInsert) return 0;
  RefreshIfChanged();
  return PositionOfRowId(BufferRowId(b), position_) + 1;
}

void DOdarEvuzivo::SetRecNoValue(int n) {
  CheckOpenTable("SetRecNo");
  CheckBrowseMode();
  RefreshIfChanged();
  CompleteVisibleList();
  if (n < 1 || n > int(visible_.size())) return;
  MoveToPosition(n - 1);
}

void DOdarEvuzivo::MoveToPosition(int position) {
  DoBeforeScroll();
  position_ = position;
  cursorRowId_ = table_->Layout().RowId(table_->RecordPtr(visible_[size_t(position)]));
  Resync(ResyncMode::kExactCenter);
  DoAfterScroll();
}

void DOdarEvuzivo::InternalRefresh() {
  BuildVisibleList();
}

// --- Bookmarks ----------------------------------------------------------------------------

void DOdarEvuzivo::GetBookmarkData(TRecordBuffer buffer, uint8_t* data) {
  std::memset(data, 0, kBookmarkSize);
  std::memcpy(data, buffer + recordSize_, 4);
}

void DOdarEvuzivo::SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) {
  std::memcpy(buffer + recordSize_, data, 4);
}

TBookmarkFlag DOdarEvuzivo::GetBookmarkFlag(TRecordBuffer buffer) {
  return TBookmarkFlag(buffer[recordSize_ + 4]);
}

void DOdarEvuzivo::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[recordSize_ + 4] = uint8_t(flag);
}

void DOdarEvuzivo::InternalGotoBookmark(const uint8_t* bookmark) {
  CheckOpenTable("GetRecord");
  RefreshIfChanged();
  int32_t rowId = GetI32(bookmark);
  int p = PositionOfRowId(rowId, position_);
  if (p < 0) {
    // The record is no longer shown: the nearest valid position.
    CompleteVisibleList();
    if (visible_.empty()) throw EDatabaseError("DOdarEvuzIvo.GetRecord - No records");
    p = std::clamp(position_, 0, int(visible_.size()) - 1);
  }
  position_ = p;
  cursorRowId_ = table_->Layout().RowId(table_->RecordPtr(visible_[size_t(p)]));
}

bool DOdarEvuzivo::BookmarkValid(const TBookmark& bookmark) {
  if (bookmark.size() < 4 || !table_) return false;
  RefreshIfChanged();
  return PositionOfRowId(GetI32(bookmark.data()), position_) >= 0;
}

int DOdarEvuzivo::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  bool missingA = a.size() < 4, missingB = b.size() < 4;
  if (missingA || missingB) return missingA == missingB ? 0 : (missingA ? 1 : -1);
  int32_t x = GetI32(a.data()), y = GetI32(b.data());
  return x == y ? 0 : (x < y ? -1 : 1);
}

// --- Field data ----------------------------------------------------------------------------

TRecordBuffer DOdarEvuzivo::BufferForState() {
  switch (State()) {
    case TDataSetState::dsBrowse:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsNewValue:
      return ActiveBuffer();
    case TDataSetState::dsSetKey:
      return keyBuffer_.data();
    case TDataSetState::dsCalcFields:
      return CalcBuffer();
    case TDataSetState::dsRowRead:
      return RowBuffer();
    case TDataSetState::dsFilter:
      return filterBuffer_.data();
    case TDataSetState::dsOldValue: {
      TRecordBuffer b = ActiveBuffer();
      if (!b || !table_ || IsEmpty()) return nullptr;
      int32_t recNo = RecNoOfRowId(BufferRowId(b));
      if (recNo < 0) return nullptr;
      FillBuffer(oldBuffer_.data(), recNo);
      return oldBuffer_.data();
    }
    default:
      return nullptr;
  }
}

bool DOdarEvuzivo::GetFieldData(TField& field, void* buffer) {
  TRecordBuffer b = BufferForState();
  if (!b || !table_) return false;
  if (field.FieldNo() <= 0) {
    const uint8_t* slot = CalcArea(b) + field.Offset();
    if (slot[0] == 0) return false;
    if (buffer) std::memcpy(buffer, slot + 1, size_t(field.DataSize()));
    return true;
  }
  const TRecordLayout& layout = table_->Layout();
  size_t f = size_t(field.FieldNo() - 1);
  if (f == table_->Fields().size()) {  // the row identifier
    if (buffer) PutI32(static_cast<uint8_t*>(buffer), layout.RowId(b));
    return true;
  }
  if (f > table_->Fields().size() || layout.IsNull(b, f)) return false;
  const TFieldHeader& h = table_->Fields()[f];
  const uint8_t* p = b + layout.FieldOffset(f);
  auto* out = static_cast<uint8_t*>(buffer);
  switch (TblFieldType(h.dataType)) {
    case TblFieldType::kBlob:
    case TblFieldType::kMemo:
    case TblFieldType::kGraphic:
    case TblFieldType::kFmtMemo:
      return true;
    case TblFieldType::kDate:
      if (GetI32(p) <= 0) return false;
      if (out) PutI32(out, GetI32(p));
      return true;
    case TblFieldType::kDateTime:
      if (std::trunc(GetF64(p) / kMsPerDay) == 0) return false;
      if (out) PutF64(out, GetF64(p));
      return true;
    case TblFieldType::kBCD:
      if (out) PutF64(out, double(GetI64(p)) / 10000.0);
      return true;
    default:
      if (out) {
        size_t n = std::min(size_t(field.DataSize()), size_t(h.size));
        std::memset(out, 0, size_t(field.DataSize()));
        std::memcpy(out, p, n);
        if (IsStringFieldType(h.dataType) && n > 0) out[n - 1] = 0;
        if (TblFieldType(h.dataType) == TblFieldType::kWideString && n > 1) out[n - 2] = 0;
      }
      return true;
  }
}

void DOdarEvuzivo::SetFieldData(TField& field, const void* buffer) {
  TDataSetState s = State();
  if (!IsEditState(s) && s != TDataSetState::dsSetKey && s != TDataSetState::dsCalcFields &&
      s != TDataSetState::dsFilter && s != TDataSetState::dsNewValue && s != TDataSetState::dsInternalCalc)
    throw ETblException(kTblNotEditing, Name);
  if (s == TDataSetState::dsSetKey && !GetIsIndexField(field))
    throw ETblException(kTblFieldNotIndexed, Name, field.FieldName());
  TRecordBuffer b = BufferForState();
  if (!b || !table_) throw ETblException(kTblNotEditing, Name);
  const auto* in = static_cast<const uint8_t*>(buffer);
  if (field.FieldNo() <= 0) {
    uint8_t* slot = CalcArea(b) + field.Offset();
    slot[0] = in ? 1 : 0;
    std::memset(slot + 1, 0, size_t(field.DataSize()));
    if (in) std::memcpy(slot + 1, in, size_t(field.DataSize()));
  } else {
    field.Validate(buffer);
    const TRecordLayout& layout = table_->Layout();
    size_t f = size_t(field.FieldNo() - 1);
    if (f == table_->Fields().size()) {
      if (in) layout.SetRowId(b, GetI32(in));
    } else {
      const TFieldHeader& h = table_->Fields()[f];
      TblFieldType type = TblFieldType(h.dataType);
      uint8_t* p = b + layout.FieldOffset(f);
      bool null = in == nullptr || (type == TblFieldType::kString && in[0] == 0) ||
                  (type == TblFieldType::kWideString && in[0] == 0 && in[1] == 0) ||
                  (type == TblFieldType::kDate && GetI32(in) <= 0) ||
                  (type == TblFieldType::kDateTime && std::trunc(GetF64(in) / kMsPerDay) == 0);
      if (IsBlobFieldType(h.dataType)) {
        if (in) throw EDatabaseError("Blob values are written through blob streams");
        if (IsEditState(s)) blobCache_[int(f)].clear();
      } else {
        std::memset(p, 0, size_t(h.size));
      }
      layout.SetNull(b, f, null);
      if (!null && !IsBlobFieldType(h.dataType)) {
        switch (type) {
          case TblFieldType::kString:
            std::memcpy(p, in, strnlen(reinterpret_cast<const char*>(in), size_t(h.size) - 1));
            break;
          case TblFieldType::kWideString: {
            size_t length = 0;
            size_t room = size_t(field.DataSize()) / 2;  // characters the field's data can hold
            while (length < room && GetU16(in + 2 * length) != 0) ++length;
            if ((length + 1) * 2 > size_t(h.size)) {
              char source[16];
              std::snprintf(source, sizeof source, "%08lX",
                            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(in) & 0xFFFFFFFFu));
              throw EDatabaseError(
                  "DOdarEvuzivo.SetFieldData error - Cannot set wide string field, FieldNo = " +
                  std::to_string(field.FieldNo()) + ", MaxSize = " + std::to_string(h.size - 2) +
                  ", Size = " + std::to_string(length * 2) +
                  ", Offset = " + std::to_string(layout.FieldOffset(f)) + ", Source = " + source);
            }
            std::memcpy(p, in, length * 2);
            break;
          }
          case TblFieldType::kBCD:
            PutI64(p, int64_t(std::llround(GetF64(in) * 10000.0)));
            break;
          case TblFieldType::kDate:
          case TblFieldType::kTime:
            PutI32(p, GetI32(in));
            break;
          default:
            std::memcpy(p, in, std::min(size_t(field.DataSize()), size_t(h.size)));
        }
      }
    }
  }
  if (s != TDataSetState::dsCalcFields && s != TDataSetState::dsFilter && s != TDataSetState::dsNewValue)
    DataEvent(TDataEvent::deFieldChange, &field);
}

// --- Blobs ----------------------------------------------------------------------------------

std::unique_ptr<TStream> DOdarEvuzivo::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  if (mode != TBlobStreamMode::bmRead && IsReadOnlyTable())
    throw EDatabaseError("Error in DOdarEvuzivo.CreateBlobStream - Dataset is read only!");
  return std::make_unique<TEdbBlobStream>(*this, field, mode);
}

std::vector<uint8_t>& DOdarEvuzivo::CachedBlob(TField& field, bool forWrite) {
  int f = field.FieldNo() - 1;
  bool editing = IsEditState(State());
  auto it = blobCache_.find(f);
  if (it != blobCache_.end() && editing) return it->second;
  std::vector<uint8_t> value;
  TRecordBuffer b = BufferForState();
  if (!forWrite && b && table_ && State() != TDataSetState::dsInsert && f >= 0 &&
      size_t(f) < table_->Fields().size() && !table_->Layout().IsNull(b, size_t(f))) {
    int32_t recNo = RecNoOfRowId(BufferRowId(b));
    if (recNo >= 0) value = table_->ReadBLOBValue(f, recNo);
  }
  std::vector<uint8_t>& slot = blobCache_[f];
  slot = std::move(value);
  return slot;
}

void DOdarEvuzivo::CloseBlob(TField& field) {
  TRecordBuffer b = ActiveBuffer();
  int f = field.FieldNo() - 1;
  if (!b || !table_ || !IsEditState(State())) return;
  auto it = blobCache_.find(f);
  if (it != blobCache_.end()) table_->Layout().SetNull(b, size_t(f), it->second.empty());
}

void DOdarEvuzivo::WriteCachedBlobs(uint8_t* image, int32_t recNo) {
  for (auto& [f, value] : blobCache_) {
    table_->WriteBLOBValue(value, f, recNo);
    table_->Layout().SetNull(image, size_t(f), value.empty());
  }
}

// --- Changing records -------------------------------------------------------------------------

void DOdarEvuzivo::InternalInitRecord(TRecordBuffer buffer) {
  std::memset(buffer, 0, size_t(bufferSize_));
  std::vector<uint8_t> image = table_->NewRecordImage();
  std::memcpy(buffer, image.data(), recordSize_);
  int32_t rowId = table_->NextRowId();
  table_->Layout().SetRowId(buffer, rowId);
  PutI32(buffer + recordSize_, rowId);
  blobCache_.clear();
}

void DOdarEvuzivo::InternalInsert() {
  inserting_ = true;
}

void DOdarEvuzivo::InternalEdit() {
  blobCache_.clear();
}

void DOdarEvuzivo::InternalCancel() {
  blobCache_.clear();
  inserting_ = false;
}

void DOdarEvuzivo::CheckKeys(const uint8_t* constImage, bool inserting, bool uniqueOnly,
                             const char* operation) {
  auto* image = const_cast<uint8_t*>(constImage);
  TTableIndexes& indexes = table_->Indexes();
  const TKeyComparer& cmp = indexes.Comparer();
  const TRecordLayout& layout = table_->Layout();
  for (size_t i = 0; i < indexes.Count(); ++i) {
    const TblIndexDef& def = indexes.Def(i);
    uint8_t wanted = uniqueOnly ? ixUnique : uint8_t(ixUnique | ixPrimary);
    if ((def.options & wanted) == 0) continue;
    if (!indexes.Sorted(i)) indexes.SortIndex(i, false);
    const TRecordNumberArray& a = indexes.Array(i);
    size_t lo = 0, hi = a.size();
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      if (cmp.Compare(table_->RecordPtr(a[mid]), image, def) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    bool rowIdIndex = def.KeyCount() == 1 && def.fieldNos[0] < 0;
    for (size_t p = lo; p < a.size(); ++p) {
      const uint8_t* other = table_->RecordPtr(a[p]);
      if (cmp.Compare(other, image, def) != 0) break;
      if (inserting && rowIdIndex) {
        layout.SetRowId(image, table_->NextRowId());
        break;
      }
      if (layout.RowId(other) != layout.RowId(image))
        throw EDatabaseError(KeyViolation(operation, table_->TableName(), def.name));
    }
  }
}

void DOdarEvuzivo::PlaceRecord(int32_t recNo, int32_t enginePosition, int oldPosition) {
  // An append that lands at the end keeps the position map; anything else
  // shifts it.
  bool keepPositions = positionsValid_ && oldPosition < 0;
  InvalidatePositions();
  PlaceInList(recNo, enginePosition, oldPosition);
  if (keepPositions && !visible_.empty() && visible_.back() == recNo &&
      position_ == int(visible_.size()) - 1) {
    positionOf_.resize(size_t(table_->RecordCount()), -1);
    positionOf_[size_t(recNo)] = position_;
    positionsValid_ = true;
  }
}

void DOdarEvuzivo::PlaceInList(int32_t recNo, int32_t enginePosition, int oldPosition) {
  std::vector<uint8_t> image = table_->GetRecord(recNo);
  if (oldPosition >= 0 && oldPosition < int(visible_.size()) && visible_[size_t(oldPosition)] == recNo)
    visible_.Erase(size_t(oldPosition));
  else if (oldPosition >= 0)
    oldPosition = -1;
  if (!LimitsVisibleList()) {
    int p = std::clamp(enginePosition, 0, int(visible_.size()));
    visible_.Insert(size_t(p), recNo);
    position_ = p;
    cursorRowId_ = table_->Layout().RowId(image.data());
    return;
  }
  if (!PassesConditions(recNo, image.data())) {
    position_ = oldPosition >= 0 ? std::min(oldPosition, int(visible_.size()) - 1) : position_;
    cursorRowId_ = position_ >= 0 && position_ < int(visible_.size())
                       ? table_->Layout().RowId(table_->RecordPtr(visible_[size_t(position_)]))
                       : -1;
    return;
  }
  const TblIndexDef& def = table_->Indexes().Def(size_t(currentIndex_));
  const TKeyComparer& cmp = table_->Indexes().Comparer();
  size_t lo = 0, hi = visible_.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (cmp.Compare(table_->RecordPtr(visible_[mid]), image.data(), def) <= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  visible_.Insert(lo, recNo);
  position_ = int(lo);
  cursorRowId_ = table_->Layout().RowId(image.data());
}

void DOdarEvuzivo::AppendImage(uint8_t* image) {
  int32_t recNo = table_->RecordCount();
  if (table_->HasBlobFields()) {
    table_->aaAddBLOBRecord();
    WriteCachedBlobs(image, recNo);
  }
  int32_t position = table_->AddRecord(image, currentIndex_);
  PlaceRecord(recNo, position, -1);
}

void DOdarEvuzivo::InternalPost() {
  CriticalSectionLock lock(TblSessionLock());
  if (IsReadOnlyTable()) throw EDatabaseError("Error in DOdarEvuzIvo.InternalPost - table is read only.");
  if (!table_) throw EDatabaseError("Error in DOdarEvuzIvo.InternalPost - table is not open.");
  TDataSetState s = State();
  if (!IsEditState(s)) throw EDatabaseError("Error in DOdarEvuzIvo.InternalPost - invalid state.");
  RefreshIfChanged();
  CompleteVisibleList();  // the records are tested before they change
  TRecordBuffer b = ActiveBuffer();
  std::vector<uint8_t> image(b, b + recordSize_);
  const TRecordLayout& layout = table_->Layout();
  for (const auto& [f, value] : blobCache_) layout.SetNull(image.data(), size_t(f), value.empty());
  const auto& fields = table_->Fields();
  for (size_t f = 0; f < fields.size(); ++f)
    if (fields[f].required && layout.IsNull(image.data(), f))
      throw EDatabaseError("Field '" + fields[f].name + "' must have a value");
  bool inserting = s == TDataSetState::dsInsert;
  CheckKeys(image.data(), inserting, false, "InternalPost");
  int32_t rowId = layout.RowId(image.data());
  table_->SetAutoFlush(false);
  try {
    if (inserting) {
      AppendImage(image.data());
    } else {
      int32_t recNo = RecNoOfRowId(rowId);
      if (recNo < 0)
        throw EDatabaseError(
            "Error in DOdarEvuzIvo.aaWriteBLOBValue - error while detecting physical position, tPos = " +
            std::to_string(position_));
      int oldPosition = PositionOfRowId(rowId, position_);
      WriteCachedBlobs(image.data(), recNo);
      int32_t enginePosition = table_->ChangeRecord(image.data(), currentIndex_, recNo);
      PlaceRecord(recNo, enginePosition, oldPosition);
    }
  } catch (...) {
    table_->SetAutoFlush(true);
    changeCounter_ = table_->Header().changeCounter;
    throw;
  }
  table_->SetAutoFlush(true);
  inserting_ = false;
  blobCache_.clear();
  changeCounter_ = table_->Header().changeCounter;
}

void DOdarEvuzivo::InternalAddRecord(TRecordBuffer buffer, bool /*append*/) {
  CriticalSectionLock lock(TblSessionLock());
  if (buffer == nullptr)
    throw EDatabaseError("Error in DOdarEvuzIvo.InternalAddRecord - 0 pointer to Buffer.");
  if (IsReadOnlyTable())
    throw EDatabaseError("Error in DOdarEvuzIvo.InternalAddRecord - table is read only.");
  CheckOpenTable("GetRecord");
  RefreshIfChanged();
  CompleteVisibleList();  // the records are tested before they change
  std::vector<uint8_t> image(buffer, buffer + recordSize_);
  const TRecordLayout& layout = table_->Layout();
  for (const auto& [f, value] : blobCache_) layout.SetNull(image.data(), size_t(f), value.empty());
  const auto& fields = table_->Fields();
  for (size_t f = 0; f < fields.size(); ++f)
    if (fields[f].required && layout.IsNull(image.data(), f))
      throw EDatabaseError("Field '" + fields[f].name + "' must have a value");
  CheckKeys(image.data(), true, true, "InternalAddRecord");
  table_->SetAutoFlush(false);
  try {
    AppendImage(image.data());
  } catch (...) {
    table_->SetAutoFlush(true);
    changeCounter_ = table_->Header().changeCounter;
    throw;
  }
  table_->SetAutoFlush(true);
  blobCache_.clear();
  changeCounter_ = table_->Header().changeCounter;
}

void DOdarEvuzivo::InternalDelete() {
  CriticalSectionLock lock(TblSessionLock());
  if (IsReadOnlyTable()) throw EDatabaseError("Error in DOdarEvuzIvo.InternalDelete - table is read only.");
  if (!table_) throw EDatabaseError("Error in DOdarEvuzIvo.InternalDelete - table is not open.");
  RefreshIfChanged();
  CompleteVisibleList();
  if (visible_.empty()) throw EDatabaseError("Error in DOdarEvuzIvo.InternalDelete - no records in table.");
  int32_t rowId = BufferRowId(ActiveBuffer());
  int32_t recNo = RecNoOfRowId(rowId);
  if (recNo < 0) throw EDatabaseError("Error in DOdarEvuzIvo.InternalDelete - no records in table.");
  int p = PositionOfRowId(rowId, position_);
  int32_t last = table_->RecordCount() - 1;
  if (table_->HasBlobFields()) table_->aaDeleteBLOBRecord(recNo);
  table_->aaDeleteRecord(currentIndex_, recNo);
  // The last record moved into the deleted one's place.
  if (recNo != last) visible_.ReplaceValue(last, recNo);
  if (p >= 0) visible_.Erase(size_t(p));
  InvalidatePositions();
  position_ = visible_.empty() ? -1 : std::clamp(p, 0, int(visible_.size()) - 1);
  cursorRowId_ = position_ >= 0 ? table_->Layout().RowId(table_->RecordPtr(visible_[size_t(position_)])) : -1;
  blobCache_.clear();
  changeCounter_ = table_->Header().changeCounter;
}

// --- Searching --------------------------------------------------------------------------------

const std::vector<TEdbKeyOperation>& DOdarEvuzivo::KeyOperations(const std::string& keyFields,
                                                                 const Variant& keyValues,
                                                                 TLocateOptions options, bool& nullLastKey) {
  if (keyFields != locateFields_ || locateFieldNos_.empty()) {
    std::vector<int32_t> numbers;
    for (const std::string& name : SplitFieldList(keyFields)) {
      int32_t f = search_->FieldNoOf(name);
      if (f == -2) f = table_->InternalGetFieldNo(name);  // raises the engine's message
      numbers.push_back(f);
    }
    locateFieldNos_ = std::move(numbers);
    locateFields_ = keyFields;
  }
  size_t count = locateFieldNos_.size();
  locateKeys_.resize(count);
  nullLastKey = false;
  for (size_t i = 0; i < count; ++i) {
    const Variant* v = &keyValues;
    static const Variant kNull;
    if (keyValues.Type() == VarType::kArray) {
      const std::vector<Variant>& a = keyValues.AsArray();
      v = i < a.size() ? &a[i] : &kNull;
    }
    if (v->IsNull() && i + 1 == count) nullLastKey = true;
    // The component stores an empty text as null, so an empty text looks for
    // the null it would have stored; without this a record posted with an
    // empty string field could never be located again.
    const int32_t f = locateFieldNos_[i];
    const bool emptyText = v->Type() == VarType::kText && v->AsString().empty() && f >= 0 &&
                           table_->Fields()[size_t(f)].dataType == uint8_t(TblFieldType::kString);
    const bool null = v->IsNull() || emptyText;
    search_->PrepareValueBuffer(locateKeys_[i], f, TEdbSearchOp::kEqual, null ? std::string() : KeyText(*v), null,
                                options.loCaseInsensitive, options.loPartialKey);
  }
  return locateKeys_;
}

int DOdarEvuzivo::LocatePosition(const std::string& keyFields, const Variant& keyValues,
                                 TLocateOptions options) {
  CheckActive();
  CriticalSectionLock lock(TblSessionLock());
  RefreshIfChanged();
  CompleteVisibleList();
  if (visible_.empty()) return -1;
  std::lock_guard tableLock(table_->Mutex());  // taken once for the whole search
  bool nullLast = false;
  const std::vector<TEdbKeyOperation>& keys = KeyOperations(keyFields, keyValues, options, nullLast);
  if (nullLast || keys.empty()) return -1;
  return search_->LocateRecord(keys, visible_, [this](int32_t r) { return PositionOfRecord(r); });
}

bool DOdarEvuzivo::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  // A pending change is posted first, so that moving cannot drop it.
  CheckBrowseMode();
  int p = LocatePosition(keyFields, keyValues, options);
  SetFound(p >= 0);
  if (p < 0) return false;
  MoveToPosition(p);
  return true;
}

Variant DOdarEvuzivo::Lookup(const std::string& keyFields, const Variant& keyValues,
                             const std::string& resultFields) {
  int p = LocatePosition(keyFields, keyValues, {});
  if (p < 0) return {};
  FillBuffer(filterBuffer_.data(), visible_[size_t(p)]);
  return FieldValuesIn(TDataSetState::dsFilter, resultFields);
}

bool DOdarEvuzivo::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  if (Filter().empty() || (BDELikeFilter && !Filtered())) {
    if (restart)
      goForward ? First() : Last();
    else
      goForward ? Next() : Prior();
    bool found = !IsEmpty() && (restart || (goForward ? !Eof() : !Bof()));
    SetFound(found);
    return found;
  }
  ParsedFilter parsed;
  const ParsedFilter* filter = &filter_;
  if (!FilterActive()) {
    parsed = ParseFilter(Filter(), FilterOptions());
    filter = &parsed;
  }
  RefreshIfChanged();
  CompleteVisibleList();
  int size = int(visible_.size());
  int from = restart ? (goForward ? 0 : size - 1) : (GetRecNo() - 1 + (goForward ? 1 : -1));
  if (!restart && GetRecNo() <= 0) from = goForward ? 0 : size - 1;
  for (int p = from; p >= 0 && p < size; p += goForward ? 1 : -1) {
    int32_t r = visible_[size_t(p)];
    std::vector<uint8_t> image = table_->GetRecord(r);
    if (!Accepts(*filter, r, image.data())) continue;
    MoveToPosition(p);
    SetFound(true);
    return true;
  }
  SetFound(false);
  return false;
}

}  // namespace hf
