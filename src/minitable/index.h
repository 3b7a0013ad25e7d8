// The indexes of a table: TInd1FOps owns one node file, TIndex is one index
// (node file, level-2 structure, leaf counts and index cursor), and
// TMiniTableIndex holds all indexes of an open table and which is selected.
// Called by TmtbDBEng only; not thread-safe.
//
// Every index is a sorted sequence of record numbers, ordered by its key
// fields and, among equal keys, by the key fields of index 0. It is cut into
// leaf nodes; the level-2 structure (second_index.h) lists them in order.
//
// Node file ".m?1": nodes of one size numbered from 0.
//   FormatLevel < 30:  32-byte nodes, M = 7 entries per leaf
//     0     4    entry count
//     4     28   M record numbers
//   FormatLevel >= 30: 4096-byte nodes, M = 250 entries per leaf
//     0     4    entry count
//     4     1000 M record numbers
//     1024  3000 M KeyPrefixes of 12 bytes (entry k at 1024 + 12k)
//   Entries beyond the count, and the remaining bytes, are not significant.
//
//   node 0   free-node header: 0..3 number of free nodes, 4..7 first free node (-1 none)
//   node 1   index 0: the TableStatusNode; other indexes: written like node 0, unused
//   node 2.. leaves and free nodes; a free node has count 0 and the next free
//            node at 4..7 (-1 last); the chain starts at node 0
//
// TableStatusNode (node 1 of index 0), five int32:
//   0   number of free records in the data file
//   4   first free record number (-1 none)
//   8   next AutoInc value
//   12  change counter
//   16  reserved, carried unchanged
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "minitable/leaf_counts.h"
#include "minitable/second_index.h"
#include "platform/file.h"

namespace hf {

// What an index needs from its table: key comparisons and record reads.
class TIndexKeys {
 public:
  virtual ~TIndexKeys() = default;
  // Key comparison of two record images for `index`, ties broken by index 0.
  virtual int CompareKeys(int index, const uint8_t* a, const uint8_t* b) = 0;
  // Key image against a stored KeyPrefix; 0 means undecided.
  virtual int ComparePrefix(int index, const uint8_t* key, const uint8_t* prefix) = 0;
  virtual void ReadKeyRecord(int32_t record, uint8_t* target) = 0;
  virtual int32_t KeyRecordLength() const = 0;
};

struct TableStatus {
  int32_t freeRecords = 0;
  int32_t firstFree = -1;
  int32_t nextAutoInc = 0;
  int32_t changeCounter = 0;
  int32_t reserved = 0;
};

// The node file of one index: node I/O, the free-node list and compaction.
class TInd1FOps {
 public:
  static constexpr int kSmallNode = 32;
  static constexpr int kSmallEntries = 7;
  static constexpr int kLargeNode = 4096;
  static constexpr int kLargeEntries = 250;
  static constexpr int kLargePrefixOffset = 1024;
  static constexpr int kGrowNodes = 4;
  static constexpr int kCompactFrom = 6;

  explicit TInd1FOps(bool largeNodes);
  virtual ~TInd1FOps() = default;

  int NodeSize() const { return nodeSize_; }
  int MaxEntries() const { return maxEntries_; }
  int32_t NodeCount() const { return nodeCount_; }
  const std::deque<int32_t>& FreeNodes() const { return freeNodes_; }

 protected:
  struct Leaf {
    int32_t count = 0;
    std::vector<int32_t> records;   // M + 1
    std::vector<uint8_t> prefixes;  // (M + 1) x 12
  };

  bool OpenNodeFile(const std::string& name, FileAccess access, TableJournal* journal = nullptr);
  void CloseNodeFile();
  void ReadNodeBytes(int32_t node, uint8_t* bytes);
  void WriteNodeBytes(int32_t node, const uint8_t* bytes);
  void DecodeLeaf(const uint8_t* bytes, Leaf& leaf) const;
  void EncodeLeaf(const Leaf& leaf, int32_t from, int32_t count, uint8_t* bytes) const;
  void WriteFreeHeaderNode(int32_t node, int32_t count, int32_t next);
  void LoadFreeNodes();
  void RewriteFreeChain();
  int32_t AllocateNode();
  void ReleaseNode(int32_t node);
  [[noreturn]] void Corrupt() const;

  std::unique_ptr<File> file_;
  bool writable_ = false;
  int nodeSize_;
  int maxEntries_;
  int32_t nodeCount_ = 0;
  std::deque<int32_t> freeNodes_;
  std::vector<uint8_t> nodeBytes_;
};

class TIndex : public TInd1FOps {
 public:
  struct Cursor {
    int32_t entry = 0;
    int32_t position = 1;
  };

  TIndex(int number, int formatLevel, TIndexKeys* keys);
  ~TIndex() override;

