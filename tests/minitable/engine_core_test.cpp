// Core paths of the table-file engine on real files: writer, open codes,
// appends in random order, walks in every index order, reopen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "common/byte_order.h"
#include "common/real48.h"
#include "minitable/mtb_errors.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "table_helpers.h"

namespace hf {
namespace {

using test::AppendRow;
using test::CheatSchema;
using test::TempDir;
using test::Walk;
using test::WalkBack;

// Runs the table engine against real files in a temporary directory. The tests create a table from
// a schema, open it through TmtbIFace, append rows, and compare what navigation, counters and raw
// file bytes report with values worked out separately. Closing and reopening makes the second look
// come from disk; the close matters, because opening an engine that is already open does nothing
// and returns 0. Other tests damage, lock or delete files and check the result code. Title
// supplies the keys for the large walk: the trailing number keeps them distinct, so Title(8) is
// "Bravo 352-8".
std::string Title(int i) {
  // Varied first characters so prefixes decide most comparisons.
  static const char* words[] = {"alpha", "Bravo", "charlie", "Delta", "echo", "Foxtrot", "golf"};
  return std::string(words[i % 7]) + " " + std::to_string(i * 7919 % 1000) + "-" + std::to_string(i);
}

class EngineByVersion : public ::testing::TestWithParam<double> {};

// Appends 700 titles in shuffled order, so new entries land inside existing leaves and not just at
// the end. Both indexes are then walked by a second engine that knows only what the first one left
// in the files.
TEST_P(EngineByVersion, RandomAppendsWalkInKeyOrderBeforeAndAfterReopen) {
  TempDir dir;
  std::string name = dir.File("cheat.mti");
  CreateTable(name, CheatSchema(GetParam()));
  const int n = 700;  // several leaf splits at both node sizes
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[size_t(i)] = i;
  // The fixed seed keeps a failure repeatable. The expectations below do not depend on which order
  // the shuffle yields.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  std::vector<std::string> titles;
  {
    TmtbIFace t;
    ASSERT_EQ(t.OpenTableFiles(name, kModeReadWriteDenyWrite, 0), 0);
    for (int i : order) {
      // Nr gets n - i, so the values 1 to 700 each occur once and run opposite to i.
      AppendRow(t, Title(i), n - i);
      titles.push_back(Title(i));
    }
    EXPECT_EQ(t.RecordCount(), n);
    t.CloseTableFiles();
  }
  std::vector<std::string> byTitle = titles;
  // std::string compares by byte, which is the primary order: "Bravo" sorts before "alpha" because
  // upper-case letters have smaller codes.
  std::sort(byTitle.begin(), byTitle.end());
  TmtbIFace t;
  ASSERT_EQ(t.OpenTableFiles(name, kModeReadDenyWrite, 0), 0);
  EXPECT_EQ(Walk(t), byTitle);
  // The backward walk follows the leaves from the other end, so a broken link or a skipped entry
  // in that direction shows up even if the forward walk is right.
  std::vector<std::string> back = WalkBack(t);
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, byTitle);
  t.SelectIndex(1);
  std::vector<std::string> second = Walk(t);
  ASSERT_EQ(second.size(), size_t(n));
  if (GetParam() >= 4.0) {
    // Case-insensitive order: A..Z folded, ties by the primary key.
    auto fold = [](std::string s) {
      for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
      return s;
    };
    std::vector<std::string> expect = titles;
    // Folding moves "alpha 0-0" ahead of "Bravo 919-1", the reverse of the primary order, so a
    // second index that merely repeated the primary one would fail here.
    std::sort(expect.begin(), expect.end(), [&](const std::string& a, const std::string& b) {
      std::string fa = fold(a), fb = fold(b);
      return fa != fb ? fa < fb : a < b;
    });
    EXPECT_EQ(second, expect);
  } else {
    // Index on Nr: Nr = n - i.
    for (size_t k = 1; k < second.size(); ++k) EXPECT_NE(second[k], second[k - 1]);
    // Title(699) was stored with Nr 1 and Title(0) with Nr 700, so they stand at the two ends of
    // the index.
    EXPECT_EQ(second.front(), Title(n - 1));
    EXPECT_EQ(second.back(), Title(0));
  }
  // Positions and record count agree with the walk.
  t.Last();
  EXPECT_EQ(t.Position(), n);
  t.First();
  EXPECT_EQ(t.Position(), 1);
  // The return value is the distance moved, not the new position: from 1 to 300 is 299 steps. A
  // target of -1 moves nothing, returns 0 and leaves the cursor at 300.
  EXPECT_EQ(t.MoveToPosition(300), 299);
  EXPECT_EQ(t.Position(), 300);
  EXPECT_EQ(t.MoveToPosition(-1), 0);
  EXPECT_EQ(t.Position(), 300);
}

// Version 3.0 pairs the large nodes of 4.0 with the Nr index of 2.0, so the three values cover
// both node sizes and both kinds of second index.
INSTANTIATE_TEST_SUITE_P(Versions, EngineByVersion, ::testing::Values(2.0, 3.0, 4.0));

// Fills one leaf exactly to its limit, then adds one more key. The check before the extra append
// proves the leaf does not split early, the check after it that it does not split late.
TEST(EngineLeaves, SplitsAtSevenAndTwoHundredFifty) {
  for (double version : {2.0, 4.0}) {
    TempDir dir;
    std::string name = dir.File("t.mti");
    CreateTable(name, CheatSchema(version));
    TmtbIFace t;
    ASSERT_EQ(t.OpenTableFiles(name, kModeReadWriteDenyWrite, 0), 0);
    int m = version >= 3.0 ? 250 : 7;
    // Starting at 1000 keeps the numbers four digits wide, so byte order equals numeric order and
    // each key goes to the end of the leaf.
    for (int i = 0; i < m; ++i) AppendRow(t, "k" + std::to_string(1000 + i), i);
    TIndex& x = t.Engine().Indexes().Item(0);
    EXPECT_EQ(x.Level2Count(), 1);
    AppendRow(t, "k" + std::to_string(1000 + m), m);
    ASSERT_EQ(x.Level2Count(), 2) << version;
    // The left leaf takes the rounded-down half: 8 entries split into 4 and 4, 251 entries into
    // 125 and 126.
    EXPECT_EQ(x.LeafCounts()[0], (m + 1) / 2);
    EXPECT_EQ(x.LeafCounts()[1], m + 1 - (m + 1) / 2);
    // A key below every key updates the first level-2 entry's first record.
    AppendRow(t, "a", 99);
    t.First();
    EXPECT_EQ(test::CurStr(t, 0), "a");
    t.CloseTableFiles();
    ASSERT_EQ(t.OpenTableFiles(name, kModeReadDenyWrite, 0), 0);
    int32_t r = -1;
    std::vector<uint8_t> key(size_t(t.RecordLength()), 0);
    test::Image img(t);
    img.Str(0, "a");
    // After the reopen, the search has to find "a" through the stored level-2 entries, and
    // position 1 confirms it is the lowest key of the whole index.
    EXPECT_TRUE(t.Engine().Indexes().Item(0).Search(img.Data(), &r));
    EXPECT_EQ(t.Engine().Indexes().Item(0).AbsolutePosition(), 1);
  }
}

TEST(EngineOpen, EmptyTableFromWriterHasOneEmptyLeafAndStatus) {
  TempDir dir;
  std::string name = dir.File("e.mti");
  CreateTable(name, CheatSchema(4.0));
  // The data file has no header, so an empty table has zero bytes and later sizes are exact
  // multiples of the record length.
  EXPECT_EQ(FileSize(dir.File("e.MTD")), 0);
  // Level-2 file of an empty index: count 1, entry (node 2, -1).
  std::string l2 = test::ReadFileBytes(dir.File("e.ma2"));
  // Two blocks of 4096 bytes: the entry count sits at the start of the first, the entries begin
  // with the second.
  ASSERT_EQ(l2.size(), 8192u);
  EXPECT_EQ(GetI32(reinterpret_cast<const uint8_t*>(l2.data())), 1);
  EXPECT_EQ(GetI32(reinterpret_cast<const uint8_t*>(l2.data()) + 4096), 2);
  EXPECT_EQ(GetI32(reinterpret_cast<const uint8_t*>(l2.data()) + 4100), -1);
  TmtbIFace t;
  ASSERT_EQ(t.OpenTableFiles(name, kModeReadWriteDenyWrite, 0), 0);
  EXPECT_TRUE(t.Bof());
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_EQ(t.Position(), 0);
  // The first append grows the file by ten records and uses the first.
  test::AppendRow(t, "one", 1);
  // Record numbers count from 0 and positions from 1; position 0, seen above, means there is no
  // current record.
  EXPECT_EQ(t.CurrentRecordNumber(), 0);
  EXPECT_EQ(t.Position(), 1);
  EXPECT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(FileSize(dir.File("e.MTD")), 10 * t.RecordLength());
  EXPECT_EQ(t.Engine().Status().freeRecords, 9);
  // Read before the close, so the increase made by this first session is not yet included. The
  // next open sees counter + 1, and the one after the idle session counter + 2.
  int counter = t.Engine().Status().changeCounter;
  t.CloseTableFiles();
  // A writable open and close without changes still counts a change.
  ASSERT_EQ(t.OpenTableFiles(name, kModeReadWriteDenyWrite, 0), 0);
  EXPECT_EQ(t.Engine().Status().changeCounter, counter + 1);
  t.CloseTableFiles();
  ASSERT_EQ(t.OpenTableFiles(name, kModeReadDenyWrite, 0), 0);
  EXPECT_EQ(t.Engine().Status().changeCounter, counter + 2);
  // No other.mti was created, so a real attempt to open it would return -1. The 0 and the
  // unchanged file name show that the argument is ignored.
  EXPECT_EQ(t.OpenTableFiles(dir.File("other.mti"), 0x22, 0), 0)
      << "second open of an open engine is a no-op";
  EXPECT_EQ(t.Engine().DefinitionFileName(), name);
}

// Each group of files gets its own code: -1 for the definition file that cannot be opened, -2 for
// bad content in it, -3 for the data file, -4 for any index file, -5 for the blob file. The set is
// recreated before each deletion so that just one file is missing at a time.
TEST(EngineOpen, ResultCodesForDamagedSets) {
  TempDir dir;
  std::string name = dir.File("c.mti");
  auto fresh = [&] { CreateTable(name, CheatSchema(4.0)); };
  TmtbIFace t;
  EXPECT_EQ(t.OpenTableFiles(dir.File("missing.mti"), 0x22, 0), -1);

  fresh();
  std::string def = test::ReadFileBytes(name);
  std::string bad = def;
  PutI32(reinterpret_cast<uint8_t*>(bad.data()) + kHdrFieldCount, 77);
  test::WriteFileBytes(name, bad);
  EXPECT_EQ(t.OpenTableFiles(name, 0x22, 0), -2);
  // Starting again from the intact bytes keeps the damages separate; otherwise the wrong field
  // count would still be there and could hide the index count check.
  bad = def;
  PutI32(reinterpret_cast<uint8_t*>(bad.data()) + kHdrIndexCount, 27);
  test::WriteFileBytes(name, bad);
  EXPECT_EQ(t.OpenTableFiles(name, 0x22, 0), -2);
  test::WriteFileBytes(name, def.substr(0, 1000));
  EXPECT_EQ(t.OpenTableFiles(name, 0x22, 0), -2);

  fresh();
  DeleteFile(dir.File("c.MTD"));
  EXPECT_EQ(t.OpenTableFiles(name, 0x22, 0), -3);
  fresh();
  DeleteFile(dir.File("c.mb1"));
  EXPECT_EQ(t.OpenTableFiles(name, 0x22, 0), -4);
  fresh();
  DeleteFile(dir.File("c.mb2"));
  EXPECT_EQ(t.OpenTableFiles(name, 0x22, 0), -4);
  fresh();
  DeleteFile(dir.File("c.blb"));
  EXPECT_EQ(t.OpenTableFiles(name, 0x22, 0), -5);
  EXPECT_FALSE(t.IsOpen());
  // After failures the same engine opens a complete table.
  fresh();
  EXPECT_EQ(t.OpenTableFiles(name, 0x22, 0), 0);
  EXPECT_TRUE(t.IsOpen());
}

TEST(EngineOpen, OldFormatIgnoresFlagsAndDefaults) {
  TempDir dir;
  std::string name = dir.File("v.mti");
  TableSchema s = CheatSchema(2.0);
  s.fields[3].required = true;
  s.fields[3].defaultValue = "5";
  CreateTable(name, s);
  // Version 1.0: the blocks still hold the flags, but they are not read.
  std::string def = test::ReadFileBytes(name);
  Real48 one = DoubleToReal48(1.0);
  // Overwrites just the version number in the header. The flag and default bytes written by the
  // 2.0 writer stay in place, so the engine has to skip them because of the version.
  std::copy(one.begin(), one.end(), def.begin() + kHdrVersion);
  test::WriteFileBytes(name, def);
  TmtbIFace t;
  ASSERT_EQ(t.OpenTableFiles(name, 0x20, 0), 0);
  EXPECT_EQ(t.FieldDefinition(3).required, 0);
  EXPECT_EQ(t.FieldDefinition(3).hasDefault, 0);
  EXPECT_EQ(t.FieldDefinition(3).defaultValue, "");
  t.CloseTableFiles();
  CreateTable(name, s);
  ASSERT_EQ(t.OpenTableFiles(name, 0x20, 0), 0);
  EXPECT_EQ(t.FieldDefinition(3).required, 1);
  EXPECT_EQ(t.FieldDefinition(3).defaultValue, "5");
  // Field numbers count from 0 and the last one here is 3, which makes 4 the first number to be
  // refused.
  EXPECT_THROW(t.FieldDefinition(4), EViduDoDBError);
  try {
    t.FieldDefinition(9);
  } catch (const EViduDoDBError& e) {
    EXPECT_EQ(e.Message(), "Field number is out of range 9");
  }
}

// A second process holds the table for writing while this one tries three sharing modes. If the
// child cannot open the table it exits without notifying, and Await gives up after five seconds.
TEST(EngineOpen, LockedDefinitionFileRetriesThenFails) {
  TempDir dir;
  std::string name = dir.File("l.mti");
  CreateTable(name, CheatSchema(4.0));
  test::Signal ready;
  test::ChildProcess holder([&] {
    TmtbIFace t;
    if (t.OpenTableFiles(name, kModeReadWriteDenyWrite, 0) != 0) return 3;
    ready.Notify();
    // Returning would destroy the table object and release the files, so the child stays in this
    // loop.
    for (;;) SleepMilliseconds(1000);
  });
  ASSERT_TRUE(ready.Await(5000));
  TmtbIFace t;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(t.OpenTableFiles(name, kModeReadWriteDenyWrite, 3), -1);
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // The lower bound proves that the three retries really wait; an open that failed at once would
  // also return -1.
  EXPECT_GE(ms, 550);
  // Reading while another process writes is refused as well (deny write vs. write).
  EXPECT_EQ(t.OpenTableFiles(name, kModeReadDenyWrite, 0), -1);
  // Design-time reading (deny none) coexists with the writer.
  EXPECT_EQ(t.OpenTableFiles(name, kModeReadDenyNone, 0), 0);
}

TEST(EngineRecords, ReadingPastTheEndNamesRecordAndCount) {
  TempDir dir;
  std::string name = dir.File("r.mti");
  CreateTable(name, CheatSchema(4.0));
  TmtbIFace t;
  ASSERT_EQ(t.OpenTableFiles(name, 0x22, 0), 0);
  AppendRow(t, "x", 1);
  std::vector<uint8_t> b(size_t(t.RecordLength()));
  try {
    // The single append grew the file to ten records, numbered 0 to 9, so 10 is the first number
    // outside. FAIL after the call catches a read that does not throw.
    t.Engine().ReadRecord(10, b.data());
    FAIL();
  } catch (const EViduDoRecMgrError& e) {
    EXPECT_EQ(e.Message(), "I/O error on mtd file10/10 - " + dir.File("r.MTD") +
                               ": record 10 is not one of the 10 records");
  }
  // A free record cannot be read as a record.
  try {
    t.Engine().ReadRecord(5, b.data());
    FAIL();
  } catch (const EViduDoRecMgrError& e) {
    EXPECT_EQ(e.Message(),
              "I/O error on mtd file5/10 - " + dir.File("r.MTD") + ": record 5 is a free record");
  }
  EXPECT_EQ(t.RecordReadable(5), -1);
  EXPECT_EQ(t.RecordReadable(0), 0);
}

TEST(EngineRecords, SlotCountShrinksForLongRecords) {
  TempDir dir;
  std::string name = dir.File("w.mti");
  TableSchema s;
  s.fields = {{"Big", 'S', 3000}};
  s.indexes = {{"Big", {"Big"}, 0}};
  CreateTable(name, s);
  TmtbIFace t;
  ASSERT_EQ(t.OpenTableFiles(name, 0x22, 0), 0);
  // At 16 slots the buffer takes 16 * 3008 = 48128 bytes, which stays under the 65534 limit.
  EXPECT_EQ(t.Engine().SlotCount(), 16);  // 65534 / 3008 = 21 -> 16
}

}  // namespace
}  // namespace hf

