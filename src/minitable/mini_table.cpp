#include "minitable/mini_table.h"

#include <algorithm>
#include <cstring>

#include "common/ascii_case.h"
#include "common/byte_order.h"
#include "common/real48.h"
#include "dataset/typed_fields.h"
#include "minitable/blob_stream.h"
#include "minitable/mtb_errors.h"
#include "platform/file.h"

namespace hf {
namespace {

constexpr int kBookmarkSize = 8;
constexpr int kBufferExtra = 1 + 16;  // spare byte, then position, flags and bookmark
constexpr size_t kMaxMasterValues = 10;
constexpr size_t kMaxMasterValueLength = 255;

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
  if (name != tableName_) indexName_.clear();
  tableName_ = name.substr(0, 255);
}

void TMiniTable::SetIndexName(const std::string& name) {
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
  int n = name.empty() ? 0 : iface_.IndexNumberByName(name);
  if (n < 0) throw EDatabaseError(name + " is not a valid index name");
  iface_.SelectIndex(n);
}

// --- Opening and closing -----------------------------------------------------------

void TMiniTable::BuildFieldDefs() {
  FieldDefs().Clear();
  fieldInfo_.clear();
  for (int n = 0; n < iface_.FieldCount(); ++n) {
    FieldInfoResult info = iface_.FieldInfo(n);
    fieldInfo_.push_back(info);
    TFieldType type = FieldTypeOfLetter(info.type);
    int size = type == TFieldType::ftString ? info.size - 1 : 0;
    FieldDefs().Add(Trimmed(iface_.FieldName(n)), type, size, false);
  }
}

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
  if (result == kOpenIndexBad && !why.empty()) throw EViduDoDBError(why);
  if (result < 0 && !why.empty()) throw EDatabaseError(why);
  if (result == kOpenDefinitionLocked)
    throw EDatabaseError(tableName_ + " cannot be opened for exclusive use.");
  if (result < 0)
    throw EDatabaseError(tableName_ + " cannot be opened for exclusive use." + " " + " " +
                         mtb_text::kSuggestRebuild);
  BuildFieldDefs();
  if (FieldCount() == 0) CreateFields();
  BindFields(true);
  SetBookmarkSize(kBookmarkSize);
  recordLength_ = iface_.RecordLength();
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
  SelectIndexByName(indexName_);
  if (masterLink_.Active() && !masterLink_.Fields().empty()) MasterChanged();
}

void TMiniTable::CheckAndConfigureFields() {
  for (TField* f : Fields()) {
    if (f->FieldNo() <= 0) continue;
    const TFieldDef def = iface_.FieldDefinition(f->FieldNo() - 1);
    std::string tableName = Trimmed(def.name);
    if (!AsciiEqualsIgnoringCase(tableName, f->FieldName()))
      throw EDatabaseError("The dataset field name does not match the underlying table field name" +
                           std::string("Persistant field: ") + f->FieldName() + " - Table field " +
                           tableName);
    if (def.type == 'A') f->SetReadOnly(true);
    if (def.required) f->SetRequired(true);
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
    options.ixPrimary = (info.options & 1) != 0;
    options.ixDescending = (info.options & 2) != 0;
    options.ixCaseInsensitive = (info.options & 4) != 0;
    IndexDefs().Add(info.name, info.fields, options);
  }
}

// --- Buffers -------------------------------------------------------------------------

TRecordBuffer TMiniTable::AllocRecordBuffer() {
  return new uint8_t[size_t(bufferSize_)]();
}

void TMiniTable::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

int32_t TMiniTable::BufferPosition(TRecordBuffer b) const {
  return GetI32(b + PositionOffset());
}

int32_t TMiniTable::BufferRecordNumber(TRecordBuffer b) const {
  return GetI32(b + BookmarkOffset());
}

void TMiniTable::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + recordLength_ + 1, 0, size_t(CalcFieldsSize()));
}

TRecordBuffer TMiniTable::BufferForState() {
  switch (State()) {
    case TDataSetState::dsBrowse:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsNewValue:
      return ActiveBuffer();
    case TDataSetState::dsSetKey:
      return lowKeyBuffer_.data();
    case TDataSetState::dsCalcFields:
      return CalcBuffer();
    case TDataSetState::dsRowRead:
      return RowBuffer();
    case TDataSetState::dsFilter:
      return filterBuffer_.data();
    case TDataSetState::dsOldValue:
      return tempBuffer_.data();
    default:
      return nullptr;
  }
}

