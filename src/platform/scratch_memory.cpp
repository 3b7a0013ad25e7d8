/*
 * Maps the buffer at kFromBytes or more, and takes it from the heap when smaller or unmapped.
 */
#include "platform/scratch_memory.h"

namespace hf {

ScratchMemory::ScratchMemory(size_t bytes)
    : mapped_(bytes >= kFromBytes ? LargePageMemory::Map(bytes) : LargePageMemory::Block()) {
  if (!mapped_) allocated_ = std::make_unique_for_overwrite<uint8_t[]>(bytes);
  data_ = mapped_ ? mapped_.get() : allocated_.get();
}

}  // namespace hf
