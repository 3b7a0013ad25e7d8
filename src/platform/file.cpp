#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "common/ascii_case.h"

namespace hf {
namespace {

enum Marker { kReads = 0, kWrites = 1, kDeniesRead = 2, kDeniesWrite = 3 };

FileFaultHook& FaultHook() {
  static FileFaultHook hook;
  return hook;
}

// 0, or the errno the test seam fails this change with.
int FaultFor(FileChange change, const std::string& path) {
  const FileFaultHook& hook = FaultHook();
  return hook ? hook(change, path) : 0;
}

FileError ErrorFromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return FileError::kNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return FileError::kAccessDenied;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return FileError::kDiskFull;
    default:
      return FileError::kIoError;
  }
}

struct flock MarkerRange(short type, Marker m) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = File::kShareLockBase + m;
  fl.l_len = 1;
  return fl;
}

bool LockMarker(int fd, Marker m) {
  struct flock fl = MarkerRange(F_RDLCK, m);
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// True when another open file description holds marker `m`.
bool OthersHold(int fd, Marker m) {
  struct flock fl = MarkerRange(F_WRLCK, m);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;  // cannot tell: refuse rather than admit
  return fl.l_type != F_UNLCK;
}

bool TakeShareMarkers(int fd, FileAccess access, FileShare share) {
  bool writes = access == FileAccess::kReadWrite;
  bool deniesRead = share == FileShare::kDenyRead || share == FileShare::kExclusive;
  bool deniesWrite = share == FileShare::kDenyWrite || share == FileShare::kExclusive;
  if (!LockMarker(fd, kReads)) return false;
  if (writes && !LockMarker(fd, kWrites)) return false;
  if (deniesRead && !LockMarker(fd, kDeniesRead)) return false;
  if (deniesWrite && !LockMarker(fd, kDeniesWrite)) return false;
  if (OthersHold(fd, kDeniesRead)) return false;
  if (writes && OthersHold(fd, kDeniesWrite)) return false;
  if (deniesRead && OthersHold(fd, kReads)) return false;
  if (deniesWrite && OthersHold(fd, kWrites)) return false;
  return true;
}

}  // namespace

const char* FileErrorText(FileError error) {
  switch (error) {
    case FileError::kNone:
      return "no error";
    case FileError::kNotFound:
      return "file not found";
    case FileError::kAccessDenied:
      return "access denied";
    case FileError::kSharingViolation:
      return "the file is in use by another handle";
    case FileError::kDiskFull:
      return "No space left on device";
    case FileError::kIoError:
      return "I/O error";
  }
  return "unknown error";
}

std::string FileErrorCause(FileError error) {
  switch (error) {
    case FileError::kNone:
      return "no error";
    case FileError::kNotFound:
      return std::strerror(ENOENT);
    case FileError::kAccessDenied:
      return std::strerror(EACCES);
    case FileError::kSharingViolation:
      return FileErrorText(error);
    case FileError::kDiskFull:
      return std::strerror(ENOSPC);
    case FileError::kIoError:
      return std::strerror(EIO);
  }
  return FileErrorText(error);
}

void SetFileFaultHook(FileFaultHook hook) {
  FaultHook() = std::move(hook);
}

OpenMode DecodeOpenMode(uint32_t mode) {
  OpenMode m{(mode & kOpenAccessMask) == kOpenRead ? FileAccess::kRead : FileAccess::kReadWrite,
             FileShare::kExclusive};
  switch (mode & kOpenShareMask) {
    case kOpenShareDenyWrite:
      m.share = FileShare::kDenyWrite;
      break;
    case kOpenShareDenyRead:
      m.share = FileShare::kDenyRead;
      break;
    case kOpenShareDenyNone:
      m.share = FileShare::kDenyNone;
      break;
    default:
      m.share = FileShare::kExclusive;
      break;
  }
  return m;
}

uint32_t EncodeOpenMode(OpenMode mode) {
  uint32_t access = mode.access == FileAccess::kRead ? kOpenRead : kOpenReadWrite;
  switch (mode.share) {
    case FileShare::kDenyNone:
      return access | kOpenShareDenyNone;
    case FileShare::kDenyWrite:
      return access | kOpenShareDenyWrite;
    case FileShare::kDenyRead:
      return access | kOpenShareDenyRead;
    case FileShare::kExclusive:
      break;
  }
  return access | kOpenShareExclusive;
}

File::File(int fd, std::string path, FileAccess access) : fd_(fd), path_(std::move(path)), access_(access) {}

