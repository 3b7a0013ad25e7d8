// A variant value: null, integer, 64-bit integer, float, boolean, text,
// date-time or an array of variants. Field values, locate keys and lookup
// results travel as variants through the dataset framework.
//
// Text is bytes in the system code page. Conversions between the kinds:
//   - to text: integers in decimal; floats in the shortest form that reads
//     back to the same double ("1.5", "1e+300", "0.1"), '.' as the decimal
//     separator; booleans "True"/"False"; date-times as DateTimeToIso; null as
//     the empty text.
//   - from text: the inverse of the above (booleans also from "true", "false"
//     in any case and from numbers); anything else raises EConvertError.
//   - float to integer rounds to nearest, ties to even; out of range raises.
//   - date-time and float convert to each other as the day count.
//   - null converts to nothing but text; arrays convert to nothing.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "common/date_time.h"

namespace hf {

enum class VarType {
  kNull,      // no value
  kInteger,   // 32-bit signed
  kInt64,     // 64-bit signed
  kFloat,     // double
  kBoolean,   // true / false
  kText,      // code-page bytes
  kDateTime,  // day count (TDateTime)
  kArray,     // vector of variants
};

class Variant {
 public:
  Variant() = default;
  Variant(int32_t v) : kind_(VarType::kInteger), value_(int64_t(v)) {}
  Variant(int64_t v) : kind_(VarType::kInt64), value_(v) {}
  Variant(double v) : kind_(VarType::kFloat), value_(v) {}
  Variant(bool v) : kind_(VarType::kBoolean), value_(v) {}
  Variant(std::string v) : kind_(VarType::kText), value_(std::move(v)) {}
  Variant(const char* v) : Variant(std::string(v)) {}
  Variant(std::vector<Variant> v) : kind_(VarType::kArray), value_(std::move(v)) {}
  static Variant FromDateTime(TDateTime v);

  VarType Type() const { return kind_; }
  bool IsNull() const { return kind_ == VarType::kNull; }

  std::string AsString() const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsFloat() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  // Throws EConvertError unless the variant is an array.
  const std::vector<Variant>& AsArray() const;

  // Same kind and same value (floats compared bit for bit except 0 == -0).
  bool operator==(const Variant& other) const;

 private:
  VarType kind_ = VarType::kNull;
  std::variant<std::monostate, int64_t, double, bool, std::string, std::vector<Variant>> value_;
};

// The shortest decimal text that reads back to exactly `value`.
std::string FloatToText(double value);
// Throws EConvertError when `text` is not a complete decimal number.
double TextToFloat(const std::string& text);
int64_t TextToInt64(const std::string& text);

}  // namespace hf
