// Fuzzes the 6-byte real and the date-time text parser: every input must
// either convert or raise EConvertError, and conversions must round-trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/date_time.h"
#include "common/exception.h"
#include "common/real48.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= hf::kReal48Size) {
    hf::Real48 bytes;
    std::copy(data, data + hf::kReal48Size, bytes.begin());
    double v = hf::Real48ToDouble(bytes);
    hf::Real48 back = hf::DoubleToReal48(v);
    if (hf::Real48ToDouble(back) != v) std::abort();
  }
  try {
    double d = hf::IsoToDateTime(std::string(reinterpret_cast<const char*>(data), size));
    if (hf::IsoToDateTime(hf::DateTimeToIso(d)) != d) std::abort();
  } catch (const hf::EConvertError&) {
  }
  return 0;
}
