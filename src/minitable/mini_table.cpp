// TMiniTable: construction, properties, opening and closing, and the
// master-detail link.
#include "minitable/mini_table.h"

#include <string>
#include <vector>

#include "common/ascii_case.h"
#include "dataset/typed_fields.h"
#include "minitable/mini_table_internal.h"
#include "minitable/mtb_errors.h"
#include "platform/file.h"

namespace hf {

namespace {

// Limits for MasterChanged: master fields past the tenth take no part in the range, and longer
// values are cut.
constexpr size_t kMaxMasterValues = 10;
constexpr size_t kMaxMasterValueLength = 255;

// Maps the engine's type letter to the dataset's field type. F and R both become floats; an
// unlisted letter gives ftUnknown rather than an error, so the table's other fields stay usable.
TFieldType FieldTypeOfLetter(char letter) {
  switch (letter) {
    case 'B':
      return TFieldType::ftBoolean;
    case 'C':
      return TFieldType::ftCurrency;
    case 'D':
      return TFieldType::ftDateTime;
    case 'F':
    case 'R':
      return TFieldType::ftFloat;
    case 'I':
      return TFieldType::ftInteger;
    case 'S':
      return TFieldType::ftString;
    case 'A':
      return TFieldType::ftAutoInc;
    case 'L':
      return TFieldType::ftBlob;
    case 'G':
      return TFieldType::ftGraphic;
    case 'M':
      return TFieldType::ftMemo;
    case 'E':
      return TFieldType::ftFmtMemo;
    default:
      return TFieldType::ftUnknown;
  }
}

// Strips spaces only, at both ends; a text of nothing but spaces becomes empty.
std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

}  // namespace

TMiniTable::TMiniTable() : masterLink_(this) {
  masterLink_.OnMasterChange = [this] { MasterChanged(); };
  masterLink_.OnMasterDisable = [this] { MasterDisabled(); };
}

TMiniTable::~TMiniTable() {
  // Closing here, while this class is still whole, lets the close reach its own overrides; from
  // the base destructor they would no longer be called. An exception leaving a destructor would
  // end the program, so it is dropped.
  try {
    Close();
  } catch (...) {
  }
  masterLink_.SetDataSource(nullptr);
}

// --- Properties ------------------------------------------------------------------

void TMiniTable::SetReadOnly(bool on) {
  CheckInactive();
  readOnly_ = on;
}

void TMiniTable::SetTableName(const std::string& name) {
  CheckInactive();
  // An index name belongs to one table, so it is cleared before the new table name replaces the
  // one it is compared with.
  if (name != tableName_) indexName_.clear();
  tableName_ = name.substr(0, 255);
}

void TMiniTable::SetIndexName(const std::string& name) {
  // While open, the engine selects the index first: an unknown name raises there and indexName_
  // keeps its old value. While closed the name is only stored, and InternalOpen checks it.
  if (Active()) {
    CheckBrowseMode();
    SelectIndexByName(name);
    indexName_ = name;
    UpdateIndexDefs();
    First();
    NotifyRowsReset();
  } else {
    indexName_ = name.substr(0, 255);
  }
}

void TMiniTable::SetMasterFields(const std::string& fields) {
  masterFields_ = fields;
  masterLink_.SetFieldNames(fields);
}

void TMiniTable::SetMasterSource(TDataSource* source) {
  if (source && SourceLeadsHere(source)) throw EDatabaseError("Circular datalinks are not allowed");
  masterLink_.SetFieldNames(masterFields_);
  masterLink_.SetDataSource(source);
}

void TMiniTable::SelectIndexByName(const std::string& name) {
  // An empty name means index 0; a negative number from the engine means no index has that name,
  // and the current selection is left alone.
  int n = name.empty() ? 0 : iface_.IndexNumberByName(name);
  if (n < 0) throw EDatabaseError(name + " is not a valid index name");
  iface_.SelectIndex(n);
}

// --- Opening and closing -----------------------------------------------------------

void TMiniTable::BuildFieldDefs() {
  FieldDefs().Clear();
  fieldInfo_.clear();
  // fieldInfo_ is filled in step with the definitions, so entry n describes the table field whose
  // FieldNo is n + 1.
  for (int n = 0; n < iface_.FieldCount(); ++n) {
    FieldInfoResult info = iface_.FieldInfo(n);
    fieldInfo_.push_back(info);
    TFieldType type = FieldTypeOfLetter(info.type);
    // A text's stored size counts its terminating zero, so 26 bytes give a field of 25 characters.
    // Other types pass 0.
    int size = type == TFieldType::ftString ? info.size - 1 : 0;
    FieldDefs().Add(Trimmed(iface_.FieldName(n)), type, size, false);
  }
}

// Reads the field definitions without opening the dataset. If the engine already has the table
// open it is used as it is and stays open; otherwise the files are opened just for this call.
void TMiniTable::InternalInitFieldDefs() {
  if (iface_.IsOpen()) {
    BuildFieldDefs();
    return;
  }
  if (iface_.OpenTableFiles(tableName_, 0, 0) < 0)
    throw EDatabaseError(tableName_ + " cannot be opened for exclusive use.");
  try {
    BuildFieldDefs();
  } catch (...) {
    // The files must be closed on this path too, or IsCursorOpen would go on reporting an open
    // table after the failure.
    iface_.CloseTableFiles();
    throw;
  }
  iface_.CloseTableFiles();
}

void TMiniTable::InternalOpen() {
  if (!FileExists(tableName_)) throw EDatabaseError("File not found: " + tableName_);
  uint32_t mode = readOnly_ ? kModeReadDenyWrite : kModeReadWriteDenyWrite;
  writable_ = !readOnly_;
  int result = iface_.OpenTableFiles(tableName_, mode, OpenRetryCount);
  // Where the engine can say what is wrong (a damaged index, a missing or
  // unopenable file, an interrupted change, the damage it met), its text
  // names the file; a damaged index is the engine's corruption error.
  const std::string& why = iface_.Engine().OpenFailureText();
  // The failures are told apart from the most specific to the most general: the engine's own text
  // wins, then a locked definition, and only what is left gets the advice to rebuild.
  if (result == kOpenIndexBad && !why.empty()) throw EViduDoDBError(why);
  if (result < 0 && !why.empty()) throw EDatabaseError(why);
  if (result == kOpenDefinitionLocked)
    throw EDatabaseError(tableName_ + " cannot be opened for exclusive use.");
  if (result < 0)
    throw EDatabaseError(tableName_ + " cannot be opened for exclusive use." + " " + " " +
                         mtb_text::kSuggestRebuild);
  BuildFieldDefs();
  // Fields are created from the definitions only when the dataset has none yet; existing ones are
  // kept and checked against the table below.
  if (FieldCount() == 0) CreateFields();
  BindFields(true);
  SetBookmarkSize(kBookmarkSize);
  recordLength_ = iface_.RecordLength();
  // The offsets inside a buffer derive from the record length and CalcFieldsSize, so both must be
  // settled before any buffer is sized. With 165 and 20 bytes the position lies at 186, the edit
  // flag at 190, the bookmark flag at 191 and the bookmark at 194.
  bufferSize_ = recordLength_ + CalcFieldsSize() + kBufferExtra;
  CheckAndConfigureFields();
  filterBuffer_.assign(size_t(bufferSize_), 0);
  lowKeyBuffer_.assign(size_t(bufferSize_), 0);
  highKeyBuffer_.assign(size_t(bufferSize_), 0);
  tempBuffer_.assign(size_t(bufferSize_), 0);
  iface_.SetFilterCallbacks([this](const uint8_t* image) { return ExpressionCallback(image); },
                            [this](const uint8_t* image) { return RecordCallback(image); });
  onFilterAssigned_ = bool(OnFilterRecord());
  firstFetch_ = true;
  savedPosition_ = -1;
  lastNavigation_ = Navigation::kNone;
  UpdateIndexDefs();
  // A name stored while closed is checked here, so an unknown one makes the open fail. The index
  // comes before the master link because the link works on the selected index.
  SelectIndexByName(indexName_);
  if (masterLink_.Active() && !masterLink_.Fields().empty()) MasterChanged();
}

void TMiniTable::CheckAndConfigureFields() {
  for (TField* f : Fields()) {
    // FieldNo counts from 1 and the engine from 0; a field with no number has no table field to
    // compare with.
    if (f->FieldNo() <= 0) continue;
    const TFieldDef def = iface_.FieldDefinition(f->FieldNo() - 1);
    std::string tableName = Trimmed(def.name);
    if (!AsciiEqualsIgnoringCase(tableName, f->FieldName()))
      throw EDatabaseError("The dataset field name does not match the underlying table field name" +
                           std::string("Persistant field: ") + f->FieldName() + " - Table field " +
                           tableName);
    if (def.type == 'A') f->SetReadOnly(true);
    if (def.required) f->SetRequired(true);
    // Each field has its own try, so one bad value does not stop the fields after it. With an
    // unreadable minimum the default already set stays, but the maximum is not applied.
    try {
      if (def.hasDefault) f->SetDefaultExpression(def.defaultValue);
      if (auto* i = dynamic_cast<TIntegerField*>(f)) {
        if (def.hasMinimum) i->SetMinValue(int32_t(TextToInt64(Trimmed(def.minimum))));
        if (def.hasMaximum) i->SetMaxValue(int32_t(TextToInt64(Trimmed(def.maximum))));
      } else if (auto* d = dynamic_cast<TFloatField*>(f)) {
        if (def.hasMinimum) d->SetMinValue(TextToFloat(Trimmed(def.minimum)));
        if (def.hasMaximum) d->SetMaxValue(TextToFloat(Trimmed(def.maximum)));
      }
    } catch (const EConvertError&) {
      // An unreadable value skips the remaining settings of the field.
    }
  }
}

// Undoes InternalOpen. The table name, index name and master fields are kept, so that the next
// open uses them again.
void TMiniTable::InternalClose() {
  BindFields(false);
  DestroyFields();
  if (iface_.IsOpen()) iface_.CloseTableFiles();
  filterBuffer_.clear();
  lowKeyBuffer_.clear();
  highKeyBuffer_.clear();
  tempBuffer_.clear();
  ActivateExpression(false);
  writable_ = false;
  savedPosition_ = -1;
}

void TMiniTable::UpdateIndexDefs() {
  IndexDefs().Clear();
  if (!iface_.IsOpen()) return;
  for (int n = 0; n < iface_.IndexCount(); ++n) {
    IndexInfoResult info = iface_.IndexInfo(n);
    TIndexOptions options;
    // The options are bits: 5, for instance, is 1 + 4, a primary index that ignores case.
    options.ixPrimary = (info.options & 1) != 0;
    options.ixDescending = (info.options & 2) != 0;
    options.ixCaseInsensitive = (info.options & 4) != 0;
    IndexDefs().Add(info.name, info.fields, options);
  }
}

// --- Master-detail --------------------------------------------------------------------------------

void TMiniTable::MasterChanged() {
  // The master link can call while this dataset is closed, when there is no range to set.
  if (!Active() || !iface_.IsOpen()) return;
  const std::vector<TField*>& master = masterLink_.Fields();
  if (master.empty()) return;
  CheckBrowseMode();
  std::vector<std::string> values;
  for (size_t i = 0; i < master.size() && i < kMaxMasterValues; ++i)
    values.push_back(master[i]->AsString().substr(0, kMaxMasterValueLength));
  int last = int(values.size()) - 1;
  // Start and end get the same values, which narrows the rows to those matching the master record.
  // The second argument is the position of the last value, 1 for two master fields.
  iface_.SetRangeStart(values, last);
  iface_.SetRangeEnd(values, last);
  iface_.ApplyRange();
  First();
  NotifyRowsReset();
}

void TMiniTable::MasterDisabled() {
  if (!Active() || !iface_.IsOpen()) return;
  CheckBrowseMode();
  iface_.CancelRange();
  First();
  NotifyRowsReset();
}

void TMiniTable::DoOnNewRecord() {
  // Fills the link fields of a new detail record from the master, so that it belongs to the
  // current master record. Pairing is by position: master field i goes to field i of the selected
  // index, and more master fields than index fields is an error. The base class runs last and
  // finds these values in place.
  if (masterLink_.Active() && !masterLink_.Fields().empty()) {
    const std::vector<TField*>& master = masterLink_.Fields();
    int keyCount = iface_.SelectedIndexFieldCount();
    for (size_t i = 0; i < master.size(); ++i) {
      if (int(i) >= keyCount)
        throw EDatabaseError("Master-detail error." + master[i]->FieldName() +
                             " is not a valid index field for this index");
      FieldByName(iface_.SelectedIndexFieldName(int(i))).SetAsString(master[i]->AsString());
    }
  }
  TDataSet::DoOnNewRecord();
}

void TMiniTable::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
  if (!masterLink_.Active()) return;
  masterFields = masterLink_.Fields();
  // Takes every field of the selected index that the dataset has, however many master fields there
  // are, so the two lists can differ in length.
  for (int k = 0; k < iface_.SelectedIndexFieldCount(); ++k)
    if (TField* f = FindField(iface_.SelectedIndexFieldName(k))) detailFields.push_back(f);
}

bool TMiniTable::GetIsIndexField(TField& field) {
  if (!iface_.IsOpen()) return false;
  std::string names;
  for (int k = 0; k < iface_.SelectedIndexFieldCount(); ++k) names += iface_.SelectedIndexFieldName(k) + ";";
  return names.find(field.FieldName()) != std::string::npos;
}

}  // namespace hf
