// TmtbDBEng: the cursor: navigation through the selected index, positions
// and record numbers, and ranges.
#include <algorithm>
#include <cstring>

#include "minitable/db_engine.h"
#include "minitable/mtb_errors.h"

namespace hf {

// Moves a cursor along the selected index, within a range and optionally a filter. The index's own
// cursor, current_, absPos_ and work buffer 0 describe the same record, so a move has to update
// them together. Positions count from 1 over the whole index, and rangeStart_ is the position of
// the range's first record. SetRangeStart and SetRangeEnd only fill the limits in buffers 1 and 2;
// ApplyRange then finds the records they enclose and copies the first and last into buffers 3 and
// 4.
void TmtbDBEng::LoadCurrent() {
  if (current_ >= 0)
    ReadRecord(current_, WorkBuffer(0));
  else
    ClearRecord(WorkBuffer(0));
}

// With both flags set, the unfiltered Next and Prior return at once.
void TmtbDBEng::MarkEmpty() {
  current_ = -1;
  bof_ = eof_ = true;
  ClearRecord(WorkBuffer(0));
}

void TmtbDBEng::MarkRangeEmpty() {
  rangeFirst_ = rangeLast_ = -1;
  rangeCount_ = 0;
  CopyRecord(WorkBuffer(1), WorkBuffer(3));
  CopyRecord(WorkBuffer(2), WorkBuffer(4));
  MarkEmpty();
}

// The index keeps its own cursor, which is not part of the returned value, so the same index must
// still be selected when the position is restored.
TmtbDBEng::SavedPosition TmtbDBEng::SavePosition() {
  Sel().SaveCursor();
  return {current_, absPos_, bof_, eof_};
}

// Buffer 0 is not reloaded, so a caller that changed it has to load the record itself.
void TmtbDBEng::RestorePosition(const SavedPosition& saved) {
  current_ = saved.current;
  absPos_ = saved.absPos;
  bof_ = saved.bof;
  eof_ = saved.eof;
  Sel().RestoreCursorQuiet();
}

// The result is ignored on purpose: a key that is not found still leaves the cursor at the place
// where it belongs.
void TmtbDBEng::PositionOn(const uint8_t* image) {
  int32_t r = -1;
  Sel().Search(image, &r);
}

int32_t TmtbDBEng::SearchAtOrAfter(TIndex& x, const uint8_t* key) {
  int32_t r = -1;
  x.Search(key, &r);
  return x.RecordAtOrAfter();
}

// On a miss the cursor stands at the next higher key, so one step back gives the answer. With keys
// 10, 20 and 30, a search for 15 returns the record of 10 here and that of 20 from
// SearchAtOrAfter.
int32_t TmtbDBEng::SearchAtOrBefore(TIndex& x, const uint8_t* key) {
  int32_t r = -1;
  if (x.Search(key, &r) && r != -1) return r;
  return x.Prior();
}

// Compares with the end records in buffers 3 and 4, not with the limits that were asked for.
bool TmtbDBEng::InRange(const uint8_t* image) {
  if (rangeFirst_ == -1 || rangeLast_ == -1) return false;
  return CompareKeys(sel_, image, WorkBuffer(3)) >= 0 && CompareKeys(sel_, image, WorkBuffer(4)) <= 0;
}

void TmtbDBEng::SetFullRange(int n) {
  sel_ = n;
  indexes_.Select(n);
  TIndex& x = Sel();
  LowPattern(n, WorkBuffer(1));
  HighPattern(n, WorkBuffer(2));
  // Last is called before First so that the index cursor ends up on the first record, which
  // becomes current_.
  rangeLast_ = x.Last();
  rangeFirst_ = x.First();
  if (rangeFirst_ != -1 && rangeLast_ != -1) {
    ReadRecord(rangeFirst_, WorkBuffer(3));
    ReadRecord(rangeLast_, WorkBuffer(4));
    current_ = rangeFirst_;
    eof_ = false;
  } else {
    rangeFirst_ = rangeLast_ = -1;
    LowPattern(n, WorkBuffer(3));
    HighPattern(n, WorkBuffer(4));
    current_ = -1;
    eof_ = true;
  }
  bof_ = true;
  rangeStart_ = 1;
  absPos_ = 1;
  rangeCount_ = x.EntryCount();
  LoadCurrent();
  ResetBlobs();
}

void TmtbDBEng::SelectIndex(int n) {
  if (n < 0 || n >= IndexCount()) throw Exception("Invalid index number used.");
  SetFullRange(n);
  if (filtering_) {
    FullPass(false);
    FilteredFirst();
  }
}

void TmtbDBEng::CheckRangeEmpty() {
  if (rangeFirst_ != -1 && rangeLast_ != -1 && CompareKeys(sel_, WorkBuffer(4), WorkBuffer(3)) < 0) {
    rangeFirst_ = rangeLast_ = -1;
    rangeCount_ = 0;
    MarkEmpty();
  }
}

void TmtbDBEng::UnfilteredFirst() {
  UnfilteredEnd(false);
}

void TmtbDBEng::UnfilteredLast() {
  UnfilteredEnd(true);
}

// Moves to the range's first or last record; work buffer 3 holds the range's
// lower key, 4 its upper key.
void TmtbDBEng::UnfilteredEnd(bool last) {
  const int32_t target = last ? rangeLast_ : rangeFirst_;
  if (target == -1) {
    MarkEmpty();
    return;
  }
  // If the cursor is already there, the record buffer and the loaded blobs are kept and only the
  // flags and position are refreshed.
  if (current_ != target) {
    PositionOn(WorkBuffer(last ? 4 : 3));
    current_ = Sel().CurrentRecordNumber();
    if (current_ == -1) current_ = target;
    LoadCurrent();
    ResetBlobs();
  }
  bof_ = !last;
  eof_ = last;
  absPos_ = Sel().AbsolutePosition();
}

void TmtbDBEng::UnfilteredNext() {
  if (eof_) return;
  bof_ = false;
  // At the last record only eof_ changes and the record stays current. In a range of three, the
  // third Next after First is the one that sets eof_.
  if (current_ == -1 || current_ == rangeLast_) {
    eof_ = true;
    return;
  }
  int32_t r = Sel().Next();
  if (r == -1) {
    eof_ = true;
    return;
  }
  current_ = r;
  LoadCurrent();
  ResetBlobs();
  ++absPos_;
}

void TmtbDBEng::UnfilteredPrior() {
  if (bof_) return;
  eof_ = false;
  if (current_ == -1 || current_ == rangeFirst_) {
    bof_ = true;
    return;
  }
  int32_t r = Sel().Prior();
  if (r == -1) {
    bof_ = true;
    return;
  }
  current_ = r;
  LoadCurrent();
  ResetBlobs();
  --absPos_;
}

void TmtbDBEng::First() {
  filtering_ ? FilteredFirst() : UnfilteredFirst();
}
void TmtbDBEng::Last() {
  filtering_ ? FilteredLast() : UnfilteredLast();
}
void TmtbDBEng::Next() {
  filtering_ ? FilteredNext() : UnfilteredNext();
}
void TmtbDBEng::Prior() {
  filtering_ ? FilteredPrior() : UnfilteredPrior();
}

// Returns the number of steps made. A target outside the range stops at the range's first or last
// record.
int TmtbDBEng::MoveToPosition(int p) {
  if (p == -1 || current_ == -1) return 0;
  int steps = 0;
  while (current_ != -1 && Position() < p && current_ != rangeLast_) {
    int32_t before = current_;
    Next();
    // A move that leaves the record unchanged must end the loop, which would otherwise never
    // finish.
    if (current_ == before) break;
    ++steps;
  }
  while (current_ != -1 && Position() > p && current_ != rangeFirst_) {
    int32_t before = current_;
    Prior();
    if (current_ == before) break;
    ++steps;
  }
  return steps;
}

int TmtbDBEng::Position() const {
  // With rangeStart_ 5 and absPos_ 7 the record is the third of the range; 0 means there is no
  // current record.
  return current_ == -1 ? 0 : absPos_ - rangeStart_ + 1;
}

int TmtbDBEng::RecordCount() {
  if (!open_ && !statusLoaded_) return 0;
  if (filtering_) {
    FullPass(false);
    return filter_.PassCount();
  }
  return rangeCount_;
}

bool TmtbDBEng::GotoRecord(int32_t n) {
  // The record is read into buffer 6, so the current one stays in place until every check has
  // passed. A record that cannot be read gives false, not an exception.
  uint8_t* img = WorkBuffer(6);
  try {
    ReadRecord(n, img);
    if (!InRange(img)) return false;
    if (filtering_ && !PassesFilter(n, img)) return false;
    TIndex& x = Sel();
    x.SaveCursor();
    int32_t r = -1;
    // The search has already moved the index cursor, so it is put back when the index does not
    // list this record under its key.
    if (!x.Search(img, &r) || r != n) {
      x.RestoreCursorQuiet();
      return false;
    }
    current_ = n;
    CopyRecord(img, WorkBuffer(0));
    absPos_ = x.AbsolutePosition();
    bof_ = eof_ = false;
    ResetBlobs();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

int32_t TmtbDBEng::RecordReadable(int32_t n) {
  try {
    ReadRecord(n, scratch_.data());
    return n;
  } catch (const Exception&) {
    return -1;
  }
}

// ---- ranges ---------------------------------------------------------------------------

void TmtbDBEng::SetRangeKey(const std::vector<std::string>& values, int lastField, bool low) {
  // Key fields that get no value keep the lowest or highest pattern. On an index over two fields,
  // giving just 5 for the first yields limits from 5 with the lowest second field to 5 with the
  // highest, which takes in every record with 5.
  uint8_t* key = WorkBuffer(low ? 1 : 2);
  if (low)
    LowPattern(sel_, key);
  else
    HighPattern(sel_, key);
  const TIndexDef& x = def_.indexes[size_t(sel_)];
  try {
    // Takes the smallest of the three bounds: lastField 5, two key fields and three values give
    // min(5, 1, 2) = 1, so fields 0 and 1 are set.
    int last = std::min<int>({lastField, x.keyCount - 1, int(values.size()) - 1});
    for (int k = 0; k <= last; ++k) {
      int f = x.keyFields[size_t(k)];
      const TFieldDef& fd = def_.fields[size_t(f)];
      const std::string& t = values[size_t(k)];
      std::memset(key + fd.offset, 0, size_t(fd.size));
      key[f] = 0;
      // The field keeps mark 0 and zeroed bytes, so it stands for no value in the upper limit too,
      // not for the highest one.
      if (t == "Nil" || t == "Null" || t == "NIL" || t == "NULL" || t.empty()) continue;
      TextToField(t.substr(0, 255), f, key, 255);
    }
  } catch (const Exception&) {
    throw EViduDoDBError(mtb_text::kConvertRange);
  }
}

void TmtbDBEng::SetRangeStart(const std::vector<std::string>& values, int lastField) {
  SetRangeKey(values, lastField, true);
}

void TmtbDBEng::SetRangeEnd(const std::vector<std::string>& values, int lastField) {
  SetRangeKey(values, lastField, false);
}

void TmtbDBEng::ApplyRange() {
  TIndex& x = Sel();
  int32_t first = SearchAtOrAfter(x, WorkBuffer(1));
  // Must be read before the next search moves the index cursor.
  int32_t firstPos = first != -1 ? x.AbsolutePosition() : 0;
  int32_t last = SearchAtOrBefore(x, WorkBuffer(2));
  int32_t lastPos = last != -1 ? x.AbsolutePosition() : 0;
  // Limits that fall between two neighbours cross over: for 12 to 18 with keys 10 and 20, first is
  // at position 2 and last at 1, so the range is empty.
  if (first == -1 || last == -1 || lastPos < firstPos) {
    MarkRangeEmpty();
    return;
  }
  rangeFirst_ = first;
  rangeLast_ = last;
  ReadRecord(first, WorkBuffer(3));
  ReadRecord(last, WorkBuffer(4));
  rangeStart_ = firstPos;
  rangeCount_ = lastPos - firstPos + 1;
  // The second search left the index cursor at the upper end, so it is brought back to match
  // current_.
  PositionOn(WorkBuffer(3));
  current_ = first;
  absPos_ = firstPos;
  bof_ = true;
  eof_ = false;
  LoadCurrent();
  ResetBlobs();
  if (filtering_) {
    FullPass(false);
    FilteredFirst();
  }
}

// Keeps the selected index but overwrites both limits, so a later ApplyRange needs them set again.
void TmtbDBEng::CancelRange() {
  SetFullRange(sel_);
  if (filtering_) {
    FullPass(false);
    FilteredFirst();
  }
}

}  // namespace hf
