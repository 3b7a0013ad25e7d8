/*
 * Builds size and whole-content reads on a stream's virtual Seek and Read, and implements a memory
 * stream whose operations share one position.
 */
#include "dataset/stream.h"

#include <algorithm>
#include <cstring>

namespace hf {

// Measures by seeking to the end, then restores the position.
int64_t TStream::Size() {
  int64_t pos = Seek(0, SeekOrigin::kCurrent);
  int64_t size = Seek(0, SeekOrigin::kEnd);
  Seek(pos, SeekOrigin::kBegin);
  return size;
}

// Leaves the position at the end of the content.
std::string TStream::ReadAll() {
  Seek(0, SeekOrigin::kBegin);
  std::string out;
  char chunk[8192];
  for (;;) {
    int64_t n = Read(chunk, sizeof chunk);
    if (n <= 0) break;
    out.append(chunk, size_t(n));
  }
  return out;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= int64_t(data_.size())) return 0;
  int64_t n = std::min<int64_t>(count, int64_t(data_.size()) - position_);
  std::memcpy(buffer, data_.data() + position_, size_t(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Fills any gap with zeros: 3 bytes, position 5 and count 2 give 7 bytes, with bytes 3 and 4
  // zero.
  if (position_ + count > int64_t(data_.size())) data_.resize(size_t(position_ + count));
  std::memcpy(data_.data() + position_, buffer, size_t(count));
  position_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = origin == SeekOrigin::kBegin     ? 0
                 : origin == SeekOrigin::kCurrent ? position_
                                                  : int64_t(data_.size());
  // Only the lower bound is clamped; a position past the end is allowed.
  position_ = std::max<int64_t>(0, base + offset);
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  data_.resize(size_t(std::max<int64_t>(0, size)));
  // Shrinking pulls the position back to the new end.
  position_ = std::min<int64_t>(position_, int64_t(data_.size()));
}

}  // namespace hf
