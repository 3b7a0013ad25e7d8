// TField: one column of a dataset, as the program reads and writes it.
//
// A field owns no value: every read asks its dataset for the field's native
// data in the record buffer of the dataset's current state (GetFieldData), and
// every write hands native data back (SetFieldData). The typed fields
// (typed_fields.h) convert between native data and the As... accessors.
//
// Fields belong to one dataset. Persistent fields are created by the program
// and added with TDataSet::AddField before open; default fields are created by
// the dataset at open from its field definitions and destroyed at close.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/variant.h"
#include "dataset/db_types.h"

namespace hf {

class TDataSet;

class TField {
 public:
  TField(TFieldType type, int size);
  virtual ~TField() = default;
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  // Identity and layout.
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(std::string name) { fieldName_ = std::move(name); }
  const std::string& DisplayLabel() const { return displayLabel_; }
  void SetDisplayLabel(std::string label) { displayLabel_ = std::move(label); }
  const std::string& DisplayName() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  TFieldType DataType() const { return dataType_; }
  int Size() const { return size_; }
  void SetSize(int size) { size_ = size; }
  // Bytes of native data exchanged with the dataset.
  int DataSize() const { return DataSizeOf(dataType_, size_); }
  // 1-based number of the table field; 0 for calculated fields and unbound
  // persistent fields (the dataset binds those by name at open).
  int FieldNo() const { return fieldNo_; }
  void SetFieldNo(int n) { fieldNo_ = n; }
  TFieldKind FieldKind() const { return fieldKind_; }
  void SetFieldKind(TFieldKind kind) { fieldKind_ = kind; }
  bool Calculated() const {
    return fieldKind_ == TFieldKind::fkCalculated || fieldKind_ == TFieldKind::fkLookup;
  }
  bool IsDataField() const { return fieldKind_ == TFieldKind::fkData; }
  // Offset of the field's slot (not-null byte + value) in the calculated area.
  int Offset() const { return offset_; }
  void SetOffset(int offset) { offset_ = offset; }
  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* ds) { dataSet_ = ds; }
  int Index() const;  // position in the dataset's field list
  virtual bool IsBlob() const { return false; }
  // True when the field is a key field of the dataset's selected index.
  bool IsIndexField() const;

  // Behaviour set by the program or by the dataset at open.
  bool Required() const { return required_; }
  void SetRequired(bool on) { required_ = on; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on) { readOnly_ = on; }
  bool Visible() const { return visible_; }
  void SetVisible(bool on) { visible_ = on; }
  const std::string& DefaultExpression() const { return defaultExpression_; }
  void SetDefaultExpression(std::string text) { defaultExpression_ = std::move(text); }

  // Lookup fields: value of LookupResultField in LookupDataSet for the record
  // whose LookupKeyFields equal this dataset's KeyFields.
  TDataSet* LookupDataSet = nullptr;
  std::string LookupKeyFields;
  std::string LookupResultField;
  std::string KeyFields;

  // Values of the record the dataset's state selects.
  bool IsNull() { return GetIsNull(); }
  void Clear() { SetData(nullptr); }
  std::string AsString() { return GetAsString(); }
  void SetAsString(const std::string& v) { SetAsStringValue(v); }
  int32_t AsInteger() { return GetAsInteger(); }
  void SetAsInteger(int32_t v) { SetAsIntegerValue(v); }
  int64_t AsLargeInt() { return GetAsLargeInt(); }
  void SetAsLargeInt(int64_t v) { SetAsLargeIntValue(v); }
  double AsFloat() { return GetAsFloat(); }
  void SetAsFloat(double v) { SetAsFloatValue(v); }
  double AsCurrency() { return GetAsFloat(); }
  void SetAsCurrency(double v) { SetAsFloatValue(v); }
  TDateTime AsDateTime() { return GetAsDateTime(); }
  void SetAsDateTime(TDateTime v) { SetAsDateTimeValue(v); }
  bool AsBoolean() { return GetAsBoolean(); }
  void SetAsBoolean(bool v) { SetAsBooleanValue(v); }
  Variant AsVariant() { return GetAsVariant(); }
  void SetAsVariant(const Variant& v);
  Variant Value() { return GetAsVariant(); }
  void SetValue(const Variant& v) { SetAsVariant(v); }
  // The stored value of the record being changed, and the pending one.
  Variant OldValue();
  Variant NewValue();

  // Native data of the current record: false when the field is null. A null
  // `buffer` only asks whether the field has a value.
  bool GetData(void* buffer);
  // Hands native data to the dataset; nullptr stores null.
  void SetData(const void* buffer);
  // Called by the dataset before it stores a value: runs OnValidate.
  virtual void Validate(const void* buffer);
  // Called by the dataset after the field's value changed: runs OnChange.
  void Change();
  void FocusControl();

  std::function<void(TField&)> OnValidate;
  std::function<void(TField&)> OnChange;

 protected:
  virtual bool GetIsNull();
  virtual std::string GetAsString();
  virtual void SetAsStringValue(const std::string& v);
  virtual int32_t GetAsInteger();
  virtual void SetAsIntegerValue(int32_t v);
  virtual int64_t GetAsLargeInt() { return GetAsInteger(); }
  virtual void SetAsLargeIntValue(int64_t v);
  virtual double GetAsFloat();
  virtual void SetAsFloatValue(double v);
  virtual TDateTime GetAsDateTime();
  virtual void SetAsDateTimeValue(TDateTime v);
  virtual bool GetAsBoolean();
  virtual void SetAsBooleanValue(bool v);
  virtual Variant GetAsVariant();
  virtual void SetVarValue(const Variant& v);

  [[noreturn]] void AccessError(const char* typeName) const;
  // Raises "Field 'x' cannot be modified" when writes are not allowed now.
  void CheckCanWrite() const;
  // Reads the native data into a scratch vector; false when null.
  bool ReadNative(std::vector<uint8_t>& data);

  TFieldType dataType_;
  int size_;

 private:
  std::string fieldName_;
  std::string displayLabel_;
  std::string defaultExpression_;
  int fieldNo_ = 0;
  int offset_ = 0;
  TFieldKind fieldKind_ = TFieldKind::fkData;
  TDataSet* dataSet_ = nullptr;
  bool required_ = false;
  bool readOnly_ = false;
  bool visible_ = true;
};

}  // namespace hf
