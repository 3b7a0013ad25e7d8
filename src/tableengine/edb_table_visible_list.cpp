// DOdarEvuzivo: the visible list (the records the dataset shows, in index
// order) and what limits it: filters, the master link and ranges.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/date_time.h"
#include "common/variant.h"
#include "tableengine/edb_table.h"
#include "tableengine/edb_table_internal.h"

namespace hf {

namespace {

// A value as a literal of a filter expression.
std::string Literal(const Variant& v) {
  switch (v.Type()) {
    case VarType::kInteger:
    case VarType::kInt64:
      return std::to_string(v.AsInt64());
    case VarType::kFloat:
      return FloatToText(v.AsFloat());
    case VarType::kBoolean:
      return v.AsBoolean() ? "true" : "false";
    default: {
      // Dates and texts are quoted, and a quote inside is doubled so that it does not end the
      // literal: O'Neil becomes 'O''Neil'.
      std::string text = v.Type() == VarType::kDateTime ? DateTimeToIso(v.AsDateTime()) : v.AsString();
      std::string out = "'";
      for (char c : text) {
        out.push_back(c);
        if (c == '\'') out.push_back(c);
      }
      return out + "'";
    }
  }
}

// A definition that compares only the first `fields` keys of `def`.
TblIndexDef Prefix(const TblIndexDef& def, size_t fields) {
  TblIndexDef d = def;
  d.fieldNos.resize(std::min(fields, def.fieldNos.size()));
  return d;
}

}  // namespace

// --- The visible list -----------------------------------------------------------------

bool DOdarEvuzivo::LimitsVisibleList() const {
  return !master_.Empty() || FilterActive() || range_.has_value();
}

void DOdarEvuzivo::RefreshIfChanged() {
  // The counter was stored when the list was last built, so a difference means the table has
  // changed since and the record numbers held in visible_ may no longer be right.
  if (table_ && table_->Header().changeCounter != changeCounter_) BuildVisibleList();
}

void DOdarEvuzivo::BuildVisibleList(bool refindCursor) {
  // The index order is the source. The master link and the filter become bit sets over record
  // numbers, the range becomes a slice of the order, and a record is shown when it lies in the
  // slice and its bit is set. The filter may instead be left to ExtendVisibleList.
  TTableIndexes& indexes = table_->Indexes();
  if (!indexes.Sorted(size_t(currentIndex_))) indexes.SortIndex(size_t(currentIndex_), true);
  const TRecordNumberArray& order = indexes.Array(size_t(currentIndex_));
  visible_.clear();
  pending_.clear();
  pendingNext_ = 0;
  bool testWhileShown = FilterTestedWhileShown();
  std::optional<TBitsArray> keep;
  try {
    if (!master_.Empty()) keep = Evaluate(master_);
    if (FilterActive() && !testWhileShown) {
      TBitsArray f = Evaluate(filter_);
      if (keep)
        keep->And(f);
      else
        keep = std::move(f);
    }
  } catch (...) {
    // The list was already emptied, so the cursor must not point into it. Storing the counter
    // keeps RefreshIfChanged from evaluating the failing filter again until the table changes.
    position_ = -1;
    cursorRowId_ = -1;
    changeCounter_ = table_->Header().changeCounter;
    throw;
  }
  size_t lo = 0, hi = order.size();
  if (range_) {
    const TblIndexDef& def = indexes.Def(size_t(currentIndex_));
    // Binary search for the first position whose record satisfies `past`. It needs `past` to be
    // false up to some position and true from there on, which holds because the order is sorted by
    // the definition the bounds are compared with.
    auto firstWhere = [&](const std::function<bool(const uint8_t*)>& past) {
      size_t a = 0, b = order.size();
      while (a < b) {
        size_t mid = a + (b - a) / 2;
        if (past(table_->RecordPtr(order[mid])))
          b = mid;
        else
          a = mid + 1;
      }
      return a;
    };
    // Each bound compares just the leading keys it was given values for, so a start of one value
    // on a two-key index takes in any second key.
    TblIndexDef startDef = Prefix(def, range_->startFields), endDef = Prefix(def, range_->endFields);
    const TKeyComparer& cmp = indexes.Comparer();
    // For keys 1, 3, 3, 5 and a range from 3 to 3, inclusive bounds give lo = 1 and hi = 3, the
    // two middle records.
    lo = firstWhere([&](const uint8_t* r) {
      int c = cmp.Compare(range_->start.data(), r, startDef);
      return range_->startExclusive ? c < 0 : c <= 0;
    });
    hi = firstWhere([&](const uint8_t* r) {
      int c = cmp.Compare(range_->end.data(), r, endDef);
      return range_->endExclusive ? c <= 0 : c < 0;
    });
    // Exclusive bounds on the same keys give lo = 3 and hi = 1. Raising hi to lo makes that an
    // empty slice instead of a reversed one.
    hi = std::max(lo, hi);
  }
  InvalidatePositions();
  if (testWhileShown) {
    // The range is already applied here; the filter is tested later, record by record, as
    // ExtendVisibleList takes records from pending_.
    pending_.assign(order.IteratorAt(lo), order.IteratorAt(hi));
  } else {
    auto it = order.IteratorAt(lo);
    for (size_t p = lo; p < hi; ++p, ++it)
      if (!keep || keep->Get(*it)) visible_.push_back(*it);
  }
  changeCounter_ = table_->Header().changeCounter;
  // cursorRowId_ is kept on purpose: RebuildAndFirst needs it to find the old record again when
  // First fails.
  if (!refindCursor) {
    position_ = -1;
    return;
  }
  // The cursor is found again by row identifier, because its position may have shifted with the
  // new list. If the record is no longer shown, there is no current record.
  position_ = cursorRowId_ >= 0 ? PositionOfRowId(cursorRowId_, position_) : -1;
  if (position_ < 0) cursorRowId_ = -1;
}

bool DOdarEvuzivo::FilterTestedWhileShown() const {
  // Testing while shown saves evaluating the filter for the whole table before the first rows
  // appear. It is not used with a master link, or when a condition can be served by an index or
  // reads a blob field; the filter is then evaluated up front.
  if (!FilterActive() || !master_.Empty()) return false;
  const auto& fields = table_->Fields();
  for (const TEdbKeyOperation& k : filter_.keys)
    if (search_->ServingIndex(k) >= 0 ||
        (k.fieldNo >= 0 && IsBlobFieldType(fields[size_t(k.fieldNo)].dataType)))
      return false;
  return true;
}

void DOdarEvuzivo::ExtendVisibleList(size_t count) {
  // Tests pending records in index order until the list holds `count` of them or none are left.
  // Accepted records are appended, so positions already handed out stay valid. With nothing
  // pending it returns before the position map is dropped.
  if (pendingNext_ >= pending_.size()) return;
  InvalidatePositions();
  while (visible_.size() < count && pendingNext_ < pending_.size()) {
    int32_t r = pending_[pendingNext_];
    if (Accepts(filter_, r, table_->RecordPtr(r))) visible_.push_back(r);
    ++pendingNext_;
  }
  // All records are tested now, so the list is complete and later calls return at the first check.
  if (pendingNext_ >= pending_.size()) {
    pending_ = {};
    pendingNext_ = 0;
  }
}

int32_t DOdarEvuzivo::RecNoOfRowId(int32_t rowId) {
  TTableIndexes& indexes = table_->Indexes();
  // Index 0 is ordered by row identifier, which the binary search below depends on.
  if (!indexes.Sorted(0)) indexes.SortIndex(0, false);
  const TRecordNumberArray& a = indexes.Array(0);
  const TRecordLayout& layout = table_->Layout();
  size_t lo = 0, hi = a.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (layout.RowId(table_->RecordPtr(a[mid])) < rowId)
      lo = mid + 1;
    else
      hi = mid;
  }
  // The search stops at the first identifier not below rowId, which may be a larger one when the
  // record is gone, hence the comparison.
  if (lo < a.size() && layout.RowId(table_->RecordPtr(a[lo])) == rowId) return a[lo];
  return -1;
}

