/*
 * Serves short sequential reads of a table file from a read-ahead buffer and passes other calls
 * on. Read leaves the file position where a direct read would; Write and SetSize drop the buffer
 * before changing the file.
 */
#include "tableengine/pfs_table_file.h"

#include <algorithm>
#include <cstring>

namespace hf {

PfsTableFile::~PfsTableFile() {
  try {
    fs_->CloseFile(file_);
  } catch (...) {
  }
}

int64_t PfsTableFile::Read(void* buffer, int64_t count) {
  const int64_t at = file_->Position();
  const bool sequential = at == lastReadEnd_;
  if (count <= 0 || count > kSmallRead || (!sequential && !(at >= aheadAt_ && at < aheadAt_ + aheadSize_))) {
    int64_t n = file_->Read(buffer, count);
    lastReadEnd_ = at + std::max<int64_t>(n, 0);
    return n;
  }
  if (at < aheadAt_ || at + count > aheadAt_ + aheadSize_) {
    ahead_.resize(size_t(kAheadBytes));
    aheadSize_ = std::max<int64_t>(file_->Read(ahead_.data(), kAheadBytes), 0);
    aheadAt_ = at;
  }
  // Near the end of the file less may be left: with 100 bytes there, a read of 256 returns 100.
  int64_t n = std::clamp<int64_t>(aheadAt_ + aheadSize_ - at, 0, count);
  std::memcpy(buffer, ahead_.data() + (at - aheadAt_), size_t(n));
  // Filling the buffer moved the file past what the caller has read.
  file_->Seek(at + n);
  lastReadEnd_ = at + n;
  return n;
}

int64_t PfsTableFile::Write(const void* buffer, int64_t count) {
  Forget();
  lastReadEnd_ = -1;
  return file_->Write(buffer, count);
}

void PfsTableFile::SetSize(int64_t size) {
  Forget();
  lastReadEnd_ = -1;
  file_->SetSize(size);
}

}  // namespace hf
