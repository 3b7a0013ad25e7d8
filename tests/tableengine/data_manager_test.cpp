/*
 * Checks the table manager RIrodEzurArurodo and, at the end, TblCipher, both through their calls
 * and by looking at raw file bytes. The fixture keeps the table's files in an in-memory store that
 * outlives the managers, so a second manager opened on store_ plays the part of a restart. A
 * typical test runs Create, Open and Append, lets the manager go, then reopens the table and
 * compares records, memos, index order and file sizes. Tests that damage a file do so between two
 * opens, once the manager that had the table open is closed or destroyed, so that its last writes
 * cannot cover the damage.
 */
#include "tableengine/data_manager.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/byte_order.h"
#include "common/date_time.h"
#include "common/exception.h"
#include "memory_table_store.h"
#include "tableengine/record_values.h"
#include "tableengine/tbl_codec.h"
#include "tableengine/tbl_context.h"

namespace hf {
namespace {

// A cheat table: Titel string(100), Text memo, Datum date-time, N integer.
class DataManagerTest : public ::testing::Test {
 protected:
  // The order matters: Append and the tests address these fields by number, 0 for Titel up to 3
  // for N, and memo calls pass field number 1.
  std::vector<TblFieldDef> Fields() {
    return {{"Titel", TblFieldType::kString, 100},
            {"Text", TblFieldType::kMemo},
            {"Datum", TblFieldType::kDateTime},
            {"N", TblFieldType::kInteger}};
  }
  // Works through a manager of its own that is gone on return, so the table is left closed. A
  // caller's own field list needs a Titel field, because the index TitelIdx is always defined on
  // it. The password is set only together with encryption.
  void Create(uint8_t compression = 0, bool encrypted = false, std::vector<TblFieldDef> fields = {}) {
    RIrodEzurArurodo m("cheat", &store_, context_);
    m.SetBlobCompression(compression);
    m.SetEncrypted(encrypted);
    m.SetPassword(encrypted ? "secret" : "");
    m.CreateTable(fields.empty() ? Fields() : fields, {{"TitelIdx", "Titel", "", "", ixCaseInsensitive}},
                  false);
  }
  // A failed open is recorded as a test failure but does not end the test, and the manager is
  // handed back all the same.
  std::unique_ptr<RIrodEzurArurodo> Open(const std::string& password = "") {
    auto m = std::make_unique<RIrodEzurArurodo>("cheat", &store_, context_);
    EXPECT_EQ(m->Open(password), kTblOpenOk) << m->LastError();
    return m;
  }
  // Adds one record the way a dataset would: fill an image, give it the next row identifier, then
  // store the memo, then the record. The table must have the four fields of Fields(). An empty
  // text leaves the memo without a value.
  void Append(RIrodEzurArurodo& m, const std::string& title, const std::string& text, int n) {
    auto image = m.NewRecordImage();
    SetFieldValue(m.Layout(), m.Fields(), image.data(), 0, Variant(title));
    SetFieldValue(m.Layout(), m.Fields(), image.data(), 2, Variant::FromDateTime(EncodeDate(2010, 2, 1)));
    SetFieldValue(m.Layout(), m.Fields(), image.data(), 3, Variant(int32_t(n)));
    m.Layout().SetRowId(image.data(), m.NextRowId());
    // The memo's bytes live outside the image, so its null flag has to be cleared by hand;
    // SetFieldValue is used only for the other fields.
    if (!text.empty()) m.Layout().SetNull(image.data(), 1, false);
    m.aaAddBLOBRecord();
    // The record is not added yet, so RecordCount() is already the number it is about to get: 0 in
    // an empty table. After AddRecord the same expression would point one past it.
    if (!text.empty()) m.WriteBLOBValue(AsBytes(text), 1, m.RecordCount());
    m.AddRecord(image.data(), 0);
  }
  std::string Title(RIrodEzurArurodo& m, int32_t recNo) {
    auto r = m.GetRecord(recNo);
    return GetFieldValue(m.Layout(), m.Fields(), r.data(), 0).AsString();
  }
  // Sorts before reading, since an index may only be marked unsorted and hold an outdated order
  // until then. The index must exist, as its position is used directly.
  std::vector<std::string> TitlesInIndex(RIrodEzurArurodo& m, const std::string& index) {
    int i = m.Indexes().Find(index);
    m.Indexes().SortIndex(size_t(i), false);
    std::vector<std::string> out;
    for (int32_t n : m.Indexes().Array(size_t(i))) out.push_back(Title(m, n));
    return out;
  }

