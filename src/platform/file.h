// Files with Windows-style access and sharing, enforced between processes.
//
// The engines open their files the way the original did on Windows: with an
// access (read, or read and write) and a sharing mode (deny none, deny write,
// deny read, exclusive). An open conflicts when the sharing of the handles
// already open does not allow the new access, or the new sharing does not
// allow the access of the handles already open; it then fails at once with
// FileError::kSharingViolation, never waits.
//
// How sharing is enforced here: every handle holds open-file-description
// (OFD) read locks on four marker bytes far beyond any real data:
//
//   offset                 locked (shared) by a handle that ...
//   kShareLockBase + 0     reads
//   kShareLockBase + 1     writes
//   kShareLockBase + 2     denies reading to others
//   kShareLockBase + 3     denies writing to others
//
// A new handle first takes its own markers, then asks the kernel (F_OFD_GETLK)
// whether any other open file description holds a marker that conflicts with
// it. OFD locks belong to the open file description, so two handles in one
// process conflict exactly as two processes do, and the kernel drops a dead
// process's markers. Two opens racing each other may both be refused (each
// sees the other), but never both admitted; callers retry.
//
// The read-only attribute of Windows is the absence of the owner's write
// permission; an open for writing of such a file fails with kAccessDenied
// even for root, as it would on Windows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/seek_origin.h"
#include "platform/held_changes.h"

namespace hf {

enum class FileAccess {
  kRead,       // read only
  kReadWrite,  // read and write
};

enum class FileShare {
  kDenyNone,   // others may read and write
  kDenyWrite,  // others may only read
  kDenyRead,   // others may only write
  kExclusive,  // others may do neither
};

enum class FileCreation {
  kOpenExisting,  // the file must exist
  kCreateAlways,  // create, or truncate an existing file (after the sharing check)
  kOpenAlways,    // open, creating an empty file when missing
};

enum class FileError {
  kNone,
  kNotFound,          // the file or its directory does not exist
  kAccessDenied,      // permissions, read-only attribute, or a directory
  kSharingViolation,  // another handle's sharing or access conflicts
  kDiskFull,          // no space left, or the file size limit was reached
  kIoError,           // anything else the system reports
};

const char* FileErrorText(FileError error);

// The Windows-style open mode of the file-open flags: access in the low two
// bits (0 read, 1 write, 2 read and write), sharing in bits 4 to 6 (0x00
// compatibility and 0x10 exclusive, 0x20 deny write, 0x30 deny read, 0x40 deny
// none). Compatibility sharing behaves as exclusive, as it did on Windows.
struct OpenMode {
  FileAccess access;
  FileShare share;
};
OpenMode DecodeOpenMode(uint32_t mode);
// The word for an access and a sharing (kRead 0, kReadWrite 2; kExclusive
// 0x10, kDenyWrite 0x20, kDenyRead 0x30, kDenyNone 0x40).
uint32_t EncodeOpenMode(OpenMode mode);

inline constexpr uint32_t kOpenAccessMask = 0x03;
inline constexpr uint32_t kOpenRead = 0x00;
inline constexpr uint32_t kOpenReadWrite = 0x02;
inline constexpr uint32_t kOpenShareMask = 0x70;
inline constexpr uint32_t kOpenShareCompat = 0x00;
inline constexpr uint32_t kOpenShareExclusive = 0x10;
inline constexpr uint32_t kOpenShareDenyWrite = 0x20;
inline constexpr uint32_t kOpenShareDenyRead = 0x30;
inline constexpr uint32_t kOpenShareDenyNone = 0x40;

// What a file or the file system is about to change on disk.
enum class FileChange {
  kWrite,    // bytes written to a file
  kSetSize,  // a file cut or extended
  kSync,     // a file or directory made durable
  kDelete,   // a file removed
};

// The fault seam of the tests: when set, it is asked before every change on
// disk made through this layer, with the path concerned, and returns 0 to let
// the change happen or an errno value to fail it as the system would (ENOSPC
// for a full disk). Tests stop a process at a chosen change through it, or
// fill the disk from a chosen change on. Process-wide; set it before any file
// is used and only in tests. Null (the default) lets every change happen.
using FileFaultHook = std::function<int(FileChange change, const std::string& path)>;
void SetFileFaultHook(FileFaultHook hook);

// An open file handle. Not copyable; closing happens in the destructor.
// Not thread-safe: one owner uses it at a time.
class File {
 public:
  static constexpr int64_t kShareLockBase = int64_t(0x7FFFFFFF00000000);
  // Writes of growth shorter than this stay held all the same (see
  // SetGrowthGate).
  static constexpr int64_t kDirectWriteMin = 16 * 1024;

