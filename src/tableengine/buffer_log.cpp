/*
 * Holds back writes to a table's record file and blob file, and sends them out together. AddEntry
 * stores the bytes in buffers_ and appends an entry that refers to them by index, while newest_
 * leads from a record number to its latest entry so that FindRecord can answer from memory.
 * FlushIfNeeded starts a flush by total bytes, entry count or the age of the oldest entry.
 * FlushBuffers writes blob data, then records, and empties the log through Discard once everything
 * has been written.
 */
#include "tableengine/buffer_log.h"

#include <algorithm>
#include <cstring>

#include "common/exception.h"

namespace hf {

int32_t TaaBuffersArray::Add(std::vector<uint8_t> buffer) {
  // Room grows by a step that doubles up to 10000 elements: after a step of 6000 the next is
  // 10000.
  if (buffers_.size() == buffers_.capacity()) {
    buffers_.reserve(buffers_.capacity() + step_);
    step_ = std::min<size_t>(step_ * 2, 10000);
  }
  total_ += buffer.size();
  buffers_.push_back(std::move(buffer));
  return int32_t(buffers_.size() - 1);
}

void TaaBuffersArray::Clear() {
  buffers_.clear();
  total_ = 0;
}

// Keeps a pointer to context, which must outlive the log. The + 1 keeps the limit above zero: with
// no memory reported it is 0 / 20 + 1 = 1, where a limit of 0 would make any log with entries due
// at once.
TaaBufferLogArray::TaaBufferLogArray(TableFile* dat, TableFile* bdf, int64_t dataOffset, int32_t recordSize,
                                     int32_t blockSize, const TblContext& context)
    : dat_(dat),
      bdf_(bdf),
      context_(&context),
      dataOffset_(dataOffset),
      recordSize_(recordSize),
      blockSize_(blockSize),
      byteLimit_(context.availableMemory() / 20 + 1) {}

// Entries store record and block numbers, and offsets are computed at flush time, so pending
// entries go out under the new layout.
void TaaBufferLogArray::SetLayout(int64_t dataOffset, int32_t recordSize, int32_t blockSize) {
  dataOffset_ = dataOffset;
  recordSize_ = recordSize;
  blockSize_ = blockSize;
}

void TaaBufferLogArray::AddEntry(uint8_t kind, std::vector<uint8_t> buffer, std::vector<TBlobPart> parts,
                                 int32_t position) {
  Entry e;
  e.tick = context_->tickCount();
  e.kind = kind;
  e.position = kind == kRecordEntry ? position : -1;
  e.parts = std::move(parts);
  e.buffer = buffers_.Add(std::move(buffer));
  entries_.push_back(std::move(e));
  // An older entry for the same record stays in the log and is still written, before this one.
  if (kind == kRecordEntry) newest_[position] = entries_.size() - 1;
}

// Null means only that no write is pending for the record. The pointer must not be used after a
// flush or Discard, which clear the buffers.
const uint8_t* TaaBufferLogArray::FindRecord(int32_t recNo) const {
  if (newest_.empty()) return nullptr;
  auto it = newest_.find(recNo);
  if (it == newest_.end()) return nullptr;
  return buffers_.Buffer(entries_[it->second].buffer).data();
}

bool TaaBufferLogArray::FlushIfNeeded() {
  // The age test below reads the first entry, the oldest one, so an empty log must leave here.
  if (entries_.empty()) return false;
  bool due = buffers_.TotalSize() >= byteLimit_ || entries_.size() >= kMaxEntries ||
             context_->tickCount() - entries_.front().tick > kMaxAgeMs;
  if (!due) return false;
  FlushBuffers();
  return true;
}

namespace {

// Gathers writes that continue each other into one write of their file.
class RunWriter {
 public:
  explicit RunWriter(TableFile* file) : file_(file) {}

