#include "container/page_cache.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "container/cipher.h"
#include "platform/system_clock.h"

namespace hf {

size_t& TPageCache::DefaultLimitBytes() {
  // 64 MB holds the tables of an edition's database whole; a machine short
  // of memory gives an eighth of what it has free.
  static size_t limit = size_t(std::min<uint64_t>(uint64_t(64) << 20, AvailablePhysicalMemory() / 8));
  return limit;
}

TPageCache::TPageCache(int payloadSize, size_t limitBytes)
    : payloadSize_(std::max(payloadSize, 1)),
      slotBytes_(size_t(payloadSize_) + TCipher_Rijndael::MarkBytes(size_t(payloadSize_))),
      capacity_(limitBytes / slotBytes_) {}

const TPageCache::Entry* TPageCache::Find(int32_t pageNo) {
  if (pageNo < 0 || size_t(pageNo) >= slotOfPage_.size() || slotOfPage_[size_t(pageNo)] == 0) return nullptr;
  Slot& slot = slots_[size_t(slotOfPage_[size_t(pageNo)] - 1)];
  slot.used = true;
  return &slot.entry;
}

size_t TPageCache::TakeSlot() {
  // A page written again is forgotten and stored anew: its slot is the one
  // to take, or rewriting the same few pages would fill the whole cache.
  if (!freeSlots_.empty()) {
    size_t taken = freeSlots_.back();
    freeSlots_.pop_back();
    return taken;
  }
  if (slots_.size() < capacity_) {
    if (chunkUsed_ + slotBytes_ > kChunkBytes) {
      // A slot larger than a chunk (pages of more than 2 MB) gets a chunk of its own.
      LargePageMemory::Block chunk = LargePageMemory::Map(std::max(kChunkBytes, slotBytes_));
      if (!chunk) throw std::bad_alloc();
      chunks_.push_back(std::move(chunk));
      chunkUsed_ = 0;
    }
    slots_.emplace_back();
    slots_.back().payload = chunks_.back().get() + chunkUsed_;
    chunkUsed_ += slotBytes_;
    return slots_.size() - 1;
  }
  for (;;) {
    Slot& slot = slots_[hand_];
    size_t taken = hand_;
    hand_ = (hand_ + 1) % slots_.size();
    if (slot.pageNo >= 0 && slot.used) {
      slot.used = false;
      continue;
    }
    if (slot.pageNo >= 0) {
      slotOfPage_[size_t(slot.pageNo)] = 0;
      slot.pageNo = -1;
      --count_;
    }
    return taken;
  }
}

void TPageCache::Store(int32_t pageNo, const Entry& header, const uint8_t* payload) {
  if (capacity_ == 0 || pageNo < 0) return;
  if (size_t(pageNo) >= slotOfPage_.size()) slotOfPage_.resize(size_t(pageNo) + 1 + size_t(pageNo) / 4, 0);
  if (slotOfPage_[size_t(pageNo)] == 0) {
    size_t taken = TakeSlot();
    slotOfPage_[size_t(pageNo)] = int32_t(taken + 1);
    slots_[taken].pageNo = pageNo;
    ++count_;
  }
  Slot& slot = slots_[size_t(slotOfPage_[size_t(pageNo)] - 1)];
  slot.used = true;
  uint8_t* stored = slot.payload;
  std::memcpy(stored, payload, size_t(payloadSize_));
  slot.entry = header;
  slot.entry.payload = stored;
  slot.entry.blockXor = nullptr;
  if (header.encryptionType != 0) {
    TCipher_Rijndael::BlockXorMarks(stored, size_t(payloadSize_), stored + payloadSize_);
    slot.entry.blockXor = stored + payloadSize_;
  }
}

void TPageCache::Forget(int32_t pageNo) {
  if (pageNo < 0 || size_t(pageNo) >= slotOfPage_.size() || slotOfPage_[size_t(pageNo)] == 0) return;
  size_t taken = size_t(slotOfPage_[size_t(pageNo)] - 1);
  Slot& slot = slots_[taken];
  slotOfPage_[size_t(pageNo)] = 0;
  slot.pageNo = -1;
  slot.used = false;
  freeSlots_.push_back(taken);
  --count_;
}

void TPageCache::Clear() {
  freeSlots_.clear();
  for (size_t i = 0; i < slots_.size(); ++i) {
    slots_[i].pageNo = -1;
    slots_[i].used = false;
    freeSlots_.push_back(i);
  }
  std::fill(slotOfPage_.begin(), slotOfPage_.end(), 0);
  count_ = 0;
}

}  // namespace hf
