/*
 * Carves one mapped block into runs of units and recycles freed runs through singly linked lists,
 * one per size class, whose links lie inside the free blocks themselves. Fresh units come from the
 * gap between loUnit_ and hiUnit_; when neither the gap nor the matching list can serve,
 * AllocUnitsRare cuts up a larger free block or takes from the reserve. Allocate has to come
 * before Reset, which sets the boundaries the allocating methods then move. Debug builds also
 * count units, so that CheckHeap can compare the lists, the boundaries and the caller's own view.
 */
#include "tableengine/compression/ppmd_sub_allocator.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hf::ppmd {

// Debug builds keep count of the units handed out, for CheckHeap.
#ifndef NDEBUG
#define HF_PPMD_COUNT_UNITS(delta) (handedOutUnits_ += uint32_t(delta))
#else
#define HF_PPMD_COUNT_UNITS(delta) ((void)0)
#endif

SubAllocator::SubAllocator() {
  int i = 0;
  uint32_t k = 1;
  for (; i < 4; ++i, k += 1) indexToUnits_[i] = uint8_t(k);
  // The loop before leaves k at 5, so the extra increment starts this run at 6; the same step
  // gives 15 and 28 for the next two.
  for (k++; i < 8; ++i, k += 2) indexToUnits_[i] = uint8_t(k);
  for (k++; i < 12; ++i, k += 3) indexToUnits_[i] = uint8_t(k);
  for (k++; i < kSizeClasses; ++i, k += 4) indexToUnits_[i] = uint8_t(k);
  for (uint32_t u = 1, index = 0; u <= kMaxBlockUnits; ++u) {
    // Sizes between two classes round up: 5 units go to the class of 6. One step is enough, since
    // class sizes rise strictly and u grows by one.
    if (indexToUnits_[index] < u) ++index;
    unitsToIndex_[u - 1] = uint8_t(index);
  }
  std::memset(freeList_, 0, sizeof(freeList_));
}

bool SubAllocator::Allocate(uint32_t memoryBytes) {
  uint32_t units = memoryBytes / kUnitSize;
  // One unit more than asked, because the unit at offset 0 is never handed out: 1200 bytes give
  // 100 units and a block of 1212 bytes.
  uint32_t bytes = (units + 1) * kUnitSize;
  if (memory_ && end_ == bytes) return true;
  memory_.reset();
  base_ = nullptr;
  end_ = 0;
  memory_ = LargePageMemory::Map(bytes);
  if (!memory_) return false;
  base_ = memory_.get();
  end_ = bytes;
  return true;
}

void SubAllocator::Reset() {
  std::memset(freeList_, 0, sizeof(freeList_));
  heapStart_ = kUnitSize;
  hiUnit_ = end_;
  uint32_t reserve = kReservedUnits * kUnitSize;
  // A heap that cannot hold the reserve of 196608 bytes goes without one.
  if (reserve > end_ - heapStart_) reserve = 0;
  loUnit_ = unitsStart_ = heapStart_ + reserve;
#ifndef NDEBUG
  handedOutUnits_ = 0;
#endif
}

uint32_t& SubAllocator::NextOf(uint32_t block) {
  return *reinterpret_cast<uint32_t*>(base_ + block + 4);
}

void SubAllocator::InsertNode(uint32_t block, int index) {
  NextOf(block) = freeList_[index];
  freeList_[index] = block;
}

uint32_t SubAllocator::RemoveNode(int index) {
  uint32_t block = freeList_[index];
  freeList_[index] = NextOf(block);
  return block;
}

void SubAllocator::SplitBlock(uint32_t block, int oldIndex, int newIndex) {
  uint32_t diff = indexToUnits_[oldIndex] - indexToUnits_[newIndex];
  uint32_t p = block + indexToUnits_[newIndex] * kUnitSize;
  int i = unitsToIndex_[diff - 1];
  // The tail may match no class, and then it becomes two blocks. Cutting 1 unit from 128 leaves
  // 127, which goes back as 124 and 3. Neighbouring classes lie at most 4 apart, so the second
  // piece is 1 to 3 units and fits a class exactly.
  if (indexToUnits_[i] != diff) {
    --i;
    InsertNode(p, i);
    p += indexToUnits_[i] * kUnitSize;
    diff -= indexToUnits_[i];
  }
  InsertNode(p, unitsToIndex_[diff - 1]);
}

uint32_t SubAllocator::AllocUnitsRare(int index) {
  int i = index;
  do {
    if (++i == kSizeClasses) {
      if (unitsStart_ - heapStart_ < kMaxBlockUnits * kUnitSize) return 0;
      unitsStart_ -= kMaxBlockUnits * kUnitSize;
      uint32_t block = unitsStart_;
      // A request of the largest class takes the whole block; there is no tail, and SplitBlock
      // must not be called with a difference of 0.
      if (index != kSizeClasses - 1) SplitBlock(block, kSizeClasses - 1, index);
      return block;
    }
  } while (freeList_[i] == 0);
  uint32_t block = RemoveNode(i);
  SplitBlock(block, i, index);
  return block;
}

uint32_t SubAllocator::AllocContext() {
  uint32_t block;
  if (hiUnit_ != loUnit_)
    block = hiUnit_ -= kUnitSize;
  else if (freeList_[0])
    block = RemoveNode(0);
  else
    block = AllocUnitsRare(0);
  if (block) HF_PPMD_COUNT_UNITS(1);
  return block;
}