  test::MemoryTableStore store_;
  // Used by Create and Open. A test may put in a context with its own clock; managers built with
  // two arguments do not get it.
  std::shared_ptr<const TblContext> context_ = SystemTblContext();
};

TEST_F(DataManagerTest, CreateMakesFilesAndRemovesStaleBlobFiles) {
  Create();
  for (const char* f : {"cheat.dat", "cheat.idx", "cheat.bif", "cheat.bdf"})
    EXPECT_TRUE(store_.files.count(f)) << f;
  // The .bif holds the compressed 24-byte header, the .bdf nothing.
  EXPECT_EQ(GetU32(store_.Bytes("cheat.bif").data()), 24u);
  EXPECT_TRUE(store_.Bytes("cheat.bdf").empty());
  auto dat = store_.Bytes("cheat.dat");
  // No records yet, so the file is just the table header and one header for each of the four
  // fields.
  EXPECT_EQ(dat.size(), kTableHeaderSize + 4 * kFieldHeaderSize);
  EXPECT_EQ(GetI32(&dat[259 + kTableHeaderSize]), 101);  // Titel: declared 100, 101 bytes

  // A table without blob fields: its stale blob files go.
  Create(0, false, {{"Titel", TblFieldType::kString, 20}});
  EXPECT_FALSE(store_.files.count("cheat.bif"));
  EXPECT_FALSE(store_.files.count("cheat.bdf"));
  auto m = Open();
  // The definition gives back the declared length, not the stored one that has an extra byte.
  EXPECT_EQ(m->FieldDefs()[0].size, 20);
  ASSERT_EQ(m->Indexes().Count(), 2u);
  // Position 0 belongs to the automatic index on the row identifier, named after that field with
  // an "@" in front. TitelIdx therefore sits at position 1, which later tests rely on.
  EXPECT_EQ(m->Indexes().Def(0).name, "@" + m->Header().rowIdFieldName);
  EXPECT_EQ(m->Header().rowIdFieldName.substr(0, 2), "id");
}

// Five records with a 700-byte memo made of the title's first letter, and a sixth without a memo,
// so a value read from the wrong record shows at once.
TEST_F(DataManagerTest, RecordsMemosAndIndexesSurviveReopen) {
  Create(1);
  {
    auto m = Open();
    for (const char* t : {"delta", "Alpha", "charlie", "bravo", "echo"})
      Append(*m, t, std::string(700, t[0]), 1);
    Append(*m, "empty", "", 2);
    EXPECT_EQ(Title(*m, 1), "Alpha");
    EXPECT_EQ(m->ReadBLOBValue(1, 3), std::vector<uint8_t>(700, 'b'));
    m->CloseTable();
  }
  auto m = Open();
  EXPECT_EQ(m->RecordCount(), 6);
  // The records went in as delta 0, Alpha 1, charlie 2, bravo 3, echo 4, empty 5, so the index
  // must list them as 1, 3, 2, 0, 4, 5.
  EXPECT_EQ(TitlesInIndex(*m, "TitelIdx"),
            (std::vector<std::string>{"Alpha", "bravo", "charlie", "delta", "echo", "empty"}));
  EXPECT_TRUE(m->Indexes().Sorted(1));
  EXPECT_EQ(m->ReadBLOBValue(1, 4), std::vector<uint8_t>(700, 'e'));
  EXPECT_TRUE(m->ReadBLOBValue(1, 5).empty());
  // Six appends give six row identifiers and a change counter of 6; closing and reopening add
  // nothing to it.
  EXPECT_EQ(m->Header().lastAutoIncValue, 6);
  EXPECT_EQ(m->Header().changeCounter, 6u);
}

// Inside a transaction the blob directory, one image rewritten whole, is
// written once: by the flush before the commit, not by every flush.
TEST_F(DataManagerTest, TheBlobDirectoryWaitsForTheCommit) {
  Create(1);
  auto m = Open();
  Append(*m, "first", "memo of first", 1);
  m->FlushBuffers();
  // Taken after a flush outside a transaction, so it already covers the first memo and is the
  // state the file must keep until the commit.
  const std::vector<uint8_t> before = store_.Bytes("cheat.bif");
  store_.inTransaction = true;
  for (int i = 0; i < 20; ++i) {
    Append(*m, "title " + std::to_string(i), "memo " + std::to_string(i), i);
    m->FlushBuffers();
    std::string memo = "memo " + std::to_string(i);
    // The directory in the file is out of date here, so the value can be found only if the manager
    // answers from its own directory in memory.
    EXPECT_EQ(m->ReadBLOBValue(1, m->RecordCount() - 1), std::vector<uint8_t>(memo.begin(), memo.end()));
  }
  EXPECT_EQ(store_.Bytes("cheat.bif"), before);
  // Called while the store is still in the transaction, which is the case under test. The flag is
  // dropped afterwards, as the end of a commit would do.
  m->FlushForCommit();
  store_.inTransaction = false;
  EXPECT_NE(store_.Bytes("cheat.bif"), before);
  m->CloseTable();
  auto again = Open();
  // One record from before the transaction and twenty from inside it, so the last memo, "memo 19",
  // belongs to record 20.
  EXPECT_EQ(again->RecordCount(), 21);
  std::string last = "memo 19";
  EXPECT_EQ(again->ReadBLOBValue(1, 20), std::vector<uint8_t>(last.begin(), last.end()));
}

TEST_F(DataManagerTest, BlobValuesInEveryCompressionMode) {
  for (uint8_t mode : {0, 1, 2, 3}) {
    // Starts each mode with an empty store, so no file of the mode before can supply the value.
    store_.files.clear();
    Create(mode);
    std::string text;
    // The sentences repeat after 17, which gives nearly 9000 bytes of text that any working
    // compression shrinks far below a quarter.
    for (int i = 0; i < 300; ++i) text += "Cheat " + std::to_string(i % 17) + ": press up, up, down. ";
    {
      // Goes out of scope without CloseTable, so the reopen below also shows that destroying a
      // manager writes out what it holds.
      auto m = Open();
      Append(*m, "a", text, 1);
    }
    auto m = Open();
    auto value = m->ReadBLOBValue(1, 0);
    EXPECT_EQ(std::string(value.begin(), value.end()), text) << int(mode);
    // Header() cannot be called on the const directory, hence the cast. Its arguments are the
    // record and the position among the blob fields, so Text is 0 here although ReadBLOBValue
    // knows it as field 1 and takes the field first.
    int32_t stored = const_cast<TBlobDirectory&>(m->Blobs()).Header(0, 0).storedSize;
    if (mode == 0) {
      EXPECT_EQ(stored, int32_t(text.size()));
    } else {
      EXPECT_LT(stored, int32_t(text.size()) / 4) << int(mode);
    }
  }
}

// A deleted record's slot is filled with the last record, so record numbers stay without gaps but
// are not stable. Ten records with memos of 1500 bytes, three blocks each, make the moves easy to
// follow.
TEST_F(DataManagerTest, DeleteMovesLastRecordAndItsBlobs) {
  Create();
  {
    auto m = Open();
    for (int i = 0; i < 10; ++i) Append(*m, "t" + std::to_string(i), std::string(1500, char('a' + i)), i);
    // The blob entry and the record are removed by separate calls, and both have to name the same
    // record, or memos would end up with the wrong titles.
    m->aaDeleteBLOBRecord(5);
    m->aaDeleteRecord(0, 5);
    // Records 0 to 4 use blocks 0 to 14, so record 5 gives back the run of three that starts at
    // block 15.
    EXPECT_EQ(m->Blobs().FreeList(), (std::vector<TBlobPart>{{15, 3}}));
    m->CloseTable();
  }
  auto m = Open();
  EXPECT_EQ(m->RecordCount(), 9);
  EXPECT_EQ(Title(*m, 5), "t9");
  EXPECT_EQ(m->ReadBLOBValue(1, 5), std::vector<uint8_t>(1500, 'j'));
  // Index 0 is ordered by row identifier. The record "t9" has the highest one and now lives in
  // slot 5, so 5 comes last.
  EXPECT_EQ(m->Indexes().Array(0).Values(), (std::vector<int32_t>{0, 1, 2, 3, 4, 6, 7, 8, 5}));
  EXPECT_EQ(store_.Bytes("cheat.dat").size(), m->Layout().DataOffset() + 9 * m->Layout().RecordSize());
  // The next 2-block value takes the first two blocks of the freed run.
  m->WriteBLOBValue(std::vector<uint8_t>(1000, 'z'), 1, 0);
  // 1000 bytes need two blocks of 512, so 15 and 16 are taken and only 17 is left of the run.
  EXPECT_EQ(m->Blobs().FreeList(), (std::vector<TBlobPart>{{17, 1}}));
}

// Pins the block size from both sides: 1024 bytes fit into two blocks and one byte more needs a
// third.
TEST_F(DataManagerTest, BlobBlocksAndGraphicHeader) {
  Create();
  auto m = Open();
  for (int i = 0; i < 4; ++i) Append(*m, "x", "", i);
  struct Case {
    size_t size;
    int32_t blocks;
  } cases[] = {{1, 1}, {1024, 2}, {1025, 3}};
  for (size_t i = 0; i < 3; ++i) {
    m->WriteBLOBValue(std::vector<uint8_t>(cases[i].size, 7), 1, int32_t(i));
    int32_t blocks = 0;
    // A value may be spread over several runs of blocks, so the counts of its parts are added up.
    for (const auto& p : const_cast<TBlobDirectory&>(m->Blobs()).Header(int32_t(i), 0).parts)
      blocks += p.blockCount;
    EXPECT_EQ(blocks, cases[i].blocks) << cases[i].size;
  }
  // Eight bytes stand in front of the "BM" data. They do not come back on reading: 13 bytes go in
  // and 5 come out.
  std::vector<uint8_t> bitmap = {1, 0, 0, 1, 9, 9, 9, 9, 'B', 'M', 1, 2, 3};
  m->WriteBLOBValue(bitmap, 1, 3);
  EXPECT_EQ(m->ReadBLOBValue(1, 3), (std::vector<uint8_t>{'B', 'M', 1, 2, 3}));
  // An empty value frees the blocks.
  m->WriteBLOBValue({}, 1, 0);
  EXPECT_TRUE(m->ReadBLOBValue(1, 0).empty());
}

// Each kind of damage must give its own result code from Open instead of an exception. The good
// bytes are put back in between, so that each open meets a single fault.
TEST_F(DataManagerTest, OpenResultsForMissingAndDamagedTables) {
  RIrodEzurArurodo missing("nope", &store_);
  EXPECT_EQ(missing.Open(""), kTblOpenMissing);

  Create(1);
  {
    auto m = Open();
    for (int i = 0; i < 3; ++i) Append(*m, "t", "memo", i);
  }
  auto goodBif = store_.Bytes("cheat.bif");
  auto goodDat = store_.Bytes("cheat.dat");
  // Byte 10 lies behind the length in the first four bytes, so the file keeps its size and
  // announced length and fails only when it is unpacked.
  store_.Bytes("cheat.bif")[10] ^= 0xFF;
  RIrodEzurArurodo badBif("cheat", &store_);
  EXPECT_EQ(badBif.Open(""), kTblOpenBlobsCorrupt);
  EXPECT_EQ(badBif.LastError(),
            "Table is corrupted - blob headers cannot be decompressed. TableName = cheat");
  store_.Bytes("cheat.bif") = goodBif;

  // One byte less leaves the last record incomplete, and the open fails. Extra bytes at the end,
  // tried next, are simply cut off.
  store_.Bytes("cheat.dat").resize(goodDat.size() - 1);
  RIrodEzurArurodo shortDat("cheat", &store_);
  EXPECT_EQ(shortDat.Open(""), kTblOpenFailed);

  // A longer .dat is cut to its records.
  store_.Bytes("cheat.dat") = goodDat;
  store_.Bytes("cheat.dat").resize(goodDat.size() + 77, 0xAA);
  auto m = Open();
  EXPECT_EQ(store_.Bytes("cheat.dat").size(), goodDat.size());
  m->CloseTable();

  // Version 9 in the header.
  PutF64(&store_.Bytes("cheat.dat")[268], 4.5001);
  RIrodEzurArurodo future("cheat", &store_);
  EXPECT_EQ(future.Open(""), kTblOpenFailed);
}

// Slots of the .dat file that hold no record (zeroed from the middle on) are
// damage, not records with every field empty; a whole-file check finds them
// before anything is read, and blob values the .bdf no longer holds too.
TEST_F(DataManagerTest, VerifyFilesFindsBlankRecordsAndBlobsOutsideTheFile) {
  Create();
  {
    auto m = Open();
    for (int i = 0; i < 6; ++i) Append(*m, "t" + std::to_string(i), std::string(700, char('a' + i)), i);
    // Run right after the appends and again after a reopen, since the check must not take records
    // that were just added for damage.
    EXPECT_NO_THROW(m->VerifyFiles());
  }
  const auto goodDat = store_.Bytes("cheat.dat");
  const auto goodBdf = store_.Bytes("cheat.bdf");
  {
    auto m = Open();
    EXPECT_NO_THROW(m->VerifyFiles());
    // The zeros begin five bytes into record 3, so its slot keeps the start of the title but loses
    // the row identifier, which follows the field data. It must still count as blank.
    const size_t fromRecord3 = m->Layout().DataOffset() + 3 * m->Layout().RecordSize() + 5;
    m->CloseTable();
    std::fill(store_.Bytes("cheat.dat").begin() + long(fromRecord3), store_.Bytes("cheat.dat").end(), 0);
  }
  const std::string blank =
      "Table is corrupted - record 3 of the data file is blank (its slot holds no record). "
      "TableName = cheat";
  {
    // The open itself succeeds on the zeroed file; the damage shows when a record is read or the
    // files are verified.
    auto m = Open();
    try {
      // Record 5 is asked for, but the expected message names record 3, the first blank slot.
      m->GetRecord(5);
      ADD_FAILURE() << "a blank record was read";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), blank);
    }
    try {
      m->VerifyFiles();
      ADD_FAILURE() << "a blank record passed the check";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), blank);
    }
  }
  store_.Bytes("cheat.dat") = goodDat;
  // Six memos of 700 bytes take two blocks each, so a cut of 512 bytes reaches only the value of
  // record 5. Open does not notice this, VerifyFiles does.
  store_.Bytes("cheat.bdf").resize(goodBdf.size() - 512);
  auto m = Open();
  try {
    m->VerifyFiles();
    ADD_FAILURE() << "a blob value beyond the end of the .bdf passed the check";
  } catch (const Exception& e) {
    EXPECT_EQ(
        e.Message(),
        "Table is corrupted - a blob value of record 5 lies outside the file cheat.bdf. TableName = cheat");
  }
}

