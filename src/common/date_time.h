// Date-time values: a double day count since 30 December 1899, the fraction
// being the time of day. Both engines store dates this way.
//
// Negative values follow the same convention as positive ones for the date
// part (days before 30 December 1899) while the fraction's magnitude is always
// the time of day: -1.25 is 29 December 1899, 06:00.
//
// Text form: ISO-8601 local time, "YYYY-MM-DDTHH:MM:SS", with ".zzz" appended
// when the milliseconds are not zero. DateTimeToIso and IsoToDateTime are exact
// inverses for every value on the millisecond grid, which is every value made
// from calendar input. Years 1 to 9999.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hf {

using TDateTime = double;

struct CalendarDateTime {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  bool operator==(const CalendarDateTime&) const = default;
};

// Throws EConvertError when a part is out of range (month 13, 30 February, ...).
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
TDateTime EncodeDateTime(const CalendarDateTime& c);
// Rounds to the nearest millisecond. Throws EConvertError outside years 1..9999.
CalendarDateTime DecodeDateTime(TDateTime value);

bool IsLeapYear(int year);

std::string DateTimeToIso(TDateTime value);
// Accepts "YYYY-MM-DD", "YYYY-MM-DDTHH:MM", "YYYY-MM-DDTHH:MM:SS" and
// "YYYY-MM-DDTHH:MM:SS.zzz" (a space may stand for the T). Throws EConvertError.
TDateTime IsoToDateTime(std::string_view text);

}  // namespace hf
