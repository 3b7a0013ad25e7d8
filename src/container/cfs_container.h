// TCfsContainer: the single-file container that the rest of the program
// opens. It owns the page layer (TPageFileManager) and, built on it, the
// free-space manager, the directory and the file page maps, and offers the
// file operations on paths inside the container with integer handles.
//
// The plain file system layer (plain_file_system.h) is its one user in the
// program; hftool's "cfs" group uses it directly. The byte layouts live in
// the headers of the owning classes: huge_file.h (part files),
// page_file_manager.h (container header, page header), password_block.h,
// free_space_manager.h (bitmap pages), dir_manager.h (directory entries),
// user_file_page_map_manager.h (file map pages).
//
//   TCfsContainer cfs({.fileName = path, .mode = kCreateMode, .password = password});  // create
//   TCfsContainer cfs({.fileName = path, .mode = kOpenRead | kOpenShareDenyNone, .password = password});
//
// Errors: the constructor raises hf::Exception with the container's
// messages (a wrong password among them); file operations return results
// and leave a code in LastError() (page_file_manager.h lists them; -17 also
// calls OnDiskFull). Not thread-safe: all calls into one container come from
// one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/seek_origin.h"
#include "container/container_options.h"
#include "container/database_file_mode.h"
#include "container/dir_manager.h"
#include "container/free_space_manager.h"
#include "container/page_file_manager.h"
#include "container/stored_page_run.h"
#include "container/user_file_page_map_manager.h"

namespace hf {

// One open file of a container.
struct TUserFileHandle {
  int32_t entryIndex = -1;
  int64_t position = 0;
  uint32_t mode = 0;
  std::string fileKey;       // empty without a file password
  int64_t longReadEnd = -1;  // where the last long read ended: a long read from there reads ahead
};

class TCfsContainer {
 public:
  using DiskFullHandler = std::function<void(TCfsContainer&)>;
  // Supplies the password of a file that has its own; setting cancel ends
  // the prompt. Without a handler a file password that was not given
  // correctly to FileOpen is not asked for (there is no console prompt
  // below the desktop program): FileOpen returns -1.
  using PasswordHandler =
      std::function<void(TCfsContainer&, const std::string& fileName, std::string& password, bool& cancel)>;

  // kCreateMode creates (existing parts of the name are deleted first); any
  // other mode opens with that open mode. A wrong password raises
  // "TCfsContainer.Create - invalid password specified, file name = "NAME"".
  explicit TCfsContainer(TContainerOptions options);
  ~TCfsContainer();
  TCfsContainer(const TCfsContainer&) = delete;
  TCfsContainer& operator=(const TCfsContainer&) = delete;

  // A read-only look at a container's header, without opening it for use.
  // CheckPassword confirms a password that passes the header's 16-bit check
  // by deciphering the first directory page with it.
  static bool CheckPassword(const std::string& fileName, const std::string& password);
  static bool IsEncryptedFile(const std::string& fileName);

  bool IsEncrypted() const { return pm_->EncryptionType() != kEncryptionNone; }
  // Outside a transaction: commits every change since the last commit as
  // one (a container on disk open for writing keeps a rollback journal,
  // cfs_journal.h). A failed commit raises hf::Exception with the cause;
  // the container is then as at the last commit, in memory as on disk.
  // Inside a transaction: nothing.
  void Flush();

  // Transactions: every change from StartTransaction on stays uncommitted,
  // however often the container is flushed, until Commit makes all of it
  // durable at once; Rollback (or a kill) returns the container to its
  // state at StartTransaction, and reloads its directory, free space and
  // page maps, so that handles of files that existed then stay usable.
  // Containers in memory or read-only take no transactions (StartTransaction
  // raises).
  void StartTransaction();
  void Commit();
  // Commit, keeping the commit's journal (the stored bytes it overwrote) as
  // `keptPath` for an undo of it; true when it was kept.
  bool CommitKeepingJournal(const std::string& keptPath);
  void Rollback();
  bool InTransaction() const { return pm_->Stream().InTransaction(); }
  // Brackets writes to several files that belong together: while held, a
  // Flush outside a transaction commits nothing; the release that ends the
  // outermost hold commits them all at once (commit true) or leaves them for
  // the next flush (false, the path of an error).
  void HoldCommits() { ++commitHolds_; }
  void ReleaseCommits(bool commit);
  int LastError() const { return lastError_; }
  bool ReadOnly() const { return readOnly_; }
  bool Exclusive() const { return exclusive_; }
  const std::string& FileName() const { return fileName_; }

  DiskFullHandler OnDiskFull;
  PasswordHandler OnPassword;

