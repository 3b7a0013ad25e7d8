/*
 * Keeps a long sequence of record numbers in blocks, so that an insert or delete shifts one block
 * instead of the whole array. A Fenwick tree over the block sizes turns a position into a block
 * and an offset. Insert and Erase adjust the tree in place, while splits, joins and reassignment
 * rebuild it; tree_ and size_ must match blocks_ after each change. Apart from IteratorAt and
 * Insert, access by position needs a position below size_.
 */
#include "tableengine/record_number_array.h"

#include <algorithm>

namespace hf {

namespace {

// A block below this many entries joins a neighbour, so that deletes cannot
// leave many tiny blocks behind.
constexpr size_t kMinBlock = TRecordNumberArray::kBlockSize / 4;
// A block that outgrows this splits into halves of about kBlockSize, well clear of both limits.
constexpr size_t kMaxBlock = TRecordNumberArray::kBlockSize * 2;

}  // namespace

void TRecordNumberArray::clear() {
  blocks_.clear();
  RebuildCounts();
}

void TRecordNumberArray::Assign(const std::vector<int32_t>& values) {
  blocks_.clear();
  for (size_t at = 0; at < values.size(); at += kBlockSize) {
    size_t end = std::min(values.size(), at + kBlockSize);
    blocks_.emplace_back(values.begin() + long(at), values.begin() + long(end));
  }
  RebuildCounts();
}

std::vector<int32_t> TRecordNumberArray::Values() const {
  std::vector<int32_t> values;
  values.reserve(size_);
  for (const auto& b : blocks_) values.insert(values.end(), b.begin(), b.end());
  return values;
}

TRecordNumberArray::Place TRecordNumberArray::Locate(size_t pos) const {
  // Fenwick descent: the last block whose preceding entries number at most pos.
  size_t block = 0;
  size_t rest = pos;
  // With blocks of 3, 4 and 5 entries, position 8 first takes step 2 (7 entries, rest 1), then
  // refuses step 1 (5 > 1): block 2, offset 1.
  for (size_t step = topStep_; step > 0; step >>= 1) {
    size_t next = block + step;
    if (next <= blocks_.size() && size_t(tree_[next]) <= rest) {
      block = next;
      rest -= size_t(tree_[next]);
    }
  }
  return {block, rest};
}

TRecordNumberArray::const_iterator TRecordNumberArray::IteratorAt(size_t pos) const {
  if (pos >= size_) return end();
  Place p = Locate(pos);
  return {&blocks_, p.block, p.offset};
}

int32_t TRecordNumberArray::operator[](size_t pos) const {
  Place p = Locate(pos);
  return blocks_[p.block][p.offset];
}

void TRecordNumberArray::Set(size_t pos, int32_t value) {
  Place p = Locate(pos);
  blocks_[p.block][p.offset] = value;
}

void TRecordNumberArray::Insert(size_t pos, int32_t value) {
  if (blocks_.empty()) {
    blocks_.push_back({value});
    RebuildCounts();
    return;
  }
  // A position at or past the end appends to the last block.
  Place p = pos < size_ ? Locate(pos) : Place{blocks_.size() - 1, blocks_.back().size()};
  auto& b = blocks_[p.block];
  b.insert(b.begin() + long(p.offset), value);
  ++size_;
  AddToCount(p.block, 1);
  if (b.size() > kMaxBlock) Rebalance(p.block);
}

void TRecordNumberArray::Erase(size_t pos) {
  Place p = Locate(pos);
  auto& b = blocks_[p.block];
  b.erase(b.begin() + long(p.offset));
  --size_;
  AddToCount(p.block, -1);
  if (b.size() < kMinBlock) Rebalance(p.block);
}

void TRecordNumberArray::ReplaceValue(int32_t from, int32_t to) {
  // Block sizes do not change, so the counts stay right.
  for (auto& b : blocks_) std::replace(b.begin(), b.end(), from, to);
}

void TRecordNumberArray::Rebalance(size_t block) {
  auto& b = blocks_[block];
  if (b.size() > kMaxBlock) {
    std::vector<int32_t> upper(b.begin() + long(b.size() / 2), b.end());
    b.resize(b.size() / 2);
    blocks_.insert(blocks_.begin() + long(block) + 1, std::move(upper));
  } else if (b.empty()) {
    blocks_.erase(blocks_.begin() + long(block));
  } else if (blocks_.size() > 1) {
    // Join the smaller block with a neighbour; split again when that is too much.
    size_t left = block + 1 < blocks_.size() ? block : block - 1;
    auto& a = blocks_[left];
    auto& c = blocks_[left + 1];
    a.insert(a.end(), c.begin(), c.end());
    blocks_.erase(blocks_.begin() + long(left) + 1);
    if (blocks_[left].size() > kMaxBlock) {
      // The joined block is split in two by this call, which also rebuilds the counts.
      Rebalance(left);
      return;
    }
  } else {
    return;  // one small block is the whole array
  }
  RebuildCounts();
}

void TRecordNumberArray::AddToCount(size_t block, int64_t delta) {
  // i & (~i + 1) is the lowest set bit of i. With 8 blocks, a change in block 2 updates entries 3,
  // 4 and 8, the ones whose sums include it.
  for (size_t i = block + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
}

void TRecordNumberArray::RebuildCounts() {
  // O(blocks); it runs once per split or join, that is once per many changes.
  size_t n = blocks_.size();
  tree_.assign(n + 1, 0);
  size_ = 0;
  for (size_t i = 1; i <= n; ++i) {
    // Going upwards, an entry is complete before it is added to its parent, so one pass is enough.
    tree_[i] += int64_t(blocks_[i - 1].size());
    size_ += blocks_[i - 1].size();
    size_t parent = i + (i & (~i + 1));
    if (parent <= n) tree_[parent] += tree_[i];
  }
  topStep_ = 0;
  if (n > 0) {
    // The largest power of two not above the number of blocks, where Locate starts: 4 for 5
    // blocks.
    topStep_ = 1;
    while (topStep_ * 2 <= n) topStep_ *= 2;
  }
}

}  // namespace hf
