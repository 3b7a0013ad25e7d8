/*
 * Holds the common part of a field: access to its data through the dataset, the write check, and
 * default conversions that refuse. GetData and SetData exchange native bytes with the dataset and
 * raise when the field has none. The typed getters and setters here end in EDatabaseError, so a
 * field class overrides those its type supports. SetAsVariant picks the setter that fits the type
 * of the variant.
 */
#include "dataset/field.h"

#include <algorithm>

#include "dataset/data_set.h"

namespace hf {

TField::TField(TFieldType type, int size) : dataType_(type), size_(size) {}

// Gives -1 for a field without a dataset or one missing from its list. The position is searched
// for on each call, so it follows changes in the list.
int TField::Index() const {
  if (!dataSet_) return -1;
  const auto& list = dataSet_->Fields();
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : int(it - list.begin());
}

bool TField::IsIndexField() const {
  return dataSet_ && fieldKind_ == TFieldKind::fkData &&
         dataSet_->GetIsIndexField(const_cast<TField&>(*this));
}

bool TField::GetIsNull() {
  if (!dataSet_) return true;
  // A null buffer asks only whether there is a value; false from GetData means null.
  return !GetData(nullptr);
}

bool TField::GetData(void* buffer) {
  if (!dataSet_) throw EDatabaseError("Field '" + DisplayName() + "' has no dataset");
  return dataSet_->GetFieldData(*this, buffer);
}

void TField::CheckCanWrite() const {
  if (!dataSet_) throw EDatabaseError("Field '" + DisplayName() + "' has no dataset");
  TDataSetState s = dataSet_->State();
  // In these states values are assigned for keys, filters, calculations or opening rather than as
  // an edit of the record, so a read-only field lets them through.
  bool internal = s == TDataSetState::dsSetKey || s == TDataSetState::dsFilter ||
                  s == TDataSetState::dsCalcFields || s == TDataSetState::dsInternalCalc ||
                  s == TDataSetState::dsOpening;
  if (readOnly_ && !internal) throw EDatabaseError("Field '" + DisplayName() + "' cannot be modified");
}

void TField::SetData(const void* buffer) {
  // Must run first: it also raises for a missing dataset, which the next line would dereference.
  CheckCanWrite();
  dataSet_->SetFieldData(*this, buffer);
}

void TField::Validate(const void* /*buffer*/) {
  if (OnValidate) OnValidate(*this);
}

void TField::Change() {
  if (OnChange) OnChange(*this);
}

void TField::FocusControl() {
  if (dataSet_) dataSet_->DataEvent(TDataEvent::deFocusControl, this);
}

bool TField::ReadNative(std::vector<uint8_t>& data) {
  // At least one byte even for types of size 0, because an empty vector may give a null pointer,
  // and GetData would then be asked only whether a value exists.
  data.assign(size_t(std::max(DataSize(), 1)), 0);
  return GetData(data.data());
}

Variant TField::OldValue() {
  if (!dataSet_) return {};
  return dataSet_->GetStateFieldValue(TDataSetState::dsOldValue, *this);
}

Variant TField::NewValue() {
  if (!dataSet_) return {};
  return dataSet_->GetStateFieldValue(TDataSetState::dsNewValue, *this);
}

void TField::AccessError(const char* typeName) const {
  // This must not return: the getters below have no return statement and rely on the throw.
  throw EDatabaseError("Cannot access field '" + DisplayName() + "' as type " + typeName);
}

std::string TField::GetAsString() {
  AccessError("String");
}
void TField::SetAsStringValue(const std::string&) {
  AccessError("String");
}
int32_t TField::GetAsInteger() {
  AccessError("Integer");
}
void TField::SetAsIntegerValue(int32_t) {
  AccessError("Integer");
}
void TField::SetAsLargeIntValue(int64_t v) {
  // Fields with only an integer setter take 64-bit values through here; 2147483648 is refused
  // instead of being cut to 32 bits.
  if (v < INT32_MIN || v > INT32_MAX) AccessError("LargeInt");
  SetAsIntegerValue(int32_t(v));
}
double TField::GetAsFloat() {
  AccessError("Float");
}
void TField::SetAsFloatValue(double) {
  AccessError("Float");
}
TDateTime TField::GetAsDateTime() {
  AccessError("DateTime");
}
void TField::SetAsDateTimeValue(TDateTime) {
  AccessError("DateTime");
}
bool TField::GetAsBoolean() {
  AccessError("Boolean");
}
void TField::SetAsBooleanValue(bool) {
  AccessError("Boolean");
}
Variant TField::GetAsVariant() {
  AccessError("Variant");
}

void TField::SetAsVariant(const Variant& v) {
  // Null is sent to Clear here, so the type switch in SetVarValue needs no case for it.
  if (v.IsNull()) {
    Clear();
    return;
  }
  SetVarValue(v);
}

void TField::SetVarValue(const Variant& v) {
  switch (v.Type()) {
    case VarType::kInteger:
      SetAsIntegerValue(v.AsInteger());
      break;
    case VarType::kInt64:
      SetAsLargeIntValue(v.AsInt64());
      break;
    case VarType::kFloat:
      SetAsFloatValue(v.AsFloat());
      break;
    case VarType::kBoolean:
      SetAsBooleanValue(v.AsBoolean());
      break;
    case VarType::kDateTime:
      SetAsDateTimeValue(v.AsDateTime());
      break;
    case VarType::kText:
      SetAsStringValue(v.AsString());
      break;
    default:
      AccessError("Variant");
  }
}

}  // namespace hf
