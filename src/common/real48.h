// The 6-byte real: the floating-point type of older table files.
//
// Layout of the six bytes:
//
//   offset  size  meaning
//   0       1     exponent, biased by 129; 0 means the value is zero
//   1       4     mantissa bits 0..31 (least significant byte first)
//   5       1     bits 0..6: mantissa bits 32..38; bit 7: sign
//
// The value is (-1)^sign * 2^(exponent-129) * 1.mantissa (the leading 1 is
// implied). Every 6-byte real is exactly a double. A double that does not fit
// the 39-bit mantissa is rounded to nearest, ties to even; magnitudes below
// the smallest 6-byte real round to zero or to that smallest value, whichever
// is nearer; magnitudes beyond the largest, infinities and NaN are rejected.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace hf {

inline constexpr size_t kReal48Size = 6;
using Real48 = std::array<uint8_t, kReal48Size>;

double Real48ToDouble(std::span<const uint8_t, kReal48Size> bytes);

// Throws EConvertError for infinities, NaN and magnitudes beyond the range.
Real48 DoubleToReal48(double value);

}  // namespace hf
