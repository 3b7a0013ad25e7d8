// TaaSortedIntArray: a small map from integer keys to integer values kept as
// one sorted array, for the record cache's page-number-to-slot map (at most
// a few dozen entries, looked up on every record fetch: a binary search over
// one block of memory, no allocation once it has grown).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace hf {

// TaaSortedIntArray: a small integer-to-integer map kept as one sorted array.
class TaaSortedIntArray {
 public:
  size_t Size() const { return items_.size(); }
  void Clear() { items_.clear(); }

  // The value of key, or `missing`.
  int32_t Find(int32_t key, int32_t missing = -1) const {
    size_t at = LowerBound(key);
    return at < items_.size() && items_[at].first == key ? items_[at].second : missing;
  }
  void Set(int32_t key, int32_t value) {
    size_t at = LowerBound(key);
    if (at < items_.size() && items_[at].first == key)
      items_[at].second = value;
    else
      items_.insert(items_.begin() + long(at), {key, value});
  }
  void Erase(int32_t key) {
    size_t at = LowerBound(key);
    if (at < items_.size() && items_[at].first == key) items_.erase(items_.begin() + long(at));
  }

 private:
  using Item = std::pair<int32_t, int32_t>;
  // The first item whose key is not below key; the halving step picks its
  // half without a branch (the array is small and searched all the time).
  size_t LowerBound(int32_t key) const {
    const Item* base = items_.data();
    size_t n = items_.size();
    while (n > 1) {
      size_t half = n / 2;
      base = base[half - 1].first < key ? base + half : base;
      n -= half;
    }
    size_t at = size_t(base - items_.data());
    return n == 1 && base->first < key ? at + 1 : at;
  }

  std::vector<Item> items_;
};

}  // namespace hf