File::~File() {
  if (fd_ >= 0) close(fd_);
}

std::unique_ptr<File> File::Open(const std::string& path, FileAccess access, FileShare share,
                                 FileCreation creation, FileError* error) {
  auto fail = [&](FileError e) -> std::unique_ptr<File> {
    if (error) *error = e;
    return nullptr;
  };
  struct stat st {};
  bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return fail(FileError::kAccessDenied);
  if (!exists && creation == FileCreation::kOpenExisting) return fail(FileError::kNotFound);
  bool writes = access == FileAccess::kReadWrite;
  if (exists && (writes || creation == FileCreation::kCreateAlways) && !(st.st_mode & S_IWUSR))
    return fail(FileError::kAccessDenied);

  int flags = (writes || creation != FileCreation::kOpenExisting ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  if (creation != FileCreation::kOpenExisting) flags |= O_CREAT;
  int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) return fail(ErrorFromErrno(errno));
  if (!TakeShareMarkers(fd, access, share)) {
    close(fd);
    return fail(FileError::kSharingViolation);
  }
  // Truncation comes only after the sharing check, so a refused create never
  // destroys the contents of a file someone else holds open.
  if (creation == FileCreation::kCreateAlways && ftruncate(fd, 0) != 0) {
    int err = errno;
    close(fd);
    return fail(ErrorFromErrno(err));
  }
  if (error) *error = FileError::kNone;
  return std::unique_ptr<File>(new File(fd, path, access));
}

std::unique_ptr<File> File::OpenWithRetries(const std::string& path, FileAccess access, FileShare share,
                                            FileCreation creation, int retries, FileError* error) {
  FileError e = FileError::kNone;
  for (int attempt = 0;; ++attempt) {
    auto file = Open(path, access, share, creation, &e);
    if (file || e != FileError::kSharingViolation || attempt >= retries) {
      if (error) *error = e;
      return file;
    }
    SleepMilliseconds(200);
  }
}

bool File::Fail(int err) {
  lastError_ = ErrorFromErrno(err);
  return false;
}

int64_t File::Read(void* buffer, int64_t size) {
  int64_t n = ReadAt(position_, buffer, size);
  if (n > 0) position_ += n;
  return n;
}

int64_t File::Write(const void* buffer, int64_t size) {
  int64_t n = WriteAt(position_, buffer, size);
  if (n > 0) position_ += n;
  return n;
}