  // Opens `path`; on failure returns null and sets `*error` (when given).
  static std::unique_ptr<File> Open(const std::string& path, FileAccess access, FileShare share,
                                    FileCreation creation, FileError* error = nullptr);
  // Open with up to `retries` further attempts, 200 ms apart, while the open
  // fails with a sharing violation. Other failures return at once.
  static std::unique_ptr<File> OpenWithRetries(const std::string& path, FileAccess access, FileShare share,
                                               FileCreation creation, int retries,
                                               FileError* error = nullptr);

  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  const std::string& Path() const { return path_; }
  FileAccess Access() const { return access_; }

  // Reads up to `size` bytes at the current position; returns the count read
  // (short at the end of the file) or -1 on an error.
  int64_t Read(void* buffer, int64_t size);
  // Writes `size` bytes at the current position; returns the count written or
  // -1 on an error (LastError tells which; kDiskFull when the disk is full).
  int64_t Write(const void* buffer, int64_t size);
  // Positioned forms that leave the current position alone.
  int64_t ReadAt(int64_t offset, void* buffer, int64_t size);
  struct Slice {
    void* data;
    int64_t size;
  };
  // Reads consecutive bytes at `offset` into several buffers in one call
  // (scatter read); returns the count read (short at the end of the file) or
  // -1 on an error.
  int64_t ReadAtScattered(int64_t offset, const Slice* slices, int count);
  // Writes several buffers as consecutive bytes at `offset` in one call
  // (gather write); returns the count written or -1.
  int64_t WriteAtGathered(int64_t offset, const Slice* slices, int count);
  int64_t WriteAt(int64_t offset, const void* buffer, int64_t size);
  // Returns the new position, or -1.
  int64_t Seek(int64_t offset, SeekOrigin origin);
  int64_t Position() const { return position_; }
  int64_t Size() const;
  // Sets the end of the file (truncating or extending with zeros).
  bool SetSize(int64_t size);
  // Makes what was written durable (fdatasync).
  bool Flush();

  FileError LastError() const { return lastError_; }

  // ---- held changes ----
  // After HoldChanges, writes and size changes of this handle stay in memory:
  // its reads and Size() see them, the disk does not, until WriteHeldChanges
  // writes them out (not synced). Changes still held when the handle is
  // destroyed are dropped. The table-file engine holds the changes of one
  // operation so that it can journal the bytes they replace first.
  // REQUIRES: a handle open for writing.
  void HoldChanges();
  // The growth gate of a holding handle: asked once per holding, before the
  // first write of kDirectWriteMin bytes or more beyond the stored size,
  // whether growth may go straight to the disk. It says yes once a journal that restores the stored size is
  // durable (RollbackJournal); from then on writes of kDirectWriteMin bytes
  // or more beyond the stored size (rounded up to a held page) are made at
  // once, and only the bytes below and the small writes are held. Null (the
  // default): everything is held.
  using GrowthGate = std::function<bool()>;
  void SetGrowthGate(GrowthGate gate) { growthGate_ = std::move(gate); }
  bool HoldsChanges() const { return held_ != nullptr; }
  bool HasHeldChanges() const { return held_ && !held_->Empty(); }
  // The stored size and the stored bytes that writing the held changes out
  // overwrites or cuts off (see HeldChanges::StoredRangesTouched).
  int64_t StoredSize() const;
  std::vector<ByteRange> StoredRangesTouched() const;
  // Reads the stored bytes, past any held change.
  int64_t ReadStoredAt(int64_t offset, void* buffer, int64_t size);
  // The same bytes, taken from the copies the held changes kept of the pages
  // they loaded where it can (no second read of the disk).
  int64_t ReadStoredKeptAt(int64_t offset, void* buffer, int64_t size);
  // Writes the held changes out and holds on with none; false (LastError
  // tells why) when a write fails, the changes still held.
  bool WriteHeldChanges();
  // Forgets the held changes and cuts off the growth written straight to
  // the disk (not synced); the handle goes on holding. False (LastError
  // tells why) when the cut fails: the disk then still holds that growth.
  bool DropHeldChanges();

