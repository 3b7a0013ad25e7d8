// TBlobFile: the blob file of a table (".blb"), its block chains and free-block
// list; TBlob: the in-memory copy of one blob field's value for the current
// record. Owned and called by TmtbDBEng only; not thread-safe.
//
// The file is a sequence of blocks of B bytes (B from the first four bytes);
// block addresses are byte offsets, multiples of B.
//
// Block 0 (file header):
//   offset  size   meaning
//   0       4      block size B
//   4       4      offset of the first free block, -1 none
//   8       B-8    zero (not interpreted)
//
// Every other block: a 24-byte header of six int32, then P = B - 24 payload
// bytes.
//   offset  used block                         free block
//   0       next block of the value, -1 last   -1
//   4       previous block, -1 first           -1
//   8       payload bytes used (P but last)    -1
//   12      owning record number (first block  -1
//           only; -1 in the others)
//   16      total length of the value          next free block, -1 last
//   20      0-based owning field number        -1
//
// A value of length L takes ceil(L / P) blocks; the last payload is zero-padded.
// Length 0 has no blocks (the field is null). Free blocks are listed in
// ascending order in memory and chained in that order on disk from block 0.
// The file grows five free blocks at a time and is compacted at close back to
// five spare blocks once more than ten are free.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "minitable/table_journal.h"
#include "platform/file.h"

namespace hf {

class TmtbDBEng;

// The cached value of one blob field.
class TBlob {
 public:
  enum State { kNotLoaded = 0, kLoaded = 1, kChanged = 2 };

  explicit TBlob(int field) : field_(field) {}

  int Field() const { return field_; }
  int32_t Record() const { return record_; }
  State GetState() const { return state_; }
  void SetState(State s) { state_ = s; }
  void SetRecord(int32_t r) { record_ = r; }
  void Reset() {
    state_ = kNotLoaded;
    record_ = -1;
  }

  std::vector<uint8_t>& Data() { return data_; }
  const std::vector<uint8_t>& Data() const { return data_; }
  // Stream operations (engine blob codes 1 to 4).
  int64_t Read(int64_t position, uint8_t* target, int64_t count) const;
  int64_t Write(int64_t position, const uint8_t* source, int64_t count);
  void Clear();
  int64_t Length() const { return int64_t(data_.size()); }

 private:
  int field_;
  int32_t record_ = -1;
  State state_ = kNotLoaded;
  std::vector<uint8_t> data_;
};

class TBlobFile {
 public:
  static constexpr int kHeaderSize = 24;
  static constexpr int kNext = 0;
  static constexpr int kPrev = 4;
  static constexpr int kUsed = 8;
  static constexpr int kOwner = 12;
  static constexpr int kTotal = 16;  // next free block in a free block
  static constexpr int kField = 20;
  static constexpr int kFirstFreeOffset = 4;
  static constexpr int kGrowBlocks = 5;
  static constexpr int kMaxFreeAtOpen = 10;
  static constexpr int kCompactAbove = 10;

  struct ValueInfo {
    int32_t owner = -1;
    int32_t total = 0;
    int32_t field = 0;
  };

  explicit TBlobFile(TmtbDBEng* engine) : engine_(engine) {}
  ~TBlobFile();

  // Raises EBlobError (file closed) on failure.
  // A file open for writing joins `journal` (when given) at once.
  void OpenBlobFile(const std::string& name, FileAccess access, TableJournal* journal = nullptr);
  // The compaction the close would run (before a journal commit).
  void CompactBeforeClose();
  // Compacts when writable and more than ten blocks are free; swallows errors.
  void CloseBlobFile();
  bool IsOpen() const { return file_ != nullptr; }
  void ClearBlobFile();
  // Creates an empty blob file of block size B: block 0 only (the clear operation).
  static void CreateEmpty(const std::string& name, int32_t blockSize);

  ValueInfo ReadValueInfo(int32_t first);
  void ReadValue(int32_t first, std::vector<uint8_t>& target);
  int32_t WriteNewValue(int32_t total, const uint8_t* data, int32_t record, int32_t field);
  int32_t RewriteValue(int32_t first, int32_t total, const uint8_t* data);
  void FreeValue(int32_t first);
  void SetOwner(int32_t first, int32_t record);

  int32_t BlockSize() const { return blockSize_; }
  const std::set<int32_t>& FreeBlocks() const { return free_; }
  // Compaction, also callable directly (tests); returns normally on success.
  void Compact();
  // Raises EBlobError: "Internal error in blob access - " + the file's name
  // + ": " + what is wrong.
  [[noreturn]] void Fail(const std::string& what) const;
  // " at offset N", for the texts of Fail.
  static std::string At(int64_t offset);

 private:
  struct Header {
    int32_t v[6];
  };
  void CheckOffset(int32_t offset) const;
  int64_t Length() const;
  Header ReadHeader(int32_t offset);
  void WriteHeader(int32_t offset, const Header& h);
  void WriteBlock(int32_t offset, const Header& h, const uint8_t* payload);
  void WriteFreeHeader(int32_t offset, int32_t nextFree);
  void WriteFirstFree(int32_t offset);
  void AddFreeBlocks();
  // Writes `count` bytes as new blocks whose headers carry `total`; the first
  // block gets `record` as owner and `prev` as previous block.
  int32_t WriteChainPart(const uint8_t* data, int32_t count, int32_t total, int32_t record, int32_t field,
                         int32_t prev);
  void FreeChainFrom(int32_t first);

  TmtbDBEng* engine_;
  std::string name_;
  std::unique_ptr<File> file_;
  int32_t blockSize_ = 0;
  int32_t payload_ = 0;
  bool readOnly_ = true;
  std::vector<uint8_t> block_;
  std::set<int32_t> free_;
};

}  // namespace hf