  // Appends count bytes for offset at; false when flushing the previous run failed.
  bool Add(int64_t at, const uint8_t* data, size_t count) {
    // With 512 bytes held for offset 1024, data for 1536 joins the run; data for any other offset
    // sends the run out first.
    if (!bytes_.empty() && at != start_ + int64_t(bytes_.size()) && !Flush()) return false;
    if (bytes_.empty()) start_ = at;
    bytes_.insert(bytes_.end(), data, data + count);
    return true;
  }
  // Writes the run; false when the file took fewer bytes.
  bool Flush() {
    // An empty run succeeds without touching the file, so a null file is an error only when there
    // is something to write.
    if (bytes_.empty()) return true;
    written_ = 0;
    if (file_ != nullptr) {
      file_->Seek(start_);
      written_ = file_->Write(bytes_.data(), int64_t(bytes_.size()));
    }
    bool ok = written_ == int64_t(bytes_.size());
    // Kept for the error text, since the bytes are dropped even when the write fell short.
    failedAt_ = start_;
    failedSize_ = int64_t(bytes_.size());
    bytes_.clear();
    return ok;
  }
  int64_t FailedAt() const { return failedAt_; }
  int64_t Written() const { return written_; }
  int64_t FailedSize() const { return failedSize_; }

 private:
  TableFile* file_;
  std::vector<uint8_t> bytes_;
  int64_t start_ = 0;
  int64_t written_ = 0;
  int64_t failedAt_ = 0;
  int64_t failedSize_ = 0;
};

}  // namespace

// An error throws before Discard is reached, so the entries stay and a later flush writes them all
// again.
void TaaBufferLogArray::FlushBuffers() {
  // Every file gets its entries in the order they were added, so a later
  // entry still wins; entries that continue each other in a file go out as
  // one write. Blob data goes first, so that a record on disk never names
  // blob blocks that are not yet written.
  RunWriter blobs(bdf_);
  auto blobError = [&] {
    throw Exception("TaaBufferLogArray.FlushBuffers - error writing data to blob file, xx = " +
                    std::to_string(blobs.Written()) + ", bc = " + std::to_string(blobs.FailedSize()) +
                    (bdf_ != nullptr ? bdf_->FailureCause() : std::string()));
  };
  for (const Entry& e : entries_) {
    if (e.kind == kRecordEntry) continue;
    const std::vector<uint8_t>& buffer = buffers_.Buffer(e.buffer);
    // The buffer is dealt out to the parts in order. With 512-byte blocks and parts {10, 2} and
    // {40, 1}, bytes 0 to 1023 go to offset 5120 and bytes 1024 to 1535 to offset 20480.
    size_t from = 0;
    for (const TBlobPart& part : e.parts) {
      // A part takes whole blocks, so the buffer must already be filled up to a block boundary; a
      // shorter one is an error below.
      int64_t expected = int64_t(part.blockCount) * blockSize_;
      int64_t available = std::max<int64_t>(0, int64_t(buffer.size()) - int64_t(from));
      int64_t at = int64_t(part.startBlock) * blockSize_;
      if (bdf_ == nullptr || available < expected) {
        // What there is goes out, and the short part is the error.
        if (!blobs.Flush()) blobError();
        int64_t written = 0;
        if (bdf_ != nullptr && available > 0) {
          bdf_->Seek(at);
          written = bdf_->Write(buffer.data() + from, available);
        }
        throw Exception("TaaBufferLogArray.FlushBuffers - error writing data to blob file, xx = " +
                        std::to_string(written) + ", bc = " + std::to_string(expected) +
                        (bdf_ != nullptr ? bdf_->FailureCause() : std::string()));
      }
      if (!blobs.Add(at, buffer.data() + from, size_t(expected))) blobError();
      from += size_t(expected);
    }
  }
  if (!blobs.Flush()) blobError();
  RunWriter records(dat_);
  auto recordError = [&] {
    throw Exception("TaaBufferLogArray.FlushBuffers - error writing data to table file, position = " +
                    std::to_string(records.FailedAt()) + dat_->FailureCause());
  };
  for (const Entry& e : entries_) {
    if (e.kind != kRecordEntry) continue;
    const std::vector<uint8_t>& buffer = buffers_.Buffer(e.buffer);
    // A longer buffer is cut so that it cannot run into the next record; a shorter one writes just
    // its own bytes, after which the next record starts a new run.
    size_t n = std::min<size_t>(buffer.size(), size_t(recordSize_));
    // With data at offset 1000 and records of 200 bytes, record 3 goes to 1600.
    if (!records.Add(dataOffset_ + int64_t(e.position) * recordSize_, buffer.data(), n)) recordError();
  }
  if (!records.Flush()) recordError();
  Discard();
}

// All three are emptied together: newest_ holds indexes into entries_, and entries hold indexes
// into buffers_.
void TaaBufferLogArray::Discard() {
  entries_.clear();
  buffers_.Clear();
  newest_.clear();
}

}  // namespace hf
