/*
 * Names and classifies field types, gives the size of their native data, and converts between
 * TDateTime and the native day and millisecond forms. The functions keep no state. TDateTime
 * counts days from 1899-12-30 with the time as a fraction, while native days start at 0001-01-01,
 * so kDateDelta links the two. Conversions to native form check the date range first; those back
 * take their input as it comes.
 */
#include "dataset/db_types.h"

#include <cmath>

namespace hf {

const char* FieldTypeName(TFieldType type) {
  switch (type) {
    case TFieldType::ftUnknown:
      return "Unknown";
    case TFieldType::ftString:
      return "String";
    case TFieldType::ftSmallint:
      return "SmallInt";
    case TFieldType::ftInteger:
      return "Integer";
    case TFieldType::ftWord:
      return "Word";
    case TFieldType::ftBoolean:
      return "Boolean";
    case TFieldType::ftFloat:
      return "Float";
    case TFieldType::ftCurrency:
      return "Currency";
    case TFieldType::ftBCD:
      return "BCD";
    case TFieldType::ftDate:
      return "Date";
    case TFieldType::ftTime:
      return "Time";
    case TFieldType::ftDateTime:
      return "DateTime";
    case TFieldType::ftBytes:
      return "Bytes";
    case TFieldType::ftVarBytes:
      return "VarBytes";
    case TFieldType::ftAutoInc:
      return "AutoInc";
    case TFieldType::ftBlob:
      return "Blob";
    case TFieldType::ftMemo:
      return "Memo";
    case TFieldType::ftGraphic:
      return "Graphic";
    case TFieldType::ftFmtMemo:
      return "FmtMemo";
    case TFieldType::ftParadoxOle:
      return "ParadoxOle";
    case TFieldType::ftDBaseOle:
      return "dBaseOle";
    case TFieldType::ftTypedBinary:
      return "TypedBinary";
    case TFieldType::ftCursor:
      return "Cursor";
    case TFieldType::ftFixedChar:
      return "FixedChar";
    case TFieldType::ftWideString:
      return "WideString";
    case TFieldType::ftLargeint:
      return "LargeInt";
  }
  // Reached only by a value outside the enumeration, such as a cast number. The switch has no
  // default, which lets a compiler warn about an enumerator without a name.
  return "Unknown";
}

bool IsBlobType(TFieldType type) {
  switch (type) {
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary:
      return true;
    default:
      return false;
  }
}

int DataSizeOf(TFieldType type, int size) {
  switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
      return size + 1;
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftBoolean:
      return 2;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
      return 4;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftDateTime:
    case TFieldType::ftLargeint:
      return 8;
    case TFieldType::ftBytes:
      return size;
    case TFieldType::ftVarBytes:
      return size + 2;
    case TFieldType::ftWideString:
      // The terminator is added before doubling: size 20 gives 42 bytes.
      return (size + 1) * 2;
    default:
      // Blob types, ftCursor and ftUnknown end here, so a caller that allocates by this size must
      // cope with 0.
      return 0;
  }
}

bool IsEditState(TDataSetState s) {
  return s == TDataSetState::dsEdit || s == TDataSetState::dsInsert;
}

namespace {

void CheckDateRange(double days) {
  // Years 1 to 9999 in day-count form.
  if (!(days >= -693593.0 && days < 2958466.0)) throw EConvertError("Invalid argument to date encode");
}

}  // namespace

int32_t DateTimeToNativeDate(TDateTime value) {
  CheckDateRange(value);
  // trunc drops the time towards zero, which suits both sides of the origin: 1.75 is day 1, and
  // -1.25 is day -1, stored as 693593.
  return int32_t(std::trunc(value)) + kDateDelta;
}

int32_t DateTimeToNativeTime(TDateTime value) {
  CheckDateRange(value);
  double frac = std::fabs(value - std::trunc(value));
  // A time less than half a millisecond before midnight rounds to 86400000; the remainder turns
  // that into 0, so the result stays below a full day.
  return int32_t(std::llround(frac * kMSecsPerDay)) % int32_t(kMSecsPerDay);
}

double DateTimeToNativeDateTime(TDateTime value) {
  CheckDateRange(value);
  double day = std::trunc(value);
  // No wrap is needed here, as a rounded 86400000 carries into the next day in the sum. -1.25
  // gives day 693593 and 21600000 ms.
  double ms = std::llround(std::fabs(value - day) * kMSecsPerDay);
  return (day + kDateDelta) * kMSecsPerDay + ms;
}

TDateTime NativeDateToDateTime(int32_t dayNumber) {
  // Day 1 gives -693593, the lowest value CheckDateRange accepts.
  return double(dayNumber - kDateDelta);
}

TDateTime NativeTimeToDateTime(int32_t milliseconds) {
  return milliseconds / kMSecsPerDay;
}

TDateTime NativeDateTimeToDateTime(double milliseconds) {
  // floor keeps ms from going negative, as the split below needs. Day 693593 with 21600000 ms
  // gives day -1 and then -1.25, the value DateTimeToNativeDateTime would have started from.
  double days = std::floor(milliseconds / kMSecsPerDay);
  double ms = milliseconds - days * kMSecsPerDay;
  double day = days - kDateDelta;
  // Before 1899-12-30 the fraction is still the time of day, so it is
  // subtracted from the (negative) day part.
  return day >= 0 ? day + ms / kMSecsPerDay : day - ms / kMSecsPerDay;
}

}  // namespace hf
