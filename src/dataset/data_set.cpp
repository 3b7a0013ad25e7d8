#include "dataset/data_set.h"

#include <algorithm>

#include "common/ascii_case.h"
#include "dataset/data_source.h"
#include "dataset/typed_fields.h"

namespace hf {

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
  // Components close themselves in their own destructor (InternalClose is
  // theirs); here only what the framework owns is released.
  for (TDataSource* s : std::vector<TDataSource*>(dataSources_)) s->SetDataSet(nullptr);
}

// --- Opening and closing ------------------------------------------------------

void TDataSet::SetActive(bool on) {
  if (on == Active()) return;
  if (on) {
    if (BeforeOpen) BeforeOpen(*this);
    OpenCursor();
    SetState(TDataSetState::dsBrowse);
    NotifyRowsReset();
    if (AfterOpen) AfterOpen(*this);
    if (!IsEmpty()) DoAfterScroll();
  } else {
    if (BeforeClose) BeforeClose(*this);
    SetState(TDataSetState::dsInactive);
    CloseCursor();
    NotifyRowsReset();
    if (AfterClose) AfterClose(*this);
  }
}

void TDataSet::OpenCursor() {
  state_ = TDataSetState::dsOpening;
  try {
    InternalOpen();
    int wanted = 1;
    for (TDataSource* s : dataSources_)
      for (TDataLink* l : s->Links()) wanted = std::max(wanted, l->BufferCount());
    AllocateBuffers(wanted);
    ClearBuffers();
    state_ = TDataSetState::dsBrowse;
    while (recordCount_ < bufferCount_ && GetNextRecord()) {
    }
    bof_ = true;
    eof_ = recordCount_ == 0;
  } catch (...) {
    state_ = TDataSetState::dsInactive;
    FreeBuffers();
    try {
      InternalClose();
    } catch (...) {
    }
    throw;
  }
  state_ = TDataSetState::dsInactive;  // SetState announces browse
}

void TDataSet::CloseCursor() {
  FreeBuffers();
  InternalClose();
  bof_ = eof_ = true;
  modified_ = false;
}

void TDataSet::AllocateBuffers(int count) {
  FreeBuffers();
  bufferCount_ = count;
  buffers_.reserve(size_t(count) + 1);
  for (int i = 0; i <= count; ++i) buffers_.push_back(AllocRecordBuffer());
  rowBuffer_ = AllocRecordBuffer();
}

void TDataSet::FreeBuffers() {
  for (TRecordBuffer& b : buffers_) FreeRecordBuffer(b);
  buffers_.clear();
  if (rowBuffer_) FreeRecordBuffer(rowBuffer_);
  rowBuffer_ = nullptr;
  bufferCount_ = 0;
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  calcBuffer_ = nullptr;
}

void TDataSet::ClearBuffers() {
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
}

void TDataSet::UpdateBufferCount() {
  int wanted = 1;
  for (TDataSource* s : dataSources_)
    for (TDataLink* l : s->Links()) wanted = std::max(wanted, l->BufferCount());
  if (!Active() || buffers_.empty() || wanted == bufferCount_) return;
  if (state_ != TDataSetState::dsBrowse) return;  // applied after the pending change
  bool hadRecords = recordCount_ > 0;
  if (hadRecords) UpdateCursorPos();
  while (bufferCount_ < wanted) {
    buffers_.push_back(AllocRecordBuffer());
    ++bufferCount_;
  }
  while (bufferCount_ > wanted) {
    // Keep the active buffer: release one that is not it.
    int victim = activeRecord_ == bufferCount_ ? 0 : bufferCount_;
    FreeRecordBuffer(buffers_[size_t(victim)]);
    buffers_.erase(buffers_.begin() + victim);
    if (victim < activeRecord_) --activeRecord_;
    --bufferCount_;
  }
  recordCount_ = std::min(recordCount_, bufferCount_);
  activeRecord_ = std::min(activeRecord_, std::max(0, recordCount_ - 1));
  if (hadRecords) Resync(ResyncMode::kDefault);
}

