#include "tableengine/buffer_log.h"

#include <algorithm>
#include <cstring>

#include "common/exception.h"
#include "tableengine/tbl_clock.h"

namespace hf {

int32_t TaaBuffersArray::Add(std::vector<uint8_t> buffer) {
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

TaaBufferLogArray::TaaBufferLogArray(TableFile* dat, TableFile* bdf, int64_t dataOffset, int32_t recordSize,
                                     int32_t blockSize)
    : dat_(dat), bdf_(bdf), dataOffset_(dataOffset), recordSize_(recordSize), blockSize_(blockSize),
      byteLimit_(TblAvailableMemory() / 20 + 1) {}

void TaaBufferLogArray::SetLayout(int64_t dataOffset, int32_t recordSize, int32_t blockSize) {
  dataOffset_ = dataOffset;
  recordSize_ = recordSize;
  blockSize_ = blockSize;
}

void TaaBufferLogArray::AddEntry(uint8_t kind, std::vector<uint8_t> buffer, std::vector<TBlobPart> parts,
                                 int32_t position) {
  Entry e;
  e.tick = TblTickCount();
  e.kind = kind;
  e.position = kind == kRecordEntry ? position : -1;
  e.parts = std::move(parts);
  e.buffer = buffers_.Add(std::move(buffer));
  entries_.push_back(std::move(e));
  if (kind == kRecordEntry) newest_[position] = entries_.size() - 1;
}

const uint8_t* TaaBufferLogArray::FindRecord(int32_t recNo) const {
  if (newest_.empty()) return nullptr;
  auto it = newest_.find(recNo);
  if (it == newest_.end()) return nullptr;
  return buffers_.Buffer(entries_[it->second].buffer).data();
}

bool TaaBufferLogArray::FlushIfNeeded() {
  if (entries_.empty()) return false;
  bool due = buffers_.TotalSize() >= byteLimit_ || entries_.size() >= kMaxEntries ||
             TblTickCount() - entries_.front().tick > kMaxAgeMs;
  if (!due) return false;
  FlushBuffers();
  return true;
}

void TaaBufferLogArray::FlushBuffers() {
  // Record entries for consecutive record numbers are gathered into one write;
  // the order of the writes is kept, so a later entry still wins.
  std::vector<uint8_t> run;
  int64_t runStart = -1;
  int64_t runNext = -1;
  auto writeRun = [&] {
    if (run.empty()) return;
    int64_t at = dataOffset_ + runStart * recordSize_;
    if (!dat_->WriteAt(at, run.data(), int64_t(run.size())))
      throw Exception("TaaBufferLogArray.FlushBuffers - error writing data to table file, position = " +
                      std::to_string(at));
    run.clear();
  };
  for (const Entry& e : entries_) {
    const std::vector<uint8_t>& buffer = buffers_.Buffer(e.buffer);
    if (e.kind == kRecordEntry) {
      if (run.empty() || e.position != runNext) {
        writeRun();
        runStart = e.position;
      }
      run.insert(run.end(), buffer.begin(), buffer.begin() + std::min<size_t>(buffer.size(), size_t(recordSize_)));
      runNext = e.position + 1;
      continue;
    }
    writeRun();
    size_t from = 0;
    for (const TBlobPart& part : e.parts) {
      int64_t expected = int64_t(part.blockCount) * blockSize_;
      int64_t available = std::max<int64_t>(0, int64_t(buffer.size()) - int64_t(from));
      int64_t count = std::min(expected, available);
      int64_t written = 0;
      if (bdf_ != nullptr && count > 0) {
        bdf_->Seek(int64_t(part.startBlock) * blockSize_);
        written = bdf_->Write(buffer.data() + from, count);
      }
      if (written != expected)
        throw Exception("TaaBufferLogArray.FlushBuffers - error writing data to blob file, xx = " +
                        std::to_string(written) + ", bc = " + std::to_string(expected));
      from += size_t(expected);
    }
  }
  writeRun();
  entries_.clear();
  buffers_.Clear();
  newest_.clear();
}

}  // namespace hf
