// Memory for data that is read all over (a compression model's block, a page
// cache): mapped from the system on a 2 MB boundary in whole 2 MB steps, with
// large pages asked for (the kernel gives them where it can), so that random
// reads do not miss the address translation cache on nearly every access.
//
// LargePageMemory::Map(bytes) returns zero-filled memory of at least `bytes`
// bytes, or an empty pointer when the system has none; the memory goes back
// when the pointer is destroyed. Thread-safe.
//
// Large buffers written once through (an image decoded or encoded whole, a
// journal body) ask for large pages too, for another reason: the system then
// maps them a fault per 2 MB instead of one per 4 KB page, and where a page
// fault is dear (a virtual machine) those faults cost more than the writing.
// ReserveOnLargePages(v, n) makes room for n elements in a vector that way,
// before they are written; ResizeOnLargePages(v, n) resizes through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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
  // Asks for large pages under memory not written yet: the whole large
  // pages inside [data, data + bytes). A hint: nothing fails without it.
  static void Advise(void* data, size_t bytes);
};

template <class T>
void ReserveOnLargePages(std::vector<T>& v, size_t count) {
  if (count <= v.capacity()) return;
  v.reserve(count);
  if (count * sizeof(T) >= LargePageMemory::kLargePage)
    LargePageMemory::Advise(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}

template <class T>
void ResizeOnLargePages(std::vector<T>& v, size_t count) {
  ReserveOnLargePages(v, count);
  v.resize(count);
}

}  // namespace hf
