// The part files under the huge-file stream: one disk file or one memory
// buffer each, with a byte position and 64-bit offsets.
//
// TCfsHugeFile (huge_file.h) owns them; nothing else does. TCfsDiskFile goes
// to the operating system only through platform/file.h. Not thread-safe:
// their owner serializes all calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"

namespace hf {

class TCfsAbstractFile {
 public:
  static constexpr int64_t kCopyChunk = 61440;

  TCfsAbstractFile(std::string fileName, bool exclusive, bool readOnly)
      : fileName_(std::move(fileName)), exclusive_(exclusive), readOnly_(readOnly) {}
  virtual ~TCfsAbstractFile() = default;
  TCfsAbstractFile(const TCfsAbstractFile&) = delete;
  TCfsAbstractFile& operator=(const TCfsAbstractFile&) = delete;

  const std::string& FileName() const { return fileName_; }
  bool Exclusive() const { return exclusive_; }
  bool ReadOnly() const { return readOnly_; }

  virtual void SetExclusive(bool exclusive) { exclusive_ = exclusive; }
  virtual void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  int64_t Seek(int64_t offset) { return Seek(offset, SeekOrigin::kBegin); }
  virtual int64_t Position() const { return position_; }
  // False when the length could not be set (disk full, read-only).
  virtual bool SetSize(int64_t size) = 0;
  virtual int64_t Size() const = 0;
  virtual void Close() = 0;
  virtual void Flush() {}
  // Create replaces any existing content; open needs an existing file.
  virtual bool Open(bool create) = 0;
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, SeekOrigin origin);
  virtual int64_t Write(const void* buffer, int64_t count) = 0;

  // Throw on a short transfer.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from the source's position (count 0: the whole source
  // from its start) in chunks of 61440 bytes; returns the bytes copied.
  int64_t CopyFrom(TCfsAbstractFile& source, int64_t count);

 protected:
  std::string fileName_;
  bool exclusive_;
  bool readOnly_;
  int64_t position_ = 0;
};

// A part file on disk: read access only when read-only, else read and write;
// no sharing when exclusive, else read and write sharing. Changing the
// exclusive or read-only flag closes and reopens it at the same position.
class TCfsDiskFile : public TCfsAbstractFile {
 public:
  using TCfsAbstractFile::TCfsAbstractFile;
  ~TCfsDiskFile() override { Close(); }

  void SetExclusive(bool exclusive) override;
  void SetReadOnly(bool readOnly) override;
  bool SetSize(int64_t size) override;
  int64_t Size() const override;
  void Close() override;
  void Flush() override;
  bool Open(bool create) override;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;

  // Positioned forms that leave the position alone (the stream uses them).
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count);
  int64_t ReadAtScattered(int64_t offset, const File::Slice* slices, int count);
  int64_t WriteAt(int64_t offset, const void* buffer, int64_t count);
  int64_t WriteAtGathered(int64_t offset, const File::Slice* slices, int count);
  bool IsOpen() const { return file_ != nullptr; }
  FileError LastError() const { return lastError_; }


 private:
  void Reopen();

  std::unique_ptr<File> file_;
  FileError lastError_ = FileError::kNone;
};

// A part file in memory; closing discards the bytes, and only creation opens.
class TCfsMemoryFile : public TCfsAbstractFile {
 public:
  using TCfsAbstractFile::TCfsAbstractFile;

  bool SetSize(int64_t size) override;
  int64_t Size() const override { return int64_t(bytes_.size()); }
  void Close() override;
  bool Open(bool create) override;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace hf