void TDataSet::SetState(TDataSetState state) {
  if (state_ == state) return;
  state_ = state;
  modified_ = false;
  DataEvent(TDataEvent::deUpdateState);
}

TDataSetState TDataSet::SetTempState(TDataSetState state) {
  TDataSetState saved = state_;
  state_ = state;
  return saved;
}

void TDataSet::RestoreState(TDataSetState state) { state_ = state; }

Variant TDataSet::FieldValuesIn(TDataSetState state, const std::string& fieldNames) {
  TDataSetState saved = SetTempState(state);
  Variant result;
  try {
    std::vector<TField*> fields = GetFieldList(fieldNames);
    if (fields.size() == 1) {
      result = fields[0]->AsVariant();
    } else {
      std::vector<Variant> values;
      for (TField* f : fields) values.push_back(f->AsVariant());
      result = Variant(std::move(values));
    }
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return result;
}

void TDataSet::CheckActive() const {
  if (!Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckInactive() const {
  if (Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
}

void TDataSet::CheckEditState() const {
  if (!IsEditState(state_)) throw EDatabaseError("Dataset not in edit or insert mode");
}

TRecordBuffer TDataSet::ActiveBuffer() const {
  if (buffers_.empty()) return nullptr;
  return buffers_[size_t(activeRecord_)];
}

int TDataSet::SetActiveRecordIndex(int index) {
  int old = activeRecord_;
  if (index >= 0 && index < std::max(recordCount_, 1)) activeRecord_ = index;
  return old;
}

// --- The buffer window --------------------------------------------------------

void TDataSet::MoveBuffer(int from, int to) {
  if (from == to) return;
  TRecordBuffer b = buffers_[size_t(from)];
  buffers_.erase(buffers_.begin() + from);
  buffers_.insert(buffers_.begin() + to, b);
}

void TDataSet::SetCurrentRecord(int index) {
  if (currentRecord_ == index) return;
  TRecordBuffer b = buffers_[size_t(index)];
  switch (GetBookmarkFlag(b)) {
    case TBookmarkFlag::bfCurrent: InternalSetToRecord(b); break;
    case TBookmarkFlag::bfBOF: InternalFirst(); break;
    case TBookmarkFlag::bfEOF: InternalLast(); break;
    case TBookmarkFlag::bfInserted: break;
  }
  currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

bool TDataSet::GetNextRecord() {
  if (recordCount_ > 0) SetCurrentRecord(recordCount_ - 1);
  if (GetRecord(buffers_[size_t(recordCount_)], TGetMode::gmNext, true) != TGetResult::grOK) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    recordCount_ = 1;
    activeRecord_ = 0;
  } else if (recordCount_ < bufferCount_) {
    ++recordCount_;
  } else {
    MoveBuffer(0, recordCount_);
    if (activeRecord_ > 0) --activeRecord_;
    ++scrollShift_;
  }
  currentRecord_ = recordCount_ - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  if (recordCount_ > 0) SetCurrentRecord(0);
  if (GetRecord(buffers_[size_t(recordCount_)], TGetMode::gmPrior, true) != TGetResult::grOK) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    recordCount_ = 1;
    activeRecord_ = 0;
  } else {
    MoveBuffer(recordCount_, 0);
    if (recordCount_ < bufferCount_) ++recordCount_;
    activeRecord_ = std::min(activeRecord_ + 1, recordCount_ - 1);
    --scrollShift_;
  }
  currentRecord_ = 0;
  return true;
}

void TDataSet::Resync(ResyncMode mode) {
  bool exact = mode == ResyncMode::kExact || mode == ResyncMode::kExactCenter;
  bool center = mode == ResyncMode::kCenter || mode == ResyncMode::kExactCenter;
  int oldActive = activeRecord_;
  CursorPosChanged();
  TRecordBuffer target = buffers_[size_t(recordCount_)];
  if (exact) {
    if (GetRecord(target, TGetMode::gmCurrent, false) != TGetResult::grOK)
      throw EDatabaseError("Record not found");
  } else if (GetRecord(target, TGetMode::gmCurrent, false) != TGetResult::grOK &&
             GetRecord(target, TGetMode::gmNext, false) != TGetResult::grOK &&
             GetRecord(target, TGetMode::gmPrior, false) != TGetResult::grOK) {
    ClearBuffers();
    bof_ = eof_ = true;
    DataEvent(TDataEvent::deDataSetChange);
    return;
  }
  MoveBuffer(recordCount_, 0);
  recordCount_ = 1;
  activeRecord_ = 0;
  currentRecord_ = 0;
  int before = center ? (bufferCount_ - 1) / 2 : std::min(oldActive, bufferCount_ - 1);
  while (activeRecord_ < before && GetPriorRecord()) {
  }
  while (recordCount_ < bufferCount_ && GetNextRecord()) {
  }
  while (recordCount_ < bufferCount_ && GetPriorRecord()) {
  }
  bof_ = eof_ = false;
  DataEvent(TDataEvent::deDataSetChange);
}

// --- Navigation -----------------------------------------------------------------

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  InternalFirst();
  while (recordCount_ < bufferCount_ && GetNextRecord()) {
  }
  bof_ = true;
  eof_ = recordCount_ == 0;
  DataEvent(TDataEvent::deDataSetChange);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  InternalLast();
  while (recordCount_ < bufferCount_ && GetPriorRecord()) {
  }
  activeRecord_ = std::max(0, recordCount_ - 1);
  eof_ = true;
  bof_ = recordCount_ == 0;
  DataEvent(TDataEvent::deDataSetChange);
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  DoBeforeScroll();
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = eof_ = false;
    int oldCount = recordCount_;
    scrollShift_ = 0;
    while (distance > 0) {
      if (activeRecord_ < recordCount_ - 1) {
        ++activeRecord_;
      } else if (GetNextRecord()) {
        activeRecord_ = recordCount_ - 1;
      } else {
        eof_ = true;
        break;
      }
      --distance;
      ++moved;
    }
    while (distance < 0) {
      if (activeRecord_ > 0) {
        --activeRecord_;
      } else if (GetPriorRecord()) {
        activeRecord_ = 0;
      } else {
        bof_ = true;
        break;
      }
      ++distance;
      ++moved;
    }
    if (recordCount_ != oldCount)
      DataEvent(TDataEvent::deDataSetChange);
    else
      DataEvent(TDataEvent::deDataSetScroll, nullptr, scrollShift_);
    DoAfterScroll();
  }
  return moved;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  UpdateCursorPos();
  InternalRefresh();
  Resync(ResyncMode::kDefault);
  NotifyRowsReset();
  NotifyCurrentMoved();
}

bool TDataSet::ReadRow(int row, const std::function<void()>& read) {
  CheckActive();
  if (row < 0 || !rowBuffer_ || !GetRecordAt(row, rowBuffer_)) return false;
  GetCalcFields(rowBuffer_);
  TDataSetState saved = SetTempState(TDataSetState::dsRowRead);
  try {
    read();
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return true;
}

// --- Change events for views ---------------------------------------------------------

void TDataSet::DoAfterScroll() {
  NotifyCurrentMoved();
  if (AfterScroll) AfterScroll(*this);
}

void TDataSet::NotifyCurrentMoved() {
  if (dataSources_.empty()) return;  // nobody to tell: spare the row lookup
  int row = -1;
  if (Active() && recordCount_ > 0 && IsSequenced()) row = GetRecNo() - 1;
  DataEvent(TDataEvent::deCurrentMoved, nullptr, row < 0 ? -1 : row);
}

TDataSet::RowSnapshot TDataSet::SnapshotRows() {
  RowSnapshot r;
  if (dataSources_.empty() || !IsSequenced()) return r;
  r.count = GetRecordCount();
  r.recNo = recordCount_ > 0 && state_ != TDataSetState::dsInsert ? GetRecNo() : 0;
  return r;
}

void TDataSet::NotifyRowChanges(const RowSnapshot& before, TDataSetState change) {
  if (dataSources_.empty()) return;
  RowSnapshot after = SnapshotRows();
  if (before.count < 0 || after.count < 0) {
    NotifyRowsReset();
    return;
  }
  if (change == TDataSetState::dsInsert) {
    if (after.count == before.count + 1 && after.recNo > 0)
      DataEvent(TDataEvent::deRowInserted, nullptr, after.recNo - 1);
    else if (after.count != before.count)
      NotifyRowsReset();
    return;
  }
  bool deleted = change == TDataSetState::dsInactive;
  if (before.recNo <= 0) {
    if (after.count != before.count) NotifyRowsReset();
    return;
  }
  if (after.count == before.count - 1) {
    DataEvent(TDataEvent::deRowRemoved, nullptr, before.recNo - 1);
  } else if (deleted || after.count != before.count || after.recNo <= 0) {
    NotifyRowsReset();
  } else if (after.recNo == before.recNo) {
    DataEvent(TDataEvent::deRowChanged, nullptr, after.recNo - 1);
  } else {
    DataEvent(TDataEvent::deRowRemoved, nullptr, before.recNo - 1);
    DataEvent(TDataEvent::deRowInserted, nullptr, after.recNo - 1);
  }
}

// --- Changing records ------------------------------------------------------------

bool TDataSet::HandleError(const ErrorEvent& handler, const EDatabaseError& e) {
  if (!handler) return false;
  TDataAction action = TDataAction::daFail;
  handler(*this, e, action);
  if (action == TDataAction::daAbort) throw EAbort();
  return action == TDataAction::daRetry;
}

void TDataSet::Edit() {
  if (IsEditState(state_)) return;
  CheckActive();
  if (!GetCanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
  if (recordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  if (BeforeEdit) BeforeEdit(*this);
  UpdateCursorPos();
  for (;;) {
    try {
      InternalEdit();
      break;
    } catch (const EDatabaseError& e) {
      if (!HandleError(OnEditError, e)) throw;
    }
  }
  GetCalcFields(ActiveBuffer());
  SetState(TDataSetState::dsEdit);
  DataEvent(TDataEvent::deRecordChange);
  if (AfterEdit) AfterEdit(*this);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  if (!GetCanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
  if (BeforeInsert) BeforeInsert(*this);
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(TDataSetState::dsInsert);
  bof_ = eof_ = false;
  try {
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    InternalCancel();
    SetState(TDataSetState::dsBrowse);
    Resync(ResyncMode::kDefault);
    throw;
  }
  modified_ = false;
  DataEvent(TDataEvent::deDataSetChange);
  if (AfterInsert) AfterInsert(*this);
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  TBookmark before;
  if (recordCount_ > 0) {
    UpdateCursorPos();
    before = GetBookmark();
  }
  MoveBuffer(recordCount_, activeRecord_);
  TRecordBuffer b = ActiveBuffer();
  InitRecord(b);
  if (recordCount_ == 0)
    SetBookmarkFlag(b, TBookmarkFlag::bfBOF);
  else if (!before.empty())
    SetBookmarkData(b, before.data());
  if (recordCount_ < bufferCount_) ++recordCount_;
  CursorPosChanged();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  InternalLast();
  while (recordCount_ < bufferCount_ - 1 && GetPriorRecord()) {
  }
  TRecordBuffer b = buffers_[size_t(recordCount_)];
  InitRecord(b);
  SetBookmarkFlag(b, TBookmarkFlag::bfEOF);
  ++recordCount_;
  activeRecord_ = recordCount_ - 1;
  CursorPosChanged();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, TBookmarkFlag::bfInserted);
}

void TDataSet::DoOnNewRecord() {
  if (OnNewRecord) OnNewRecord(*this);
}

void TDataSet::CheckRequiredFields() {
  for (TField* f : fieldList_) {
    if (f->Required() && !f->ReadOnly() && f->IsDataField() && f->IsNull()) {
      f->FocusControl();
      throw EDatabaseError("Field '" + f->DisplayName() + "' must have a value");
    }
  }
}

void TDataSet::UpdateRecord() {
  if (!IsEditState(state_) && state_ != TDataSetState::dsSetKey)
    throw EDatabaseError("Dataset not in edit or insert mode");
  DataEvent(TDataEvent::deUpdateRecord);
}

void TDataSet::Post() {
  UpdateRecord();
  if (state_ == TDataSetState::dsSetKey) {
    SetState(TDataSetState::dsBrowse);
    return;
  }
  DataEvent(TDataEvent::deCheckBrowseMode);
  if (BeforePost) BeforePost(*this);
  CheckRequiredFields();
  UpdateCursorPos();
  TDataSetState change = state_;
  RowSnapshot before = SnapshotRows();
  for (;;) {
    try {
      InternalPost();
      break;
    } catch (const EDatabaseError& e) {
      if (!HandleError(OnPostError, e)) throw;
    }
  }
  SetState(TDataSetState::dsBrowse);
  ClearBlobModified();
  Resync(ResyncMode::kDefault);
  UpdateBufferCount();
  NotifyRowChanges(before, change);
  NotifyCurrentMoved();
  if (AfterPost) AfterPost(*this);
}

void TDataSet::Cancel() {
  if (state_ == TDataSetState::dsSetKey) {
    SetState(TDataSetState::dsBrowse);
    return;
  }
  if (!IsEditState(state_)) return;
  DataEvent(TDataEvent::deCheckBrowseMode);
  if (BeforeCancel) BeforeCancel(*this);
  UpdateCursorPos();
  InternalCancel();
  SetState(TDataSetState::dsBrowse);
  ClearBlobModified();
  Resync(ResyncMode::kDefault);
  UpdateBufferCount();
  NotifyCurrentMoved();
  if (AfterCancel) AfterCancel(*this);
}

void TDataSet::Delete() {
  CheckActive();
  if (state_ == TDataSetState::dsInsert || state_ == TDataSetState::dsSetKey) {
    Cancel();
    return;
  }
  if (recordCount_ == 0) throw EDatabaseError("Cannot perform this operation on an empty dataset");
  if (!GetCanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
  DataEvent(TDataEvent::deCheckBrowseMode);
  if (BeforeDelete) BeforeDelete(*this);
  DoBeforeScroll();
  UpdateCursorPos();
  RowSnapshot before = SnapshotRows();
  for (;;) {
    try {
      InternalDelete();
      break;
    } catch (const EDatabaseError& e) {
      if (!HandleError(OnDeleteError, e)) throw;
    }
  }
  SetState(TDataSetState::dsBrowse);
  ClearBlobModified();
  Resync(ResyncMode::kDefault);
  NotifyRowChanges(before, TDataSetState::dsInactive);
  if (AfterDelete) AfterDelete(*this);
  DoAfterScroll();
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(TDataEvent::deCheckBrowseMode);
  switch (state_) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
      UpdateRecord();
      if (modified_)
        Post();
      else
        Cancel();
      break;
    case TDataSetState::dsSetKey: Post(); break;
    default: break;
  }
}

void TDataSet::AddRecord(const std::vector<Variant>& values, bool append) {
  BeginInsertAppend();
  if (!append) UpdateCursorPos();
  // The spare buffer becomes the active one; Resync rebuilds the window.
  RowSnapshot before = SnapshotRows();
  MoveBuffer(recordCount_, activeRecord_);
  TRecordBuffer b = ActiveBuffer();
  InitRecord(b);
  CursorPosChanged();
  SetState(TDataSetState::dsInsert);
  try {
    for (size_t i = 0; i < values.size() && i < fieldList_.size(); ++i)
      if (!values[i].IsNull()) fieldList_[i]->SetAsVariant(values[i]);
    CheckRequiredFields();
    InternalAddRecord(b, append);
  } catch (...) {
    SetState(TDataSetState::dsBrowse);
    ClearBlobModified();
    Resync(ResyncMode::kDefault);
    throw;
  }
  SetState(TDataSetState::dsBrowse);
  ClearBlobModified();
  Resync(ResyncMode::kDefault);
  NotifyRowChanges(before, TDataSetState::dsInsert);
  DoAfterScroll();
}

void TDataSet::ClearBlobModified() {
  for (TField* f : fieldList_)
    if (f->IsBlob()) static_cast<TBlobField*>(f)->SetModified(false);
}

// --- Fields ----------------------------------------------------------------------

TField& TDataSet::AddField(std::unique_ptr<TField> field) {
  CheckInactive();
  field->SetDataSet(this);
  fieldList_.push_back(field.get());
  fields_.push_back(std::move(field));
  return *fields_.back();
}

void TDataSet::RemoveField(TField& field) {
  CheckInactive();
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].get() == &field) {
      fieldList_.erase(fieldList_.begin() + long(i));
      fields_.erase(fields_.begin() + long(i));
      return;
    }
  }
}

TField* TDataSet::FindField(const std::string& fieldName) const {
  for (TField* f : fieldList_)
    if (AsciiEqualsIgnoringCase(f->FieldName(), fieldName)) return f;
  return nullptr;
}

TField& TDataSet::FieldByName(const std::string& fieldName) const {
  TField* f = FindField(fieldName);
  if (!f) throw EDatabaseError("Field '" + fieldName + "' not found");
  return *f;
}

TField* TDataSet::FieldByNumber(int fieldNo) const {
  for (TField* f : fieldList_)
    if (f->FieldNo() == fieldNo) return f;
  return nullptr;
}

std::vector<TField*> TDataSet::GetFieldList(const std::string& fieldNames) const {
  std::vector<TField*> out;
  for (const std::string& n : SplitFieldNames(fieldNames)) out.push_back(&FieldByName(n));
  return out;
}

void TDataSet::GetFieldNames(std::vector<std::string>& names) const {
  names.clear();
  if (!fieldList_.empty()) {
    for (TField* f : fieldList_) names.push_back(f->FieldName());
  } else {
    for (const DataFieldDef& d : fieldDefs_) names.push_back(d.name);
  }
}

void TDataSet::InitFieldDefs() { InternalInitFieldDefs(); }

void TDataSet::CreateFields() {
  for (const DataFieldDef& d : fieldDefs_) {
    auto f = CreateField(d.dataType, d.size);
    f->SetFieldName(d.name);
    f->SetFieldNo(d.fieldNo);
    f->SetRequired(d.required);
    f->SetDataSet(this);
    fieldList_.push_back(f.get());
    fields_.push_back(std::move(f));
  }
  defaultFields_ = true;
}

void TDataSet::DestroyFields() {
  if (!defaultFields_) return;
  fieldList_.clear();
  fields_.clear();
  defaultFields_ = false;
}

void TDataSet::BindFields(bool binding) {
  calcFieldsSize_ = 0;
  for (TField* f : fieldList_) {
    if (!binding) {
      if (std::find(boundByName_.begin(), boundByName_.end(), f) != boundByName_.end()) f->SetFieldNo(0);
      continue;
    }
    if (f->Calculated()) {
      f->SetOffset(calcFieldsSize_);
      calcFieldsSize_ += f->DataSize() + 1;
    } else if (f->IsDataField() && f->FieldNo() == 0) {
      const DataFieldDef& d = fieldDefs_.Get(f->FieldName());
      bool sameType = d.dataType == f->DataType() ||
                      (d.dataType == TFieldType::ftFixedChar && f->DataType() == TFieldType::ftString);
      if (!sameType)
        throw EDatabaseError("Type mismatch for field '" + f->DisplayName() + "', expecting: " +
                             FieldTypeName(f->DataType()) + " actual: " + FieldTypeName(d.dataType));
      f->SetFieldNo(d.fieldNo);
      if (f->DataType() == TFieldType::ftString && f->Size() != d.size) f->SetSize(d.size);
      boundByName_.push_back(f);
    }
  }
  if (!binding) boundByName_.clear();
}

// --- Calculated fields -------------------------------------------------------------

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (!buffer || (calcFieldsSize_ == 0 && !OnCalcFields)) return;
  TDataSetState saved = SetTempState(TDataSetState::dsCalcFields);
  TRecordBuffer savedCalc = calcBuffer_;
  calcBuffer_ = buffer;
  try {
    ClearCalcFields(buffer);
    CalculateFields(buffer);
  } catch (...) {
    calcBuffer_ = savedCalc;
    RestoreState(saved);
    throw;
  }
  calcBuffer_ = savedCalc;
  RestoreState(saved);
}

