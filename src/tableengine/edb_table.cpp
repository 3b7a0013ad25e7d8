// DOdarEvuzivo: construction, properties, opening and closing, and the
// operations on the table as a whole (create, delete, rename, save, empty).
#include "tableengine/edb_table.h"

#include <memory>
#include <string>
#include <vector>

#include "container/plain_file_system.h"
#include "dataset/typed_fields.h"
#include "tableengine/edb_database.h"
#include "tableengine/edb_database_manager.h"
#include "tableengine/edb_session.h"
#include "tableengine/edb_table_internal.h"
#include "tableengine/tbl_exception.h"

namespace hf {

// The table engine stores the ordinal of the framework's field type.
static_assert(uint8_t(TblFieldType::kString) == uint8_t(TFieldType::ftString));
// For the types listed, these checks let BuildFieldDefs and CreateTable convert between the two
// enums with a plain cast; a changed ordinal stops the build instead of giving a stored column the
// wrong type.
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

// Opens the dataset's database for a table operation and releases it.
class DatabaseUse {
 public:
  DatabaseUse(const std::string& sessionName, const std::string& databaseName, const std::string& fileName,
              const void* owner) {
    session_ = sessionName.empty() ? &DefaultSession() : Sessions().FindSession(sessionName);
    if (session_ == nullptr) throw ETblException(kTblInvalidSessionName, "", sessionName);
    session_->SetActive(true);
    // If this throws, the destructor does not run, which fits because no use was counted.
    database_ = session_->OpenDatabase(databaseName, fileName, owner);
  }
  ~DatabaseUse() {
    // May run while another exception unwinds, so a failure to close must not escape.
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
    // An opened manager is still serving some dataset and must stay.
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
  // The handler is looked up at each call, so it can be set or changed after construction.
  client_.onBuildIndexesProgress = [this](double percent, bool start, bool finish) {
    if (OnBuildIndexesProgress) OnBuildIndexesProgress(*this, percent, start, finish);
  };
}

DOdarEvuzivo::~DOdarEvuzivo() {
  try {
    Close();
  } catch (...) {
  }
  // Leaves the source so that it no longer refers to masterLink_, whose callbacks hold this.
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
  // Closes the dataset instead of refusing as SetTableName does. The database name and the file
  // name exclude each other: setting one clears the other.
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
  // An open table answers from its header; the property is what CreateTable will use.
  return table_ ? TCompressionLevel(table_->Header().blobCompression) : blobCompression_;
}

int DOdarEvuzivo::BLOBBlockSize() const {
  // Only a table with blob fields can answer; otherwise the property is reported even while open.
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
  // Tested first, so a refused source leaves the present link untouched.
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
  // With only a file name and no component for it, a random name such as temp123 goes to the
  // temporary one that DatabaseUse makes.
  if (session->FindDatabase(name, file, owner_) == nullptr && name.empty())
    name = "temp" + std::to_string(SystemTblContext()->randomNumber());
  DatabaseUse use(sessionName_, name, file, owner_);
  return use.Manager()->TableFileExists(tableName_ + ".dat", 0);
}

// --- Opening and closing -------------------------------------------------------------

void DOdarEvuzivo::OpenTable() {
  CriticalSectionLock lock(TblSessionLock());
  // The client options must be set before BindDataset receives them.
  client_.readOnly = readOnly_;
  binding_ =
      BindDataset(client_, tableName_, nullptr, sessionName_, databaseName_, databaseFileName_, owner_);
  // Thrown before table_ is set, so the dataset still counts as having no table.
  if (binding_.result != kTblOpenOk) throw EDatabaseError(OpenMessage(binding_.result, tableName_));
  // binding_ owns the table; table_ is a plain pointer into it, and search_ works on the same
  // object.
  table_ = binding_.table.get();
  search_ = std::make_unique<TEdbKeySearch>(*table_);
  recordSize_ = table_->Layout().RecordSize();
}

void DOdarEvuzivo::CloseTable() {
  CriticalSectionLock lock(TblSessionLock());
  // The search object and the pointer go before the table they refer to is unbound. The test on
  // binding_ lets the call run with nothing open.
  search_.reset();
  table_ = nullptr;
  if (binding_.table) UnbindDataset(binding_, client_);
}

void DOdarEvuzivo::BuildFieldDefs() {
  FieldDefs().Clear();
  for (const TblFieldDef& d : table_->FieldDefs()) {
    int size = 0;
    if (d.type == TblFieldType::kString || d.type == TblFieldType::kBytes) size = d.size;
    // Stored sizes of wide strings are bytes, two to a character: 40 becomes 20 here and
    // CreateTable doubles it back. Types not tested here report size 0.
    if (d.type == TblFieldType::kWideString) size = d.size / 2;
    FieldDefs().Add(d.name, TFieldType(d.type), size, d.required);
  }
}

void DOdarEvuzivo::InternalInitFieldDefs() {
  if (table_) {
    BuildFieldDefs();
    return;
  }
  // A closed table is opened just to read its definitions and closed again on both ways out.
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
    // Fields created beforehand are kept; only an empty set is filled from the definitions.
    if (FieldCount() == 0) CreateFields();
    BindFields(true);
    SetBookmarkSize(kBookmarkSize);
    // All three buffers share this size: the stored record, kBufferExtra more and the calculated
    // fields.
    bufferSize_ = int(recordSize_ + kBufferExtra) + CalcFieldsSize();
    filterBuffer_.assign(size_t(bufferSize_), 0);
    keyBuffer_.assign(size_t(bufferSize_), 0);
    oldBuffer_.assign(size_t(bufferSize_), 0);
    // In a table with 5 fields the row identifier is field number 6, which is made readable but
    // not writable.
    for (TField* f : Fields())
      if (f->FieldNo() == int(table_->Fields().size()) + 1) f->SetReadOnly(true);  // the row identifier
    UpdateIndexDefs();
    SelectIndex(indexName_, indexFieldNames_, "InternalOpen");
    // Parsed again at each opening because InternalClose drops the result while Filter keeps the
    // text.
    if (Filtered()) filter_ = ParseFilter(Filter(), FilterOptions());
    if (masterLink_.Active() && !masterLink_.Fields().empty()) {
      // An empty expression leaves master_ empty. Otherwise it is parsed with default options, so
      // those set for Filter do not apply to the master link.
      std::string expression = MasterExpression();
      if (!expression.empty()) master_ = ParseFilter(expression, {});
    }
    position_ = -1;
    cursorRowId_ = -1;
    // Comes last, once the index, the filter, the master expression and the cursor are set.
    BuildVisibleList();
  } catch (...) {
    // A failure at any step above undoes the earlier ones, so InternalClose has to cope with a
    // half-opened table.
    InternalClose();
    throw;
  }
}

void DOdarEvuzivo::InternalClose() {
  blobCache_.clear();
  // Fields are unbound and destroyed while the table is still there; what follows CloseTable
  // resets the state that the next opening starts from.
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

// --- Table operations ------------------------------------------------------------------

void DOdarEvuzivo::CreateTable() {
  if (Active())
    throw EDatabaseError(
        "DOdarEvuzIvo.InternalCreateTable - Cannot perform this operation on an open DataSet.");
  if (blobBlockSize_ <= 0)
    throw EDatabaseError("DOdarEvuzIvo.InternalCreateTable - BlobBlockSize must be > 0");
  CriticalSectionLock lock(TblSessionLock());
  std::string name = databaseName_;
  // An in-memory table without a database goes to MEMORY, the name OpenDatabase recognises as an
  // in-memory database.
  if (name.empty() && databaseFileName_.empty() && client_.inMemory) name = "MEMORY";
  DatabaseUse use(sessionName_, name, databaseFileName_, owner_);
  // Declared after use, so it is released first, while the database is still held.
  DataManagerUse dm(tableName_, use.Manager());
  if (dm->Opened())
    throw EDatabaseError("DOdarEvuzIvo.InternalCreateTable - Table is busy, table " + tableName_);
  std::vector<TblFieldDef> fields;
  for (const DataFieldDef& d : FieldDefs()) {
    int size = d.dataType == TFieldType::ftWideString ? d.size * 2 : d.size;
    fields.push_back({d.name, TblFieldType(d.dataType), size, d.required});
  }
  for (TField* f : Fields()) {
    // Field definitions win: a field object only adds a column when it holds stored data and no
    // definition has its name.
    if (!f->IsDataField() || FieldDefs().Find(f->FieldName()) != nullptr) continue;
    int size = f->DataType() == TFieldType::ftWideString ? f->Size() * 2 : f->Size();
    fields.push_back({f->FieldName(), TblFieldType(f->DataType()), size, f->Required()});
  }
  std::vector<TblIndexSpec> indexes;
  for (const DataIndexDef& d : IndexDefs()) {
    // A unique, descending index gives ixUnique | ixDescending; unset options add 0.
    uint8_t bits = uint8_t((d.options.ixPrimary ? ixPrimary : 0) | (d.options.ixUnique ? ixUnique : 0) |
                           (d.options.ixDescending ? ixDescending : 0) |
                           (d.options.ixCaseInsensitive ? ixCaseInsensitive : 0));
    indexes.push_back({d.name, d.fields, d.caseInsFields, d.descFields, bits});
  }
  // Replaces a table of the same name. It comes after the busy test and after the lists are
  // complete, so a failure before this point leaves the old table as it was.
  dm->DeleteTable();
  // The settings go to the manager before CreateTable, the call that builds the table.
  dm->SetBlobCompression(uint8_t(blobCompression_));
  dm->SetBlobBlockSize(blobBlockSize_);
  dm->SetEncrypted(encrypted_);
  dm->SetPassword(client_.password);
  // temporary wins over inMemory when both are set.
  dm->SetStoreMode(client_.temporary ? fsmTemporary : client_.inMemory ? fsmMemory : kDefaultStoreMode);
  dm->CreateTable(fields, indexes, AutoIndexes);
}

bool DOdarEvuzivo::TableBusy() {
  CriticalSectionLock lock(TblSessionLock());
  DatabaseUse use(sessionName_, databaseName_, databaseFileName_, owner_);
  DataManagerUse dm(tableName_, use.Manager());
  // True for any user of the shared manager, this dataset included.
  return dm->Opened();
}

void DOdarEvuzivo::DeleteTable() {
  if (Active()) throw EDatabaseError("Error in DOdarEvuzivo.InternalDeleteTable - table is opened.");
  CriticalSectionLock lock(TblSessionLock());
  DatabaseUse use(sessionName_, databaseName_, databaseFileName_, owner_);
  DataManagerUse dm(tableName_, use.Manager());
  // Active() covers only this dataset; the manager also knows of others that have the table open.
  if (dm->Opened())
    throw EDatabaseError("DOdarEvuzIvo.InternalDeleteTable - Table is busy, table " + tableName_);
  dm->DeleteTable();
}

void DOdarEvuzivo::RenameTable(const std::string& newName) {
  if (Active()) throw EDatabaseError("Error in DOdarEvuzivo.InternalRenameTable - table is opened.");
  CriticalSectionLock lock(TblSessionLock());
  DatabaseUse use(sessionName_, databaseName_, databaseFileName_, owner_);
  {
    // The inner scope releases the manager, obtained under the old name, before tableName_
    // changes.
    DataManagerUse dm(tableName_, use.Manager());
    if (dm->Opened())
      throw EDatabaseError("DOdarEvuzIvo.InternalRenameTable - Table is busy, table " + tableName_);
    dm->RenameTable(newName);
  }
  // Reached only when the rename succeeded.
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
  // Cached blobs belong to records that are about to go.
  blobCache_.clear();
  try {
    table_->EmptyTable();
  } catch (...) {
    // Some records may be gone after a failure, so the rebuild runs before the error is passed on.
    RebuildAndFirst();
    throw;
  }
  // The old row no longer exists.
  cursorRowId_ = -1;
  RebuildAndFirst();
}

}  // namespace hf
