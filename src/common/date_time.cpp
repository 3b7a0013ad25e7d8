/*
 * Converts between calendar fields, ISO text and a TDateTime, a double counting days from
 * 1899-12-30 with the time of day as its fraction. Dates pass through a day number relative to
 * 1970-01-01, which kEpochFromUnix shifts to the 1899 base. Encoding checks each field's range,
 * and the ISO parser relies on those checks after testing only the text's shape.
 */
#include "common/date_time.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/exception.h"

namespace hf {
namespace {

constexpr int64_t kMsPerDay = 86'400'000;
// Days from 0000-03-01 (proleptic Gregorian) to 1899-12-30, in the era-based
// day numbering used below.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  // Day of the March-based year: (153 * mp + 2) / 5 gives the days before month mp, for example 31
  // for April (mp = 1).
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;  // days since 1970-01-01
}

// The inverse of DaysFromCivil, using the same 400-year eras of 146097 days.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // Takes out the leap days before dividing. On an era's last day, 146096, this gives (146096 -
  // 100 + 4 - 1) / 365 = 399; without the last term it would be 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = int(doy - (153 * mp + 2) / 5 + 1);
  month = int(mp < 10 ? mp + 3 : mp - 9);
  year = int(y + (month <= 2));
}

// Works out to -25569, so 1970-01-01 encodes as 25569.
const int64_t kEpochFromUnix = DaysFromCivil(1899, 12, 30);  // negative: days from 1970 to 1899-12-30

// month must be 1 to 12, since it indexes the table; EncodeDate tests it before calling.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

[[noreturn]] void BadDate(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid date and time");
}

}  // namespace

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

TDateTime EncodeDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    throw EConvertError("Invalid argument to date encode");
  return double(DaysFromCivil(year, unsigned(month), unsigned(day)) - kEpochFromUnix);
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
      millisecond > 999)
    throw EConvertError("Invalid argument to time encode");
  return double(((hour * 60 + minute) * 60 + second) * 1000 + millisecond) / double(kMsPerDay);
}

// 06:00 on 1899-12-29 is day -1 with a fraction of 0.25, stored as -1.25, not -0.75.
TDateTime EncodeDateTime(const CalendarDateTime& c) {
  double date = EncodeDate(c.year, c.month, c.day);
  double time = EncodeTime(c.hour, c.minute, c.second, c.millisecond);
  // Before 30 December 1899 the fraction still counts forward from midnight.
  return date < 0 ? date - time : date + time;
}

CalendarDateTime DecodeDateTime(TDateTime value) {
  // NaN and infinities are refused here, before the conversions to integers.
  if (!std::isfinite(value) || value < -693594.0 || value >= 2958466.0)
    throw EConvertError("Invalid argument to date decode");
  // Truncates towards zero, so -1.25 splits into day -1 and 0.25, matching EncodeDateTime. Both
  // -0.25 and 0.25 decode to 06:00 on day 0.
  double days = std::trunc(value);
  // Rounds to the nearest millisecond, as most times have no exact binary fraction.
  int64_t ms = std::llround(std::fabs(value - days) * double(kMsPerDay));
  int64_t dayNumber = int64_t(days);
  if (ms >= kMsPerDay) {  // the fraction rounded up to the next midnight
    ms -= kMsPerDay;
    dayNumber += value < 0 ? -1 : 1;
  }
  CalendarDateTime c;
  CivilFromDays(dayNumber + kEpochFromUnix, c.year, c.month, c.day);
  c.millisecond = int(ms % 1000);
  c.second = int(ms / 1000 % 60);
  c.minute = int(ms / 60000 % 60);
  c.hour = int(ms / 3600000);
  return c;
}

std::string DateTimeToIso(TDateTime value) {
  CalendarDateTime c = DecodeDateTime(value);
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                        c.minute, c.second);
  // Milliseconds are written only when not zero, always as three digits, the form IsoToDateTime
  // reads.
  if (c.millisecond != 0) std::snprintf(buf + n, sizeof buf - size_t(n), ".%03d", c.millisecond);
  return buf;
}

TDateTime IsoToDateTime(std::string_view text) {
  CalendarDateTime c;
  c.year = c.month = c.day = 0;
  size_t pos = 0;
  // Reads exactly `digits` digits. The length is tested before any character, and the digit test
  // keeps out a minus sign, which from_chars would accept.
  auto number = [&](int digits, int& out) {
    if (pos + size_t(digits) > text.size()) BadDate(text);
    for (int i = 0; i < digits; ++i)
      if (text[pos + size_t(i)] < '0' || text[pos + size_t(i)] > '9') BadDate(text);
    std::from_chars(text.data() + pos, text.data() + pos + digits, out);
    pos += size_t(digits);
  };
  auto expect = [&](char ch) {
    if (pos >= text.size() || text[pos] != ch) BadDate(text);
    ++pos;
  };
  number(4, c.year);
  expect('-');
  number(2, c.month);
  expect('-');
  number(2, c.day);
  // The time is optional, and so are its seconds and milliseconds; once a separator is present,
  // the digits after it are required.
  if (pos < text.size()) {
    if (text[pos] != 'T' && text[pos] != ' ') BadDate(text);
    ++pos;
    number(2, c.hour);
    expect(':');
    number(2, c.minute);
    if (pos < text.size()) {
      expect(':');
      number(2, c.second);
      if (pos < text.size()) {
        expect('.');
        number(3, c.millisecond);
      }
    }
  }
  // Catches text left after the milliseconds; earlier leftovers already fail at a separator.
  if (pos != text.size()) BadDate(text);
  // Well-formed text can still name an impossible date, such as 2001-02-30; the error is replaced
  // by one quoting the input.
  try {
    return EncodeDateTime(c);
  } catch (const EConvertError&) {
    BadDate(text);
  }
}

}  // namespace hf
