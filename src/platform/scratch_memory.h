// A buffer for bytes read into it (a run of a file), written before it is
// read: mapped on large pages from half a large page up (one fault instead of
// 256 or more where a page fault is dear), else taken from the heap and not
// zero-filled.
//
//   ScratchMemory run(2 << 20);
//   file.ReadAt(offset, run.Data(), 2 << 20);
//
// Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/large_page_memory.h"

namespace hf {

class ScratchMemory {
 public:
  static constexpr size_t kFromBytes = LargePageMemory::kLargePage / 2;

  explicit ScratchMemory(size_t bytes);
  uint8_t* Data() const { return data_; }

 private:
  LargePageMemory::Block mapped_;
  std::unique_ptr<uint8_t[]> allocated_;
  uint8_t* data_;
};

}  // namespace hf
