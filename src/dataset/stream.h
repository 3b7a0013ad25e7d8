// Byte streams: the abstract TStream through which blob values are read and
// written, and TMemoryStream, a stream over a growable byte array.
//
// Blob fields hand out streams from their dataset (CreateBlobStream); callers
// own the stream and destroy it when done, which is when a written value is
// handed back to the record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/seek_origin.h"

namespace hf {

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to `count` bytes; returns the number read.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes `count` bytes; returns the number written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Returns the new position.
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, SeekOrigin::kCurrent); }
  int64_t Size();
  // The whole content, from the beginning.
  std::string ReadAll();
  void WriteText(const std::string& text) { Write(text.data(), int64_t(text.size())); }
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : data_(bytes.begin(), bytes.end()) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;

  void Clear() {
    data_.clear();
    position_ = 0;
  }
  void SetSize(int64_t size);
  std::vector<uint8_t>& Bytes() { return data_; }
  const std::vector<uint8_t>& Bytes() const { return data_; }
  std::string Text() const { return std::string(data_.begin(), data_.end()); }

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

}  // namespace hf