void TDataSet::CalculateFields(TRecordBuffer /*buffer*/) {
  for (TField* f : fieldList_) {
    if (f->FieldKind() != TFieldKind::fkLookup || !f->LookupDataSet || !f->LookupDataSet->Active()) continue;
    std::vector<TField*> keys = GetFieldList(f->KeyFields);
    Variant keyValue;
    if (keys.size() == 1) {
      keyValue = keys[0]->AsVariant();
    } else {
      std::vector<Variant> values;
      for (TField* k : keys) values.push_back(k->AsVariant());
      keyValue = Variant(std::move(values));
    }
    if (keyValue.IsNull()) continue;
    f->SetAsVariant(f->LookupDataSet->Lookup(f->LookupKeyFields, keyValue, f->LookupResultField));
  }
  if (AutoCalcFields && OnCalcFields) OnCalcFields(*this);
}

Variant TDataSet::GetStateFieldValue(TDataSetState state, TField& field) {
  CheckActive();
  TDataSetState saved = SetTempState(state);
  Variant v;
  try {
    v = field.AsVariant();
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return v;
}

// --- Events to data sources ----------------------------------------------------------

void TDataSet::DataEvent(TDataEvent event, TField* field, int info) {
  if (event == TDataEvent::deFieldChange && field) {
    if (field->FieldKind() == TFieldKind::fkData || field->FieldKind() == TFieldKind::fkInternalCalc)
      modified_ = true;
    if (state_ != TDataSetState::dsSetKey) {
      if (calcFieldsSize_ != 0 && AutoCalcFields && field->FieldKind() == TFieldKind::fkData)
        GetCalcFields(ActiveBuffer());
      field->Change();
    }
  }
  for (TDataSource* s : std::vector<TDataSource*>(dataSources_)) s->DataEvent(event, field, info);
}

void TDataSet::RegisterDataSource(TDataSource* source) {
  if (std::find(dataSources_.begin(), dataSources_.end(), source) == dataSources_.end())
    dataSources_.push_back(source);
}

void TDataSet::UnregisterDataSource(TDataSource* source) {
  dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), source), dataSources_.end());
}