namespace hf {
namespace {

TEST(EngineOpen, ReadOnlyOpenLeavesEveryFileUntouched) {
  TempDir dir;
  std::string name = dir.File("ro.mti");
  CreateTable(name, CheatSchema(4.0));
  {
    TmtbIFace t;
    ASSERT_EQ(t.OpenTableFiles(name, kModeReadWriteDenyWrite, 0), 0);
    for (int i = 0; i < 40; ++i) AppendRow(t, "r" + std::to_string(i), i, std::string(size_t(i * 5), 'm'));
    // First follows byte order, so r0, r1, r10 to r19, r2, r20 to r29, r3 and r30 to r35 go. The
    // ten left are r36 to r39 and r4 to r9.
    for (int i = 0; i < 30; ++i) {
      t.First();
      t.Delete();  // leaves free records, free blob blocks and free nodes behind
    }
  }
  // Taken after the writing engine has gone out of scope, so anything its closing stores already
  // belongs to the baseline.
  std::vector<std::string> before;
  const char* exts[] = {".mti", ".MTD", ".blb", ".ma1", ".ma2", ".mb1", ".mb2"};
  for (const char* e : exts) before.push_back(test::ReadFileBytes(ReplaceExtension(name, e)));
  TmtbIFace t;
  ASSERT_EQ(t.OpenTableFiles(name, kModeReadDenyWrite, 0), 0);
  EXPECT_TRUE(t.ReadOnly());
  EXPECT_EQ(Walk(t).size(), 10u);
  t.Last();
  EXPECT_EQ(test::MemoOf(t).size(), 9u * 5) << "the last title in byte order is r9";
  t.SelectIndex(1);
  EXPECT_EQ(Walk(t).size(), 10u);
  t.CloseTableFiles();
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(test::ReadFileBytes(ReplaceExtension(name, exts[i])), before[i]) << exts[i];
}

}  // namespace
}  // namespace hf
