// An index that disagrees with the records is damage: the open reports it as
// the engine's corruption error, naming the index file, and writes nothing;
// RebuildIndexes then makes the table whole again from its records.
#include <gtest/gtest.h>

#include <functional>

#include "common/byte_order.h"
#include "minitable/mini_table.h"
#include "minitable/mtb_errors.h"
#include "support/power_loss.h"
#include "support/temp_dir.h"
#include "table_helpers.h"

namespace hf {
namespace {

using test::TempDir;

// Damages one index file of a small table in a known way and follows it through detection and
// repair. Each entry of the damage table pairs a file with a function that edits its bytes; the
// test runs every entry for an old and a new file format. SetUp records the contents as the
// reference before the damage is done. The open must then fail without changing a file, and
// RebuildIndexes, called on a closed table, must bring the reference contents back. A separate
// test covers records from which no valid index can be built.
struct IndexDamage {
  const char* what;
  const char* file;  // extension of the damaged node file
  // bytes of the file, offset of the first leaf (node 2)
  std::function<void(std::string&, size_t leaf)> change;
};

void Put(std::string& s, size_t at, int32_t v) {
  PutI32(reinterpret_cast<uint8_t*>(s.data()) + at, v);
}
int32_t Get(const std::string& s, size_t at) {
  return GetI32(reinterpret_cast<const uint8_t*>(s.data()) + at);
}

// A leaf starts with its entry count, followed by record numbers of four bytes each: the first at
// leaf + 4, the second at leaf + 8, the third at leaf + 12. The functions rely on all entries
// being in node 2, so the table must stay small enough not to split.
const IndexDamage kIndexDamages[] = {
    {"primary node file zeroed", ".ma1", [](std::string& s, size_t) { s.assign(s.size(), '\0'); }},
    {"secondary node file zeroed", ".mb1", [](std::string& s, size_t) { s.assign(s.size(), '\0'); }},
    {"entry count below the records", ".ma1",
     [](std::string& s, size_t leaf) { Put(s, leaf, Get(s, leaf) - 1); }},
    {"two entries swapped (keys out of order)", ".mb1",
     [](std::string& s, size_t leaf) {
       // Both record numbers stay valid and present, so only a comparison of the keys can notice
       // this damage.
       int32_t first = Get(s, leaf + 4);
       Put(s, leaf + 4, Get(s, leaf + 8));
       Put(s, leaf + 8, first);
     }},
    {"an entry repeated", ".ma1", [](std::string& s, size_t leaf) { Put(s, leaf + 12, Get(s, leaf + 8)); }},
    {"an entry beyond the records", ".mb1", [](std::string& s, size_t leaf) { Put(s, leaf + 8, 5000); }},
    {"an entry naming a free record", ".ma1", [](std::string& s, size_t leaf) { Put(s, leaf + 8, 5); }},
};

const char* const kSetExtensions[] = {".mti", ".MTD", ".blb", ".ma1", ".ma2", ".mb1", ".mb2"};

class IndexCheck : public ::testing::TestWithParam<std::tuple<IndexDamage, double>> {
 protected:
  // Six appends fit into one leaf even in the old format, whose leaves hold seven entries. The
  // shuffled order makes record numbers differ from key order: "row 0" is record 1 and "row 3" is
  // record 0.
  void SetUp() override {
    name_ = dir_.File("t.mti");
    CreateTable(name_, test::CheatSchema(Version()));
    TmtbIFace t;
    ASSERT_EQ(t.OpenTableFiles(name_, kModeReadWriteDenyWrite, 0), 0);
    // Six records, the last one deleted again: record 5 is free.
    for (int i : {3, 0, 4, 1, 2, 5})
      test::AppendRow(t, "row " + std::to_string(i), 10 - i, "memo " + std::to_string(i));
    std::vector<int> fields{0};
    test::Image key(t);
    key.Str(0, "row 5");
    ASSERT_TRUE(t.LocateByFields(fields, key.Data(), true, false, 0, 0));
    t.Delete();
    // Taken after the delete, so the reference holds five records in each index.
    intact_ = Contents(t);
  }
  double Version() const { return std::get<1>(GetParam()); }
  std::string File(const char* ext) const { return ReplaceExtension(name_, ext); }

  // Both indexes walked, with each record's memo.
  static std::string Contents(TmtbIFace& t) {
    std::string out;
    for (int n = 0; n < t.IndexCount(); ++n) {
      t.SelectIndex(n);
      for (t.First(); t.HasCurrentRecord();) {
        out += test::CurStr(t, 0) + ":" + test::MemoOf(t) + " ";
        t.Next();
        // The end shows only after Next has run past the last record, so Eof is checked here,
        // before the loop could add a record twice.
        if (t.Eof()) break;
      }
      out += "| ";
    }
    return out + std::to_string(t.RecordCount());
  }

