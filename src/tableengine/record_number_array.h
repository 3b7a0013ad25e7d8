// TRecordNumberArray: the record numbers of one index in key order, as the
// table's indexes hold them in memory.
//
// The .idx file stores each index as one flat array, but a flat array in
// memory makes every insert and delete move the tail of the array: a post
// into a table of M records would cost O(M). Here the sequence is cut into
// blocks of at most 2 x kBlockSize entries, and a Fenwick tree over the block
// sizes finds the block of any position. So:
//
//   At(pos), Set, Insert, Erase   O(log M) plus a move inside one block
//   iteration (begin .. end)      O(1) per entry
//   Assign, Values                O(M) (load, sort, save)
//
// The positions are those of the flat array it stands for, so every search
// over it visits the same entries and every change leaves the same sequence.
//
//   TRecordNumberArray a;
//   a.Assign({4, 0, 2});
//   a.Insert(1, 7);       // 4 7 0 2
//   a.Erase(0);           // 7 0 2
//
// Owned by TTableIndexes (one per index) and by each dataset for the records
// it shows; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace hf {

class TRecordNumberArray {
 public:
  // Entries per block after Assign; a block splits beyond twice this.
  static constexpr size_t kBlockSize = 1024;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = int32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const int32_t*;
    using reference = const int32_t&;

    const_iterator() = default;
    reference operator*() const { return (*blocks_)[block_][offset_]; }
    const_iterator& operator++() {
      if (++offset_ == (*blocks_)[block_].size()) {
        ++block_;
        offset_ = 0;
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const const_iterator& o) const { return block_ == o.block_ && offset_ == o.offset_; }

   private:
    friend class TRecordNumberArray;
    const_iterator(const std::vector<std::vector<int32_t>>* blocks, size_t block, size_t offset)
        : blocks_(blocks), block_(block), offset_(offset) {}
    const std::vector<std::vector<int32_t>>* blocks_ = nullptr;
    size_t block_ = 0;
    size_t offset_ = 0;
  };

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear();

  int32_t operator[](size_t pos) const;
  int32_t back() const { return blocks_.back().back(); }
  void Set(size_t pos, int32_t value);
  // REQUIRES: pos <= size() for Insert, pos < size() for Erase.
  void Insert(size_t pos, int32_t value);
  void Erase(size_t pos);
  void push_back(int32_t value) { Insert(size_, value); }
  // Every entry `from` becomes `to` (a walk over the whole sequence).
  void ReplaceValue(int32_t from, int32_t to);

  // Replaces the whole sequence.
  void Assign(const std::vector<int32_t>& values);
  // The whole sequence as one flat array.
  std::vector<int32_t> Values() const;

  // Iterators from position pos (pos == size() gives end()).
  const_iterator IteratorAt(size_t pos) const;
  const_iterator begin() const { return {&blocks_, 0, 0}; }
  const_iterator end() const { return {&blocks_, blocks_.size(), 0}; }

 private:
  struct Place {
    size_t block;
    size_t offset;
  };
  // The block holding position pos and the offset inside it. REQUIRES: pos < size().
  Place Locate(size_t pos) const;
  void AddToCount(size_t block, int64_t delta);
  // Splits an overfull block or merges a small one into a neighbour.
  void Rebalance(size_t block);
  void RebuildCounts();

  std::vector<std::vector<int32_t>> blocks_;  // no block is empty
  std::vector<int64_t> tree_;                 // Fenwick tree over the block sizes, 1-based
  size_t topStep_ = 0;                        // the highest power of two <= blocks_.size()
  size_t size_ = 0;
};

}  // namespace hf
