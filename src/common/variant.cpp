/*
 * Converts a tagged value to the type a caller asks for, and numbers to text and back. The
 * converting accessors pick a branch by kind_, which decides which alternative of value_ is read
 * and how it is converted. The two must agree, since std::get throws on a mismatch; both integer
 * kinds share the int64_t alternative, floats and date-times the double. Pairs of kinds with no
 * conversion end in CannotConvert, while malformed text is rejected by the parsing helpers.
 */
#include "common/variant.h"

#include <strings.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "common/exception.h"

namespace hf {
namespace {

const char* TypeName(VarType t) {
  switch (t) {
    case VarType::kNull:
      return "Null";
    case VarType::kInteger:
      return "Integer";
    case VarType::kInt64:
      return "Int64";
    case VarType::kFloat:
      return "Double";
    case VarType::kBoolean:
      return "Boolean";
    case VarType::kText:
      return "String";
    case VarType::kDateTime:
      return "Date";
    case VarType::kArray:
      return "Array";
  }
  return "Unknown";
}

// Being noreturn, this can end a branch of an accessor that has no value to return.
[[noreturn]] void CannotConvert(VarType from, VarType to) {
  throw EConvertError(std::string("Could not convert variant of type (") + TypeName(from) + ") into type (" +
                      TypeName(to) + ")");
}

int64_t RoundToInt64(double v, VarType from, VarType to) {
  double r = std::nearbyint(v);
  // The negated test also catches NaN, for which both comparisons are false. The upper bound is
  // exclusive because 2^63 is one more than the largest int64_t, while -2^63 itself fits.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) CannotConvert(from, to);
  return int64_t(r);
}

}  // namespace

std::string FloatToText(double value) {
  char buf[64];
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and ec
  // needs no check.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, end);
}

double TextToFloat(const std::string& text) {
  double v = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  // std::from_chars accepts a leading minus but no plus, so a plus is skipped first.
  if (begin != end && *begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, v);
  // Parsing must use up the whole text: "1.5x" stops before the x and throws, as do an empty text
  // and a lone "+".
  if (ec != std::errc() || ptr != end || begin == end)
    throw EConvertError("'" + text + "' is not a valid floating point value");
  return v;
}

int64_t TextToInt64(const std::string& text) {
  int64_t v = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, v);
  if (ec != std::errc() || ptr != end || begin == end)
    throw EConvertError("'" + text + "' is not a valid integer value");
  return v;
}

Variant Variant::FromDateTime(TDateTime v) {
  Variant r(v);
  // The double constructor has tagged the value kFloat; only the tag changes, the day count stays
  // as it is.
  r.kind_ = VarType::kDateTime;
  return r;
}

std::string Variant::AsString() const {
  switch (kind_) {
    case VarType::kNull:
      return {};
    case VarType::kInteger:
    case VarType::kInt64:
      return std::to_string(std::get<int64_t>(value_));
    case VarType::kFloat:
      return FloatToText(std::get<double>(value_));
    case VarType::kBoolean:
      return std::get<bool>(value_) ? "True" : "False";
    case VarType::kText:
      return std::get<std::string>(value_);
    case VarType::kDateTime:
      return DateTimeToIso(std::get<double>(value_));
    case VarType::kArray:
      break;
  }
  CannotConvert(kind_, VarType::kText);
}

int64_t Variant::AsInt64() const {
  switch (kind_) {
    case VarType::kInteger:
    case VarType::kInt64:
      return std::get<int64_t>(value_);
    case VarType::kFloat:
    case VarType::kDateTime:
      return RoundToInt64(std::get<double>(value_), kind_, VarType::kInt64);
    case VarType::kBoolean:
      return std::get<bool>(value_) ? -1 : 0;  // True is -1, as the framework stores it
    case VarType::kText:
      // Text is not rounded as a float is: "1.5" throws here, while the float 1.5 gives 2.
      return TextToInt64(std::get<std::string>(value_));
    default:
      CannotConvert(kind_, VarType::kInt64);
  }
}

int32_t Variant::AsInteger() const {
  int64_t v = AsInt64();
  // The range is checked after rounding: 2147483647.4 gives 2147483647, but 2147483647.5 rounds to
  // 2147483648 and throws.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    CannotConvert(kind_, VarType::kInteger);
  return int32_t(v);
}

double Variant::AsFloat() const {
  switch (kind_) {
    case VarType::kInteger:
    case VarType::kInt64:
      return double(std::get<int64_t>(value_));
    case VarType::kFloat:
    case VarType::kDateTime:
      return std::get<double>(value_);
    case VarType::kBoolean:
      return std::get<bool>(value_) ? -1.0 : 0.0;
    case VarType::kText:
      return TextToFloat(std::get<std::string>(value_));
    default:
      CannotConvert(kind_, VarType::kFloat);
  }
}

bool Variant::AsBoolean() const {
  switch (kind_) {
    case VarType::kInteger:
    case VarType::kInt64:
      return std::get<int64_t>(value_) != 0;
    case VarType::kFloat:
    case VarType::kDateTime:
      return std::get<double>(value_) != 0.0;
    case VarType::kBoolean:
      return std::get<bool>(value_);
    case VarType::kText: {
      const std::string& s = std::get<std::string>(value_);
      if (strcasecmp(s.c_str(), "true") == 0) return true;
      if (strcasecmp(s.c_str(), "false") == 0) return false;
      // Text other than the two words must be a number: "0" is false, "-1" is true, and "yes"
      // throws.
      return TextToFloat(s) != 0.0;
    }
    default:
      CannotConvert(kind_, VarType::kBoolean);
  }
}

TDateTime Variant::AsDateTime() const {
  switch (kind_) {
    case VarType::kText:
      return IsoToDateTime(std::get<std::string>(value_));
    case VarType::kBoolean:
      // Rejected here because AsFloat would turn True into -1.0, a valid day count.
      CannotConvert(kind_, VarType::kDateTime);
    default:
      // Null and arrays are rejected inside AsFloat, so their message names Double as the target
      // type.
      return AsFloat();
  }
}

const std::vector<Variant>& Variant::AsArray() const {
  if (kind_ != VarType::kArray) CannotConvert(kind_, VarType::kArray);
  return std::get<std::vector<Variant>>(value_);
}

bool Variant::operator==(const Variant& other) const {
  // The kinds are compared as well because an int32_t 1 and an int64_t 1 hold equal values yet
  // count as different. Arrays compare element by element through this same operator.
  return kind_ == other.kind_ && value_ == other.value_;
}

}  // namespace hf
