/*
 * Keeps one run of raw pages in an aligned buffer that is reused and only grows; Read stamps it
 * with the page manager's change count, and Find checks that stamp before it hands out a pointer
 * into the buffer.
 */
#include "container/stored_page_run.h"

#include <new>

namespace hf {

namespace {
constexpr std::align_val_t kAlignment{64};
}

void StoredPageRun::AlignedFree::operator()(uint8_t* p) const {
  ::operator delete[](p, kAlignment);
}

bool StoredPageRun::Read(TPageFileManager& pm, int32_t firstPageNo, int count) {
  size_t bytes = size_t(count) * size_t(pm.PageSize());
  if (bytes > capacity_) {
    bytes_.reset(static_cast<uint8_t*>(::operator new[](bytes, kAlignment)));
    capacity_ = bytes;
  }
  // Emptied before the transfer, so a failed read leaves nothing for Find to return.
  count_ = 0;
  if (!pm.ReadRawPages(firstPageNo, count, bytes_.get())) return false;
  first_ = firstPageNo;
  count_ = count;
  pageSize_ = pm.PageSize();
  changeCount_ = pm.ChangeCount();
  return true;
}

const uint8_t* StoredPageRun::Find(const TPageFileManager& pm, int32_t pageNo) const {
  if (count_ == 0 || pageNo < first_ || pageNo - first_ >= count_ || pm.ChangeCount() != changeCount_)
    return nullptr;
  return bytes_.get() + size_t(pageNo - first_) * size_t(pageSize_);
}

}  // namespace hf
