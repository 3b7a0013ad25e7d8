/*
 * Implements one file interface over three backings: a disk handle, a byte vector and a handle
 * into a container. The base class builds full-length transfers, copying and flag changes on the
 * virtual Read, Write, Seek and Reopen. Disk and container files may fall back to read-only while
 * opening; they record that in readOnly_, which then governs the flush at close and the mode of a
 * later reopen. Plain reads and writes start at the current position and advance it, so the order
 * of calls matters.
 */
#include "container/abstract_file.h"

#include <algorithm>
#include <cstring>

#include "common/exception.h"
#include "container/cfs_container.h"

namespace hf {

// ---------------------------------------------------------------- base

void TAbstractFile::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count)
    throw Exception("TAbstractFile.ReadBuffer - Stream read error");
}

void TAbstractFile::WriteBuffer(const void* buffer, int64_t count) {
  // A zero count must not reach Write, because TDiskFile takes it as a request to cut the file at
  // its position.
  if (count != 0 && Write(buffer, count) != count)
    throw Exception("TAbstractFile.WriteBuffer - Stream write error");
}

int64_t TAbstractFile::CopyFrom(TAbstractFile& source, int64_t count) {
  // Only a zero count rewinds the source; otherwise copying starts at its current position. The
  // destination is never rewound, so the data lands wherever it stands.
  if (count == 0) {
    source.Seek(0, SeekOrigin::kBegin);
    count = source.Size();
  }
  // The buffer is no larger than the copy needs: 100000 bytes go as 61440 and then 38560. A
  // negative count gives an empty buffer, skips the loop and returns 0.
  std::vector<uint8_t> chunk(size_t(std::min(std::max<int64_t>(count, 0), kCopyChunk)));
  int64_t done = 0;
  while (done < count) {
    int64_t n = std::min(count - done, kCopyChunk);
    source.ReadBuffer(chunk.data(), n);
    WriteBuffer(chunk.data(), n);
    done += n;
  }
  return done;
}

void TAbstractFile::SetExclusive(bool exclusive) {
  if (exclusive == exclusive_) return;
  // The flag changes before Reopen, which derives the new open mode from it.
  exclusive_ = exclusive;
  Reopen();
}

void TAbstractFile::SetReadOnly(bool readOnly) {
  if (readOnly == readOnly_) return;
  readOnly_ = readOnly;
  Reopen();
}

namespace {
[[noreturn]] void CannotOpen(const std::string& path) {
  throw Exception("Cannot open file \"" + path + "\"");
}
[[noreturn]] void CannotCreate(const std::string& path) {
  throw Exception("Cannot create file \"" + path + "\"");
}
}  // namespace

// ---------------------------------------------------------------- disk

TDiskFile::~TDiskFile() {
  // Close can throw, and an exception leaving a destructor would end the program, so errors are
  // dropped here. A caller that needs to know of a failed flush has to call Close itself first.
  try {
    Close();
  } catch (...) {
  }
}

bool TDiskFile::TryOpen(bool create) {
  // The old handle goes first, so that it cannot conflict with the sharing mode of the new one.
  file_.reset();
  FileAccess access = readOnly_ ? FileAccess::kRead : FileAccess::kReadWrite;
  // Exclusive use takes precedence over the other settings. A read-only handle lets others write,
  // whatever writerSharing_ says.
  FileShare share = exclusive_                                                ? FileShare::kExclusive
                    : readOnly_ || writerSharing_ == WriterSharing::kDenyNone ? FileShare::kDenyNone
                                                                              : FileShare::kDenyWrite;
  file_ = File::Open(fileName_, access, share,
                     create ? FileCreation::kCreateAlways : FileCreation::kOpenExisting, &openError_);
  return file_ != nullptr;
}

void TDiskFile::Open(bool create) {
  if (TryOpen(create)) return;
  if (create) CannotCreate(fileName_);
  if (readOnly_) CannotOpen(fileName_);
  // Only opening an existing file falls back. The flag stays set on success, so callers can check
  // ReadOnly() afterwards; if the second attempt fails too, it is restored before the throw.
  readOnly_ = true;
  if (TryOpen(false)) return;
  readOnly_ = false;
  CannotOpen(fileName_);
}

void TDiskFile::Close() {
  if (!file_) return;
  // A file that holds its changes has a journal that syncs what it commits;
  // what it still holds is dropped.
  if (!readOnly_ && !file_->HoldsChanges()) file_->Flush();
  // The handle is released before the deletion below, since some platforms refuse to delete an
  // open file.
  file_.reset();
  // A temporary file lives only while it is open.
  if (temporary_) DeleteFile(fileName_);
}

void TDiskFile::Flush() {
  if (file_ && !readOnly_) file_->Flush();
}

void TDiskFile::Reopen() {
  if (!file_) return;
  int64_t pos = file_->Position();
  // Close is not used here because it would delete a temporary file. The file is then opened
  // without creation, which would empty it.
  file_.reset();
  Open(false);
  file_->Seek(pos, SeekOrigin::kBegin);
}

void TDiskFile::SetSize(int64_t size) {
  if (!file_) throw Exception(FileErrorText(FileError::kIoError));
  // The position moves to the new size, whether the file grows or shrinks.
  file_->Seek(size, SeekOrigin::kBegin);
  if (!file_->SetSize(size)) throw Exception(FileErrorText(file_->LastError()));
}

int64_t TDiskFile::Read(void* buffer, int64_t count) {
  if (!file_ || count <= 0) return 0;
  int64_t n = file_->Read(buffer, count);
  // A failed read looks like a read of no bytes; LastError gives the cause, and ReadBuffer turns
  // the shortfall into an exception.
  return n < 0 ? 0 : n;
}

