// TaaSortedIntArray: a small map from integer keys to integer values kept as
// one sorted array, for the record cache's page-number-to-slot map (at most
// a few dozen entries, looked up on every record fetch: a binary search over
// one block of memory, no allocation once it has grown).
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace hf {

class TaaSortedIntArray {
 public:
  size_t Size() const { return items_.size(); }
  void Clear() { items_.clear(); }

  // The value of key, or `missing`.
  int32_t Find(int32_t key, int32_t missing = -1) const {
    auto it = LowerBound(key);
    return it != items_.end() && it->first == key ? it->second : missing;
  }
  void Set(int32_t key, int32_t value) {
    auto it = LowerBound(key);
    if (it != items_.end() && it->first == key)
      it->second = value;
    else
      items_.insert(it, {key, value});
  }
  void Erase(int32_t key) {
    auto it = LowerBound(key);
    if (it != items_.end() && it->first == key) items_.erase(it);
  }

 private:
  using Item = std::pair<int32_t, int32_t>;
  std::vector<Item>::const_iterator LowerBound(int32_t key) const {
    return std::lower_bound(items_.begin(), items_.end(), key, [](const Item& a, int32_t k) { return a.first < k; });
  }
  std::vector<Item>::iterator LowerBound(int32_t key) {
    return std::lower_bound(items_.begin(), items_.end(), key, [](const Item& a, int32_t k) { return a.first < k; });
  }

  std::vector<Item> items_;
};

}  // namespace hf
