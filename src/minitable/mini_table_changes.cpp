// TMiniTable: changing records: insert, edit, post, cancel, delete and
// emptying the table.
#include <cstring>

#include "common/byte_order.h"
#include "minitable/mini_table.h"

namespace hf {

// --- Changing records ---------------------------------------------------------------------

bool TMiniTable::GetCanModify() {
  // The base asks this before an edit, and the position of the active record is kept so that
  // InternalCancel can return to it. The -1 that InternalInitRecord gives a new record fails the p
  // > 0 test, so the last real position stays.
  TRecordBuffer b = ActiveBuffer();
  if (b && Active() && !IsEmpty()) {
    int32_t p = BufferPosition(b);
    if (p > 0) savedPosition_ = p;
  }
  return writable_ && !readOnly_;
}

void TMiniTable::InternalInitRecord(TRecordBuffer buffer) {
  // Clears the whole buffer, including calculated fields and flags behind the record; this has to
  // come before the -1 values are written.
  std::memset(buffer, 0, size_t(bufferSize_));
  iface_.InitRecord(buffer);
  PutI32(buffer + PositionOffset(), -1);
  // A new record has no record number yet; its blobs are cached for -1.
  PutI32(buffer + BookmarkOffset(), -1);
  PutI32(buffer + BookmarkOffset() + 4, -1);
  for (TField* f : Fields()) {
    // Calculated fields have no FieldNo above 0 and so no place in the record image.
    if (f->FieldNo() <= 0 || f->DefaultExpression().empty()) continue;
    int maxLength = f->DataType() == TFieldType::ftString ? f->Size() : -1;
    iface_.TextToField(f->DefaultExpression(), f->FieldNo() - 1, buffer, maxLength);
  }
}

void TMiniTable::InternalEdit() {
  TRecordBuffer b = ActiveBuffer();
  // The flag byte is 0 for a plain record, 1 during an edit and 2 after a delete, so both of the
  // latter are refused here.
  if (b[EditFlagOffset()] != 0) throw EDatabaseError("That record is already locked");
  try {
    iface_.BeginEdit();
  } catch (const EDatabaseError&) {
    throw;
  } catch (const Exception& e) {
    // Engine errors reach callers as EDatabaseError, with the text kept.
    throw EDatabaseError(e.Message());
  }
  b[EditFlagOffset()] = 1;
}

void TMiniTable::InternalPost() {
  TRecordBuffer b = ActiveBuffer();
  // Post and Append write the image handed over here, so it must go first.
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
  // The engine returns to the position kept before the edit; Resync then settles it on a record
  // that passes the filters.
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

}  // namespace hf
