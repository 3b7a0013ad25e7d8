/*
 * Reads and writes the fixed-length records of a data file through a small set of cache slots, and
 * keeps the list of free records. Record n lies at byte n times the record length, and a mark in
 * the first byte shows that a record is free. PinRecord and WriteRecord lock a slot, ReleaseRecord
 * unlocks it, and only an unlocked slot may take another record or be forgotten. Free records are
 * chained in the file by number and mirrored in freeList_; appends take numbers from there, and
 * the file grows by a block when the list is empty. Failures surface as EViduDoRecMgrError.
 */
#include "minitable/record_manager.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "common/byte_order.h"
#include "minitable/mtb_errors.h"

namespace hf {

void TmtbRecMgr::IoError(const std::string& what) const {
  throw EViduDoRecMgrError(std::string(mtb_text::kMtdIo) + " - " + dataFileName_ + ": " + what);
}

void TmtbRecMgr::IoError(int32_t n, const std::string& what) const {
  // The text shows the record against the number the file holds now, such as 12/40. The lower
  // bound of 1 avoids a division by zero before a record length is set.
  throw EViduDoRecMgrError(std::string(mtb_text::kMtdIo) + std::to_string(n) + "/" +
                           std::to_string(dataFile_ ? dataFile_->Size() / std::max(recLen_, 1) : 0) + " - " +
                           dataFileName_ + ": " + what);
}

namespace {

std::string RecordText(int32_t n) {
  return "record " + std::to_string(n);
}

}  // namespace

bool TmtbRecMgr::OpenDataFile(const std::string& name, int32_t recordLength, FileAccess access,
                              TableJournal* journal) {
  // Closing comes first, so a failed open leaves the manager closed and not on the former file.
  CloseDataFile();
  if (recordLength <= 0) return false;
  dataFile_ = File::Open(name, access, FileShare::kDenyNone, FileCreation::kOpenExisting);
  if (!dataFile_) return false;
  dataFileName_ = name;
  // Enlisted before anything can be written through this object.
  if (journal) journal->Enlist(dataFile_.get());
  recLen_ = recordLength;
  for (auto& w : work_) w.assign(size_t(recLen_), 0);
  // The count is halved until the slots fit the memory limit, but one slot always remains, however
  // long the record.
  size_t count = kMaxSlots;
  while (count > 1 && count * size_t(recLen_ + kSlotOverhead) > size_t(kSlotMemoryLimit)) count /= 2;
  slots_.assign(count, Slot{});
  for (Slot& s : slots_) s.buffer.assign(size_t(recLen_ + kSlotOverhead), 0);
  // A partial record at the end is not counted: 1050 bytes at length 100 give 10 records.
  // RecordCount then throws, because 1050 is not 1000.
  recordCount_ = int32_t(dataFile_->Size() / recLen_);
  // No record has the number -2, so it stands for no access yet.
  lastAccess_ = -2;
  freeList_.clear();
  return true;
}

void TmtbRecMgr::CloseDataFile() {
  dataFile_.reset();
  slots_.clear();
  for (auto& w : work_) w.clear();
  freeList_.clear();
  recordCount_ = 0;
  lastAccess_ = -2;
}

void TmtbRecMgr::ReadFromFile(int32_t n, uint8_t* target, bool allowFree) {
  if (!dataFile_ || n < 0 || n >= recordCount_ || !target)
    IoError(n, RecordText(n) + " is not one of the " + std::to_string(recordCount_) + " records");
  // Widening before the multiplication matters: record 30000000 at length 100 starts at byte
  // 3000000000, beyond 32 bits.
  int64_t got = dataFile_->ReadAt(int64_t(n) * recLen_, target, recLen_);
  if (got != recLen_) IoError(n, RecordText(n) + " cannot be read whole (the file is cut)");
  // Only callers that handle the free chain may see a free record; for others it means a stale or
  // wrong number.
  if (!allowFree && target[0] == kFreeMark) IoError(n, RecordText(n) + " is a free record");
  lastAccess_ = n;
}

void TmtbRecMgr::WriteToFile(int32_t n, const uint8_t* source) {
  if (!dataFile_ || n < 0 || n >= recordCount_ || !source)
    IoError(n, RecordText(n) + " is not one of the " + std::to_string(recordCount_) + " records");
  if (dataFile_->WriteAt(int64_t(n) * recLen_, source, recLen_) != recLen_)
    IoError(n, RecordText(n) + " cannot be written (" + FileErrorCause(dataFile_->LastError()) + ")");
  lastAccess_ = n;
}

// Reads the record from the file on each call, even if the slot holds it already, and returns the
// slot's own buffer. Each successful call needs one ReleaseRecord; after that the slot may be
// reused and the pointer must not be kept.
uint8_t* TmtbRecMgr::PinRecord(int32_t n) {
  if (slots_.empty() || n < 0) IoError(n, RecordText(n) + " is not one of the records");
  Slot& s = SlotOf(n);
  // Different numbers can share a slot. One that is pinned for another record cannot be given
  // away, since someone still uses its buffer.
  if (s.record != n && s.lock != 0) throw EViduDoRecMgrError(mtb_text::kCacheInvalid);
  s.record = n;
  try {
    ReadFromFile(n, s.buffer.data(), false);
  } catch (...) {
    // After a failed read the buffer cannot be relied on, so the slot is marked empty unless an
    // earlier pin still holds it.
    if (s.lock == 0) s.record = -1;
    throw;
  }
  ++s.lock;
  return s.buffer.data();
}

void TmtbRecMgr::ReleaseRecord(int32_t n) {
  if (slots_.empty() || n < 0) throw EViduDoRecMgrError(mtb_text::kCacheInvalid);
  Slot& s = SlotOf(n);
  if (s.record != n) throw EViduDoRecMgrError(mtb_text::kCacheInvalid);
  // At 0 the record stays in the slot, but another number may now take it over.
  if (s.lock > 0) --s.lock;
}

void TmtbRecMgr::ReadRecord(int32_t n, uint8_t* target) {
  uint8_t* p = PinRecord(n);
  std::memcpy(target, p, size_t(recLen_));
  ReleaseRecord(n);
}

void TmtbRecMgr::WriteRecord(int32_t n, const uint8_t* source) {
  if (slots_.empty() || n < 0) IoError(n, RecordText(n) + " is not one of the records");
  Slot& s = SlotOf(n);
  if (s.record != n && s.lock > 0) throw EViduDoRecMgrError(mtb_text::kCacheInvalid);
  s.record = n;
  // The record remains pinned after writing, so the caller has to release it, as FreeRecord does.
  ++s.lock;
  // A caller may pass the pinned buffer itself, and memcpy must not copy a block onto itself.
  if (source != s.buffer.data()) std::memcpy(s.buffer.data(), source, size_t(recLen_));
  WriteToFile(n, s.buffer.data());
}

void TmtbRecMgr::ForgetRecord(int32_t n) {
  if (slots_.empty() || n < 0) throw EViduDoRecMgrError(mtb_text::kCacheInvalid);
  Slot& s = SlotOf(n);
  // Forgetting a pinned record, or one the slot does not hold, means the caller's pins are out of
  // step.
  if (s.record != n || s.lock != 0) throw EViduDoRecMgrError(mtb_text::kCacheInvalid);
  s.record = -1;
}

void TmtbRecMgr::ResetSlots() {
  // Drops pins as well, so no pointer from PinRecord may still be in use.
  for (Slot& s : slots_) {
    s.lock = 0;
    s.record = -1;
  }
}

int32_t TmtbRecMgr::RecordCount() {
  if (!dataFile_) return 0;
  // Compares with the real file size, so a change made from outside is noticed before the count is
  // used.
  if (dataFile_->Size() != int64_t(recordCount_) * recLen_) IoError(SizeChangedText());
  return recordCount_;
}

void TmtbRecMgr::TruncateRecords(int32_t k) {
  if (!dataFile_) return;
  // Cuts k records from the end: 3 of 40 leaves 37. A negative k, or one above the count, empties
  // the file.
  int32_t keep = (k < 0 || k > recordCount_) ? 0 : recordCount_ - k;
  if (!dataFile_->SetSize(int64_t(keep) * recLen_))
    IoError("the file cannot be cut to " + std::to_string(keep) + " records (" +
            FileErrorCause(dataFile_->LastError()) + ")");
  recordCount_ = int32_t(dataFile_->Size() / recLen_);
  lastAccess_ = -2;
}

std::string TmtbRecMgr::SizeChangedText() const {
  return "the file holds " + std::to_string(dataFile_->Size()) + " bytes, not the " +
         std::to_string(recordCount_) + " records of " + std::to_string(recLen_) +
         " bytes it held (changed behind the engine)";
}

void TmtbRecMgr::ClearRecord(uint8_t* buffer) const {
  std::memset(buffer, 0, size_t(recLen_));
}

void TmtbRecMgr::CopyRecord(const uint8_t* source, uint8_t* target) const {
  // memmove allows the two buffers to overlap.
  std::memmove(target, source, size_t(recLen_));
}

bool TmtbRecMgr::InFreeList(int32_t n) const {
  return std::find(freeList_.begin(), freeList_.end(), n) != freeList_.end();
}

void TmtbRecMgr::ReadRaw(int32_t n, uint8_t* target) {
  ReadFromFile(n, target, true);
}

void TmtbRecMgr::ReadRawRun(int32_t first, int32_t count, uint8_t* target) {
  // Zero records need no check; the last number would otherwise come out below the first.
  if (count == 0) return;
  const int32_t last = first + count - 1;
  if (!dataFile_ || first < 0 || count < 0 || last >= recordCount_ || !target)
    IoError(last, RecordText(last) + " is not one of the " + std::to_string(recordCount_) + " records");
  const int64_t bytes = int64_t(count) * recLen_;
  if (dataFile_->ReadAt(int64_t(first) * recLen_, target, bytes) != bytes)
    IoError(last, RecordText(last) + " cannot be read whole (the file is cut)");
}

void TmtbRecMgr::WriteFreeRecord(int32_t n, int32_t next) {
  // The image is all zeros apart from the mark and the number of the next free record, with -1
  // ending the chain. Records too short for that number carry the mark alone.
  std::vector<uint8_t> image(size_t(recLen_), 0);
  image[0] = kFreeMark;
  if (recLen_ >= kFreeNextOffset + 4) PutI32(&image[kFreeNextOffset], next);
  WriteToFile(n, image.data());
}

void TmtbRecMgr::GrowDataFile() {
  if (!dataFile_) IoError("the file is not open");
  std::vector<uint8_t> saved = work_[6];
  try {
    if (dataFile_->Size() != int64_t(recordCount_) * recLen_) IoError(SizeChangedText());
    int32_t first = recordCount_;
    // Record numbers are 32-bit, so the sum must be tested before it is formed.
    if (first > INT32_MAX - kGrowRecords) IoError("the file cannot hold more records");
    // The new records are built in memory, already chained, and written at once. At a count of 40,
    // record 40 points to 41 and so on, and the last holds -1.
    std::vector<uint8_t> block(size_t(recLen_) * kGrowRecords, 0);
    for (int i = 0; i < kGrowRecords; ++i) {
      uint8_t* r = &block[size_t(i) * size_t(recLen_)];
      r[0] = kFreeMark;
      if (recLen_ >= kFreeNextOffset + 4)
        PutI32(r + kFreeNextOffset, i + 1 < kGrowRecords ? first + i + 1 : -1);
    }
    if (dataFile_->WriteAt(int64_t(first) * recLen_, block.data(), int64_t(block.size())) !=
        int64_t(block.size()))
      IoError("new free records cannot be written (" + FileErrorCause(dataFile_->LastError()) + ")");
    // Taken before the new numbers join the list, or it would name one of them.
    int32_t formerLast = freeList_.empty() ? -1 : freeList_.back();
    // Raised only after the write succeeded, so a failed write leaves the old count.
    recordCount_ = first + kGrowRecords;
    lastAccess_ = -2;
    for (int i = 0; i < kGrowRecords; ++i) {
      if (InFreeList(first + i)) IoError(RecordText(first + i) + " is listed free already");
      freeList_.push_back(first + i);
    }
    if (formerLast > 0 && formerLast < first) WriteFreeRecord(formerLast, first);
  } catch (...) {
    work_[6] = saved;
    throw;
  }
  work_[6] = saved;
}

int32_t TmtbRecMgr::AllocateRecordNumber() {
  if (freeList_.empty()) GrowDataFile();
  // The number is not removed from the list here; until the list changes, another call returns the
  // same one.
  return freeList_.front();
}

void TmtbRecMgr::FreeRecord(int32_t n) {
  std::vector<uint8_t> image(size_t(recLen_), 0);
  image[0] = kFreeMark;
  if (recLen_ >= kFreeNextOffset + 4)
    PutI32(&image[kFreeNextOffset], freeList_.empty() ? -1 : freeList_.front());
  // Added after the link above was read; with an empty list, the record would otherwise point to
  // itself.
  freeList_.push_back(n);
  // The order is fixed: writing pins the slot, releasing unpins it, and ForgetRecord throws if a
  // pin is left. The caller must therefore hold no pin of its own on this record.
  WriteRecord(n, image.data());
  ReleaseRecord(n);
  ForgetRecord(n);
}

void TmtbRecMgr::LoadFreeList(int32_t head, int32_t count) {
  freeList_.clear();
  // A count of zero or a head of -1 means there are no free records.
  if (count <= 0 || head == -1) return;
  // A head outside the file would be handed out by the next append.
  if (head < 0 || head >= recordCount_)
    IoError("the free-record chain starts at " + RecordText(head) + ", outside the " +
            std::to_string(recordCount_) + " records");
  // Follows the links from the head until count numbers are listed or a link leaves the file. With
  // head 5, count 3 and links 5 to 8 to 2, the list becomes 5, 8, 2 after two reads.
  std::unordered_set<int32_t> seen;
  freeList_.push_back(head);
  seen.insert(head);
  std::vector<uint8_t> image(static_cast<size_t>(recLen_));
  int32_t p = head;
  for (int32_t i = 1; i < count && p >= 0 && p < recordCount_; ++i) {
    ReadRaw(p, image.data());
    int32_t next = recLen_ >= kFreeNextOffset + 4 ? GetI32(&image[kFreeNextOffset]) : -1;
    if (next >= 0 && next < recordCount_) {
      if (image[0] != kFreeMark)
        IoError("the free-record chain passes " + RecordText(p) + ", which is in use");
      // A repeated number would be handed out for two different records, so a loop is an error.
      if (seen.count(next)) IoError("the free-record chain comes back to " + RecordText(next));
      freeList_.push_back(next);
      seen.insert(next);
    }
    p = next;
  }
}

void TmtbRecMgr::SortFreeList() {
  std::sort(freeList_.begin(), freeList_.end());
}

void TmtbRecMgr::ForgetIfHeld(int32_t n) {
  if (slots_.empty() || n < 0) return;
  Slot& s = SlotOf(n);
  // The lenient form of ForgetRecord: a record that is pinned or not held is left alone without an
  // error.
  if (s.record == n && s.lock == 0) s.record = -1;
}

void TmtbRecMgr::RewriteFreeChain(bool keep) {
  // Sorting first makes the chain run upward through the file: a list of 7, 2, 5 is written as 2
  // to 5 to 7, then -1.
  SortFreeList();
  for (size_t i = 0; i < freeList_.size(); ++i) {
    int32_t n = freeList_[i];
    if (n < 0 || n >= recordCount_) continue;
    WriteFreeRecord(n, i + 1 < freeList_.size() ? freeList_[i + 1] : -1);
  }
  // The list is emptied only after the links are on file.
  if (!keep) freeList_.clear();
}

void TmtbRecMgr::RebuildFreeListByScan() {
  // Uses the marks alone and ignores the links, so it works when the chain is broken, at the cost
  // of reading every record.
  freeList_.clear();
  std::vector<uint8_t> image(static_cast<size_t>(recLen_));
  for (int32_t n = 0; n < recordCount_; ++n) {
    ReadRaw(n, image.data());
    if (image[0] == kFreeMark) freeList_.push_back(n);
  }
  SortFreeList();
}

void TmtbRecMgr::KeepFirstFree(size_t n) {
  // Drops numbers from the end of the list only; the file and its links stay as they are.
  if (freeList_.size() > n) freeList_.resize(n);
}

}  // namespace hf
