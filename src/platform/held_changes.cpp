/*
 * Keeps a file's pending writes as an overlay of 512-byte pages and works out what a reader sees
 * through it. Write copies a page in on first touch, by way of LoadPage and ReadUnheld, and then
 * changes only the copy; Read takes held pages first and gets the gaps from ReadUnheld. The three
 * sizes steer this: size_ is the end the holder sees, storedSize_ stays as constructed, and floor_
 * only falls, so that bytes cut off once do not reappear. ReadStored and StoredRangesTouched look
 * the other way, at the old bytes that the changes replace. Disk access goes through the caller's
 * StoredReader.
 */
#include "platform/held_changes.h"

#include <algorithm>
#include <cstring>

namespace hf {

HeldChanges::HeldChanges(int64_t storedSize)
    : storedSize_(storedSize), size_(storedSize), floor_(storedSize) {}

uint8_t* HeldChanges::PageArena::Take(size_t bytes) {
  // A request that does not fit leaves the rest of the current block unused, so every piece is
  // contiguous. Earlier blocks stay owned here, which keeps the page pointers in the maps valid.
  if (bytes > left_) {
    if (LargePageMemory::Block block = LargePageMemory::Map(kBlockBytes)) {
      next_ = block.get();
      mapped_.push_back(std::move(block));
    } else {
      allocated_.push_back(std::make_unique<uint8_t[]>(kBlockBytes));
      next_ = allocated_.back().get();
    }
    left_ = kBlockBytes;
  }
  uint8_t* taken = next_;
  next_ += bytes;
  left_ -= bytes;
  return taken;
}

bool HeldChanges::LoadPage(int64_t page, uint8_t* bytes, const StoredReader& stored) const {
  // ReadUnheld stops at size_, so the tail of a page that crosses the end of the file must be zero
  // beforehand. With size_ 700, page 1 gets 188 bytes and zeros for the remaining 324.
  std::memset(bytes, 0, size_t(kPageSize));
  int64_t start = page * kPageSize;
  return ReadUnheld(start, std::min(start + kPageSize, size_), bytes, stored);
}

bool HeldChanges::ReadUnheld(int64_t from, int64_t to, uint8_t* out, const StoredReader& stored) const {
  // In one stored read where it can (a system call costs more than the
  // bytes): stored bytes up to the floor, zeros after it, and the bytes on
  // disk again from where growth goes straight to the file (zeros past its
  // end).
  if (to <= from) return true;
  // With floor_ 1000, storedSize_ 3000 and no direct growth, a read of [600, 2000) takes 400
  // stored bytes and then 1000 zeros.
  int64_t storedEnd = std::clamp(std::min(floor_, storedSize_), from, to);
  // These bytes lie below the stored size, so a short read counts as a failure here; in the direct
  // part below it only means that the disk ends early.
  if (storedEnd > from && stored(from, out, storedEnd - from) != storedEnd - from) return false;
  int64_t directStart = std::clamp(directFrom_, storedEnd, to);
  std::memset(out + (storedEnd - from), 0, size_t(directStart - storedEnd));
  if (directStart == to) return true;
  int64_t got = stored(directStart, out + (directStart - from), to - directStart);
  if (got < 0) return false;
  std::memset(out + (directStart + got - from), 0, size_t(to - directStart - got));
  return true;
}

int64_t HeldChanges::Read(int64_t offset, void* buffer, int64_t size, const StoredReader& stored) const {
  int64_t end = std::min(offset + size, size_);
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t at = offset;
  while (at < end) {
    int64_t page = at / kPageSize;
    // One lookup serves both cases: it finds this page, or else the next held one, which bounds
    // the unheld run.
    auto held = pages_.lower_bound(page);
    if (held != pages_.end() && held->first == page) {
      int64_t within = at - page * kPageSize;
      int64_t n = std::min(kPageSize - within, end - at);
      std::memcpy(out + (at - offset), held->second + within, size_t(n));
      at += n;
      continue;
    }
    // Up to the next held page.
    int64_t runEnd = held == pages_.end() ? end : std::min(end, held->first * kPageSize);
    if (!ReadUnheld(at, runEnd, out + (at - offset), stored)) return -1;
    at = runEnd;
  }
  // An offset past size_ gives 0 rather than a negative count.
  return std::max<int64_t>(0, end - offset);
}

bool HeldChanges::Touches(int64_t offset, int64_t size) const {
  const int64_t end = offset + size;
  if (end > std::min({size_, storedSize_, floor_})) return true;
  auto held = pages_.lower_bound(offset / kPageSize);
  return held != pages_.end() && held->first * kPageSize < end;
}

bool HeldChanges::Write(int64_t offset, const void* buffer, int64_t size, const StoredReader& stored) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  int64_t at = offset;
  int64_t end = offset + size;
  // The pages to load come from one stored read of the whole span, made when
  // the first of them is needed: a record or an index page covers several
  // of these pages, and a system call costs more than the bytes.
  int64_t spanStart = offset / kPageSize * kPageSize;
  // The span covers stored bytes only: a write of 100 bytes at 1000 spans [512, 1536), less if the
  // floor or the stored size is lower. Requests outside it, such as for direct growth, go to the
  // reader itself.
  int64_t spanEnd = std::min({(end + kPageSize - 1) / kPageSize * kPageSize, floor_, storedSize_});
  std::vector<uint8_t> span;
  bool spanRead = false;
  StoredReader fromSpan = [&](int64_t from, void* into, int64_t count) -> int64_t {
    if (from < spanStart || from + count > spanEnd) return stored(from, into, count);
    if (!spanRead) {
      span.resize(size_t(spanEnd - spanStart));
      if (stored(spanStart, span.data(), spanEnd - spanStart) != spanEnd - spanStart) return -1;
      spanRead = true;
    }
    std::memcpy(into, span.data() + (from - spanStart), size_t(count));
    return count;
  };
  while (at < end) {
    int64_t page = at / kPageSize;
    int64_t within = at - page * kPageSize;
    int64_t n = std::min(kPageSize - within, end - at);
    auto held = pages_.find(page);
    if (held == pages_.end()) {
      uint8_t* bytes = arena_.Take(size_t(kPageSize));
      if (!LoadPage(page, bytes, fromSpan)) return false;
      int64_t start = page * kPageSize;
      int64_t storedEnd = std::min(start + kPageSize, storedSize_);
      // The copy has to be made before the new bytes go in below. With storedSize_ 1300, page 2
      // keeps 276 bytes. A page reaching past the floor already contains zeros in place of stored
      // bytes, so it is not kept.
      if (storedEnd > start && floor_ >= storedEnd) {  // wholly stored bytes: keep them for ReadStored
        uint8_t* kept = arena_.Take(size_t(storedEnd - start));
        std::memcpy(kept, bytes, size_t(storedEnd - start));
        stored_.emplace(page, StoredPage{kept, storedEnd - start});
      }
      held = pages_.emplace(page, bytes).first;
    }
    std::memcpy(held->second + within, in + (at - offset), size_t(n));
    at += n;
  }
  // Raised only after the loop, so that pages loaded above still see the old end and read as zeros
  // beyond it.
  size_ = std::max(size_, end);
  return true;
}