TEST_F(DataManagerTest, StaleIndexFileIsRebuiltAndRewritten) {
  Create();
  {
    auto m = Open();
    for (const char* t : {"c", "a", "b"}) Append(*m, t, "", 0);
  }
  auto& idx = store_.Bytes("cheat.idx");
  // The .idx starts with the change counter of the data it was written for. After three appends
  // the table stands at 3, so a 1 marks the index file as outdated.
  PutU32(idx.data(), 1);  // from before the last change
  // The file ends with the record numbers of both indexes: 2 indexes of 3 records at 4 bytes, the
  // last 24 bytes.
  size_t arrays = idx.size() - 2 * 3 * 4;
  // With zeros in place of the record numbers, an index taken from the file would list record 0
  // three times and give "c", "c", "c", which no sorting could mend.
  for (size_t i = arrays; i < idx.size(); i += 4) PutI32(&idx[i], 0);
  {
    auto m = Open();
    EXPECT_EQ(TitlesInIndex(*m, "TitelIdx"), (std::vector<std::string>{"a", "b", "c"}));
  }
  // The rebuilt file carries the table's own counter again, so the next open can use it as it is.
  EXPECT_EQ(GetU32(store_.Bytes("cheat.idx").data()), 3u);
  // A missing .idx is made again with the automatic index only.
  store_.files.erase("cheat.idx");
  auto m = Open();
  EXPECT_EQ(m->Indexes().Count(), 1u);
}

