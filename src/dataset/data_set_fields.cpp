// TDataSet: the fields, their binding to field definitions, and calculated
// fields.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/ascii_case.h"
#include "dataset/data_set.h"
#include "dataset/typed_fields.h"

namespace hf {

// --- Fields ----------------------------------------------------------------------

TField& TDataSet::AddField(std::unique_ptr<TField> field) {
  CheckInactive();
  field->SetDataSet(this);
  // fieldList_ mirrors fields_ index for index, the first without ownership; RemoveField relies on
  // both having the same order.
  fieldList_.push_back(field.get());
  fields_.push_back(std::move(field));
  return *fields_.back();
}

void TDataSet::RemoveField(TField& field) {
  CheckInactive();
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].get() == &field) {
      fieldList_.erase(fieldList_.begin() + long(i));
      // Destroys the field, so the caller's reference is dangling after this call.
      fields_.erase(fields_.begin() + long(i));
      return;
    }
  }
}

TField* TDataSet::FindField(const std::string& fieldName) const {
  for (TField* f : fieldList_)
    if (AsciiEqualsIgnoringCase(f->FieldName(), fieldName)) return f;
  return nullptr;
}

TField& TDataSet::FieldByName(const std::string& fieldName) const {
  TField* f = FindField(fieldName);
  if (!f) throw EDatabaseError("Field '" + fieldName + "' not found");
  return *f;
}

TField* TDataSet::FieldByNumber(int fieldNo) const {
  for (TField* f : fieldList_)
    if (f->FieldNo() == fieldNo) return f;
  return nullptr;
}

std::vector<TField*> TDataSet::GetFieldList(const std::string& fieldNames) const {
  std::vector<TField*> out;
  for (const std::string& n : SplitFieldNames(fieldNames)) out.push_back(&FieldByName(n));
  return out;
}

void TDataSet::GetFieldNames(std::vector<std::string>& names) const {
  names.clear();
  // A closed dataset without persistent fields has no field objects, so the names come from the
  // definitions.
  if (!fieldList_.empty()) {
    for (TField* f : fieldList_) names.push_back(f->FieldName());
  } else {
    for (const DataFieldDef& d : fieldDefs_) names.push_back(d.name);
  }
}

void TDataSet::InitFieldDefs() {
  InternalInitFieldDefs();
}

void TDataSet::CreateFields() {
  for (const DataFieldDef& d : fieldDefs_) {
    auto f = CreateField(d.dataType, d.size);
    f->SetFieldName(d.name);
    // Having a number already, a default field is skipped by the name matching in BindFields,
    // which only takes fields numbered 0.
    f->SetFieldNo(d.fieldNo);
    f->SetRequired(d.required);
    f->SetDataSet(this);
    fieldList_.push_back(f.get());
    fields_.push_back(std::move(f));
  }
  defaultFields_ = true;
}

void TDataSet::DestroyFields() {
  // Only fields made by CreateFields are destroyed; persistent ones survive closing.
  if (!defaultFields_) return;
  fieldList_.clear();
  fields_.clear();
  defaultFields_ = false;
}

void TDataSet::BindFields(bool binding) {
  calcFieldsSize_ = 0;
  for (TField* f : fieldList_) {
    if (!binding) {
      // Only numbers that BindFields itself assigned go back to 0, so the next open matches those
      // fields by name again, even if the definitions have changed.
      if (std::find(boundByName_.begin(), boundByName_.end(), f) != boundByName_.end()) f->SetFieldNo(0);
      continue;
    }
    if (f->Calculated()) {
      // Each calculated field takes its data size plus one byte. Sizes 4 and 8 give offsets 0 and
      // 5 and a total of 14.
      f->SetOffset(calcFieldsSize_);
      calcFieldsSize_ += f->DataSize() + 1;
    } else if (f->IsDataField() && f->FieldNo() == 0) {
      const DataFieldDef& d = fieldDefs_.Get(f->FieldName());
      // A string field may also bind to a fixed-char definition; any other difference in type
      // raises.
      bool sameType = d.dataType == f->DataType() ||
                      (d.dataType == TFieldType::ftFixedChar && f->DataType() == TFieldType::ftString);
      if (!sameType)
        throw EDatabaseError("Type mismatch for field '" + f->DisplayName() + "', expecting: " +
                             FieldTypeName(f->DataType()) + " actual: " + FieldTypeName(d.dataType));
      f->SetFieldNo(d.fieldNo);
      // The definition's size wins over the one set on a persistent string field.
      if (f->DataType() == TFieldType::ftString && f->Size() != d.size) f->SetSize(d.size);
      boundByName_.push_back(f);
    }
  }
  if (!binding) boundByName_.clear();
}

// --- Calculated fields -------------------------------------------------------------

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (!buffer || (calcFieldsSize_ == 0 && !OnCalcFields)) return;
  TDataSetState saved = SetTempState(TDataSetState::dsCalcFields);
  // Saved and put back on both exits, so a calculation started while another is running does not
  // leave the outer one with the wrong buffer.
  TRecordBuffer savedCalc = calcBuffer_;
  calcBuffer_ = buffer;
  try {
    // Clearing first keeps values of a previously held record from showing in fields that this
    // pass does not assign.
    ClearCalcFields(buffer);
    CalculateFields(buffer);
  } catch (...) {
    calcBuffer_ = savedCalc;
    RestoreState(saved);
    throw;
  }
  calcBuffer_ = savedCalc;
  RestoreState(saved);
}

void TDataSet::CalculateFields(TRecordBuffer /*buffer*/) {
  for (TField* f : fieldList_) {
    // A lookup field whose dataset is missing or closed is passed over and stays cleared.
    if (f->FieldKind() != TFieldKind::fkLookup || !f->LookupDataSet || !f->LookupDataSet->Active()) continue;
    std::vector<TField*> keys = GetFieldList(f->KeyFields);
    Variant keyValue;
    // One key field passes its plain value; several, such as "a;b", pass an array in the order
    // named.
    if (keys.size() == 1) {
      keyValue = keys[0]->AsVariant();
    } else {
      std::vector<Variant> values;
      for (TField* k : keys) values.push_back(k->AsVariant());
      keyValue = Variant(std::move(values));
    }
    if (keyValue.IsNull()) continue;
    f->SetAsVariant(f->LookupDataSet->Lookup(f->LookupKeyFields, keyValue, f->LookupResultField));
  }
  // Runs after the lookups, so the handler can read their results. Turning AutoCalcFields off
  // stops only this handler, not the lookups.
  if (AutoCalcFields && OnCalcFields) OnCalcFields(*this);
}

Variant TDataSet::GetStateFieldValue(TDataSetState state, TField& field) {
  CheckActive();
  // Reads now come from the buffer belonging to `state`. The old state is restored even when the
  // read throws, or the dataset would stay in the temporary one.
  TDataSetState saved = SetTempState(state);
  Variant v;
  try {
    v = field.AsVariant();
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return v;
}

}  // namespace hf
