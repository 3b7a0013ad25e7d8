// TPageCache: container pages as they are stored (header fields and payload
// still encrypted), for pages read or written recently, so that a page read
// again soon costs no file read and no checksum; only the bytes a caller
// wants are then deciphered (TCipher_Rijndael::DecodeRange, helped by marks
// of the running XOR of the cipher blocks kept beside each page).
//
// Owned by TPageFileManager, which fills it from every whole-payload read
// whose checksum matched and from every whole-payload write, and drops a page
// whenever it is written in part, a write fails, or the page is given back to
// the free space. Long sequential transfers of a file's data pages pass it by
// (TCfsContainer reads and writes them straight between the file and the
// caller's buffer) and drop the pages they write. Pages are written only through the page manager, so an
// entry always equals what the file holds, as long as no other process writes
// the container while it is open: the container's directory, free-space
// bitmaps and file maps, also held in memory, rest on the same assumption.
//
// Bounded: at most Capacity() pages, replaced in clock order (a page used
// since the hand last passed it gets a second chance). Capacity 0 turns the
// cache off. Not thread-safe; the page manager's caller serializes calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/large_page_memory.h"

namespace hf {

class TPageCache {
 public:
  struct Entry {
    int32_t nextPage;
    uint32_t checksum;
    uint8_t pageType;
    uint8_t encryptionType;
    uint8_t checksumType;
    const uint8_t* payload;  // payload size bytes, as stored
    // Of an encrypted payload: the XOR of the cipher blocks before every 8th
    // block (TCipher_Rijndael::BlockXorMarks), so that a block deep inside
    // the page is deciphered without reading the blocks before it; nullptr
    // for a payload stored plain.
    const uint8_t* blockXor;
  };

  // The bytes a page cache takes at most unless told otherwise: 64 MB, or
  // an eighth of the free memory when that is less. Containers opened later
  // use the value set here.
  static size_t& DefaultLimitBytes();

  TPageCache(int payloadSize, size_t limitBytes);

  size_t Capacity() const { return capacity_; }
  size_t Count() const { return count_; }
  // Slots made so far; each keeps its memory until the cache goes.
  size_t SlotCount() const { return slots_.size(); }

  // The entry of pageNo, or nullptr.
  const Entry* Find(int32_t pageNo);
  // Keeps pageNo's header fields and a copy of its stored payload (payload
  // size bytes).
  void Store(int32_t pageNo, const Entry& header, const uint8_t* payload);
  void Forget(int32_t pageNo);
  void Clear();

 private:
  struct Slot {
    int32_t pageNo = -1;
    bool used = false;
    Entry entry{};
    uint8_t* payload = nullptr;  // payload, then the block XOR marks, in a chunk
  };
  // Slots' bytes come in chunks of large-page memory
  // (platform/large_page_memory.h): pages are read all over the cache, and
  // small pages would make nearly every read miss the address translation
  // cache.
  static constexpr size_t kChunkBytes = LargePageMemory::kLargePage;

  size_t TakeSlot();

  int payloadSize_;
  size_t slotBytes_;
  size_t capacity_;
  size_t count_ = 0;
  size_t hand_ = 0;
  std::vector<Slot> slots_;        // grows to the capacity as pages arrive
  std::vector<size_t> freeSlots_;  // slots of forgotten pages, taken first
  std::vector<LargePageMemory::Block> chunks_;
  size_t chunkUsed_ = kChunkBytes;   // bytes of the last chunk given to slots
  std::vector<int32_t> slotOfPage_;  // page number -> slot + 1, 0 when not cached
};

}  // namespace hf