// --- Navigation ------------------------------------------------------------------------

TGetResult TMiniTable::GetRecord(TRecordBuffer buffer, TGetMode mode, bool /*doCheck*/) {
  if (firstFetch_) {
    firstFetch_ = false;
    if (Filtered()) {
      ActivateExpression(true);
      RefreshFiltering();
    }
    iface_.First();
    lastNavigation_ = Navigation::kFirst;
  }
  switch (mode) {
    case TGetMode::gmCurrent:
      if (!iface_.HasCurrentRecord()) return TGetResult::grError;
      break;
    case TGetMode::gmNext:
      if (lastNavigation_ != Navigation::kFirst) iface_.Next();
      lastNavigation_ = Navigation::kNone;
      if (iface_.Eof() || !iface_.HasCurrentRecord()) return TGetResult::grEOF;
      break;
    case TGetMode::gmPrior:
      if (lastNavigation_ != Navigation::kLast) iface_.Prior();
      lastNavigation_ = Navigation::kNone;
      if (iface_.Bof() || !iface_.HasCurrentRecord()) return TGetResult::grBOF;
      break;
  }
  iface_.GetCurrentImage(buffer);
  lastNavigation_ = Navigation::kNone;
  PutI32(buffer + PositionOffset(), iface_.Position());
  buffer[EditFlagOffset()] = 0;
  buffer[BookmarkFlagOffset()] = uint8_t(TBookmarkFlag::bfCurrent);
  int32_t n = iface_.CurrentRecordNumber();
  PutI32(buffer + BookmarkOffset(), n);
  PutI32(buffer + BookmarkOffset() + 4, n);
  GetCalcFields(buffer);
  return TGetResult::grOK;
}

bool TMiniTable::GetRecordAt(int row, TRecordBuffer buffer) {
  // The engine positions by number within the range and filter: step there
  // and back, keeping what the next fetch expects.
  int saved = iface_.Position();
  Navigation savedNavigation = lastNavigation_;
  bool found = false;
  try {
    if (saved == 0) iface_.First();
    iface_.MoveToPosition(row + 1);
    found = iface_.HasCurrentRecord() && iface_.Position() == row + 1;
    if (found) {
      std::memset(buffer, 0, size_t(bufferSize_));
      iface_.GetCurrentImage(buffer);
      PutI32(buffer + PositionOffset(), row + 1);
      buffer[BookmarkFlagOffset()] = uint8_t(TBookmarkFlag::bfCurrent);
      int32_t n = iface_.CurrentRecordNumber();
      PutI32(buffer + BookmarkOffset(), n);
      PutI32(buffer + BookmarkOffset() + 4, n);
    }
  } catch (...) {
    if (saved > 0) iface_.MoveToPosition(saved);
    lastNavigation_ = savedNavigation;
    throw;
  }
  if (saved > 0) iface_.MoveToPosition(saved);
  lastNavigation_ = savedNavigation;
  return found;
}

void TMiniTable::InternalFirst() {
  if (State() == TDataSetState::dsInsert) return;
  iface_.First();
  lastNavigation_ = Navigation::kFirst;
}

void TMiniTable::InternalLast() {
  if (State() == TDataSetState::dsInsert) return;
  iface_.Last();
  lastNavigation_ = Navigation::kLast;
}

void TMiniTable::InternalSetToRecord(TRecordBuffer buffer) {
  int32_t p = BufferPosition(buffer);
  iface_.MoveToPosition(p);
  savedPosition_ = p;
}

int TMiniTable::GetRecordCount() {
  return iface_.RecordCount();
}

int TMiniTable::GetRecNo() {
  if (iface_.Bof() && iface_.Eof()) return -1;
  TRecordBuffer b = ActiveBuffer();
  return b ? BufferPosition(b) : -1;
}

void TMiniTable::SetRecNoValue(int n) {
  MoveBy(n - RecNo());
}

// --- Bookmarks -------------------------------------------------------------------------

void TMiniTable::GetBookmarkData(TRecordBuffer buffer, uint8_t* data) {
  std::memcpy(data, buffer + BookmarkOffset(), kBookmarkSize);
}

void TMiniTable::SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) {
  std::memcpy(buffer + BookmarkOffset(), data, kBookmarkSize);
}

TBookmarkFlag TMiniTable::GetBookmarkFlag(TRecordBuffer buffer) {
  return TBookmarkFlag(buffer[BookmarkFlagOffset()]);
}

void TMiniTable::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[BookmarkFlagOffset()] = uint8_t(flag);
}

