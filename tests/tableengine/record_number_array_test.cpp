#include "tableengine/record_number_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace hf {
namespace {

void ExpectSame(const TRecordNumberArray& a, const std::vector<int32_t>& model) {
  ASSERT_EQ(a.size(), model.size());
  ASSERT_EQ(a.Values(), model);
  ASSERT_EQ(std::vector<int32_t>(a.begin(), a.end()), model);
  for (size_t pos : {size_t(0), model.size() / 3, model.size() - 1}) {
    if (pos >= model.size()) continue;
    ASSERT_EQ(a[pos], model[pos]) << pos;
    ASSERT_EQ(*a.IteratorAt(pos), model[pos]) << pos;
  }
}

// Random inserts, erases and sets against a flat vector, through growth past
// many block splits, shrinking to a few entries (joins, emptied blocks) and
// growing again; positions at both ends and inside.
TEST(TRecordNumberArray, FollowsAFlatArrayThroughSplitsAndJoins) {
  std::mt19937 rng(3);
  TRecordNumberArray a;
  std::vector<int32_t> model;
  auto at = [&](size_t extra) {
    size_t n = model.size() + extra;
    switch (rng() % 4) {
      case 0:
        return size_t(0);
      case 1:
        return n - 1;
      default:
        return size_t(rng() % n);
    }
  };
  struct Phase {
    int steps;
    int insertPercent;
  };
  for (Phase phase : {Phase{12000, 90}, Phase{14000, 5}, Phase{6000, 70}, Phase{9000, 20}}) {
    for (int s = 0; s < phase.steps; ++s) {
      int32_t v = int32_t(rng() % 100000);
      if (model.empty() || int(rng() % 100) < phase.insertPercent) {
        size_t pos = at(1);
        a.Insert(pos, v);
        model.insert(model.begin() + long(pos), v);
      } else if (rng() % 5 == 0) {
        size_t pos = at(0);
        a.Set(pos, v);
        model[pos] = v;
      } else {
        size_t pos = at(0);
        a.Erase(pos);
        model.erase(model.begin() + long(pos));
      }
      if (s % 997 == 0) ExpectSame(a, model);
    }
    ExpectSame(a, model);
  }

  // ReplaceValue renumbers every entry of one value, in whichever block; push_back appends.
  std::vector<int32_t> values3(3000);
  for (size_t i = 0; i < values3.size(); ++i) values3[i] = int32_t(i % 7);
  a.Assign(values3);
  a.ReplaceValue(3, 70);
  a.push_back(5);
  std::replace(values3.begin(), values3.end(), 3, 70);
  values3.push_back(5);
  ExpectSame(a, values3);

  // Assign replaces everything; clear empties it; an empty array iterates nothing.
  std::vector<int32_t> values(5000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = int32_t(values.size() - i);
  a.Assign(values);
  ExpectSame(a, values);
  EXPECT_EQ(a.back(), 1);
  a.clear();
  EXPECT_TRUE(a.empty());
  EXPECT_TRUE(a.begin() == a.end());
  EXPECT_TRUE(a.IteratorAt(0) == a.end());
}

}  // namespace
}  // namespace hf