uint32_t SubAllocator::AllocUnits(uint32_t units) {
  int index = unitsToIndex_[units - 1];
  uint32_t block;
  uint32_t size = indexToUnits_[index] * kUnitSize;
  if (freeList_[index]) {
    block = RemoveNode(index);
  } else if (hiUnit_ - loUnit_ >= size) {
    block = loUnit_;
    loUnit_ += size;
  } else {
    block = AllocUnitsRare(index);
  }
  if (block) HF_PPMD_COUNT_UNITS(indexToUnits_[index]);
  return block;
}

uint32_t SubAllocator::ExpandUnits(uint32_t block, uint32_t oldUnits) {
  // The table is indexed by units - 1, so i1 is the class of oldUnits + 1, and oldUnits may be at
  // most 127. Growing from 5 to 6 stays in place, from 6 to 7 moves.
  int i0 = unitsToIndex_[oldUnits - 1], i1 = unitsToIndex_[oldUnits];
  if (i0 == i1) return block;
  uint32_t moved = AllocUnits(oldUnits + 1);
  if (moved) {
    // The copy must come before InsertNode, which writes its link over bytes 4 to 7 of the old
    // block.
    std::memcpy(base_ + moved, base_ + block, oldUnits * kUnitSize);
    InsertNode(block, i0);
    HF_PPMD_COUNT_UNITS(-int32_t(indexToUnits_[i0]));
  }
  return moved;
}

uint32_t SubAllocator::ShrinkUnits(uint32_t block, uint32_t oldUnits, uint32_t newUnits) {
  int i0 = unitsToIndex_[oldUnits - 1], i1 = unitsToIndex_[newUnits - 1];
  if (i0 == i1) return block;
  HF_PPMD_COUNT_UNITS(int32_t(indexToUnits_[i1]) - int32_t(indexToUnits_[i0]));
  // A free block of the smaller class is preferred, as the larger one then goes back whole instead
  // of being split.
  if (freeList_[i1]) {
    uint32_t moved = RemoveNode(i1);
    std::memcpy(base_ + moved, base_ + block, newUnits * kUnitSize);
    InsertNode(block, i0);
    return moved;
  }
  SplitBlock(block, i0, i1);
  return block;
}

void SubAllocator::FreeUnits(uint32_t block, uint32_t units) {
  int index = unitsToIndex_[units - 1];
  InsertNode(block, index);
  HF_PPMD_COUNT_UNITS(-int32_t(indexToUnits_[index]));
}

#ifndef NDEBUG
namespace {
[[noreturn]] void HeapCheckFailed(const char* what) {
  std::fprintf(stderr, "PPMd heap check failed: %s\n", what);
  std::abort();
}
}  // namespace

uint32_t SubAllocator::HandedOutUnits() const {
  if (!(heapStart_ <= unitsStart_ && unitsStart_ <= loUnit_ && loUnit_ <= hiUnit_ && hiUnit_ <= end_))
    HeapCheckFailed("reserve, bottom, gap and top out of order");
  return (loUnit_ - unitsStart_ + end_ - hiUnit_) / kUnitSize;
}

std::optional<uint32_t> SubAllocator::HandedOutIndex(uint32_t offset) const {
  if (offset >= unitsStart_ && offset < loUnit_) return (offset - unitsStart_) / kUnitSize;
  if (offset >= hiUnit_ && offset < end_) return (loUnit_ - unitsStart_ + offset - hiUnit_) / kUnitSize;
  return std::nullopt;
}

// The map is taken by value because the units of free blocks are marked in it along the way.
void SubAllocator::CheckHeap(std::vector<uint8_t> live) const {
  const uint32_t units = end_ / kUnitSize;
  const uint32_t heap = heapStart_ / kUnitSize, start = unitsStart_ / kUnitSize;
  const uint32_t lo = loUnit_ / kUnitSize, hi = hiUnit_ / kUnitSize;
  if (live.size() != HandedOutUnits()) HeapCheckFailed("the live map does not cover the handed-out units");
  uint64_t freeUnits = 0;
  for (int i = 0; i < kSizeClasses; ++i) {
    const uint32_t n = indexToUnits_[i];
    for (uint32_t b = freeList_[i]; b;) {
      if (b % kUnitSize || b / kUnitSize + n > units) HeapCheckFailed("a free block lies outside the heap");
      for (uint32_t k = 0; k < n; ++k) {
        std::optional<uint32_t> u = HandedOutIndex(b + k * kUnitSize);
        if (!u) HeapCheckFailed("a free block reaches into the reserve or the gap");
        // A unit met twice is in use and free at once, or on two free lists
        // (a list that loops ends here too).
        if (live[*u]) HeapCheckFailed("a free block overlaps a unit in use or another free block");
        live[*u] = 1;
      }
      freeUnits += n;
      std::memcpy(&b, base_ + b + 4, 4);
    }
  }
  if (uint64_t(handedOutUnits_) + freeUnits + (hi - lo) + (start - heap) != units - heap)
    HeapCheckFailed("units handed out, free, in the gap and in the reserve do not add up to the heap");
}
#endif

}  // namespace hf::ppmd
