// Shared body of the decompression fuzz targets: the input is a stored blob
// value as the table engine reads it, decompressed in one mode with an
// expected length taken from the input's first two bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tableengine/compression/block_compression.h"

namespace hf::fuzz {

inline int DecompressOne(const uint8_t* data, size_t size, int mode) {
  if (size < 2) return 0;
  size_t expected = size_t(data[0] | (data[1] << 8)) * 16;
  std::vector<uint8_t> out;
  size_t outBytes = expected;
  if (aaDecompressBuffer(data + 2, size - 2, out, mode, outBytes)) {
    if (outBytes != out.size()) __builtin_trap();
  }
  return 0;
}

}  // namespace hf::fuzz
