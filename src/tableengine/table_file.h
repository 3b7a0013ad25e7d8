// The file operations the table data manager, its record cache and its write
// log need from one table file (.dat, .idx, .bif or .bdf).
//
// The data manager opens its files through the database manager's plain file
// system and wraps each in a TableFile; the cache and the log see nothing
// else, so they work the same over a disk directory, a container or memory.
// Positions and sizes are 64-bit here; the files of the plain file system
// layer stay below 2 GiB.
//
// Failures of Read and Write show as short counts; SetSize and Flush throw
// hf::Exception. Not thread-safe: the data manager's lock serializes use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/large_page_memory.h"

namespace hf {

class TableFile {
 public:
  virtual ~TableFile() = default;

  virtual int64_t Size() = 0;
  virtual int64_t Position() = 0;
  virtual void Seek(int64_t position) = 0;
  // Returns the bytes transferred.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual void SetSize(int64_t size) = 0;
  virtual void Flush() = 0;
  virtual bool ReadOnly() const = 0;
  // Why the last failed Write or SetSize failed, when the file can tell.
  virtual FileError LastError() const { return FileError::kNone; }
  // The cause to add to a write error's message: the system's reason in
  // parentheses (" (No space left on device)"), or nothing when not known.
  std::string FailureCause() const {
    FileError e = LastError();
    return e == FileError::kNone ? std::string() : std::string(" (") + FileErrorText(e) + ")";
  }

  // Positioned whole transfers; false when fewer bytes moved.
  bool ReadAt(int64_t position, void* buffer, int64_t count) {
    if (Position() != position) Seek(position);
    return Read(buffer, count) == count;
  }
  bool WriteAt(int64_t position, const void* buffer, int64_t count) {
    if (Position() != position) Seek(position);
    return Write(buffer, count) == count;
  }
  // The whole file.
  std::vector<uint8_t> ReadAll() {
    std::vector<uint8_t> bytes;
    ResizeOnLargePages(bytes, static_cast<size_t>(Size()));
    if (!bytes.empty() && !ReadAt(0, bytes.data(), int64_t(bytes.size()))) bytes.clear();
    return bytes;
  }
};

}  // namespace hf
