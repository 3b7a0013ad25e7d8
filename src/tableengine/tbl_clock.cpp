#include "tableengine/tbl_clock.h"

#include "platform/system_clock.h"

namespace hf {

namespace {
std::function<uint64_t()>& TickSource() {
  static std::function<uint64_t()> source;
  return source;
}
std::function<uint64_t()>& MemorySource() {
  static std::function<uint64_t()> source;
  return source;
}
}  // namespace

uint64_t TblTickCount() {
  if (TickSource()) return TickSource()();
  return GetTickCount64();
}

uint64_t TblAvailableMemory() {
  if (MemorySource()) return MemorySource()();
  // The sizing rules were made for a 32-bit process: at most 2 GiB - 1.
  return AvailablePhysicalMemory32();
}

void SetTblTickSource(std::function<uint64_t()> source) { TickSource() = std::move(source); }
void SetTblMemorySource(std::function<uint64_t()> source) { MemorySource() = std::move(source); }

}  // namespace hf
