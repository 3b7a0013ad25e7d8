// TmtbDBEng: filtering and filtered navigation.
#include "minitable/db_engine.h"
#include "minitable/mtb_errors.h"

namespace hf {

void TmtbDBEng::SetFilterCallbacks(TRecordFilter expression, TRecordFilter onFilterRecord) {
  filter_.SetCallbacks(std::move(expression), std::move(onFilterRecord));
}

void TmtbDBEng::SetActiveFilters(bool onFilterRecordActive, bool expressionActive) {
  filter_.SetActive(onFilterRecordActive, expressionActive);
}

bool TmtbDBEng::PassesFilter(int32_t n, const uint8_t* image) {
  return filter_.Passes(n, image);
}

// Rebuilds the pass count by walking the range once, then puts the position back. With force, each
// visited record is evaluated afresh; otherwise a stored failure is skipped, and a stored pass
// counts only if the record callback accepts it again.
void TmtbDBEng::FullPass(bool force) {
  filter_.SetPassCount(0);
  const SavedPosition saved = SavePosition();
  if (rangeFirst_ != -1) {
    bof_ = false;
    current_ = -2;  // force the search onto the range's first record
    UnfilteredFirst();
    int64_t limit = int64_t(KeptRecordCount()) + 1;
    for (int64_t steps = 0; current_ >= 0; ++steps) {
      // A sound range needs no more steps than there are kept records, so going past the limit
      // means the index chain loops; the exception ends what would be an endless walk.
      if (steps > limit) throw Exception(mtb_text::kTableCorrupt);
      int32_t r = current_;
      TFilterList::State s = filter_.Get(r);
      if (s == TFilterList::kUnknown || force)
        filter_.EvaluateAndRecord(r, WorkBuffer(0), true);
      else if (s == TFilterList::kPasses && filter_.RecordCallback(WorkBuffer(0)))
        filter_.CountOne();
      if (r == rangeLast_) break;
      UnfilteredNext();
      if (eof_) break;
    }
  }
  RestorePosition(saved);
  LoadCurrent();
  if (filter_.PassCount() == 0) MarkEmpty();
}

void TmtbDBEng::SetFiltering(bool on) {
  if (on) {
    if (!filter_.AnyActive()) throw EViduDoDBError(mtb_text::kFilterOps);
    filter_.Clear();
    filter_.Size(KeptRecordCount() + 1);
    filtering_ = true;
    FullPass(true);
    return;
  }
  filter_.Clear();
  filtering_ = false;
  // current_ can be -1 here although the range holds records; the position is then taken over from
  // the index cursor if that names a record.
  if (current_ == -1 && rangeFirst_ != -1) {
    int32_t r = Sel().CurrentRecordNumber();
    if (r >= 0) {
      current_ = r;
      absPos_ = Sel().AbsolutePosition();
      LoadCurrent();
    }
  }
  CheckRangeEmpty();
  if (current_ == -1 && !bof_) UnfilteredFirst();
}

// Steps the index cursor from current_ until a record passes or the range boundary has been
// tested. testCurrent lets the starting record itself qualify; without move the cursor is put back
// and only the answer is returned.
bool TmtbDBEng::FilteredMove(bool forward, bool testCurrent, bool move) {
  TIndex& x = Sel();
  x.SaveCursor();
  int64_t limit = int64_t(KeptRecordCount()) + 1;
  int32_t boundary = forward ? rangeLast_ : rangeFirst_;
  int32_t r = current_;
  bool passes = false;
  // Candidates go to buffer 6, so buffer 0 keeps the current record until a match is accepted.
  uint8_t* img = WorkBuffer(6);
  if (r >= 0 && testCurrent) {
    ReadRecord(r, img);
    passes = PassesFilter(r, img);
  }
  for (int64_t steps = 0; !passes && r >= 0 && r != boundary;) {
    if (++steps > limit) throw Exception(mtb_text::kTableCorrupt);
    r = forward ? x.Next() : x.Prior();
    if (r < 0) break;
    ReadRecord(r, img);
    passes = PassesFilter(r, img);
  }
  if (passes && move) {
    current_ = r;
    absPos_ = x.AbsolutePosition();
    bof_ = eof_ = false;
    CopyRecord(img, WorkBuffer(0));
    ResetBlobs();
  } else {
    x.RestoreCursorQuiet();
  }
  return passes;
}

void TmtbDBEng::FilteredFirst() {
  bof_ = false;
  CheckRangeEmpty();
  current_ = -2;
  UnfilteredFirst();
  found_ = current_ >= 0 && FilteredMove(true, true, true);
  if (!found_) MarkEmpty();
  // Set last, because a successful FilteredMove clears both bof_ and eof_.
  bof_ = true;
}

void TmtbDBEng::FilteredLast() {
  eof_ = false;
  CheckRangeEmpty();
  current_ = -2;
  UnfilteredLast();
  found_ = current_ >= 0 && FilteredMove(false, true, true);
  if (!found_) MarkEmpty();
  eof_ = true;
}

void TmtbDBEng::FilteredNext() {
  if (eof_) {
    found_ = false;
    return;
  }
  found_ = FilteredMove(true, false, true);
  bof_ = false;
  if (!found_) eof_ = true;
}

void TmtbDBEng::FilteredPrior() {
  if (bof_) {
    found_ = false;
    return;
  }
  found_ = FilteredMove(false, false, true);
  eof_ = false;
  if (!found_) bof_ = true;
}

void TmtbDBEng::FilterAfterChange(int32_t n, const uint8_t* image, bool reevaluate) {
  if (!filtering_) return;
  if (reevaluate) {
    // The old pass leaves the count first, since the evaluation below counts the record anew: with
    // 5 passing, an edited record that still passes gives 5, 4, 5 and not 6.
    if (filter_.Get(n) == TFilterList::kPasses && filter_.PassCount() > 0)
      filter_.SetPassCount(filter_.PassCount() - 1);
    filter_.Forget(n);
  }
  filter_.EvaluateAndRecord(n, image, InRange(image));
  if (filter_.PassCount() == 0) MarkEmpty();
}

void TmtbDBEng::Resync() {
  if (filtering_ && current_ >= 0) {
    ReadRecord(current_, WorkBuffer(6));
    if (!PassesFilter(current_, WorkBuffer(6))) {
      // Looks forward first and backward only if nothing follows; a failed move restores the
      // cursor, so the second search starts from the same record.
      if (!FilteredMove(true, false, true) && !FilteredMove(false, false, true)) MarkEmpty();
    }
  }
  LoadCurrent();
}

}  // namespace hf
