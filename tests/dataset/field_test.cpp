// TField: text conversions, typed access and ranges, and the native date forms.
#include <gtest/gtest.h>

#include "dataset/typed_fields.h"
#include "mem_data_set.h"

namespace hf::test {
namespace {

// One row of the parameter table; an empty shown text also means that the field must be null
// afterwards.
struct ConversionCase {
  TFieldType type;
  const char* text;   // written through SetAsString
  const char* shown;  // AsString afterwards
};

class FieldConversionTest : public ::testing::TestWithParam<ConversionCase> {};

// Each case gets a fresh dataset with a single field, writes one value as text and checks it once
// the record has been posted.
TEST_P(FieldConversionTest, TextRoundTrips) {
  const ConversionCase& c = GetParam();
  TMemDataSet ds;
  ds.AddFieldDef("F", c.type, c.type == TFieldType::ftString ? 5 : 0);
  ds.Open();
  ds.Append();
  // Fetched after Open, because opening is what creates the field objects.
  TField& f = ds.FieldByName("F");
  f.SetAsString(c.text);
  ds.Post();
  EXPECT_EQ(f.AsString(), c.shown);
  EXPECT_EQ(f.IsNull(), std::string(c.shown).empty());
}

// Several values sit on a limit: -32768 and 65535 are the ends of the signed and unsigned 16-bit
// ranges, -9000000000 does not fit in 32 bits, and 1899-12-29 is the day before the kDateDelta
// day.
INSTANTIATE_TEST_SUITE_P(
    Types, FieldConversionTest,
    ::testing::Values(ConversionCase{TFieldType::ftString, "abcdefgh", "abcde"},  // cut to the size
                      ConversionCase{TFieldType::ftString, "", ""},               // empty text is null
                      ConversionCase{TFieldType::ftInteger, " -17 ", "-17"},
                      ConversionCase{TFieldType::ftSmallint, "-32768", "-32768"},
                      ConversionCase{TFieldType::ftWord, "65535", "65535"},
                      ConversionCase{TFieldType::ftLargeint, "-9000000000", "-9000000000"},
                      ConversionCase{TFieldType::ftFloat, "2.5", "2.5"},
                      ConversionCase{TFieldType::ftCurrency, "$12.25", "12.25"},
                      ConversionCase{TFieldType::ftBoolean, "true", "True"},
                      ConversionCase{TFieldType::ftDateTime, "2010-02-01T13:45:10", "2010-02-01T13:45:10"},
                      ConversionCase{TFieldType::ftDateTime, "1899-12-29T06:00:00", "1899-12-29T06:00:00"},
                      ConversionCase{TFieldType::ftDate, "2010-02-01", "2010-02-01"},
                      ConversionCase{TFieldType::ftTime, "23:59:59", "23:59:59"}));

// Takes one record through refused writes, accepted writes, clearing and a read-only field, in
// that order; the later steps reuse the row posted earlier.
TEST(TField, TypedAccessAndRanges) {
  TMemDataSet ds;
  ds.AddFieldDef("I", TFieldType::ftInteger);
  ds.AddFieldDef("F", TFieldType::ftFloat);
  ds.AddFieldDef("S", TFieldType::ftString, 10);
  ds.AddFieldDef("D", TFieldType::ftDateTime);
  ds.AddFieldDef("B", TFieldType::ftBoolean);
  ds.Open();
  // The range setters are called on the typed classes, so the casts must agree with the types
  // given to AddFieldDef.
  auto& i = static_cast<TIntegerField&>(ds.FieldByName("I"));
  auto& f = static_cast<TFloatField&>(ds.FieldByName("F"));
  i.SetMinValue(1);
  i.SetMaxValue(10);
  f.SetMinValue(-1.5);
  f.SetMaxValue(1.5);
  ds.Append();
  // A try block instead of EXPECT_THROW, because the message text is checked too; FAIL catches the
  // case where nothing is thrown.
  try {
    i.SetAsInteger(11);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "11 is not a valid value for field 'I'. The allowed range is 1 to 10");
  }
  EXPECT_THROW(f.SetAsFloat(2), EDatabaseError);
  // Text that is no number fails in the conversion, hence a different exception type from the
  // range errors.
  EXPECT_THROW(i.SetAsString("x1"), EConvertError);
  EXPECT_THROW(ds.FieldByName("B").SetAsString("maybe"), EDatabaseError);
  EXPECT_THROW(ds.FieldByName("B").AsDateTime(), EDatabaseError);  // no such access

