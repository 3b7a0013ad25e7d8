/*
 * Reads and writes a blob field directly in the byte vector the dataset caches for it, with a
 * position of its own. Writing changes that vector at once, while the field is told of the change
 * when the stream is destroyed.
 */
#include "tableengine/edb_blob_stream.h"

#include <algorithm>
#include <cstring>

#include "tableengine/edb_table.h"

namespace hf {

TEdbBlobStream::TEdbBlobStream(DOdarEvuzivo& table, TField& field, TBlobStreamMode mode)
    : table_(table), field_(field), mode_(mode) {
  bool writing = mode != TBlobStreamMode::bmRead;
  if (writing && table.IsReadOnlyTable())
    throw EDatabaseError("Error in TEdbBlobStream.Create - Dataset is read only!");
  if (writing && !IsEditState(table.State())) throw EDatabaseError("Dataset not in edit or insert mode");
  value_ = &table.CachedBlob(field, mode == TBlobStreamMode::bmWrite);
  if (mode == TBlobStreamMode::bmWrite) {
    value_->clear();
    // Opening with bmWrite already counts as a change, so a stream destroyed without any Write
    // still leaves the field emptied and reported as modified.
    written_ = true;
  }
}

TEdbBlobStream::~TEdbBlobStream() {
  if (!written_) return;
  // An exception must not leave a destructor, so failures go to the table's handler.
  try {
    if (auto* blob = dynamic_cast<TBlobField*>(&field_)) blob->SetModified(true);
    table_.CloseBlob(field_);
    table_.DataEvent(TDataEvent::deFieldChange, &field_);
  } catch (...) {
    table_.HandleException();
  }
}

int64_t TEdbBlobStream::Read(void* buffer, int64_t count) {
  // Clamped to what is left: with 10 bytes, position 8 and count 5 it reads 2. A position past the
  // end or a negative count reads 0.
  int64_t n = std::clamp<int64_t>(int64_t(value_->size()) - position_, 0, std::max<int64_t>(count, 0));
  if (n > 0) std::memcpy(buffer, value_->data() + position_, size_t(n));
  position_ += n;
  return n;
}

int64_t TEdbBlobStream::Write(const void* buffer, int64_t count) {
  if (mode_ == TBlobStreamMode::bmRead)
    throw EDatabaseError("Error in TEdbBlobStream.Write - blob stream is read only!");
  if (count <= 0) return 0;
  size_t end = size_t(position_ + count);
  // A write past the end fills the gap with zeros: 4 bytes, position 6 and count 2 give 8 bytes,
  // with bytes 4 and 5 zero.
  if (value_->size() < end) value_->resize(end);
  std::memcpy(value_->data() + position_, buffer, size_t(count));
  position_ += count;
  written_ = true;
  return count;
}

int64_t TEdbBlobStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = origin == SeekOrigin::kBegin     ? 0
                 : origin == SeekOrigin::kCurrent ? position_
                                                  : int64_t(value_->size());
  position_ = std::max<int64_t>(0, base + offset);
  return position_;
}

}  // namespace hf
