// Record changes, ranges, locating and the compactions, on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "common/byte_order.h"
#include "minitable/mtb_errors.h"
#include "support/temp_dir.h"
#include "table_helpers.h"

namespace hf {
namespace {

using test::AppendRow;
using test::CheatSchema;
using test::CurStr;
using test::Image;
using test::TempDir;
using test::Walk;

// Drives the table engine through TmtbIFace on files in a temporary directory and checks walk
// order, cursor, counts and sometimes the raw bytes on disk. The fixture keeps one directory, one
// table name and one interface; a test must create and open a table before it fills or locates.
// Tests with their own schema set name_ themselves, so that Reopen finds the same files. Reopening
// closes first, so the checks after it see what was stored. The randomized test at the end uses
// its own table and compares it with a sorted map.
class Table : public ::testing::Test {
 protected:
  // The version picks the format: 2.0 has small nodes, so a few rows already split leaves, and its
  // index 1 orders by Nr; in 4.0 index 1 orders by title without regard to ASCII case. A failed
  // ASSERT leaves only this helper, not the test that called it.
  void Open(double version = 4.0) {
    name_ = dir_.File("cheat.mti");
    CreateTable(name_, CheatSchema(version));
    ASSERT_EQ(t_.OpenTableFiles(name_, kModeReadWriteDenyWrite, 0), 0);
  }
  void Reopen(uint32_t mode = kModeReadWriteDenyWrite) {
    t_.CloseTableFiles();
    ASSERT_EQ(t_.OpenTableFiles(name_, mode, 0), 0);
  }
  // Nr counts from 1 in the order given, so Fill({"b", "a"}) gives "b" Nr 1 and record number 0.
  void Fill(std::initializer_list<const char*> titles) {
    int nr = 1;
    for (const char* s : titles) AppendRow(t_, s, nr++);
  }
  // Searches through whatever index fits the field, not through the selected one; with no fitting
  // index the -1 asks for a scan. A partial of 5 compares the first five characters, 0 the whole
  // text. The key image is local because a successful search may overwrite it with the found
  // record.
  bool Locate(int field, const std::string& text, bool ci = false, int partial = 0, bool move = true) {
    Image key(t_);
    key.Str(field, text);
    std::vector<int> fields{field};
    int index = t_.FindIndexForFields(fields, ci);
    return t_.LocateByFields(fields, key.Data(), move, ci, partial, index);
  }
  // Declared before t_, so t_ is destroyed first, while the directory object still exists.
  TempDir dir_;
  std::string name_;
  TmtbIFace t_;
};

TEST_F(Table, DuplicatePrimaryKeyChangesNothing) {
  Open();
  Fill({"b", "a"});
  // Both files are read while the table is open; comparing their bytes later shows that the
  // refused append left no half-made change in either the records or the index.
  std::string before = test::ReadFileBytes(dir_.File("cheat.MTD"));
  std::string nodes = test::ReadFileBytes(dir_.File("cheat.ma1"));
  try {
    AppendRow(t_, "a", 9);
    FAIL();
  } catch (const EDuplicateKeyError& e) {
    EXPECT_EQ(e.Message(), "Key violation due to duplicate record.");
  }
  EXPECT_EQ(test::ReadFileBytes(dir_.File("cheat.MTD")), before);
  EXPECT_EQ(test::ReadFileBytes(dir_.File("cheat.ma1")), nodes);
  EXPECT_EQ(CurStr(t_, 0), "a") << "work buffer 0 holds the stored current record again";
  EXPECT_EQ(t_.RecordCount(), 2);
}

TEST_F(Table, PostChangesKeysAndRejectsDuplicates) {
  Open();
  Fill({"a", "c", "e"});
  ASSERT_TRUE(Locate(0, "c"));
  std::vector<uint8_t> img(size_t(t_.RecordLength()));
  t_.GetCurrentImage(img.data());
  t_.BeginEdit();
  // The key is already in the index, but it belongs to this very record, so it must not count as a
  // duplicate.
  t_.PutCurrentImage(img.data());
  EXPECT_NO_THROW(t_.Post()) << "posting unchanged";
  Image moved(t_);
  std::memcpy(moved.Data(), img.data(), img.size());
  // "e" belongs to another record, so this post must fail and leave "c" current.
  moved.Str(0, "e");
  t_.PutCurrentImage(moved.Data());
  EXPECT_THROW(t_.Post(), EDuplicateKeyError);
  EXPECT_EQ(CurStr(t_, 0), "c");
  // The retry needs no new search: after the refused post the cursor is still on the same record,
  // which now goes from second place to third, behind "a" and "e".
  moved.Str(0, "z");
  t_.PutCurrentImage(moved.Data());
  t_.Post();
  EXPECT_EQ(CurStr(t_, 0), "z");
  EXPECT_EQ(t_.Position(), 3);
  EXPECT_EQ(Walk(t_), (std::vector<std::string>{"a", "e", "z"}));
  t_.SelectIndex(1);
  EXPECT_EQ(Walk(t_), (std::vector<std::string>{"a", "e", "z"}));
  Reopen();
  EXPECT_EQ(Walk(t_), (std::vector<std::string>{"a", "e", "z"}));
  // The only record of a table can be posted with a new key too.
  t_.EmptyTable();
  Fill({"solo"});
  // Reuses the old image as a buffer; the current record overwrites all of it before the title is
  // changed.
  t_.GetCurrentImage(moved.Data());
  moved.Str(0, "alone");
  t_.PutCurrentImage(moved.Data());
  t_.Post();
  EXPECT_EQ(Walk(t_), std::vector<std::string>{"alone"});
  EXPECT_EQ(t_.RecordCount(), 1);
}

TEST_F(Table, DeleteMovesCursorAndKeepsIndexes) {
  Open(2.0);  // small nodes: deletes empty whole leaves
  // Titles k100 to k129 and Nr 0 to 29 rise together, so both indexes give the same order
  // throughout this test.
  for (int i = 0; i < 30; ++i) AppendRow(t_, "k" + std::to_string(100 + i), i);
  t_.Last();
  t_.Delete();
  EXPECT_EQ(CurStr(t_, 0), "k128") << "deleting the last moves to the new last";
  t_.First();
  t_.Delete();
  EXPECT_EQ(CurStr(t_, 0), "k101") << "deleting the first moves to the new first";
  EXPECT_EQ(t_.Position(), 1);
  ASSERT_TRUE(Locate(0, "k110"));
  t_.Delete();
  // A delete inside the table moves on to the following record. Three deletes so far leave 30 - 3
  // = 27.
  EXPECT_EQ(CurStr(t_, 0), "k111");
  EXPECT_EQ(t_.RecordCount(), 27);
  // Delete a whole leaf's worth from the middle.
  for (int i = 0; i < 8; ++i) {
    // Removes k112 to k119, eight neighbours in the index, which leaves 27 - 8 = 19 records.
    ASSERT_TRUE(Locate(0, "k" + std::to_string(112 + i)));
    t_.Delete();
  }
  std::vector<std::string> rest = Walk(t_);
  EXPECT_EQ(rest.size(), 19u);
  EXPECT_TRUE(std::is_sorted(rest.begin(), rest.end()));
  EXPECT_EQ(std::count(rest.begin(), rest.end(), "k115"), 0);
  t_.SelectIndex(1);
  EXPECT_EQ(Walk(t_).size(), 19u);
  Reopen();
  EXPECT_EQ(Walk(t_), rest);
}

TEST_F(Table, FreeRecordsAreReusedAndChainedAscendingAtClose) {
  Open();
  Fill({"a", "b", "c", "d"});  // records 0..3, free list 4..9
  ASSERT_TRUE(Locate(0, "b"));
  t_.Delete();  // record 1 goes to the end of the list
  // The free list is now 4, 5, 6, 7, 8, 9, 1, and the append takes its head.
  AppendRow(t_, "e", 5);
  EXPECT_EQ(t_.CurrentRecordNumber(), 4) << "the first free entry is used, not the deleted one";
  t_.CloseTableFiles();
  // Chain on disk: 1, 5, 6, 7, 8, 9 ascending, ending in -1.
  std::string data = test::ReadFileBytes(dir_.File("cheat.MTD"));
  // Mode 0x20 opens without compacting, so the free count is the one the close stored: ten records
  // less the four live ones, 0, 2, 3 and 4.
  ASSERT_EQ(t_.OpenTableFiles(name_, 0x20, 0), 0);
  EXPECT_EQ(t_.Engine().Status().firstFree, 1);
  EXPECT_EQ(t_.Engine().Status().freeRecords, 6);
  int32_t r = t_.RecordLength();
  std::vector<int32_t> chain;
  // The size limit ends the loop even if the chain runs in a circle. Each free record starts with
  // 0xFF and holds the number of the next one at offset 4.
  for (int32_t p = 1; p != -1 && chain.size() < 20;) {
    chain.push_back(p);
    EXPECT_EQ(uint8_t(data[size_t(p * r)]), 0xFF);
    p = GetI32(reinterpret_cast<const uint8_t*>(data.data()) + p * r + 4);
  }
  EXPECT_EQ(chain, (std::vector<int32_t>{1, 5, 6, 7, 8, 9}));
}

TEST_F(Table, DeletingTheOnlyRecordEmptiesEverything) {
  Open();
  Fill({"only"});
  t_.Delete();
  // The data file shrinks to nothing instead of keeping ten free records.
  EXPECT_EQ(FileSize(dir_.File("cheat.MTD")), 0);
  EXPECT_TRUE(t_.Bof() && t_.Eof());
  EXPECT_EQ(t_.RecordCount(), 0);
  // With no current record, both calls must raise an engine error rather than touch the files.
  EXPECT_THROW(t_.Delete(), EViduDoDBError);
  EXPECT_THROW(t_.Post(), EViduDoDBError);
  AppendRow(t_, "again", 1);
  EXPECT_EQ(FileSize(dir_.File("cheat.MTD")), 10 * t_.RecordLength());
  // Two nodes that are not leaves plus a single leaf, the same sum the node compaction test uses.
  EXPECT_EQ(t_.Engine().Indexes().Item(0).NodeCount(), 3);
}

TEST_F(Table, RangesLimitTheWalk) {
  Open(2.0);
  Fill({"a1", "b1", "b2", "b3", "c1"});
  // The bounds need not exist as keys: "b" sorts before "b1" and "b9" after "b3", so three rows
  // lie between them.
  t_.SetRangeStart({"b"}, 0);
  t_.SetRangeEnd({"b9"}, 0);
  t_.ApplyRange();
  EXPECT_EQ(t_.RecordCount(), 3);
  EXPECT_EQ(Walk(t_), (std::vector<std::string>{"b1", "b2", "b3"}));
  // The walk leaves the cursor on the last row; positions count from 1 within the range, not
  // within the table.
  EXPECT_EQ(t_.Position(), 3);
  // Appends inside and outside the range.
  AppendRow(t_, "b0", 9);
  EXPECT_EQ(t_.RecordCount(), 4);
  EXPECT_EQ(t_.Position(), 1);
  // "a0" is stored but sorts before the range, so the visible count stays 4 and the cursor stands
  // on "b0", the first row inside.
  AppendRow(t_, "a0", 10);
  EXPECT_EQ(t_.RecordCount(), 4);
  EXPECT_EQ(CurStr(t_, 0), "b0");
  EXPECT_EQ(Walk(t_), (std::vector<std::string>{"b0", "b1", "b2", "b3"}));
  EXPECT_FALSE(t_.GotoRecord(0)) << "a1 lies outside the range";
  t_.SetRangeStart({"x"}, 0);
  t_.SetRangeEnd({"y"}, 0);
  t_.ApplyRange();
  EXPECT_EQ(t_.RecordCount(), 0);
  EXPECT_TRUE(t_.Bof() && t_.Eof());
  t_.CancelRange();
  // Five filled rows plus the two appended ones, including "a0", which the range had hidden.
  EXPECT_EQ(t_.RecordCount(), 7);
  EXPECT_TRUE(t_.GotoRecord(0));
  EXPECT_EQ(CurStr(t_, 0), "a1");
  // Record 0 is "a1", the first row ever appended, but "a0" now sorts before it.
  EXPECT_EQ(t_.Position(), 2);
  t_.SelectIndex(1);
  try {
    t_.SetRangeStart({"x"}, 0);
    FAIL() << "Nr takes no text";
  } catch (const EViduDoDBError& e) {
    EXPECT_EQ(e.Message(), "Unable to convert array to field values");
  }
  // Bounds are given as text and converted to the type of the index field. Both ends are included:
  // Nr 2 is "b1" and Nr 3 is "b2".
  t_.SetRangeStart({"2"}, 0);
  t_.SetRangeEnd({"3"}, 0);
  t_.ApplyRange();
  EXPECT_EQ(Walk(t_), (std::vector<std::string>{"b1", "b2"}));
}

TEST_F(Table, LocateWithAndWithoutIndexes) {
  Open();
  Fill({"Apple pie", "apple tart", "Banana", "cherry"});
  t_.Last();
  EXPECT_FALSE(Locate(0, "apple")) << "no exact match";
  EXPECT_EQ(CurStr(t_, 0), "cherry") << "cursor stays";
  // Byte order puts capitals first: "Apple pie", "Banana", "apple tart", "cherry". A
  // case-sensitive search for five characters therefore passes over "Apple pie".
  EXPECT_TRUE(Locate(0, "apple", false, 5));
  EXPECT_EQ(CurStr(t_, 0), "apple tart");
  // With case folded, "apple pie" sorts before "apple tart", so the first match is now the other
  // row.
  EXPECT_TRUE(Locate(0, "APPLE", true, 5)) << "case-insensitive index";
  EXPECT_EQ(CurStr(t_, 0), "Apple pie");
  EXPECT_TRUE(Locate(0, "BANANA", true));
  EXPECT_EQ(CurStr(t_, 0), "Banana");
  // Nr has no index: a scan in the order of the selected index.
  Image key(t_);
  key.Int(3, 4);
  std::vector<int> fields{3};
  EXPECT_EQ(t_.FindIndexForFields(fields, false), -1);
  // The fourth argument, false, keeps the cursor where it is; the result is then read from the key
  // image, not from the table.
  EXPECT_TRUE(t_.LocateByFields(fields, key.Data(), false, false, 0, -1));
  EXPECT_EQ(test::StrOf(t_, key.Data(), 0), "cherry") << "the found image is copied into the key";
  EXPECT_EQ(CurStr(t_, 0), "Banana") << "no move";
  // Two fields through a scan; a null sought value matches only nulls.
  Image two(t_);
  two.Str(0, "Banana").Int(3, 3);
  std::vector<int> both{3, 0};
  EXPECT_EQ(t_.FindIndexForFields(both, false), -1);
  EXPECT_TRUE(t_.LocateByFields(both, two.Data(), true, false, 0, -1));
  Image nul(t_);
  nul.Null(0);
  std::vector<int> titel{0};
  // An index does serve this field, but no row has a null title, so nothing matches.
  EXPECT_FALSE(t_.LocateByFields(titel, nul.Data(), true, false, 0, t_.FindIndexForFields(titel, false)));
  t_.EmptyTable();
  EXPECT_FALSE(Locate(0, "Banana"));
}

TEST_F(Table, FindIndexForFieldsPrefersHighestAndReorders) {
  name_ = dir_.File("m.mti");
  TableSchema s;
  s.fields = {{"A", 'S', 10}, {"B", 'I'}, {"C", 'S', 10}};
  // The last number of an index is a sum of flags: 1 marks the primary index, 2 a descending one
  // and 4 one that ignores case.
  s.indexes = {{"P", {"A"}, 1}, {"AB", {"A", "B"}, 0}, {"BA", {"B", "A", "C"}, 0}, {"ci", {"A"}, 4}};
  CreateTable(name_, s);
  ASSERT_EQ(t_.OpenTableFiles(name_, 0x20, 0), 0);
  std::vector<int> f{0, 1};
  // Both AB and BA begin with these two fields, and the higher number wins. The field list is
  // rewritten to the order of that index, from {0, 1} to {1, 0}, so callers must use the changed
  // list.
  EXPECT_EQ(t_.FindIndexForFields(f, false), 2);
  EXPECT_EQ(f, (std::vector<int>{1, 0}));
  f = {0};
  // P, AB and ci all start with A. The case-sensitive search leaves out ci and takes AB, the
  // highest of the rest; the case-insensitive one takes ci.
  EXPECT_EQ(t_.FindIndexForFields(f, false), 1);
  EXPECT_EQ(t_.FindIndexForFields(f, true), 3);
  f = {2};
  // C is only the third field of BA, and an index serves a search only by its leading fields.
  EXPECT_EQ(t_.FindIndexForFields(f, false), -1);
}

TEST_F(Table, DescendingIndexAndPrimaryTieBreak) {
  name_ = dir_.File("d.mti");
  TableSchema s;
  s.fields = {{"Name", 'S', 20}, {"Score", 'I'}, {"When", 'D'}};
  s.indexes = {{"Name", {"Name"}, 1}, {"Score", {"Score"}, 2}, {"When", {"When"}, 0}};
  CreateTable(name_, s);
  ASSERT_EQ(t_.OpenTableFiles(name_, 0x22, 0), 0);
  struct Row {
    const char* name;
    int score;
    double when;
  } rows[] = {{"d", 5, 2.0}, {"a", 7, -1.5}, {"c", 5, 0.0}, {"b", -3, 40000.25}, {"e", 2000000000, 1e-300}};
  for (const Row& r : rows) {
    Image img(t_);
    img.Str(0, r.name).Int(1, r.score).Dbl(2, r.when);
    t_.PutCurrentImage(img.Data());
    t_.Append();
  }
  Image nul(t_);
  // Nulls in both secondary keys: the row comes last in the descending index and first in the
  // ascending one.
  nul.Str(0, "f").Null(1).Null(2);
  t_.PutCurrentImage(nul.Data());
  t_.Append();
  t_.SelectIndex(1);
  // Descending: largest first, equal scores by the primary key, null last.
  EXPECT_EQ(Walk(t_), (std::vector<std::string>{"e", "a", "c", "d", "b", "f"}));
  t_.SelectIndex(2);
  // Null first; 0.0 and 1e-300 count as equal (too close for a 6-byte real).
  EXPECT_EQ(Walk(t_), (std::vector<std::string>{"f", "a", "c", "e", "d", "b"}));
  Reopen();
  t_.SelectIndex(1);
  EXPECT_EQ(Walk(t_), (std::vector<std::string>{"e", "a", "c", "d", "b", "f"}));
  // Locate through the descending index.
  Image key(t_);
  key.Int(1, 5);
  std::vector<int> fields{1};
  ASSERT_EQ(t_.FindIndexForFields(fields, false), 1);
  // "c" and "d" both score 5; the search stops at the first in index order, and ties run by
  // ascending name.
  EXPECT_TRUE(t_.LocateByFields(fields, key.Data(), true, false, 0, 1));
  EXPECT_EQ(CurStr(t_, 0), "c");
}

TEST_F(Table, CompactsTwentyFiveFreeRecordsAtWritableOpen) {
  Open();
  for (int i = 0; i < 40; ++i)
    AppendRow(t_, "t" + std::to_string(100 + i), i, i % 3 ? "memo of " + std::to_string(i) : "");
  // Delete 25 records spread over the file: 5 spare + 25 = 30 free.
  for (int i = 0; i < 40; i += 2) {
    ASSERT_TRUE(Locate(0, "t" + std::to_string(100 + i)));
    t_.Delete();
  }
  // The even rows give 20 deletes and rows 1, 3, 5, 7 and 9 five more, so the 15 odd rows from 11
  // to 39 stay.
  for (int i = 1; i < 10; i += 2) {
    ASSERT_TRUE(Locate(0, "t" + std::to_string(100 + i)));
    t_.Delete();
  }
  t_.CloseTableFiles();
  int32_t r = 0;
  ASSERT_EQ(t_.OpenTableFiles(name_, 0x20, 0), 0);
  r = t_.RecordLength();
  // This open does not compact, so all 40 - 15 = 25 free records are still there; the writable
  // open below cuts them to ten.
  EXPECT_EQ(t_.Engine().Status().freeRecords, 25);
  t_.CloseTableFiles();
  ASSERT_EQ(t_.OpenTableFiles(name_, 0x22, 0), 0);
  EXPECT_EQ(t_.Engine().KeptRecordCount(), 15 + 10);
  EXPECT_EQ(t_.Engine().FreeList().size(), 10u);
  std::vector<std::string> walk = Walk(t_);
  ASSERT_EQ(walk.size(), 15u);
  for (size_t k = 0; k < walk.size(); ++k) {
    // Recovers the row number from the title, "t123" giving 23, to work out which memo the record
    // must have. A record that was moved has to keep its own memo and its index entries.
    int i = std::stoi(walk[k].substr(1)) - 100;
    ASSERT_TRUE(Locate(0, walk[k]));
    EXPECT_LT(t_.CurrentRecordNumber(), 25) << "live records end up below live + 10";
    EXPECT_EQ(test::MemoOf(t_), i % 3 ? "memo of " + std::to_string(i) : "") << walk[k];
  }
  t_.SelectIndex(1);
  EXPECT_EQ(Walk(t_), walk);
  // The open's compaction reaches the disk with the close.
  t_.CloseTableFiles();
  EXPECT_EQ(FileSize(dir_.File("cheat.MTD")), (15 + 10) * r);
}

TEST_F(Table, NodeFileCompactionAtOpen) {
  Open(2.0);
  for (int i = 0; i < 70; ++i) AppendRow(t_, "n" + std::to_string(100 + i), i);
  // Free the leaves in the middle: delete 40 records.
  for (int i = 10; i < 50; ++i) {
    ASSERT_TRUE(Locate(0, "n" + std::to_string(100 + i)));
    t_.Delete();
  }
  TIndex& x = t_.Engine().Indexes().Item(0);
  int32_t leaves = x.Level2Count();
  // Compaction keeps four free nodes, so with fewer than this the reopening would have little or
  // nothing to show.
  ASSERT_GE(int(x.FreeNodes().size()), 6);
  std::vector<std::string> walk = Walk(t_);
  Reopen();
  // The index is fetched again after the reopening rather than used through the earlier reference.
  TIndex& y = t_.Engine().Indexes().Item(0);
  EXPECT_EQ(y.NodeCount(), leaves + 2 + 4);
  EXPECT_EQ(y.FreeNodes().size(), 4u);
  EXPECT_EQ(Walk(t_), walk);
  // "n0" sorts before every other title, so the insert goes into the first leaf of the compacted
  // file.
  AppendRow(t_, "n0", 1);
  EXPECT_EQ(Walk(t_).size(), walk.size() + 1);
}

TEST_F(Table, EmptyTableResetsEverything) {
  Open();
  for (int i = 0; i < 30; ++i) AppendRow(t_, "e" + std::to_string(i), i, "text");
  t_.EmptyTable();
  EXPECT_EQ(t_.RecordCount(), 0);
  EXPECT_TRUE(t_.Eof());
  // The data file is cut to zero length at once, before any close.
  EXPECT_EQ(FileSize(dir_.File("cheat.MTD")), 0);
  Reopen();
  EXPECT_EQ(t_.RecordCount(), 0);
  AppendRow(t_, "fresh", 1, "memo");
  Reopen();
  EXPECT_EQ(Walk(t_), std::vector<std::string>{"fresh"});
  EXPECT_EQ(test::MemoOf(t_), "memo");
}

}  // namespace
}  // namespace hf

