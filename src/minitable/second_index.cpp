/*
 * Keeps a sorted list of leaf entries in step between memory and disk, in two layouts behind one
 * interface. OpenFile comes first, then Reset to start an empty index or Open to load an existing
 * one; until then the count is 0 and entry checks fail. Searches call ProbeMiddle, while edits go
 * through InsertEntry, DeleteEntry and PutEntry, which write the file before they return. The
 * first layout rewrites the tail of its array after an insertion or deletion; the second shifts
 * entries from block to block and refreshes THeader as it goes. Both record the entry last touched
 * as the current one.
 */
#include "minitable/second_index.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "common/byte_order.h"
#include "minitable/mtb_errors.h"

namespace hf {

namespace {

// The number reported depends on the caller: an entry index, a node number or the stored count.
// These errors are of type Exception, whereas TIndex2V1 raises EViduDoDBError.
[[noreturn]] void L2Error(int32_t code) {
  throw Exception(std::string(mtb_text::kIndexCorrupt) + "idx L2 code " + std::to_string(code));
}

[[noreturn]] void L2Error(int32_t block, int32_t blocks) {
  throw Exception(std::string(mtb_text::kIndexCorrupt) + "idx L2 code " + std::to_string(block) + " " +
                  std::to_string(blocks));
}

}  // namespace

// ---- TIndex2V1 -------------------------------------------------------------

bool TIndex2V1::OpenFile(const std::string& name, FileAccess access, TableJournal* journal) {
  file_ = File::Open(name, access, FileShare::kDenyNone, FileCreation::kOpenExisting);
  if (journal) journal->Enlist(file_.get());
  return file_ != nullptr;
}

void TIndex2V1::Close() {
  file_.reset();
  entries_.clear();
  count_ = 0;
}

void TIndex2V1::Check(int32_t k) const {
  if (k < 0 || k >= count_) throw EViduDoDBError(mtb_text::kIndexCorrupt);
}

// Writes entries k to the end in one call. With k equal to the count there is nothing to write,
// which happens when DeleteEntry has just removed the last entry.
void TIndex2V1::WriteFrom(int32_t k) {
  if (k >= count_) return;
  std::vector<uint8_t> bytes(size_t(count_ - k) * kEntrySize);
  for (int32_t i = k; i < count_; ++i) {
    PutI32(&bytes[size_t(i - k) * kEntrySize], entries_[size_t(i)].first);
    PutI32(&bytes[size_t(i - k) * kEntrySize + 4], entries_[size_t(i)].second);
  }
  if (file_->WriteAt(int64_t(k) * kEntrySize, bytes.data(), int64_t(bytes.size())) != int64_t(bytes.size()))
    throw EViduDoDBError(mtb_text::kIndexCorrupt);
}

// An empty index still has one entry: node 2, with -1 because that leaf holds no record. The file
// is cut to zero first, so no old entries remain behind the new one.
void TIndex2V1::Reset() {
  entries_.assign(1, {2, -1});
  count_ = 1;
  current_ = 0;
  if (!file_->SetSize(0)) throw EViduDoDBError(mtb_text::kIndexCorrupt);
  WriteFrom(0);
}

void TIndex2V1::Open() {
  int64_t size = file_->Size();
  // At least one whole entry is required. The upper limit keeps the count, taken from the length,
  // within 32 bits; a remainder of fewer than 8 bytes is ignored by the division.
  if (size < kEntrySize || size > int64_t(INT32_MAX)) throw EViduDoDBError(mtb_text::kIndexCorrupt);
  count_ = int32_t(size / kEntrySize);
  std::vector<uint8_t> bytes(size_t(count_) * kEntrySize);
  if (file_->ReadAt(0, bytes.data(), int64_t(bytes.size())) != int64_t(bytes.size()))
    throw EViduDoDBError(mtb_text::kIndexCorrupt);
  entries_.resize(size_t(count_));
  for (int32_t i = 0; i < count_; ++i)
    entries_[size_t(i)] = {GetI32(&bytes[size_t(i) * kEntrySize]),
                           GetI32(&bytes[size_t(i) * kEntrySize + 4])};
  current_ = 0;
}

// Changes the first entry that names the node and raises an error if there is none. A negative
// newNode keeps the node and a first of -1 keeps the record, so this call cannot set an entry's
// record to -1. The prefix is ignored, as this layout stores none.
void TIndex2V1::UpdateByNode(int32_t node, int32_t newNode, const uint8_t*, int32_t first) {
  for (int32_t k = 0; k < count_; ++k) {
    if (entries_[size_t(k)].first != node) continue;
    Level2Entry e = GetEntry(k);
    if (newNode >= 0) e.node = newNode;
    if (first != -1) e.first = first;
    PutEntry(k, e);
    return;
  }
  throw EViduDoDBError(mtb_text::kIndexCorrupt);
}

Level2Probe TIndex2V1::ProbeMiddle(int32_t low, int32_t high) {
  // Rounds up: for entries 3 and 4 the probe is 4, and when low equals high it is that entry
  // itself.
  int32_t mid = (low + high + 1) / 2;
  Check(mid);
  current_ = mid;
  Level2Probe p;
  p.entry = mid;
  p.first = entries_[size_t(mid)].second;
  return p;
}

void TIndex2V1::DeleteEntry(int32_t k) {
  Check(k);
  entries_.erase(entries_.begin() + k);
  --count_;
  WriteFrom(k);
  // The file length is the only record of the count, so the file must be cut or the old last entry
  // would reappear at the next Open. Deleting the sole entry leaves the current index at -1.
  if (!file_->SetSize(int64_t(count_) * kEntrySize)) throw EViduDoDBError(mtb_text::kIndexCorrupt);
  current_ = std::min(k, count_ - 1);
}

void TIndex2V1::InsertEntry(int32_t k, const Level2Entry& e) {
  // k may equal the count, which appends.
  if (k < 0 || k > count_) throw EViduDoDBError(mtb_text::kIndexCorrupt);
  entries_.insert(entries_.begin() + k, {e.node, e.first});
  ++count_;
  current_ = k;
  WriteFrom(k);
}

Level2Entry TIndex2V1::GetEntry(int32_t k) {
  Check(k);
  current_ = k;
  Level2Entry e;
  e.node = entries_[size_t(k)].first;
  e.first = entries_[size_t(k)].second;
  return e;
}

void TIndex2V1::PutEntry(int32_t k, const Level2Entry& e) {
  Check(k);
  entries_[size_t(k)] = {e.node, e.first};
  current_ = k;
  uint8_t b[kEntrySize];
  PutI32(b, e.node);
  PutI32(b + 4, e.first);
  if (file_->WriteAt(int64_t(k) * kEntrySize, b, kEntrySize) != kEntrySize)
    throw EViduDoDBError(mtb_text::kIndexCorrupt);
}

// Replaces node numbers by way of a map and returns how many entries changed. Each entry is looked
// up once, so with 5 to 7 and 7 to 9 an entry for node 5 ends as 7, not 9. newNumbers must be at
// least as long as oldNumbers.
int TIndex2V1::RenumberNodes(const std::vector<int32_t>& oldNumbers, const std::vector<int32_t>& newNumbers) {
  std::map<int32_t, int32_t> map;
  for (size_t i = 0; i < oldNumbers.size(); ++i) map[oldNumbers[i]] = newNumbers[i];
  int changed = 0;
  for (auto& e : entries_) {
    // In this pair, first is the node number; the leaf's first record is in second.
    auto it = map.find(e.first);
    if (it == map.end()) continue;
    e.first = it->second;
    ++changed;
  }
  if (changed) WriteFrom(0);
  return changed;
}

// ---- THeader ---------------------------------------------------------------

void THeader::Resize(int32_t blocks) {
  if (blocks < 0) L2Error(blocks, blocks_);
  // Reserves a fifth more plus 10, so growing one block at a time seldom reallocates: 100 blocks
  // reserve room for 130.
  if (size_t(blocks) > entries_.capacity()) entries_.reserve(size_t(blocks * 1.2 + 10));
  entries_.resize(size_t(blocks));
  blocks_ = blocks;
}

void THeader::Check(int32_t block) const {
  if (block < 0 || block >= blocks_) L2Error(block, blocks_);
}

const Level2Entry& THeader::Get(int32_t block) const {
  Check(block);
  return entries_[size_t(block)];
}

void THeader::Put(int32_t block, const Level2Entry& entry) {
  Check(block);
  entries_[size_t(block)] = entry;
}

// ---- TKeyBufSecondIndex ----------------------------------------------------

bool TKeyBufSecondIndex::OpenFile(const std::string& name, FileAccess access, TableJournal* journal) {
  file_ = File::Open(name, access, FileShare::kDenyNone, FileCreation::kOpenExisting);
  if (journal) journal->Enlist(file_.get());
  // The block buffer gets its full size here, before any LoadBlock or Slot can index into it.
  block_.assign(kBlockSize, 0);
  cached_ = -1;
  return file_ != nullptr;
}

void TKeyBufSecondIndex::Close() {
  file_.reset();
  cached_ = -1;
  count_ = 0;
  header_.Resize(0);
}

void TKeyBufSecondIndex::Check(int32_t k) const {
  if (k < 0 || k >= count_) L2Error(k);
}

void TKeyBufSecondIndex::LoadBlock(int32_t block) {
  if (cached_ == block) return;
  // The cache is marked empty before the read, so a failed read cannot leave a half-filled buffer
  // passing for the old block.
  cached_ = -1;
  int64_t got = file_->ReadAt(int64_t(block) * kBlockSize, block_.data(), kBlockSize);
  if (got < 0) L2Error(block, header_.Blocks());
  // A block cut short by the end of the file is filled up with zeros, so no bytes of the
  // previously cached block show through.
  if (got < kBlockSize) std::fill(block_.begin() + got, block_.end(), 0);
  cached_ = block;
}

// Writes the buffer to the block named by cached_, which must therefore be set first.
void TKeyBufSecondIndex::StoreBlock() {
  if (file_->WriteAt(int64_t(cached_) * kBlockSize, block_.data(), kBlockSize) != kBlockSize)
    L2Error(cached_, header_.Blocks());
}

Level2Entry TKeyBufSecondIndex::Slot(int32_t slot) const {
  const uint8_t* p = &block_[size_t(slot) * kEntrySize];
  Level2Entry e;
  e.node = GetI32(p);
  e.first = GetI32(p + 4);
  std::memcpy(e.prefix.data(), p + 8, kPrefixBytes);
  return e;
}

void TKeyBufSecondIndex::SetSlot(int32_t slot, const Level2Entry& e) {
  uint8_t* p = &block_[size_t(slot) * kEntrySize];
  PutI32(p, e.node);
  PutI32(p + 4, e.first);
  std::memcpy(p + 8, e.prefix.data(), kPrefixBytes);
}

void TKeyBufSecondIndex::WriteCount() {
  uint8_t b[4];
  PutI32(b, count_);
  if (file_->WriteAt(0, b, 4) != 4) L2Error(0);
}

// Builds the count block and one data block in a single write. The entry matches a default
// Level2Entry, which is why THeader can be given one without reading the file back.
void TKeyBufSecondIndex::Reset() {
  cached_ = -1;
  std::vector<uint8_t> two(size_t(2) * kBlockSize, 0);
  PutI32(two.data(), 1);
  PutI32(&two[kBlockSize], 2);
  PutI32(&two[kBlockSize + 4], -1);
  if (!file_->SetSize(0) || file_->WriteAt(0, two.data(), int64_t(two.size())) != int64_t(two.size()))
    L2Error(0);
  count_ = 1;
  current_ = 0;
  header_.Resize(1);
  Level2Entry e;
  header_.Put(0, e);
}

void TKeyBufSecondIndex::Open() {
  uint8_t b[4];
  if (file_->ReadAt(0, b, 4) != 4) L2Error(0);
  int32_t count = GetI32(b);
  int64_t blocks = file_->Size() / kBlockSize;
  // Block 0 holds the count, so only the others give room for entries. A count of 201 needs two
  // data blocks, hence at least three whole blocks in the file.
  if (count < 1 || int64_t(count) > (blocks - 1) * kEntriesPerBlock) L2Error(count);
  count_ = count;
  current_ = 0;
  int32_t nb = BlocksFor(count);
  header_.Resize(nb);
  // Reads just the first 20 bytes of each data block to fill THeader; data block i is file block i
  // + 1.
  for (int32_t i = 0; i < nb; ++i) {
    uint8_t e[kEntrySize];
    if (file_->ReadAt(int64_t(i + 1) * kBlockSize, e, kEntrySize) != kEntrySize) L2Error(i, nb);
    Level2Entry entry;
    entry.node = GetI32(e);
    entry.first = GetI32(e + 4);
    std::memcpy(entry.prefix.data(), e + 8, kPrefixBytes);
    header_.Put(i, entry);
  }
  cached_ = -1;
}

Level2Entry TKeyBufSecondIndex::GetEntry(int32_t k) {
  Check(k);
  if (k % kEntriesPerBlock == 0 && cached_ != k / kEntriesPerBlock + 1) {
    // The first entry of every block is kept in THeader.
    current_ = k;
    return header_.Get(k / kEntriesPerBlock);
  }
  LoadBlock(k / kEntriesPerBlock + 1);
  current_ = k;
  return Slot(k % kEntriesPerBlock);
}

void TKeyBufSecondIndex::PutEntry(int32_t k, const Level2Entry& e) {
  Check(k);
  LoadBlock(k / kEntriesPerBlock + 1);
  int32_t slot = k % kEntriesPerBlock;
  SetSlot(slot, e);
  // Only the 20 changed bytes are written, not the whole block. THeader must follow when slot 0
  // changes, since GetEntry and ProbeMiddle answer from it.
  if (file_->WriteAt(int64_t(cached_) * kBlockSize + slot * kEntrySize, &block_[size_t(slot) * kEntrySize],
                     kEntrySize) != kEntrySize)
    L2Error(k);
  if (slot == 0) header_.Put(k / kEntriesPerBlock, e);
  current_ = k;
}

// Same rules as in TIndex2V1, and a null prefix keeps the stored one. The scan reads through the
// blocks in order until the node is found.
void TKeyBufSecondIndex::UpdateByNode(int32_t node, int32_t newNode, const uint8_t* prefix, int32_t first) {
  for (int32_t k = 0; k < count_; ++k) {
    Level2Entry e = GetEntry(k);
    if (e.node != node) continue;
    if (newNode >= 0) e.node = newNode;
    if (first != -1) e.first = first;
    if (prefix) std::memcpy(e.prefix.data(), prefix, kPrefixBytes);
    PutEntry(k, e);
    return;
  }
  L2Error(node);
}

Level2Probe TKeyBufSecondIndex::ProbeMiddle(int32_t low, int32_t high) {
  int32_t mid = (low + high + 1) / 2;
  // Rounds the middle to the nearest block start, whose entry THeader holds. With low 0 and high
  // 450 the middle is 225 and s is 200, answered without a read. With low 210 and high 390 the
  // middle is 300 and s is 400, outside the range, so entry 300 itself is fetched.
  int32_t s = ((mid + kEntriesPerBlock / 2) / kEntriesPerBlock) * kEntriesPerBlock;
  Level2Probe p;
  if (low < s && s < high) {
    int32_t block = s / kEntriesPerBlock;
    const Level2Entry& h = header_.Get(block);
    // If that block is also cached, its first slot must agree with THeader; a difference means the
    // two copies have drifted apart and raises an error.
    if (cached_ == block + 1) {
      Level2Entry c = Slot(0);
      if (c.node != h.node || c.first != h.first) L2Error(s);
    }
    p.entry = s;
    p.first = h.first;
    p.prefix = h.prefix;
    current_ = s;
    return p;
  }
  Level2Entry e = GetEntry(mid);
  p.entry = mid;
  p.first = e.first;
  p.prefix = e.prefix;
  return p;
}

// Puts the entry in its slot and lets the last entry of each full block spill into the next. With
// 200 entries and k = 5, slots 5 to 198 move up one, the old slot 199 is carried, and a new second
// block receives it in slot 0.
void TKeyBufSecondIndex::InsertEntry(int32_t k, const Level2Entry& entry) {
  if (k < 0 || k > count_) L2Error(k);
  int32_t oldCount = count_;
  int32_t oldBlocks = BlocksFor(oldCount);
  Level2Entry carry = entry;
  int32_t lastBlock = oldCount / kEntriesPerBlock;  // 0-based data block index of the new last entry
  for (int32_t b = k / kEntriesPerBlock; b <= lastBlock; ++b) {
    int32_t used = std::max(0, std::min(kEntriesPerBlock, oldCount - b * kEntriesPerBlock));
    // This block does not exist in the file yet, so it starts as zeros instead of being loaded.
    // Setting cached_ tells StoreBlock where to write it.
    if (b >= oldBlocks) {
      cached_ = b + 1;
      std::fill(block_.begin(), block_.end(), 0);
    } else {
      LoadBlock(b + 1);
    }
    int32_t start = b == k / kEntriesPerBlock ? k % kEntriesPerBlock : 0;
    Level2Entry out;
    bool carryOut = used == kEntriesPerBlock;
    // Saved before the shift below overwrites the last slot.
    if (carryOut) out = Slot(kEntriesPerBlock - 1);
    int32_t last = carryOut ? kEntriesPerBlock - 1 : used;
    if (last > start)
      std::memmove(&block_[size_t(start + 1) * kEntrySize], &block_[size_t(start) * kEntrySize],
                   size_t(last - start) * kEntrySize);
    SetSlot(start, carry);
    StoreBlock();
    if (b >= header_.Blocks()) header_.Resize(b + 1);
    // Beyond the first block touched, slot 0 always receives the carried entry, so THeader has to
    // be refreshed for each block.
    header_.Put(b, Slot(0));
    if (!carryOut) break;
    carry = out;
  }
  count_ = oldCount + 1;
  WriteCount();
  current_ = k;
}

// Closes the gap by moving later entries down, block by block. With 201 entries and k = 5, slots 6
// to 199 move down one, entry 200 fills slot 199, and the emptied second block is cut off the
// file.
void TKeyBufSecondIndex::DeleteEntry(int32_t k) {
  Check(k);
  int32_t oldCount = count_;
  int32_t blocks = BlocksFor(oldCount);
  for (int32_t b = k / kEntriesPerBlock; b < blocks; ++b) {
    LoadBlock(b + 1);
    int32_t used = std::min(kEntriesPerBlock, oldCount - b * kEntriesPerBlock);
    int32_t start = b == k / kEntriesPerBlock ? k % kEntriesPerBlock : 0;
    if (used - 1 > start)
      std::memmove(&block_[size_t(start) * kEntrySize], &block_[size_t(start + 1) * kEntrySize],
                   size_t(used - 1 - start) * kEntrySize);
    if (b + 1 < blocks) {
      // Pull the first entry of the next block into the last slot.
      Level2Entry next = header_.Get(b + 1);
      SetSlot(kEntriesPerBlock - 1, next);
    } else {
      std::memset(&block_[size_t(used - 1) * kEntrySize], 0, kEntrySize);
    }
    StoreBlock();
    header_.Put(b, Slot(0));
  }
  count_ = oldCount - 1;
  int32_t newBlocks = BlocksFor(count_);
  if (newBlocks < blocks) {
    header_.Resize(newBlocks);
    // Data blocks are numbered from 1 in the file, so a cached number above newBlocks names a
    // block that is being cut off.
    if (cached_ > newBlocks) cached_ = -1;
    if (!file_->SetSize(int64_t(newBlocks + 1) * kBlockSize)) L2Error(newBlocks, blocks);
  }
  WriteCount();
  current_ = std::min(k, count_ - 1);
}

// Looks up each entry once, so replacements do not chain, and writes each changed entry separately
// through PutEntry, which also keeps THeader current.
int TKeyBufSecondIndex::RenumberNodes(const std::vector<int32_t>& oldNumbers,
                                      const std::vector<int32_t>& newNumbers) {
  std::map<int32_t, int32_t> map;
  for (size_t i = 0; i < oldNumbers.size(); ++i) map[oldNumbers[i]] = newNumbers[i];
  int changed = 0;
  for (int32_t k = 0; k < count_; ++k) {
    Level2Entry e = GetEntry(k);
    auto it = map.find(e.node);
    if (it == map.end()) continue;
    e.node = it->second;
    PutEntry(k, e);
    ++changed;
  }
  return changed;
}

}  // namespace hf