void TMiniTable::InternalGotoBookmark(const uint8_t* bookmark) {
  int32_t n = GetI32(bookmark);
  if (n >= 0 && !iface_.GotoRecord(n))
    throw EDatabaseError("The bookmarked record is unavailable or deleted");
}

bool TMiniTable::BookmarkValid(const TBookmark& bookmark) {
  if (bookmark.size() < 4 || !iface_.IsOpen()) return false;
  int32_t n = GetI32(bookmark.data());
  return n >= 0 && iface_.RecordReadable(n) >= 0;
}

int TMiniTable::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty() ? 0 : 1;
  if (a == b || (a.size() >= 4 && b.size() >= 4 && GetI32(a.data()) == GetI32(b.data()))) return 0;
  return 1;
}

// --- Changing records ---------------------------------------------------------------------

bool TMiniTable::GetCanModify() {
  TRecordBuffer b = ActiveBuffer();
  if (b && Active() && !IsEmpty()) {
    int32_t p = BufferPosition(b);
    if (p > 0) savedPosition_ = p;
  }
  return writable_ && !readOnly_;
}

void TMiniTable::InternalInitRecord(TRecordBuffer buffer) {
  std::memset(buffer, 0, size_t(bufferSize_));
  iface_.InitRecord(buffer);
  PutI32(buffer + PositionOffset(), -1);
  // A new record has no record number yet; its blobs are cached for -1.
  PutI32(buffer + BookmarkOffset(), -1);
  PutI32(buffer + BookmarkOffset() + 4, -1);
  for (TField* f : Fields()) {
    if (f->FieldNo() <= 0 || f->DefaultExpression().empty()) continue;
    int maxLength = f->DataType() == TFieldType::ftString ? f->Size() : -1;
    iface_.TextToField(f->DefaultExpression(), f->FieldNo() - 1, buffer, maxLength);
  }
}

void TMiniTable::InternalEdit() {
  TRecordBuffer b = ActiveBuffer();
  if (b[EditFlagOffset()] != 0) throw EDatabaseError("That record is already locked");
  try {
    iface_.BeginEdit();
  } catch (const EDatabaseError&) {
    throw;
  } catch (const Exception& e) {
    throw EDatabaseError(e.Message());
  }
  b[EditFlagOffset()] = 1;
}

void TMiniTable::InternalPost() {
  TRecordBuffer b = ActiveBuffer();
  iface_.PutCurrentImage(b);
  if (State() == TDataSetState::dsEdit)
    iface_.Post();
  else
    iface_.Append();
  b[EditFlagOffset()] = 0;
}

void TMiniTable::InternalAddRecord(TRecordBuffer buffer, bool /*append*/) {
  iface_.PutCurrentImage(buffer);
  iface_.Append();
}

void TMiniTable::InternalDelete() {
  try {
    iface_.Delete();
    iface_.Resync();
  } catch (const EDatabaseError&) {
    throw;
  } catch (const Exception& e) {
    throw EDatabaseError(e.Message());
  }
  TRecordBuffer b = ActiveBuffer();
  if (b) b[EditFlagOffset()] = 2;
}

void TMiniTable::InternalCancel() {
  iface_.MoveToPosition(savedPosition_);
  iface_.Resync();
  // Blob values written since the record was fetched are dropped.
  iface_.Engine().ResetBlobs();
  TRecordBuffer b = ActiveBuffer();
  if (b) b[EditFlagOffset()] = 0;
}

void TMiniTable::EmptyTable() {
  CheckBrowseMode();
  iface_.EmptyTable();
  First();
  NotifyRowsReset();
}

// --- Field data ------------------------------------------------------------------------------

