/*
 * Checks how block runs are handed out, freed and reused, and how the directory is written to and
 * read from its byte image. Runs are pairs of first block and block count, with blocks of 512
 * bytes here. The image tests rely on a layout of a 24-byte file header, 32-byte value headers and
 * 8-byte runs.
 */
#include "tableengine/blob_directory.h"

#include <gtest/gtest.h>

#include "common/byte_order.h"
#include "common/exception.h"

namespace hf {
namespace {

TEST(TBlobDirectory, BlocksForValueSizes) {
  TBlobDirectory d;
  EXPECT_EQ(d.BlocksFor(1), 1);
  EXPECT_EQ(d.BlocksFor(512), 1);
  EXPECT_EQ(d.BlocksFor(1024), 2);
  // One byte past two full blocks (2 * 512 = 1024) needs a third.
  EXPECT_EQ(d.BlocksFor(1025), 3);
}

TEST(TBlobDirectory, FreedRunsAreReusedFromTheLastOne) {
  TBlobDirectory d;
  d.SetFieldCount(1);
  for (int i = 0; i < 3; ++i) d.AddRecord();
  // The first value takes block 0, so the next one gets blocks 1 to 3 and the file has 4 blocks.
  d.ChooseBlocks(d.Header(0, 0), 1);
  d.Header(0, 0).storedSize = 10;
  d.ChooseBlocks(d.Header(1, 0), 3);
  d.Header(1, 0).storedSize = 1500;
  EXPECT_EQ(d.Header(1, 0).parts, (std::vector<TBlobPart>{{1, 3}}));
  EXPECT_EQ(d.TotalBlocks(), 4);

  // Deleting record 1 frees its run of 3 and moves record 2 into its place.
  d.DeleteRecord(1);
  EXPECT_EQ(d.RecordCount(), 2);
  EXPECT_EQ(d.FreeList(), (std::vector<TBlobPart>{{1, 3}}));
  // A 2-block value takes the first two blocks of the run; the run keeps one.
  EXPECT_EQ(d.ChooseBlocks(d.Header(1, 0), 2), (std::vector<TBlobPart>{{1, 2}}));
  EXPECT_EQ(d.FreeList(), (std::vector<TBlobPart>{{3, 1}}));
  // A 3-block value takes the last run whole and the rest at the end of the file.
  d.AddRecord();
  // Block 3 is the only free one; the other two are added as blocks 4 and 5, which makes the total
  // 6.
  EXPECT_EQ(d.ChooseBlocks(d.Header(2, 0), 3), (std::vector<TBlobPart>{{3, 1}, {4, 2}}));
  EXPECT_TRUE(d.FreeList().empty());
  EXPECT_EQ(d.TotalBlocks(), 6);
}

TEST(TBlobDirectory, ImageRoundTripLeavesDeletedHeadersOut) {
  TBlobDirectory d;
  d.SetFieldCount(2);
  for (int i = 0; i < 3; ++i) d.AddRecord();
  for (int r = 0; r < 3; ++r) {
    TBlobHeader& h = d.Header(r, 1);
    // The three records get the runs {0, 1}, {1, 2} and {3, 3}, enough for their 400, 800 and 1200
    // stored bytes. Field 0 stays empty.
    d.ChooseBlocks(h, r + 1);
    h.storedSize = (r + 1) * 400;
    h.size = (r + 1) * 1000;
    h.checkText = "wkEkNQ==" + std::to_string(r);
  }
  d.DeleteRecord(0);
  std::vector<uint8_t> image = d.Encode();
  // The header words checked here are the block size, the number of free runs, the field count and
  // the record count.
  EXPECT_EQ(GetI32(&image[0]), 512);
  EXPECT_EQ(GetI32(&image[4]), 1);  // the freed run of record 0
  EXPECT_EQ(GetI32(&image[8]), 2);
  EXPECT_EQ(GetI32(&image[12]), 2);
  // Two records of two fields make four headers; one free run and one run for each remaining
  // record follow: 24 + 128 + 24 = 176 bytes.
  EXPECT_EQ(image.size(), 24u + 4 * 32 + (1 + 1 + 1) * 8);
  // The first part list starts right after the headers.
  EXPECT_EQ(GetI32(&image[24 + 32 + 4]), 24 + 4 * 32);

  TBlobDirectory back;
  back.Decode(image);
  ASSERT_EQ(back.RecordCount(), 2);
  EXPECT_EQ(back.Header(0, 1).size, 3000);  // the old last record moved to 0
  EXPECT_EQ(back.Header(0, 1).checkText.View(), "wkEkNQ==2");
  EXPECT_EQ(back.Header(0, 1).parts, (std::vector<TBlobPart>{{3, 3}}));
  EXPECT_EQ(back.Header(1, 1).parts, (std::vector<TBlobPart>{{1, 2}}));
  EXPECT_EQ(back.Header(1, 0).storedSize, 0);
  EXPECT_EQ(back.FreeList(), (std::vector<TBlobPart>{{0, 1}}));
  EXPECT_EQ(back.Encode(), image);

  TBlobDirectory empty;
  empty.SetFieldCount(1);
  EXPECT_EQ(empty.Encode().size(), kBlobFileHeaderSize);
}

TEST(TBlobDirectory, DamagedImagesAreRefused) {
  TBlobDirectory d;
  d.SetFieldCount(1);
  d.AddRecord();
  d.ChooseBlocks(d.Header(0, 0), 2);
  d.Header(0, 0).storedSize = 700;
  // This image has 64 bytes: the file header, one value header at 24 and its run at 56, whose
  // block count is at 60. The damage below aims at these offsets. Some counts are chosen for their
  // products: 0x10000000 runs of 8 bytes make 2^31, too much for a signed 32-bit integer, and
  // records without fields need no header bytes however many there are.
  std::vector<uint8_t> good = d.Encode();
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"cut header", [](auto& b) { b.resize(20); }},
      {"cut headers", [](auto& b) { b.resize(40); }},
      {"zero block size", [](auto& b) { PutI32(&b[0], 0); }},
      {"huge record count", [](auto& b) { PutI32(&b[12], 0x7FFFFFFF); }},
      {"records without fields", [](auto& b) { PutI32(&b[8], 0), PutI32(&b[12], 0x08000000); }},
      {"negative free runs", [](auto& b) { PutI32(&b[4], -1); }},
      {"huge free runs", [](auto& b) { PutI32(&b[4], 1000); }},
      {"part list outside", [](auto& b) { PutI32(&b[24 + 4], 0x7FFFFFF0); }},
      {"huge part count", [](auto& b) { PutI32(&b[24], 0x10000000); }},
      {"negative block run", [](auto& b) { PutI32(&b[24 + 32 + 4], -5); }},
  };
  for (const auto& c : cases) {
    // Each case damages a fresh copy, so only one fault is tested at a time.
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    TBlobDirectory back;
    EXPECT_THROW(back.Decode(bad), Exception) << c.what;
  }
}

}  // namespace
}  // namespace hf
