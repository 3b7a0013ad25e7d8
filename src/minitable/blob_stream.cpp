/*
 * Binds a blob field to the engine's cached value, then reads, writes and seeks over it from one
 * shared position. The constructor throws unless it obtains that value, so later calls use the
 * pointer untested. A flag set by writing makes the destructor report the change.
 */
#include "minitable/blob_stream.h"

#include <algorithm>

#include "minitable/mini_table.h"

namespace hf {

TBlobStream::TBlobStream(TField& field, TBlobStreamMode mode)
    : field_(field), table_(dynamic_cast<TMiniTable*>(field.DataSet())) {
  if (!table_) throw EDatabaseError("Blob data cannot be accessed");
  if (table_->State() == TDataSetState::dsFilter)
    throw EDatabaseError("Unable to access blob fields in filter mode");
  TRecordBuffer buffer = table_->BufferForState();
  // The engine counts fields from 0, so FieldNo 3 asks for field 2.
  if (buffer && field.FieldNo() > 0)
    blob_ = table_->Engine().FetchBlob(field.FieldNo() - 1, table_->BufferRecordNumber(buffer), buffer);
  if (!blob_) throw EDatabaseError("Blob data cannot be accessed");
  auto* blobField = dynamic_cast<TBlobField*>(&field);
  bool modified = blobField && blobField->Modified();
  // A field already marked modified skips both checks.
  if (!modified && mode != TBlobStreamMode::bmRead) {
    if (field.ReadOnly()) throw EDatabaseError("Field '" + field.DisplayName() + "' cannot be modified");
    if (!IsEditState(table_->State())) throw EDatabaseError("Dataset not in edit or insert mode");
  }
  if (mode == TBlobStreamMode::bmWrite) {
    blob_->Clear();
    // Emptying counts as a write, reported even if Write is never called.
    written_ = true;
  }
}

TBlobStream::~TBlobStream() {
  if (!written_) return;
  try {
    if (auto* blobField = dynamic_cast<TBlobField*>(&field_)) blobField->SetModified(true);
    table_->DataEvent(TDataEvent::deFieldChange, &field_);
  } catch (...) {
    // An exception leaving the destructor would end the program.
    table_->HandleException();
  }
}

int64_t TBlobStream::Read(void* buffer, int64_t count) {
  int64_t n = blob_->Read(position_, static_cast<uint8_t*>(buffer), count);
  // A negative result is returned without moving the position.
  position_ += std::max<int64_t>(0, n);
  return n;
}

int64_t TBlobStream::Write(const void* buffer, int64_t count) {
  int64_t n = blob_->Write(position_, static_cast<const uint8_t*>(buffer), count);
  position_ += std::max<int64_t>(0, n);
  written_ = true;
  return n;
}

int64_t TBlobStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = origin == SeekOrigin::kBegin     ? 0
                 : origin == SeekOrigin::kCurrent ? position_
                                                  : blob_->Length();
  // Stops at 0 with no upper limit: from 10, offset -15 gives 0.
  position_ = std::max<int64_t>(0, base + offset);
  return position_;
}

}  // namespace hf