bool TMiniTable::GetFieldData(TField& field, void* buffer) {
  TRecordBuffer b = BufferForState();
  if (!b) return false;
  if (field.FieldNo() > 0) {
    int n = field.FieldNo() - 1;
    if (b[n] == 0) return false;
    if (!buffer) return true;
    const FieldInfoResult& info = fieldInfo_[size_t(n)];
    auto* target = static_cast<uint8_t*>(buffer);
    int dataSize = field.DataSize();
    std::memset(target, 0, size_t(dataSize));
    const uint8_t* value = b + info.offset;
    switch (field.DataType()) {
      case TFieldType::ftString:
        std::memcpy(target, value, size_t(std::min(info.size, dataSize)));
        target[dataSize - 1] = 0;
        break;
      case TFieldType::ftDate:
      case TFieldType::ftTime:
      case TFieldType::ftDateTime: {
        double days = GetF64(value);
        try {
          if (field.DataType() == TFieldType::ftDate)
            PutI32(target, DateTimeToNativeDate(days));
          else if (field.DataType() == TFieldType::ftTime)
            PutI32(target, DateTimeToNativeTime(days));
          else
            PutF64(target, DateTimeToNativeDateTime(days));
        } catch (const EConvertError&) {
          // A stored value outside the calendar reads as day 0.
        }
        break;
      }
      default:
        if (info.type == 'R') {
          Real48 r;
          std::memcpy(r.data(), value, kReal48Size);
          PutF64(target, Real48ToDouble(r));
        } else if (!field.IsBlob()) {
          std::memcpy(target, value, size_t(std::min(dataSize, info.size)));
        }
    }
    return true;
  }
  const uint8_t* slot = b + recordLength_ + 1 + field.Offset();
  if (slot[0] == 0) return false;
  if (buffer) std::memcpy(buffer, slot + 1, size_t(field.DataSize()));
  return true;
}

void TMiniTable::SetFieldData(TField& field, const void* buffer) {
  TDataSetState s = State();
  if (!IsEditState(s) && s != TDataSetState::dsSetKey && s != TDataSetState::dsCalcFields &&
      s != TDataSetState::dsFilter && s != TDataSetState::dsNewValue && s != TDataSetState::dsInternalCalc)
    throw EDatabaseError("Dataset not in edit or insert mode");
  if (s == TDataSetState::dsSetKey) {
    bool indexed = field.FieldNo() > 0 && (iface_.SelectedIndexFieldCount() == 0 || GetIsIndexField(field));
    if (!indexed)
      throw EDatabaseError("Field '" + field.DisplayName() + "' is not indexed and cannot be modified");
  }
  TRecordBuffer b = BufferForState();
  if (!b) throw EDatabaseError("Dataset not in edit or insert mode");
  if (field.FieldNo() <= 0) {
    uint8_t* slot = b + recordLength_ + 1 + field.Offset();
    slot[0] = buffer ? 1 : 0;
    std::memset(slot + 1, 0, size_t(field.DataSize()));
    if (buffer) std::memcpy(slot + 1, buffer, size_t(field.DataSize()));
  } else {
    if (s == TDataSetState::dsCalcFields) throw EDatabaseError("Dataset not in edit or insert mode");
    field.Validate(buffer);
    int n = field.FieldNo() - 1;
    const FieldInfoResult& info = fieldInfo_[size_t(n)];
    uint8_t* value = b + info.offset;
    const auto* source = static_cast<const uint8_t*>(buffer);
    bool isNull = !source || (field.DataType() == TFieldType::ftString && source[0] == 0);
    std::memset(value, 0, size_t(info.size));
    if (isNull) {
      b[n] = 0;
    } else {
      switch (field.DataType()) {
        case TFieldType::ftString:
          std::memcpy(value, source, size_t(std::min(info.size, field.DataSize())));
          value[info.size - 1] = 0;
          break;
        case TFieldType::ftDate:
          PutF64(value, NativeDateToDateTime(GetI32(source)));
          break;
        case TFieldType::ftTime:
          PutF64(value, NativeTimeToDateTime(GetI32(source)));
          break;
        case TFieldType::ftDateTime: {
          double days = 0;
          try {
            days = NativeDateTimeToDateTime(GetF64(source));
            DateTimeToNativeDateTime(days);  // in the calendar?
          } catch (const EConvertError&) {
            days = 0;
          }
          PutF64(value, days);
          break;
        }
        default:
          if (info.type == 'R') {
            Real48 r = DoubleToReal48(GetF64(source));
            std::memcpy(value, r.data(), kReal48Size);
          } else {
            std::memcpy(value, source, size_t(std::min(info.size, field.DataSize())));
          }
      }
      b[n] = 1;
    }
  }
  if (s != TDataSetState::dsCalcFields) DataEvent(TDataEvent::deFieldChange, &field);
}

Variant TMiniTable::GetStateFieldValue(TDataSetState state, TField& field) {
  if (state == TDataSetState::dsOldValue && iface_.IsOpen()) {
    std::memset(tempBuffer_.data(), 0, tempBuffer_.size());
    iface_.GetCurrentImage(tempBuffer_.data());
  }
  return TDataSet::GetStateFieldValue(state, field);
}

std::unique_ptr<TStream> TMiniTable::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  return std::make_unique<TBlobStream>(field, mode);
}

