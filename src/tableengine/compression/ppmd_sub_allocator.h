// The memory of one PPMd model: a single block cut into 12-byte units.
//
// The model (PpmdModel) asks for contexts (one unit) and for arrays of
// symbol states (1 to 128 units) and gives arrays back when they shrink or
// grow. Blocks come in 38 size classes of 1-4, 6-12 step 2, 15-24 step 3 and
// 28-128 step 4 units; a freed block goes to the free list of its class and is
// never merged with its neighbours. Contexts are taken from the top of the
// heap, state arrays from the bottom; the lowest 128 * 128 units are held back
// and handed out as 128-unit blocks once top and bottom have met. When no
// block can be found the allocation returns 0 and the model starts over.
//
// The block is referred to by 32-bit byte offsets from its start (0 is never
// a valid block), so the unit accounting is the same on every machine. It is
// large-page memory (platform/large_page_memory.h): the model reaches all
// over it, and small pages would cost a translation miss on nearly every
// context it visits.
// Owned by one PpmdModel; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/large_page_memory.h"

namespace hf::ppmd {

constexpr uint32_t kUnitSize = 12;
constexpr int kSizeClasses = 38;
constexpr uint32_t kMaxBlockUnits = 128;
constexpr uint32_t kReservedUnits = 128 * 128;

class SubAllocator {
 public:
  SubAllocator();

  // Reserves memoryBytes (at most 2^31) for the model. Returns false when the
  // memory cannot be had. The heap is unusable until Reset().
  bool Allocate(uint32_t memoryBytes);
  // Forgets every block: the whole heap is free again.
  void Reset();

  uint8_t* Base() const { return base_; }
  // Byte offset just past the last unit (every valid offset is below it).
  uint32_t End() const { return end_; }

  // One unit for a context, or 0.
  uint32_t AllocContext();
  // A block for `units` (1..128) units, or 0.
  uint32_t AllocUnits(uint32_t units);
  // Grows a block of oldUnits to oldUnits + 1; returns the (possibly moved)
  // block or 0 (the old block is then still valid).
  uint32_t ExpandUnits(uint32_t block, uint32_t oldUnits);
  // Shrinks a block; never fails.
  uint32_t ShrinkUnits(uint32_t block, uint32_t oldUnits, uint32_t newUnits);
  void FreeUnits(uint32_t block, uint32_t units);

#ifndef NDEBUG
  // Debug builds only. The checks number the units of the handed-out part
  // of the heap (the bottom, then the top) from 0: their maps cover what the
  // model has taken, not the whole heap, so a check costs what the model
  // holds (a model of a short text is checked often, and its heap is large).
  // Aborts when reserve, bottom, gap and top are out of order.
  uint32_t HandedOutUnits() const;
  // The number of the unit at byte offset `offset` (below End()), or
  // nothing when the unit lies in the reserve or in the gap.
  std::optional<uint32_t> HandedOutIndex(uint32_t offset) const;
  // Checks the unit accounting against `live`, one entry per handed-out unit
  // (numbered by HandedOutIndex), non-zero for every unit the model still
  // refers to. Every block on a free list must lie in the handed-out part of
  // the heap, on its class's size, and touch no live unit and no other free
  // block; the units handed out, the free ones, the gap between bottom and
  // top and the reserve must add up to the heap. Aborts on the first fault.
  void CheckHeap(std::vector<uint8_t> live) const;
#endif

 private:
  uint32_t AllocUnitsRare(int index);
  void InsertNode(uint32_t block, int index);
  uint32_t RemoveNode(int index);
  void SplitBlock(uint32_t block, int oldIndex, int newIndex);
  uint32_t& NextOf(uint32_t block);

  LargePageMemory::Block memory_{nullptr, LargePageMemory::Unmap{}};
  uint8_t* base_ = nullptr;
  uint32_t end_ = 0;         // offset past the last unit
  uint32_t unitsStart_ = 0;  // lowest unit handed out so far (reserve lies below)
  uint32_t loUnit_ = 0;      // next free unit at the bottom of the gap
  uint32_t hiUnit_ = 0;      // first used unit above the gap
  uint32_t heapStart_ = 0;   // first unit of the heap
  uint32_t freeList_[kSizeClasses];
  uint8_t indexToUnits_[kSizeClasses];
  uint8_t unitsToIndex_[kMaxBlockUnits];
#ifndef NDEBUG
  uint32_t handedOutUnits_ = 0;  // units in blocks given to the model and not given back
#endif
};

}  // namespace hf::ppmd
