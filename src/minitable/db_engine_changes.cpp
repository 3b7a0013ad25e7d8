// TmtbDBEng: record changes: append, post, delete and emptying, keeping
// every index, blob, range and the cursor consistent.
#include "common/byte_order.h"
#include "minitable/db_engine.h"
#include "minitable/mtb_errors.h"
#include "minitable/table_transaction.h"

namespace hf {

// Runs each record change as one unit: Change calls a body such as PostRecord, then commits the
// journal, or discards it and reopens the table when the body fails after writing. The bodies
// share the work buffers: 0 holds the current record, 1 and 2 the range limits, 3 and 4 the first
// and last record in the range, 5 the old image, and 6 is used for positioning. Searches move an
// index's cursor, so the selected index saves its cursor just before an entry goes in or out and
// restores it before the range is adjusted.
void TmtbDBEng::BeginEdit() {
  CopyRecord(WorkBuffer(0), WorkBuffer(5));
}

// With search false the caller must have just searched this index for the same image, because
// Insert relies on the cursor standing at the key's place.
void TmtbDBEng::InsertIntoIndex(int i, int32_t record, const uint8_t* image, bool search) {
  TIndex& x = indexes_.Item(i);
  int32_t at = -1;
  if (search && x.Search(image, &at)) throw EDuplicateKeyError(mtb_text::kKeyViolation);
  // Saved after the search and before the insert, so restoring it later leads to the new entry.
  if (i == sel_) x.SaveCursor();
  uint8_t prefix[kKeyPrefixSize];
  MakePrefix(i, image, prefix);
  x.Insert(record, x.UsesPrefixes() ? prefix : nullptr);
}

void TmtbDBEng::RecoverCursor() {
  // Back to the stored current record, with the index cursor on it.
  try {
    if (current_ >= 0) {
      LoadCurrent();
      PositionOn(WorkBuffer(0));
      absPos_ = Sel().AbsolutePosition();
    } else {
      ClearRecord(WorkBuffer(0));
    }
  } catch (...) {
    // An error here is swallowed because the callers rethrow the one that brought them here.
    ClearRecord(WorkBuffer(0));
  }
}

// Needs the selected index's cursor on the new entry, since absPos_ is read from it. Take limits
// 10 to 20 with end records 12 and 18: key 15 only raises the count, 11 also becomes the first
// record, 25 sends the cursor to the last record, and 5 sends it to the first.
void TmtbDBEng::AdjustRangeAfterInsert(int32_t n, const uint8_t* image) {
  TIndex& x = Sel();
  bool wasEmpty = rangeFirst_ == -1 || rangeLast_ == -1;
  bool inLow = CompareKeys(sel_, image, WorkBuffer(1)) >= 0;
  bool inHigh = CompareKeys(sel_, image, WorkBuffer(2)) <= 0;
  bool inRange = inLow && inHigh;
  if (inRange) {
    if (rangeFirst_ == -1 || CompareKeys(sel_, image, WorkBuffer(3)) < 0) {
      rangeFirst_ = n;
      CopyRecord(image, WorkBuffer(3));
    }
    if (rangeLast_ == -1 || CompareKeys(sel_, image, WorkBuffer(4)) > 0) {
      rangeLast_ = n;
      CopyRecord(image, WorkBuffer(4));
    }
  }
  if (rangeFirst_ == -1 || rangeLast_ == -1) {
    rangeCount_ = 0;
    MarkEmpty();
    return;
  }
  // An entry below the range pushes the whole range up one position, for instance from 4 to 5, so
  // rangeStart_ is read again.
  if (!inLow || (wasEmpty && !inRange)) {
    PositionOn(WorkBuffer(3));
    current_ = rangeFirst_;
    absPos_ = x.AbsolutePosition();
    rangeStart_ = absPos_;
  } else if (inRange) {
    current_ = n;
    absPos_ = x.AbsolutePosition();
    // A new first record takes over the position of the old first one, so rangeStart_ changes only
    // if the range was empty.
    if (wasEmpty) rangeStart_ = absPos_;
    ++rangeCount_;
  } else {
    PositionOn(WorkBuffer(4));
    current_ = rangeLast_;
    absPos_ = x.AbsolutePosition();
  }
  bof_ = eof_ = false;
}

// A failure before the first write, such as a duplicate key, passes straight on with the table
// still open. Within a transaction every failure marks the transaction failed and reloads, whether
// or not anything was written.
template <typename Body>
void TmtbDBEng::Change(Body body) {
  bool committing = false;
  // Noted before the body runs, because the body moves current_.
  int32_t record = current_;
  closingStateWritten_ = false;
  try {
    body();
    if (transaction_) return;  // held until the transaction commits
    // Makes a failing Commit lead to the reload whatever HasChanges reports by then.
    committing = true;
    journal_.Commit();
  } catch (...) {
    if (transaction_) {
      // Nothing tells this change's writes from the transaction's earlier
      // ones: all of them go, and the transaction can only roll back.
      transaction_->MarkFailed();
      journal_.Discard();
      ReloadAfterFailedChange(record);
      throw;
    }
    // A change that failed after it began writing (or while committing) has
    // left the files as they were, but not the engine's picture of them.
    if (committing || journal_.HasChanges()) {
      journal_.Discard();
      ReloadAfterFailedChange(record);
    }
    throw;
  }
}

// The settings are copied first so that closing and reopening cannot alter them. Index, filtering
// and record are brought back, but an applied range is not, because SelectIndex sets the full
// range.
void TmtbDBEng::ReloadAfterFailedChange(int32_t record) {
  std::string name = name_;
  uint32_t mode = mode_;
  int sel = sel_;
  bool filtering = filtering_;
  statusLoaded_ = false;  // nothing of the failed change is written at close
  CloseTableFiles();
  if (OpenTableFiles(name, mode, kJournalWaits) != kOpenOk) return;  // closed; the caller reports the failure
  try {
    SelectIndex(sel);
    if (filtering) SetFiltering(true);
    if (record >= 0) GotoRecord(record);
  } catch (...) {
  }
}

void TmtbDBEng::Append() {
  Change([this] { AppendRecord(); });
}

void TmtbDBEng::Post() {
  Change([this] { PostRecord(); });
}

void TmtbDBEng::Delete() {
  Change([this] { DeleteRecord(); });
}

void TmtbDBEng::EmptyTable() {
  Change([this] { EmptyAllRecords(); });
}

// Change is a template defined in this source file, so the index rebuild reaches it through this
// plain method.
void TmtbDBEng::RebuildFromRecordsAsOneChange() {
  Change([this] { RebuildFromRecords(); });
}

void TmtbDBEng::AppendRecord() {
  uint8_t* image = WorkBuffer(0);
  TIndex& sel = Sel();
  try {
    if (def_.autoIncField >= 0) {
      const TFieldDef& f = def_.fields[size_t(def_.autoIncField)];
      // Filled in before the key check, since the AutoInc field may be part of the key. The
      // counter itself is raised only near the end: with nextAutoInc at 7 the record gets 7 and
      // the counter becomes 8, while a failed append leaves it at 7.
      image[def_.autoIncField] = 1;
      PutI32(image + f.offset, status_.nextAutoInc);
    }
    // The primary key is checked before anything is written.
    int32_t at = -1;
    if (indexes_.Item(0).Search(image, &at)) throw EDuplicateKeyError(mtb_text::kKeyViolation);
    int32_t n = AllocateRecordNumber();
    // Index 0's cursor still stands where the check found the key's place.
    for (int i = 0; i < IndexCount(); ++i) InsertIntoIndex(i, n, image, i != 0);
    // Comes before WriteRecord so that the new blob offsets go out with the record in a single
    // write.
    if (!blobs_.empty()) SaveBlobs(n, image);
    WriteRecord(n, image);
    ReleaseRecord(n);
    sel.RestoreCursorQuiet();
    AdjustRangeAfterInsert(n, image);
    RemoveFirstFree();
    if (def_.autoIncField >= 0) ++status_.nextAutoInc;
    ++status_.changeCounter;
    WriteStatus();
    FilterAfterChange(n, image, false);
    Resync();
    ResetBlobs();
  } catch (...) {
    RecoverCursor();
    throw;
  }
}

// Expects the entry to be removed already and the cursor to have been saved just before. Removing
// the first or a middle record leaves rangeStart_ alone, since the following record moves into the
// gap.
void TmtbDBEng::RecomputeRangeAfterRemoval(int32_t c, bool wasFirst, bool wasLast) {
  TIndex& x = Sel();
  if (wasFirst && wasLast) {
    MarkRangeEmpty();
    return;
  }
  int32_t cursorRecord = x.RestoreCursor();
  if (wasFirst) {
    // The search goes by the limit in buffer 1, as the old first record no longer marks an end of
    // the range.
    rangeFirst_ = SearchAtOrAfter(x, WorkBuffer(1));
    if (rangeFirst_ != -1) ReadRecord(rangeFirst_, WorkBuffer(3));
    cursorRecord = rangeFirst_;
  }
  if (wasLast) {
    rangeLast_ = SearchAtOrBefore(x, WorkBuffer(2));
    if (rangeLast_ != -1) {
      ReadRecord(rangeLast_, WorkBuffer(4));
      // With rangeStart_ 3 and five records, removing the last leaves the new last at position 6,
      // so the count is 6 - 3 + 1 = 4.
      rangeCount_ = x.AbsolutePosition() - rangeStart_ + 1;
    } else {
      rangeCount_ = 0;
    }
    cursorRecord = rangeLast_;
  } else {
    --rangeCount_;
  }
  if (rangeFirst_ == -1 || rangeLast_ == -1 || cursorRecord == -1) {
    rangeFirst_ = rangeLast_ = -1;
    rangeCount_ = 0;
    MarkEmpty();
    return;
  }
  current_ = cursorRecord;
  // Buffer 6 serves here because buffer 0 holds the image that PostRecord still has to insert.
  ReadRecord(current_, WorkBuffer(6));
  PositionOn(WorkBuffer(6));
  absPos_ = x.AbsolutePosition();
  bof_ = eof_ = false;
}

void TmtbDBEng::PostRecord() {
  if (current_ == -1) throw EViduDoDBError(mtb_text::kRangeEmpty);
  int32_t c = current_;
  bool wasFirst = c == rangeFirst_;
  bool wasLast = c == rangeLast_;
  uint8_t* image = WorkBuffer(0);
  TIndex& sel = Sel();
  try {
    int32_t live = TmtbRecMgr::RecordCount() - int32_t(FreeList().size());
    // With a single live record the indexes are simply refilled from empty, and no other record
    // can hold the same key. The range is emptied first so that AdjustRangeAfterInsert counts the
    // record from 0.
    if (live == 1) {
      WriteRecord(c, image);
      ReleaseRecord(c);
      indexes_.ResetAll();
      for (int i = 0; i < IndexCount(); ++i) InsertIntoIndex(i, c, image);
      sel.RestoreCursorQuiet();
      rangeFirst_ = rangeLast_ = -1;
      rangeCount_ = 0;
      rangeStart_ = 1;
      AdjustRangeAfterInsert(c, image);
    } else {
      uint8_t* old = WorkBuffer(5);
      ReadRecord(c, old);
      int32_t at = -1;
      // Finding the key at record c itself only means that the primary key is unchanged.
      if (indexes_.Item(0).Search(image, &at) && at != c) throw EDuplicateKeyError(mtb_text::kKeyViolation);
      std::vector<bool> changed(static_cast<size_t>(IndexCount()));
      // Decided once, before anything is removed, because the removal, range and insert steps must
      // agree on which indexes are affected.
      for (int i = 0; i < IndexCount(); ++i) changed[size_t(i)] = CompareKeys(i, image, old) != 0;
      for (int i = 0; i < IndexCount(); ++i) {
        if (!changed[size_t(i)]) continue;
        TIndex& x = indexes_.Item(i);
        if (!x.Search(old, &at) || at != c) throw EViduDoDBError(mtb_text::kTableOps);
        if (i == sel_) x.SaveCursor();
        x.Remove();
      }
      // Indexes list record numbers in key order, so the old entries must be out before the stored
      // keys change, or the searches would meet a record out of order.
      WriteRecord(c, image);
      ReleaseRecord(c);
      if (changed[size_t(sel_)]) RecomputeRangeAfterRemoval(c, wasFirst, wasLast);
      for (int i = 0; i < IndexCount(); ++i) {
        if (!changed[size_t(i)]) continue;
        TIndex& x = indexes_.Item(i);
        if (x.Search(image, &at)) throw EViduDoDBError(mtb_text::kTableOps);
        if (i == sel_) x.SaveCursor();
        uint8_t prefix[kKeyPrefixSize];
        MakePrefix(i, image, prefix);
        x.Insert(c, x.UsesPrefixes() ? prefix : nullptr);
      }
      if (changed[size_t(sel_)]) {
        if (sel.RestoreCursor() != c) throw EViduDoDBError(mtb_text::kTableCorrupt);
        AdjustRangeAfterInsert(c, image);
      } else {
        // An unchanged key keeps its place in the range, but the copies of the end records must
        // still follow the new image.
        if (wasFirst) CopyRecord(image, WorkBuffer(3));
        if (wasLast) CopyRecord(image, WorkBuffer(4));
      }
    }
    if (!blobs_.empty()) {
      // Each PinRecord and WriteRecord is paired with a ReleaseRecord, on the failure path too.
      uint8_t* copy = PinRecord(c);
      try {
        if (SaveBlobs(c, copy) > 0) {
          WriteRecord(c, copy);
          ReleaseRecord(c);
        }
      } catch (...) {
        ReleaseRecord(c);
        throw;
      }
      ReleaseRecord(c);
    }
    ++status_.changeCounter;
    WriteStatus();
    FilterAfterChange(c, image, true);
    Resync();
    ResetBlobs();
  } catch (...) {
    RecoverCursor();
    throw;
  }
}

void TmtbDBEng::DeleteRecord() {
  if (current_ == -1 || rangeFirst_ == -1) throw EViduDoDBError(mtb_text::kRangeEmpty);
  int32_t c = current_;
  bool wasFirst = c == rangeFirst_;
  bool wasLast = c == rangeLast_;
  try {
    int32_t live = TmtbRecMgr::RecordCount() - int32_t(FreeList().size());
    // Removing the only live record clears the files whole instead of entry by entry. The AutoInc
    // counter is kept, whereas EmptyAllRecords sets it back to 0.
    if (live == 1) {
      ResetSlots();
      TruncateRecords(-1);
      indexes_.ResetAll();
      rangeFirst_ = rangeLast_ = -1;
      LowPattern(sel_, WorkBuffer(3));
      HighPattern(sel_, WorkBuffer(4));
      rangeCount_ = 0;
      ClearFreeList();
      if (blobFile_.IsOpen()) blobFile_.ClearBlobFile();
      MarkEmpty();
    } else {
      uint8_t* old = WorkBuffer(5);
      ReadRecord(c, old);
      for (int i = 0; i < IndexCount(); ++i) {
        TIndex& x = indexes_.Item(i);
        int32_t at = -1;
        // An entry that is missing or names another record stops the delete, and Change then
        // discards the removals already made.
        if (!x.Search(old, &at) || at != c) throw EViduDoDBError(mtb_text::kTableOps);
        if (i == sel_) x.SaveCursor();
        x.Remove();
      }
      // Must use the old image, which still holds the offsets, before the record is given up.
      FreeBlobs(old);
      if (InFreeList(c)) throw EViduDoDBError(mtb_text::kTableOps);
      try {
        FreeRecord(c);
      } catch (...) {
        // Makes RecoverCursor clear the buffer instead of loading a record that may be half freed.
        current_ = -1;
        throw;
      }
      if (filtering_ && filter_.Get(c) == TFilterList::kPasses && filter_.PassCount() > 0)
        filter_.SetPassCount(filter_.PassCount() - 1);
      // The number can be given to a new record, which must be judged by the filter afresh.
      if (filtering_) filter_.Forget(c);
      RecomputeRangeAfterRemoval(c, wasFirst, wasLast);
    }
    ++status_.changeCounter;
    WriteStatus();
    if (filtering_ && filter_.PassCount() == 0) MarkEmpty();
    Resync();
    ResetBlobs();
  } catch (...) {
    RecoverCursor();
    throw;
  }
}

void TmtbDBEng::EmptyAllRecords() {
  ResetSlots();
  TruncateRecords(-1);
  indexes_.ResetAll();
  ClearFreeList();
  if (filtering_) filter_.Clear();
  status_.nextAutoInc = 0;
  if (blobFile_.IsOpen()) blobFile_.ClearBlobFile();
  ResetBlobs();
  // Has to follow the resets, since it takes the range ends and count from index 0. Any applied
  // range ends here.
  SetFullRange(0);
}

}  // namespace hf