  TempDir dir_;
  std::string name_;
  std::string intact_;
};

// The order of the steps matters: damage, snapshot, failed opens, comparison with the snapshot,
// and only then the rebuild, which does write.
TEST_P(IndexCheck, DamageIsReportedUntouchedAndRebuilt) {
  const IndexDamage& d = std::get<0>(GetParam());
  std::string path = File(d.file);
  std::string bytes = test::ReadFileBytes(path);
  // Node 2 starts two node sizes into the file. An old node has 32 bytes, room for the count and
  // seven entries of four bytes; a new one has 4096.
  d.change(bytes, Version() >= 3.0 ? 2 * 4096 : 2 * 32);
  test::WriteFileBytes(path, bytes);
  std::vector<std::string> damaged;
  for (const char* ext : kSetExtensions) damaged.push_back(test::ReadFileBytes(File(ext)));

  // The writable mode is tried as well, since it is the one that would be able to alter the files
  // while failing.
  for (uint32_t mode : {kModeReadDenyWrite, kModeReadWriteDenyWrite}) {
    TmtbIFace t;
    EXPECT_EQ(t.OpenTableFiles(name_, mode, 0), kOpenIndexBad) << d.what;
    const std::string& why = t.Engine().OpenFailureText();
    EXPECT_NE(why.find(mtb_text::kIndexCorrupt), std::string::npos) << why;
    EXPECT_NE(why.find(path), std::string::npos) << "names the index file: " << why;
  }
  // The same damage must also surface through the table component, as an exception carrying the
  // engine's text.
  TMiniTable table;
  table.SetTableName(name_);
  try {
    table.Open();
    ADD_FAILURE() << "a damaged table opened: " << d.what;
  } catch (const EViduDoDBError& e) {
    EXPECT_NE(e.Message().find(mtb_text::kIndexCorrupt), std::string::npos) << e.Message();
  }
  for (size_t i = 0; i < damaged.size(); ++i)
    EXPECT_EQ(test::ReadFileBytes(File(kSetExtensions[i])), damaged[i])
        << kSetExtensions[i] << " was written";

  TmtbIFace t;
  // Works from the file name on an engine that has nothing open, because the open itself refuses a
  // table in this state.
  t.Engine().RebuildIndexes(name_);
  ASSERT_EQ(t.OpenTableFiles(name_, kModeReadWriteDenyWrite, 0), 0) << t.Engine().OpenFailureText();
  EXPECT_EQ(Contents(t), intact_);
  test::AppendRow(t, "row 9", 1, "memo 9");
  t.CloseTableFiles();
  // Opening checks the indexes again, this time after an insert into the rebuilt ones. The count
  // is the five kept records plus "row 9".
  ASSERT_EQ(t.OpenTableFiles(name_, kModeReadDenyWrite, 0), 0) << t.Engine().OpenFailureText();
  EXPECT_EQ(t.RecordCount(), 6);
}

// Seven damages times two versions give 14 runs.
INSTANTIATE_TEST_SUITE_P(Damages, IndexCheck,
                         ::testing::Combine(::testing::ValuesIn(kIndexDamages), ::testing::Values(2.0, 4.0)));

// Two records with one primary key cannot be indexed: the rebuild says so
// and leaves the files as they were.
TEST(IndexRebuild, RefusesDuplicatePrimaryKeys) {
  TempDir dir;
  std::string name = dir.File("d.mti");
  CreateTable(name, test::CheatSchema(4.0));
  int32_t length = 0;
  {
    TmtbIFace t;
    ASSERT_EQ(t.OpenTableFiles(name, kModeReadWriteDenyWrite, 0), 0);
    length = t.RecordLength();
    test::AppendRow(t, "same", 1);
    test::AppendRow(t, "other", 2);
  }
  // The second record becomes a copy of the first.
  std::string data = test::ReadFileBytes(ReplaceExtension(name, ".MTD"));
  // Records lie one after another from the start of the file, so the second begins at offset
  // length. The replacement has the same size, which leaves the file length and everything behind
  // it alone.
  data.replace(size_t(length), size_t(length), data.substr(0, size_t(length)));
  test::WriteFileBytes(ReplaceExtension(name, ".MTD"), data);
  // Taken after the edit, so the comparison at the end covers both the refused open and the
  // refused rebuild.
  auto before = test::Snapshot(dir.Path());
  TmtbIFace t;
  EXPECT_EQ(t.OpenTableFiles(name, kModeReadDenyWrite, 0), kOpenIndexBad);
  EXPECT_THROW(t.Engine().RebuildIndexes(name), EDuplicateKeyError);
  EXPECT_EQ(test::DifferingFiles(test::Snapshot(dir.Path()), before), "");
}

}  // namespace
}  // namespace hf