namespace {

// The size of the file on the disk, asked of the system.
int64_t SizeOnDisk(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

// Transfers a list of slices as consecutive file bytes from `offset` with
// preadv or pwritev, calling again after a short transfer (a transfer of
// zero bytes ends it: the end of the file). Returns the bytes moved, or -1
// when the first call fails; *err is the failing call's errno, else 0.
template <typename Call>
int64_t TransferSlices(int fd, int64_t offset, const File::Slice* slices, int count, Call call, int* err) {
  // Up to 256 slices live on the stack: the engines' page runs stay below.
  iovec local[256];
  std::vector<iovec> heap;
  iovec* iov = local;
  size_t iovCount = size_t(std::max(count, 0));
  if (iovCount > 256) {
    heap.resize(iovCount);
    iov = heap.data();
  }
  int64_t total = 0;
  for (int i = 0; i < count; ++i) {
    iov[i] = {slices[i].data, size_t(slices[i].size)};
    total += slices[i].size;
  }
  *err = 0;
  int64_t done = 0;
  size_t first = 0;
  while (done < total && first < iovCount) {
    ssize_t n = call(fd, iov + first, int(std::min<size_t>(iovCount - first, IOV_MAX)), offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return done > 0 ? done : -1;
    }
    if (n == 0) break;
    done += n;
    while (first < iovCount && size_t(n) >= iov[first].iov_len) n -= ssize_t(iov[first++].iov_len);
    if (first < iovCount && n > 0) {
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + n;
      iov[first].iov_len -= size_t(n);
    }
  }
  return done;
}

}  // namespace

int64_t File::ReadAtScattered(int64_t offset, const Slice* slices, int count) {
  int64_t total = 0;
  for (int i = 0; i < count; ++i) total += slices[i].size;
  // The held bytes win over the stored ones; a span they leave alone is one
  // stored read, not a read call per slice.
  if (held_ && !held_->Empty() && held_->Touches(offset, total)) {
    int64_t done = 0;
    for (int i = 0; i < count; ++i) {
      int64_t n = ReadAt(offset + done, slices[i].data, slices[i].size);
      if (n < 0) return done > 0 ? done : -1;
      done += n;
      if (n < slices[i].size) break;
    }
    return done;
  }
  int err;
  int64_t n = TransferSlices(fd_, offset, slices, count, ::preadv, &err);
  if (err != 0) Fail(err);
  return err != 0 ? -1 : n;
}

int64_t File::WriteAtGathered(int64_t offset, const Slice* slices, int count) {
  if (held_) return WriteHeldGathered(offset, slices, count);
  if (!MayChange(FileChange::kWrite)) return -1;
  int err;
  int64_t n = TransferSlices(fd_, offset, slices, count, ::pwritev, &err);
  if (err != 0) Fail(err);
  return n;
}

int64_t File::WriteHeldGathered(int64_t offset, const Slice* slices, int count) {
  int64_t total = 0;
  for (int i = 0; i < count; ++i) total += slices[i].size;
  MayGrowDirectly(offset, offset + total);
  // As WriteHeldAt: the bytes below DirectFrom are held, and all of them
  // when the rest is short; the rest goes to the disk in one call.
  int64_t split = std::clamp(held_->DirectFrom(), offset, offset + total);
  if (offset + total - split < kDirectWriteMin) split = offset + total;
  std::vector<Slice> direct;
  int64_t at = offset;
  for (int i = 0; i < count; at += slices[i].size, ++i) {
    int64_t held = std::clamp(split - at, int64_t(0), slices[i].size);
    if (held > 0 && WriteHeldAt(at, slices[i].data, held) != held) return at > offset ? at - offset : -1;
    if (held < slices[i].size)
      direct.push_back({static_cast<uint8_t*>(slices[i].data) + held, slices[i].size - held});
  }
  if (direct.empty()) return total;
  if (!MayChange(FileChange::kWrite)) return split > offset ? split - offset : -1;
  held_->NoteDiskTouched();
  int err;
  int64_t n = TransferSlices(fd_, split, direct.data(), int(direct.size()), ::pwritev, &err);
  if (err != 0) {
    Fail(err);
    held_->NoteDiskSize(SizeOnDisk(fd_));
    return split > offset || n > 0 ? split - offset + std::max<int64_t>(n, 0) : -1;
  }
  at = split;
  for (const Slice& slice : direct) {
    held_->NoteDirectWrite(at, slice.data, slice.size);
    at += slice.size;
  }
  StartWriteback(n);
  return total;
}

void File::StartWriteback(int64_t written) {
  // Growth is made durable at the commit; starting the disk on it every few
  // megabytes lets the disk work while the caller goes on (the commit's
  // sync then waits for the last few only), as writing through a full
  // cache would. A hint: nothing fails if the system ignores it.
  unsubmitted_ += written;
  if (unsubmitted_ < kWritebackChunk) return;
  unsubmitted_ = 0;
  ::sync_file_range(fd_, held_->DirectFrom(), 0, SYNC_FILE_RANGE_WRITE);
}

int64_t File::ReadAt(int64_t offset, void* buffer, int64_t size) {
  if (held_ && !held_->Empty()) {
    int64_t n = held_->Read(offset, buffer, size,
                            [this](int64_t at, void* b, int64_t c) { return ReadStoredAt(at, b, c); });
    if (n < 0) lastError_ = FileError::kIoError;
    return n;
  }
  return ReadStoredAt(offset, buffer, size);
}

int64_t File::ReadStoredKeptAt(int64_t offset, void* buffer, int64_t size) {
  if (!held_) return ReadStoredAt(offset, buffer, size);
  return held_->ReadStored(offset, buffer, size,
                           [this](int64_t at, void* b, int64_t c) { return ReadStoredAt(at, b, c); });
}

int64_t File::ReadStoredAt(int64_t offset, void* buffer, int64_t size) {
  int64_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < size) {
    ssize_t n = pread(fd_, p + done, size_t(size - done), offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t File::WriteAt(int64_t offset, const void* buffer, int64_t size) {
  if (access_ != FileAccess::kReadWrite) {
    lastError_ = FileError::kAccessDenied;
    return -1;
  }
  if (held_) return WriteHeldAt(offset, buffer, size);
  return WriteStoredAt(offset, buffer, size);
}

void File::MayGrowDirectly(int64_t offset, int64_t end) {
  // Only for a write that would go to the disk: the gate's yes costs the
  // journal's syncs, which a change of small writes need not pay.
  if (gateAsked_ || !growthGate_ || !held_->CanGrowDirectly() ||
      end - std::max(offset, held_->DirectGrowthStart()) < kDirectWriteMin)
    return;
  gateAsked_ = true;
  // Without the gate's yes the growth stays held, as everything else.
  if (growthGate_()) held_->StartDirectGrowth(SizeOnDisk(fd_));
}

int64_t File::WriteHeldAt(int64_t offset, const void* buffer, int64_t size) {
  MayGrowDirectly(offset, offset + size);
  // The bytes from DirectFrom on go to the disk, those below are held; so
  // are small writes (a header or a map page rewritten again and again
  // would cost a system call each time).
  int64_t end = offset + size;
  int64_t split = std::clamp(held_->DirectFrom(), offset, end);
  if (end - split < kDirectWriteMin) split = end;
  const auto* in = static_cast<const uint8_t*>(buffer);
  if (split > offset && !held_->Write(offset, in, split - offset, [this](int64_t at, void* b, int64_t c) {
        return ReadStoredAt(at, b, c);
      })) {
    lastError_ = FileError::kIoError;
    return -1;
  }
  if (split < end) {
    held_->NoteDiskTouched();
    if (WriteStoredAt(split, in + (split - offset), end - split) != end - split) {
      held_->NoteDiskSize(SizeOnDisk(fd_));
      return -1;
    }
    held_->NoteDirectWrite(split, in + (split - offset), end - split);
    StartWriteback(end - split);
  }
  return size;
}

bool File::MayChange(FileChange change) {
  int err = FaultFor(change, path_);
  return err == 0 || Fail(err);
}

int64_t File::WriteStoredAt(int64_t offset, const void* buffer, int64_t size) {
  if (!MayChange(FileChange::kWrite)) return -1;
  int64_t done = 0;
  auto* p = static_cast<const char*>(buffer);
  while (done < size) {
    ssize_t n = pwrite(fd_, p + done, size_t(size - done), offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
      return -1;
    }
    done += n;
  }
  return done;
}

int64_t File::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = origin == SeekOrigin::kBegin ? 0 : origin == SeekOrigin::kCurrent ? position_ : Size();
  if (base < 0 || base + offset < 0) {
    lastError_ = FileError::kIoError;
    return -1;
  }
  position_ = base + offset;
  return position_;
}

int64_t File::Size() const {
  if (held_) return held_->Size();
  return SizeOnDisk(fd_);
}

int64_t File::StoredSize() const {
  // While holding, only WriteHeldChanges changes the stored file, and it
  // starts the next holding from the size it left.
  if (held_) return held_->StoredSize();
  return SizeOnDisk(fd_);
}

bool File::SetSize(int64_t size) {
  if (access_ != FileAccess::kReadWrite) {
    lastError_ = FileError::kAccessDenied;
    return false;
  }
  if (held_) {
    if (held_->GrowsDirectly()) {
      // The growth on disk beyond the new size goes now, so that growing
      // again reads zeros there; below the stored size the file is held
      // again (the stored bytes stay until the commit).
      int64_t keep = size >= held_->DirectFrom() ? size : held_->StoredSize();
      if (held_->DiskSize() > keep) {
        bool cut = SetStoredSize(keep);
        held_->NoteDiskSize(cut ? keep : SizeOnDisk(fd_));
        if (!cut) return false;
      }
    }
    held_->SetSize(size);
    return true;
  }
  return SetStoredSize(size);
}

bool File::SetStoredSize(int64_t size) {
  if (!MayChange(FileChange::kSetSize)) return false;
  if (ftruncate(fd_, size) != 0) return Fail(errno);
  return true;
}

bool File::Flush() {
  if (!MayChange(FileChange::kSync)) return false;
  if (fdatasync(fd_) != 0 && errno != EINVAL) return Fail(errno);
  return true;
}

void File::HoldChanges() {
  if (!held_) StartHolding(SizeOnDisk(fd_));
}

void File::StartHolding(int64_t storedSize) {
  held_ = std::make_unique<HeldChanges>(storedSize);
  gateAsked_ = false;
}

std::vector<ByteRange> File::StoredRangesTouched() const {
  return held_ ? held_->StoredRangesTouched() : std::vector<ByteRange>{};
}

bool File::WriteHeldChanges() {
  if (!held_ || held_->Empty()) return true;
  const HeldChanges& h = *held_;
  // Cut first, so bytes beyond the lowest size are zeros again where no held
  // page covers them; then the pages; then the final size.
  // Growth written straight to the disk makes the file longer than stored.
  int64_t stored = h.DiskTouched() ? SizeOnDisk(fd_) : h.StoredSize();
  if (h.Floor() < h.StoredSize()) {
    if (!SetStoredSize(h.Floor())) return false;
    stored = h.Floor();
  }
  // Runs of consecutive pages go out in writes of up to kRunBytes each: one
  // buffer, reused, rather than one that grows (and is copied) with the run.
  constexpr size_t kRunBytes = size_t(1) << 20;
  std::vector<uint8_t> run;
  run.reserve(kRunBytes + size_t(HeldChanges::kPageSize));
  int64_t runStart = 0;
  auto writeRun = [&] {
    int64_t n = std::min<int64_t>(int64_t(run.size()), h.Size() - runStart);
    bool ok = n <= 0 || WriteStoredAt(runStart, run.data(), n) == n;
    if (ok && n > 0) stored = std::max(stored, runStart + n);
    run.clear();
    return ok;
  };
  for (const auto& [page, bytes] : h.Pages()) {
    int64_t at = page * HeldChanges::kPageSize;
    if (!run.empty() && runStart + int64_t(run.size()) != at && !writeRun()) return false;
    if (run.empty()) runStart = at;
    run.insert(run.end(), bytes, bytes + HeldChanges::kPageSize);
    if (run.size() >= kRunBytes && !writeRun()) return false;
  }
  if (!run.empty() && !writeRun()) return false;
  if (stored != h.Size() && !SetStoredSize(h.Size())) return false;
  StartHolding(h.Size());
  return true;
}

bool File::DropHeldChanges() {
  if (!held_) return true;
  int64_t stored = held_->StoredSize();
  if (held_->DiskTouched() && SizeOnDisk(fd_) > stored && !SetStoredSize(stored)) {
    // The growth stays on disk, unseen; the next change written out cuts it.
    StartHolding(stored);
    held_->NoteDiskTouched();
    return false;
  }
  // A failed WriteHeldChanges may have left the stored file at any size.
  StartHolding(SizeOnDisk(fd_));
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& path) {
  if (int err = FaultFor(FileChange::kDelete, path)) {
    errno = err;
    return false;
  }
  return unlink(path.c_str()) == 0;
}

bool SyncDirectory(const std::string& path) {
  if (int err = FaultFor(FileChange::kSync, path)) {
    errno = err;
    return false;
  }
  int fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0 || errno == EINVAL;
  close(fd);
  return ok;
}

bool RenameFile(const std::string& from, const std::string& to) {
  // Windows refuses to rename onto an existing file; so do we.
  if (access(to.c_str(), F_OK) == 0) return false;
  return rename(from.c_str(), to.c_str()) == 0;
}

bool IsReadOnly(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

bool SetReadOnly(const std::string& path, bool readOnly) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  mode = readOnly ? mode_t(mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : mode_t(mode | S_IWUSR);
  return chmod(path.c_str(), mode) == 0;
}

bool CreateDirectories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return !ec && DirectoryExists(path);
}

int64_t FileSize(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return st.st_size;
}

bool GetVolumeInfo(const std::string& path, VolumeInfo* info) {
  struct statfs fs {};
  std::filesystem::path probe = path;
  while (statfs(probe.c_str(), &fs) != 0) {
    std::filesystem::path parent = probe.parent_path();
    if (parent.empty()) parent = ".";
    if (parent == probe) return false;
    probe = std::move(parent);
  }
  info->fileSystemType = uint64_t(fs.f_type);
  info->freeBytes = int64_t(fs.f_bavail) * int64_t(fs.f_bsize);
  return true;
}

bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>* entries) {
  entries->clear();
  std::error_code ec;
  std::filesystem::directory_iterator it(path.empty() ? std::string(".") : path, ec);
  if (ec) return false;
  for (const auto& e : it) {
    std::error_code typeError;
    entries->push_back({e.path().filename().string(), e.is_directory(typeError)});
  }
  return true;
}

std::optional<std::string> FindFileIgnoringCase(const std::string& dir, const std::string& name) {
  std::string exact = dir + "/" + name;
  if (FileExists(exact)) return exact;
  std::vector<DirectoryEntry> entries;
  if (!ListDirectory(dir, &entries)) return std::nullopt;
  for (const DirectoryEntry& e : entries)
    if (!e.isDirectory && AsciiEqualsIgnoringCase(e.name, name)) return dir + "/" + e.name;
  return std::nullopt;
}

void SleepMilliseconds(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace hf