int64_t TDiskFile::Seek(int64_t offset, SeekOrigin origin) {
  if (!file_) return 0;
  return file_->Seek(offset, origin);
}

int64_t TDiskFile::ReadAtScattered(int64_t offset, const File::Slice* slices, int count) {
  if (!file_ || count <= 0) return 0;
  return std::max<int64_t>(0, file_->ReadAtScattered(offset, slices, count));
}

int64_t TDiskFile::WriteAtGathered(int64_t offset, const File::Slice* slices, int count) {
  if (!file_ || count <= 0) return 0;
  return std::max<int64_t>(0, file_->WriteAtGathered(offset, slices, count));
}

int64_t TDiskFile::Write(const void* buffer, int64_t count) {
  if (!file_) return 0;
  if (count == 0) {
    file_->SetSize(file_->Position());
    return 0;
  }
  int64_t n = file_->Write(buffer, count);
  return n < 0 ? 0 : n;
}

// ---------------------------------------------------------------- memory

void TMemoryFile::Open(bool create) {
  if (!create) throw Exception("TMemoryFile.Open - File cannot be open, only creation is available.");
  bytes_.clear();
  position_ = 0;
}

void TMemoryFile::Close() {
  bytes_.clear();
  bytes_.shrink_to_fit();
  position_ = 0;
}

void TMemoryFile::SetSize(int64_t size) {
  bytes_.resize(size_t(std::max<int64_t>(size, 0)));
  // Shrinking to 40 bytes with the position at 70 moves it to 40. Growing leaves it alone, unlike
  // TDiskFile, and the added bytes are zero.
  position_ = std::min(position_, Size());
}

int64_t TMemoryFile::Read(void* buffer, int64_t count) {
  // Seek may have left the position beyond the end, where the remaining size would come out
  // negative.
  if (count <= 0 || position_ >= Size()) return 0;
  int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, bytes_.data() + position_, size_t(n));
  position_ += n;
  return n;
}

int64_t TMemoryFile::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = origin == SeekOrigin::kBegin ? 0 : origin == SeekOrigin::kCurrent ? position_ : Size();
  // The position is held at zero from below but not at the size from above; seeking past the end
  // does not grow the file by itself.
  position_ = std::max<int64_t>(0, base + offset);
  return position_;
}

int64_t TMemoryFile::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Writing 5 bytes at position 15 of a 10-byte file grows it to 20, and bytes 10 to 14 become
  // zero.
  if (position_ + count > Size()) bytes_.resize(size_t(position_ + count));
  std::memcpy(bytes_.data() + position_, buffer, size_t(count));
  position_ += count;
  return count;
}

// ---------------------------------------------------------------- container

TCfsFile::~TCfsFile() {
  try {
    Close();
  } catch (...) {
  }
}

uint32_t TCfsFile::OpenMode() const {
  // Without exclusive use other writers are let in even when this file is opened for writing,
  // where TDiskFile denies them by default.
  return EncodeOpenMode({readOnly_ ? FileAccess::kRead : FileAccess::kReadWrite,
                         exclusive_ ? FileShare::kExclusive : FileShare::kDenyNone});
}

void TCfsFile::Open(bool create) {
  if (handle_ >= 0) cfs_.FileClose(handle_);
  // A negative result means failure. It stays in handle_, which Close and Reopen read as not open.
  handle_ = cfs_.FileOpen(fileName_, create ? kCreateMode : OpenMode());
  if (handle_ >= 0) return;
  if (create) CannotCreate(fileName_);
  if (readOnly_) CannotOpen(fileName_);
  readOnly_ = true;
  handle_ = cfs_.FileOpen(fileName_, OpenMode());
  if (handle_ >= 0) return;
  readOnly_ = false;
  CannotOpen(fileName_);
}

void TCfsFile::Close() {
  if (handle_ < 0) return;
  // A file opened read-only wrote nothing of its own: closing it does not
  // force the whole container to the disk.
  if (!readOnly_) cfs_.Flush();
  cfs_.FileClose(handle_);
  handle_ = -1;
}

void TCfsFile::Flush() {
  // This flushes the whole container, not just this file's data.
  cfs_.Flush();
}

void TCfsFile::Reopen() {
  if (handle_ < 0) return;
  int64_t pos = cfs_.FilePosition(handle_);
  cfs_.FileClose(handle_);
  // Marked closed at once, or Open would close the same handle a second time. Calling FileClose
  // directly also avoids the container flush that Close does.
  handle_ = -1;
  Open(false);
  cfs_.FileSeek(handle_, pos, SeekOrigin::kBegin);
}

int64_t TCfsFile::Position() {
  // A negative error result is reported as position 0.
  return std::max<int64_t>(0, cfs_.FilePosition(handle_));
}

void TCfsFile::SetSize(int64_t size) {
  int64_t result = cfs_.FileSetSize(handle_, size);
  if (result < 0)
    throw Exception(FileErrorText(result == kErrDiskFull ? FileError::kDiskFull : FileError::kIoError));
}

int64_t TCfsFile::Size() {
  return std::max<int64_t>(0, cfs_.FileSize(handle_));
}

int64_t TCfsFile::Read(void* buffer, int64_t count) {
  return cfs_.FileRead(handle_, buffer, count);
}

int64_t TCfsFile::Seek(int64_t offset, SeekOrigin origin) {
  return cfs_.FileSeek(handle_, offset, origin);
}

int64_t TCfsFile::Write(const void* buffer, int64_t count) {
  return cfs_.FileWrite(handle_, buffer, count);
}

FileError TCfsFile::LastError() const {
  // A full disk noted by the container comes first; otherwise the answer is the error of the part
  // files beneath it.
  if (cfs_.LastError() == kErrDiskFull) return FileError::kDiskFull;
  return cfs_.PageManager().Stream().PartError();
}

}  // namespace hf
