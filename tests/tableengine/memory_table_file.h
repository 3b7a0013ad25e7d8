// A TableFile over a byte vector for the table engine's tests, with a switch
// that makes writes fail (a full disk).
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "common/exception.h"
#include "tableengine/table_file.h"

namespace hf::test {

// Keeps its contents in a byte vector held by shared pointer, while the position belongs to the
// object. Files built on the same vector therefore see each other's writes and sizes but move
// independently, and the bytes outlive a file while another owner holds them.
class MemoryTableFile : public TableFile {
 public:
  explicit MemoryTableFile(
      std::shared_ptr<std::vector<uint8_t>> bytes = std::make_shared<std::vector<uint8_t>>())
      : bytes_(std::move(bytes)) {}

  int64_t Size() override { return int64_t(bytes_->size()); }
  int64_t Position() override { return position_; }
  void Seek(int64_t position) override { position_ = position; }
  int64_t Read(void* buffer, int64_t count) override {
    // With 100 bytes and position 90, a request for 20 reads 10; at or past the end it reads 0 and
    // the position stays.
    int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, Size() - position_));
    if (n > 0) std::memcpy(buffer, bytes_->data() + position_, size_t(n));
    position_ += n;
    return n;
  }
  int64_t Write(const void* buffer, int64_t count) override {
    // Refusal shows only in the returned 0, unlike SetSize, which throws.
    if (failWrites || readOnly) return 0;
    // Writing 5 bytes at position 15 of a 10-byte file grows it to 20, with zeros in the gap.
    if (position_ + count > Size()) bytes_->resize(size_t(position_ + count));
    if (count > 0) std::memcpy(bytes_->data() + position_, buffer, size_t(count));
    position_ += count;
    ++writes;
    return count;
  }
  void SetSize(int64_t size) override {
    if (failWrites) throw Exception("disk full");
    bytes_->resize(size_t(size));
  }
  void Flush() override {}
  bool ReadOnly() const override { return readOnly; }

  std::vector<uint8_t>& Bytes() { return *bytes_; }
  bool failWrites = false;
  bool readOnly = false;
  int writes = 0;

 private:
  std::shared_ptr<std::vector<uint8_t>> bytes_;
  int64_t position_ = 0;
};

}  // namespace hf::test
