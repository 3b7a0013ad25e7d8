#include "platform/large_page_memory.h"

#include <sys/mman.h>

namespace hf {

void LargePageMemory::Unmap::operator()(uint8_t* p) const {
  munmap(p, bytes);
}

LargePageMemory::Block LargePageMemory::Map(size_t bytes) {
  // One large page more is mapped than needed, and the ends outside the
  // aligned block are given back.
  size_t mapped = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  void* p = mmap(nullptr, mapped + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return Block(nullptr, Unmap{0});
  uintptr_t start = reinterpret_cast<uintptr_t>(p);
  uintptr_t aligned = (start + kLargePage - 1) & ~uintptr_t(kLargePage - 1);
  if (aligned != start) munmap(p, aligned - start);
  munmap(reinterpret_cast<void*>(aligned + mapped), start + kLargePage - aligned);
  madvise(reinterpret_cast<void*>(aligned), mapped, MADV_HUGEPAGE);
  return Block(reinterpret_cast<uint8_t*>(aligned), Unmap{mapped});
}

void LargePageMemory::Advise(void* data, size_t bytes) {
  // madvise takes whole pages; the large pages lie inside them.
  constexpr uintptr_t kPage = 4096;
  uintptr_t start = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kPage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace hf