bool TDataSet::SourceLeadsHere(const TDataSource* source) const {
  int guard = 0;
  const TDataSet* ds = source ? source->DataSet() : nullptr;
  while (ds && guard++ < 1000) {
    if (ds == this) return true;
    TDataSource* up = ds->GetDataSource();
    ds = up ? up->DataSet() : nullptr;
  }
  return false;
}

// --- Bookmarks, searching, blobs -------------------------------------------------------

TBookmark TDataSet::GetBookmark() {
  CheckActive();
  TRecordBuffer b = ActiveBuffer();
  if (recordCount_ == 0 || !b || GetBookmarkFlag(b) != TBookmarkFlag::bfCurrent) return {};
  TBookmark bm(size_t(bookmarkSize_), 0);
  GetBookmarkData(b, bm.data());
  return bm;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  Resync(ResyncMode::kExactCenter);
  DoAfterScroll();
}

bool TDataSet::Locate(const std::string&, const Variant&, TLocateOptions) {
  throw EDatabaseError("Operation not supported");
}

Variant TDataSet::Lookup(const std::string&, const Variant&, const std::string&) {
  throw EDatabaseError("Operation not supported");
}

bool TDataSet::FindRecord(bool, bool) { throw EDatabaseError("Operation not supported"); }

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField& field, TBlobStreamMode) {
  throw EDatabaseError("Blob data cannot be accessed");
}

void TDataSet::InternalHandleException() {
  try {
    throw;
  } catch (const std::exception& e) {
    if (OnException) OnException(e);
  }
}

}  // namespace hf