// --- Locate and Lookup ----------------------------------------------------------------------

bool TMiniTable::LocateRecord(const std::string& keyFields, const Variant& keyValues, TLocateOptions options,
                              bool moveCursor) {
  CheckBrowseMode();
  CursorPosChanged();
  std::vector<TField*> fields = GetFieldList(keyFields);
  for (TField* f : fields)
    if (f->FieldNo() <= 0) throw EDatabaseError(f->FieldName() + " is not a valid locate field.");
  TDataSetState saved = SetTempState(TDataSetState::dsFilter);
  bool found = false;
  try {
    InternalInitRecord(filterBuffer_.data());
    for (size_t i = 0; i < fields.size(); ++i) {
      const Variant& v = fields.size() == 1 ? keyValues : keyValues.AsArray().at(i);
      if (v.IsNull())
        fields[i]->Clear();
      else
        fields[i]->SetAsVariant(v);
    }
    int partial = 0;
    if (options.loPartialKey && fields.back()->DataType() == TFieldType::ftString)
      partial = int(fields.back()->AsString().size());
    std::vector<int> numbers;
    for (TField* f : fields) numbers.push_back(f->FieldNo() - 1);
    std::vector<int> ordered = numbers;
    int index = iface_.FindIndexForFields(ordered, options.loCaseInsensitive);
    if (index >= 0 && options.loPartialKey && (iface_.IndexInfo(index).options & 2) != 0) index = -1;
    if (index >= 0) {
      numbers = ordered;
      // Indexes break ties by the primary key, which compares letter case.
      // Searched in capitals (the smallest spelling of a to z), the key lands
      // on the first entry that equals it in any case, not after some of them.
      if (options.loCaseInsensitive)
        for (TField* f : fields) {
          if (f->DataType() != TFieldType::ftString || filterBuffer_[size_t(f->FieldNo() - 1)] != 1) continue;
          const FieldInfoResult& info = fieldInfo_[size_t(f->FieldNo() - 1)];
          for (int i = 0; i < info.size; ++i) {
            uint8_t& c = filterBuffer_[size_t(info.offset + i)];
            if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
          }
        }
    }
    if (moveCursor) {
      RestoreState(saved);
      DoBeforeScroll();
      SetTempState(TDataSetState::dsFilter);
    }
    found = iface_.LocateByFields(numbers, filterBuffer_.data(), moveCursor, options.loCaseInsensitive,
                                  partial, index);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return found;
}

bool TMiniTable::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  bool found = LocateRecord(keyFields, keyValues, options, true);
  if (found) {
    Resync(ResyncMode::kExactCenter);
    DoAfterScroll();
  }
  return found;
}

Variant TMiniTable::Lookup(const std::string& keyFields, const Variant& keyValues,
                           const std::string& resultFields) {
  if (!LocateRecord(keyFields, keyValues, {}, false)) return {};
  // The engine left the found record's image in the filter buffer.
  GetCalcFields(filterBuffer_.data());
  return FieldValuesIn(TDataSetState::dsFilter, resultFields);
}

// --- Filters -------------------------------------------------------------------------------------

void TMiniTable::ActivateExpression(bool on) {
  TFilterOptions o = FilterOptions();
  try {
    expr_.Activate(on, Filter(), TExprFilter::FlagsFor(o.foCaseInsensitive, o.foNoPartialCompare),
                   filterFields_);
  } catch (const EDatabaseError&) {
    throw;
  } catch (const Exception& e) {
    throw EDatabaseError(e.Message());
  }
}

FilterField TMiniTable::FilterFields::FindField(const std::string& name) {
  TField& f = table_.FieldByName(name);
  FilterField r;
  r.id = f.Index();
  r.isData = f.IsDataField();
  r.name = f.FieldName();
  switch (f.DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
      r.type = FilterFieldType::kString;
      break;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
      r.type = FilterFieldType::kInteger;
      break;
    case TFieldType::ftBoolean:
      r.type = FilterFieldType::kBoolean;
      break;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
      r.type = FilterFieldType::kFloat;
      break;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
      r.type = FilterFieldType::kDateTime;
      break;
    default:
      r.type = FilterFieldType::kOther;
  }
  return r;
}

Variant TMiniTable::FilterFields::FieldValue(int id) {
  return table_.Fields().at(size_t(id))->AsVariant();
}

