#include "tableengine/records_cache.h"

#include <gtest/gtest.h>

#include "common/byte_order.h"
#include "common/exception.h"
#include "memory_table_file.h"
#include "tableengine/buffer_log.h"
#include "tableengine/tbl_context.h"

namespace hf {
namespace {

// One integer field; records hold their number so reads can be checked.
class CacheFixture : public ::testing::Test, public TRecordsSource {
 protected:
  // A fake clock and memory size for the limits.
  CacheFixture() : layout_({{"N", uint8_t(TblFieldType::kInteger), 4, false}}, 4.5) {
    context_.tickCount = [this] { return now_; };
    context_.availableMemory = [this] { return memory_; };
  }

  int32_t CacheRecordCount() const override { return records_; }
  const TRecordLayout& CacheLayout() const override { return layout_; }
  TableFile& CacheDataFile() override { return dat_; }
  const TaaBufferLogArray* CacheLog() const override { return log_.get(); }
  const TblContext& CacheContext() const override { return context_; }
  void CacheDecodeRecord(uint8_t*, int32_t) override {}

  std::vector<uint8_t> Image(int32_t value) {
    std::vector<uint8_t> r(layout_.RecordSize(), 0);
    PutI32(r.data(), value);
    layout_.SetRowId(r.data(), value + 1);
    return r;
  }
  int32_t ValueAt(int64_t offsetInFile) { return GetI32(dat_.Bytes().data() + offsetInFile); }
  void WriteFileRecords(int32_t count) {
    dat_.Bytes().assign(layout_.DataOffset(), 0);
    for (int32_t i = 0; i < count; ++i) {
      auto r = Image(i);
      dat_.Bytes().insert(dat_.Bytes().end(), r.begin(), r.end());
    }
    records_ = count;
  }
  void MakeLog() {
    log_ = std::make_unique<TaaBufferLogArray>(&dat_, &bdf_, int64_t(layout_.DataOffset()),
                                               int32_t(layout_.RecordSize()), 16, context_);
  }

