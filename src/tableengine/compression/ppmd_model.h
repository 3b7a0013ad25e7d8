// PPMd variant G: D. Shkarin's PPMII compressor, the coder behind compression
// modes 2 and 3 of the table engine's block compression.
//
// One PpmdModel holds everything of one coder: the context model and its
// memory (SubAllocator), the binary-context and SEE tables, the symbol mask
// and the range coder. Encode and Decode each start from a fresh model and
// handle one stream; the memory block is kept between calls of the same
// object when the size stays the same, and released with the object.
//
// Stream format (the coder output only; BlockCompression writes the
// parameter word in front):
//   every input byte in order, then an escape out of every open context down
//   to and including the order-0 context, which marks the end of the data;
//   then the 4 bytes of the range coder's low value, most significant first.
//
//   PpmdModel model;
//   std::vector<uint8_t> out(capacity);
//   std::optional<size_t> n = model.Encode(input, 5, 20, out);
//
// Not thread-safe: one object per thread (the table engine calls it under a
// table's lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "tableengine/compression/ppmd_sub_allocator.h"

namespace hf::ppmd {

constexpr int kMinOrder = 2;
constexpr int kMaxOrder = 16;
constexpr uint32_t kMaxMemoryMb = 256;

class PpmdModel {
 public:
  PpmdModel();
  ~PpmdModel();
  PpmdModel(const PpmdModel&) = delete;
  PpmdModel& operator=(const PpmdModel&) = delete;

  // Codes `input` with a model of order maxOrder (2..16) in memoryMb MB
  // (1..256) into `output`. Returns the number of bytes written, or nothing
  // when the output does not fit or the model memory cannot be had.
  std::optional<size_t> Encode(std::span<const uint8_t> input, int maxOrder, uint32_t memoryMb,
                               std::span<uint8_t> output);

  // Decodes one stream of coder output into `output`. Returns the number of
  // bytes decoded, or nothing when the stream is damaged: it ends early, it
  // would decode more than output holds, or the memory cannot be had.
  std::optional<size_t> Decode(std::span<const uint8_t> input, int maxOrder, uint32_t memoryMb,
                               std::span<uint8_t> output);

  int experiment = 0;
  size_t debugProduced = 0;

 private:
  class Impl;
  Impl* impl_;
};

}  // namespace hf::ppmd
