// The blob file: block chains, the free list, rewrite in place, compaction.
#include <gtest/gtest.h>

#include "common/byte_order.h"
#include "minitable/mtb_errors.h"
#include "support/temp_dir.h"
#include "table_helpers.h"

namespace hf {
namespace {

using test::CheatSchema;
using test::Image;
using test::TempDir;

constexpr int kBlock = 64;
// Each block starts with a header of six 32-bit words, 24 bytes, which leaves 40 of the 64 for
// data.
constexpr int kPayload = kBlock - 24;

class Blobs : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = dir_.File("b.mti");
    CreateTable(name_, CheatSchema(4.0, kBlock));
    ASSERT_EQ(t_.OpenTableFiles(name_, 0x22, 0), 0);
  }
  // Appends a record whose memo is `size` bytes of a pattern; returns its first block.
  int32_t Add(const std::string& title, size_t size) {
    test::AppendRow(t_, title, 1, Pattern(size));
    return FirstBlock();
  }
  static std::string Pattern(size_t n) {
    std::string s(n, 'x');
    for (size_t i = 0; i < n; ++i) s[i] = char('a' + i % 26);
    return s;
  }
  int32_t FirstBlock() {
    std::vector<uint8_t> b(size_t(t_.RecordLength()));
    t_.GetCurrentImage(b.data());
    // Byte 1 of the record image is 1 when field 1, the memo, has a value. The field then holds
    // the byte offset of the value's first block in the blob file; -1 stands for null here.
    return b[1] == 1 ? GetI32(&b[size_t(t_.FieldInfo(1).offset)]) : -1;
  }
  // Reads the file from disk on each call, so it sees what has been written and not what the
  // engine holds in memory. As the tests use them, word 0 is the next block, 1 the previous one, 2
  // the bytes used in this block, 3 the owning record and 4 the length of the whole value.
  int32_t HeaderAt(int32_t block, int word) {
    std::string f = test::ReadFileBytes(dir_.File("b.blb"));
    return GetI32(reinterpret_cast<const uint8_t*>(f.data()) + block + 4 * word);
  }
  // Replaces the memo of the current record. The blob is changed between BeginEdit and Post, and
  // the image goes back before Post because the record refers to the value through it. With an
  // empty text nothing follows the Clear, which leaves the field null.
  void SetMemo(const std::string& text) {
    std::vector<uint8_t> b(size_t(t_.RecordLength()));
    t_.GetCurrentImage(b.data());
    t_.BeginEdit();
    TBlob* blob = t_.FetchBlob(1, t_.CurrentRecordNumber(), b.data());
    blob->Clear();
    blob->Write(0, reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()));
    t_.PutCurrentImage(b.data());
    t_.Post();
  }
  // Declared before the table so that it is destroyed after it, once the files are no longer in
  // use.
  TempDir dir_;
  std::string name_;
  TmtbIFace t_;
};

TEST_F(Blobs, ValuesSpanBlocksByPayloadSize) {
  int32_t one = Add("p", kPayload);
  EXPECT_EQ(HeaderAt(one, 0), -1) << "P bytes fit one block";
  EXPECT_EQ(HeaderAt(one, 2), kPayload);
  EXPECT_EQ(HeaderAt(one, 3), t_.CurrentRecordNumber());
  // 41 bytes need a second block holding one byte. That block points back to the first and has -1
  // as its owner, but repeats the full length of 41.
  int32_t two = Add("p1", kPayload + 1);
  int32_t second = HeaderAt(two, 0);
  ASSERT_GT(second, 0);
  EXPECT_EQ(HeaderAt(second, 1), two);
  EXPECT_EQ(HeaderAt(second, 2), 1);
  EXPECT_EQ(HeaderAt(second, 3), -1);
  EXPECT_EQ(HeaderAt(second, 4), kPayload + 1);
  EXPECT_EQ(HeaderAt(second, 5), 1);
  EXPECT_EQ(test::MemoOf(t_), Pattern(kPayload + 1));
  // Empty value on a null field: stays null, nothing written.
  std::string before = test::ReadFileBytes(dir_.File("b.blb"));
  test::AppendRow(t_, "none", 1);
  EXPECT_EQ(FirstBlock(), -1);
  EXPECT_EQ(test::ReadFileBytes(dir_.File("b.blb")), before);
}

