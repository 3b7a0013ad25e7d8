// PPMd variant G: D. Shkarin's PPMII compressor, the coder behind block
// compression modes 2 and 3 of the table engine.
//
// One PpmdModel holds everything of one coder: the context tree in its memory
// block (SubAllocator), the binary-context and SEE tables, the symbol mask and
// the range coder. Encode and Decode each start from a fresh model and handle
// one stream; the memory block stays with the object between calls of the
// same size and is released with it.
//
// Coder output of one stream (BlockCompression puts the parameter word in
// front): every input byte in order, then an escape out of every open context
// down to and including the order-0 context, which marks the end of the data;
// then the 4 bytes of the range coder's low value, most significant first.
// No length and no checksum follow.
//
//   PpmdModel model;
//   std::vector<uint8_t> out(capacity);
//   std::optional<size_t> n = model.Encode(input, 5, 20, out);   // mode 2
//
// Debug builds check the model's invariants (frequency sums, symbol counts,
// suffixes, the sub-allocator's unit accounting) as they code and abort on a
// fault; release builds compile the checks out.
//
// Not thread-safe: one object per thread. Damaged input never makes Decode
// read outside `input` or write outside `output`, and it always ends: every
// decoded byte takes room in `output`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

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
  // when the output does not fit, the parameters are out of range or the
  // model memory cannot be had.
  std::optional<size_t> Encode(std::span<const uint8_t> input, int maxOrder, uint32_t memoryMb,
                               std::span<uint8_t> output);

  // Decodes the coder output of one stream into `output`. Returns the number
  // of bytes decoded, or nothing when the stream is damaged (it ends before
  // its end mark, or it would decode more than `output` holds), the
  // parameters are out of range or the memory cannot be had.
  std::optional<size_t> Decode(std::span<const uint8_t> input, int maxOrder, uint32_t memoryMb,
                               std::span<uint8_t> output);

  // How often the model ran out of memory and started over during the last
  // Encode or Decode.
  size_t Restarts() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hf::ppmd
