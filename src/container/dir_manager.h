// TDIRManager: the container's directory on disk. It keeps the directory as
// a chain of directory pages of 512-byte entries (dir_entry.h), loads every
// entry into a TDIRArray at open, and rewrites an entry's whole directory
// page whenever the entry changes. TCfsContainer owns it.
//
// Entry i lies in directory page (i div K) of the chain at payload offset
// (i mod K) * 512, K = page data size div 512 (1, 7 or 15 for the presets).
// Directory pages have page type 1, the container's encryption type and the
// XOR checksum, and are read and written with a payload of K * 512 bytes.
// The container header holds the first directory page, the page count and
// the entry count (deleted slots included); the chain is read for exactly
// that many pages, so the last page's next field is not significant.
//
// Paths use "\" or "/"; a leading separator means the root. The current
// directory is always the root. Not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "container/dir_array.h"
#include "container/free_space_manager.h"
#include "container/page_file_manager.h"

namespace hf {

// TDIRManager: the container's directory ("DIR") on its chain of directory pages.
class TDIRManager {
 public:
  // Pages per extent above which a new directory page comes from an
  // entirely free extent. Process-wide; the plain file system layer sets it
  // to the preset's extent page count whenever it opens a container.
  static int& UniformThreshold();

  TDIRManager(TPageFileManager& pageManager, TFreeSpaceManager& freeSpace);

  int32_t FindItem(std::string_view path) const { return array_.FindPath(path, current_); }
  DirEntry ReadItem(int32_t index) const { return array_.ReadItem(index); }
  void WriteItem(int32_t index, const DirEntry& entry);
  bool AddItem(const DirEntry& entry);

  // Whether every name of the path is one an entry can hold: not "." or
  // ".." (a path reads them as this and the parent directory) and at most
  // 259 bytes (the name field would cut it, and two names would become one).
  // Creating and renaming refuse any other path.
  static bool IsValidNewPath(std::string_view path);

  // Non-negative on success, -1 on failure (also for a path that is not
  // valid, and for the name of an existing directory).
  int32_t CreateFileItem(std::string_view path, const std::string& password, const std::string& question,
                         const std::string& answer);
  // False also for an invalid path and for the name of an existing file.
  bool CreateDirectory(std::string_view path);
  bool DirectoryExists(std::string_view path);
  bool ForceDirectories(std::string_view path);

  // The entry index of an existing file (not a directory), or -1; derives
  // the file key when the file has its own password.
  int32_t OpenItem(std::string_view path, const std::string& password, std::string& key);
  void CloseItem(int32_t index);
  // Counts one more open of a live file entry kept across a reload of the
  // directory; false when the index no longer names a live file.
  bool KeepOpen(int32_t index);
  int OpenCount(int32_t index) const;
  bool CheckFilePassword(std::string_view path, const std::string& password) const;
  bool RenameItem(std::string_view oldPath, std::string_view newPath);
  // Whether a live entry has the entry at `index` as its parent.
  bool HasChildren(int32_t index) const;

  int FindFirst(std::string_view pattern, int attributes, TSearchRec& rec);
  int FindNext(TSearchRec& rec) { return array_.FindNext(rec); }
  void FindClose(TSearchRec& rec) { array_.FindClose(rec); }

  int LastError() const { return lastError_; }
  const TDIRArray& Array() const { return array_; }
  const std::vector<int32_t>& Pages() const { return pages_; }
  int EntriesPerPage() const { return k_; }

  // Splits a path into its directory part (empty when none) and its name.
  static void SplitPath(std::string_view path, std::string& directory, std::string& name);

 private:
  void Load();
  bool WriteDirPage(size_t pageIndex, const char* loadMessage, const char* saveMessage, bool readFirst);

  TPageFileManager& pm_;
  TFreeSpaceManager& fsm_;
  std::vector<int32_t> pages_;
  int k_;
  TDIRArray array_;
  std::vector<int> openCounts_;
  int lastError_ = 0;
  int32_t current_ = kRootIndex;
  OwnedPage scratch_;
};

}  // namespace hf