TEST_F(Blobs, RewriteShrinksGrowsAndEmptiesInPlace) {
  int32_t first = Add("r", 3 * kPayload);
  // 120 bytes fill three blocks. Their offsets are noted now because the shortened value no longer
  // links to the last two, which must turn up in the free list.
  int32_t b2 = HeaderAt(first, 0), b3 = HeaderAt(b2, 0);
  size_t freeBefore = t_.Engine().BlobFile().FreeBlocks().size();
  SetMemo("short");
  EXPECT_EQ(FirstBlock(), first);
  EXPECT_EQ(HeaderAt(first, 0), -1);
  EXPECT_EQ(HeaderAt(first, 4), 5);
  EXPECT_EQ(t_.Engine().BlobFile().FreeBlocks().size(), freeBefore + 2);
  EXPECT_TRUE(t_.Engine().BlobFile().FreeBlocks().count(b2));
  EXPECT_TRUE(t_.Engine().BlobFile().FreeBlocks().count(b3));
  EXPECT_EQ(test::MemoOf(t_), "short");
  // 203 bytes take six blocks, five full ones and one with 3 bytes, and the value still starts at
  // its old first block.
  SetMemo(Pattern(5 * kPayload + 3));
  EXPECT_EQ(FirstBlock(), first);
  EXPECT_EQ(test::MemoOf(t_), Pattern(5 * kPayload + 3));
  SetMemo("");
  EXPECT_EQ(FirstBlock(), -1) << "an emptied value makes the field null";
  t_.CloseTableFiles();
  ASSERT_EQ(t_.OpenTableFiles(name_, 0x20, 0), 0);
  EXPECT_EQ(test::MemoOf(t_), "");
}

TEST_F(Blobs, OwnerMismatchCannotBeRead) {
  int32_t first = Add("o", 10);
  t_.CloseTableFiles();
  std::string f = test::ReadFileBytes(dir_.File("b.blb"));
  // Offset 12 is header word 3, the owner: the block now names record 7 although record 0 refers
  // to it.
  PutI32(reinterpret_cast<uint8_t*>(f.data()) + first + 12, 7);
  test::WriteFileBytes(dir_.File("b.blb"), f);
  ASSERT_EQ(t_.OpenTableFiles(name_, 0x20, 0), 0);
  try {
    test::MemoOf(t_);
    FAIL();
  } catch (const EBlobError& e) {
    EXPECT_EQ(e.Message(), "Internal error in blob access - " + dir_.File("b.blb") +
                               ": the value at offset " + std::to_string(first) +
                               " of record 0, field Text names record 7 as its owner");
  }
}

TEST_F(Blobs, CompactionAtCloseKeepsFiveFreeBlocks) {
  for (int i = 0; i < 8; ++i) Add("c" + std::to_string(i), 2 * kPayload);
  // Delete the early values: their blocks are free below the live ones.
  for (int i = 0; i < 6; ++i) {
    test::Image key(t_);
    key.Str(0, "c" + std::to_string(i));
    std::vector<int> fields{0};
    ASSERT_TRUE(t_.LocateByFields(fields, key.Data(), true, false, 0, 0));
    t_.Delete();
  }
  // Eight values of 80 bytes took two blocks each; deleting six of them frees twelve.
  ASSERT_GT(t_.Engine().BlobFile().FreeBlocks().size(), 10u);
  // Closing shrinks the file to ten blocks, 640 bytes. The live values lay behind the freed blocks
  // and so have to move, which is why both memos are read again after reopening.
  t_.CloseTableFiles();
  // Block 0, two live values of two blocks each, five free blocks.
  EXPECT_EQ(FileSize(dir_.File("b.blb")), (1 + 4 + 5) * kBlock);
  ASSERT_EQ(t_.OpenTableFiles(name_, 0x20, 0), 0);
  EXPECT_EQ(t_.Engine().BlobFile().FreeBlocks().size(), 5u);
  std::vector<std::string> titles = test::Walk(t_);
  ASSERT_EQ(titles, (std::vector<std::string>{"c6", "c7"}));
  t_.First();
  EXPECT_EQ(test::MemoOf(t_), Pattern(2 * kPayload));
  t_.Next();
  EXPECT_EQ(test::MemoOf(t_), Pattern(2 * kPayload));
}

TEST_F(Blobs, LoopingChainIsAnErrorNotAHang) {
  int32_t first = Add("loop", 3 * kPayload);
  Add("other", 1);
  t_.CloseTableFiles();
  std::string f = test::ReadFileBytes(dir_.File("b.blb"));
  int32_t second = GetI32(reinterpret_cast<const uint8_t*>(f.data()) + first);
  PutI32(reinterpret_cast<uint8_t*>(f.data()) + second, second);  // next -> itself
  // With no bytes used, going round the loop never brings a reader closer to the 120 bytes it
  // expects, so the length alone would not end the walk.
  PutI32(reinterpret_cast<uint8_t*>(f.data()) + second + 8, 0);   // no bytes used
  test::WriteFileBytes(dir_.File("b.blb"), f);
  ASSERT_EQ(t_.OpenTableFiles(name_, 0x22, 0), 0);
  EXPECT_THROW(test::MemoOf(t_), EBlobError);
  t_.First();
  // Deleting has to free the blocks of the value and so meets the same loop; it must fail as
  // reading does.
  EXPECT_THROW(t_.Delete(), EBlobError);
}

}  // namespace
}  // namespace hf
