// The packed key fields the index check compares: a record unpacked again
// shows every byte a key comparison reads as the record had it, whatever
// its texts hold beyond their end, and free records keep only their mark.
#include "minitable/key_images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace hf {
namespace {

// Presence bytes 0..2; Titel S 6 at 3, Count I 4 at 9, Note S 8 at 13 (no key).
TableDefinition Definition() {
  TableDefinition def;
  for (auto [name, type, size, offset] :
       {std::tuple{"Titel", 'S', 6, 3}, {"Count", 'I', 4, 9}, {"Note", 'S', 8, 13}}) {
    TFieldDef f;
    f.name = name;
    f.type = type;
    f.size = int16_t(size);
    f.offset = int16_t(offset);
    def.fields.push_back(f);
  }
  def.recordLength = 21;
  TIndexDef byTitle, byCount;
  byTitle.keyFields[0] = 0;
  byTitle.keyCount = 1;
  byCount.keyFields[0] = 1;
  byCount.keyCount = 1;
  def.indexes = {byTitle, byCount};
  return def;
}

std::vector<uint8_t> Record(int titlePresence, const char* title, int countPresence, uint8_t count) {
  std::vector<uint8_t> r(21, 0x5A);  // what a key comparison must not read is not zero
  r[0] = uint8_t(titlePresence);
  r[1] = uint8_t(countPresence);
  r[2] = 1;
  std::memcpy(&r[3], title, std::strlen(title) + (std::strlen(title) < 6 ? 1 : 0));
  std::memset(&r[9], count, 4);
  return r;
}

TEST(KeyImages, UnpackShowsWhatKeyComparisonsRead) {
  const TableDefinition def = Definition();
  const std::vector<std::vector<uint8_t>> records = {
      Record(1, "abc", 1, 7),
      Record(1, "abcdeZ", 1, 8),  // no zero within the 5 bytes compared: "Z" is beyond them
      Record(0, "", 1, 9),        // a null title keeps no value
      Record(1, "", 0, 0),        // an empty title, a null count
  };
  KeyImages keys(def, int32_t(records.size()) + 1);
  keys.Add(records[0].data(), false);
  std::vector<uint8_t> freed(21, 0);
  freed[0] = 0xFF;
  keys.Add(freed.data(), true);
  for (size_t n = 1; n < records.size(); ++n) keys.Add(records[n].data(), false);

  ASSERT_EQ(keys.Count(), 5);
  EXPECT_EQ(keys.LiveCount(), 4);
  EXPECT_TRUE(keys.Free(1));
  const int32_t numbers[] = {0, 2, 3, 4};
  for (size_t i = 0; i < records.size(); ++i) {
    const std::vector<uint8_t>& want = records[i];
    std::vector<uint8_t> got(21, 0xEE);
    EXPECT_FALSE(keys.Free(numbers[i]));
    keys.Unpack(numbers[i], got.data());
    EXPECT_EQ(got[0], want[0]) << i;
    EXPECT_EQ(got[1], want[1]) << i;
    if (want[0] == 1) {
      const std::string title(reinterpret_cast<const char*>(&want[3]),
                              strnlen(reinterpret_cast<const char*>(&want[3]), 5));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&got[3]), title.size()), title) << i;
      if (title.size() < 5) {
        EXPECT_EQ(got[3 + title.size()], 0) << i;
      }
    }
    if (want[1] == 1) {
      EXPECT_EQ(std::memcmp(&got[9], &want[9], 4), 0) << i;
    }
    // The field no index keys on is left alone.
    EXPECT_EQ(got[2], 0xEE) << i;
    EXPECT_EQ(got[13], 0xEE) << i;
  }
}

}  // namespace
}  // namespace hf
