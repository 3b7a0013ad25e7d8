// TmtbRecMgr: the data file of a table, its free records, record slots and
// work buffers. It is the base class of the table engine TmtbDBEng, which is
// its only caller. Not thread-safe: one engine operation at a time.
//
// Data file (".MTD"): records of exactly R bytes (the header's record length),
// no header, no trailer; record n lives at byte n x R. File length is always a
// multiple of R.
//
// Live record, table of F fields:
//   bytes            meaning
//   0 .. F-1         presence byte per field: 0 null, 1 value (2 occurs only in
//                    search keys built in memory: the high sentinel)
//   offset..+size    the field's value, per type letter (little-endian):
//                    I, A int32; B 2 bytes (0 false); C, D, F double; R 6-byte
//                    real; S zero-terminated text; E, G, L, M int32 offset of
//                    the value's first blob block. A null field's bytes are 0.
//
// Free record:
//   0       1   0xFF (never the presence byte of a live record)
//   4       4   next free record number, -1 for the last
//   others      zero
//
// The free records form a chain whose head and length are kept in the
// TableStatusNode of index 0; CloseTableFiles rewrites it in ascending order.
//
// In memory: the free-record list (its first entry is the next number to be
// used), seven work buffers of R bytes (0 current image, 1 low key, 2 high key,
// 3 first record of the range, 4 last record, 5 image before an edit and
// scratch, 6 scratch for free-record upkeep, bookmarks and searches), and up
// to 32 record slots of R + 7 bytes, fewer when that would exceed 64 KB.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "minitable/table_journal.h"
#include "platform/file.h"

namespace hf {

// TmtbRecMgr: the table-file engine's record manager, the data file and its record slots.
class TmtbRecMgr {
 public:
  static constexpr int kWorkBuffers = 7;
  static constexpr int kMaxSlots = 32;
  static constexpr int kSlotOverhead = 7;
  static constexpr int kSlotMemoryLimit = 65534;
  static constexpr int kGrowRecords = 10;
  static constexpr uint8_t kFreeMark = 0xFF;
  static constexpr int kFreeNextOffset = 4;

  TmtbRecMgr() = default;
  virtual ~TmtbRecMgr() = default;
  TmtbRecMgr(const TmtbRecMgr&) = delete;
  TmtbRecMgr& operator=(const TmtbRecMgr&) = delete;

  // Opens the data file with record length R and the given access.
  // Returns false when the file cannot be opened.
  // A file open for writing joins `journal` (when given) at once.
  bool OpenDataFile(const std::string& name, int32_t recordLength, FileAccess access,
                    TableJournal* journal = nullptr);
  void CloseDataFile();
  bool DataFileOpen() const { return dataFile_ != nullptr; }

  uint8_t* PinRecord(int32_t n);
  void ReleaseRecord(int32_t n);
  void ReadRecord(int32_t n, uint8_t* target);
  // Pins the slot of n (the caller releases it) and writes the record.
  void WriteRecord(int32_t n, const uint8_t* source);
  void ForgetRecord(int32_t n);
  void ResetSlots();
  int SlotCount() const { return int(slots_.size()); }

  // Raises "I/O error on mtd file" when the file size disagrees with the count.
  int32_t RecordCount();
  int32_t KeptRecordCount() const { return recordCount_; }
  void TruncateRecords(int32_t k);

  uint8_t* WorkBuffer(int i) { return work_[size_t(i)].data(); }
  int32_t RecordLength() const { return recLen_; }
  void ClearRecord(uint8_t* buffer) const;
  void CopyRecord(const uint8_t* source, uint8_t* target) const;

  // The free-record list.
  const std::deque<int32_t>& FreeList() const { return freeList_; }
  bool InFreeList(int32_t n) const;
  int32_t AllocateRecordNumber();
  void RemoveFirstFree() { freeList_.pop_front(); }
  void FreeRecord(int32_t n);
  void LoadFreeList(int32_t head, int32_t count);
  // Writes the listed records as one ascending chain; empties the list unless `keep`.
  void RewriteFreeChain(bool keep = false);
  // Forgets the slot of n when it holds n unlocked (no error otherwise).
  void ForgetIfHeld(int32_t n);
  void RebuildFreeListByScan();
  void ClearFreeList() { freeList_.clear(); }
  void SortFreeList();
  void KeepFirstFree(size_t n);

  // Reads record n without the free-record check (byte 0 may be 0xFF).
  void ReadRaw(int32_t n, uint8_t* target);
  // The same for `count` records from `first`, in one read.
  void ReadRawRun(int32_t first, int32_t count, uint8_t* target);
  // Writes record n as a free record pointing at `next`.
  void WriteFreeRecord(int32_t n, int32_t next);

 protected:
  // "I/O error on mtd file" (followed by "n/count" when a record is meant),
  // then " - " + the data file's name + ": " + what is wrong.
  [[noreturn]] void IoError(const std::string& what) const;
  [[noreturn]] void IoError(int32_t n, const std::string& what) const;
  std::string SizeChangedText() const;
  void GrowDataFile();

 private:
  struct Slot {
    int32_t lock = 0;
    int32_t record = -1;
    std::vector<uint8_t> buffer;
  };
  Slot& SlotOf(int32_t n) { return slots_[size_t(n) & (slots_.size() - 1)]; }
  void ReadFromFile(int32_t n, uint8_t* target, bool allowFree);
  void WriteToFile(int32_t n, const uint8_t* source);

  std::unique_ptr<File> dataFile_;
  std::string dataFileName_;
  int32_t recLen_ = 0;
  int32_t recordCount_ = 0;
  int32_t lastAccess_ = -2;
  std::deque<int32_t> freeList_;
  std::array<std::vector<uint8_t>, kWorkBuffers> work_;
  std::vector<Slot> slots_;
};

}  // namespace hf
