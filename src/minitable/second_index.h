// The level-2 structure of an index: one entry per leaf node, in key order,
// naming the leaf's node and its first record (and, from FormatLevel 30, that
// record's 12-byte KeyPrefix). TIndex owns one and is its only caller; a search
// bisects these entries before it reads one leaf. Not thread-safe.
//
// TIndex2V1 (FormatLevel below 30), file ".m?2": an array of 8-byte entries,
// no header; entry count = file length / 8.
//   offset  size  meaning
//   0       4     node number of the leaf
//   4       4     record number of the leaf's first entry, -1 for an empty leaf
// The whole array is kept in memory and every change is written through.
//
// TKeyBufSecondIndex (FormatLevel 30 and above), file ".m?2" of 4096-byte
// blocks:
//   block 0:  offset 0, size 4: number of level-2 entries; the rest unused
//   block b (b >= 1): entries (b - 1) x 200 ... in slots of 20 bytes at
//            offsets 0..3999; bytes 4000..4095 unused
//   entry:   0  4   node number
//            4  4   first record number (-1 for an empty leaf)
//            8  12  KeyPrefix of the first record
// Only one block is cached; THeader keeps a copy of the first entry of every
// block, so a bisection touches few blocks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "minitable/table_journal.h"
#include "platform/file.h"

namespace hf {

inline constexpr int kPrefixBytes = 12;

struct Level2Entry {
  int32_t node = 2;
  int32_t first = -1;
  std::array<uint8_t, kPrefixBytes> prefix{};
};

struct Level2Probe {
  int32_t entry = 0;
  int32_t first = -1;
  std::array<uint8_t, kPrefixBytes> prefix{};
};

// TSecondIndex: an index's level-2 structure, one entry per leaf node; the two file layouts below derive.
class TSecondIndex {
 public:
  virtual ~TSecondIndex() = default;

  // Opens the level-2 file; false when it is missing or cannot be opened.
  // A file open for writing joins `journal` (when given) at once.
  virtual bool OpenFile(const std::string& name, FileAccess access, TableJournal* journal = nullptr) = 0;
  virtual void Close() = 0;
  virtual bool HasPrefixes() const = 0;

  // The nine operations, in slot order.
  virtual void Reset() = 0;
  virtual void Open() = 0;
  virtual void UpdateByNode(int32_t node, int32_t newNode, const uint8_t* prefix, int32_t first) = 0;
  virtual Level2Probe ProbeMiddle(int32_t low, int32_t high) = 0;
  virtual void DeleteEntry(int32_t k) = 0;
  virtual void InsertEntry(int32_t k, const Level2Entry& entry) = 0;
  virtual Level2Entry GetEntry(int32_t k) = 0;
  virtual void PutEntry(int32_t k, const Level2Entry& entry) = 0;
  virtual int RenumberNodes(const std::vector<int32_t>& oldNumbers,
                            const std::vector<int32_t>& newNumbers) = 0;

  int32_t Count() const { return count_; }
  int32_t Current() const { return current_; }

 protected:
  int32_t count_ = 0;
  int32_t current_ = 0;
};

// TIndex2V1: the level-2 file of version 1 (FormatLevel below 30), one array of 8-byte entries.
class TIndex2V1 : public TSecondIndex {
 public:
  static constexpr int kEntrySize = 8;

  bool OpenFile(const std::string& name, FileAccess access, TableJournal* journal = nullptr) override;
  void Close() override;
  bool HasPrefixes() const override { return false; }
  void Reset() override;
  void Open() override;
  void UpdateByNode(int32_t node, int32_t newNode, const uint8_t* prefix, int32_t first) override;
  Level2Probe ProbeMiddle(int32_t low, int32_t high) override;
  void DeleteEntry(int32_t k) override;
  void InsertEntry(int32_t k, const Level2Entry& entry) override;
  Level2Entry GetEntry(int32_t k) override;
  void PutEntry(int32_t k, const Level2Entry& entry) override;
  int RenumberNodes(const std::vector<int32_t>& oldNumbers, const std::vector<int32_t>& newNumbers) override;

 private:
  void Check(int32_t k) const;
  void WriteFrom(int32_t k);

  std::unique_ptr<File> file_;
  std::vector<std::pair<int32_t, int32_t>> entries_;
};

// The first entry of every block of a TKeyBufSecondIndex.
class THeader {
 public:
  void Resize(int32_t blocks);
  int32_t Blocks() const { return blocks_; }
  const Level2Entry& Get(int32_t block) const;
  void Put(int32_t block, const Level2Entry& entry);

 private:
  void Check(int32_t block) const;
  std::vector<Level2Entry> entries_;
  int32_t blocks_ = 0;
};

// TKeyBufSecondIndex: the level-2 file of 4096-byte blocks, entries with a key prefix (FormatLevel 30 on).
class TKeyBufSecondIndex : public TSecondIndex {
 public:
  static constexpr int kBlockSize = 4096;
  static constexpr int kEntriesPerBlock = 200;
  static constexpr int kEntrySize = 20;

  bool OpenFile(const std::string& name, FileAccess access, TableJournal* journal = nullptr) override;
  void Close() override;
  bool HasPrefixes() const override { return true; }
  void Reset() override;
  void Open() override;
  void UpdateByNode(int32_t node, int32_t newNode, const uint8_t* prefix, int32_t first) override;
  Level2Probe ProbeMiddle(int32_t low, int32_t high) override;
  void DeleteEntry(int32_t k) override;
  void InsertEntry(int32_t k, const Level2Entry& entry) override;
  Level2Entry GetEntry(int32_t k) override;
  void PutEntry(int32_t k, const Level2Entry& entry) override;
  int RenumberNodes(const std::vector<int32_t>& oldNumbers, const std::vector<int32_t>& newNumbers) override;

 private:
  void Check(int32_t k) const;
  void LoadBlock(int32_t block);  // block >= 1
  void StoreBlock();
  Level2Entry Slot(int32_t slot) const;
  void SetSlot(int32_t slot, const Level2Entry& entry);
  void WriteCount();
  int32_t BlocksFor(int32_t count) const { return (count + kEntriesPerBlock - 1) / kEntriesPerBlock; }

  std::unique_ptr<File> file_;
  std::vector<uint8_t> block_;
  int32_t cached_ = -1;
  THeader header_;
};

}  // namespace hf
