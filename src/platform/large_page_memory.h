// Memory for data that is read all over (a compression model's block, a page
// cache): mapped from the system on a 2 MB boundary in whole 2 MB steps, with
// large pages asked for (the kernel gives them where it can), so that random
// reads do not miss the address translation cache on nearly every access.
//
// LargePageMemory::Map(bytes) returns zero-filled memory of at least `bytes`
// bytes, or an empty pointer when the system has none; the memory goes back
// when the pointer is destroyed. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace hf {

class LargePageMemory {
 public:
  static constexpr size_t kLargePage = size_t(2) << 20;

  struct Unmap {
    size_t bytes = 0;
    void operator()(uint8_t* p) const;
  };
  using Block = std::unique_ptr<uint8_t, Unmap>;

  static Block Map(size_t bytes);
};

}  // namespace hf