// Two old versions take different ways: 2.2 is read and written on in its own layout, while 2.0 is
// converted to 4.5 by the open.
TEST_F(DataManagerTest, OldLayoutKeptAndOlderVersionsConverted) {
  // A version-2.2 table with one integer field and two records, built by hand.
  auto build = [&](double version) {
    TTableHeader h;
    h.version = version;
    h.rowIdFieldName = "RecId";
    h.fieldCount = 1;
    h.recordCount = 2;
    h.rowIdFlags = kRowIdShown;
    std::vector<TFieldHeader> fields = {{"N", uint8_t(TblFieldType::kInteger), 4, false}};
    TRecordLayout layout(fields, version);
    std::vector<uint8_t> dat(layout.DataOffset() + 2 * layout.RecordSize(), 0);
    EncodeTableHeader(h, dat);
    EncodeFieldHeader(fields[0], version, std::span(dat).subspan(TableHeaderSize(version)));
    for (int r = 0; r < 2; ++r) {
      uint8_t* rec = &dat[layout.DataOffset() + size_t(r) * layout.RecordSize()];
      // Record 0 gets the value 10 and row identifier 1, record 1 the value 20 and identifier 2.
      PutI32(rec, 10 * (r + 1));
      layout.SetRowId(rec, r + 1);
    }
    // Only the .dat is put into the store, so the open also has to manage without an .idx.
    store_.files.clear();
    store_.files["cheat.dat"] = std::make_shared<std::vector<uint8_t>>(dat);
  };
  build(2.2);
  {
    auto m = Open();
    auto image = m->NewRecordImage();
    SetFieldValue(m->Layout(), m->Fields(), image.data(), 0, Variant(int32_t(30)));
    m->Layout().SetRowId(image.data(), 3);
    m->AddRecord(image.data(), 0);
  }
  auto& dat = store_.Bytes("cheat.dat");
  // In the old header the version is at offset 40 and the record count at 32; in the current one
  // they are at 268 and 264. Finding them here shows that the append kept the old layout.
  EXPECT_EQ(GetF64(&dat[40]), 2.2);
  EXPECT_EQ(GetI32(&dat[32]), 3);
  EXPECT_EQ(dat.size(), kOldTableHeaderSize + kOldFieldHeaderSize + 3 * 36);

  build(2.0);
  auto m = Open();
  EXPECT_EQ(m->Header().version, 4.5);
  // A record takes 36 bytes in both layouts, so the conversion changes the size of the headers
  // only.
  EXPECT_EQ(store_.Bytes("cheat.dat").size(), kTableHeaderSize + kFieldHeaderSize + 2 * 36);
  auto r = m->GetRecord(1);
  EXPECT_EQ(GetFieldValue(m->Layout(), m->Fields(), r.data(), 0).AsInteger(), 20);
  EXPECT_EQ(m->Layout().RowId(r.data()), 2);
}

