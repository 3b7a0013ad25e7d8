/*
 * Converts dates between a day number held in a double, calendar fields and ISO text. Day 0 is 30
 * December 1899; the whole part counts days and the fraction gives the time of day. The table of
 * known dates runs through all four conversions, and the other tests cover milliseconds, refused
 * input and leap years.
 */
#include "common/date_time.h"

#include <gtest/gtest.h>

#include "common/exception.h"

namespace hf {
namespace {

struct DateCase {
  double value;
  CalendarDateTime calendar;
  const char* iso;
};

class DateTimeKnown : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateTimeKnown, ConvertsBothWays) {
  const DateCase& c = GetParam();
  // Exact comparison works because the table uses whole days, halves and quarters, which a double
  // holds exactly.
  EXPECT_EQ(EncodeDateTime(c.calendar), c.value);
  EXPECT_EQ(DecodeDateTime(c.value), c.calendar);
  EXPECT_EQ(DateTimeToIso(c.value), c.iso);
  EXPECT_EQ(IsoToDateTime(c.iso), c.value);
}

// For 40210.75 the fraction gives 0.75 * 24 = 18 hours. Below zero the fraction still counts
// forward from midnight: -1.25 is day -1, 29 December, at 06:00. The last two rows are the ends of
// the range, years 1 and 9999.
INSTANTIATE_TEST_SUITE_P(
    DateTime, DateTimeKnown,
    ::testing::Values(DateCase{0.0, {1899, 12, 30, 0, 0, 0, 0}, "1899-12-30T00:00:00"},
                      DateCase{2.0, {1900, 1, 1, 0, 0, 0, 0}, "1900-01-01T00:00:00"},
                      DateCase{60.0, {1900, 2, 28, 0, 0, 0, 0}, "1900-02-28T00:00:00"},
                      DateCase{61.0, {1900, 3, 1, 0, 0, 0, 0}, "1900-03-01T00:00:00"},  // 1900 has no 29 Feb
                      DateCase{36585.0, {2000, 2, 29, 0, 0, 0, 0}, "2000-02-29T00:00:00"},
                      DateCase{40210.5, {2010, 2, 1, 12, 0, 0, 0}, "2010-02-01T12:00:00"},
                      DateCase{40210.75, {2010, 2, 1, 18, 0, 0, 0}, "2010-02-01T18:00:00"},
                      DateCase{-1.25, {1899, 12, 29, 6, 0, 0, 0}, "1899-12-29T06:00:00"},
                      DateCase{-693593.0, {1, 1, 1, 0, 0, 0, 0}, "0001-01-01T00:00:00"},
                      DateCase{2958465.0, {9999, 12, 31, 0, 0, 0, 0}, "9999-12-31T00:00:00"}));

TEST(DateTime, MillisecondsSurviveTheTextForm) {
  // One millisecond before midnight, where careless rounding would tip over into 1 March.
  CalendarDateTime c{2024, 2, 29, 23, 59, 59, 999};
  double v = EncodeDateTime(c);
  EXPECT_EQ(DateTimeToIso(v), "2024-02-29T23:59:59.999");
  EXPECT_EQ(IsoToDateTime("2024-02-29T23:59:59.999"), v);
  EXPECT_EQ(DecodeDateTime(v), c);
}

TEST(DateTime, RejectsTextThatIsNotADate) {
  // The form is strict as well as the calendar: "2010-2-1" lacks its leading zeros, and a
  // one-digit fraction is refused although ".999" is accepted.
  for (const char* bad :
       {"", "2010", "2010-13-01", "2010-02-30", "2011-02-29", "1900-02-29", "2010-02-01T24:00",
        "2010-02-01T10:61", "2010-02-01X", "abcd-ef-gh", "2010-2-1", "2010-02-01T10:00:00.1"}) {
    EXPECT_THROW(IsoToDateTime(bad), EConvertError) << bad;
  }
  EXPECT_THROW(EncodeDate(2010, 0, 1), EConvertError);
  // Far beyond 2958465, the last day of year 9999.
  EXPECT_THROW(DecodeDateTime(1e12), EConvertError);
}

TEST(DateTime, LeapYears) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2010));
}

}  // namespace
}  // namespace hf
