// TMiniTable: Locate and Lookup.
#include <string>
#include <vector>

#include "minitable/mini_table.h"

namespace hf {

// --- Locate and Lookup ----------------------------------------------------------------------

bool TMiniTable::LocateRecord(const std::string& keyFields, const Variant& keyValues, TLocateOptions options,
                              bool moveCursor) {
  CheckBrowseMode();
  CursorPosChanged();
  std::vector<TField*> fields = GetFieldList(keyFields);
  for (TField* f : fields)
    if (f->FieldNo() <= 0) throw EDatabaseError(f->FieldName() + " is not a valid locate field.");
  TDataSetState saved = SetTempState(TDataSetState::dsFilter);
  bool found = false;
  try {
    InternalInitRecord(filterBuffer_.data());
    for (size_t i = 0; i < fields.size(); ++i) {
      const Variant& v = fields.size() == 1 ? keyValues : keyValues.AsArray().at(i);
      if (v.IsNull())
        fields[i]->Clear();
      else
        fields[i]->SetAsVariant(v);
    }
    int partial = 0;
    if (options.loPartialKey && fields.back()->DataType() == TFieldType::ftString)
      partial = int(fields.back()->AsString().size());
    std::vector<int> numbers;
    for (TField* f : fields) numbers.push_back(f->FieldNo() - 1);
    std::vector<int> ordered = numbers;
    int index = iface_.FindIndexForFields(ordered, options.loCaseInsensitive);
    if (index >= 0 && options.loPartialKey && (iface_.IndexInfo(index).options & 2) != 0) index = -1;
    if (index >= 0) {
      numbers = ordered;
      // Indexes break ties by the primary key, which compares letter case.
      // Searched in capitals (the smallest spelling of a to z), the key lands
      // on the first entry that equals it in any case, not after some of them.
      if (options.loCaseInsensitive)
        for (TField* f : fields) {
          if (f->DataType() != TFieldType::ftString || filterBuffer_[size_t(f->FieldNo() - 1)] != 1) continue;
          const FieldInfoResult& info = fieldInfo_[size_t(f->FieldNo() - 1)];
          for (int i = 0; i < info.size; ++i) {
            uint8_t& c = filterBuffer_[size_t(info.offset + i)];
            if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
          }
        }
    }
    if (moveCursor) {
      RestoreState(saved);
      DoBeforeScroll();
      SetTempState(TDataSetState::dsFilter);
    }
    found = iface_.LocateByFields(numbers, filterBuffer_.data(), moveCursor, options.loCaseInsensitive,
                                  partial, index);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return found;
}

bool TMiniTable::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  bool found = LocateRecord(keyFields, keyValues, options, true);
  if (found) {
    Resync(ResyncMode::kExactCenter);
    DoAfterScroll();
  }
  return found;
}

Variant TMiniTable::Lookup(const std::string& keyFields, const Variant& keyValues,
                           const std::string& resultFields) {
  if (!LocateRecord(keyFields, keyValues, {}, false)) return {};
  // The engine left the found record's image in the filter buffer.
  GetCalcFields(filterBuffer_.data());
  return FieldValuesIn(TDataSetState::dsFilter, resultFields);
}

}  // namespace hf
