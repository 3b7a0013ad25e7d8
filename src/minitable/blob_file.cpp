/*
 * Keeps variable-length values in a file cut into equal blocks, and holds a single value in memory
 * while it is edited. Block 0 carries the block size and the first free block; every other block
 * begins with six integers that chain it to its neighbours or to the next free block. free_
 * mirrors the free blocks in ascending order: writing takes the lowest, freeing puts blocks back.
 * A value is addressed by the offset of its first block, so compaction reports to the engine when
 * that block moves. block_ is a scratch buffer shared by whole-block reads and writes.
 */
#include "minitable/blob_file.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"
#include "minitable/db_engine.h"
#include "minitable/mtb_errors.h"

namespace hf {

int64_t TBlob::Read(int64_t position, uint8_t* target, int64_t count) const {
  if (position < 0 || count <= 0 || position >= Length()) return 0;
  // Cuts the copy at the end of the blob: 10 bytes asked for at position 6 of 8 give 2.
  int64_t n = std::min(count, Length() - position);
  std::memcpy(target, data_.data() + position, size_t(n));
  return n;
}

// Writing past the end fills the gap with zeros: 4 bytes at position 10 of an empty blob make it
// 14 bytes long. A count of zero still marks the blob changed.
int64_t TBlob::Write(int64_t position, const uint8_t* source, int64_t count) {
  if (position < 0 || count < 0) return 0;
  if (position + count > Length()) data_.resize(size_t(position + count), 0);
  if (count > 0) std::memcpy(data_.data() + position, source, size_t(count));
  state_ = kChanged;
  return count;
}

void TBlob::Clear() {
  data_.clear();
  state_ = kChanged;
}

TBlobFile::~TBlobFile() {
  CloseBlobFile();
}

void TBlobFile::Fail(const std::string& what) const {
  throw EBlobError(std::string(mtb_text::kBlobAccess) + " - " + (name_.empty() ? "blob file" : name_) + ": " +
                   what);
}

std::string TBlobFile::At(int64_t offset) {
  return " at offset " + std::to_string(offset);
}

int64_t TBlobFile::Length() const {
  return file_ ? file_->Size() : 0;
}

// Stops damaged links before they reach the file. An offset must lie on a block boundary, after
// block 0, with a whole block before the end: with 512-byte blocks in a 2048-byte file, only 512,
// 1024 and 1536 pass.
void TBlobFile::CheckOffset(int32_t offset) const {
  if (!file_) Fail("the file is not open");
  if (offset < blockSize_ || int64_t(offset) > Length() - blockSize_ || offset % blockSize_ != 0)
    Fail("no block of " + std::to_string(blockSize_) + " bytes starts" + At(offset) + " (file length " +
         std::to_string(Length()) + ")");
}

// The integers are, in order, next block, previous block, bytes used, owning record, total length
// of the value, and field. In a free block the used count is -1 and the fifth integer links to the
// next free block.
TBlobFile::Header TBlobFile::ReadHeader(int32_t offset) {
  CheckOffset(offset);
  uint8_t b[kHeaderSize];
  if (file_->ReadAt(offset, b, kHeaderSize) != kHeaderSize)
    Fail("the block header" + At(offset) + " cannot be read");
  Header h;
  for (int i = 0; i < 6; ++i) h.v[i] = GetI32(b + 4 * i);
  return h;
}

void TBlobFile::WriteHeader(int32_t offset, const Header& h) {
  CheckOffset(offset);
  uint8_t b[kHeaderSize];
  for (int i = 0; i < 6; ++i) PutI32(b + 4 * i, h.v[i]);
  if (file_->WriteAt(offset, b, kHeaderSize) != kHeaderSize)
    Fail("the block header" + At(offset) + " cannot be written");
}

void TBlobFile::WriteBlock(int32_t offset, const Header& h, const uint8_t* payload) {
  CheckOffset(offset);
  for (int i = 0; i < 6; ++i) PutI32(&block_[size_t(4 * i)], h.v[i]);
  std::memcpy(&block_[kHeaderSize], payload, size_t(payload_));
  if (file_->WriteAt(offset, block_.data(), blockSize_) != blockSize_)
    Fail("the block" + At(offset) + " cannot be written");
}

// The -1 in the used count marks the block as free for OpenBlobFile; those in next, previous and
// owner let Compact recognise it even when no chain reaches it. The old payload stays in place.
void TBlobFile::WriteFreeHeader(int32_t offset, int32_t nextFree) {
  WriteHeader(offset, Header{{-1, -1, -1, -1, nextFree, -1}});
}

void TBlobFile::WriteFirstFree(int32_t offset) {
  uint8_t b[4];
  PutI32(b, offset);
  if (file_->WriteAt(kFirstFreeOffset, b, 4) != 4) Fail("the first free block cannot be written");
}

void TBlobFile::OpenBlobFile(const std::string& name, FileAccess access, TableJournal* journal) {
  CloseBlobFile();
  name_ = name;
  FileError error = FileError::kNone;
  file_ = File::Open(name, access, FileShare::kDenyNone, FileCreation::kOpenExisting, &error);
  if (!file_) Fail("the file cannot be opened (" + FileErrorCause(error) + ")");
  // Has to come before AddFreeBlocks below, which may already write to the file.
  if (journal) journal->Enlist(file_.get());
  readOnly_ = access == FileAccess::kRead;
  try {
    uint8_t head[8];
    if (file_->ReadAt(0, head, 8) != 8)
      Fail("the file header cannot be read (file length " + std::to_string(Length()) + ")");
    blockSize_ = GetI32(head);
    // Anything above a few megabytes per block is damage, not a choice.
    if (blockSize_ <= kHeaderSize || blockSize_ > (1 << 24))
      Fail("the block size " + std::to_string(blockSize_) + " is not usable");
    payload_ = blockSize_ - kHeaderSize;
    // Links are stored as 32-bit offsets, so a file longer than INT32_MAX could not be addressed.
    int64_t len = Length();
    if (len % blockSize_ != 0 || len > INT32_MAX)
      Fail("the file length " + std::to_string(len) + " is no multiple of the block size " +
           std::to_string(blockSize_) + " (the file is cut or grown)");
    block_.assign(size_t(blockSize_), 0);
    free_.clear();
    int32_t off = GetI32(head + 4);
    while (off > 0 && off < len) {
      Header h = ReadHeader(off);
      if (h.v[2] >= 0) break;  // in use: the chain ends here
      if (!free_.insert(off).second) Fail("the free-block chain comes back to the block" + At(off));
      if (int(free_.size()) > kMaxFreeAtOpen)
        Fail("the free-block chain holds more than " + std::to_string(kMaxFreeAtOpen) + " blocks");
      off = h.v[4];
    }
    if (!readOnly_ && free_.size() < size_t(kGrowBlocks)) AddFreeBlocks();
  } catch (...) {
    // Resets directly instead of calling CloseBlobFile, which might start compacting a file that
    // has just failed its checks.
    file_.reset();
    free_.clear();
    throw;
  }
}

void TBlobFile::CompactBeforeClose() {
  if (file_ && !readOnly_ && int(free_.size()) > kCompactAbove) Compact();
}

// Errors from compaction are dropped, because the destructor also ends here and an exception
// leaving it would terminate the program. The file is closed either way.
void TBlobFile::CloseBlobFile() {
  if (!file_) return;
  try {
    CompactBeforeClose();
  } catch (...) {
  }
  file_.reset();
  free_.clear();
}

void TBlobFile::ClearBlobFile() {
  if (!file_) return;
  std::vector<uint8_t> zero(size_t(blockSize_), 0);
  PutI32(zero.data(), blockSize_);
  PutI32(zero.data() + kFirstFreeOffset, -1);
  if (file_->WriteAt(0, zero.data(), blockSize_) != blockSize_) Fail("the file header cannot be written");
  // The listed offsets lie beyond the single block that remains, so none may stay in the list.
  free_.clear();
  if (!file_->SetSize(blockSize_)) Fail("the file cannot be cut to its header");
}

// Leaves a file of one block with no free blocks; the first opening for writing appends them.
void TBlobFile::CreateEmpty(const std::string& name, int32_t blockSize) {
  TBlobFile b(nullptr);
  b.file_ = File::Open(name, FileAccess::kReadWrite, FileShare::kDenyNone, FileCreation::kCreateAlways);
  if (!b.file_) throw Exception("Cannot create " + name);
  b.blockSize_ = blockSize;
  b.payload_ = blockSize - kHeaderSize;
  b.readOnly_ = true;  // no compaction on close
  b.ClearBlobFile();
}

// Appends kGrowBlocks chained blocks at the end of the file. They lie above every listed block, so
// joining them to the highest one keeps the chain ascending. They are written before anything
// links to them.
void TBlobFile::AddFreeBlocks() {
  int64_t len = Length();
  if (len % blockSize_ != 0 || len + int64_t(kGrowBlocks) * blockSize_ > INT32_MAX)
    Fail("the file of " + std::to_string(len) + " bytes cannot grow by " + std::to_string(kGrowBlocks) +
         " blocks");
  int32_t n = int32_t(len);
  int32_t last = free_.empty() ? -1 : *free_.rbegin();
  std::vector<uint8_t> blocks(size_t(blockSize_) * kGrowBlocks, 0);
  for (int i = 0; i < kGrowBlocks; ++i) {
    uint8_t* b = &blocks[size_t(i) * size_t(blockSize_)];
    // With 512-byte blocks and a file of 5120 bytes, the block at 5120 links to 5632, and so on;
    // the last one gets -1.
    int32_t next = i + 1 < kGrowBlocks ? n + (i + 1) * blockSize_ : -1;
    int32_t h[6] = {-1, -1, -1, -1, next, -1};
    for (int k = 0; k < 6; ++k) PutI32(b + 4 * k, h[k]);
  }
  if (file_->WriteAt(n, blocks.data(), int64_t(blocks.size())) != int64_t(blocks.size()))
    Fail("new free blocks cannot be written" + At(n));
  for (int i = 0; i < kGrowBlocks; ++i)
    if (!free_.insert(n + i * blockSize_).second)
      Fail("the new block" + At(n + i * blockSize_) + " is listed free already");
  if (last <= 0)
    WriteFirstFree(n);
  else
    WriteFreeHeader(last, n);
}

TBlobFile::ValueInfo TBlobFile::ReadValueInfo(int32_t first) {
  Header h = ReadHeader(first);
  return {h.v[3], h.v[4], h.v[5]};
}

void TBlobFile::ReadValue(int32_t first, std::vector<uint8_t>& target) {
  Header h = ReadHeader(first);
  int32_t total = h.v[4];
  // Bounds the claimed length by what the file could hold, so a damaged header cannot cause a huge
  // allocation.
  int64_t blocks = Length() / blockSize_;
  if (total < 0 || int64_t(total) > blocks * payload_)
    Fail("the value" + At(first) + " claims " + std::to_string(total) + " bytes, more than the file holds");
  target.assign(size_t(total), 0);
  int64_t done = 0;
  int32_t at = first;
  for (int64_t steps = 0;; ++steps) {
    // A chain cannot have more blocks than the file, so a longer walk means that the links run in
    // a circle.
    if (steps > blocks) Fail("the blocks of the value" + At(first) + " form a loop");
    CheckOffset(at);
    if (file_->ReadAt(at, block_.data(), blockSize_) != blockSize_)
      Fail("the block" + At(at) + " cannot be read");
    int32_t used = GetI32(&block_[kUsed]);
    // Also keeps the copy below inside target, which is exactly total bytes long.
    if (used < 0 || used > payload_ || done + used > total)
      Fail("the block" + At(at) + " of the value" + At(first) + " says it uses " + std::to_string(used) +
           " bytes");
    std::memcpy(target.data() + done, &block_[kHeaderSize], size_t(used));
    done += used;
    int32_t next = GetI32(&block_[kNext]);
    if (next == -1 || done == total) break;
    at = next;
  }
  if (done != total)
    Fail("the value" + At(first) + " ends after " + std::to_string(done) + " of its " +
         std::to_string(total) + " bytes");
}

namespace {

// Rounds up to whole blocks: with a payload of 488 bytes, 976 bytes need 2 blocks and 1000 need 3.
int32_t Chunks(int32_t total, int32_t payload) {
  return total <= 0 ? 0 : (total + payload - 1) / payload;
}

}  // namespace

// An empty value takes no block and is represented by -1 instead of an offset.
int32_t TBlobFile::WriteNewValue(int32_t total, const uint8_t* data, int32_t record, int32_t field) {
  if (total <= 0) return -1;
  return WriteChainPart(data, total, total, record, field, -1);
}

// Writes count bytes into the lowest free blocks and returns the first offset. total is the length
// of the whole value, which is larger than count when RewriteValue appends a tail; prev is the
// block the new part follows, or -1.
int32_t TBlobFile::WriteChainPart(const uint8_t* data, int32_t count, int32_t total, int32_t record,
                                  int32_t field, int32_t prev) {
  if (free_.size() < size_t(kGrowBlocks)) AddFreeBlocks();
  int32_t first = *free_.begin();
  std::vector<uint8_t> chunk(static_cast<size_t>(payload_));
  int32_t remaining = count;
  bool firstBlock = true;
  while (remaining > 0) {
    int32_t take = std::min(payload_, remaining);
    // Refilling keeps a second free block available for the link computed below. New blocks are
    // added at the high end, so the lowest ones stay the same.
    if (free_.size() < size_t(kGrowBlocks)) AddFreeBlocks();
    int32_t at = *free_.begin();
    bool last = take == remaining;
    // The next round takes the lowest block left after the erase, which is this one, so the link
    // can be written before that block is.
    int32_t next = last ? -1 : *std::next(free_.begin());
    std::fill(chunk.begin(), chunk.end(), 0);
    std::memcpy(chunk.data(), data, size_t(take));
    // Only the first block names the owning record; the -1 in the others tells Compact that no
    // table record points to them.
    WriteBlock(at, Header{{next, prev, take, firstBlock ? record : -1, total, field}}, chunk.data());
    free_.erase(free_.begin());
    prev = at;
    data += take;
    remaining -= take;
    firstBlock = false;
  }
  // The remaining blocks are already linked among themselves in ascending order, so only the head
  // has to change.
  WriteFirstFree(free_.empty() ? -1 : *free_.begin());
  return first;
}

// Overwrites the chain in place, so the value keeps its first offset and the record's pointer
// stays valid. With a payload of 488, going from 1000 to 500 bytes rewrites two blocks with 488
// and 12 bytes and frees the third.
int32_t TBlobFile::RewriteValue(int32_t first, int32_t total, const uint8_t* data) {
  Header h = ReadHeader(first);
  int32_t oldTotal = h.v[4];
  int32_t field = h.v[5];
  if (oldTotal <= 0 || total < 0) Fail("the block" + At(first) + " holds no value to rewrite");
  int32_t oldBlocks = Chunks(oldTotal, payload_);
  int32_t newBlocks = Chunks(total, payload_);
  int32_t common = std::min(oldBlocks, newBlocks);
  std::vector<uint8_t> chunk(static_cast<size_t>(payload_));
  int32_t at = first;
  int32_t remaining = total;
  int32_t lastRewritten = -1;
  int32_t rememberedNext = -1;
  for (int32_t i = 0; i < common; ++i) {
    h = ReadHeader(at);
    // Saved before the link may be cut below, since it leads both to the next block and to a tail
    // that is to be freed.
    rememberedNext = h.v[0];
    int32_t used;
    std::fill(chunk.begin(), chunk.end(), 0);
    if (remaining > payload_) {
      used = payload_;
    } else {
      used = remaining;
      h.v[0] = -1;
    }
    std::memcpy(chunk.data(), data, size_t(used));
    h.v[2] = used;
    h.v[4] = total;
    WriteBlock(at, h, chunk.data());
    lastRewritten = at;
    data += used;
    remaining -= used;
    if (i + 1 < common) at = rememberedNext;
  }
  if (newBlocks > oldBlocks) {
    // Passes -1 as the record because the tail continues a value whose first block already names
    // its owner. The link to the tail is set only after the tail has been written.
    int32_t more = WriteChainPart(data, remaining, total, -1, field, lastRewritten);
    Header last = ReadHeader(lastRewritten);
    last.v[0] = more;
    WriteHeader(lastRewritten, last);
  } else if (newBlocks < oldBlocks && rememberedNext != -1) {
    FreeChainFrom(rememberedNext);
  }
  return first;
}

void TBlobFile::FreeValue(int32_t first) {
  FreeChainFrom(first);
}

// Returns a chain to the free list block by block, keeping list and file links ascending. With
// 1024 and 4096 free, freeing 2048 links it to 4096 and then 1024 to it.
void TBlobFile::FreeChainFrom(int32_t first) {
  int64_t blocks = Length() / blockSize_;
  int32_t at = first;
  for (int64_t steps = 0; at != -1; ++steps) {
    if (steps > blocks) Fail("the blocks of the value" + At(first) + " form a loop");
    // Read before WriteFreeHeader overwrites the link to the rest of the value.
    Header h = ReadHeader(at);
    if (!free_.insert(at).second) Fail("the block" + At(at) + " is freed while it is free");
    auto it = free_.find(at);
    auto nextIt = std::next(it);
    WriteFreeHeader(at, nextIt == free_.end() ? -1 : *nextIt);
    if (it == free_.begin())
      WriteFirstFree(at);
    else
      WriteFreeHeader(*std::prev(it), at);
    at = h.v[0];
  }
}

// Lets a value be written before its record number is known. Compact needs the number to redirect
// the record, and would take a one-block value with owner -1 for a free block.
void TBlobFile::SetOwner(int32_t first, int32_t record) {
  Header h = ReadHeader(first);
  h.v[3] = record;
  WriteHeader(first, h);
}

// Moves the blocks at the end of the file into the lowest free ones, cuts the file and rebuilds
// the free chain. An error midway leaves the moves made so far in the file.
void TBlobFile::Compact() {
  int64_t len = Length();
  if (len % blockSize_ != 0)
    Fail("the file length " + std::to_string(len) + " is no multiple of the block size " +
         std::to_string(blockSize_));
  int32_t count = int32_t(len / blockSize_);
  for (int32_t b = 1; b < count; ++b) {
    int32_t off = b * blockSize_;
    if (free_.count(off)) continue;
    Header h = ReadHeader(off);
    if (h.v[0] == -1 && h.v[1] == -1 && h.v[3] == -1) free_.insert(off);
  }
  // Counts the blocks in use without block 0, then adds 6: block 0 and five free ones. Of 20
  // blocks with 12 free, 7 are in use, so 13 remain. The last check compares the free blocks left
  // with kGrowBlocks, so the two numbers must change together.
  int32_t target = (count - int32_t(free_.size()) - 1) + 6;
  if (target < count) {
    std::vector<int32_t> moving;
    for (int32_t b = target; b < count; ++b)
      if (!free_.count(b * blockSize_)) moving.push_back(b * blockSize_);
    for (int32_t from : moving) {
      // Read only now, because moving a neighbour earlier in this loop may have changed this
      // block's links on disk.
      if (file_->ReadAt(from, block_.data(), blockSize_) != blockSize_)
        Fail("the block" + At(from) + " cannot be read");
      if (free_.empty()) Fail("compaction finds no free block for the block" + At(from));
      int32_t to = *free_.begin();
      if (to >= from) Fail("compaction would move the block" + At(from) + " up to" + At(to));
      if (file_->WriteAt(to, block_.data(), blockSize_) != blockSize_)
        Fail("the block" + At(to) + " cannot be written");
      int32_t next = GetI32(&block_[kNext]);
      int32_t prev = GetI32(&block_[kPrev]);
      int32_t owner = GetI32(&block_[kOwner]);
      int32_t field = GetI32(&block_[kField]);
      // Both neighbours must point to the new place. The header calls use their own buffers and
      // leave block_ alone.
      if (next > 0) {
        Header n = ReadHeader(next);
        n.v[1] = to;
        WriteHeader(next, n);
      }
      if (prev > 0) {
        Header p = ReadHeader(prev);
        p.v[0] = to;
        WriteHeader(prev, p);
      }
      // Only a first block has an owner, and only its offset is stored in the table record.
      if (owner != -1 && engine_) engine_->UpdateBlobPointer(owner, field, to);
      free_.erase(free_.begin());
    }
    if (!file_->SetSize(int64_t(target) * blockSize_))
      Fail("the file cannot be cut to " + std::to_string(target) + " blocks");
    // Offsets past the cut no longer exist and must not be handed out.
    free_.erase(free_.lower_bound(target * blockSize_), free_.end());
  }
  // Chain every listed block again, ascending: blocks found by the scan were
  // not linked before.
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    auto next = std::next(it);
    WriteFreeHeader(*it, next == free_.end() ? -1 : *next);
  }
  WriteFirstFree(free_.empty() ? -1 : *free_.begin());
  if (free_.size() != size_t(kGrowBlocks))
    Fail("compaction ends with " + std::to_string(free_.size()) + " free blocks, not " +
         std::to_string(kGrowBlocks));
}

}  // namespace hf
