// The typed fields: each converts between its native data (db_types.h) and
// the As... accessors of TField. CreateField makes the field class that
// matches a field type; the dataset uses it for default fields.
//
// Numeric fields check MinValue / MaxValue on every write when either is not
// zero, raising "<value> is not a valid value for field '<name>'. The allowed
// range is <min> to <max>".
#pragma once

#include <memory>

#include "dataset/field.h"
#include "dataset/stream.h"

namespace hf {

class TStringField : public TField {
 public:
  explicit TStringField(int size = 20) : TField(TFieldType::ftString, size) {}

 protected:
  std::string GetAsString() override;
  void SetAsStringValue(const std::string& v) override;
  int32_t GetAsInteger() override;
  void SetAsIntegerValue(int32_t v) override { SetAsStringValue(std::to_string(v)); }
  double GetAsFloat() override;
  void SetAsFloatValue(double v) override { SetAsStringValue(FloatToText(v)); }
  TDateTime GetAsDateTime() override;
  void SetAsDateTimeValue(TDateTime v) override;
  bool GetAsBoolean() override;
  void SetAsBooleanValue(bool v) override { SetAsStringValue(v ? "True" : "False"); }
  Variant GetAsVariant() override;
};

// Integer, small integer, word and auto-increment fields.
class TIntegerField : public TField {
 public:
  TIntegerField() : TField(TFieldType::ftInteger, 0) {}
  int32_t MinValue() const { return minValue_; }
  int32_t MaxValue() const { return maxValue_; }
  void SetMinValue(int32_t v) { minValue_ = v; }
  void SetMaxValue(int32_t v) { maxValue_ = v; }

 protected:
  explicit TIntegerField(TFieldType type) : TField(type, 0) {}
  std::string GetAsString() override;
  void SetAsStringValue(const std::string& v) override;
  int32_t GetAsInteger() override;
  void SetAsIntegerValue(int32_t v) override;
  double GetAsFloat() override { return GetAsInteger(); }
  void SetAsFloatValue(double v) override;
  bool GetAsBoolean() override { return GetAsInteger() != 0; }
  void SetAsBooleanValue(bool v) override { SetAsIntegerValue(v ? 1 : 0); }
  Variant GetAsVariant() override;

 private:
  int32_t minValue_ = 0;
  int32_t maxValue_ = 0;
};

class TSmallintField : public TIntegerField {
 public:
  TSmallintField() : TIntegerField(TFieldType::ftSmallint) {}
};

class TWordField : public TIntegerField {
 public:
  TWordField() : TIntegerField(TFieldType::ftWord) {}
};

class TAutoIncField : public TIntegerField {
 public:
  TAutoIncField() : TIntegerField(TFieldType::ftAutoInc) {}
};

class TLargeintField : public TField {
 public:
  TLargeintField() : TField(TFieldType::ftLargeint, 0) {}

 protected:
  std::string GetAsString() override;
  void SetAsStringValue(const std::string& v) override;
  int32_t GetAsInteger() override;
  void SetAsIntegerValue(int32_t v) override { SetAsLargeIntValue(v); }
  int64_t GetAsLargeInt() override;
  void SetAsLargeIntValue(int64_t v) override;
  double GetAsFloat() override { return double(GetAsLargeInt()); }
  void SetAsFloatValue(double v) override;
  Variant GetAsVariant() override;
};

// Float and currency fields (currency is a double with two decimals shown).
class TFloatField : public TField {
 public:
  TFloatField() : TField(TFieldType::ftFloat, 0) {}
  double MinValue() const { return minValue_; }
  double MaxValue() const { return maxValue_; }
  void SetMinValue(double v) { minValue_ = v; }
  void SetMaxValue(double v) { maxValue_ = v; }
  // Float, currency or BCD.
  explicit TFloatField(TFieldType type) : TField(type, 0) {}

 protected:
  std::string GetAsString() override;
  void SetAsStringValue(const std::string& v) override;
  int32_t GetAsInteger() override;
  void SetAsIntegerValue(int32_t v) override { SetAsFloatValue(v); }
  double GetAsFloat() override;
  void SetAsFloatValue(double v) override;
  Variant GetAsVariant() override;

 private:
  double minValue_ = 0;
  double maxValue_ = 0;
};

class TCurrencyField : public TFloatField {
 public:
  TCurrencyField() : TFloatField(TFieldType::ftCurrency) {}
};

class TBooleanField : public TField {
 public:
  TBooleanField() : TField(TFieldType::ftBoolean, 0) {}

 protected:
  std::string GetAsString() override;
  void SetAsStringValue(const std::string& v) override;
  bool GetAsBoolean() override;
  void SetAsBooleanValue(bool v) override;
  int32_t GetAsInteger() override { return GetAsBoolean() ? 1 : 0; }
  void SetAsIntegerValue(int32_t v) override { SetAsBooleanValue(v != 0); }
  Variant GetAsVariant() override;
};

// Date-time, date and time fields. Text is ISO-8601 ("2010-02-01T00:00:00";
// a date field shows the date only, a time field "HH:MM:SS").
class TDateTimeField : public TField {
 public:
  TDateTimeField() : TField(TFieldType::ftDateTime, 0) {}

 protected:
  explicit TDateTimeField(TFieldType type) : TField(type, 0) {}
  std::string GetAsString() override;
  void SetAsStringValue(const std::string& v) override;
  TDateTime GetAsDateTime() override;
  void SetAsDateTimeValue(TDateTime v) override;
  double GetAsFloat() override { return GetAsDateTime(); }
  void SetAsFloatValue(double v) override { SetAsDateTimeValue(v); }
  Variant GetAsVariant() override;
};

class TDateField : public TDateTimeField {
 public:
  TDateField() : TDateTimeField(TFieldType::ftDate) {}
};

class TTimeField : public TDateTimeField {
 public:
  TTimeField() : TDateTimeField(TFieldType::ftTime) {}
};

// Blob, memo, graphic and formatted-memo fields: values travel through the
// dataset's blob streams, never through native data.
class TBlobField : public TField {
 public:
  TBlobField() : TField(TFieldType::ftBlob, 0) {}
  bool IsBlob() const override { return true; }
  // True after the value was written through a stream since the record was
  // fetched; the dataset clears it when the record is posted or cancelled.
  bool Modified() const { return modified_; }
  void SetModified(bool on) { modified_ = on; }
  int64_t BlobSize();
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream);

 protected:
  explicit TBlobField(TFieldType type) : TField(type, 0) {}
  // A value written through a stream counts until the record is posted.
  bool GetIsNull() override;
  std::string GetAsString() override;
  void SetAsStringValue(const std::string& v) override;
  Variant GetAsVariant() override;

 private:
  bool modified_ = false;
};

class TMemoField : public TBlobField {
 public:
  TMemoField() : TBlobField(TFieldType::ftMemo) {}
};

class TFmtMemoField : public TBlobField {
 public:
  TFmtMemoField() : TBlobField(TFieldType::ftFmtMemo) {}
};

class TGraphicField : public TBlobField {
 public:
  TGraphicField() : TBlobField(TFieldType::ftGraphic) {}
};

// A field of no known type: it can be bound but not read or written.
class TUnknownField : public TField {
 public:
  TUnknownField() : TField(TFieldType::ftUnknown, 0) {}
};

// The field class for `type`; string fields take `size` characters.
std::unique_ptr<TField> CreateField(TFieldType type, int size = 0);

}  // namespace hf
