// TDataSet: the window of record buffers, navigation, and the row events
// that views follow.
#include <algorithm>
#include <functional>

#include "dataset/data_set.h"

namespace hf {

// --- The buffer window --------------------------------------------------------

void TDataSet::MoveBuffer(int from, int to) {
  // The buffer is taken out before it goes back in, so `to` is its index in the finished order.
  // GetNextRecord moves 0 to recordCount_, which turns the oldest row into the spare buffer and
  // shifts the others down by one index.
  if (from == to) return;
  TRecordBuffer b = buffers_[size_t(from)];
  buffers_.erase(buffers_.begin() + from);
  buffers_.insert(buffers_.begin() + to, b);
}

// Brings the cursor to the record held in buffer `index`, so that the next relative GetRecord
// starts from there. The early return skips the move when currentRecord_ already names that
// buffer, so currentRecord_ must be kept in step with the cursor after each fetch.
void TDataSet::SetCurrentRecord(int index) {
  if (currentRecord_ == index) return;
  TRecordBuffer b = buffers_[size_t(index)];
  switch (GetBookmarkFlag(b)) {
    case TBookmarkFlag::bfCurrent:
      InternalSetToRecord(b);
      break;
    case TBookmarkFlag::bfBOF:
      InternalFirst();
      break;
    case TBookmarkFlag::bfEOF:
      InternalLast();
      break;
    case TBookmarkFlag::bfInserted:
      break;
  }
  currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

// Reads the record after the window's last one into the spare buffer at index recordCount_, so a
// failed read leaves the window's rows in place. A window with room grows by one; a full one drops
// its first row, and activeRecord_ and scrollShift_ follow the shift.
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
    // The new record lands in front, so the old rows move up one index. With 10 of 10 rows in use,
    // the last row becomes the spare buffer; activeRecord_ 4 becomes 5, but 9 stays 9 and so names
    // a different record.
    MoveBuffer(recordCount_, 0);
    if (recordCount_ < bufferCount_) ++recordCount_;
    activeRecord_ = std::min(activeRecord_ + 1, recordCount_ - 1);
    --scrollShift_;
  }
  currentRecord_ = 0;
  return true;
}

// Rebuilds the window around the cursor's record. The exact modes raise when that record can't be
// read; the others settle for the next record, then the prior one, and leave an empty window with
// bof_ and eof_ set if none of them can be read.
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
  // The number of rows wanted above the target: with bufferCount_ 10 centering gives 4, otherwise
  // the old active row is kept. The second loop fills the rows below, and the third adds earlier
  // rows when the end of the data comes before the window is full.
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
  // InternalFirst must leave the cursor ahead of the first record, because the loop begins with a
  // gmNext fetch that has to return that record.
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
  // An empty dataset gives recordCount_ 0, and max keeps the index at 0 instead of -1.
  activeRecord_ = std::max(0, recordCount_ - 1);
  eof_ = true;
  bof_ = recordCount_ == 0;
  DataEvent(TDataEvent::deDataSetChange);
  DoAfterScroll();
}

// Moves the active record by up to `distance` rows and returns the steps taken, counted as
// positive in both directions. Inside the window a step is only an index change; at its edge each
// step fetches one record. MoveBy(5) with two records left returns 2 and sets eof_.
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
    // scrollShift_ describes the move only while the row count is unchanged; a window that grew is
    // announced as refilled. A move inside the window sends a scroll of 0, which still tells links
    // that the active record is another one.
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
  // The cursor must stand on the active record before the refresh, since Resync rebuilds the
  // window from the cursor's position.
  UpdateCursorPos();
  InternalRefresh();
  Resync(ResyncMode::kDefault);
  NotifyRowsReset();
  NotifyCurrentMoved();
}

// Runs `read` with the row in rowBuffer_ and the state set to dsRowRead. Returns false without
// calling `read` for a negative row, a missing row buffer or a failed fetch.
bool TDataSet::ReadRow(int row, const std::function<void()>& read) {
  CheckActive();
  if (row < 0 || !rowBuffer_ || !GetRecordAt(row, rowBuffer_)) return false;
  GetCalcFields(rowBuffer_);
  TDataSetState saved = SetTempState(TDataSetState::dsRowRead);
  try {
    read();
  } catch (...) {
    // An exception from `read` must not leave the dataset in dsRowRead, so the old state is put
    // back before it travels on.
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

// Taken before a change and compared with a second snapshot in NotifyRowChanges. recNo is 1-based,
// and 0 when there is no row to name, as during an insert.
TDataSet::RowSnapshot TDataSet::SnapshotRows() {
  RowSnapshot r;
  if (dataSources_.empty() || !IsSequenced()) return r;
  r.count = GetRecordCount();
  r.recNo = recordCount_ > 0 && state_ != TDataSetState::dsInsert ? GetRecNo() : 0;
  return r;
}

// Turns the difference between two snapshots into row events. `change` is dsInsert for an insert
// and dsInactive for a delete; other values are handled as an edit. A negative count means there
// is nothing to compare, so views are told to reset.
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
  // One row fewer covers a delete and also an edit that took the row out of view, for example
  // through a filter.
  if (after.count == before.count - 1) {
    DataEvent(TDataEvent::deRowRemoved, nullptr, before.recNo - 1);
  } else if (deleted || after.count != before.count || after.recNo <= 0) {
    NotifyRowsReset();
  } else if (after.recNo == before.recNo) {
    DataEvent(TDataEvent::deRowChanged, nullptr, after.recNo - 1);
  } else {
    // The edit moved the row. The removal is counted in the old order and the insertion in the new
    // one, so record 4 moving to 7 sends removed 3, then inserted 6.
    DataEvent(TDataEvent::deRowRemoved, nullptr, before.recNo - 1);
    DataEvent(TDataEvent::deRowInserted, nullptr, after.recNo - 1);
  }
}

}  // namespace hf