  TblContext context_;
  uint64_t now_ = 1000000;
  uint64_t memory_ = uint64_t(8) << 30;
  TRecordLayout layout_;
  test::MemoryTableFile dat_;
  test::MemoryTableFile bdf_;
  std::unique_ptr<TaaBufferLogArray> log_;
  int32_t records_ = 0;
};

TEST_F(CacheFixture, Sizing) {
  struct Case {
    int32_t records;
    bool disabled;
    bool full;
    int32_t perPage;
    int32_t slots;
  } cases[] = {{100, false, true, 334, 50},
               {16700, false, true, 334, 50},
               {20000, false, false, 1, 25},
               {100, true, false, 1, 25}};
  for (const auto& c : cases) {
    records_ = c.records;
    TaaRecordsArray cache(*this, c.disabled);
    EXPECT_EQ(cache.FullCache(), c.full) << c.records;
    EXPECT_EQ(cache.RecordsPerPage(), c.perPage);
    EXPECT_EQ(cache.SlotCount(), c.slots);
  }
  // Too little memory for a third to hold the records: single-record pages.
  memory_ = 3 * 32 * 50;
  records_ = 100;
  TaaRecordsArray cache(*this, false);
  EXPECT_FALSE(cache.FullCache());
}

TEST_F(CacheFixture, ReadsPreferTheLogAndAppendsCrossPages) {
  WriteFileRecords(700);
  MakeLog();
  log_->AddEntry(TaaBufferLogArray::kRecordEntry, Image(-1), {}, 5);
  log_->AddEntry(TaaBufferLogArray::kRecordEntry, Image(-2), {}, 5);
  TaaRecordsArray cache(*this, false);
  EXPECT_EQ(GetI32(cache.GetRecordPtr(5)), -2);
  EXPECT_EQ(GetI32(cache.GetRecordPtr(4)), 4);
  EXPECT_EQ(GetI32(cache.GetRecordPtr(699)), 699);
  EXPECT_THROW(cache.GetRecordPtr(700), Exception);
  // 700 records fill pages 0 and 1 and 32 of page 2; appends go on from there.
  for (int32_t i = 700; i < 1100; ++i) {
    cache.AppendRecord(Image(i).data());
    ++records_;
  }
  EXPECT_TRUE(cache.Loaded(3));
  for (int32_t i : {0, 333, 334, 1001, 1099}) EXPECT_EQ(GetI32(cache.GetRecordPtr(i)), i == 5 ? -2 : i) << i;
}

TEST_F(CacheFixture, DeleteMovesLastIntoHoleAndDropsEmptyPage) {
  WriteFileRecords(335);  // page 1 holds the single record 334
  TaaRecordsArray cache(*this, false);
  cache.GetRecordPtr(5);
  ASSERT_TRUE(cache.Loaded(1));
  records_ = 334;
  cache.DeleteRecord(5, Image(334).data());
  EXPECT_EQ(GetI32(cache.GetRecordPtr(5)), 334);
  EXPECT_FALSE(cache.Loaded(1));
  EXPECT_THROW(cache.GetRecordPtr(334), Exception);
  // Deleting the last record moves nothing.
  records_ = 333;
  cache.DeleteRecord(333, nullptr);
  EXPECT_EQ(GetI32(cache.GetRecordPtr(332)), 332);
  EXPECT_THROW(cache.GetRecordPtr(333), Exception);
}

TEST_F(CacheFixture, EvictionLocksAndReplan) {
  WriteFileRecords(30);
  TaaRecordsArray small(*this, true);  // 25 single-record pages
  for (int32_t i = 0; i < 30; ++i) EXPECT_EQ(GetI32(small.GetRecordPtr(i)), i);
  // Locked pages stay; with every page locked there is no room left.
  for (int32_t i = 0; i < 30; ++i) {
    if (small.Loaded(i)) small.LockRecordPage(i);
  }
  ASSERT_FALSE(small.Loaded(0));
  EXPECT_THROW(small.GetRecordPtr(0), Exception);
  EXPECT_THROW(small.LockRecordPage(0), Exception);

  // A full cache that has to evict switches to single-record pages at the next append.
  WriteFileRecords(16700 + 334);
  records_ = 100;
  TaaRecordsArray full(*this, false);
  ASSERT_TRUE(full.FullCache());
  records_ = 16700 + 334;
  for (int32_t page = 0; page < 51; ++page) full.GetRecordPtr(page * 334);
  full.AppendRecord(Image(0).data());
  EXPECT_FALSE(full.FullCache());
  EXPECT_EQ(full.RecordsPerPage(), 1);
}

// With every page touched within 100 ms the victim is the first unlocked
// slot; the page loaded just before must not be it, or a record found by a
// search is gone when its neighbour is read.
TEST_F(CacheFixture, TheLastTwoLoadsStay) {
  WriteFileRecords(100);
  TaaRecordsArray small(*this, true);
  for (int32_t i = 0; i < 40; ++i) small.GetRecordPtr(i);
  for (int32_t i = 40; i < 100; i += 2) {
    small.GetRecordPtr(i);
    small.GetRecordPtr(i + 1);
    EXPECT_TRUE(small.Loaded(i)) << i;
    EXPECT_EQ(GetI32(small.GetRecordPtr(i)), i);
  }
  // Records loaded early and not evicted since are still served.
  EXPECT_TRUE(small.Loaded(5));
}

// A page left untouched for more than 100 ms goes first, even after a run
// of misses in which every page was recent and the first slot was taken.
TEST_F(CacheFixture, APageUntouchedFor100MsGoesFirst) {
  WriteFileRecords(100);
  TaaRecordsArray small(*this, true);
  for (int32_t i = 0; i < 60; ++i) small.GetRecordPtr(i);  // all within one tick
  std::vector<int32_t> loaded;
  for (int32_t i = 0; i < 60; ++i)
    if (small.Loaded(i)) loaded.push_back(i);
  ASSERT_GE(loaded.size(), size_t(10));
  const int32_t old = loaded[loaded.size() / 2];
  now_ += 50;
  for (int32_t i : loaded)
    if (i != old) small.GetRecordPtr(i);
  now_ += 70;  // `old` is 120 ms old, the others 70 ms
  small.GetRecordPtr(80);
  EXPECT_FALSE(small.Loaded(old));
  for (int32_t i : loaded) {
    if (i != old) {
      EXPECT_TRUE(small.Loaded(i)) << i;
    }
  }
}

TEST_F(CacheFixture, LogWritesInOrderAndKeepsEntriesOnFailure) {
  WriteFileRecords(4);
  MakeLog();
  for (int32_t i : {1, 2, 1, 3}) log_->AddEntry(TaaBufferLogArray::kRecordEntry, Image(100 + i), {}, i);
  log_->AddEntry(TaaBufferLogArray::kRecordEntry, Image(555), {}, 2);
  std::vector<uint8_t> blob(48, 0xAB);
  log_->AddEntry(TaaBufferLogArray::kBlobEntry, blob, {{2, 1}, {0, 2}}, -1);
  EXPECT_EQ(GetI32(log_->FindRecord(2)), 555);

  bdf_.failWrites = true;
  EXPECT_THROW(log_->FlushBuffers(), Exception);
  EXPECT_EQ(log_->Count(), 6u);
  bdf_.failWrites = false;
  log_->FlushBuffers();
  EXPECT_EQ(log_->Count(), 0u);
  size_t off = layout_.DataOffset();
  size_t rs = layout_.RecordSize();
  EXPECT_EQ(ValueAt(int64_t(off + rs)), 101);
  EXPECT_EQ(ValueAt(int64_t(off + 2 * rs)), 555);
  EXPECT_EQ(ValueAt(int64_t(off + 3 * rs)), 103);
  EXPECT_EQ(bdf_.Bytes(), std::vector<uint8_t>(48, 0xAB));
}

TEST_F(CacheFixture, FlushLimits) {
  WriteFileRecords(1);
  MakeLog();
  log_->AddEntry(TaaBufferLogArray::kRecordEntry, Image(7), {}, 0);
  now_ += 1000;
  EXPECT_FALSE(log_->FlushIfNeeded());
  now_ += 1;
  EXPECT_TRUE(log_->FlushIfNeeded());
  EXPECT_FALSE(log_->FlushIfNeeded());  // nothing left

  for (size_t i = 0; i < TaaBufferLogArray::kMaxEntries - 1; ++i)
    log_->AddEntry(TaaBufferLogArray::kRecordEntry, Image(1), {}, 0);
  EXPECT_FALSE(log_->FlushIfNeeded());
  log_->AddEntry(TaaBufferLogArray::kRecordEntry, Image(1), {}, 0);
  EXPECT_TRUE(log_->FlushIfNeeded());

  memory_ = 20 * 100;  // byte limit 101
  MakeLog();
  EXPECT_EQ(log_->ByteLimit(), 101u);
  log_->AddEntry(TaaBufferLogArray::kRecordEntry, Image(1), {}, 0);
  EXPECT_FALSE(log_->FlushIfNeeded());
  for (int i = 0; i < 3; ++i) log_->AddEntry(TaaBufferLogArray::kRecordEntry, Image(1), {}, 0);
  EXPECT_TRUE(log_->FlushIfNeeded());
}

}  // namespace
}  // namespace hf