int DOdarEvuzivo::PositionOfRowId(int32_t rowId, int hint) {
  const TRecordLayout& layout = table_->Layout();
  // One insert or delete ahead of the record shifts it by one place, so the hint and its
  // neighbours are tried before any search. A hint of -1 is harmless: positions outside the list
  // are skipped.
  for (int p : {hint, hint + 1, hint - 1}) {
    if (p >= 0 && p < int(visible_.size()) && layout.RowId(table_->RecordPtr(visible_[size_t(p)])) == rowId)
      return p;
  }
  int32_t recNo = RecNoOfRowId(rowId);
  return recNo < 0 ? -1 : PositionOfRecord(recNo);
}

int DOdarEvuzivo::PositionOfRecord(int32_t recNo) {
  if (recNo < 0 || recNo >= table_->RecordCount()) return -1;
  // In the order records were added (the row identifier's, with nothing
  // deleted) a record stands at its own number; the list holds a record
  // once, so where it does, that is its place, and no record need be read
  // to find it.
  if (size_t(recNo) < visible_.size() && visible_[size_t(recNo)] == recNo) return recNo;
  if (!positionsValid_) {
    // The list must be complete first, or a record still pending would be reported as not shown.
    CompleteVisibleList();
    // A change shifts the map. Right after one, a few records are found
    // faster by their key than by building the map again; a long run of
    // lookups builds it.
    constexpr size_t kRecordsPerSearch = 256;
    // With 10,000 records shown, the counts 1 to 39 search by key (39 * 256 = 9,984) and 40 builds
    // the map. A list of 256 records or fewer builds it at once.
    if (++searchesSinceChange_ * kRecordsPerSearch < visible_.size())
      if (std::optional<int> p = SearchPositionOfRecord(recNo)) return *p;
    // The map goes from record number to position; records not in the list keep -1.
    positionOf_.assign(size_t(table_->RecordCount()), -1);
    int32_t p = 0;
    for (int32_t r : visible_) {
      if (r >= 0 && size_t(r) < positionOf_.size()) positionOf_[size_t(r)] = p;
      ++p;
    }
    positionsValid_ = true;
  }
  return recNo >= 0 && size_t(recNo) < positionOf_.size() ? positionOf_[size_t(recNo)] : -1;
}

