/*
 * Keeps recently used records of a table in memory, in pages that are filled from the write log or
 * the data file and handed out as raw pointers. A lookup goes from record number to page number to
 * slot through the map; a miss makes GetPageToUse pick a slot and ReadRecords fill it. The map,
 * the slots' page numbers, the current slot and the tick floor describe the same state, so a step
 * that empties or reuses a slot must update them together. Appends must come before the table's
 * record count changes, deletes after it.
 */
#include "tableengine/records_cache.h"

#include <algorithm>
#include <cstring>

#include "common/exception.h"

namespace hf {

// ---------------------------------------------------------------------------
// TRecordsPage

TRecordsPage::TRecordsPage(int32_t capacity, int32_t recordSize, const TblContext& context)
    : capacity_(capacity), recordSize_(recordSize), context_(&context) {
  try {
    memory_.resize(size_t(capacity) * size_t(recordSize));
  } catch (const std::bad_alloc&) {
    throw Exception("TRecordsPage.SetMaxRecordCount - Unable to realloc memory.");
  }
}

// The memory is kept for the next use. The last access time also stays, so a page reused by
// GetPageToUse never falls below the tick floor.
void TRecordsPage::Reset(int32_t pageNo) {
  pageNo_ = pageNo;
  count_ = 0;
  accessCount_ = 0;
  firstRecNo_ = pageNo < 0 ? 0 : pageNo * capacity_;
}

void TRecordsPage::ReadRecords(TRecordsSource& source) {
  // The last page may be partly filled: with 1000 records and 334 per page, page 2 starts at
  // record 668 and wants 332. A page beyond the end wants 0.
  int32_t wanted = std::max(0, std::min(capacity_, source.CacheRecordCount() - firstRecNo_));
  if (wanted > capacity_) throw Exception("TRecordsPage.ReadRecords - Cannot read so many records.");
  const TRecordLayout& layout = source.CacheLayout();
  const TaaBufferLogArray* log = source.CacheLog();
  TableFile& file = source.CacheDataFile();
  count_ = 0;
  // Runs of records that are not in the log are read with one seek each.
  int32_t i = 0;
  while (i < wanted) {
    int32_t recNo = firstRecNo_ + i;
    uint8_t* dst = memory_.data() + size_t(i) * size_t(recordSize_);
    const uint8_t* logged = log != nullptr ? log->FindRecord(recNo) : nullptr;
    if (logged != nullptr) {
      std::memcpy(dst, logged, size_t(recordSize_));
      ++i;
      continue;
    }
    int32_t run = 1;
    while (i + run < wanted && (log == nullptr || log->FindRecord(recNo + run) == nullptr)) ++run;
    // Computed in 64 bits, since record number times record size can exceed 32 bits.
    int64_t at = int64_t(layout.DataOffset()) + int64_t(recNo) * recordSize_;
    if (!file.ReadAt(at, dst, int64_t(run) * recordSize_))
      throw Exception("TRecordsPage.ReadRecords - Cannot read record " + std::to_string(recNo) +
                      " from the table file.");
    i += run;
  }
  // Logged and file images alike are decoded here. The count is set only after this loop, so a
  // page whose read or decoding throws still counts as empty.
  for (int32_t k = 0; k < wanted; ++k)
    source.CacheDecodeRecord(memory_.data() + size_t(k) * size_t(recordSize_), firstRecNo_ + k);
  count_ = wanted;
}

// The check is against the records loaded, not the capacity, so bytes left over from an earlier
// page are never handed out. The access time set here is what eviction goes by.
uint8_t* TRecordsPage::GetRecordPtr(int32_t recNo) {
  int32_t i = recNo - firstRecNo_;
  if (pageNo_ < 0 || i < 0 || i >= count_) throw Exception("TRecordsPage.GetRecordPtr - Cannot find record");
  ++accessCount_;
  lastAccessTick_ = context_->tickCount();
  return memory_.data() + size_t(i) * size_t(recordSize_);
}

void TRecordsPage::AppendRecord(const uint8_t* image) {
  if (count_ >= capacity_) throw Exception("TRecordsPage.AppendRecord - Page overflow.");
  std::memcpy(memory_.data() + size_t(count_) * size_t(recordSize_), image, size_t(recordSize_));
  ++count_;
  lastAccessTick_ = context_->tickCount();
}

// Overwrites records already in the page and never extends it; the count stays as it is.
void TRecordsPage::CopyRecords(int32_t startRecNo, const uint8_t* images, int32_t count) {
  int32_t i = startRecNo - firstRecNo_;
  if (i < 0 || i >= count_) throw Exception("TRecordsPage.CopyRecords - StartRecNo is not in this page.");
  if (i + count > count_) throw Exception("TRecordsPage.CopyRecords - Copy more records than available.");
  std::memcpy(memory_.data() + size_t(i) * size_t(recordSize_), images, size_t(count) * size_t(recordSize_));
}

void TRecordsPage::DeleteLastRecord() {
  if (count_ == 0) throw Exception("TRecordsPage.DeleteLastRecord - Page is already empty.");
  --count_;
}

// ---------------------------------------------------------------------------
// TaaRecordsArray

TaaRecordsArray::TaaRecordsArray(TRecordsSource& source, bool cacheDisabled)
    : source_(source), cacheDisabled_(cacheDisabled) {
  Plan();
}

// Drops the pages and chooses the cache's shape again. fullCache_ starts true and is only ever
// cleared, so a cache that has gone small does not grow back. Slots start without a page;
// GetPageToUse allocates one when the slot is first taken.
void TaaRecordsArray::Plan() {
  int32_t records = source_.CacheRecordCount();
  int64_t recordSize = int64_t(source_.CacheLayout().RecordSize());
  if (int64_t(source_.CacheContext().availableMemory() / 3) / std::max<int64_t>(recordSize, 1) < records)
    fullCache_ = false;
  if (cacheDisabled_) fullCache_ = false;
  int32_t slots;
  if (fullCache_) {
    recordsPerPage_ = kFullCacheRecordsPerPage;
    slots = kFullCacheSlots;
    // 50 slots of 334 hold 16700 records, so a table of 16701 gets the small cache even when
    // memory would allow more.
    if (int64_t(slots) * recordsPerPage_ < records) fullCache_ = false;
  }
  if (!fullCache_) {
    recordsPerPage_ = 1;
    slots = kSmallCacheSlots;
  }
  slots_.clear();
  slots_.resize(size_t(slots));
  tickFloor_.reset();
  map_.Clear();
  currentSlot_ = -1;
  previousLoad_ = -1;
  replan_ = false;
}

// Pages keep their memory and the plan stays; with currentSlot_ at -1 the next fetch or append
// loads the last page again.
void TaaRecordsArray::Clear() {
  for (auto& s : slots_) {
    if (s) s->Reset(-1);
  }
  tickFloor_.reset();
  map_.Clear();
  currentSlot_ = -1;
}

// Carries out the switch to the small cache that an eviction asked for. Plan destroys the pages,
// which would leave pointers into a locked page dangling, so while a lock is held the request
// stays set for a later append.
void TaaRecordsArray::ReplanIfNeeded() {
  if (!replan_) return;
  if (!fullCache_) {
    replan_ = false;
    return;
  }
  for (const auto& s : slots_) {
    if (s && s->PageNo() >= 0 && s->LockCount() > 0) return;
  }
  fullCache_ = false;
  Plan();
}

int32_t TaaRecordsArray::SlotOf(int32_t pageNo) const {
  return map_.Find(pageNo);
}

int32_t TaaRecordsArray::GetPageToUse(int32_t pageNo) {
  int32_t recordSize = int32_t(source_.CacheLayout().RecordSize());
  // One pass finds the first empty slot, the first free unlocked page and
  // the victim: the first unlocked page, replaced by any later unlocked one
  // that was used earlier and more than 100 ms ago. They are taken in that
  // order of preference. The page the previous miss loaded is passed over
  // while another will do: in a run of lookups faster than 100 ms every page
  // counts as recent, the victim would always be the same first slot, and
  // the record just loaded (the one a search found, which its caller reads
  // next) would go at the following miss. So the last two loads stay. (Not
  // more: the first slots hold the records every search passes through.)
  //
  // Every slot holding a page and every page touched within 100 ms (the
  // floor below tells): then the victim is simply the first unlocked slot,
  // found without reading every slot's time.
  int32_t empty = -1, freePage = -1, victim = -1;
  uint64_t now = source_.CacheContext().tickCount();
  // The first comparison guards the unsigned subtraction, which would wrap to a huge value if the
  // clock stood below the floor. A set floor also means that no slot is without a page, so the
  // loop can dereference them unchecked.
  if (tickFloor_ && now >= *tickFloor_ && now - *tickFloor_ <= 100) {
    for (int32_t s = 0; s < int32_t(slots_.size()) && victim < 0; ++s)
      if (s != currentSlot_ && s != previousLoad_ && slots_[size_t(s)]->LockCount() == 0) victim = s;
  }
  if (victim < 0) {
    bool allInUse = true;
    uint64_t floor = now;
    for (int32_t s = 0; s < int32_t(slots_.size()); ++s) {
      const auto& p = slots_[size_t(s)];
      allInUse = allInUse && p && p->PageNo() >= 0;
      if (p) floor = std::min(floor, p->LastAccessTick());
      if (s == currentSlot_ || s == previousLoad_ || empty >= 0) continue;
      if (!p) {
        empty = s;
      } else if (p->LockCount() == 0) {
        if (p->PageNo() < 0 && freePage < 0) freePage = s;
        // At time 1000, with pages last used at 950, 920 and 800 in slot order, the first is
        // taken, the second does not replace it (only 80 ms old), and the third does (200 ms).
        if (victim < 0 || (p->LastAccessTick() < slots_[size_t(victim)]->LastAccessTick() &&
                           now - p->LastAccessTick() > 100))
          victim = s;
      }
    }
    if (allInUse)
      tickFloor_ = floor;
    else
      tickFloor_.reset();
  }
  int32_t chosen = empty >= 0 ? empty : freePage >= 0 ? freePage : victim;
  // The previous load was passed over above, so it is the last resort when the other slots are
  // locked. The current slot is never given up here; AppendRecord unsets it first when it may go.
  if (chosen < 0 && previousLoad_ >= 0 && previousLoad_ != currentSlot_ && slots_[size_t(previousLoad_)] &&
      slots_[size_t(previousLoad_)]->LockCount() == 0)
    chosen = previousLoad_;
  if (chosen < 0) throw Exception("TaaRecordsArray.GetPageToUse - There are no free pages.");
  if (chosen == empty) {
    slots_[size_t(chosen)].emplace(recordsPerPage_, recordSize, source_.CacheContext());
    // A new page has access time 0, below any floor found before.
    tickFloor_.reset();
  }
  TRecordsPage& page = *slots_[size_t(chosen)];
  if (page.PageNo() >= 0) {
    map_.Erase(page.PageNo());
    // In the full cache an eviction means the table no longer fits; the switch itself waits for
    // the next append, because the caller is about to use this slot.
    replan_ = true;
  }
  page.Reset(pageNo);
  map_.Set(pageNo, chosen);
  previousLoad_ = chosen;
  return chosen;
}

int32_t TaaRecordsArray::LoadPage(int32_t pageNo) {
  int32_t slot = SlotOf(pageNo);
  if (slot >= 0) return slot;
  slot = GetPageToUse(pageNo);
  try {
    slots_[size_t(slot)]->ReadRecords(source_);
  } catch (...) {
    // The page was mapped before it was read. Left in the map, it would pass for loaded at the
    // next lookup while holding no records.
    map_.Erase(pageNo);
    slots_[size_t(slot)]->Reset(-1);
    tickFloor_.reset();
    throw;
  }
  return slot;
}

void TaaRecordsArray::LoadLastPage() {
  int32_t records = source_.CacheRecordCount();
  // 668 records at 334 per page end in page 1, since 667 / 334 is 1. An empty table uses page 0
  // with no records, ready for the first append.
  int32_t last = records > 0 ? (records - 1) / recordsPerPage_ : 0;
  currentSlot_ = LoadPage(last);
}

uint8_t* TaaRecordsArray::GetRecordPtr(int32_t recNo) {
  // Loading the last page first marks its slot as current, which keeps the load below from
  // evicting it.
  if (currentSlot_ < 0) LoadLastPage();
  int32_t slot = LoadPage(recNo / recordsPerPage_);
  return slots_[size_t(slot)]->GetRecordPtr(recNo);
}

void TaaRecordsArray::AppendRecord(const uint8_t* image) {
  // Must come before a slot is looked up, since replanning empties them and unsets currentSlot_.
  ReplanIfNeeded();
  if (currentSlot_ < 0) LoadLastPage();
  TRecordsPage* page = &*slots_[size_t(currentSlot_)];
  if (page->Count() >= page->Capacity()) {
    // The new page is not read from the file: its first record is the one being appended. After
    // 334 records page 0 is full and record 334 opens page 1.
    int32_t next = page->PageNo() + 1;
    int32_t old = currentSlot_;
    currentSlot_ = -1;  // the old last page may be evicted now
    try {
      currentSlot_ = GetPageToUse(next);
    } catch (...) {
      currentSlot_ = old;
      throw;
    }
    page = &*slots_[size_t(currentSlot_)];
  }
  page->AppendRecord(image);
}

// Deleting record 3 of 10 leaves a count of 9, so the old last record is number 9 and its image
// goes into 3. If the page of record 3 is not loaded nothing is copied; a later miss reads it from
// the log or file.
void TaaRecordsArray::DeleteRecord(int32_t recNo, const uint8_t* lastImage) {
  int32_t oldLast = source_.CacheRecordCount();
  if (recNo != oldLast) {
    int32_t slot = SlotOf(recNo / recordsPerPage_);
    if (slot >= 0) slots_[size_t(slot)]->CopyRecords(recNo, lastImage, 1);
  }
  int32_t lastSlot = SlotOf(oldLast / recordsPerPage_);
  if (lastSlot < 0) {
    currentSlot_ = -1;
    return;
  }
  TRecordsPage& last = *slots_[size_t(lastSlot)];
  last.DeleteLastRecord();
  // Page 0 stays even when empty, as LoadLastPage would choose it for an empty table.
  if (last.Count() == 0 && last.PageNo() != 0) {
    map_.Erase(last.PageNo());
    int32_t previous = last.PageNo() - 1;
    last.Reset(-1);
    tickFloor_.reset();
    // Unset before loading, so that a failed load does not leave currentSlot_ pointing at the
    // freed slot.
    currentSlot_ = -1;
    currentSlot_ = LoadPage(previous);
  } else {
    currentSlot_ = lastSlot;
  }
}

// Locks are counted, so each needs its own unlock. A lock keeps the page from eviction and from
// replanning, but not from Clear.
void TaaRecordsArray::LockRecordPage(int32_t recNo) {
  int32_t slot = SlotOf(recNo / recordsPerPage_);
  if (slot < 0) throw Exception("TaaRecordsArray.LockRecordPage - Page is already unloaded.");
  slots_[size_t(slot)]->Lock();
}

void TaaRecordsArray::UnlockRecordPage(int32_t recNo) {
  int32_t slot = SlotOf(recNo / recordsPerPage_);
  if (slot < 0) throw Exception("TaaRecordsArray.UnlockRecordPage - Page is already unloaded.");
  slots_[size_t(slot)]->Unlock();
}

}  // namespace hf
