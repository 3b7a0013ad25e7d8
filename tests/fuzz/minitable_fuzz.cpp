// libFuzzer target: a damaged table set is opened, walked, read and changed.
// Every damage must end in a result code or an engine exception.
#include <cstddef>
#include <cstdint>

#include "minitable_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hf::fuzz::RunTableInput(data, size);
  return 0;
}
