// The directory entry: one 512-byte slot of the container's directory, and
// the helpers for its times and names. TDIRManager (dir_manager.h) keeps the
// slots; the file operations of TCfsContainer read and write them.
//
// Directory entry (512 bytes, little-endian):
//
//   offset  size  field           meaning
//   0       4     first map page  signed; first page of the file's map chain, -1 without pages
//   4       8     size            signed 64-bit file size in bytes
//   12      8     created         FILETIME (UTC, 100 ns units since 1601)
//   20      8     last written    FILETIME
//   28      8     last accessed   FILETIME
//   36      4     attributes      0 for files, 16 for directories
//   40      4     parent          signed; entry index of the parent directory, -1 for the root
//   44      4     reserved        zero
//   48      172   password block  the file's own password block (password_block.h), else zero
//   220     1     is directory    1 for a directory
//   221     1     deleted         1 when the slot is free for reuse
//   222     1     has password    1 when the file has its own password
//   223     1     reserved        zero
//   224     260   name            last path component, code-page bytes, zero-terminated, <= 259
//   484     28    reserved        zero
//
// Times come from the clock at a resolution of 2 seconds and are kept as UTC.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/byte_order.h"

namespace hf {

constexpr int kDirEntrySize = 512;
constexpr int kMaxEntryName = 259;
constexpr uint32_t kAttrDirectory = 16;

class DirEntry {
 public:
  static constexpr int kFirstMapPage = 0;
  static constexpr int kSize = 4;
  static constexpr int kCreated = 12;
  static constexpr int kLastWritten = 20;
  static constexpr int kLastAccessed = 28;
  static constexpr int kAttributes = 36;
  static constexpr int kParent = 40;
  static constexpr int kPasswordBlock = 48;
  static constexpr int kIsDirectory = 220;
  static constexpr int kDeleted = 221;
  static constexpr int kHasPassword = 222;
  static constexpr int kName = 224;
  static constexpr int kNameField = 260;

  DirEntry() { bytes_.fill(0); }
  explicit DirEntry(const uint8_t* bytes) { std::memcpy(bytes_.data(), bytes, kDirEntrySize); }

  const uint8_t* Bytes() const { return bytes_.data(); }
  uint8_t* Bytes() { return bytes_.data(); }

  int32_t FirstMapPage() const { return GetI32(&bytes_[kFirstMapPage]); }
  void SetFirstMapPage(int32_t v) { PutI32(&bytes_[kFirstMapPage], v); }
  int64_t Size() const { return GetI64(&bytes_[kSize]); }
  void SetSize(int64_t v) { PutI64(&bytes_[kSize], v); }
  uint64_t Created() const { return GetU64(&bytes_[kCreated]); }
  void SetCreated(uint64_t v) { PutU64(&bytes_[kCreated], v); }
  uint64_t LastWritten() const { return GetU64(&bytes_[kLastWritten]); }
  void SetLastWritten(uint64_t v) { PutU64(&bytes_[kLastWritten], v); }
  uint64_t LastAccessed() const { return GetU64(&bytes_[kLastAccessed]); }
  void SetLastAccessed(uint64_t v) { PutU64(&bytes_[kLastAccessed], v); }
  uint32_t Attributes() const { return GetU32(&bytes_[kAttributes]); }
  void SetAttributes(uint32_t v) { PutU32(&bytes_[kAttributes], v); }
  int32_t Parent() const { return GetI32(&bytes_[kParent]); }
  void SetParent(int32_t v) { PutI32(&bytes_[kParent], v); }
  const uint8_t* PasswordBlock() const { return &bytes_[kPasswordBlock]; }
  uint8_t* PasswordBlock() { return &bytes_[kPasswordBlock]; }
  bool IsDirectory() const { return bytes_[kIsDirectory] != 0; }
  void SetIsDirectory(bool v) { bytes_[kIsDirectory] = v ? 1 : 0; }
  bool Deleted() const { return bytes_[kDeleted] != 0; }
  void SetDeleted(bool v) { bytes_[kDeleted] = v ? 1 : 0; }
  bool HasPassword() const { return bytes_[kHasPassword] != 0; }
  void SetHasPassword(bool v) { bytes_[kHasPassword] = v ? 1 : 0; }
  // The stored name ends at the first zero byte, at most 259 bytes.
  std::string_view Name() const {
    const char* p = reinterpret_cast<const char*>(&bytes_[kName]);
    return std::string_view(p, strnlen(p, kMaxEntryName));
  }
  // Cut to 259 characters.
  void SetName(std::string_view name) {
    std::memset(&bytes_[kName], 0, kNameField);
    std::memcpy(&bytes_[kName], name.data(), std::min<size_t>(name.size(), kMaxEntryName));
  }

 private:
  std::array<uint8_t, kDirEntrySize> bytes_;
};

// The clock now, at 2-second resolution, as a UTC FILETIME.
uint64_t CfsFileTimeNow();
// A UTC FILETIME as local DOS date (high 16 bits) and time (low 16 bits);
// 1980-01-01 00:00 when the local date lies outside the DOS years 1980-2107.
int32_t FileTimeToLocalDosDateTime(uint64_t fileTime);

// Case folding of code-page names: ASCII letters and the letters of the
// Windows-1252 upper half.
uint8_t AnsiLowerByte(uint8_t c);
std::string AnsiLower(std::string_view s);
int AnsiCompareText(std::string_view a, std::string_view b);

}  // namespace hf
