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
//   TDiskFile  a file on disk, through platform/file.h; a temporary one is
//              deleted when it is closed. A table file in a directory opened
//              for writing denies other writers (readers may share it), so a
//              second program that writes the same table in a directory gets
//              it read-only, as it would a table in a container that another
//              program writes. The container's part files (huge_file.h) are
//              disk files too, sharing with other writers unless exclusive
//   TMemoryFile  bytes in memory; closing discards them; only creation opens
//              (also the container's part files in memory)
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
  void SetExclusive(bool exclusive);
  // From the start; returns the position.
  int64_t Seek(int64_t offset) { return Seek(offset, SeekOrigin::kBegin); }
  virtual int64_t Position() = 0;
  void SetReadOnly(bool readOnly);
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
  // Opens an open file again with the flags as they now are, at the same
  // position (a memory file has nothing to reopen).
  virtual void Reopen() {}

  std::string fileName_;
  bool exclusive_;
  bool readOnly_;
  bool temporary_ = false;
  TAbstractPlainFileSystem* owner_;
};

class TDiskFile : public TAbstractFile {
 public:
  // What a file opened for writing without exclusive use lets other
  // handles do: a table file denies them writing; a container part file
  // lets them write too.
  enum class WriterSharing { kDenyWrite, kDenyNone };

  // path = the directory (with its separator) followed by the name.
  TDiskFile(std::string path, bool exclusive, bool readOnly, TAbstractPlainFileSystem* owner,
            WriterSharing writerSharing = WriterSharing::kDenyWrite)
      : TAbstractFile(std::move(path), exclusive, readOnly, owner), writerSharing_(writerSharing) {}
  ~TDiskFile() override;

  // One attempt with the flags as they are: false, with the cause in
  // LastError, when the file cannot be opened. Open falls back to read-only.
  bool TryOpen(bool create);
  bool IsOpen() const { return file_ != nullptr; }
  // The open handle (null when closed): a container's journal holds the
  // changes of its part files through it.
  File* Handle() const { return file_.get(); }
  // Positioned forms that leave the position alone; they return the bytes
  // transferred (0 on an error, the cause in LastError).
  int64_t ReadAtScattered(int64_t offset, const File::Slice* slices, int count);
  int64_t WriteAtGathered(int64_t offset, const File::Slice* slices, int count);

  int64_t Position() override { return file_ ? file_->Position() : 0; }
  void SetSize(int64_t size) override;
  int64_t Size() override { return file_ ? file_->Size() : 0; }
  void Close() override;
  void Flush() override;
  void Open(bool create) override;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  // Writing 0 bytes cuts the file at the position.
  int64_t Write(const void* buffer, int64_t count) override;
  FileError LastError() const override { return file_ ? file_->LastError() : openError_; }

 private:
  void Reopen() override;
  WriterSharing writerSharing_;
  std::unique_ptr<File> file_;
  FileError openError_ = FileError::kNone;  // why the last open failed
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
  TCfsFile(std::string name, bool exclusive, bool readOnly, TAbstractPlainFileSystem* owner,
           TCfsContainer& cfs)
      : TAbstractFile(std::move(name), exclusive, readOnly, owner), cfs_(cfs) {}
  ~TCfsFile() override;

  int64_t Position() override;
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
  void Reopen() override;
  uint32_t OpenMode() const;
  TCfsContainer& cfs_;
  int handle_ = -1;
};

}  // namespace hf
