/*
 * Keeps the size and block runs of a table's blob values, and converts the whole directory to and
 * from its byte image. A record number leads through map_ to the record's first header in
 * headers_, with its other blob fields following. FreeValue moves runs to free_, and ChooseBlocks
 * takes them from there before extending totalBlocks_. Only block numbers are handled here; no
 * file is read or written. Decode does not set totalBlocks_, so SetTotalBlocks must be called
 * before blocks are chosen.
 */
#include "tableengine/blob_directory.h"

#include <algorithm>

#include "common/byte_order.h"
#include "common/exception.h"
#include "common/short_string.h"
#include "platform/large_page_memory.h"

namespace hf {

namespace {
[[noreturn]] void Damaged(const std::string& what) {
  throw Exception("The blob directory is damaged: " + what);
}

// Makes room for `count` elements and an eighth more: an update appends a
// few thousand records to a table, and a vector that grows past its room
// moves all of it (for a million records, a hundred megabytes written twice).
// On large pages where the system has them.
template <class T>
void ReserveForAppends(std::vector<T>& v, size_t count) {
  // 800 elements get room for 1924: 800, plus 100, plus 1024.
  ReserveOnLargePages(v, count + count / 8 + 1024);
}
}  // namespace

// totalBlocks_ stays as it is, so new blocks go on from the old end until SetTotalBlocks changes
// it.
void TBlobDirectory::Reset() {
  headers_.clear();
  map_.clear();
  free_.clear();
}

// The reference points into headers_ and must not be used after AddRecord, Reset, Encode or
// Decode, which may move or replace the headers.
TBlobHeader& TBlobDirectory::Header(int32_t recNo, int32_t blobField) {
  if (recNo < 0 || size_t(recNo) >= map_.size() || blobField < 0 || blobField >= fieldCount_)
    throw Exception("The blob directory has no header for record " + std::to_string(recNo) + ", blob field " +
                    std::to_string(blobField));
  // With two blob fields and a map of {4, 2}, record 0, field 1 is headers_[5].
  return headers_[size_t(map_[size_t(recNo)]) + size_t(blobField)];
}

void TBlobDirectory::AddRecord() {
  // New headers go at the very end, past unused ones of deleted records, so the index is the size
  // before the resize and not necessarily the record number times fieldCount_.
  map_.push_back(int32_t(headers_.size()));
  headers_.resize(headers_.size() + size_t(fieldCount_));
}

void TBlobDirectory::DeleteRecord(int32_t recNo) {
  // Checked here as well as in Header, because with no blob fields the loop calls nothing, and
  // back() needs a non-empty map.
  if (recNo < 0 || size_t(recNo) >= map_.size())
    throw Exception("The blob directory has no record " + std::to_string(recNo));
  for (int32_t f = 0; f < fieldCount_; ++f) {
    TBlobHeader& h = Header(recNo, f);
    if (h.storedSize > 0) FreeValue(h);
  }
  // The last record takes the number recNo, so record order changes: deleting record 0 turns {0,
  // 2, 4} into {4, 2}. Deleting the last record just drops its entry.
  map_[size_t(recNo)] = map_.back();
  map_.pop_back();
}

void TBlobDirectory::FreeValue(TBlobHeader& header) {
  for (const auto& part : header.parts) {
    // A run of no blocks, such as ChooseBlocks gives for a request of 0 with no free runs, holds
    // nothing to reuse. Neighbouring runs are not joined.
    if (part.blockCount > 0) free_.push_back(part);
  }
  header.parts.clear();
  header.storedSize = 0;
  header.size = 0;
}

// The header's old parts are forgotten, not freed, so a value being replaced needs FreeValue
// first. The caller also sets storedSize: while it is 0, DeleteRecord does not free the runs and
// Encode drops them.
std::vector<TBlobPart> TBlobDirectory::ChooseBlocks(TBlobHeader& header, int32_t blocks) {
  header.parts.clear();
  if (free_.empty()) {
    header.parts.push_back({int32_t(totalBlocks_), blocks});
    totalBlocks_ += blocks;
    return header.parts.ToVector();
  }
  int32_t needed = blocks;
  while (needed > 0 && !free_.empty()) {
    TBlobPart& run = free_.back();
    // With free runs {10, 4} and {50, 2}, a request for 5 blocks takes {50, 2} whole, then {10,
    // 3}, and leaves {13, 1} free.
    if (run.blockCount > needed) {
      header.parts.push_back({run.startBlock, needed});
      run.startBlock += needed;
      run.blockCount -= needed;
      needed = 0;
    } else {
      // run refers into free_, so it is copied and counted before pop_back removes it.
      header.parts.push_back(run);
      needed -= run.blockCount;
      free_.pop_back();
    }
  }
  if (needed > 0) {
    header.parts.push_back({int32_t(totalBlocks_), needed});
    totalBlocks_ += needed;
  }
  return header.parts.ToVector();
}

std::vector<uint8_t> TBlobDirectory::Encode() {
  if (map_.empty()) free_.clear();
  // Headers in map order, leaving out those of deleted records. Only a
  // deletion moves a record's headers out of place; otherwise those of
  // deleted records can only trail the live ones.
  const size_t live = map_.size() * size_t(fieldCount_);
  // With two fields, {0, 2, 4} is in place and only the tail is cut; {4, 2} is not, and the
  // headers are moved into a new vector.
  bool inPlace = true;
  for (size_t r = 0; r < map_.size() && inPlace; ++r) inPlace = map_[r] == int32_t(r * size_t(fieldCount_));
  if (inPlace) {
    headers_.resize(live);
  } else {
    std::vector<TBlobHeader> ordered;
    ordered.reserve(live);
    for (size_t r = 0; r < map_.size(); ++r) {
      for (int32_t f = 0; f < fieldCount_; ++f)
        ordered.push_back(std::move(headers_[size_t(map_[r]) + size_t(f)]));
      // Changed only after this record's headers were moved out, since the old value located them.
      map_[r] = int32_t(r * size_t(fieldCount_));
    }
    headers_ = std::move(ordered);
  }
  // Headers without stored bytes lose their parts before the parts are counted, so that the
  // computed size matches what is written below.
  for (TBlobHeader& h : headers_) {
    if (h.storedSize <= 0) {
      h.storedSize = 0;
      h.size = 0;
      h.parts.clear();
    }
  }

  size_t partCount = 0;
  for (const auto& h : headers_) partCount += h.parts.size();
  size_t size =
      kBlobFileHeaderSize + headers_.size() * kBlobHeaderSize + (partCount + free_.size()) * kBlobPartSize;
  std::vector<uint8_t> image;
  ResizeOnLargePages(image, size);
  uint8_t* p = image.data();
  PutI32(p, blockSize_);
  PutI32(p + 4, int32_t(free_.size()));
  PutI32(p + 8, fieldCount_);
  PutI32(p + 12, int32_t(map_.size()));
  PutF64(p + 16, version_);
  size_t headerAt = kBlobFileHeaderSize;
  // Headers and part lists are filled side by side by two cursors. With two headers the lists
  // begin at 24 + 2 * 32 = 88, and if the first header has one part, the second's list is at 96.
  size_t partAt = kBlobFileHeaderSize + headers_.size() * kBlobHeaderSize;
  for (const auto& h : headers_) {
    uint8_t* q = p + headerAt;
    PutI32(q, int32_t(h.parts.size()));
    PutI32(q + 4, int32_t(partAt));
    PutI32(q + 8, h.storedSize);
    PutI32(q + 12, h.size);
    WriteShortString({q + 16, 16}, 15, h.checkText.View());
    headerAt += kBlobHeaderSize;
    for (const auto& part : h.parts) {
      PutI32(p + partAt, part.startBlock);
      PutI32(p + partAt + 4, part.blockCount);
      partAt += kBlobPartSize;
    }
  }
  // The free list must come last: its offset is not stored, and Decode finds it by counting back
  // from the end.
  for (const auto& part : free_) {
    PutI32(p + partAt, part.startBlock);
    PutI32(p + partAt + 4, part.blockCount);
    partAt += kBlobPartSize;
  }
  return image;
}

// The image is read into local variables and the members are assigned after the last check, so an
// image found damaged leaves the directory as it was.
void TBlobDirectory::Decode(std::span<const uint8_t> image) {
  if (image.size() < kBlobFileHeaderSize) Damaged("the header is cut short");
  const uint8_t* p = image.data();
  int32_t blockSize = GetI32(p);
  int32_t freeRuns = GetI32(p + 4);
  int32_t fieldCount = GetI32(p + 8);
  int32_t recordCount = GetI32(p + 12);
  double version = GetF64(p + 16);
  if (blockSize <= 0) Damaged("block size " + std::to_string(blockSize));
  if (freeRuns < 0 || fieldCount < 0 || recordCount < 0) Damaged("negative counts");
  if (fieldCount == 0 && recordCount > 0) Damaged("records without blob fields");
  uint64_t headerBytes = uint64_t(recordCount) * uint64_t(fieldCount) * kBlobHeaderSize;
  if (kBlobFileHeaderSize + headerBytes > image.size()) Damaged("the blob headers are cut short");
  uint64_t freeBytes = uint64_t(freeRuns) * kBlobPartSize;
  if (kBlobFileHeaderSize + headerBytes + freeBytes > image.size()) Damaged("the free list is cut short");

  // Checks the values only; the code around each call makes sure that the 8 bytes lie inside the
  // image.
  auto readPart = [&](size_t at) {
    TBlobPart part{GetI32(p + at), GetI32(p + at + 4)};
    if (part.startBlock < 0 || part.blockCount < 0) Damaged("a block run is negative");
    return part;
  };
  // Room for the records an update appends beyond these, so that appending
  // does not move every header (see ReserveForAppends).
  std::vector<TBlobHeader> headers;
  ReserveForAppends(headers, size_t(recordCount) * size_t(fieldCount));
  headers.resize(size_t(recordCount) * size_t(fieldCount));
  for (size_t i = 0; i < headers.size(); ++i) {
    const uint8_t* q = p + kBlobFileHeaderSize + i * kBlobHeaderSize;
    int32_t partCount = GetI32(q);
    int32_t partOffset = GetI32(q + 4);
    TBlobHeader& h = headers[i];
    h.storedSize = GetI32(q + 8);
    h.size = GetI32(q + 12);
    // A length byte above 15 is cut to 15, the room the field has after it.
    h.checkText = std::string_view(reinterpret_cast<const char*>(q + 17), std::min<size_t>(q[16], 15));
    if (partCount < 0) Damaged("a part count is negative");
    if (partCount > 0) {
      // The end is computed in 64 bits: 600,000,000 parts take 4,800,000,000 bytes, more than 32
      // bits can hold.
      if (partOffset < 0 || uint64_t(partOffset) + uint64_t(partCount) * kBlobPartSize > image.size())
        Damaged("a part list lies outside the image");
      for (int32_t k = 0; k < partCount; ++k)
        h.parts.push_back(readPart(size_t(partOffset) + size_t(k) * kBlobPartSize));
    }
  }
  std::vector<TBlobPart> freeList;
  size_t freeAt = image.size() - size_t(freeBytes);
  for (int32_t k = 0; k < freeRuns; ++k) freeList.push_back(readPart(freeAt + size_t(k) * kBlobPartSize));

  blockSize_ = blockSize;
  fieldCount_ = fieldCount;
  version_ = version;
  headers_ = std::move(headers);
  free_ = std::move(freeList);
  map_.clear();
  ReserveForAppends(map_, size_t(recordCount));
  map_.resize(size_t(recordCount));
  // Headers in an image are in record order, so the map starts without gaps: {0, 2, 4} for three
  // records of two fields.
  for (size_t r = 0; r < map_.size(); ++r) map_[r] = int32_t(r * size_t(fieldCount));
}

}  // namespace hf
