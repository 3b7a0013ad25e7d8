#include "tableengine/tbl_clock.h"

#include <unistd.h>

#include <chrono>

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
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

uint64_t TblAvailableMemory() {
  if (MemorySource()) return MemorySource()();
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return uint64_t(256) << 20;
  return uint64_t(pages) * uint64_t(pageSize);
}

void SetTblTickSource(std::function<uint64_t()> source) { TickSource() = std::move(source); }
void SetTblMemorySource(std::function<uint64_t()> source) { MemorySource() = std::move(source); }

}  // namespace hf
