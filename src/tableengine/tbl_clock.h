// The tick count and the available memory as the table engine's record cache
// and write log see them. Tests replace both to reach the time and size
// limits without waiting or allocating.
#pragma once

#include <cstdint>
#include <functional>

namespace hf {

// Milliseconds of the platform's tick count (not wrapping).
uint64_t TblTickCount();
// Bytes of physical memory available now, as a 32-bit process saw it.
uint64_t TblAvailableMemory();

// Replaces the sources (an empty function restores the system's).
void SetTblTickSource(std::function<uint64_t()> source);
void SetTblMemorySource(std::function<uint64_t()> source);

}  // namespace hf