 private:
  File(int fd, std::string path, FileAccess access);
  bool Fail(int err);
  // Asks the test seam about a change; false (with LastError) when it fails it.
  bool MayChange(FileChange change);
  int64_t WriteStoredAt(int64_t offset, const void* buffer, int64_t size);
  bool SetStoredSize(int64_t size);
  int64_t WriteHeldAt(int64_t offset, const void* buffer, int64_t size);
  int64_t WriteHeldGathered(int64_t offset, const Slice* slices, int count);
  // After `written` bytes of growth went to the disk.
  void StartWriteback(int64_t written);
  static constexpr int64_t kWritebackChunk = 8 << 20;
  // Asks the growth gate, once per holding, before a write of [offset, end)
  // long enough to go to the disk.
  void MayGrowDirectly(int64_t offset, int64_t end);
  void StartHolding(int64_t storedSize);

  int fd_;
  std::string path_;
  FileAccess access_;
  int64_t position_ = 0;
  FileError lastError_ = FileError::kNone;
  std::unique_ptr<HeldChanges> held_;  // set while holding changes
  GrowthGate growthGate_;
  bool gateAsked_ = false;   // in this holding
  int64_t unsubmitted_ = 0;  // bytes of growth written since the disk was last started on them
};

// Plain file-system questions and changes; all return false on failure.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
bool DeleteFile(const std::string& path);
// Makes the entries of a directory durable (a created or removed file).
bool SyncDirectory(const std::string& path);
// The text of the system for an error of this layer ("No space left on
// device" for kDiskFull), to tell the user the cause.
std::string FileErrorCause(FileError error);
bool RenameFile(const std::string& from, const std::string& to);
bool IsReadOnly(const std::string& path);
bool SetReadOnly(const std::string& path, bool readOnly);
bool CreateDirectories(const std::string& path);
// -1 when the file does not exist.
int64_t FileSize(const std::string& path);

// The file system of the volume that holds `path` (a file or a directory;
// a missing file is looked up through its directory): the Linux file-system
// magic number that statfs reports and the bytes available to the caller.
// False when the volume gives no answer.
struct VolumeInfo {
  uint64_t fileSystemType = 0;  // statfs f_type, e.g. 0xEF53 for ext2/3/4
  int64_t freeBytes = 0;        // bytes available to an unprivileged caller
};
bool GetVolumeInfo(const std::string& path, VolumeInfo* info);

// Names of the entries of a directory (not "." and ".."), with whether each
// is a directory. False when the directory cannot be read.
struct DirectoryEntry {
  std::string name;
  bool isDirectory = false;
};
bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>* entries);

// The path of the file in `dir` whose name equals `name` ignoring the letter
// case of a to z (an exact match wins), for files that programs written for
// Windows name in any case; nothing when there is none.
std::optional<std::string> FindFileIgnoringCase(const std::string& dir, const std::string& name);

// Suspends the calling thread.
void SleepMilliseconds(int milliseconds);

}  // namespace hf
