// HeldChanges: the writes and size changes of one file kept in memory until
// they are written out together.
//
// The bytes are held in pages of kPageSize. A byte of the file as the holder
// sees it is, in this order: the byte of a held page; the byte on disk when
// at or beyond DirectFrom() (growth written straight to the file, see
// StartDirectGrowth); zero when at or beyond the lowest size the file was
// cut to (`floor`) or beyond the stored size; else the stored byte. Owned by
// File (see File::HoldChanges); not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/large_page_memory.h"

namespace hf {

// A run of bytes of a file: [offset, offset + size).
struct ByteRange {
  int64_t offset = 0;
  int64_t size = 0;
};

class HeldChanges {
 public:
  static constexpr int64_t kPageSize = 512;
  // Reads stored bytes: (offset, buffer, size) -> count read or -1.
  using StoredReader = std::function<int64_t(int64_t, void*, int64_t)>;

  explicit HeldChanges(int64_t storedSize);

  bool Empty() const {
    return pages_.empty() && size_ == storedSize_ && floor_ == storedSize_ && !diskTouched_;
  }
  int64_t Size() const { return size_; }
  int64_t StoredSize() const { return storedSize_; }
  // The lowest size the file had while its changes were held.
  int64_t Floor() const { return floor_; }
  // Whether the holder's view of [offset, offset + size) differs from the
  // stored bytes there: a held page in it, or a part past the holder's size,
  // the stored size or the floor. Where it does not, one stored read serves.
  bool Touches(int64_t offset, int64_t size) const;
  // Page number -> its kPageSize bytes.
  const std::map<int64_t, uint8_t*>& Pages() const { return pages_; }

  // Reads as the holder sees the file; short at its end; -1 when a stored
  // read fails.
  int64_t Read(int64_t offset, void* buffer, int64_t size, const StoredReader& stored) const;
  // False when a stored read needed to fill a page fails.
  bool Write(int64_t offset, const void* buffer, int64_t size, const StoredReader& stored);
  // A cut below the stored size ends direct growth (the owner cuts the
  // disk back to the stored size first).
  void SetSize(int64_t size);

  // Direct growth: bytes from DirectFrom() on (the stored size rounded up to
  // a page) are written to the file by the owner, which reports them
  // through NoteDirectWrite; bytes below stay held, and so may writes from
  // there on (Write: a page held there wins over the disk's bytes). Only
  // while the file was never cut below its stored size (CanGrowDirectly).
  bool CanGrowDirectly() const { return floor_ == storedSize_; }
  // REQUIRES: CanGrowDirectly(); diskSize: the file's length on disk.
  void StartDirectGrowth(int64_t diskSize);
  bool GrowsDirectly() const { return directFrom_ != kNoDirectGrowth; }
  // Where direct growth would begin: the stored size rounded up to a page.
  int64_t DirectGrowthStart() const { return (storedSize_ + kPageSize - 1) / kPageSize * kPageSize; }
  // Where the bytes written straight to the file begin; never, without
  // direct growth.
  int64_t DirectFrom() const { return directFrom_; }
  // The file's length on disk while growing directly.
  int64_t DiskSize() const { return diskSize_; }
  // The owner changed the file beyond the stored size (a write or a cut):
  // the change is no longer empty even if the size comes back.
  void NoteDiskTouched() { diskTouched_ = true; }
  bool DiskTouched() const { return diskTouched_; }
  // Bytes written straight to the file at offset (at or beyond DirectFrom).
  void NoteDirectWrite(int64_t offset, const void* buffer, int64_t size);
  // The file's length on disk is now `size` (a cut, or a write that failed
  // part way) while growing directly.
  void NoteDiskSize(int64_t size) {
    diskTouched_ = true;
    diskSize_ = size;
  }

  // The stored bytes that writing the changes out overwrites or cuts off,
  // sorted and merged.
  std::vector<ByteRange> StoredRangesTouched() const;
  // Reads stored bytes, from the copies kept when pages were loaded where
  // it can, else through `stored`; -1 when a stored read fails.
  int64_t ReadStored(int64_t offset, void* buffer, int64_t size, const StoredReader& stored) const;

 private:
  // Bytes [from, to) as the holder sees them where no page is held.
  bool ReadUnheld(int64_t from, int64_t to, uint8_t* out, const StoredReader& stored) const;
  // The page as the holder sees it, loaded from the stored bytes into
  // kPageSize bytes at `bytes`.
  bool LoadPage(int64_t page, uint8_t* bytes, const StoredReader& stored) const;

  // Room for pages, handed out from large blocks and given back all at once
  // with the changes: a change of a hundred megabytes holds hundreds of
  // thousands of pages, and one allocation (and page fault) for each cost
  // more than copying their bytes.
  class PageArena {
   public:
    // `bytes` (at most a block) of room, zero-filled.
    uint8_t* Take(size_t bytes);

   private:
    static constexpr size_t kBlockBytes = LargePageMemory::kLargePage;
    std::vector<LargePageMemory::Block> mapped_;
    std::vector<std::unique_ptr<uint8_t[]>> allocated_;  // where the system maps no block
    uint8_t* next_ = nullptr;
    size_t left_ = 0;
  };
  struct StoredPage {
    const uint8_t* bytes;
    int64_t size;
  };

  static constexpr int64_t kNoDirectGrowth = INT64_MAX;

  int64_t storedSize_;
  int64_t size_;
  int64_t floor_;
  int64_t directFrom_ = kNoDirectGrowth;
  int64_t diskSize_ = 0;      // while growing directly
  bool diskTouched_ = false;  // the file differs from the stored bytes beyond the stored size
  PageArena arena_;
  std::map<int64_t, uint8_t*> pages_;  // page number -> kPageSize bytes in arena_
  // page number -> its stored bytes (up to the stored size), as loaded
  std::map<int64_t, StoredPage> stored_;
};

}  // namespace hf