namespace hf {
namespace {

TEST_F(Table, EmptiedMiddleLeafGoesToTheHeadOfTheFreeChain) {
  Open(2.0);
  for (int i = 0; i < 8; ++i) AppendRow(t_, "m" + std::to_string(10 + i), i);  // leaves of 4 and 4
  // Both titles sort last and go into the second leaf, making the leaves 4 and 6 without a further
  // split.
  AppendRow(t_, "m20", 20);
  AppendRow(t_, "m21", 21);
  TIndex& x = t_.Engine().Indexes().Item(0);
  ASSERT_EQ(x.Level2Count(), 2);
  std::vector<int32_t> nodes = x.LeafNodes();
  // Split the second leaf again so that the second leaf is a middle one.
  for (int i = 0; i < 4; ++i) AppendRow(t_, "m3" + std::to_string(i), 30 + i);
  ASSERT_EQ(x.Level2Count(), 3);
  // Copied now, because the node leaves the list once its last entry is deleted.
  int32_t middle = x.LeafNodes()[1];
  std::vector<std::string> keys;
  // The first leaf holds four entries, so the middle leaf starts at place 4 of the walk. The keys
  // are gathered before the first delete, since deletes change the counts.
  for (int i = 0; i < x.LeafCounts()[1]; ++i) keys.push_back(Walk(t_)[size_t(4 + i)]);
  for (const std::string& k : keys) {
    ASSERT_TRUE(Locate(0, k));
    t_.Delete();
  }
  EXPECT_EQ(x.Level2Count(), 2);
  ASSERT_FALSE(x.FreeNodes().empty());
  EXPECT_EQ(x.FreeNodes().front(), middle);
  // Read with the table still open: the free chain must be on disk after the delete itself, not
  // only after a close.
  std::string nodeFile = test::ReadFileBytes(dir_.File("cheat.ma1"));
  EXPECT_EQ(GetI32(reinterpret_cast<const uint8_t*>(nodeFile.data()) + 4), middle) << "node 0 names it first";
  EXPECT_EQ(Walk(t_).size(), 14u - keys.size());
}

TEST_F(Table, CaseInsensitiveIndexFoldsOnlyAsciiLetters) {
  Open();
  Fill({"abc", "ABD", "Abc", "ABC", "\xE4x", "\xC4x", "abd"});
  t_.SelectIndex(1);
  // Equal folded keys are ordered by the primary key (bytes); 0xC4 and 0xE4 differ.
  EXPECT_EQ(Walk(t_), (std::vector<std::string>{"ABC", "Abc", "abc", "ABD", "abd", "\xC4x", "\xE4x"}));
  test::Image key(t_);
  key.Str(0, "aBc");
  std::vector<int> f{0};
  // The sought text also fills the primary tie-break, so the search starts at
  // the first entry not below "aBc" in byte order: "abc".
  EXPECT_TRUE(t_.LocateByFields(f, key.Data(), true, true, 0, 1));
  EXPECT_EQ(CurStr(t_, 0), "abc");
  // The X folds to x, while the byte 0xC4 is compared as it stands, so the row with 0xE4 does not
  // match.
  key.Str(0, "\xC4X");
  EXPECT_TRUE(t_.LocateByFields(f, key.Data(), true, true, 0, 1));
  EXPECT_EQ(CurStr(t_, 0), "\xC4x");
}

}  // namespace
}  // namespace hf

