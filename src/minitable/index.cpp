/*
 * Searches and edits sorted runs of record numbers held in leaf nodes, with the level-2 entries
 * giving the leaves their order. Search picks a level-2 entry, then a place in its leaf, and
 * leaves the cursor there; Insert, Remove and ReplaceRecordNumber act at that cursor, so it must
 * be placed first. One decoded leaf is kept in leaf_ under leafNode_, where -1 means nothing valid
 * is held. Insert and Remove adjust the leaf counts, the total and the saved cursor as they go.
 * Free nodes are tracked in memory, and their full chain is written back before the file closes.
 */
#include "minitable/index.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"
#include "minitable/mtb_errors.h"
#include "minitable/table_definition.h"
#include "platform/large_page_memory.h"
#include "platform/scratch_memory.h"

namespace hf {

// ---- TInd1FOps --------------------------------------------------------------

TInd1FOps::TInd1FOps(bool largeNodes)
    : nodeSize_(largeNodes ? kLargeNode : kSmallNode),
      maxEntries_(largeNodes ? kLargeEntries : kSmallEntries) {
  nodeBytes_.assign(size_t(nodeSize_), 0);
}

void TInd1FOps::Corrupt() const {
  throw EViduDoDBError(mtb_text::kIndexCorrupt);
}

bool TInd1FOps::OpenNodeFile(const std::string& name, FileAccess access, TableJournal* journal) {
  file_ = File::Open(name, access, FileShare::kDenyNone, FileCreation::kOpenExisting);
  if (!file_) return false;
  if (journal) journal->Enlist(file_.get());
  writable_ = access == FileAccess::kReadWrite;
  int64_t size = file_->Size();
  if (size / nodeSize_ > INT32_MAX) return false;
  nodeCount_ = int32_t(size / nodeSize_);
  return true;
}

void TInd1FOps::CloseNodeFile() {
  file_.reset();
  freeNodes_.clear();
  nodeCount_ = 0;
}

void TInd1FOps::ReadNodeBytes(int32_t node, uint8_t* bytes) {
  if (!file_ || node < 0 || node >= nodeCount_) Corrupt();
  if (file_->ReadAt(int64_t(node) * nodeSize_, bytes, nodeSize_) != nodeSize_) Corrupt();
}

void TInd1FOps::WriteNodeBytes(int32_t node, const uint8_t* bytes) {
  // The node just past the end is accepted and extends the file by one; a higher number would
  // leave a gap and is refused.
  if (!file_ || node < 0 || node > nodeCount_) Corrupt();
  if (file_->WriteAt(int64_t(node) * nodeSize_, bytes, nodeSize_) != nodeSize_) Corrupt();
  if (node == nodeCount_) ++nodeCount_;
}

void TInd1FOps::DecodeLeaf(const uint8_t* bytes, Leaf& leaf) const {
  // One slot more than a node can store, so that Insert can place the overflowing entry first and
  // split afterwards.
  leaf.records.resize(size_t(maxEntries_ + 1));
  leaf.prefixes.resize(size_t(maxEntries_ + 1) * kKeyPrefixSize);
  leaf.count = GetI32(bytes);
  if (leaf.count < 0 || leaf.count > maxEntries_) Corrupt();
  for (int32_t i = 0; i < leaf.count; ++i) leaf.records[size_t(i)] = GetI32(bytes + 4 + 4 * i);
  if (nodeSize_ == kLargeNode)
    std::memcpy(leaf.prefixes.data(), bytes + kLargePrefixOffset, size_t(leaf.count) * kKeyPrefixSize);
}

void TInd1FOps::EncodeLeaf(const Leaf& leaf, int32_t from, int32_t count, uint8_t* bytes) const {
  std::memset(bytes, 0, size_t(nodeSize_));
  PutI32(bytes, count);
  for (int32_t i = 0; i < count; ++i) PutI32(bytes + 4 + 4 * i, leaf.records[size_t(from + i)]);
  if (nodeSize_ == kLargeNode)
    std::memcpy(bytes + kLargePrefixOffset, &leaf.prefixes[size_t(from) * kKeyPrefixSize],
                size_t(count) * kKeyPrefixSize);
}

void TInd1FOps::WriteFreeHeaderNode(int32_t node, int32_t count, int32_t next) {
  std::vector<uint8_t> b(size_t(nodeSize_), 0);
  PutI32(b.data(), count);
  PutI32(b.data() + 4, next);
  WriteNodeBytes(node, b.data());
}

void TInd1FOps::LoadFreeNodes() {
  freeNodes_.clear();
  ReadNodeBytes(0, nodeBytes_.data());
  int32_t count = GetI32(nodeBytes_.data());
  int32_t node = GetI32(nodeBytes_.data() + 4);
  std::vector<bool> seen(size_t(nodeCount_), false);
  // A link outside 2 to nodeCount_ - 1 ends the walk quietly, -1 included, and so does reaching
  // the header's count. A list cut short this way upsets the node balance that
  // CheckAndRebuildFreeNodes tests.
  for (int32_t i = 0; i < count && node >= 2 && node < nodeCount_; ++i) {
    if (seen[size_t(node)]) Corrupt();
    seen[size_t(node)] = true;
    freeNodes_.push_back(node);
    ReadNodeBytes(node, nodeBytes_.data());
    node = GetI32(nodeBytes_.data() + 4);
  }
}

void TInd1FOps::RewriteFreeChain() {
  // Ascending order makes AllocateNode take low nodes first. Free nodes 9, 4 and 6 become a header
  // with count 3 and first node 4, then 4 links to 6, 6 to 9 and 9 to -1.
  std::sort(freeNodes_.begin(), freeNodes_.end());
  for (size_t i = 0; i < freeNodes_.size(); ++i)
    WriteFreeHeaderNode(freeNodes_[i], 0, i + 1 < freeNodes_.size() ? freeNodes_[i + 1] : -1);
  WriteFreeHeaderNode(0, int32_t(freeNodes_.size()), freeNodes_.empty() ? -1 : freeNodes_.front());
}

int32_t TInd1FOps::AllocateNode() {
  if (freeNodes_.empty()) {
    int32_t first = nodeCount_;
    if (first > INT32_MAX - kGrowNodes) Corrupt();
    // The file grows by four nodes in one write, already chained to each other. With nodeCount_ 10
    // the new nodes are 10 to 13, 13 links to -1, and 10 is handed out below.
    std::vector<uint8_t> b(size_t(nodeSize_) * kGrowNodes, 0);
    for (int i = 0; i < kGrowNodes; ++i)
      PutI32(&b[size_t(i) * size_t(nodeSize_) + 4], i + 1 < kGrowNodes ? first + i + 1 : -1);
    if (file_->WriteAt(int64_t(first) * nodeSize_, b.data(), int64_t(b.size())) != int64_t(b.size()))
      Corrupt();
    nodeCount_ += kGrowNodes;
    for (int i = 0; i < kGrowNodes; ++i) freeNodes_.push_back(first + i);
  }
  int32_t node = freeNodes_.front();
  freeNodes_.pop_front();
  WriteFreeHeaderNode(0, int32_t(freeNodes_.size()), freeNodes_.empty() ? -1 : freeNodes_.front());
  return node;
}

void TInd1FOps::ReleaseNode(int32_t node) {
  if (std::find(freeNodes_.begin(), freeNodes_.end(), node) != freeNodes_.end()) Corrupt();
  // The node is linked to the old first node before it becomes the new first; the reverse order
  // would link it to itself.
  WriteFreeHeaderNode(node, 0, freeNodes_.empty() ? -1 : freeNodes_.front());
  freeNodes_.push_front(node);
  WriteFreeHeaderNode(0, int32_t(freeNodes_.size()), node);
}

// ---- TIndex -----------------------------------------------------------------

TIndex::TIndex(int number, int formatLevel, TIndexKeys* keys)
    : TInd1FOps(formatLevel >= 30), number_(number), prefixes_(formatLevel >= 30), keys_(keys) {
  if (prefixes_)
    level2_ = std::make_unique<TKeyBufSecondIndex>();
  else
    level2_ = std::make_unique<TIndex2V1>();
  leaf_.records.resize(size_t(maxEntries_ + 1));
  leaf_.prefixes.resize(size_t(maxEntries_ + 1) * kKeyPrefixSize);
}

TIndex::~TIndex() {
  Close();
}

void TIndex::ResetCursor() {
  cursor_ = Cursor{};
  saved_ = false;
}

void TIndex::Open(const std::string& nodeFile, const std::string& level2File, bool writable,
                  TableJournal* journal) {
  FileAccess access = writable ? FileAccess::kReadWrite : FileAccess::kRead;
  if (!level2_->OpenFile(level2File, access, journal)) Corrupt();
  level2_->Open();
  if (!OpenNodeFile(nodeFile, access, journal)) Corrupt();
  if (nodeCount_ < 3) Corrupt();
  if (keys_) scratch_.assign(size_t(std::max(keys_->KeyRecordLength(), 1)), 0);
  leafNode_ = -1;
  LoadFreeNodes();
  if (writable_) {
    CheckAndRebuildFreeNodes();
    if (int(freeNodes_.size()) >= kCompactFrom) CompactNodeFile();
  }
  LoadLeafCounts();
  ResetCursor();
}

void TIndex::Close() {
  // The chain must go out while the file is still open. Errors are swallowed because the
  // destructor also runs Close, and an exception leaving a destructor would end the program.
  if (file_ && writable_) {
    try {
      RewriteFreeChain();
    } catch (...) {
    }
  }
  CloseNodeFile();
  if (level2_) level2_->Close();
  leafCounts_.Assign(0);
  total_ = 0;
  leafNode_ = -1;
  ResetCursor();
}

void TIndex::Reset() {
  std::vector<uint8_t> b(size_t(nodeSize_), 0);
  // The same bytes serve three nodes: count 0 followed by -1 reads as an empty free list in node
  // 0, as no free records in a status node 1, and as an empty leaf in node 2.
  PutI32(b.data() + 4, -1);
  nodeCount_ = std::min<int32_t>(nodeCount_, 3);
  for (int32_t n = 0; n < 3; ++n) {
    if (n > nodeCount_) nodeCount_ = n;
    WriteNodeBytes(n, b.data());
  }
  if (!file_->SetSize(int64_t(3) * nodeSize_)) Corrupt();
  nodeCount_ = 3;
  freeNodes_.clear();
  level2_->Reset();
  leafNode_ = -1;
  LoadLeafCounts();
  ResetCursor();
}

void TIndex::CreateEmpty(const std::string& nodeFile, const std::string& level2File, int formatLevel) {
  for (const std::string& name : {nodeFile, level2File}) {
    auto f = File::Open(name, FileAccess::kReadWrite, FileShare::kDenyNone, FileCreation::kCreateAlways);
    if (!f) throw Exception("Cannot create " + name);
  }
  TIndex index(0, formatLevel, nullptr);
  if (!index.level2_->OpenFile(level2File, FileAccess::kReadWrite) ||
      !index.OpenNodeFile(nodeFile, FileAccess::kReadWrite))
    throw Exception("Cannot create " + nodeFile);
  index.Reset();
  index.CloseNodeFile();
  index.level2_->Close();
}

void TIndex::CheckAndRebuildFreeNodes() {
  // Nodes 0 and 1 plus one leaf per level-2 entry must account for whatever is not free. With 9
  // nodes, 3 free and 4 entries, 9 - 3 = 4 + 2 and the list is kept.
  if (nodeCount_ - int32_t(freeNodes_.size()) == level2_->Count() + 2) return;
  RebuildFreeNodesByScan();
  RewriteFreeChain();
}

void TIndex::RebuildFreeNodesByScan() {
  std::vector<bool> used(size_t(nodeCount_), false);
  for (int32_t k = 0; k < level2_->Count(); ++k) {
    int32_t node = level2_->GetEntry(k).node;
    if (node >= 0 && node < nodeCount_) used[size_t(node)] = true;
  }
  freeNodes_.clear();
  for (int32_t n = 2; n < nodeCount_; ++n) {
    if (used[size_t(n)]) continue;
    ReadNodeBytes(n, nodeBytes_.data());
    // A node that no entry names but that still has a count is left out of the free list, so
    // AllocateNode does not hand it out. The node balance then fails, and CompactNodeFile leaves
    // the file alone.
    if (GetI32(nodeBytes_.data()) == 0) freeNodes_.push_back(n);
  }
}

// Moves leaves from the end of the file into free nodes nearer its start and cuts the file,
// keeping four nodes free. With 20 nodes, 10 of them free, and 8 entries, target is 20 - 10 + 4 =
// 14, so leaves in nodes 14 to 19 move below 14.
void TIndex::CompactNodeFile() {
  RebuildFreeNodesByScan();
  if (int(freeNodes_.size()) <= kGrowNodes) return;
  int32_t free = int32_t(freeNodes_.size());
  if (nodeCount_ - free != level2_->Count() + 2) return;
  int32_t target = nodeCount_ - free + kGrowNodes;
  std::vector<bool> isFree(size_t(nodeCount_), false);
  for (int32_t n : freeNodes_) isFree[size_t(n)] = true;
  std::deque<int32_t> below;
  for (int32_t n : freeNodes_)
    if (n < target) below.push_back(n);
  std::sort(below.begin(), below.end());
  std::vector<int32_t> oldNumbers, newNumbers;
  for (int32_t n = target; n < nodeCount_; ++n) {
    if (isFree[size_t(n)]) continue;
    if (below.empty()) Corrupt();
    int32_t to = below.front();
    below.pop_front();
    ReadNodeBytes(n, nodeBytes_.data());
    WriteNodeBytes(to, nodeBytes_.data());
    oldNumbers.push_back(n);
    newNumbers.push_back(to);
  }
  // Level 2 must name the new nodes before the old ones are cut off, or its entries would point
  // past the end of the file.
  if (!oldNumbers.empty()) level2_->RenumberNodes(oldNumbers, newNumbers);
  freeNodes_.assign(below.begin(), below.end());
  if (!file_->SetSize(int64_t(target) * nodeSize_)) Corrupt();
  nodeCount_ = target;
  leafNode_ = -1;
  RewriteFreeChain();
}

void TIndex::LoadLeafCounts() {
  leafCounts_.Assign(size_t(level2_->Count()));
  total_ = 0;
  ScanLeaves([&](int32_t entry, const uint8_t* node) {
    const int32_t count = GetI32(node);
    leafCounts_.Set(size_t(entry), count);
    total_ += count;
  });
}

void TIndex::ScanLeaves(const std::function<void(int32_t entry, const uint8_t* node)>& visit) {
  const int32_t entries = level2_->Count();
  std::vector<std::pair<int32_t, int32_t>> byNode;  // (node, level-2 entry)
  byNode.reserve(size_t(entries));
  for (int32_t k = 0; k < entries; ++k) {
    const int32_t node = level2_->GetEntry(k).node;
    if (node < 2 || node >= nodeCount_) Corrupt();
    byNode.push_back({node, k});
  }
  // Pairs sort by node, which gives one forward pass over the file; the entry travels along so the
  // visitor still knows the leaf's place in key order.
  std::sort(byNode.begin(), byNode.end());
  if (byNode.empty()) return;
  const int32_t perRun =
      std::min(int32_t(kScanRunBytes / size_t(nodeSize_)), nodeCount_ - byNode.front().first);
  ScratchMemory run(size_t(perRun) * size_t(nodeSize_));
  for (size_t i = 0; i < byNode.size();) {
    const int32_t first = byNode[i].first;
    const int32_t count = std::min(perRun, nodeCount_ - first);
    const int64_t bytes = int64_t(count) * nodeSize_;
    if (!file_ || file_->ReadAt(int64_t(first) * nodeSize_, run.Data(), bytes) != bytes) Corrupt();
    for (; i < byNode.size() && byNode[i].first < first + count; ++i) {
      const uint8_t* node = run.Data() + size_t(byNode[i].first - first) * size_t(nodeSize_);
      const int32_t held = GetI32(node);
      if (held < 0 || held > maxEntries_) Corrupt();
      visit(byNode[i].second, node);
    }
  }
}

void TIndex::RecordsInKeyOrder(std::vector<int32_t>& records) {
  // Turns the leaf counts into start offsets, so leaves read in file order can be written straight
  // to their final place. Counts 3, 2 and 4 give offsets 0, 3 and 5 and a total of 9.
  std::vector<size_t> start(leafCounts_.size());
  size_t total = 0;
  for (size_t k = 0; k < start.size(); ++k) {
    start[k] = total;
    total += size_t(leafCounts_[k]);
  }
  ResizeOnLargePages(records, total);
  ScanLeaves([&](int32_t entry, const uint8_t* node) {
    const int32_t count = GetI32(node);
    // The leaf as the open counted it: the files are not written meanwhile.
    if (count != leafCounts_[size_t(entry)]) Corrupt();
    for (int32_t i = 0; i < count; ++i) records[start[size_t(entry)] + size_t(i)] = GetI32(node + 4 + 4 * i);
  });
}

std::vector<int32_t> TIndex::LeafNodes() {
  std::vector<int32_t> nodes;
  for (int32_t k = 0; k < level2_->Count(); ++k) nodes.push_back(level2_->GetEntry(k).node);
  return nodes;
}

void TIndex::LoadLeaf(int32_t entry) {
  int32_t node = level2_->GetEntry(entry).node;
  if (node < 2 || node >= nodeCount_) Corrupt();
  leafEntry_ = entry;
  // The cache is keyed by node because inserting or deleting entries shifts entry numbers while
  // the nodes stay put.
  if (node == leafNode_) return;
  // Marked invalid until decoding succeeds, so that a failed read does not leave half a leaf under
  // the old number.
  leafNode_ = -1;
  ReadNodeBytes(node, nodeBytes_.data());
  DecodeLeaf(nodeBytes_.data(), leaf_);
  leafNode_ = node;
}

void TIndex::WriteLeaf() {
  EncodeLeaf(leaf_, 0, leaf_.count, nodeBytes_.data());
  WriteNodeBytes(leafNode_, nodeBytes_.data());
}

// A prefix that differs settles the order without reading the record; 0 is undecided and costs a
// record read and a full key comparison.
int TIndex::CompareWith(const uint8_t* key, int32_t record, const uint8_t* prefix) {
  if (prefixes_ && prefix) {
    int c = keys_->ComparePrefix(number_, key, prefix);
    if (c != 0) return c;
  }
  // If the read throws, scratch_ may be half filled; -1 keeps LastReadImage from offering it.
  lastRead_ = -1;
  keys_->ReadKeyRecord(record, scratch_.data());
  lastRead_ = record;
  return keys_->CompareKeys(number_, key, scratch_.data());
}

bool TIndex::Search(const uint8_t* key, int32_t* record) {
  lastRead_ = -1;
  try {
    int32_t n = level2_->Count();
    if (n <= 0) Corrupt();
    bool found = false;
    int32_t k = 0;
    Level2Entry e0 = level2_->GetEntry(0);
    if (n > 1 && e0.first != -1) {
      int32_t low = 0, high = n - 1;
      // Narrows to the last leaf whose first key is not above the key, or to leaf 0. Since low may
      // be set to the probed entry itself, ProbeMiddle must return an entry above low or the loop
      // would not end.
      while (low < high) {
        Level2Probe p = level2_->ProbeMiddle(low, high);
        int c = CompareWith(key, p.first, p.prefix.data());
        if (c == 0) {
          low = p.entry;
          found = true;
          break;
        }
        if (c < 0)
          high = p.entry - 1;
        else
          low = p.entry;
      }
      k = low;
    }
    LoadLeaf(k);
    // Positions count from 1. For keys 10, 20, 30 and a search for 25, mid 2 moves lo to 3, mid 3
    // moves hi to 2, and lo = 3 is where 25 belongs. A search for 40 ends at lo = 4, one past the
    // leaf, and *record becomes -1.
    int32_t lo = 1, hi = leaf_.count;
    while (lo <= hi) {
      int32_t mid = (lo + hi) / 2;
      int c =
          CompareWith(key, leaf_.records[size_t(mid - 1)], &leaf_.prefixes[size_t(mid - 1) * kKeyPrefixSize]);
      if (c > 0) {
        lo = mid + 1;
      } else if (c < 0) {
        hi = mid - 1;
      } else {
        lo = mid;
        found = true;
        break;
      }
    }
    cursor_ = {k, lo};
    *record = lo <= leaf_.count ? leaf_.records[size_t(lo - 1)] : -1;
    return found;
  } catch (const Exception&) {
    throw Exception(mtb_text::kTableCorrupt);
  }
}

// Compares no keys: the caller must have placed the cursor where the new key belongs, as Search
// does, or the order breaks.
void TIndex::Insert(int32_t record, const uint8_t* prefix) {
  try {
    int32_t k = cursor_.entry;
    int32_t p = cursor_.position;
    LoadLeaf(k);
    int32_t count = leaf_.count;
    if (p < 1 || p > count + 1) Corrupt();
    int32_t at = p - 1;
    std::memmove(&leaf_.records[size_t(at + 1)], &leaf_.records[size_t(at)], size_t(count - at) * 4);
    std::memmove(&leaf_.prefixes[size_t(at + 1) * kKeyPrefixSize],
                 &leaf_.prefixes[size_t(at) * kKeyPrefixSize], size_t(count - at) * kKeyPrefixSize);
    leaf_.records[size_t(at)] = record;
    if (prefix)
      std::memcpy(&leaf_.prefixes[size_t(at) * kKeyPrefixSize], prefix, kKeyPrefixSize);
    else
      std::memset(&leaf_.prefixes[size_t(at) * kKeyPrefixSize], 0, kKeyPrefixSize);
    leaf_.count = ++count;
    ++total_;
    if (saved_ && savedCursor_.entry == k && savedCursor_.position > p) ++savedCursor_.position;
    // Level 2 repeats the first record and prefix of a leaf, and Search steers by them, so a new
    // first entry must be copied there. In an empty index this also replaces the -1 that marks it
    // empty.
    if (p == 1) {
      Level2Entry e = level2_->GetEntry(k);
      e.first = record;
      std::memcpy(e.prefix.data(), &leaf_.prefixes[0], kKeyPrefixSize);
      level2_->PutEntry(k, e);
    }
    if (count > maxEntries_) {
      // A leaf of 250 that overflows to 251 keeps 125 and moves 126; a small one of 7 reaches 8
      // and splits 4 and 4.
      int32_t keep = (maxEntries_ + 1) / 2;
      int32_t moved = count - keep;
      int32_t node = leafNode_;
      int32_t newNode = AllocateNode();
      std::vector<uint8_t> bytes(static_cast<size_t>(nodeSize_));
      EncodeLeaf(leaf_, keep, moved, bytes.data());
      WriteNodeBytes(newNode, bytes.data());
      Level2Entry e;
      e.node = newNode;
      e.first = leaf_.records[size_t(keep)];
      std::memcpy(e.prefix.data(), &leaf_.prefixes[size_t(keep) * kKeyPrefixSize], kKeyPrefixSize);
      leaf_.count = keep;
      leafNode_ = node;
      WriteLeaf();
      leafCounts_.Set(size_t(k), keep);
      level2_->InsertEntry(k + 1, e);
      leafCounts_.Insert(size_t(k) + 1, moved);
      if (saved_) {
        if (savedCursor_.entry == k && savedCursor_.position > keep)
          savedCursor_ = {k + 1, savedCursor_.position - keep};
        else if (savedCursor_.entry > k)
          ++savedCursor_.entry;
      }
      // Keeps the cursor on the inserted record: position 130 with keep 125 becomes position 5 of
      // the next leaf.
      if (cursor_.position > keep) cursor_ = {k + 1, cursor_.position - keep};
      leafEntry_ = -1;
      return;
    }
    WriteLeaf();
    leafCounts_.Set(size_t(k), count);
  } catch (const Exception&) {
    leafNode_ = -1;
    throw EViduDoDBError(mtb_text::kIndexCorrupt);
  }
}

void TIndex::Remove() {
  try {
    int32_t k = cursor_.entry;
    int32_t p = cursor_.position;
    LoadLeaf(k);
    int32_t count = leaf_.count;
    if (p < 1 || p > count) Corrupt();
    int32_t at = p - 1;
    std::memmove(&leaf_.records[size_t(at)], &leaf_.records[size_t(at + 1)], size_t(count - at - 1) * 4);
    std::memmove(&leaf_.prefixes[size_t(at) * kKeyPrefixSize],
                 &leaf_.prefixes[size_t(at + 1) * kKeyPrefixSize], size_t(count - at - 1) * kKeyPrefixSize);
    leaf_.count = --count;
    --total_;
    int32_t entries = level2_->Count();
    bool lastLeaf = k == entries - 1;
    if (saved_ && savedCursor_.entry == k && savedCursor_.position > p) --savedCursor_.position;
    // A sole leaf is kept even when empty, so that the index still has a node and a level-2 entry
    // to insert into.
    if (count > 0 || entries == 1) {
      WriteLeaf();
      leafCounts_.Set(size_t(k), count);
      if (p == 1) {
        Level2Entry e = level2_->GetEntry(k);
        e.first = count > 0 ? leaf_.records[0] : -1;
        if (count > 0)
          std::memcpy(e.prefix.data(), &leaf_.prefixes[0], kKeyPrefixSize);
        else
          e.prefix.fill(0);
        level2_->PutEntry(k, e);
      }
      if (saved_ && savedCursor_.entry == k && savedCursor_.position > count && count > 0) {
        if (lastLeaf)
          savedCursor_.position = count;
        else
          savedCursor_ = {k + 1, 1};
      }
      return;
    }
    int32_t node = leafNode_;
    // The cached copy is dropped with its node; otherwise LoadLeaf could return the old entries
    // once the node is used for another leaf.
    leafNode_ = -1;
    ReleaseNode(node);
    level2_->DeleteEntry(k);
    leafCounts_.Erase(size_t(k));
    if (saved_) {
      if (savedCursor_.entry == k) {
        if (lastLeaf)
          savedCursor_ = {k - 1, leafCounts_[size_t(k - 1)]};
        else
          savedCursor_ = {k, 1};
      } else if (savedCursor_.entry > k) {
        --savedCursor_.entry;
      }
    }
    // Leaves the cursor where the following entry now is: the next leaf has just taken number k,
    // and if none followed, the place is one past the end of the new last leaf. Leaf k - 1 exists
    // because a sole leaf has returned above.
    if (lastLeaf)
      cursor_ = {k - 1, leafCounts_[size_t(k - 1)] + 1};
    else
      cursor_ = {k, 1};
  } catch (const Exception&) {
    leafNode_ = -1;
    throw EViduDoDBError(mtb_text::kIndexCorrupt);
  }
}

// Swaps the number in place without moving the entry or changing its prefix, so the new record
// must have the same key.
void TIndex::ReplaceRecordNumber(int32_t record) {
  LoadLeaf(cursor_.entry);
  int32_t p = cursor_.position;
  if (p < 1 || p > leaf_.count) Corrupt();
  leaf_.records[size_t(p - 1)] = record;
  WriteLeaf();
  if (p == 1) {
    Level2Entry e = level2_->GetEntry(cursor_.entry);
    e.first = record;
    level2_->PutEntry(cursor_.entry, e);
  }
}

int32_t TIndex::First() {
  int32_t n = level2_->Count();
  for (int32_t k = 0; k < n; ++k) {
    LoadLeaf(k);
    if (leaf_.count > 0) {
      cursor_ = {k, 1};
      return leaf_.records[0];
    }
  }
  cursor_ = {0, 1};
  return -1;
}

int32_t TIndex::Last() {
  int32_t n = level2_->Count();
  for (int32_t k = n - 1; k >= 0; --k) {
    LoadLeaf(k);
    if (leaf_.count > 0) {
      cursor_ = {k, leaf_.count};
      return leaf_.records[size_t(leaf_.count - 1)];
    }
  }
  cursor_ = {0, 1};
  return -1;
}

int32_t TIndex::Next() {
  LoadLeaf(cursor_.entry);
  if (cursor_.position < leaf_.count) {
    ++cursor_.position;
    return leaf_.records[size_t(cursor_.position - 1)];
  }
  // At the end of the index this returns -1 and the cursor stays where it was, since
  // FirstRecordAfter moves it just when it finds a record.
  return FirstRecordAfter(cursor_.entry);
}

int32_t TIndex::FirstRecordAfter(int32_t entry) {
  int32_t n = level2_->Count();
  for (int32_t k = entry + 1; k < n; ++k) {
    LoadLeaf(k);
    if (leaf_.count > 0) {
      cursor_ = {k, 1};
      return leaf_.records[0];
    }
  }
  return -1;
}

int32_t TIndex::Prior() {
  LoadLeaf(cursor_.entry);
  // Also steps back from one past the end: with 4 entries and position 5, this returns the fourth.
  if (cursor_.position > 1 && cursor_.position - 1 <= leaf_.count) {
    --cursor_.position;
    return leaf_.records[size_t(cursor_.position - 1)];
  }
  for (int32_t k = cursor_.entry - 1; k >= 0; --k) {
    LoadLeaf(k);
    if (leaf_.count > 0) {
      cursor_ = {k, leaf_.count};
      return leaf_.records[size_t(leaf_.count - 1)];
    }
  }
  return -1;
}

int32_t TIndex::CurrentRecordNumber() {
  if (cursor_.entry < 0 || cursor_.entry >= level2_->Count()) return -1;
  LoadLeaf(cursor_.entry);
  if (cursor_.position < 1 || cursor_.position > leaf_.count) return -1;
  return leaf_.records[size_t(cursor_.position - 1)];
}

// Remove can leave the cursor one past the end of its leaf; the entry that follows is then the
// first of the next non-empty leaf.
int32_t TIndex::RecordAtOrAfter() {
  int32_t r = CurrentRecordNumber();
  if (r != -1) return r;
  return FirstRecordAfter(cursor_.entry);
}

int32_t TIndex::RecordBefore() {
  return Prior();
}

// The result counts from 1: after leaves of 100 and 50 entries, position 7 of the third leaf gives
// 157.
int32_t TIndex::AbsolutePosition() const {
  size_t before = std::min(size_t(std::max(cursor_.entry, 0)), leafCounts_.size());
  return int32_t(leafCounts_.Before(before)) + cursor_.position;
}

void TIndex::SaveCursor() {
  savedCursor_ = cursor_;
  saved_ = true;
}

int32_t TIndex::RestoreCursor() {
  if (!saved_) return -1;
  cursor_ = savedCursor_;
  return CurrentRecordNumber();
}

TableStatus TIndex::ReadTableStatus() {
  ReadNodeBytes(1, nodeBytes_.data());
  if (leafNode_ == 1) leafNode_ = -1;
  const uint8_t* b = nodeBytes_.data();
  return {GetI32(b), GetI32(b + 4), GetI32(b + 8), GetI32(b + 12), GetI32(b + 16)};
}

void TIndex::WriteTableStatus(const TableStatus& s) {
  uint8_t b[20];
  PutI32(b, s.freeRecords);
  PutI32(b + 4, s.firstFree);
  PutI32(b + 8, s.nextAutoInc);
  PutI32(b + 12, s.changeCounter);
  PutI32(b + 16, s.reserved);
  // Writes the 20 bytes at the start of node 1, whose offset is one node size; the rest of the
  // node is untouched.
  if (!file_ || nodeCount_ < 2 || file_->WriteAt(nodeSize_, b, 20) != 20) Corrupt();
}

// ---- TMiniTableIndex ----------------------------------------------------------

int TMiniTableIndex::OpenAll(const std::string& definitionFile, int count, int formatLevel, bool writable,
                             TIndexKeys* keys, TableJournal* journal) {
  CloseAll();
  openFailure_.clear();
  try {
    // All indexes are constructed before the first is opened, and one failed open closes the whole
    // set, so a table does not run with part of its indexes.
    for (int n = 0; n < count; ++n) items_.push_back(std::make_unique<TIndex>(n, formatLevel, keys));
    for (int n = 0; n < count; ++n)
      items_[size_t(n)]->Open(NodeFileName(definitionFile, n), Level2FileName(definitionFile, n), writable,
                              journal);
  } catch (const std::exception& e) {
    openFailure_ = e.what();
    CloseAll();
    return -1;
  } catch (...) {
    CloseAll();
    return -1;
  }
  // With count 0 this changes nothing and the call still reports success.
  Select(0);
  return 1;
}

void TMiniTableIndex::CloseAll() {
  for (auto& i : items_) i->Close();
  items_.clear();
  selected_ = 0;
}

void TMiniTableIndex::WriteFreeChains() {
  for (auto& i : items_) i->WriteFreeChain();
}

void TMiniTableIndex::ResetAll() {
  for (auto& i : items_) i->Reset();
}

void TMiniTableIndex::Select(int n) {
  // A number out of range is ignored and the former selection stays.
  if (n < 0 || n >= Count()) return;
  for (auto& i : items_) i->SetSelected(false);
  items_[size_t(n)]->SetSelected(true);
  selected_ = n;
}

}  // namespace hf
