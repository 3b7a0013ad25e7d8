// The level-2 structures against a plain vector model: inserts and deletes
// that shift entries across 200-entry blocks, reopen, probes through THeader.
#include "minitable/second_index.h"

#include <gtest/gtest.h>

#include <random>

#include "common/exception.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

// Builds an entry whose contents all derive from its node number, so a misplaced or half-moved
// entry shows up. Prefix bytes wrap at 256: node 300 starts with 44.
Level2Entry E(int32_t node) {
  Level2Entry e;
  e.node = node;
  e.first = node * 10;
  for (int i = 0; i < kPrefixBytes; ++i) e.prefix[size_t(i)] = uint8_t(node + i);
  return e;
}

// Applies the same random changes to a T and to the vector model and compares them after each
// phase, then once more from the reopened file. Pass prefixes only for a T that stores them.
template <typename T>
void Exercise(bool prefixes) {
  test::TempDir dir;
  std::string name = dir.File("x.ma2");
  test::WriteFileBytes(name, "");
  // Reset leaves one entry in place, so the model starts with one too.
  std::vector<Level2Entry> model{Level2Entry{}};
  // A failed ASSERT leaves only this lambda; Exercise itself runs on.
  auto check = [&](TSecondIndex& l2) {
    ASSERT_EQ(l2.Count(), int32_t(model.size()));
    for (size_t k = 0; k < model.size(); ++k) {
      Level2Entry e = l2.GetEntry(int32_t(k));
      ASSERT_EQ(e.node, model[k].node) << k;
      ASSERT_EQ(e.first, model[k].first) << k;
      if (prefixes) {
        ASSERT_EQ(e.prefix, model[k].prefix) << k;
      }
    }
    // Probes agree with the model wherever they land.
    for (int32_t low = 0; low + 1 < int32_t(model.size()); low += 37) {
      Level2Probe p = l2.ProbeMiddle(low, int32_t(model.size()) - 1);
      ASSERT_GT(p.entry, low);
      ASSERT_EQ(p.first, model[size_t(p.entry)].first);
    }
  };
  // The fixed seed repeats the same positions on every run.
  std::mt19937 rng(3);
  {
    T l2;
    ASSERT_TRUE(l2.OpenFile(name, FileAccess::kReadWrite));
    l2.Reset();
    for (int i = 1; i <= 650; ++i) {
      // The extra 1 allows inserting after the last entry; the delete loop below has no such
      // position.
      size_t k = rng() % (model.size() + 1);
      l2.InsertEntry(int32_t(k), E(i));
      model.insert(model.begin() + long(k), E(i));
    }
    check(l2);
    for (int i = 0; i < 480; ++i) {
      size_t k = rng() % model.size();
      l2.DeleteEntry(int32_t(k));
      model.erase(model.begin() + long(k));
    }
    check(l2);
    l2.PutEntry(0, E(9999));
    model[0] = E(9999);
    // Finds the entry by its old node number and returns how many were changed.
    EXPECT_EQ(l2.RenumberNodes({model[5].node}, {4242}), 1);
    model[5].node = 4242;
    l2.Close();
  }
  T again;
  ASSERT_TRUE(again.OpenFile(name, FileAccess::kRead));
  again.Open();
  check(again);
  if (prefixes) {
    // One block besides the entries, plus one per 200 begun: 1 + 650 - 480 = 171 entries give 2
    // blocks, 8192 bytes.
    EXPECT_EQ(FileSize(name), int64_t(1 + (model.size() + 199) / 200) * 4096);
  }
}

TEST(SecondIndex, KeyBufferShiftsAcrossBlocks) {
  Exercise<TKeyBufSecondIndex>(true);
}
TEST(SecondIndex, SmallArrayWritesThrough) {
  Exercise<TIndex2V1>(false);
}

TEST(SecondIndex, BadEntryNumbersAreIndexErrors) {
  test::TempDir dir;
  std::string name = dir.File("y.ma2");
  test::WriteFileBytes(name, "");
  TKeyBufSecondIndex l2;
  ASSERT_TRUE(l2.OpenFile(name, FileAccess::kReadWrite));
  l2.Reset();
  try {
    // After Reset only entry 0 exists, so 3 is out of range.
    l2.GetEntry(3);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Index structure may be corrupted. Suggest rebuildidx L2 code 3");
  }
  TIndex2V1 v1;
  ASSERT_TRUE(v1.OpenFile(name, FileAccess::kReadWrite));
  v1.Reset();
  // Entry 1 is just past the single entry, the nearest number that must be refused.
  EXPECT_THROW(v1.DeleteEntry(1), Exception);
}

}  // namespace
}  // namespace hf
