// TUserFilePageMapManager: the page maps of the files in a container. A file
// is a directory entry (dir_entry.h) plus a list of data pages; the list is
// kept in a chain of file map pages whose first page the entry names.
// TCfsContainer owns the manager and calls it from its file operations.
//
// Data pages: byte k of a file lies at payload offset k mod D of data page
// (k div D) of its list, D = page data size; a file of size s has
// ceiling(s / D) data pages. Page type 6, XOR checksum; encrypted with the
// file key when the file has its own password, else with the container's
// encryption type and page key.
//
// File map page (page type 5, never encrypted, XOR checksum, written with
// the full payload): up to M = D div 4 data page numbers, little-endian
// signed 32-bit, in file order (M = 128, 1016, 2040 for the presets). Map
// page i lists data pages i*M onward; entries beyond the file's last data
// page are not significant (written as zero). The page header's next field
// links the map pages, -1 in the last one.
//
// The map and data page lists of up to 100 files are cached by first map
// page; every change goes through this class, so the caches match the disk.
// The caches are emptied when a file missing from them is looked up while
// they hold more than 100 files (never on a hit, so that a file just grown
// keeps the lists that its entry's size does not yet describe).
// Broken maps raise hf::Exception; a container that cannot grow leaves -17
// in LastError. Not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "container/dir_entry.h"
#include "container/free_space_manager.h"
#include "container/page_file_manager.h"

namespace hf {

class TUserFilePageMapManager {
 public:
  static constexpr size_t kCacheLimit = 100;

  TUserFilePageMapManager(TPageFileManager& pageManager, TFreeSpaceManager& freeSpace);

  int64_t PagesForSize(int64_t size) const { return (size + d_ - 1) / d_; }
  int MapEntriesPerPage() const { return m_; }

  // The entry's map page and data page lists (cached).
  void GetMaps(const DirEntry& entry, std::vector<int32_t>*& mapPages, std::vector<int32_t>*& dataPages);
  // Appends count data pages; zeroFill writes them as zeros. The entry's
  // first map page is set when the map is created. False: -17.
  bool AppendPages(DirEntry& entry, int64_t count, bool zeroFill);
  // Frees the last count data pages and the map pages no longer needed.
  void DeletePagesFromEOF(DirEntry& entry, int64_t count);
  // Gives the file the pages for newSize bytes (the size field is the
  // caller's to set).
  bool ResizeFile(DirEntry& entry, bool zeroFill, int64_t newSize);
  // The data pages that hold bytes [offset, offset + count); extend grows
  // the file to offset + count first.
  // When the caller is about to write every byte of the range
  // (willWrite), new pages that the range touches are not zero-filled
  // first: the caller writes each of them once, whole, with its data and
  // zeros around it. FreshFrom() then tells which pages those are: the
  // pages from that file page index on that the range touches.
  bool GetPageRange(DirEntry& entry, bool extend, std::vector<int32_t>& pages, int64_t count, int64_t offset,
                    bool willWrite = false);
  int64_t FreshFrom() const { return freshFrom_; }

  int LastError() const { return lastError_; }

 private:
  bool WriteMapPage(const std::vector<int32_t>& mapPages, size_t index,
                    const std::vector<int32_t>& dataPages);
  void Forget(int32_t firstMapPage);

  TPageFileManager& pm_;
  TFreeSpaceManager& fsm_;
  int d_;
  int m_;
  std::map<int32_t, std::vector<int32_t>> mapCache_;
  std::map<int32_t, std::vector<int32_t>> dataCache_;
  int lastError_ = 0;
  OwnedPage scratch_;
  // File bytes [coverFrom_, coverTo_) are about to be written by the caller.
  int64_t coverFrom_ = 0;
  int64_t coverTo_ = 0;
  int64_t freshFrom_ = INT64_MAX;
};

}  // namespace hf