// A table below version 2.199 with blob values in mode 1 never reaches the
// conversion: its blob directory (versions 1.249 up to 2.199) is refused
// first, and the files are left as they were.
TEST_F(DataManagerTest, OldTableWithBlobValuesIsRefusedUnchanged) {
  Create(1);
  std::vector<TFieldHeader> fields;
  TTableHeader header;
  {
    auto m = Open();
    Append(*m, "with a memo", "memo text", 1);
    Append(*m, "without", "", 2);
    m->FlushBuffers();
    fields = m->Fields();
    header = m->Header();
  }
  // The same two records in the layout of version 2.0.
  const auto& current = store_.Bytes("cheat.dat");
  // Must be built before the version in the header is changed: it says where the records are now,
  // and the second layout says where version 2.0 expects them.
  TRecordLayout now(fields, header.version);
  header.version = 2.0;
  TRecordLayout old(fields, header.version);
  std::vector<uint8_t> dat(old.DataOffset() + 2 * old.RecordSize(), 0);
  EncodeTableHeader(header, dat);
  for (size_t f = 0; f < fields.size(); ++f)
    EncodeFieldHeader(
        fields[f], header.version,
        std::span(dat).subspan(TableHeaderSize(header.version) + f * FieldHeaderSize(header.version)));
  // Copies the field data, row identifier and null flags of each record. Whatever a layout has
  // behind them stays zero.
  for (size_t r = 0; r < 2; ++r)
    std::memcpy(&dat[old.DataOffset() + r * old.RecordSize()],
                &current[now.DataOffset() + r * now.RecordSize()],
                old.DataSize() + kRowIdSize + old.NullBytes());
  // Replaces the .dat alone. The blob files written by the current version stay and are what the
  // open stumbles over.
  store_.files["cheat.dat"] = std::make_shared<std::vector<uint8_t>>(dat);

  RIrodEzurArurodo m("cheat", &store_);
  EXPECT_EQ(m.Open(""), kTblOpenBlobsCorrupt);
  EXPECT_EQ(m.LastError(),
            "Error in RIrodEzurArurodo.ReadBlobDirectory - the table format 2 is unsupported. Please convert "
            "the table "
            "to a new format.");
  // The store got a copy of its own, so a write by the failed open would show as a difference from
  // dat.
  EXPECT_TRUE(store_.Bytes("cheat.dat") == dat) << "the table is left as it was";
}

