// TMiniTable: filters (an expression, a record handler or both) and
// FindRecord.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "minitable/mini_table.h"

namespace hf {

// --- Filters -------------------------------------------------------------------------------------

void TMiniTable::ActivateExpression(bool on) {
  // Builds or drops the parsed expression from the current text and options. Callers must set
  // those first and then update the engine, since this changes nothing there.
  TFilterOptions o = FilterOptions();
  try {
    expr_.Activate(on, Filter(), TExprFilter::FlagsFor(o.foCaseInsensitive, o.foNoPartialCompare),
                   filterFields_);
  } catch (const EDatabaseError&) {
    throw;
  } catch (const Exception& e) {
    throw EDatabaseError(e.Message());
  }
}

FilterField TMiniTable::FilterFields::FindField(const std::string& name) {
  TField& f = table_.FieldByName(name);
  FilterField r;
  // The index is the id that FieldValue later uses to find the field again, so the field list must
  // keep its order while the expression is active.
  r.id = f.Index();
  r.isData = f.IsDataField();
  r.name = f.FieldName();
  switch (f.DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
      r.type = FilterFieldType::kString;
      break;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
      r.type = FilterFieldType::kInteger;
      break;
    case TFieldType::ftBoolean:
      r.type = FilterFieldType::kBoolean;
      break;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
      r.type = FilterFieldType::kFloat;
      break;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
      r.type = FilterFieldType::kDateTime;
      break;
    // Types without a filter kind of their own, such as blobs, end up here.
    default:
      r.type = FilterFieldType::kOther;
  }
  return r;
}

Variant TMiniTable::FilterFields::FieldValue(int id) {
  return table_.Fields().at(size_t(id))->AsVariant();
}

void TMiniTable::RefreshFiltering() {
  // Filtering is off while the set of filters changes and comes back only when at least one
  // exists.
  iface_.SetFiltering(false);
  iface_.SetActiveFilters(onFilterAssigned_, ExpressionActive());
  if (onFilterAssigned_ || ExpressionActive()) iface_.SetFiltering(true);
}

bool TMiniTable::ExpressionCallback(const uint8_t* image) {
  // In dsFilter state BufferForState returns filterBuffer_, so the expression reads the candidate
  // record through the normal field code while the active record stays untouched.
  TDataSetState saved = SetTempState(TDataSetState::dsFilter);
  bool result = false;
  try {
    // The image covers only the stored record; clearing the rest keeps calculated values of the
    // previous candidate from showing through.
    std::fill(filterBuffer_.begin(), filterBuffer_.end(), 0);
    std::memcpy(filterBuffer_.data(), image, size_t(recordLength_));
    result = expr_.Evaluate(filterFields_);
  } catch (...) {
    // The exception is reported here and not passed on to the engine, whose scan continues; the
    // record counts as rejected.
    HandleException();
    result = false;
  }
  RestoreState(saved);
  return result;
}

bool TMiniTable::RecordCallback(const uint8_t* image) {
  TDataSetState saved = SetTempState(TDataSetState::dsFilter);
  // A record is accepted unless the handler says otherwise. If the handler throws, the value it
  // had set by then counts.
  bool accept = true;
  try {
    std::fill(filterBuffer_.begin(), filterBuffer_.end(), 0);
    std::memcpy(filterBuffer_.data(), image, size_t(recordLength_));
    if (OnFilterRecord()) OnFilterRecord()(*this, accept);
  } catch (...) {
    HandleException();
  }
  RestoreState(saved);
  return accept;
}

void TMiniTable::SetFilteredValue(bool on) {
  // On a closed table only the setting is stored; the first GetRecord after opening activates it.
  if (!Active()) {
    TDataSet::SetFilteredValue(on);
    return;
  }
  CheckBrowseMode();
  if (on != Filtered()) {
    // Activation may throw on a bad expression. It comes before the engine and the stored setting
    // change, so both keep their former values then.
    ActivateExpression(on);
    iface_.SetActiveFilters(onFilterAssigned_, ExpressionActive());
    // Engine filtering needs at least one filter; without one nothing hides.
    iface_.SetFiltering(on && (onFilterAssigned_ || ExpressionActive()));
    TDataSet::SetFilteredValue(on);
  }
  First();
  NotifyRowsReset();
}

void TMiniTable::SetFilterText(const std::string& text) {
  if (!Active() || !Filtered()) {
    TDataSet::SetFilterText(text);
    return;
  }
  CheckBrowseMode();
  if (text != Filter()) {
    // The parser reads the text from the dataset, so the new text has to be stored before it is
    // tried. The old one is kept for the way back.
    std::string old = Filter();
    TDataSet::SetFilterText(text);
    try {
      ActivateExpression(true);
    } catch (...) {
      TDataSet::SetFilterText(old);
      try {
        // Brings the old expression back. A failure here is swallowed so that the caller gets the
        // first error, the one about the new text.
        ActivateExpression(true);
      } catch (...) {
      }
      throw;
    }
    RefreshFiltering();
  }
  First();
  NotifyRowsReset();
}

void TMiniTable::SetFilterOptionsValue(TFilterOptions options) {
  if (!Active() || !Filtered()) {
    TDataSet::SetFilterOptionsValue(options);
    return;
  }
  CheckBrowseMode();
  if (!(options == FilterOptions())) {
    TDataSet::SetFilterOptionsValue(options);
    ActivateExpression(true);
    RefreshFiltering();
  }
  First();
  NotifyRowsReset();
}

void TMiniTable::SetOnFilterRecordValue(FilterRecordEvent handler) {
  // Set even while the table is closed, because RefreshFiltering at the first fetch relies on it.
  onFilterAssigned_ = bool(handler);
  if (!Active()) {
    TDataSet::SetOnFilterRecordValue(std::move(handler));
    return;
  }
  CheckBrowseMode();
  TDataSet::SetOnFilterRecordValue(std::move(handler));
  if (Filtered()) {
    RefreshFiltering();
    First();
  }
}

// Searches with the filter even when Filtered is off: filtering is then switched on for this one
// step and off again on every way out. With restart the search begins at the first or last match,
// otherwise next to the current record.
bool TMiniTable::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  // Puts the engine on the active record, which the step below starts from.
  UpdateCursorPos();
  bool filtered = Filtered();
  try {
    if (!filtered) {
      ActivateExpression(true);
      RefreshFiltering();
    }
    if (goForward)
      restart ? iface_.First() : iface_.Next();
    else
      restart ? iface_.Last() : iface_.Prior();
  } catch (...) {
    if (!filtered) {
      // The engine stops filtering before the expression goes, so it does not call on one that is
      // no longer active.
      iface_.SetFiltering(false);
      ActivateExpression(false);
    }
    throw;
  }
  // Read before filtering is switched off, while the engine's answer still belongs to the filtered
  // step.
  bool found = iface_.Found() && iface_.HasCurrentRecord();
  if (!filtered) {
    iface_.SetFiltering(false);
    ActivateExpression(false);
  }
  SetFound(found);
  if (found) {
    // Reloads the buffers around the match. Without a match the engine has still moved, so
    // CursorPosChanged tells the dataset that its cursor no longer fits.
    Resync(ResyncMode::kExactCenter);
    DoAfterScroll();
  } else {
    CursorPosChanged();
  }
  return found;
}

}  // namespace hf
