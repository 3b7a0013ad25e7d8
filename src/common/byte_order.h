// Little-endian integer and float encoding over byte spans.
//
// Every integer in every file format of this program is little-endian. All
// reads and writes of such values go through these helpers; nothing casts a
// struct over bytes. The Get/Put functions take raw pointers for the hot paths
// of the engines; ByteReader/ByteWriter walk a span with bounds checks and
// throw EConvertError when a read or write would leave the span.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "common/exception.h"

namespace hf {

inline uint16_t GetU16(const uint8_t* p) {
  return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t GetU64(const uint8_t* p) {
  return uint64_t(GetU32(p)) | (uint64_t(GetU32(p + 4)) << 32);
}
inline int16_t GetI16(const uint8_t* p) {
  return int16_t(GetU16(p));
}
inline int32_t GetI32(const uint8_t* p) {
  return int32_t(GetU32(p));
}
inline int64_t GetI64(const uint8_t* p) {
  return int64_t(GetU64(p));
}
inline double GetF64(const uint8_t* p) {
  return std::bit_cast<double>(GetU64(p));
}
inline float GetF32(const uint8_t* p) {
  return std::bit_cast<float>(GetU32(p));
}

inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void PutU64(uint8_t* p, uint64_t v) {
  PutU32(p, uint32_t(v));
  PutU32(p + 4, uint32_t(v >> 32));
}
inline void PutI16(uint8_t* p, int16_t v) {
  PutU16(p, uint16_t(v));
}
inline void PutI32(uint8_t* p, int32_t v) {
  PutU32(p, uint32_t(v));
}
inline void PutI64(uint8_t* p, int64_t v) {
  PutU64(p, uint64_t(v));
}
inline void PutF64(uint8_t* p, double v) {
  PutU64(p, std::bit_cast<uint64_t>(v));
}
inline void PutF32(uint8_t* p, float v) {
  PutU32(p, std::bit_cast<uint32_t>(v));
}

// Sequential, bounds-checked reads from a span.
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t Position() const { return pos_; }
  size_t Remaining() const { return bytes_.size() - pos_; }
  void Seek(size_t pos) {
    if (pos > bytes_.size()) throw EConvertError("Read beyond the end of a buffer");
    pos_ = pos;
  }
  void Skip(size_t n) { Seek(Need(n) + n); }

  uint8_t U8() {
    size_t at = Need(1);
    ++pos_;
    return bytes_[at];
  }
  uint16_t U16() { return Take<uint16_t>(2, GetU16); }
  uint32_t U32() { return Take<uint32_t>(4, GetU32); }
  uint64_t U64() { return Take<uint64_t>(8, GetU64); }
  int16_t I16() { return int16_t(U16()); }
  int32_t I32() { return int32_t(U32()); }
  int64_t I64() { return int64_t(U64()); }
  double F64() { return std::bit_cast<double>(U64()); }
  std::span<const uint8_t> Bytes(size_t n) {
    size_t at = Need(n);
    pos_ += n;
    return bytes_.subspan(at, n);
  }

 private:
  size_t Need(size_t n) const {
    if (n > Remaining()) throw EConvertError("Read beyond the end of a buffer");
    return pos_;
  }
  template <typename T, typename F>
  T Take(size_t n, F get) {
    const uint8_t* p = bytes_.data() + Need(n);
    pos_ += n;
    return get(p);
  }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

// Sequential, bounds-checked writes into a span.
class ByteWriter {
 public:
  explicit ByteWriter(std::span<uint8_t> bytes) : bytes_(bytes) {}

  size_t Position() const { return pos_; }
  void Seek(size_t pos) {
    if (pos > bytes_.size()) throw EConvertError("Write beyond the end of a buffer");
    pos_ = pos;
  }

  void U8(uint8_t v) {
    bytes_[Need(1)] = v;
    ++pos_;
  }
  void U16(uint16_t v) {
    Put(2, [&](uint8_t* p) { PutU16(p, v); });
  }
  void U32(uint32_t v) {
    Put(4, [&](uint8_t* p) { PutU32(p, v); });
  }
  void U64(uint64_t v) {
    Put(8, [&](uint8_t* p) { PutU64(p, v); });
  }
  void I16(int16_t v) { U16(uint16_t(v)); }
  void I32(int32_t v) { U32(uint32_t(v)); }
  void I64(int64_t v) { U64(uint64_t(v)); }
  void F64(double v) { U64(std::bit_cast<uint64_t>(v)); }
  void Bytes(std::span<const uint8_t> src) {
    Put(src.size(), [&](uint8_t* p) {
      if (!src.empty()) std::memcpy(p, src.data(), src.size());
    });
  }
  void Zeros(size_t n) {
    Put(n, [&](uint8_t* p) { std::memset(p, 0, n); });
  }

 private:
  size_t Need(size_t n) const {
    if (n > bytes_.size() - pos_) throw EConvertError("Write beyond the end of a buffer");
    return pos_;
  }
  template <typename F>
  void Put(size_t n, F put) {
    put(bytes_.data() + Need(n));
    pos_ += n;
  }

  std::span<uint8_t> bytes_;
  size_t pos_ = 0;
};

// Views a std::string of code-page bytes as bytes and back.
inline std::span<const uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
inline std::string_view AsChars(std::span<const uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace hf
