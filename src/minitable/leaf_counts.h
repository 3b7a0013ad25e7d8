// TLeafCounts: the entry count of every leaf of an index, in level-2 order,
// with a Fenwick tree over them so that the absolute position of a cursor
// (the entries of all leaves before its own) costs O(log L) for L leaves
// instead of a sum over them on every post and move.
//
// Set is O(log L); Insert and Erase (a leaf split or freed, once per many
// posts) rebuild the tree in O(L), as the level-2 file's own shift does.
// Owned by TIndex; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hf {

class TLeafCounts {
 public:
  // n leaves, each empty.
  void Assign(size_t n) {
    counts_.assign(n, 0);
    Rebuild();
  }
  size_t size() const { return counts_.size(); }
  int32_t operator[](size_t k) const { return counts_[k]; }
  void Set(size_t k, int32_t count) {
    int64_t delta = int64_t(count) - counts_[k];
    counts_[k] = count;
    for (size_t i = k + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
  }
  void Insert(size_t k, int32_t count) {
    counts_.insert(counts_.begin() + long(k), count);
    Rebuild();
  }
  void Erase(size_t k) {
    counts_.erase(counts_.begin() + long(k));
    Rebuild();
  }
  // The entries of leaves 0 .. k - 1 (k <= size()).
  int64_t Before(size_t k) const {
    int64_t sum = 0;
    for (size_t i = k; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
  }

 private:
  void Rebuild() {
    tree_.assign(counts_.size() + 1, 0);
    for (size_t i = 1; i < tree_.size(); ++i) {
      tree_[i] += counts_[i - 1];
      size_t parent = i + (i & (~i + 1));
      if (parent < tree_.size()) tree_[parent] += tree_[i];
    }
  }

  std::vector<int32_t> counts_;
  std::vector<int64_t> tree_;  // 1-based
};

}  // namespace hf
