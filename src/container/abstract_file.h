// The files of the plain file system layer: what the table engine reads and
// writes every table file through (data, index and blob files), wherever the
// file lives. A file is made and owned by its plain file system
// (plain_file_system.h); callers get a pointer from OpenFile and hand it back
// with CloseFile, never delete it themselves.
//
//   TAbstractFile* f = pfs->OpenFile("Cheats.dat", /*create=*/false, /*readOnly=*/false,
//                                    /*exclusive=*/false);
//   f->Seek(recordOffset, SeekOrigin::kBegin);
//   f->ReadBuffer(record, recordSize);     // throws on a short read
//   pfs->CloseFile(f);
//
// The kinds:
//   TDiskFile  a file in a directory, through platform/file.h; a temporary
//              one is deleted when it is closed. Opened for writing it denies
//              other writers (readers may share it), so a second program that
//              writes the same table in a directory gets it read-only, as it
//              would a table in a container that another program writes
//   TMemoryFile  bytes in memory; closing discards them; only creation opens
//   TCfsFile   a file inside a single-file container (cfs_container.h)
// Positions and sizes are 64-bit here. Errors: Open raises "Cannot create
// file "..."" / "Cannot open file "..."" (after retrying a failed read/write
// open as read-only); ReadBuffer/WriteBuffer raise on a short transfer;
// Read/Write return the bytes transferred. Not thread-safe: the table
// engine's data managers serialize their use of a file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"

namespace hf {

class TAbstractPlainFileSystem;
class TCfsContainer;

class TAbstractFile {
 public:
  static constexpr int64_t kCopyChunk = 61440;

  TAbstractFile(std::string fileName, bool exclusive, bool readOnly, TAbstractPlainFileSystem* owner)
      : fileName_(std::move(fileName)), exclusive_(exclusive), readOnly_(readOnly), owner_(owner) {}
  virtual ~TAbstractFile() = default;
  TAbstractFile(const TAbstractFile&) = delete;
  TAbstractFile& operator=(const TAbstractFile&) = delete;

  const std::string& FileName() const { return fileName_; }
  void SetFileName(std::string name) { fileName_ = std::move(name); }
  bool Exclusive() const { return exclusive_; }
  bool ReadOnly() const { return readOnly_; }
  bool Temporary() const { return temporary_; }
  TAbstractPlainFileSystem* Owner() const { return owner_; }

  // Sharing none when set, else read and write sharing; an open disk or
  // container file is reopened at the same position when it changes.
  virtual void SetExclusive(bool exclusive) { exclusive_ = exclusive; }
  // From the start; returns the position.
  int64_t Seek(int64_t offset) { return Seek(offset, SeekOrigin::kBegin); }
  virtual int64_t Position() = 0;
  virtual void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  virtual void SetSize(int64_t size) = 0;
  virtual int64_t Size() = 0;
  // Disk files take it into account when they are opened.
  virtual void SetTemporary(bool temporary) { temporary_ = temporary; }
  virtual void Close() = 0;
  virtual void Flush() {}
  virtual void Open(bool create) = 0;
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Why a transfer or size change failed, as far as the file knows (kNone
  // when it cannot tell): a short Write leaves the cause here.
  virtual FileError LastError() const { return FileError::kNone; }

  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes (0: the whole source from its start) in chunks of
  // 61440 bytes.
  int64_t CopyFrom(TAbstractFile& source, int64_t count);

 protected:
  std::string fileName_;
  bool exclusive_;
  bool readOnly_;
  bool temporary_ = false;
  TAbstractPlainFileSystem* owner_;
};

class TDiskFile : public TAbstractFile {
 public:
  // path = the directory (with its separator) followed by the name.
  TDiskFile(std::string path, bool exclusive, bool readOnly, TAbstractPlainFileSystem* owner)
      : TAbstractFile(std::move(path), exclusive, readOnly, owner) {}
  ~TDiskFile() override;

  void SetExclusive(bool exclusive) override;
  int64_t Position() override { return file_ ? file_->Position() : 0; }
  void SetReadOnly(bool readOnly) override;
  void SetSize(int64_t size) override;
  int64_t Size() override { return file_ ? file_->Size() : 0; }
  void Close() override;
  void Flush() override;
  void Open(bool create) override;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  // Writing 0 bytes cuts the file at the position.
  int64_t Write(const void* buffer, int64_t count) override;
  FileError LastError() const override { return file_ ? file_->LastError() : FileError::kNone; }

 private:
  void Reopen();
  std::unique_ptr<File> file_;
};

class TMemoryFile : public TAbstractFile {
 public:
  using TAbstractFile::TAbstractFile;

  int64_t Position() override { return position_; }
  void SetSize(int64_t size) override;
  int64_t Size() override { return int64_t(bytes_.size()); }
  void Close() override;
  void Open(bool create) override;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Write(const void* buffer, int64_t count) override;

 private:
  std::vector<uint8_t> bytes_;
  int64_t position_ = 0;
};

class TCfsFile : public TAbstractFile {
 public:
  TCfsFile(std::string name, bool exclusive, bool readOnly, TAbstractPlainFileSystem* owner, TCfsContainer& cfs)
      : TAbstractFile(std::move(name), exclusive, readOnly, owner), cfs_(cfs) {}
  ~TCfsFile() override;

  void SetExclusive(bool exclusive) override;
  int64_t Position() override;
  void SetReadOnly(bool readOnly) override;
  void SetSize(int64_t size) override;
  int64_t Size() override;
  void Close() override;
  void Flush() override;
  void Open(bool create) override;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Write(const void* buffer, int64_t count) override;
  FileError LastError() const override;
  int Handle() const { return handle_; }

 private:
  void Reopen();
  uint32_t OpenMode() const;
  TCfsContainer& cfs_;
  int handle_ = -1;
};

}  // namespace hf
