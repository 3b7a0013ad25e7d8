/*
 * Moves bytes between callers and one part file through a single current position. The base class
 * builds exact transfers and copying on the virtual Read and Write, which may return less than was
 * asked. The disk class turns these into calls at an explicit offset on the platform file, where a
 * failure becomes a count of 0 plus a stored error code. The memory class serves the same calls
 * from a byte vector that grows on demand.
 */
#include "container/cfs_abstract_file.h"

#include <algorithm>
#include <cstring>

#include "common/exception.h"

namespace hf {

// The result is not checked against the size. From the end, the offset is added to the size: size
// 100 and offset -10 give position 90.
int64_t TCfsAbstractFile::Seek(int64_t offset, SeekOrigin origin) {
  if (origin == SeekOrigin::kBegin)
    position_ = offset;
  else if (origin == SeekOrigin::kCurrent)
    position_ += offset;
  else
    position_ = Size() + offset;
  return position_;
}

void TCfsAbstractFile::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count)
    throw Exception("TCfsAbstractFile.ReadBuffer - Stream read error");
}

void TCfsAbstractFile::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count)
    throw Exception("TCfsAbstractFile.WriteBuffer - Stream write error");
}

int64_t TCfsAbstractFile::CopyFrom(TCfsAbstractFile& source, int64_t count) {
  if (count == 0) {
    source.Seek(0, SeekOrigin::kBegin);
    count = source.Size();
  }
  // The last chunk may be shorter: 100000 bytes go as 61440 and then 38560. An empty source copied
  // whole leaves count at 0, so the loop never runs.
  std::vector<uint8_t> chunk(size_t(std::min(count, kCopyChunk)));
  int64_t done = 0;
  while (done < count) {
    int64_t n = std::min(count - done, kCopyChunk);
    source.ReadBuffer(chunk.data(), n);
    WriteBuffer(chunk.data(), n);
    done += n;
  }
  return done;
}

// ---------------------------------------------------------------- disk

void TCfsDiskFile::Reopen() {
  if (!file_) return;
  // Open sets the position back to 0, so it is saved here and restored afterwards.
  int64_t pos = position_;
  Close();
  Open(false);
  position_ = pos;
}

void TCfsDiskFile::SetExclusive(bool exclusive) {
  if (exclusive == exclusive_) return;
  // Open derives the share mode from this flag, so it must change before Reopen.
  exclusive_ = exclusive;
  Reopen();
}

void TCfsDiskFile::SetReadOnly(bool readOnly) {
  if (readOnly == readOnly_) return;
  readOnly_ = readOnly;
  Reopen();
}

bool TCfsDiskFile::Open(bool create) {
  Close();
  FileAccess access = readOnly_ ? FileAccess::kRead : FileAccess::kReadWrite;
  FileShare share = exclusive_ ? FileShare::kExclusive : FileShare::kDenyNone;
  FileCreation creation = create ? FileCreation::kCreateAlways : FileCreation::kOpenExisting;
  file_ = File::Open(fileName_, access, share, creation, &lastError_);
  position_ = 0;
  return file_ != nullptr;
}

void TCfsDiskFile::Close() {
  if (!file_) return;
  if (!readOnly_) file_->Flush();
  file_.reset();
}

void TCfsDiskFile::Flush() {
  if (file_ && !readOnly_) file_->Flush();
}

bool TCfsDiskFile::SetSize(int64_t size) {
  if (!file_) return false;
  if (!file_->SetSize(size)) {
    lastError_ = file_->LastError();
    return false;
  }
  return true;
}

int64_t TCfsDiskFile::Size() const { return file_ ? file_->Size() : 0; }

// A result of 0 can mean end of file, nothing to do, no open file or an error. A later success
// does not clear lastError_.
int64_t TCfsDiskFile::ReadAt(int64_t offset, void* buffer, int64_t count) {
  if (!file_ || count <= 0) return 0;
  int64_t n = file_->ReadAt(offset, buffer, count);
  if (n < 0) {
    lastError_ = file_->LastError();
    return 0;
  }
  return n;
}

int64_t TCfsDiskFile::ReadAtScattered(int64_t offset, const File::Slice* slices, int count) {
  if (!file_ || count <= 0) return 0;
  int64_t n = file_->ReadAtScattered(offset, slices, count);
  if (n < 0) {
    lastError_ = file_->LastError();
    return 0;
  }
  return n;
}

int64_t TCfsDiskFile::WriteAtGathered(int64_t offset, const File::Slice* slices, int count) {
  if (!file_ || count <= 0) return 0;
  int64_t n = file_->WriteAtGathered(offset, slices, count);
  if (n < 0) {
    lastError_ = file_->LastError();
    return 0;
  }
  return n;
}

int64_t TCfsDiskFile::WriteAt(int64_t offset, const void* buffer, int64_t count) {
  if (!file_ || count <= 0) return 0;
  int64_t n = file_->WriteAt(offset, buffer, count);
  if (n < 0) {
    lastError_ = file_->LastError();
    return 0;
  }
  return n;
}

// The position advances only by what was transferred, so after a short read it stands at the first
// byte not delivered.
int64_t TCfsDiskFile::Read(void* buffer, int64_t count) {
  int64_t n = ReadAt(position_, buffer, count);
  position_ += n;
  return n;
}

int64_t TCfsDiskFile::Write(const void* buffer, int64_t count) {
  int64_t n = WriteAt(position_, buffer, count);
  position_ += n;
  return n;
}

// ---------------------------------------------------------------- memory

bool TCfsMemoryFile::Open(bool create) {
  if (!create)
    throw Exception("TCfsMemoryFile.Open - File cannot be open, only creation is available.");
  bytes_.clear();
  position_ = 0;
  return true;
}

void TCfsMemoryFile::Close() {
  bytes_.clear();
  bytes_.shrink_to_fit();
  position_ = 0;
}

bool TCfsMemoryFile::SetSize(int64_t size) {
  if (size < 0) return false;
  try {
    // Growth is filled with zeros; a failed allocation is reported as false and leaves the old
    // bytes in place.
    bytes_.resize(size_t(size));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

int64_t TCfsMemoryFile::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= Size()) return 0;
  int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, bytes_.data() + position_, size_t(n));
  position_ += n;
  return n;
}

int64_t TCfsMemoryFile::Write(const void* buffer, int64_t count) {
  if (count <= 0 || position_ < 0) return 0;
  // Writing past the end fills the gap with zeros: size 10, position 20 and count 5 give size 25,
  // with bytes 10 to 19 zero. A write inside the file never shortens it.
  if (position_ + count > Size() && !SetSize(position_ + count)) return 0;
  std::memcpy(bytes_.data() + position_, buffer, size_t(count));
  position_ += count;
  return count;
}

}  // namespace hf
