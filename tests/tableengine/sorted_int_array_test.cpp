#include "tableengine/sorted_int_array.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace hf {
namespace {

// Random sets, changes and removals against std::map, with sizes from empty
// to a few dozen entries (the record cache's range) and keys on both sides.
TEST(TaaSortedIntArray, BehavesLikeAMap) {
  std::mt19937 rng(7);
  TaaSortedIntArray array;
  std::map<int32_t, int32_t> model;
  for (int step = 0; step < 20000; ++step) {
    int32_t key = int32_t(rng() % 80) - 10;
    switch (rng() % 3) {
      case 0:
        if (model.size() < 60) {
          array.Set(key, step);
          model[key] = step;
        }
        break;
      case 1:
        array.Erase(key);
        model.erase(key);
        break;
      default:
        break;
    }
    auto it = model.find(key);
    ASSERT_EQ(array.Find(key), it == model.end() ? -1 : it->second) << "step " << step << " key " << key;
    ASSERT_EQ(array.Size(), model.size());
  }
}

}  // namespace
}  // namespace hf
