#include "common/real48.h"

#include <cmath>

#include "common/exception.h"

namespace hf {
namespace {

constexpr int kBias = 129;
constexpr int kMantissaBits = 39;

}  // namespace

double Real48ToDouble(std::span<const uint8_t, kReal48Size> b) {
  if (b[0] == 0) return 0.0;
  uint64_t mantissa = uint64_t(b[1]) | (uint64_t(b[2]) << 8) | (uint64_t(b[3]) << 16) |
                      (uint64_t(b[4]) << 24) | (uint64_t(b[5] & 0x7F) << 32);
  // 1.mantissa * 2^(e-129) == (2^39 + mantissa) * 2^(e-129-39); exact in a double.
  double value =
      std::ldexp(double((uint64_t(1) << kMantissaBits) | mantissa), int(b[0]) - kBias - kMantissaBits);
  return (b[5] & 0x80) ? -value : value;
}

Real48 DoubleToReal48(double value) {
  Real48 out{};
  if (std::isnan(value) || std::isinf(value)) throw EConvertError("Invalid floating point operation");
  if (value == 0.0) return out;
  bool negative = std::signbit(value);
  double magnitude = std::fabs(value);

  int exp2 = 0;
  double fraction = std::frexp(magnitude, &exp2);  // magnitude = fraction * 2^exp2, fraction in [0.5, 1)
  int exponent = exp2 - 1 + kBias;                 // for 1.f form
  // Scale the significand to 40 bits (implied bit included) and round half to even.
  double scaled = std::ldexp(fraction, kMantissaBits + 1);
  double rounded = std::nearbyint(scaled);  // default rounding mode: to nearest, ties to even
  uint64_t significand = uint64_t(rounded);
  if (significand == (uint64_t(1) << (kMantissaBits + 1))) {  // rounding carried into a new bit
    significand >>= 1;
    ++exponent;
  }
  if (exponent > 255) throw EConvertError("Floating point overflow");
  if (exponent < 1) {
    // Below the smallest 6-byte real (2^-128): pick the nearer of zero and it.
    if (magnitude <= std::ldexp(1.0, -kBias)) return out;  // a tie goes to zero (even)
    exponent = 1;
    significand = uint64_t(1) << kMantissaBits;
  }
  uint64_t mantissa = significand & ((uint64_t(1) << kMantissaBits) - 1);
  out[0] = uint8_t(exponent);
  for (int i = 0; i < 4; ++i) out[1 + i] = uint8_t(mantissa >> (8 * i));
  out[5] = uint8_t((mantissa >> 32) & 0x7F) | (negative ? 0x80 : 0);
  return out;
}

}  // namespace hf
