/*
 * Converts between double and the six-byte Real48 format and checks exact values, rounding and the
 * limits of the range. Byte 0 holds the exponent with 129 added, the top bit of the last byte is
 * the sign, and the remaining 39 bits are the fraction after an implied leading 1.
 */
#include "common/real48.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/exception.h"

namespace hf {
namespace {

struct Real48Case {
  double value;
  Real48 bytes;
};

class Real48Known : public ::testing::TestWithParam<Real48Case> {};

TEST_P(Real48Known, EncodesAndDecodesExactly) {
  const Real48Case& c = GetParam();
  EXPECT_EQ(DoubleToReal48(c.value), c.bytes);
  EXPECT_EQ(Real48ToDouble(c.bytes), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Real48, Real48Known,
    ::testing::Values(Real48Case{0.0, {0, 0, 0, 0, 0, 0}}, Real48Case{1.0, {0x81, 0, 0, 0, 0, 0}},
                      Real48Case{2.0, {0x82, 0, 0, 0, 0, 0}}, Real48Case{3.0, {0x82, 0, 0, 0, 0, 0x40}},
                      Real48Case{4.0, {0x83, 0, 0, 0, 0, 0}}, Real48Case{-1.0, {0x81, 0, 0, 0, 0, 0x80}},
                      Real48Case{-3.0, {0x82, 0, 0, 0, 0, 0xC0}}, Real48Case{0.5, {0x80, 0, 0, 0, 0, 0}},
                      Real48Case{0.75, {0x80, 0, 0, 0, 0, 0x40}}, Real48Case{10.0, {0x84, 0, 0, 0, 0, 0x20}},
                      Real48Case{-0.375, {0x7F, 0, 0, 0, 0, 0xC0}},
                      // The largest: 2^126 * (2 - 2^-39); the smallest positive: 2^-128.
                      Real48Case{std::ldexp(2.0 - std::ldexp(1.0, -39), 126),
                                 {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
                      Real48Case{std::ldexp(1.0, -128), {0x01, 0, 0, 0, 0, 0}}));

TEST(Real48, ExponentZeroIsZeroWhateverTheMantissa) {
  // Even the sign bit is set here, so many byte patterns read as zero, while zero is written as
  // six zero bytes.
  Real48 b{0, 0x12, 0x34, 0x56, 0x78, 0xFF};
  EXPECT_EQ(Real48ToDouble(b), 0.0);
}

TEST(Real48, RoundsToNearestWithTiesToEven) {
  double one = 1.0;
  double ulp = std::ldexp(1.0, -39);  // one step of the 39-bit mantissa at 1.0
  EXPECT_EQ(Real48ToDouble(DoubleToReal48(one + ulp * 0.25)), one);
  EXPECT_EQ(Real48ToDouble(DoubleToReal48(one + ulp * 0.75)), one + ulp);
  EXPECT_EQ(Real48ToDouble(DoubleToReal48(one + ulp * 0.5)), one);            // tie, even stays
  EXPECT_EQ(Real48ToDouble(DoubleToReal48(one + ulp * 1.5)), one + 2 * ulp);  // tie, odd rounds up
  // Rounding up empties a mantissa of all ones, and the exponent byte goes from 0x81 to 0x82.
  EXPECT_EQ(Real48ToDouble(DoubleToReal48(2.0 - ulp / 4)), 2.0);              // carry into the exponent
  // 0.1 has no finite binary form, so only closeness can be asked for.
  EXPECT_NEAR(Real48ToDouble(DoubleToReal48(0.1)), 0.1, 1e-12);
}

TEST(Real48, RejectsWhatItCannotHold) {
  // The largest value is just under 2^127, about 1.7e38.
  EXPECT_THROW(DoubleToReal48(1e39), EConvertError);
  EXPECT_THROW(DoubleToReal48(INFINITY), EConvertError);
  EXPECT_THROW(DoubleToReal48(NAN), EConvertError);
  EXPECT_EQ(DoubleToReal48(1e-45), (Real48{}));  // below half the smallest: zero
  // Three quarters of the smallest value is nearer to it than to zero, so it rounds up instead of
  // vanishing.
  EXPECT_EQ(DoubleToReal48(std::ldexp(1.0, -128) * 0.75), (Real48{1, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace hf