TEST_F(DataManagerTest, EncipheredRecordsAndPasswordCheck) {
  Create(1, true);
  {
    auto m = Open("secret");
    for (const char* t : {"plain title", "second", "third"}) Append(*m, t, "a memo text", 1);
    EXPECT_EQ(m->ReadBLOBValue(1, 0),
              std::vector<uint8_t>(AsBytes("a memo text").begin(), AsBytes("a memo text").end()));
  }
  auto& dat = store_.Bytes("cheat.dat");
  std::string text(dat.begin(), dat.end());
  // The title may not appear in readable form anywhere in the file.
  EXPECT_EQ(text.find("plain title"), std::string::npos);
  {
    auto m = Open("secret");
    EXPECT_EQ(Title(*m, 0), "plain title");
    EXPECT_EQ(m->ReadBLOBValue(1, 2).size(), 11u);
    // The check text sits in clear after the row identifier and the null flags.
    const uint8_t* rec = dat.data() + m->Layout().DataOffset();
    // The check text has its length in front: a byte with the value 8, then eight characters, the
    // last of them "=".
    EXPECT_EQ(rec[m->Layout().CheckTextOffset()], 8);
    EXPECT_EQ(rec[m->Layout().CheckTextOffset() + 8], '=');
  }
  RIrodEzurArurodo peek("cheat", &store_);
  // Reads the headers without a password, even of an encrypted table, and leaves the table closed.
  ASSERT_TRUE(peek.PeekHeaders());
  EXPECT_EQ(peek.Header().recordCount, 3);
  EXPECT_EQ(peek.Header().encrypted, 1);
  EXPECT_FALSE(peek.Opened());
  // "Secret" differs from the right password in one capital letter, so the comparison must respect
  // case.
  for (const char* wrong : {"", "Secret"}) {
    RIrodEzurArurodo m("cheat", &store_);
    EXPECT_EQ(m.Open(wrong), kTblOpenBadPassword) << wrong;
  }
  // A record whose data no longer matches its check text.
  RIrodEzurArurodo probe("cheat", &store_);
  ASSERT_EQ(probe.Open("secret"), kTblOpenOk);
  // Byte 3 of record 2, inside its enciphered data. The probe is opened just for the layout and
  // closed before the byte is changed.
  size_t at = probe.Layout().DataOffset() + 2 * probe.Layout().RecordSize() + 3;
  probe.CloseTable();
  dat[at] ^= 0x01;
  // The open still succeeds, because the altered record is checked only when it is read.
  auto m = Open("secret");
  try {
    m->GetRecord(2);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Error in RIrodEzurArurodo.ChangeBufferEncryption - crc calc error, decoding 2");
  }
}

