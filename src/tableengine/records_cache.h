// The record cache of one open table: pages of consecutive records over the
// .dat file.
//
// TRecordsPage holds up to its capacity of consecutive record images;
// TaaRecordsArray keeps a fixed number of page slots and a map from page
// number to slot. Sizing: when a third of the available memory holds every
// record and the dataset does not disable caching, the cache takes 50 pages
// of 334 records (FullCache); when the table outgrows that, or a page has to
// be evicted, it switches to 25 pages of one record. The page of the last
// record is kept loaded (CurrentSlot) because appends go there, and so is
// the page the latest miss loaded (a search reads the record it found again).
//
// Records are read through the write log first (a logged image is newer than
// the file) and deciphered by the owner for enciphered tables.
//
// Owned by the table data manager, used under its lock. A pointer from
// GetRecordPtr stays valid until the next call that may load a page, unless
// its page is locked with LockRecordPage.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tableengine/buffer_log.h"
#include "tableengine/sorted_int_array.h"
#include "tableengine/table_file.h"
#include "tableengine/table_format.h"
#include "tableengine/tbl_context.h"

namespace hf {

// What the cache needs from its table.
class TRecordsSource {
 public:
  virtual ~TRecordsSource() = default;
  virtual int32_t CacheRecordCount() const = 0;
  virtual const TRecordLayout& CacheLayout() const = 0;
  virtual TableFile& CacheDataFile() = 0;
  virtual const TaaBufferLogArray* CacheLog() const = 0;
  // The tick count and available memory the cache goes by.
  virtual const TblContext& CacheContext() const = 0;
  // Checks and deciphers (enciphered tables) record recNo's image as read
  // from the file or the log; throws when the slot is blank or its check
  // text does not match.
  virtual void CacheDecodeRecord(uint8_t* image, int32_t recNo) = 0;
};

class TRecordsPage {
 public:
  // The context stamps the page's accesses; it outlives the page.
  TRecordsPage(int32_t capacity, int32_t recordSize, const TblContext& context);

  int32_t Capacity() const { return capacity_; }
  int32_t PageNo() const { return pageNo_; }
  int32_t FirstRecNo() const { return firstRecNo_; }
  int32_t Count() const { return count_; }
  int32_t LockCount() const { return lockCount_; }
  uint64_t LastAccessTick() const { return lastAccessTick_; }
  uint32_t AccessCount() const { return accessCount_; }

  void Reset(int32_t pageNo);  // -1 frees the page
  void Lock() { ++lockCount_; }
  void Unlock() {
    if (lockCount_ > 0) --lockCount_;
  }

  void ReadRecords(TRecordsSource& source);
  uint8_t* GetRecordPtr(int32_t recNo);
  void AppendRecord(const uint8_t* image);
  // Copies `count` images into the page starting at record startRecNo.
  void CopyRecords(int32_t startRecNo, const uint8_t* images, int32_t count);
  void DeleteLastRecord();

 private:
  int32_t capacity_;
  int32_t recordSize_;
  const TblContext* context_;
  std::vector<uint8_t> memory_;
  int32_t firstRecNo_ = 0;
  int32_t count_ = 0;
  int32_t pageNo_ = -1;
  uint32_t accessCount_ = 0;
  uint64_t lastAccessTick_ = 0;
  int32_t lockCount_ = 0;
};

// TaaRecordsArray: the table's record cache, page slots of consecutive records.
class TaaRecordsArray {
 public:
  static constexpr int32_t kRecordsPerPageSetting = 1000;
  static constexpr int32_t kFullCacheRecordsPerPage = kRecordsPerPageSetting / 3 + 1;  // 334
  static constexpr int32_t kFullCacheSlots = 50;
  static constexpr int32_t kSmallCacheSlots = 25;

  TaaRecordsArray(TRecordsSource& source, bool cacheDisabled);

  bool FullCache() const { return fullCache_; }
  int32_t RecordsPerPage() const { return recordsPerPage_; }
  int32_t SlotCount() const { return int32_t(slots_.size()); }
  int32_t CurrentSlot() const { return currentSlot_; }
  bool Loaded(int32_t pageNo) const { return map_.Find(pageNo) >= 0; }

  uint8_t* GetRecordPtr(int32_t recNo);
  // Call before the record count grows by one.
  void AppendRecord(const uint8_t* image);
  // Call after the record count dropped by one: the old last record (number
  // = record count now, image `lastImage`) moves into recNo.
  void DeleteRecord(int32_t recNo, const uint8_t* lastImage);
  void LockRecordPage(int32_t recNo);
  void UnlockRecordPage(int32_t recNo);
  // Drops every page (after a change of layout or a reload).
  void Clear();

 private:
  void Plan();
  void ReplanIfNeeded();
  int32_t GetPageToUse(int32_t pageNo);
  int32_t LoadPage(int32_t pageNo);
  void LoadLastPage();
  int32_t SlotOf(int32_t pageNo) const;

  TRecordsSource& source_;
  bool cacheDisabled_;
  bool fullCache_ = true;
  bool replan_ = false;
  int32_t recordsPerPage_ = 1;
  int32_t currentSlot_ = -1;
  int32_t previousLoad_ = -1;                       // the slot the latest GetPageToUse took
  std::vector<std::optional<TRecordsPage>> slots_;  // side by side: a full scan reads them all
  // The oldest page time a full scan found, while every slot holds a page.
  // Page times only grow, so it stays a lower bound until a slot is emptied,
  // freed or made anew (then it is dropped).
  std::optional<uint64_t> tickFloor_;
  TaaSortedIntArray map_;  // page number -> slot
};

}  // namespace hf