std::optional<int> DOdarEvuzivo::SearchPositionOfRecord(int32_t recNo) {
  // The result has three meanings: a position, -1 for a record that is certainly not shown, and no
  // value when more records share the key than are scanned here. In the last case the caller falls
  // back on the map.
  constexpr size_t kEqualKeysScanned = 64;
  const TblIndexDef& def = table_->Indexes().Def(size_t(currentIndex_));
  const TKeyComparer& cmp = table_->Indexes().Comparer();
  const uint8_t* image = table_->RecordPtr(recNo);
  std::vector<uint8_t> key(image, image + recordSize_);  // the next RecordPtr may evict the record's page
  size_t lo = 0, hi = visible_.size();
  // Finds the first shown record whose key is not below the wanted one. This relies on visible_
  // being in the order of the current index.
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (cmp.Compare(table_->RecordPtr(visible_[mid]), key.data(), def) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  for (size_t p = lo, end = std::min(visible_.size(), lo + kEqualKeysScanned); p < end; ++p) {
    if (visible_[p] == recNo) return int(p);
    // Records with the same key stand together, so the first different key proves the record is
    // not in the list.
    if (cmp.Compare(table_->RecordPtr(visible_[p]), key.data(), def) != 0) return -1;
  }
  // The scan reached the end of the list, so this is a definite answer too.
  if (lo + kEqualKeysScanned >= visible_.size()) return -1;
  return std::nullopt;
}

// --- Filters and master links -----------------------------------------------------------

DOdarEvuzivo::ParsedFilter DOdarEvuzivo::ParseFilter(const std::string& text, TFilterOptions options) {
  ParsedFilter f;
  // Empty text gives an empty filter, which is how a missing master link is represented.
  if (text.empty()) return f;
  f.parser.Parse(text, options.foNoPartialCompare,
                 [this](const std::string& name) { return search_->FieldNoOf(name) != -2; });
  // keys[c] belongs to the parser's condition number c. Evaluate and Accepts look keys up by that
  // number, so the two lists must stay in the same order and of the same length.
  for (const TSearchCondition& c : f.parser.Conditions()) {
    f.keys.push_back(search_->PrepareValueBuffer(search_->FieldNoOf(c.field), c.op, c.value, c.isNull,
                                                 options.foCaseInsensitive, c.prefix));
  }
  return f;
}

TBitsArray DOdarEvuzivo::Evaluate(const ParsedFilter& filter) {
  int32_t count = table_->RecordCount();
  // The parser asks for one bit set per condition, with a bit for each record number, and combines
  // them as the expression says. Accepts answers the same question for a single record.
  return filter.parser.Evaluate(count, [&](size_t c) {
    TBitsArray bits(count);
    for (int32_t r : search_->MatchingRecords(filter.keys[c])) bits.Set(r);
    return bits;
  });
}

bool DOdarEvuzivo::Accepts(const ParsedFilter& filter, int32_t recNo, const uint8_t* image) {
  return filter.parser.Accepts(
      [&](size_t c) { return search_->IsRecordMatches(image, recNo, filter.keys[c]); });
}

bool DOdarEvuzivo::InRange(const uint8_t* image) const {
  if (!range_) return true;
  const TblIndexDef& def = table_->Indexes().Def(size_t(currentIndex_));
  const TKeyComparer& cmp = table_->Indexes().Comparer();
  // These are the bounds BuildVisibleList searches for, applied to one record, and the two must
  // agree. A start of 3 accepts key 3 when inclusive (s = 0) and refuses it when exclusive.
  int s = cmp.Compare(range_->start.data(), image, Prefix(def, range_->startFields));
  int e = cmp.Compare(range_->end.data(), image, Prefix(def, range_->endFields));
  return (range_->startExclusive ? s < 0 : s <= 0) && (range_->endExclusive ? e > 0 : e >= 0);
}

bool DOdarEvuzivo::PassesConditions(int32_t recNo, const uint8_t* image) {
  // The same master, filter and range conditions that BuildVisibleList applies to the whole table,
  // for one record image.
  if (!master_.Empty() && !Accepts(master_, recNo, image)) return false;
  if (FilterActive() && !Accepts(filter_, recNo, image)) return false;
  return InRange(image);
}

void DOdarEvuzivo::RebuildAndFirst() {
  // First moves to the first record: the old current record is looked for
  // only when it fails.
  BuildVisibleList(false);
  try {
    First();
  } catch (...) {
    // BuildVisibleList left cursorRowId_ alone, so the old record can be looked up in the new list
    // before the error goes on. If it is not shown any more, there is no current record.
    position_ = cursorRowId_ >= 0 ? PositionOfRowId(cursorRowId_, -1) : -1;
    if (position_ < 0) cursorRowId_ = -1;
    throw;
  }
  NotifyRowsReset();
}

void DOdarEvuzivo::SetFilterText(const std::string& text) {
  // While no filter is in effect the text is just stored; SetFilteredValue parses it when
  // filtering is switched on in an open table.
  if (!Active() || !Filtered()) {
    TDataSet::SetFilterText(text);
    return;
  }
  CheckBrowseMode();
  ParsedFilter parsed = ParseFilter(text, FilterOptions());  // a failure keeps the old filter
  TDataSet::SetFilterText(text);
  filter_ = std::move(parsed);
  RebuildAndFirst();
}

void DOdarEvuzivo::SetFilteredValue(bool on) {
  if (!Active()) {
    TDataSet::SetFilteredValue(on);
    return;
  }
  CheckBrowseMode();
  // Parsing comes before the property changes, so a faulty expression leaves filtering as it was.
  // Switching off installs an empty filter.
  ParsedFilter parsed = on ? ParseFilter(Filter(), FilterOptions()) : ParsedFilter();
  TDataSet::SetFilteredValue(on);
  filter_ = std::move(parsed);
  RebuildAndFirst();
}

void DOdarEvuzivo::SetFilterOptionsValue(TFilterOptions options) {
  if (!Active() || !Filtered()) {
    TDataSet::SetFilterOptionsValue(options);
    return;
  }
  CheckBrowseMode();
  // Case sensitivity and partial comparison are fixed in the prepared keys, so new options require
  // parsing the same text again.
  ParsedFilter parsed = ParseFilter(Filter(), options);
  TDataSet::SetFilterOptionsValue(options);
  filter_ = std::move(parsed);
  RebuildAndFirst();
}

void DOdarEvuzivo::SetOnFilterRecordValue(FilterRecordEvent handler) {
  TDataSet::SetOnFilterRecordValue(std::move(handler));
  // The handler is not among the conditions visible_ is built from, so the list stays and moving
  // to the first record is enough.
  if (Active() && Filtered()) {
    First();
    NotifyRowsReset();
  }
}

bool DOdarEvuzivo::AcceptedByHandler(TRecordBuffer buffer) {
  // The handler sees the candidate through a copy in filterBuffer_ and the dsFilter state. A
  // handler that leaves `accept` alone accepts the record.
  std::memcpy(filterBuffer_.data(), buffer, size_t(bufferSize_));
  TDataSetState saved = SetTempState(TDataSetState::dsFilter);
  bool accept = true;
  try {
    OnFilterRecord()(*this, accept);
  } catch (...) {
    // The state is restored before the error is handled, so that code runs in the dataset's normal
    // state. The record counts as refused.
    RestoreState(saved);
    HandleException();
    return false;
  }
  RestoreState(saved);
  return accept;
}

std::string DOdarEvuzivo::MasterExpression() {
  const std::vector<TField*>& master = masterLink_.Fields();
  if (!table_ || master.empty()) return {};
  const TblIndexDef& def = table_->Indexes().Def(size_t(currentIndex_));
  // Master fields pair with the keys of the current index by place: the first with the first key,
  // and so on. With fewer keys than master fields there is no expression, and so no link
  // condition.
  if (def.KeyCount() < master.size()) return {};
  std::string text;
  for (size_t i = 0; i < master.size(); ++i) {
    int32_t f = def.fieldNos[i];
    std::string name = f < 0 ? table_->Header().rowIdFieldName : table_->Fields()[size_t(f)].name;
    Variant v = master[i]->AsVariant();
    if (!text.empty()) text += " and ";
    // A null needs its own test, as in ([A] = 12) and ([B] IS NULL).
    text += v.IsNull() ? "([" + name + "] IS NULL)" : "([" + name + "] = " + Literal(v) + ")";
  }
  return text;
}

void DOdarEvuzivo::MasterChanged() {
  if (!Active() || !table_) return;
  CheckBrowseMode();
  // A failure while parsing leaves the old link condition in place, since master_ is assigned
  // afterwards.
  master_ = ParseFilter(MasterExpression(), {});
  RebuildAndFirst();
}

void DOdarEvuzivo::MasterDisabled() {
  if (!Active() || !table_) return;
  CheckBrowseMode();
  master_ = ParsedFilter();
  RebuildAndFirst();
}

void DOdarEvuzivo::DoOnNewRecord() {
  // A new record takes over the master's values in the linked fields, so that it belongs to the
  // current master record. They are set before the inherited call, which finds them in place.
  if (!master_.Empty()) {
    const std::vector<TField*>& master = masterLink_.Fields();
    const TblIndexDef& def = table_->Indexes().Def(size_t(currentIndex_));
    for (size_t i = 0; i < master.size() && i < def.KeyCount(); ++i) {
      // A negative number stands for the row identifier, which is not set here. FieldByNumber
      // counts from 1, so field 0 is asked for as 1.
      if (def.fieldNos[i] < 0) continue;
      if (TField* f = FieldByNumber(def.fieldNos[i] + 1)) f->SetAsVariant(master[i]->AsVariant());
    }
  }
  TDataSet::DoOnNewRecord();
}

// --- Ranges -----------------------------------------------------------------------------

void DOdarEvuzivo::SetRange(const std::vector<Variant>& start, const std::vector<Variant>& end,
                            bool startExclusive, bool endExclusive) {
  CheckActive();
  CheckBrowseMode();
  const TblIndexDef& def = table_->Indexes().Def(size_t(currentIndex_));
  // Builds a record image that holds just the key values, so a bound can be compared with stored
  // records by the index's own comparer. Values beyond the index's keys are ignored.
  auto keyImage = [&](const std::vector<Variant>& values) {
    std::vector<uint8_t> image = table_->NewRecordImage();
    const TRecordLayout& layout = table_->Layout();
    for (size_t k = 0; k < values.size() && k < def.KeyCount(); ++k) {
      int32_t f = def.fieldNos[k];
      bool null = values[k].IsNull();
      // A null skips KeyText, which throws for types it has no text for.
      TEdbKeyOperation key = search_->PrepareValueBuffer(f, TEdbSearchOp::kEqual,
                                                         null ? "" : KeyText(values[k]), null, false, false);
      // The row identifier has its own place in the layout and no null flag to set, so it is
      // copied separately.
      if (f < 0) {
        layout.SetRowId(image.data(), layout.RowId(key.value.data()));
        continue;
      }
      size_t off = layout.FieldOffset(size_t(f));
      size_t size = size_t(table_->Fields()[size_t(f)].size);
      // The prepared value is laid out like a record, so the field's bytes sit at the same offset
      // in both.
      std::memcpy(image.data() + off, key.value.data() + off, size);
      layout.SetNull(image.data(), size_t(f), null);
    }
    return image;
  };
  // The range is put together aside and stored when complete; a value that cannot be converted
  // leaves the previous range in force.
  Range r;
  r.start = keyImage(start);
  r.end = keyImage(end);
  r.startFields = std::min(start.size(), def.KeyCount());
  r.endFields = std::min(end.size(), def.KeyCount());
  r.startExclusive = startExclusive;
  r.endExclusive = endExclusive;
  range_ = std::move(r);
  RebuildAndFirst();
}

void DOdarEvuzivo::CancelRange() {
  CheckActive();
  CheckBrowseMode();
  // Without a range the list would not change, and rebuilding would needlessly move the cursor to
  // the first record.
  if (!range_) return;
  range_.reset();
  RebuildAndFirst();
}

}  // namespace hf