void HeldChanges::StartDirectGrowth(int64_t diskSize) {
  directFrom_ = DirectGrowthStart();
  diskSize_ = diskSize;
}

void HeldChanges::NoteDirectWrite(int64_t offset, const void* buffer, int64_t size) {
  diskTouched_ = true;
  size_ = std::max(size_, offset + size);
  diskSize_ = std::max(diskSize_, offset + size);
  // Held pages there take the bytes too: they win over the disk's.
  const auto* in = static_cast<const uint8_t*>(buffer);
  for (auto held = pages_.lower_bound(offset / kPageSize);
       held != pages_.end() && held->first * kPageSize < offset + size; ++held) {
    int64_t start = std::max(offset, held->first * kPageSize);
    int64_t stop = std::min(offset + size, (held->first + 1) * kPageSize);
    std::memcpy(held->second + (start - held->first * kPageSize), in + (start - offset),
                size_t(stop - start));
  }
}

void HeldChanges::SetSize(int64_t size) {
  if (size < storedSize_) directFrom_ = kNoDirectGrowth;
  if (size < size_) {
    // A cut to 1300 drops pages from 3 on and clears page 2 from byte 276, since a later extension
    // must read zeros there. A cut to 1024 drops page 2 whole, and the lookup below finds nothing.
    int64_t firstGone = (size + kPageSize - 1) / kPageSize;
    pages_.erase(pages_.lower_bound(firstGone), pages_.end());
    auto last = pages_.find(size / kPageSize);
    if (last != pages_.end()) {
      int64_t within = size % kPageSize;
      std::memset(last->second + within, 0, size_t(kPageSize - within));
    }
    floor_ = std::min(floor_, size);
  }
  size_ = size;
}

int64_t HeldChanges::ReadStored(int64_t offset, void* buffer, int64_t size,
                                const StoredReader& stored) const {
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t at = offset;
  int64_t end = offset + size;
  while (at < end) {
    int64_t page = at / kPageSize;
    int64_t within = at - page * kPageSize;
    int64_t n = std::min(kPageSize - within, end - at);
    auto kept = stored_.find(page);
    // A kept last page may be shorter than the part asked for; the stored reader then decides
    // where the file ends.
    if (kept != stored_.end() && within + n <= kept->second.size) {
      std::memcpy(out + (at - offset), kept->second.bytes + within, size_t(n));
    } else {
      // Up to the next kept page in one read.
      auto next = stored_.upper_bound(page);
      int64_t stop = next == stored_.end() ? end : std::min(end, next->first * kPageSize);
      int64_t got = stored(at, out + (at - offset), stop - at);
      if (got < 0) return -1;
      if (got < stop - at) return at - offset + got;
      n = stop - at;
    }
    at += n;
  }
  return size;
}

std::vector<ByteRange> HeldChanges::StoredRangesTouched() const {
  std::vector<ByteRange> ranges;
  auto add = [&](int64_t start, int64_t end) {
    end = std::min(end, storedSize_);
    if (end <= start) return;
    // Pages come in ascending order, so only the last range can touch the new one.
    if (!ranges.empty() && ranges.back().offset + ranges.back().size >= start) {
      ranges.back().size = std::max(ranges.back().offset + ranges.back().size, end) - ranges.back().offset;
    } else {
      ranges.push_back({start, end - start});
    }
  };
  for (const auto& [page, bytes] : pages_) {
    int64_t start = page * kPageSize;
    // Pages from the floor on are covered by the final add. With storedSize_ 2000, floor_ 1500 and
    // pages 0 and 2 held, the result is {0, 512} and {1024, 976}.
    if (start >= floor_) break;
    add(start, start + kPageSize);
  }
  add(floor_, storedSize_);
  return ranges;
}

}  // namespace hf