  i.SetAsVariant(Variant(7));
  f.SetAsFloat(1.25);
  ds.FieldByName("S").SetAsInteger(12);
  // Half a day is noon, and 0.5 is exact in binary, so the comparison after Post can use plain
  // equality.
  ds.FieldByName("D").SetAsDateTime(EncodeDate(2010, 2, 1) + 0.5);
  ds.FieldByName("B").SetAsBoolean(true);
  ds.Post();
  EXPECT_EQ(i.AsFloat(), 7.0);
  EXPECT_EQ(f.AsInteger(), 1);
  EXPECT_EQ(ds.FieldByName("S").AsInteger(), 12);
  EXPECT_EQ(ds.FieldByName("D").AsDateTime(), EncodeDate(2010, 2, 1) + 0.5);
  EXPECT_EQ(ds.FieldByName("D").AsVariant().Type(), VarType::kDateTime);
  EXPECT_TRUE(ds.FieldByName("B").AsBoolean());
  EXPECT_EQ(ds.FieldByName("B").AsVariant(), Variant(true));

  ds.Edit();
  i.Clear();
  ds.FieldByName("S").SetAsVariant(Variant());
  ds.Post();
  EXPECT_TRUE(i.IsNull());
  // A null integer reads as 0, so only IsNull or the variant tells it from a stored zero. Clearing
  // also works although 0 lies outside the range 1 to 10.
  EXPECT_EQ(i.AsInteger(), 0);
  EXPECT_TRUE(i.AsVariant().IsNull());
  EXPECT_EQ(ds.FieldByName("S").AsString(), "");

  i.SetReadOnly(true);
  ds.Edit();
  try {
    // 3 is within the range, so the read-only flag is the only reason left for a refusal.
    i.SetAsInteger(3);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'I' cannot be modified");
  }
}

TEST(DateConversion, NativeFormsRoundTrip) {
  struct Case {
    CalendarDateTime when;
    // Expected day number, counted with 0001-01-01 as day 1.
    int32_t day;
  };
  for (const Case& c : {Case{{1, 1, 1, 0, 0, 0, 0}, 1}, Case{{1899, 12, 30, 0, 0, 0, 0}, kDateDelta},
                        Case{{1899, 12, 29, 6, 0, 0, 0}, kDateDelta - 1},
                        Case{{2010, 2, 1, 13, 45, 10, 500}, kDateDelta + 40210},
                        Case{{9999, 12, 31, 23, 59, 59, 999}, 3652059}}) {
    TDateTime v = EncodeDateTime(c.when);
    EXPECT_EQ(DateTimeToNativeDate(v), c.day) << DateTimeToIso(v);
    double ms = DateTimeToNativeDateTime(v);
    EXPECT_EQ(DecodeDateTime(NativeDateTimeToDateTime(ms)), c.when) << DateTimeToIso(v);
    int32_t t = DateTimeToNativeTime(v);
    // Milliseconds since midnight: 13:45:10.500 gives 825 minutes, 49510 seconds and so 49510500.
    EXPECT_EQ(t, ((c.when.hour * 60 + c.when.minute) * 60 + c.when.second) * 1000 + c.when.millisecond);
  }
  // The last day in the table, 9999-12-31, is number 3652059, so a billion days is far out of
  // range.
  EXPECT_THROW(DateTimeToNativeDate(1e9), EConvertError);
}

}  // namespace
}  // namespace hf::test