void TMiniTable::RefreshFiltering() {
  iface_.SetFiltering(false);
  iface_.SetActiveFilters(onFilterAssigned_, ExpressionActive());
  if (onFilterAssigned_ || ExpressionActive()) iface_.SetFiltering(true);
}

bool TMiniTable::ExpressionCallback(const uint8_t* image) {
  TDataSetState saved = SetTempState(TDataSetState::dsFilter);
  bool result = false;
  try {
    std::fill(filterBuffer_.begin(), filterBuffer_.end(), 0);
    std::memcpy(filterBuffer_.data(), image, size_t(recordLength_));
    result = expr_.Evaluate(filterFields_);
  } catch (...) {
    HandleException();
    result = false;
  }
  RestoreState(saved);
  return result;
}

bool TMiniTable::RecordCallback(const uint8_t* image) {
  TDataSetState saved = SetTempState(TDataSetState::dsFilter);
  bool accept = true;
  try {
    std::fill(filterBuffer_.begin(), filterBuffer_.end(), 0);
    std::memcpy(filterBuffer_.data(), image, size_t(recordLength_));
    if (OnFilterRecord()) OnFilterRecord()(*this, accept);
  } catch (...) {
    HandleException();
  }
  RestoreState(saved);
  return accept;
}

void TMiniTable::SetFilteredValue(bool on) {
  if (!Active()) {
    TDataSet::SetFilteredValue(on);
    return;
  }
  CheckBrowseMode();
  if (on != Filtered()) {
    ActivateExpression(on);
    iface_.SetActiveFilters(onFilterAssigned_, ExpressionActive());
    // Engine filtering needs at least one filter; without one nothing hides.
    iface_.SetFiltering(on && (onFilterAssigned_ || ExpressionActive()));
    TDataSet::SetFilteredValue(on);
  }
  First();
  NotifyRowsReset();
}

void TMiniTable::SetFilterText(const std::string& text) {
  if (!Active() || !Filtered()) {
    TDataSet::SetFilterText(text);
    return;
  }
  CheckBrowseMode();
  if (text != Filter()) {
    std::string old = Filter();
    TDataSet::SetFilterText(text);
    try {
      ActivateExpression(true);
    } catch (...) {
      TDataSet::SetFilterText(old);
      try {
        ActivateExpression(true);
      } catch (...) {
      }
      throw;
    }
    RefreshFiltering();
  }
  First();
  NotifyRowsReset();
}

void TMiniTable::SetFilterOptionsValue(TFilterOptions options) {
  if (!Active() || !Filtered()) {
    TDataSet::SetFilterOptionsValue(options);
    return;
  }
  CheckBrowseMode();
  if (!(options == FilterOptions())) {
    TDataSet::SetFilterOptionsValue(options);
    ActivateExpression(true);
    RefreshFiltering();
  }
  First();
  NotifyRowsReset();
}

void TMiniTable::SetOnFilterRecordValue(FilterRecordEvent handler) {
  onFilterAssigned_ = bool(handler);
  if (!Active()) {
    TDataSet::SetOnFilterRecordValue(std::move(handler));
    return;
  }
  CheckBrowseMode();
  TDataSet::SetOnFilterRecordValue(std::move(handler));
  if (Filtered()) {
    RefreshFiltering();
    First();
  }
}

bool TMiniTable::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  bool filtered = Filtered();
  try {
    if (!filtered) {
      ActivateExpression(true);
      RefreshFiltering();
    }
    if (goForward)
      restart ? iface_.First() : iface_.Next();
    else
      restart ? iface_.Last() : iface_.Prior();
  } catch (...) {
    if (!filtered) {
      iface_.SetFiltering(false);
      ActivateExpression(false);
    }
    throw;
  }
  bool found = iface_.Found() && iface_.HasCurrentRecord();
  if (!filtered) {
    iface_.SetFiltering(false);
    ActivateExpression(false);
  }
  SetFound(found);
  if (found) {
    Resync(ResyncMode::kExactCenter);
    DoAfterScroll();
  } else {
    CursorPosChanged();
  }
  return found;
}

// --- Master-detail --------------------------------------------------------------------------------

void TMiniTable::MasterChanged() {
  if (!Active() || !iface_.IsOpen()) return;
  const std::vector<TField*>& master = masterLink_.Fields();
  if (master.empty()) return;
  CheckBrowseMode();
  std::vector<std::string> values;
  for (size_t i = 0; i < master.size() && i < kMaxMasterValues; ++i)
    values.push_back(master[i]->AsString().substr(0, kMaxMasterValueLength));
  int last = int(values.size()) - 1;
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
