// TmtbDBEng: locating a record by field values.
#include <algorithm>

#include "minitable/db_engine.h"
#include "minitable/mtb_errors.h"

namespace hf {

// Accepts an index whose leading key fields are the wanted ones in whatever order, and rewrites
// fields into the index's order: {3, 1} with key fields 1, 3, 5 comes back as {1, 3}. Going from
// the highest number down leaves the primary index as last choice.
int TmtbDBEng::FindIndexForFields(std::vector<int>& fields, bool caseInsensitive) const {
  size_t m = fields.size();
  if (m == 0) return -1;
  for (int n = IndexCount() - 1; n >= 0; --n) {
    const TIndexDef& x = def_.indexes[size_t(n)];
    if (bool(x.options & kIndexCaseInsensitive) != caseInsensitive) continue;
    if (size_t(x.keyCount) < m) continue;
    std::vector<int> key(x.keyFields.begin(), x.keyFields.begin() + long(m));
    std::vector<int> a = key, b = fields;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b) continue;
    fields = key;
    return n;
  }
  return -1;
}

// Two fields without a value match each other; a value against none does not. partialLength
// applies only to the last listed field, and only if it is text, so the order of fields matters.
bool TmtbDBEng::LocateMatches(const std::vector<int>& fields, const uint8_t* key, const uint8_t* rec, bool ci,
                              int partialLength) const {
  for (size_t i = 0; i < fields.size(); ++i) {
    int f = fields[i];
    if (f < 0 || f >= FieldCount()) return false;
    bool kv = key[f] == 1, rv = rec[f] == 1;
    if (kv && rv) {
      const TFieldDef& fd = def_.fields[size_t(f)];
      int limit = (i + 1 == fields.size() && partialLength > 0 && fd.type == 'S') ? partialLength : 0;
      if (CompareField(fd, key, rec, ci, limit) != 0) return false;
    } else if (kv != rv) {
      return false;
    }
  }
  return true;
}

// A negative index means a scan through First and Next; otherwise one index search yields a single
// candidate. On success key is overwritten with the found record, and an exception during the
// search becomes false.
bool TmtbDBEng::LocateByFields(const std::vector<int>& fields, uint8_t* key, bool moveCursor,
                               bool caseInsensitive, int partialLength, int index) {
  if (!open_) return false;
  TIndex& sel = Sel();
  if (index < 0) {
    const SavedPosition saved = SavePosition();
    try {
      bool found = false;
      First();
      while (current_ != -1) {
        if (LocateMatches(fields, key, WorkBuffer(0), caseInsensitive, partialLength)) {
          found = true;
          break;
        }
        int32_t before = current_;
        Next();
        // A Next that does not advance also ends the scan, which would otherwise never stop.
        if (eof_ || current_ == before) break;
      }
      if (found) {
        CopyRecord(WorkBuffer(0), key);
        if (moveCursor) return true;
      }
      RestorePosition(saved);
      LoadCurrent();
      ResetBlobs();
      return found;
    } catch (...) {
      RestorePosition(saved);
      try {
        LoadCurrent();
      } catch (...) {
      }
      return false;
    }
  }
  try {
    if (index >= IndexCount()) return false;
    if (current_ == -1) throw EViduDoDBError(mtb_text::kRangeEmpty);
    const TIndexDef& xd = def_.indexes[size_t(index)];
    // State 0 sorts last on a descending index, so the search would land behind the records
    // wanted; state 2 sorts first there, and LocateMatches treats both alike.
    if (xd.options & kIndexDescending)
      for (int k = 0; k < xd.keyCount; ++k)
        if (key[xd.keyFields[size_t(k)]] != 1) key[xd.keyFields[size_t(k)]] = 2;
    TIndex& x = indexes_.Item(index);
    sel.SaveCursor();
    int32_t r = -1;
    // With no exact hit, the next record in index order is the candidate; it may still agree on
    // the fields asked for, which LocateMatches decides.
    if (!x.Search(key, &r)) r = x.RecordAtOrAfter();
    // Searching the selected index itself leaves its cursor on the record.
    bool onRecord = index == sel_;
    if (!onRecord) sel.RestoreCursorQuiet();
    auto reject = [&] {
      if (onRecord) sel.RestoreCursorQuiet();
      return false;
    };
    if (r == -1) return reject();
    uint8_t* img = WorkBuffer(6);
    if (const uint8_t* seen = x.LastReadImage(r))
      CopyRecord(seen, img);  // read by the search a moment ago
    else
      ReadRecord(r, img);
    if (!InRange(img) || !LocateMatches(fields, key, img, caseInsensitive, partialLength)) return reject();
    if (filtering_ && !PassesFilter(r, img)) return reject();
    CopyRecord(img, key);
    if (moveCursor) {
      // Another index did the search, so the selected one must be moved to the record before its
      // absolute position is read.
      if (!onRecord) PositionOn(img);
      current_ = r;
      CopyRecord(img, WorkBuffer(0));
      bof_ = eof_ = false;
      absPos_ = sel.AbsolutePosition();
      ResetBlobs();
    } else {
      sel.RestoreCursorQuiet();
    }
    return true;
  } catch (...) {
    try {
      RecoverCursor();
    } catch (...) {
    }
    return false;
  }
}

}  // namespace hf
