// The write-behind log of one table: record images and blob blocks waiting to
// be written to the .dat and .bdf files.
//
// Record and blob writes are collected here and written in one pass, in the
// order they were added, when a limit is reached (10000 entries, the byte
// limit of available memory / 20 + 1, or an entry older than 1000 ms) or when
// the table is flushed or closed. Reading a record looks here first, so a
// logged image is what readers see until it reaches the file.
//
// Owned by the table data manager, used under its lock.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "tableengine/blob_directory.h"
#include "tableengine/table_file.h"
#include "tableengine/tbl_context.h"

namespace hf {

// A growable list of byte buffers with their total size. The list grows by a
// step that starts at 10 and doubles up to 10000.
class TaaBuffersArray {
 public:
  int32_t Add(std::vector<uint8_t> buffer);
  const std::vector<uint8_t>& Buffer(int32_t i) const { return buffers_[size_t(i)]; }
  size_t Count() const { return buffers_.size(); }
  uint64_t TotalSize() const { return total_; }
  void Clear();

 private:
  std::vector<std::vector<uint8_t>> buffers_;
  uint64_t total_ = 0;
  size_t step_ = 10;
};

// TaaBufferLogArray: the table's write-behind log of record images and blob blocks.
class TaaBufferLogArray {
 public:
  static constexpr uint8_t kRecordEntry = 0;
  static constexpr uint8_t kBlobEntry = 1;
  static constexpr size_t kMaxEntries = 10000;
  static constexpr uint64_t kMaxAgeMs = 1000;

  struct Entry {
    uint64_t tick = 0;
    int32_t position = -1;  // record number, -1 for blob data
    uint8_t kind = kRecordEntry;
    int32_t buffer = -1;
    std::vector<TBlobPart> parts;  // blob data: the parts the buffer fills in order
  };

  // The files and the context stay owned by the caller; `bdf` may be null
  // for a table without blob fields. The context gives the byte limit and
  // the entries' age.
  TaaBufferLogArray(TableFile* dat, TableFile* bdf, int64_t dataOffset, int32_t recordSize, int32_t blockSize,
                    const TblContext& context);

  void SetLayout(int64_t dataOffset, int32_t recordSize, int32_t blockSize);

  // A record entry takes a copy of the image; a blob entry takes the buffer.
  void AddEntry(uint8_t kind, std::vector<uint8_t> buffer, std::vector<TBlobPart> parts, int32_t position);
  // The newest logged image of a record, or null.
  const uint8_t* FindRecord(int32_t recNo) const;

  size_t Count() const { return entries_.size(); }
  uint64_t Bytes() const { return buffers_.TotalSize(); }
  uint64_t ByteLimit() const { return byteLimit_; }

  // Flushes when a limit is reached; reports whether it flushed.
  bool FlushIfNeeded();
  // Writes every entry, each file's entries in the order they were added
  // (blob data before records; entries that continue each other in a file
  // in one write), then empties the log. Throws on a failed
  // write, leaving the entries in place.
  void FlushBuffers();
  // Drops every entry unwritten (what they would write is gone: the table
  // was emptied).
  void Discard();

 private:
  TableFile* dat_;
  TableFile* bdf_;
  const TblContext* context_;
  int64_t dataOffset_;
  int32_t recordSize_;
  int32_t blockSize_;
  uint64_t byteLimit_;
  std::vector<Entry> entries_;
  TaaBuffersArray buffers_;
  std::unordered_map<int32_t, size_t> newest_;  // record number -> entry
};

}  // namespace hf