  // Opens the node and level-2 files; throws on failure.
  void Open(const std::string& nodeFile, const std::string& level2File, bool writable,
            TableJournal* journal = nullptr);
  // Writes the free-node chain as the close would (before a journal commit).
  void WriteFreeChain() {
    if (file_ && writable_) RewriteFreeChain();
  }
  void Close();
  // Empties the index: nodes 0, 1, 2 and one level-2 entry (node 2, -1).
  void Reset();
  // Creates an empty index on disk (table writer): the same code as Reset.
  static void CreateEmpty(const std::string& nodeFile, const std::string& level2File, int formatLevel);

  bool UsesPrefixes() const { return prefixes_; }
  int Number() const { return number_; }

  // Positions the cursor at the key (exact match, or the first entry greater);
  // returns whether any probe compared equal and the record there (-1 past
  // the end of the leaf).
  bool Search(const uint8_t* key, int32_t* record);
  void Insert(int32_t record, const uint8_t* prefix);
  void Remove();
  void ReplaceRecordNumber(int32_t record);

  int32_t First();
  int32_t Last();
  int32_t Next();
  int32_t Prior();
  int32_t CurrentRecordNumber();
  // The record at the cursor, or at the first entry of the following leaves
  // when the cursor stands past the end of its leaf; -1 at the end.
  int32_t RecordAtOrAfter();
  // The record before the cursor position (for "at or before" lookups).
  int32_t RecordBefore();
  int32_t AbsolutePosition() const;
  int32_t EntryCount() const { return total_; }
  const Cursor& CurrentCursor() const { return cursor_; }

  void SaveCursor();
  int32_t RestoreCursor();
  // Restores the saved cursor without reading its leaf.
  void RestoreCursorQuiet() {
    if (saved_) cursor_ = savedCursor_;
  }
  bool HasSavedCursor() const { return saved_; }
  void SetSelected(bool s) { selected_ = s; }

  TableStatus ReadTableStatus();
  void WriteTableStatus(const TableStatus& status);

  int32_t Level2Count() const { return level2_ ? level2_->Count() : 0; }
  const TLeafCounts& LeafCounts() const { return leafCounts_; }
  // The record image the last search read for a comparison, when it was `record`.
  const uint8_t* LastReadImage(int32_t record) const {
    return lastRead_ == record && record >= 0 ? scratch_.data() : nullptr;
  }
  // Test hook: the nodes of the leaves in level-2 order.
  std::vector<int32_t> LeafNodes();
  // Every entry's record number in key order (the check of the indexes),
  // read from the node file in large runs, not a read per leaf.
  void RecordsInKeyOrder(std::vector<int32_t>& records);

 private:
  // The bytes of a run of the node file read by ScanLeaves: one large page,
  // so that a node file of 1 000 000 entries takes a dozen reads.
  static constexpr size_t kScanRunBytes = size_t(2) << 20;

  void LoadLeaf(int32_t entry);
  // Calls `visit` with every level-2 entry and the bytes of its leaf node,
  // reading the node file front to back in runs of kScanRunBytes: the leaves
  // in key order lie all over the file, and a read per leaf costs a system
  // call each. Throws (Corrupt) when an entry names no leaf node or a leaf
  // holds more entries than a node can.
  void ScanLeaves(const std::function<void(int32_t entry, const uint8_t* node)>& visit);
  // Moves the cursor to the first entry of the first non-empty leaf after
  // level-2 entry `entry` and returns its record; -1 when there is none.
  int32_t FirstRecordAfter(int32_t entry);
  void WriteLeaf();
  int CompareWith(const uint8_t* key, int32_t record, const uint8_t* prefix);
  void CheckAndRebuildFreeNodes();
  void RebuildFreeNodesByScan();
  void CompactNodeFile();
  void LoadLeafCounts();
  void ResetCursor();

  int number_;
  bool prefixes_;
  TIndexKeys* keys_;
  std::unique_ptr<TSecondIndex> level2_;
  Leaf leaf_;
  int32_t leafNode_ = -1;   // node held in leaf_
  int32_t leafEntry_ = -1;  // level-2 entry of leaf_
  TLeafCounts leafCounts_;
  int32_t total_ = 0;
  Cursor cursor_;
  Cursor savedCursor_;
  bool saved_ = false;
  bool selected_ = false;
  std::vector<uint8_t> scratch_;
  int32_t lastRead_ = -1;
};

class TMiniTableIndex {
 public:
  // 1 on success, -1 on failure (every index closed again; OpenFailure
  // gives the error's text).
  int OpenAll(const std::string& definitionFile, int count, int formatLevel, bool writable, TIndexKeys* keys,
              TableJournal* journal = nullptr);
  const std::string& OpenFailure() const { return openFailure_; }
  void WriteFreeChains();
  void CloseAll();
  void ResetAll();
  void Select(int n);
  int Selected() const { return selected_; }
  TIndex& Item(int n) { return *items_[size_t(n)]; }
  int Count() const { return int(items_.size()); }

 private:
  std::vector<std::unique_ptr<TIndex>> items_;
  int selected_ = 0;
  std::string openFailure_;
};

}  // namespace hf
