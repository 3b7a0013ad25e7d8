// The PPMd decoder on its own, with small models so that the fuzzer reaches
// deep contexts and the restart after running out of memory quickly: the
// first byte picks the model order, the second the memory (1 or 2 MB); the
// rest is coder output. Damaged streams must end with no result or a short
// one, never a crash, a hang or a read outside the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tableengine/compression/ppmd_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static hf::ppmd::PpmdModel model;
  static std::vector<uint8_t> out(1 << 16);
  int order = hf::ppmd::kMinOrder + data[0] % (hf::ppmd::kMaxOrder - hf::ppmd::kMinOrder + 1);
  uint32_t memoryMb = 1 + (data[1] & 1);
  std::optional<size_t> n = model.Decode({data + 2, size - 2}, order, memoryMb, out);
  if (n && *n > out.size()) __builtin_trap();
  return 0;
}
