// StoredPageRun: consecutive pages as the stream stores them (page header
// and payload each, payloads still enciphered and unchecked), read in one
// transfer. TCfsContainer's long reads read such a run ahead of a
// sequential reader and decode each page out of it straight into the
// caller's buffer: one read call into an aligned buffer for many pages,
// and deciphering, which reads and writes every byte anyway, is the only
// pass over them.
//
// The pages are the stream's as long as the page manager's ChangeCount()
// has not moved since they were read (every page write and every reload
// moves it); Find answers nothing after that. Not thread-safe, like the
// container that owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "container/page_file_manager.h"

namespace hf {

class StoredPageRun {
 public:
  // Reads count whole pages from firstPageNo on in one transfer. False
  // (with -7 in the page manager's last error, and the run empty) when
  // they are not all there.
  bool Read(TPageFileManager& pm, int32_t firstPageNo, int count);
  // Page pageNo as stored (its header, then its payload), or nullptr when
  // the run does not hold it or the pages changed since the run was read.
  const uint8_t* Find(const TPageFileManager& pm, int32_t pageNo) const;

 private:
  struct AlignedFree {
    void operator()(uint8_t* p) const;
  };
  // Aligned to a cache line: the system copies into it at full speed.
  std::unique_ptr<uint8_t[], AlignedFree> bytes_;
  size_t capacity_ = 0;
  int32_t first_ = -1;
  int count_ = 0;
  int pageSize_ = 0;
  uint64_t changeCount_ = 0;  // the page manager's, when read
};

}  // namespace hf
