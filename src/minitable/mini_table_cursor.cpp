// TMiniTable: record buffers, navigation and bookmarks.
#include <cstring>

#include "common/byte_order.h"
#include "minitable/mini_table.h"
#include "minitable/mini_table_internal.h"

namespace hf {

// --- Buffers -------------------------------------------------------------------------

TRecordBuffer TMiniTable::AllocRecordBuffer() {
  // The empty parentheses zero the memory, so every presence byte starts as null.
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
  // Calculated values start one spare byte after the record; zeroing them makes each one null,
  // since a slot begins with its own presence byte.
  std::memset(buffer + recordLength_ + 1, 0, size_t(CalcFieldsSize()));
}

TRecordBuffer TMiniTable::BufferForState() {
  // The dataset state alone decides which buffer a field reads or writes. Filters, key entry and
  // old values rely on this: they switch the state and then use the ordinary field code. A null
  // result means there is no record, which GetFieldData reports as a null field.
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
  // Filter setup waits for the first fetch, because the expression must be active before the
  // engine looks for the first record that passes.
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
      // After First the engine already stands on the record to deliver, so stepping would skip it.
      // With records 1, 2, 3, InternalFirst followed by gmNext gives 1, and the next gmNext steps
      // to 2.
      if (lastNavigation_ != Navigation::kFirst) iface_.Next();
      lastNavigation_ = Navigation::kNone;
      if (iface_.Eof() || !iface_.HasCurrentRecord()) return TGetResult::grEOF;
      break;
    case TGetMode::gmPrior:
      // The mirror case: after InternalLast the last record is delivered without a step back.
      if (lastNavigation_ != Navigation::kLast) iface_.Prior();
      lastNavigation_ = Navigation::kNone;
      if (iface_.Bof() || !iface_.HasCurrentRecord()) return TGetResult::grBOF;
      break;
  }
  iface_.GetCurrentImage(buffer);
  // gmCurrent arrives here with the marker possibly still set. The record has now been delivered,
  // so the next gmNext or gmPrior must really step.
  lastNavigation_ = Navigation::kNone;
  PutI32(buffer + PositionOffset(), iface_.Position());
  buffer[EditFlagOffset()] = 0;
  buffer[BookmarkFlagOffset()] = uint8_t(TBookmarkFlag::bfCurrent);
  int32_t n = iface_.CurrentRecordNumber();
  // The record number is stored twice to fill the 8 bytes of the bookmark; only the first four are
  // read back.
  PutI32(buffer + BookmarkOffset(), n);
  PutI32(buffer + BookmarkOffset() + 4, n);
  // Comes last, since calculating may read the stored fields and position filled in above.
  GetCalcFields(buffer);
  return TGetResult::grOK;
}

bool TMiniTable::GetRecordAt(int row, TRecordBuffer buffer) {
  // The engine positions by number within the range and filter: step there
  // and back, keeping what the next fetch expects.
  int saved = iface_.Position();
  // The marker has to survive along with the position, or a pending first or last record would be
  // skipped by the next fetch.
  Navigation savedNavigation = lastNavigation_;
  bool found = false;
  try {
    if (saved == 0) iface_.First();
    // Rows count from 0 and engine positions from 1, so row 0 asks for position 1. The position is
    // compared afterwards because a row beyond the end must count as not found.
    iface_.MoveToPosition(row + 1);
    found = iface_.HasCurrentRecord() && iface_.Position() == row + 1;
    if (found) {
      // Also leaves the edit flag at 0 and the calculated fields null; they are not computed here.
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
  // A saved position of 0 means there was no place to return to, so only the marker is restored.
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
  // InternalCancel goes back to this position.
  savedPosition_ = p;
}

int TMiniTable::GetRecordCount() {
  return iface_.RecordCount();
}

int TMiniTable::GetRecNo() {
  // Both ends at once means the engine has no records to number.
  if (iface_.Bof() && iface_.Eof()) return -1;
  TRecordBuffer b = ActiveBuffer();
  return b ? BufferPosition(b) : -1;
}

void TMiniTable::SetRecNoValue(int n) {
  // MoveBy takes a distance: from record 3, asking for 10 moves by 7.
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
  // A negative number, such as the -1 of a new record, is passed over silently and the cursor
  // stays where it is; only a real number that cannot be reached throws.
  int32_t n = GetI32(bookmark);
  if (n >= 0 && !iface_.GotoRecord(n))
    throw EDatabaseError("The bookmarked record is unavailable or deleted");
}

bool TMiniTable::BookmarkValid(const TBookmark& bookmark) {
  // Four bytes are the least that hold a record number.
  if (bookmark.size() < 4 || !iface_.IsOpen()) return false;
  int32_t n = GetI32(bookmark.data());
  return n >= 0 && iface_.RecordReadable(n) >= 0;
}

int TMiniTable::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // The result tells only equal (0) from different (1) and gives no order. Two empty bookmarks are
  // equal, and an empty one differs from a filled one.
  if (a.empty() || b.empty()) return a.empty() && b.empty() ? 0 : 1;
  if (a == b || (a.size() >= 4 && b.size() >= 4 && GetI32(a.data()) == GetI32(b.data()))) return 0;
  return 1;
}

}  // namespace hf
