// TDataSet: changing records: edit, insert, append, post, cancel and delete.
#include <vector>

#include "dataset/data_set.h"
#include "dataset/typed_fields.h"

namespace hf {

// --- Changing records ------------------------------------------------------------

bool TDataSet::HandleError(const ErrorEvent& handler, const EDatabaseError& e) {
  // With no handler the result is false, and the caller's bare throw re-raises the original error.
  // A handler that leaves the action at daFail has the same effect. Only daRetry returns true,
  // which sends the caller's loop round for another attempt.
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
  // With no record to edit, the call becomes an insert, so the dataset ends in dsInsert rather
  // than dsEdit.
  if (recordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  if (BeforeEdit) BeforeEdit(*this);
  // The cursor may stand on another buffer of the window, so it is placed on the active record
  // before the component acts on it.
  UpdateCursorPos();
  for (;;) {
    try {
      InternalEdit();
      break;
    } catch (const EDatabaseError& e) {
      if (!HandleError(OnEditError, e)) throw;
    }
  }
  // The state changes only after InternalEdit has succeeded; an error that is not retried leaves
  // the dataset browsing.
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
  // dsInsert is set before OnNewRecord runs, so the handler's field writes go to the new record.
  // If it throws, the insert is undone and Resync rebuilds the window without the new buffer.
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
  // Cleared after OnNewRecord, so defaults assigned there do not count as changes: CheckBrowseMode
  // cancels such an untouched insert instead of posting it.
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
    // Taken before the buffers move, because the new record will carry the bookmark of the record
    // it is inserted in front of.
    before = GetBookmark();
  }
  // The buffer after the last filled one becomes the active one, and the rows from there on shift
  // down. With 3 rows and row 1 active, buffer 3 moves to index 1 and old rows 1 and 2 become 2
  // and 3.
  MoveBuffer(recordCount_, activeRecord_);
  TRecordBuffer b = ActiveBuffer();
  InitRecord(b);
  if (recordCount_ == 0)
    SetBookmarkFlag(b, TBookmarkFlag::bfBOF);
  else if (!before.empty())
    SetBookmarkData(b, before.data());
  // In a full window the count stays the same, since the last row was pushed into the spare slot.
  if (recordCount_ < bufferCount_) ++recordCount_;
  // The buffers have shifted, so the remembered index no longer names the cursor's record.
  CursorPosChanged();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  InternalLast();
  // Stops one short of the window size to leave a slot for the new record. With bufferCount_ 5, at
  // most 4 existing rows are fetched and the new one lands at index 4.
  while (recordCount_ < bufferCount_ - 1 && GetPriorRecord()) {
  }
  TRecordBuffer b = buffers_[size_t(recordCount_)];
  InitRecord(b);
  // Replaces the bfInserted flag that InitRecord has just set.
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
  // Runs first because it raises outside the edit, insert and key states, and because it brings
  // pending control values into the record before BeforePost and the required-field check see
  // them.
  UpdateRecord();
  if (state_ == TDataSetState::dsSetKey) {
    SetState(TDataSetState::dsBrowse);
    return;
  }
  DataEvent(TDataEvent::deCheckBrowseMode);
  if (BeforePost) BeforePost(*this);
  CheckRequiredFields();
  UpdateCursorPos();
  // Saved here because SetState overwrites state_ before NotifyRowChanges needs to know whether
  // this was an edit or an insert.
  TDataSetState change = state_;
  RowSnapshot before = SnapshotRows();
  for (;;) {
    try {
      InternalPost();
      break;
    } catch (const EDatabaseError& e) {
      // Rethrowing here skips the switch to dsBrowse, so the record stays pending and can be
      // corrected and posted again.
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
  // A record not yet stored has nothing to delete, so a pending insert is just cancelled.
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
  // dsInactive stands for a deletion here; state_ would not do, as Delete can also be called while
  // editing.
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
      // Must come before the test of modified_, since values still held in controls may be what
      // modifies the record.
      UpdateRecord();
      if (modified_)
        Post();
      else
        Cancel();
      break;
    case TDataSetState::dsSetKey:
      Post();
      break;
    default:
      break;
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
  // Field writes need an edit state and go to the active buffer, which is now the new record's.
  SetState(TDataSetState::dsInsert);
  try {
    // Surplus values are ignored, and fields without a value keep what InitRecord gave them: {5,
    // null} on three fields sets only the first.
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

}  // namespace hf