namespace hf {
namespace {

TEST_F(Table, AutoIncNumbersAppendsAndRestartsAfterEmptyTable) {
  name_ = dir_.File("a.mti");
  TableSchema s;
  s.fields = {{"Id", 'A'}, {"Name", 'S', 10}};
  s.indexes = {{"Id", {"Id"}, 1}, {"Name", {"Name"}, 0}};
  CreateTable(name_, s);
  ASSERT_EQ(t_.OpenTableFiles(name_, 0x22, 0), 0);
  for (const char* n : {"c", "a", "b"}) {
    Image img(t_);
    // The 77 must be ignored: the three rows get 0, 1 and 2, and walking by Id gives the names in
    // the order of their appends.
    img.Str(1, n).Int(0, 77);  // the engine assigns the number
    t_.PutCurrentImage(img.Data());
    t_.Append();
  }
  EXPECT_EQ(Walk(t_, 1), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(t_.Engine().Status().nextAutoInc, 3);
  Reopen();
  // The counter is stored with the table, so reopening neither restarts it nor skips a number.
  EXPECT_EQ(t_.Engine().Status().nextAutoInc, 3);
  t_.Last();
  std::vector<uint8_t> b(size_t(t_.RecordLength()));
  t_.GetCurrentImage(b.data());
  EXPECT_EQ(test::IntOf(t_, b.data(), 0), 2);
  t_.EmptyTable();
  Image img(t_);
  img.Str(1, "z");
  t_.PutCurrentImage(img.Data());
  t_.Append();
  t_.GetCurrentImage(b.data());
  // Emptying sets the counter back, so the next row gets 0 again, not 3.
  EXPECT_EQ(test::IntOf(t_, b.data(), 0), 0);
}

}  // namespace
}  // namespace hf

namespace hf {
namespace {

class RandomChanges : public ::testing::TestWithParam<double> {};

// Random appends, posts and deletes against a sorted model: every index walk,
// the record count and the file's free records stay consistent, also after
// reopening (which may compact the data and node files).
TEST_P(RandomChanges, KeepEveryIndexConsistent) {
  TempDir dir;
  std::string name = dir.File("r.mti");
  CreateTable(name, CheatSchema(GetParam()));
  TmtbIFace t;
  ASSERT_EQ(t.OpenTableFiles(name, 0x22, 0), 0);
  // A fixed seed and plain remainders give the same run of changes every time, so a failure can be
  // repeated.
  std::mt19937 rng(11);
  std::map<std::string, int> model;  // title -> Nr
  int next = 0;
  // Searches by title through index 0 whichever index is selected; the cursor position is still
  // counted in the selected one.
  auto locate = [&](const std::string& title) {
    Image key(t);
    key.Str(0, title);
    std::vector<int> f{0};
    return t.LocateByFields(f, key.Data(), true, false, 0, 0);
  };
  auto verify = [&] {
    std::vector<std::string> expect;
    for (auto& [k, v] : model) expect.push_back(k);
    t.SelectIndex(0);
    ASSERT_EQ(Walk(t), expect);
    ASSERT_EQ(t.RecordCount(), int(model.size()));
    t.SelectIndex(1);
    // In version 2.0 this index runs by Nr, so its titles are sorted before the comparison. That
    // shows that no entry is missing or doubled, not that the order is right.
    std::vector<std::string> second = Walk(t);
    std::sort(second.begin(), second.end());
    ASSERT_EQ(second, expect);
  };
  for (int op = 0; op < 1200; ++op) {
    // Changes run with either index selected.
    if (op % 150 == 0) t.SelectIndex((op / 150) % 2);
    int kind = int(rng() % 10);
    // Kinds 0 to 4 append, 5 to 7 delete, 8 and 9 post. Below five records it appends whatever the
    // kind, so a delete never empties the table.
    if (model.size() < 5 || kind < 5) {
      std::string title = "T" + std::to_string(rng() % 5000);
      // A title in use would raise a key violation, so the step is dropped.
      if (model.count(title)) continue;
      AppendRow(t, title, next);
      model[title] = next++;
      bool byNr = t.Engine().SelectedIndex() == 1 && GetParam() < 3.0;
      // The newest record has the highest Nr and so comes last by Nr. By title the rank is the
      // place in the map counted from 1: among "T1", "T12" and "T3" the last has rank 3, since
      // titles compare as text.
      int rank = byNr ? int(model.size()) : 1 + int(std::distance(model.begin(), model.find(title)));
      ASSERT_EQ(t.Position(), rank) << "position after an append";
      ASSERT_EQ(CurStr(t, 0), title);
    } else {
      auto it = model.begin();
      std::advance(it, long(rng() % model.size()));
      ASSERT_TRUE(locate(it->first));
      if (kind < 8) {
        bool byTitle = !(t.Engine().SelectedIndex() == 1 && GetParam() < 3.0);
        // The neighbours are taken from the model while the record is still in it; erasing it
        // first would make the iterator useless. At least five entries exist, so a deleted last
        // one has a predecessor.
        auto after = std::next(it);
        t.Delete();
        if (byTitle) {
          // The cursor moves to the following record, or to the new last.
          std::string expect = after != model.end() ? after->first : std::prev(it)->first;
          ASSERT_EQ(CurStr(t, 0), expect) << "cursor after a delete";
        }
        model.erase(it);
      } else {
        std::string title = "T" + std::to_string(rng() % 5000);
        if (model.count(title)) continue;
        Image img(t);
        t.GetCurrentImage(img.Data());
        // A fresh, highest Nr moves the record to the end of the Nr order as well, so one post
        // changes the keys of both indexes in version 2.0.
        img.Str(0, title).Int(3, next);
        t.BeginEdit();
        t.PutCurrentImage(img.Data());
        t.Post();
        ASSERT_EQ(CurStr(t, 0), title);
        model.erase(it);
        model[title] = next++;
        // The cursor follows the record: its rank by title, or last by Nr.
        bool byNr = t.Engine().SelectedIndex() == 1 && GetParam() < 3.0;
        int rank = byNr ? int(model.size()) : 1 + int(std::distance(model.begin(), model.find(title)));
        ASSERT_EQ(t.Position(), rank) << "position after a post";
      }
    }
    if (op % 150 == 0) verify();
  }
  // The last check inside the loop can come no later than step 1050, so this one covers the
  // changes after it.
  verify();
  t.CloseTableFiles();
  ASSERT_EQ(t.OpenTableFiles(name, 0x22, 0), 0);
  verify();
  // Records kept in the file less the free ones must equal the live ones, even if the reopening
  // moved records.
  EXPECT_EQ(t.Engine().KeptRecordCount() - int(t.Engine().FreeList().size()), int(model.size()));
}

INSTANTIATE_TEST_SUITE_P(Versions, RandomChanges, ::testing::Values(2.0, 4.0));

}  // namespace
}  // namespace hf

namespace hf {
namespace {

TEST_F(Table, DescendingPrimaryOrdersTiesOfSecondaryIndexDescending) {
  name_ = dir_.File("dp.mti");
  TableSchema s;
  s.fields = {{"Name", 'S', 20}, {"Group", 'I'}};
  // The 3 joins the primary and descending flags; Group itself is ascending.
  s.indexes = {{"Name", {"Name"}, 3}, {"Group", {"Group"}, 0}};
  CreateTable(name_, s);
  ASSERT_EQ(t_.OpenTableFiles(name_, 0x22, 0), 0);
  const char* names[] = {"b", "d", "a", "e", "c", "f"};
  for (int i = 0; i < 6; ++i) {
    Image img(t_);
    img.Str(0, names[i]).Int(1, i % 2);
    t_.PutCurrentImage(img.Data());
    t_.Append();
  }
  EXPECT_EQ(Walk(t_), (std::vector<std::string>{"f", "e", "d", "c", "b", "a"}));
  t_.SelectIndex(1);
  // Group 0: b, a, c; group 1: d, e, f; ties by the descending primary key.
  EXPECT_EQ(Walk(t_), (std::vector<std::string>{"c", "b", "a", "f", "e", "d"}));
  Reopen();
  t_.SelectIndex(1);
  EXPECT_EQ(Walk(t_), (std::vector<std::string>{"c", "b", "a", "f", "e", "d"}));
  Image key(t_);
  key.Str(0, "e");
  std::vector<int> f{0};
  EXPECT_TRUE(t_.LocateByFields(f, key.Data(), true, false, 0, 0));
  // The search used index 0, but the position is counted in the selected Group index, where "e" is
  // fifth; by descending name it would be second.
  EXPECT_EQ(t_.Position(), 5);
}

}  // namespace
}  // namespace hf
