// Damaged mode-3 blob values must give a False result, never a crash, a
// hang or a read outside the input.
#include "decompress_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return hf::fuzz::DecompressOne(data, size, 3);
}