  // Files. Names are paths inside the container ("\" or "/" separators).
  // FileCreate: >= 0 on success, -16 when an open file of that name exists,
  // -1 when the name is a directory or not a valid name (TDIRManager).
  int FileCreate(const std::string& name, const std::string& password = {}, const std::string& question = {},
                 const std::string& answer = {});
  // mode 0xFFFF creates first. A handle >= 0, or a negative value.
  int FileOpen(const std::string& name, uint32_t mode, const std::string& password = {},
               const std::string& question = {}, const std::string& answer = {});
  void FileClose(int handle);
  int64_t FileRead(int handle, void* buffer, int64_t count);
  int64_t FileWrite(int handle, const void* buffer, int64_t count);
  // A position beyond the end is allowed.
  int64_t FileSeek(int handle, int64_t offset, SeekOrigin origin);
  // The new size, or a negative code (-6 unknown handle).
  int64_t FileSetSize(int handle, int64_t newSize);
  // False for a missing or open file and for a directory that is not empty.
  bool DeleteFile(const std::string& name);
  bool RenameFile(const std::string& oldName, const std::string& newName);
  // Renames the file `from` to `to`, replacing the file `to` when there is
  // one (neither open, neither a directory), so that a stop at any point
  // leaves `to` naming either the old or the new file whole.
  bool ReplaceFile(const std::string& from, const std::string& to);
  bool FileExists(const std::string& name);
  // 0 when found; a pattern that begins with a separator searches the root.
  int FindFirst(const std::string& pattern, int attributes, TSearchRec& searchRec);
  int FindNext(TSearchRec& searchRec);
  void FindClose(TSearchRec& searchRec);
  // The size of an open file, -1 for an unknown handle.
  int64_t FileSize(int handle);
  int64_t FilePosition(int handle);
  bool IsValidHandle(int handle) const { return handles_.count(handle) != 0; }

  // Takes pages from the free-space manager; a container that cannot grow
  // leaves -17 in LastError and calls OnDiskFull.
  bool AllocatePages(int count, int32_t hintPage, std::vector<int32_t>& pages, bool uniform);

  // The layers, for the tools and the checks.
  TPageFileManager& PageManager() { return *pm_; }
  TFreeSpaceManager& FreeSpace() { return *fsm_; }
  TDIRManager& Directory() { return *dir_; }
  TUserFilePageMapManager& PageMaps() { return *ufm_; }

 private:
  void ReportError(int code);
  // The layers above the page manager, loaded again from the pages.
  void Reload();
  const std::string& KeyFor(const DirEntry& entry, const TUserFileHandle& h) const;
  TUserFileHandle* Handle(int handle);

  std::unique_ptr<TPageFileManager> pm_;
  std::unique_ptr<TFreeSpaceManager> fsm_;
  std::unique_ptr<TDIRManager> dir_;
  std::unique_ptr<TUserFilePageMapManager> ufm_;
  std::map<int, TUserFileHandle> handles_;
  int nextHandle_ = 0;
  static constexpr int kMaxRun = 64;  // pages a write or a short read moves in one transfer
  // Reads of at least this many pages are long sequential transfers: they
  // go between the file and the caller's buffer around the page cache
  // (ReadDirect here, WritePages without keeping for writes).
  static constexpr size_t kDirectPages = 8;
  // How far a long read that continues the last one reads ahead, and the
  // most a long read reads in one transfer.
  static constexpr int64_t kReadAheadBytes = 256 << 10;
  // Reads count bytes from file position `position` into out; pages are the
  // file's data pages from that position on, those of the range first and
  // then any to read ahead. Returns the bytes read.
  int64_t ReadDirect(const std::vector<int32_t>& pages, int64_t position, int64_t count, uint8_t* out,
                     const std::string& key);
  StoredPageRun ahead_;   // the pages of the last run a long read read, ahead of the reader
  int aheadHandle_ = -1;  // the handle of the last long read, -1 once it is closed
  std::vector<uint8_t> runBuffer_;
  std::vector<int32_t> pageList_;  // the pages of the current read or write
  // The page a long read ended in, checked and decoded: the next read of a
  // sequential run begins in it and takes it from here.
  struct Remnant {
    int32_t pageNo = -1;
    uint64_t changeCount = 0;  // the page manager's, when kept
    std::string key;
    std::vector<uint8_t> plain;
  };
  Remnant remnant_;
  bool readOnly_ = false;
  bool exclusive_ = false;
  int commitHolds_ = 0;
  std::string password_;
  std::string fileName_;
  uint32_t mode_;
  bool inMemory_;
  int lastError_ = 0;
};

}  // namespace hf
