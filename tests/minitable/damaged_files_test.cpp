// Damaged table sets end in a result code or an engine error, never a crash
// or a hang: loops, counts beyond the file, node numbers out of range,
// truncated files. Also replays the fuzz regression inputs kept in tests/data.
#include <dirent.h>
#include <gtest/gtest.h>

#include <functional>

#include "common/byte_order.h"
#include "fuzz/minitable_harness.h"
#include "minitable/mtb_errors.h"
#include "support/temp_dir.h"
#include "table_helpers.h"

namespace hf {
namespace {

using test::TempDir;

// Builds a small table, overwrites chosen bytes in one of its files and opens it again, comparing
// the result code exactly. Each row gives the format version, the file, the edit and the expected
// code, and runs in its own temporary directory. If the open still returns 0, the indexes are
// walked too. A separate test feeds stored inputs to the fuzz harness and asks only that each call
// returns.
struct Damage {
  const char* what;
  double version;
  const char* file;  // extension of the damaged file
  std::function<void(std::string&, int32_t recordLength)> change;
  int openResult;
};

// Grows the bytes with zeros when the offset lies past the end, so a short file is lengthened
// rather than overrun.
void Put(std::string& s, size_t at, int32_t v) {
  if (s.size() < at + 4) s.resize(at + 4, '\0');
  PutI32(reinterpret_cast<uint8_t*>(s.data()) + at, v);
}

// Offsets count on the five rows the test appends: they fill records 0 to 4, so record 7 is free.
// Writing 5 into its link at 7 * r + 4 makes the chain run 5, 6, 7, 5. Nodes start at multiples of
// 32 bytes in version 2.0 and 4096 in version 4.0.
const Damage kDamages[] = {
    {"free-record chain that loops", 4.0, ".MTD",
     [](std::string& s, int32_t r) { Put(s, size_t(7 * r + 4), 5); }, -5},
    {"free-record head beyond the file", 4.0, ".ma1", [](std::string& s, int32_t) { Put(s, 4096 + 4, 20); },
     -5},
    {"free-record count beyond the file", 4.0, ".ma1", [](std::string& s, int32_t) { Put(s, 4096, 1 << 30); },
     0},
    {"data file size no multiple of the record length", 4.0, ".MTD",
     [](std::string& s, int32_t) { s += "xyz"; }, -5},
    {"level-2 entry naming a node beyond the file", 2.0, ".ma2",
     [](std::string& s, int32_t) { Put(s, 0, 999); }, -4},
    {"level-2 count beyond the file", 4.0, ".ma2", [](std::string& s, int32_t) { Put(s, 0, 100000); }, -4},
    {"node file shorter than three nodes", 4.0, ".mb1", [](std::string& s, int32_t) { s.resize(4096); }, -4},
    {"leaf count above the node's capacity", 2.0, ".ma1", [](std::string& s, int32_t) { Put(s, 64, 8); }, -4},
    {"free-node chain that loops", 2.0, ".mb1",
     [](std::string& s, int32_t) {
       s.resize(32 * 8, '\0');
       // Node 0 names node 6 as the first free one; 6 then links to 7 and 7 back to 6.
       Put(s, 0, 3), Put(s, 4, 6);
       Put(s, 6 * 32 + 4, 7), Put(s, 7 * 32 + 4, 6);
     },
     -4},
    {"blob free chain longer than ten blocks", 4.0, ".blb",
     [](std::string& s, int32_t) {
       s.resize(64 * 14, '\0');
       Put(s, 4, 64);
       for (int b = 1; b < 14; ++b) {
         for (int w = 0; w < 6; ++w) Put(s, size_t(b * 64 + 4 * w), -1);
         // Links are byte offsets: block 1 points to 128, block 12 to 832, and block 13 ends the
         // chain with -1. The chain has 13 blocks and no loop, so its length alone is at issue.
         Put(s, size_t(b * 64 + 16), b + 1 < 14 ? (b + 1) * 64 : -1);
       }
     },
     -5},
    {"blob block size below the header", 4.0, ".blb", [](std::string& s, int32_t) { Put(s, 0, 12); }, -5},
    {"index entry naming a free record", 4.0, ".ma1",
     [](std::string& s, int32_t) { Put(s, 2 * 4096 + 8, 9); }, -4},
    {"index entry naming a record beyond the file", 2.0, ".mb1",
     [](std::string& s, int32_t) { Put(s, 2 * 32 + 4, 5000); }, -4},
    {"truncated definition file", 4.0, ".mti", [](std::string& s, int32_t) { s.resize(520 * 3); }, -2},
    {"key field beyond the field list", 4.0, ".mti",
     [](std::string& s, int32_t) { Put(s, 520 * 5 + 324, 9); }, -2},
    {"field outside the record", 4.0, ".mti", [](std::string& s, int32_t) { Put(s, 520 * 1 + 324, 30000); },
     -2},
};

class DamagedSet : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedSet, EndsInResultCodeOrError) {
  const Damage& d = GetParam();
  TempDir dir;
  std::string name = dir.File("d.mti");
  CreateTable(name, test::CheatSchema(d.version));
  int32_t r = 0;
  {
    // The inner scope ends this table object before its files are read and rewritten.
    TmtbIFace t;
    ASSERT_EQ(t.OpenTableFiles(name, 0x22, 0), 0);
    r = t.RecordLength();
    for (int i = 0; i < 5; ++i) test::AppendRow(t, "row" + std::to_string(i), i, "memo");
  }
  std::string path = ReplaceExtension(name, d.file);
  std::string bytes = test::ReadFileBytes(path);
  d.change(bytes, r);
  test::WriteFileBytes(path, bytes);
  TmtbIFace t;
  int code = t.OpenTableFiles(name, 0x22, 0);
  ASSERT_EQ(code, d.openResult) << d.what;
  // An open that failed leaves nothing to walk.
  if (code != 0) return;
  auto walkAll = [&] {
    for (int n = 0; n < t.IndexCount(); ++n) {
      t.SelectIndex(n);
      test::Walk(t);
    }
  };
  EXPECT_NO_THROW(walkAll()) << d.what;
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedSet, ::testing::ValuesIn(kDamages));

TEST(FuzzRegressions, KeptInputsRunCleanly) {
  std::string dir = std::string(HF_TEST_DATA_DIR) + "/minitable_fuzz";
  DIR* d = opendir(dir.c_str());
  if (!d) GTEST_SKIP() << "no regression inputs";
  int count = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string bytes = test::ReadFileBytes(dir + "/" + e->d_name);
    fuzz::RunTableInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++count;
  }
  closedir(d);
  // A missing directory skips the test, but one holding only dot entries fails it.
  EXPECT_GT(count, 0);
}

}  // namespace
}  // namespace hf
