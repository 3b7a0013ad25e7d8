// DOdarEvuzivo: searching: Locate, Lookup and FindRecord.
#include <string>
#include <utility>
#include <vector>

#include "common/variant.h"
#include "tableengine/edb_session.h"
#include "tableengine/edb_table.h"
#include "tableengine/edb_table_internal.h"

namespace hf {

// --- Searching --------------------------------------------------------------------------------

const std::vector<TEdbKeyOperation>& DOdarEvuzivo::KeyOperations(const std::string& keyFields,
                                                                 const Variant& keyValues,
                                                                 TLocateOptions options, bool& nullLastKey) {
  // Splitting the list and resolving names is skipped while the same field list comes back, as in
  // a loop of Locate calls. The numbers are gathered in a local vector first, so a name that
  // raises an error leaves the cached list and its text matching each other.
  if (keyFields != locateFields_ || locateFieldNos_.empty()) {
    std::vector<int32_t> numbers;
    for (const std::string& name : SplitFieldList(keyFields)) {
      int32_t f = search_->FieldNoOf(name);
      if (f == -2) f = table_->InternalGetFieldNo(name);  // raises the engine's message
      numbers.push_back(f);
    }
    locateFieldNos_ = std::move(numbers);
    locateFields_ = keyFields;
  }
  size_t count = locateFieldNos_.size();
  locateKeys_.resize(count);
  nullLastKey = false;
  for (size_t i = 0; i < count; ++i) {
    const Variant* v = &keyValues;
    static const Variant kNull;
    // An array gives one value per field, and fields beyond its end search for null. A single
    // value is used for whichever fields are listed. Fields "A;B" with the array [5] give A = 5
    // and B null, which also sets nullLastKey.
    if (keyValues.Type() == VarType::kArray) {
      const std::vector<Variant>& a = keyValues.AsArray();
      v = i < a.size() ? &a[i] : &kNull;
    }
    if (v->IsNull() && i + 1 == count) nullLastKey = true;
    // The component stores an empty text as null, so an empty text looks for
    // the null it would have stored; without this a record posted with an
    // empty string field could never be located again.
    const int32_t f = locateFieldNos_[i];
    const bool emptyText = v->Type() == VarType::kText && v->AsString().empty() && f >= 0 &&
                           table_->Fields()[size_t(f)].dataType == uint8_t(TblFieldType::kString);
    const bool null = v->IsNull() || emptyText;
    search_->PrepareValueBuffer(locateKeys_[i], f, TEdbSearchOp::kEqual, null ? std::string() : KeyText(*v),
                                null, options.loCaseInsensitive, options.loPartialKey);
  }
  return locateKeys_;
}

int DOdarEvuzivo::LocatePosition(const std::string& keyFields, const Variant& keyValues,
                                 TLocateOptions options) {
  CheckActive();
  // The list must be current and complete before it is searched, since the result is a position in
  // visible_. A list still being filtered step by step would hide matches further down.
  CriticalSectionLock lock(TblSessionLock());
  RefreshIfChanged();
  CompleteVisibleList();
  if (visible_.empty()) return -1;
  std::lock_guard tableLock(table_->Mutex());  // taken once for the whole search
  bool nullLast = false;
  const std::vector<TEdbKeyOperation>& keys = KeyOperations(keyFields, keyValues, options, nullLast);
  // A null in the last key finds nothing. An empty text does not set nullLast, so it still
  // searches for the stored null.
  if (nullLast || keys.empty()) return -1;
  return search_->LocateRecord(keys, visible_, [this](int32_t r) { return PositionOfRecord(r); });
}

bool DOdarEvuzivo::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  // A pending change is posted first, so that moving cannot drop it.
  CheckBrowseMode();
  int p = LocatePosition(keyFields, keyValues, options);
  SetFound(p >= 0);
  if (p < 0) return false;
  MoveToPosition(p);
  return true;
}

Variant DOdarEvuzivo::Lookup(const std::string& keyFields, const Variant& keyValues,
                             const std::string& resultFields) {
  int p = LocatePosition(keyFields, keyValues, {});
  if (p < 0) return {};
  // The record goes into filterBuffer_ and is read in the dsFilter state. Unlike Locate, this
  // neither posts a pending change nor moves to the record found.
  FillBuffer(filterBuffer_.data(), visible_[size_t(p)]);
  return FieldValuesIn(TDataSetState::dsFilter, resultFields);
}

bool DOdarEvuzivo::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  // With no filter to search by, this is plain navigation, and the result tells whether the move
  // ended on a record.
  if (Filter().empty() || (BDELikeFilter && !Filtered())) {
    if (restart)
      goForward ? First() : Last();
    else
      goForward ? Next() : Prior();
    bool found = !IsEmpty() && (restart || (goForward ? !Eof() : !Bof()));
    SetFound(found);
    return found;
  }
  ParsedFilter parsed;
  const ParsedFilter* filter = &filter_;
  // A filter that is not active is parsed for this call only; filter_ stays as it is.
  if (!FilterActive()) {
    parsed = ParseFilter(Filter(), FilterOptions());
    filter = &parsed;
  }
  RefreshIfChanged();
  CompleteVisibleList();
  int size = int(visible_.size());
  // GetRecNo counts from 1 and positions from 0. On record 3, which is position 2, the search
  // starts at position 3 going forward and at 1 going back. With no current record it starts at
  // the end a restart would use.
  int from = restart ? (goForward ? 0 : size - 1) : (GetRecNo() - 1 + (goForward ? 1 : -1));
  if (!restart && GetRecNo() <= 0) from = goForward ? 0 : size - 1;
  for (int p = from; p >= 0 && p < size; p += goForward ? 1 : -1) {
    int32_t r = visible_[size_t(p)];
    std::vector<uint8_t> image = table_->GetRecord(r);
    if (!Accepts(*filter, r, image.data())) continue;
    MoveToPosition(p);
    SetFound(true);
    return true;
  }
  SetFound(false);
  return false;
}

}  // namespace hf
