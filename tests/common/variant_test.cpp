/*
 * Checks how Variant converts between text, numbers, booleans, dates and arrays, and which
 * conversions it refuses. The constructor argument picks the stored type, which is why integers
 * are cast to a definite width and dates go through FromDateTime: a plain double would be a float.
 * Refused conversions throw EConvertError.
 */
#include "common/variant.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/exception.h"

namespace hf {
namespace {

TEST(Variant, ConvertsToText) {
  EXPECT_EQ(Variant().AsString(), "");
  EXPECT_EQ(Variant(int32_t(-42)).AsString(), "-42");
  // 2^40 does not fit in 32 bits, so the value has to be kept at full width.
  EXPECT_EQ(Variant(int64_t(1) << 40).AsString(), "1099511627776");
  EXPECT_EQ(Variant(1.5).AsString(), "1.5");
  EXPECT_EQ(Variant(0.1).AsString(), "0.1");
  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_EQ(Variant::FromDateTime(40210.5).AsString(), "2010-02-01T12:00:00");
  EXPECT_EQ(Variant("Titel").AsString(), "Titel");
}

TEST(Variant, FloatsAndDatesReadBackExactly) {
  // Values such as one third and the next double after 1.0 need many digits, and the comparison is
  // exact, so the text must not drop any that matter.
  for (double v : {0.1, 1.0 / 3.0, -2.5e-300, 1e300, 123456789.125, std::nextafter(1.0, 2.0)}) {
    EXPECT_EQ(Variant(Variant(v).AsString()).AsFloat(), v) << v;
  }
  double d = EncodeDateTime({2010, 2, 1, 13, 14, 15, 16});
  EXPECT_EQ(Variant(Variant::FromDateTime(d).AsString()).AsDateTime(), d);
}

TEST(Variant, NumericConversions) {
  // Together with 3.5 this pins the rule down: always rounding halves up would give 3 and 4.
  EXPECT_EQ(Variant(2.5).AsInteger(), 2);  // ties to even
  EXPECT_EQ(Variant(3.5).AsInteger(), 4);
  EXPECT_EQ(Variant("17").AsInteger(), 17);
  EXPECT_EQ(Variant(int32_t(3)).AsFloat(), 3.0);
  EXPECT_TRUE(Variant("TRUE").AsBoolean());
  EXPECT_FALSE(Variant("0").AsBoolean());
  EXPECT_EQ(Variant::FromDateTime(2.25).AsFloat(), 2.25);
}

TEST(Variant, RefusesWhatDoesNotConvert) {
  // An empty Variant reads as empty text but is not taken as the number 0.
  EXPECT_THROW(Variant().AsInteger(), EConvertError);
  EXPECT_THROW(Variant("12x").AsInteger(), EConvertError);
  EXPECT_THROW(Variant("").AsFloat(), EConvertError);
  // Above the 64-bit maximum of about 9.2e18.
  EXPECT_THROW(Variant(1e20).AsInteger(), EConvertError);
  EXPECT_THROW(Variant("not a date").AsDateTime(), EConvertError);
  EXPECT_THROW(Variant(int32_t(1)).AsArray(), EConvertError);
  EXPECT_THROW(Variant(std::vector<Variant>{1, 2}).AsString(), EConvertError);
}

TEST(Variant, ArraysHoldVariants) {
  Variant v(std::vector<Variant>{Variant("Doom"), Variant("Playstation")});
  ASSERT_EQ(v.Type(), VarType::kArray);
  EXPECT_EQ(v.AsArray().size(), 2u);
  EXPECT_EQ(v.AsArray()[1].AsString(), "Playstation");
  // A separately built array compares equal, so equality goes by the elements.
  EXPECT_EQ(v, Variant(std::vector<Variant>{Variant("Doom"), Variant("Playstation")}));
}

}  // namespace
}  // namespace hf