TEST_F(DataManagerTest, AutomaticFlushAfterQuietSecondAndUpkeepThrottle) {
  uint64_t now = 5000000;
  auto clock = std::make_shared<TblContext>(*SystemTblContext());
  // The clock reads the local variable by reference, so the test moves time by changing now and
  // nothing else does.
  clock->tickCount = [&] { return now; };
  context_ = clock;
  Create(0, false, {{"Titel", TblFieldType::kString, 20}});
  {
    auto m = Open();
    // The fixture's Append cannot be used: it writes fields 2 and 3 and a memo, and this table has
    // only Titel.
    auto add = [&](const char* t) {
      auto image = m->NewRecordImage();
      SetFieldValue(m->Layout(), m->Fields(), image.data(), 0, Variant(std::string(t)));
      m->Layout().SetRowId(image.data(), m->NextRowId());
      m->AddRecord(image.data(), 0);
    };
    size_t empty = store_.Bytes("cheat.dat").size();
    add("a");
    add("b");
    EXPECT_EQ(store_.Bytes("cheat.dat").size(), empty);  // still in the log
    now += 1001;
    add("c");  // the log holds an entry older than 1000 ms: all three are written
    EXPECT_EQ(store_.Bytes("cheat.dat").size(), empty + 3 * m->Layout().RecordSize());
    EXPECT_EQ(GetI32(&store_.Bytes("cheat.dat")[264]), 3);

    // A burst of changes to a small table: after 100 quick operations the
    // secondary index is no longer kept up to date, only marked unsorted.
    for (int i = 0; i < 100; ++i) {
      // Writing a record back unchanged still counts as a change. The clock stands still, so all
      // these operations count as quick ones.
      auto r = m->GetRecord(0);
      m->ChangeRecord(r.data(), 0, 0);
    }
    EXPECT_TRUE(m->Indexes().Sorted(1));
    auto r = m->GetRecord(0);
    // One change more than the 100 allowed: the title index is given up, while the row identifier
    // index at 0 stays sorted.
    m->ChangeRecord(r.data(), 0, 0);
    EXPECT_FALSE(m->Indexes().Sorted(1));
    EXPECT_TRUE(m->Indexes().Sorted(0));
  }
  context_ = SystemTblContext();
  auto m = Open();
  EXPECT_EQ(TitlesInIndex(*m, "TitelIdx"), (std::vector<std::string>{"a", "b", "c"}));
}

