/*
 * Converts field values between native bytes and the text, number, date and variant forms of the
 * accessors. Each non-blob family has one method that reads native data and one that writes it;
 * the other conversions go through these, so a limit check in the writer also covers values
 * arriving as text or in another numeric form. Number, boolean and date readers turn null into
 * zero or false, which is why the text and variant getters test IsNull first. Blob fields instead
 * open a stream from their dataset for each operation, so they must be attached to one.
 */
#include "dataset/typed_fields.h"

#include <cmath>
#include <cstring>

#include "common/ascii_case.h"
#include "common/byte_order.h"
#include "dataset/data_set.h"

namespace hf {
namespace {

// Strips spaces and tabs only; line breaks stay. All-blank text becomes empty, which most text
// setters take as a request to store null.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Takes the value and limits as text so that integer and float fields can share one message.
[[noreturn]] void RangeError(const std::string& value, const std::string& field, const std::string& lo,
                             const std::string& hi) {
  throw EDatabaseError(value + " is not a valid value for field '" + field + "'. The allowed range is " + lo +
                       " to " + hi);
}

}  // namespace

// --- String ----------------------------------------------------------------

std::string TStringField::GetAsString() {
  // Read straight into the result: one allocation per value.
  std::string text(size_t(std::max(DataSize(), 1)), '\0');
  // A null field reads as empty text.
  if (!GetData(text.data())) return {};
  // Cuts at the first zero byte; strnlen also stops at the end of the buffer if there is none.
  text.resize(strnlen(text.data(), text.size()));
  return text;
}

// Text longer than the field size, counted in bytes, is cut without an error: "abcd" in a field of
// size 3 is stored as "abc". Empty text is stored as null, so the two cannot be told apart when
// read back.
void TStringField::SetAsStringValue(const std::string& v) {
  std::vector<uint8_t> data(size_t(DataSize()), 0);
  size_t n = std::min(v.size(), size_t(size_));
  n = strnlen(v.data(), n);  // an embedded zero ends the text
  std::memcpy(data.data(), v.data(), n);
  SetData(n == 0 ? nullptr : data.data());
}

int32_t TStringField::GetAsInteger() {
  std::string t = Trim(GetAsString());
  int64_t v = TextToInt64(t);
  // The range is checked in 64 bits, before the narrowing cast could change the value.
  if (v < INT32_MIN || v > INT32_MAX) throw EConvertError("'" + t + "' is not a valid integer value");
  return int32_t(v);
}

double TStringField::GetAsFloat() {
  return TextToFloat(Trim(GetAsString()));
}

TDateTime TStringField::GetAsDateTime() {
  return IsoToDateTime(Trim(GetAsString()));
}

void TStringField::SetAsDateTimeValue(TDateTime v) {
  SetAsStringValue(DateTimeToIso(v));
}

// Only the first letter decides, after trimming and upper-casing: "true" and "yes" read as true,
// while "no" and "1" read as false.
bool TStringField::GetAsBoolean() {
  std::string t = AsciiUpper(Trim(GetAsString()));
  if (t.empty()) return false;
  return t[0] == 'T' || t[0] == 'Y';
}

Variant TStringField::GetAsVariant() {
  if (IsNull()) return {};
  return Variant(GetAsString());
}

// --- Integer family --------------------------------------------------------

int32_t TIntegerField::GetAsInteger() {
  uint8_t data[4] = {};
  if (!GetData(data)) return 0;
  // The type decides the width and sign of the stored bytes: two bytes of 0xFF read as -1 in a
  // small integer field and as 65535 in a word field.
  switch (dataType_) {
    case TFieldType::ftSmallint:
      return GetI16(data);
    case TFieldType::ftWord:
      return GetU16(data);
    default:
      return GetI32(data);
  }
}

void TIntegerField::SetAsIntegerValue(int32_t v) {
  int32_t lo = minValue_, hi = maxValue_;
  // Two zero limits mean that none were set. The 16-bit types then use their own range, because
  // the cast below would wrap: 70000 would be stored as 4464.
  if (dataType_ == TFieldType::ftSmallint && lo == 0 && hi == 0) lo = -32768, hi = 32767;
  if (dataType_ == TFieldType::ftWord && lo == 0 && hi == 0) lo = 0, hi = 65535;
  // Both limits apply as soon as either is non-zero, so set them as a pair: a minimum of 1 with
  // the maximum left at 0 admits no value.
  if ((lo != 0 || hi != 0) && (v < lo || v > hi))
    RangeError(std::to_string(v), DisplayName(), std::to_string(lo), std::to_string(hi));
  uint8_t data[4] = {};
  // The cast keeps the low 16 bits, so -1 is stored as 0xFFFF and reads back as -1 in a small
  // integer field.
  if (dataType_ == TFieldType::ftSmallint || dataType_ == TFieldType::ftWord)
    PutU16(data, uint16_t(v));
  else
    PutI32(data, v);
  SetData(data);
}

std::string TIntegerField::GetAsString() {
  if (IsNull()) return {};
  return std::to_string(GetAsInteger());
}

void TIntegerField::SetAsStringValue(const std::string& v) {
  std::string t = Trim(v);
  if (t.empty()) {
    Clear();
    return;
  }
  int64_t n = 0;
  try {
    n = TextToInt64(t);
  } catch (const EConvertError&) {
    // Thrown anew so that the message names the field, which the parser does not know.
    throw EConvertError("'" + t + "' is not a valid integer value for field '" + DisplayName() + "'");
  }
  if (n < INT32_MIN || n > INT32_MAX)
    throw EConvertError("'" + t + "' is not a valid integer value for field '" + DisplayName() + "'");
  // Limits are checked there, so a number that parses can still raise the range error.
  SetAsIntegerValue(int32_t(n));
}

void TIntegerField::SetAsFloatValue(double v) {
  double r = std::nearbyint(v);
  // Written as a negated test so that NaN, which fails both comparisons, is rejected too.
  // Converting such a value to int32_t would be undefined.
  if (!(r >= INT32_MIN && r <= INT32_MAX))
    RangeError(FloatToText(v), DisplayName(), "-2147483648", "2147483647");
  SetAsIntegerValue(int32_t(r));
}

Variant TIntegerField::GetAsVariant() {
  // GetAsInteger returns 0 for null, so null has to be told apart here.
  if (IsNull()) return {};
  return Variant(GetAsInteger());
}

// --- Large integer ---------------------------------------------------------

int64_t TLargeintField::GetAsLargeInt() {
  uint8_t data[8] = {};
  if (!GetData(data)) return 0;
  return GetI64(data);
}

void TLargeintField::SetAsLargeIntValue(int64_t v) {
  uint8_t data[8];
  PutI64(data, v);
  SetData(data);
}

int32_t TLargeintField::GetAsInteger() {
  int64_t v = GetAsLargeInt();
  // A value that does not fit raises an error instead of being truncated.
  if (v < INT32_MIN || v > INT32_MAX) AccessError("Integer");
  return int32_t(v);
}

std::string TLargeintField::GetAsString() {
  if (IsNull()) return {};
  return std::to_string(GetAsLargeInt());
}

void TLargeintField::SetAsStringValue(const std::string& v) {
  std::string t = Trim(v);
  if (t.empty()) {
    Clear();
    return;
  }
  SetAsLargeIntValue(TextToInt64(t));
}

void TLargeintField::SetAsFloatValue(double v) {
  double r = std::nearbyint(v);
  // The upper bound is exclusive: 2^63 is exact as a double but one more than the largest int64_t.
  // The negated form also catches NaN.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) AccessError("LargeInt");
  SetAsLargeIntValue(int64_t(r));
}

Variant TLargeintField::GetAsVariant() {
  if (IsNull()) return {};
  return Variant(GetAsLargeInt());
}

// --- Float and currency ----------------------------------------------------

double TFloatField::GetAsFloat() {
  uint8_t data[8] = {};
  if (!GetData(data)) return 0;
  return GetF64(data);
}

void TFloatField::SetAsFloatValue(double v) {
  // As with integers, two zero limits switch the check off, and one non-zero limit makes both
  // count.
  if ((minValue_ != 0 || maxValue_ != 0) && (v < minValue_ || v > maxValue_))
    RangeError(FloatToText(v), DisplayName(), FloatToText(minValue_), FloatToText(maxValue_));
  uint8_t data[8];
  PutF64(data, v);
  SetData(data);
}

int32_t TFloatField::GetAsInteger() {
  double r = std::nearbyint(GetAsFloat());
  // Rejects NaN as well as values outside the 32-bit range, before the cast.
  if (!(r >= INT32_MIN && r <= INT32_MAX)) AccessError("Integer");
  return int32_t(r);
}

std::string TFloatField::GetAsString() {
  if (IsNull()) return {};
  return FloatToText(GetAsFloat());
}

void TFloatField::SetAsStringValue(const std::string& v) {
  std::string t = Trim(v);
  if (t.empty()) {
    Clear();
    return;
  }
  if (dataType_ == TFieldType::ftCurrency) {
    size_t dollar = t.find('$');
    // Removes the first dollar sign wherever it stands, so "$12.50" becomes "12.50" and "-$5"
    // becomes "-5". The error below quotes the text without it.
    if (dollar != std::string::npos) t.erase(dollar, 1);
  }
  double d = 0;
  try {
    d = TextToFloat(t);
  } catch (const EConvertError&) {
    throw EConvertError("'" + t + "' is not a valid floating point value for field '" + DisplayName() + "'");
  }
  SetAsFloatValue(d);
}

Variant TFloatField::GetAsVariant() {
  if (IsNull()) return {};
  return Variant(GetAsFloat());
}

// --- Boolean ---------------------------------------------------------------

bool TBooleanField::GetAsBoolean() {
  uint8_t data[2] = {};
  if (!GetData(data)) return false;
  // Any non-zero value counts as true, though the setter only stores 1 or 0.
  return GetU16(data) != 0;
}

void TBooleanField::SetAsBooleanValue(bool v) {
  uint8_t data[2] = {};
  PutU16(data, v ? 1 : 0);
  SetData(data);
}

std::string TBooleanField::GetAsString() {
  if (IsNull()) return {};
  return GetAsBoolean() ? "True" : "False";
}

// Accepts only the listed spellings in any case and raises an error for the rest; blank text
// stores null.
void TBooleanField::SetAsStringValue(const std::string& v) {
  std::string t = AsciiUpper(Trim(v));
  if (t.empty()) {
    Clear();
    return;
  }
  if (t == "TRUE" || t == "T" || t == "YES" || t == "Y" || t == "1")
    SetAsBooleanValue(true);
  else if (t == "FALSE" || t == "F" || t == "NO" || t == "N" || t == "0")
    SetAsBooleanValue(false);
  else
    throw EDatabaseError("'" + Trim(v) + "' is not a valid boolean value for field '" + DisplayName() + "'");
}

Variant TBooleanField::GetAsVariant() {
  if (IsNull()) return {};
  return Variant(GetAsBoolean());
}

// --- Date and time ---------------------------------------------------------

TDateTime TDateTimeField::GetAsDateTime() {
  uint8_t data[8] = {};
  if (!GetData(data)) return 0;
  // Date and time fields keep a 32-bit integer and date-time fields a double; the buffer is sized
  // for the larger. The setter must pick the same form for each type.
  switch (dataType_) {
    case TFieldType::ftDate:
      return NativeDateToDateTime(GetI32(data));
    case TFieldType::ftTime:
      return NativeTimeToDateTime(GetI32(data));
    default:
      return NativeDateTimeToDateTime(GetF64(data));
  }
}

void TDateTimeField::SetAsDateTimeValue(TDateTime v) {
  uint8_t data[8] = {};
  switch (dataType_) {
    case TFieldType::ftDate:
      PutI32(data, DateTimeToNativeDate(v));
      break;
    case TFieldType::ftTime:
      PutI32(data, DateTimeToNativeTime(v));
      break;
    default:
      PutF64(data, DateTimeToNativeDateTime(v));
      break;
  }
  SetData(data);
}

std::string TDateTimeField::GetAsString() {
  if (IsNull()) return {};
  std::string iso = DateTimeToIso(GetAsDateTime());
  // In "2010-02-01T08:30:00" the date is the first 10 characters and the time starts at index 11,
  // after the "T".
  if (dataType_ == TFieldType::ftDate) return iso.substr(0, 10);
  if (dataType_ == TFieldType::ftTime) return iso.substr(11);
  return iso;
}

void TDateTimeField::SetAsStringValue(const std::string& v) {
  std::string t = Trim(v);
  if (t.empty()) {
    Clear();
    return;
  }
  // A bare time gets day zero of TDateTime as its date, so "08:30:00" is parsed as
  // "1899-12-30T08:30:00". Text containing "-" is taken to carry a date already.
  if (dataType_ == TFieldType::ftTime && t.find('-') == std::string::npos) t = "1899-12-30T" + t;
  SetAsDateTimeValue(IsoToDateTime(t));
}

Variant TDateTimeField::GetAsVariant() {
  if (IsNull()) return {};
  return Variant::FromDateTime(GetAsDateTime());
}

// --- Blobs -----------------------------------------------------------------

std::string TBlobField::GetAsString() {
  auto stream = DataSet()->CreateBlobStream(*this, TBlobStreamMode::bmRead);
  return stream->ReadAll();
}

void TBlobField::SetAsStringValue(const std::string& v) {
  auto stream = DataSet()->CreateBlobStream(*this, TBlobStreamMode::bmWrite);
  stream->WriteText(v);
}

bool TBlobField::GetIsNull() {
  // After a stream write the length decides, so a blob emptied by the program counts as null.
  if (modified_) return BlobSize() == 0;
  return TField::GetIsNull();
}

// Opens a new read stream on each call, so keep the result when it is needed repeatedly.
int64_t TBlobField::BlobSize() {
  auto stream = DataSet()->CreateBlobStream(*this, TBlobStreamMode::bmRead);
  return stream->Size();
}

void TBlobField::LoadFromStream(TStream& source) {
  auto stream = DataSet()->CreateBlobStream(*this, TBlobStreamMode::bmWrite);
  // ReadAll rewinds the source first, so its current position does not matter; the whole value
  // passes through memory.
  stream->WriteText(source.ReadAll());
}

void TBlobField::SaveToStream(TStream& target) {
  auto stream = DataSet()->CreateBlobStream(*this, TBlobStreamMode::bmRead);
  // Writes at the target's current position and does not clear what it already holds.
  target.WriteText(stream->ReadAll());
}

Variant TBlobField::GetAsVariant() {
  if (IsNull()) return {};
  return Variant(GetAsString());
}

// Only string fields use the size. The result is never null, and its DataType can differ from the
// requested type: ftFixedChar gives a field of type ftString.
std::unique_ptr<TField> CreateField(TFieldType type, int size) {
  switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
      return std::make_unique<TStringField>(size);
    case TFieldType::ftSmallint:
      return std::make_unique<TSmallintField>();
    case TFieldType::ftInteger:
      return std::make_unique<TIntegerField>();
    case TFieldType::ftWord:
      return std::make_unique<TWordField>();
    case TFieldType::ftAutoInc:
      return std::make_unique<TAutoIncField>();
    case TFieldType::ftLargeint:
      return std::make_unique<TLargeintField>();
    case TFieldType::ftBoolean:
      return std::make_unique<TBooleanField>();
    case TFieldType::ftFloat:
      return std::make_unique<TFloatField>();
    case TFieldType::ftBCD:
      // Keeps its own type but is read and written as a double, like a float field.
      return std::make_unique<TFloatField>(TFieldType::ftBCD);
    case TFieldType::ftCurrency:
      return std::make_unique<TCurrencyField>();
    case TFieldType::ftDate:
      return std::make_unique<TDateField>();
    case TFieldType::ftTime:
      return std::make_unique<TTimeField>();
    case TFieldType::ftDateTime:
      return std::make_unique<TDateTimeField>();
    case TFieldType::ftMemo:
      return std::make_unique<TMemoField>();
    case TFieldType::ftFmtMemo:
      return std::make_unique<TFmtMemoField>();
    case TFieldType::ftGraphic:
      return std::make_unique<TGraphicField>();
    case TFieldType::ftBlob:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary:
      // These types all report ftBlob afterwards.
      return std::make_unique<TBlobField>();
    default:
      return std::make_unique<TUnknownField>();
  }
}

}  // namespace hf
