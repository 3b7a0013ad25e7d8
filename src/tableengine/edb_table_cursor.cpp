// DOdarEvuzivo: record buffers, navigation over the visible list and
// bookmarks.
#include <algorithm>
#include <cstring>

#include "common/byte_order.h"
#include "tableengine/edb_table.h"
#include "tableengine/edb_table_internal.h"

namespace hf {

// --- Buffers and navigation -------------------------------------------------------------

TRecordBuffer DOdarEvuzivo::AllocRecordBuffer() {
  // The empty parentheses zero the whole buffer. The caller owns it and gives it back through
  // FreeRecordBuffer, which also nulls the caller's pointer.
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

// Takes a physical record number, not a position in visible_. Past the recordSize_ bytes of the
// record image come the row id (four bytes) and the bookmark flag (one byte). The image must be
// copied first, because the row id is read out of it, and the calculated area is cleared before
// GetCalcFields so that no value of an earlier record shows through.
void DOdarEvuzivo::FillBuffer(TRecordBuffer buffer, int32_t recNo) {
  std::memcpy(buffer, table_->RecordPtr(recNo), recordSize_);
  std::memset(buffer + recordSize_, 0, kBufferExtra);
  PutI32(buffer + recordSize_, table_->Layout().RowId(buffer));
  buffer[recordSize_ + 4] = uint8_t(TBookmarkFlag::bfCurrent);
  ClearCalcFields(buffer);
  GetCalcFields(buffer);
}

// position_ is an index into visible_, with -1 standing before the first record and the list size
// standing after the last. The fetch starts from there and leaves position_ on the record it ends
// at, or on one of the two end marks.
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
        // The list is built on demand, so entry p + 1 must be asked for before the end test: from
        // p = -1 this asks for one entry, from p = 4 for six.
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
        // The minimum covers a position at or beyond the end: with five records and p = 5 the step
        // back gives 4, the last record.
        p = std::min(p, size) - 1;
        break;
      case TGetMode::gmCurrent:
        if (p < 0 || p >= size) return TGetResult::grError;
        break;
    }
    position_ = p;
    FillBuffer(buffer, visible_[size_t(p)]);
    // A record the handler rejects is passed over by going round the loop in the same direction
    // from the new p. For gmCurrent there is no direction to go in, so it has to return or the
    // loop would never end.
    if (handler && !AcceptedByHandler(buffer)) {
      if (mode == TGetMode::gmCurrent) return TGetResult::grError;
      continue;
    }
    cursorRowId_ = BufferRowId(buffer);
    return TGetResult::grOK;
  }
}

// Reads the row at a given visible position without moving position_ to it. A row outside the list
// gives false, not an exception.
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
  // The end is only known once the list is complete; a following gmPrior then lands on the last
  // entry.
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
  // Record numbers run from 1, positions from 0. A number out of range is ignored and the cursor
  // stays.
  if (n < 1 || n > int(visible_.size())) return;
  MoveToPosition(n - 1);
}

void DOdarEvuzivo::MoveToPosition(int position) {
  DoBeforeScroll();
  // The position must be a valid index into visible_, as it isn't checked here. It is set together
  // with the row id before Resync, since GetRecord starts from position_.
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
    // The fallback is taken from the cursor's old position, not from the bookmark: 7 in a list of
    // five becomes 4, and -1 becomes 0.
    p = std::clamp(position_, 0, int(visible_.size()) - 1);
  }
  position_ = p;
  cursorRowId_ = table_->Layout().RowId(table_->RecordPtr(visible_[size_t(p)]));
}

bool DOdarEvuzivo::BookmarkValid(const TBookmark& bookmark) {
  if (bookmark.size() < 4 || !table_) return false;
  RefreshIfChanged();
  // A row that still exists but is filtered out of the visible list counts as not valid.
  return PositionOfRowId(GetI32(bookmark.data()), position_) >= 0;
}

int DOdarEvuzivo::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  bool missingA = a.size() < 4, missingB = b.size() < 4;
  // Bookmarks too short to hold a row id compare equal to each other and sort after full ones.
  // Full ones compare by row id, which need not follow the order of the current index.
  if (missingA || missingB) return missingA == missingB ? 0 : (missingA ? 1 : -1);
  int32_t x = GetI32(a.data()), y = GetI32(b.data());
  return x == y ? 0 : (x < y ? -1 : 1);
}

}  // namespace hf