// One manager serves several datasets. The first connect opens the table, later ones must match
// its password and memory mode, and the last disconnect closes it.
TEST_F(DataManagerTest, DatasetsShareOneOpenTable) {
  Create(0, true);
  RIrodEzurArurodo m("cheat", &store_);
  TTableClient first, second, other, memory;
  first.password = second.password = memory.password = "secret";
  other.password = "guess";
  memory.inMemory = true;
  std::vector<std::pair<double, bool>> progress;
  first.onBuildIndexesProgress = [&](double percent, bool start, bool) {
    progress.emplace_back(percent, start);
  };
  ASSERT_EQ(m.ConnectDataset(&first), kTblOpenOk) << m.LastError();
  EXPECT_EQ(m.ConnectDataset(&second), kTblOpenOk);
  try {
    // The table is already open, so a wrong password is an exception here and not a result code as
    // it is from Open.
    m.ConnectDataset(&other);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "RIrodEzurArurodo.ConnectDataset - Inavlid password for table \"cheat\"");
  }
  try {
    m.ConnectDataset(&memory);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(),
              "RIrodEzurArurodo.ConnectDataset - Cannot open dataset in both InMemory and other modes.");
  }
  // The table is empty, so the progress calls are just the start at 0 and the end at 100.
  m.AddIndex("ByN", "N", false, "", "", 0);
  EXPECT_EQ(progress, (std::vector<std::pair<double, bool>>{{0, true}, {100, false}}));
  EXPECT_FALSE(m.DisconnectDataset(&first));
  EXPECT_TRUE(m.Opened());
  EXPECT_TRUE(m.DisconnectDataset(&second));  // the last one closes the table
  EXPECT_FALSE(m.Opened());

  // Store mode: temporary for one temporary dataset, never two.
  TTableClient temp1, temp2;
  temp1.temporary = temp2.temporary = true;
  temp1.password = temp2.password = "secret";
  RIrodEzurArurodo probe("cheat", &store_);
  EXPECT_EQ(probe.ConnectDataset(&temp1), kTblOpenOk);
  EXPECT_EQ(probe.DetectFileStoreMode(), 4);
  // The second temporary dataset may still connect; the conflict is reported only when the store
  // mode is asked for.
  EXPECT_EQ(probe.ConnectDataset(&temp2), kTblOpenOk);
  try {
    probe.DetectFileStoreMode();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(),
              "RIrodEzurArurodo.DetectFileStoreMode - more then one dataset was opened in temporary mode!");
  }
  probe.DisconnectDataset(&temp1);
  probe.DisconnectDataset(&temp2);
}

TEST_F(DataManagerTest, RenameAndDelete) {
  Create();
  RIrodEzurArurodo m("cheat", &store_);
  // A stray file already has the target name. Finding the full header size there afterwards shows
  // that the rename replaced its three bytes.
  store_.files["walk.dat"] = std::make_shared<std::vector<uint8_t>>(3);
  m.RenameTable("walk");
  EXPECT_FALSE(store_.files.count("cheat.dat"));
  EXPECT_EQ(store_.Bytes("walk.dat").size(), kTableHeaderSize + 4 * kFieldHeaderSize);
  EXPECT_TRUE(store_.files.count("walk.bdf"));
  // Deletes under the new name, so the manager must have taken it over. An empty store shows that
  // the index and blob files went too.
  m.DeleteTable();
  EXPECT_TRUE(store_.files.empty());
  EXPECT_THROW(m.InternalGetFieldNo("Titel"), Exception);
}

}  // namespace
}  // namespace hf

namespace hf {
namespace {

// One object used again and again must give the same bytes as the free function. The second round
// runs with the password unchanged, and the final change to "other" must not leave anything of the
// old key in use.
TEST(TblCipher, KeptKeyGivesTheBytesOfAFreshCipher) {
  TblCipher kept;
  for (size_t size : {0u, 5u, 16u, 33u}) {
    for (int round = 0; round < 2; ++round) {
      std::vector<uint8_t> a(size, 0x41), b(size, 0x41);
      kept.Encipher("pw", a.data(), a.size());
      TblEncipher("pw", b.data(), b.size());
      EXPECT_EQ(a, b) << size;
      kept.Decipher("pw", a.data(), a.size());
      EXPECT_EQ(a, std::vector<uint8_t>(size, 0x41));
    }
  }
  std::vector<uint8_t> a(16, 1), b(16, 1);
  kept.Encipher("other", a.data(), 16);
  TblEncipher("other", b.data(), 16);
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace hf
