#include "tableengine/compression/ppmd_sub_allocator.h"

#include <cstdint>
#include <cstring>

namespace hf::ppmd {

SubAllocator::SubAllocator() {
  int i = 0;
  uint32_t k = 1;
  for (; i < 4; ++i, k += 1) indexToUnits_[i] = uint8_t(k);
  for (k++; i < 8; ++i, k += 2) indexToUnits_[i] = uint8_t(k);
  for (k++; i < 12; ++i, k += 3) indexToUnits_[i] = uint8_t(k);
  for (k++; i < kSizeClasses; ++i, k += 4) indexToUnits_[i] = uint8_t(k);
  for (uint32_t u = 1, index = 0; u <= kMaxBlockUnits; ++u) {
    if (indexToUnits_[index] < u) ++index;
    unitsToIndex_[u - 1] = uint8_t(index);
  }
  std::memset(freeList_, 0, sizeof(freeList_));
}

bool SubAllocator::Allocate(uint32_t memoryBytes) {
  uint32_t units = memoryBytes / kUnitSize;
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
  if (reserve > end_ - heapStart_) reserve = 0;
  loUnit_ = unitsStart_ = heapStart_ + reserve;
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
      if (index != kSizeClasses - 1) SplitBlock(block, kSizeClasses - 1, index);
      return block;
    }
  } while (freeList_[i] == 0);
  uint32_t block = RemoveNode(i);
  SplitBlock(block, i, index);
  return block;
}

uint32_t SubAllocator::AllocContext() {
  if (hiUnit_ != loUnit_) return hiUnit_ -= kUnitSize;
  if (freeList_[0]) return RemoveNode(0);
  return AllocUnitsRare(0);
}

uint32_t SubAllocator::AllocUnits(uint32_t units) {
  int index = unitsToIndex_[units - 1];
  if (freeList_[index]) return RemoveNode(index);
  uint32_t size = indexToUnits_[index] * kUnitSize;
  if (hiUnit_ - loUnit_ >= size) {
    uint32_t block = loUnit_;
    loUnit_ += size;
    return block;
  }
  return AllocUnitsRare(index);
}

uint32_t SubAllocator::ExpandUnits(uint32_t block, uint32_t oldUnits) {
  int i0 = unitsToIndex_[oldUnits - 1], i1 = unitsToIndex_[oldUnits];
  if (i0 == i1) return block;
  uint32_t moved = AllocUnits(oldUnits + 1);
  if (moved) {
    std::memcpy(base_ + moved, base_ + block, oldUnits * kUnitSize);
    InsertNode(block, i0);
  }
  return moved;
}

uint32_t SubAllocator::ShrinkUnits(uint32_t block, uint32_t oldUnits, uint32_t newUnits) {
  int i0 = unitsToIndex_[oldUnits - 1], i1 = unitsToIndex_[newUnits - 1];
  if (i0 == i1) return block;
  if (freeList_[i1]) {
    uint32_t moved = RemoveNode(i1);
    std::memcpy(base_ + moved, base_ + block, newUnits * kUnitSize);
    InsertNode(block, i0);
    return moved;
  }
  SplitBlock(block, i0, i1);
  return block;
}

void SubAllocator::FreeUnits(uint32_t block, uint32_t units) { InsertNode(block, unitsToIndex_[units - 1]); }

}  // namespace hf::ppmd

