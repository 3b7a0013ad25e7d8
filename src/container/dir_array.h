// TDIRArray: the container's directory in memory. All 512-byte slots in slot
// order (deleted ones included), and two orders over the live entries: by
// name (case-insensitive) for path lookup and by parent for listings; plus
// the open searches. TDIRManager (dir_manager.h) owns it and writes the
// changed slots back to the directory pages. Not thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "container/dir_entry.h"

namespace hf {

// The platform's file-search record.
struct TSearchRec {
  int32_t Time = 0;  // DOS date (high) and time (low), local
  int32_t Size = 0;  // low 32 bits of the size
  uint32_t Attr = 0;
  std::string Name;
  uint32_t ExcludeAttr = 0;
  int FindHandle = -1;
  struct {
    uint32_t dwFileAttributes = 0;
    uint64_t ftCreationTime = 0;
    uint64_t ftLastAccessTime = 0;
    uint64_t ftLastWriteTime = 0;
    uint32_t nFileSizeHigh = 0;
    uint32_t nFileSizeLow = 0;
    std::string cFileName;
  } FindData;
};

// Lookup results below zero.
constexpr int32_t kRootIndex = -1;
constexpr int32_t kInvalidPath = -2;
constexpr int32_t kNotFoundUnderParent = -3;
constexpr int kSearchEmptySlot = -4;
constexpr int kSearchEnd = -5;

// TDIRArray: the container's directory ("DIR") held in memory, with its name and parent orders.
class TDIRArray {
 public:
  int32_t ItemCount() const { return int32_t(slots_.size() / kDirEntrySize); }
  int32_t LiveCount() const { return live_; }

  void AppendItem(const DirEntry& entry);
  void UpdateItem(const DirEntry& entry, int32_t index);
  DirEntry ReadItem(int32_t index) const;
  // The bytes of slots [first, first + count) (for writing a directory page).
  const uint8_t* SlotBytes(int32_t first) const { return slots_.data() + size_t(first) * kDirEntrySize; }

  // Entry index, -1 for the root, or -2/-3 (see above).
  int32_t FindPath(std::string_view path, int32_t startDirectory) const;

  // Searches over the live entries of one directory.
  int FindFirst(int32_t directory, std::string_view namePattern, uint32_t excludeMask, TSearchRec& rec);
  int FindNext(TSearchRec& rec);
  void FindClose(TSearchRec& rec);

  static bool MatchesPattern(std::string_view name, std::string_view pattern);

 private:
  std::string_view NameOf(int32_t index) const;
  int32_t ParentOf(int32_t index) const;
  size_t NamePosition(std::string_view name) const;
  size_t ParentPosition(int32_t parent) const;
  void InsertOrders(int32_t index);
  void RemoveOrders(int32_t index, std::string_view oldName, int32_t oldParent);
  void Fill(int32_t index, TSearchRec& rec) const;

  std::vector<uint8_t> slots_;
  std::vector<int32_t> byName_;
  std::vector<int32_t> byParent_;
  int32_t live_ = 0;
  struct Search {
    std::vector<int32_t> items;
    size_t cursor = 0;
  };
  std::vector<std::optional<Search>> searches_;
};

}  // namespace hf
