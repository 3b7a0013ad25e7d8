/*
 * Exercises the in-memory indexes of a table: definition, key order, upkeep on insert, change and
 * delete, and the saved image. The fixture plays the table: it owns the header, layout and record
 * images, and the indexes fetch images by record number through a callback. Each index is an array
 * of record numbers in key order, so the tests must keep records and record count in step with
 * every call: an insert comes after the record is stored, a change or delete before the stored
 * records are altered. Collations are passed in explicitly so that results do not hang on the
 * machine's locale.
 */
#include "tableengine/table_indexes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "common/byte_order.h"
#include "common/exception.h"
#include "tableengine/tbl_exception.h"

namespace hf {
namespace {

// Byte order with ASCII upper case: fixed, whatever the machine's locale.
std::shared_ptr<const TblCollation> ByteOrder() {
  std::array<uint16_t, 256> orders{};
  std::array<uint8_t, 256> upper{};
  for (int c = 0; c < 256; ++c) {
    orders[c] = uint16_t(c);
    // ASCII letters differ by 32 between the cases: 'a' is 97 and maps to 65, 'A'. Bytes above 127
    // map to themselves.
    upper[c] = uint8_t(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  return std::make_shared<const TblCollation>(orders, upper);
}

// A table of records held in memory: Titel string(20), Datum date-time, N integer, Text memo.
class IndexFixture : public ::testing::Test {
 protected:
  // Titel is declared with 21 bytes, 20 characters and the terminator. The callback looks into
  // records_ on each call, so it sees whatever the test has stored by then, and at() throws for a
  // record number out of range.
  IndexFixture()
      : fields_{{"Titel", uint8_t(TblFieldType::kString), 21, false},
                {"Datum", uint8_t(TblFieldType::kDateTime), 8, false},
                {"N", uint8_t(TblFieldType::kInteger), 4, false},
                {"Text", uint8_t(TblFieldType::kMemo), 0, false}},
        layout_(fields_, 4.5) {
    header_.rowIdFieldName = "id5";
    header_.fieldCount = 4;
    indexes_ = std::make_unique<TTableIndexes>(
        header_, layout_, fields_, [this](int32_t n) { return records_.at(size_t(n)).data(); }, ByteOrder());
  }

  // Builds a full record image; a null title sets the null flag instead of writing text. The title
  // is copied without its terminator, which the zeroed image supplies, so it must be at most 20
  // characters. The memo is null in every record.
  std::vector<uint8_t> Make(const char* title, double ms, int32_t n, int32_t rowId) {
    std::vector<uint8_t> r(layout_.RecordSize(), 0);
    if (title == nullptr) {
      layout_.SetNull(r.data(), 0, true);
    } else {
      std::memcpy(r.data(), title, std::strlen(title));
    }
    PutF64(r.data() + layout_.FieldOffset(1), ms);
    PutI32(r.data() + layout_.FieldOffset(2), n);
    layout_.SetNull(r.data(), 3, true);
    layout_.SetRowId(r.data(), rowId);
    return r;
  }
  // The record is stored and counted before the index sees it, because its number is the new count
  // minus one and the callback must already be able to find it.
  void Append(std::vector<uint8_t> r, int current = -1, bool keepOthers = true) {
    records_.push_back(r);
    ++header_.recordCount;
    indexes_->InsertRecord(header_.recordCount - 1, records_.back().data(), current, keepOthers);
  }
  std::vector<std::string> Titles(size_t index) {
    std::vector<std::string> out;
    for (int32_t n : indexes_->Array(index)) {
      out.push_back(layout_.IsNull(records_[size_t(n)].data(), 0) ? "<null>"
                                                                  : (const char*)records_[size_t(n)].data());
    }
    return out;
  }
  // The array is a permutation of all records in non-decreasing key order.
  void ExpectConsistent(size_t i) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(indexes_->Sorted(i));
    std::vector<int32_t> a = indexes_->Array(i).Values();
    ASSERT_EQ(a.size(), records_.size());
    std::vector<int32_t> sortedNos = a;
    std::sort(sortedNos.begin(), sortedNos.end());
    // Proving that the numbers are exactly 0 to size - 1 comes first, since the loop below uses
    // them as subscripts into records_.
    for (size_t n = 0; n < sortedNos.size(); ++n) ASSERT_EQ(sortedNos[n], int32_t(n));
    // Comparing neighbours is enough to show the whole order; equal keys are allowed.
    for (size_t n = 1; n < a.size(); ++n) {
      ASSERT_LE(indexes_->Comparer().Compare(records_[size_t(a[n - 1])].data(), records_[size_t(a[n])].data(),
                                             indexes_->Def(i)),
                0)
          << indexes_->Def(i).name << " at " << n;
    }
  }

  TTableHeader header_;
  std::vector<TFieldHeader> fields_;
  TRecordLayout layout_;
  std::vector<std::vector<uint8_t>> records_;
  std::unique_ptr<TTableIndexes> indexes_;
};

TEST_F(IndexFixture, AutomaticIndexesInFieldOrder) {
  indexes_->AddAutoIndexes(true);
  std::vector<std::string> names;
  for (size_t i = 0; i < indexes_->Count(); ++i) names.push_back(indexes_->Def(i).name);
  // The row identifier comes first, then the fields in order. A string gets two indexes,
  // case-insensitive with "@@" and case-sensitive with "@", other fields get one, and the memo
  // none.
  EXPECT_EQ(names, (std::vector<std::string>{"@id5", "@@Titel", "@Titel", "@Datum", "@N"}));
  // Field number -1 stands for the row identifier, which is not in the field list.
  EXPECT_EQ(indexes_->Def(0).fieldNos, std::vector<int32_t>{-1});
  EXPECT_EQ(indexes_->Def(0).options, ixUnique);
  EXPECT_TRUE(indexes_->Def(1).CaseInsensitive(0));
  EXPECT_EQ(indexes_->Def(1).options, ixCaseInsensitive);
  EXPECT_FALSE(indexes_->Def(2).CaseInsensitive(0));
}

TEST_F(IndexFixture, KeyOrderOfNullsCaseDescendingAndDates) {
  // The third argument lists the case-insensitive fields and the fourth the descending ones.
  indexes_->AddIndex("Desc", "Titel", "", "Titel", 0);
  indexes_->AddIndex("NoCase", "Titel", "Titel", "", 0);
  indexes_->AddIndex("Case", "Titel", "", "", 0);
  Append(Make("b", 0, 0, 1));
  Append(Make(nullptr, 0, 0, 2));
  Append(Make("a", 0, 0, 3));
  Append(Make("B", 0, 0, 4));
  // Null is the smallest key, so it comes last here and first in the ascending indexes. In byte
  // order 'B' (66) lies before 'a' (97).
  EXPECT_EQ(Titles(0), (std::vector<std::string>{"b", "a", "B", "<null>"}));
  // "b" and "B" are equal keys here, so only the first two places are checked.
  auto noCase = Titles(1);
  EXPECT_EQ(noCase[0], "<null>");
  EXPECT_EQ(noCase[1], "a");
  EXPECT_EQ(Titles(2), (std::vector<std::string>{"<null>", "B", "a", "b"}));

  TblIndexDef byDate;
  byDate.fieldNos = {1};
  byDate.ascendingFlags = {1};
  byDate.caseInsensitiveFlags = {0};
  // Date-times are held in milliseconds. Half of 1e-8 day is 0.432 ms and must compare equal; 2e-8
  // day is 1.728 ms and must not.
  double day = 86400000.0;
  auto x = Make("x", 730000 * day, 0, 1);
  auto y = Make("x", 730000 * day + day * 0.5e-8, 0, 2);
  auto z = Make("x", 730000 * day + day * 2e-8, 0, 3);
  EXPECT_EQ(indexes_->Comparer().Compare(x.data(), y.data(), byDate), 0);
  EXPECT_LT(indexes_->Comparer().Compare(x.data(), z.data(), byDate), 0);

  // The row identifier sorts ascending even in a descending index.
  TblIndexDef byRowId;
  byRowId.fieldNos = {-1};
  byRowId.ascendingFlags = {0};
  byRowId.caseInsensitiveFlags = {0};
  byRowId.allDescending = true;
  EXPECT_LT(indexes_->Comparer().Compare(x.data(), y.data(), byRowId), 0);

  // A partial compare looks only at as many characters as the search value has.
  auto prefix = Make("Ab", 0, 0, 0);
  // The search value goes first: "Ab" matches "Abc" in a partial compare, while a full compare
  // puts the shorter text first.
  auto longer = Make("Abc", 0, 0, 0);
  EXPECT_EQ(indexes_->Comparer().Compare(prefix.data(), longer.data(), indexes_->Def(2), true), 0);
  EXPECT_LT(indexes_->Comparer().Compare(prefix.data(), longer.data(), indexes_->Def(2), false), 0);
}

TEST_F(IndexFixture, SortAndUpkeepStayConsistent) {
  std::mt19937 rng(7);
  indexes_->AddAutoIndexes(true);
  // Titel is descending within equal N, so one index mixes both directions.
  indexes_->AddIndex("Multi", "N;Titel", "", "Titel", 0);
  // Two-letter titles from 15 combinations, 50 dates and 7 numbers make many equal keys among 400
  // records. The current index rotates through the first three, and every odd i passes false for
  // keepOthers, which is why SortUnsorted runs before the check of all indexes.
  for (int i = 0; i < 400; ++i) {
    std::string t = std::string(1, char('a' + rng() % 5)) + char('A' + rng() % 3);
    Append(Make(rng() % 10 == 0 ? nullptr : t.c_str(), double(rng() % 50) * 86400000.0, int32_t(rng() % 7),
                i + 1),
           int(i % 3), i % 2 == 0);
  }
  indexes_->SortUnsorted(false);
  for (size_t i = 0; i < indexes_->Count(); ++i) ExpectConsistent(i);

  // Changes move entries; deletes move the last record into the hole.
  for (int step = 0; step < 150; ++step) {
    int32_t n = int32_t(rng() % records_.size());
    if (step % 2 == 0) {
      auto image = Make("zz", 5.0, int32_t(rng() % 7), layout_.RowId(records_[size_t(n)].data()));
      // The index is told before the stored record is replaced, so the callback still returns the
      // old image, whose key leads to the existing entry. The new image keeps its row identifier.
      indexes_->ChangeRecord(n, image.data(), 1, true);
      records_[size_t(n)] = image;
    } else {
      // Here too the index goes first, while both the deleted and the last record are still in
      // place. The test then copies the last one into the hole, as the index has renumbered it
      // from the old last number to n.
      indexes_->DeleteRecord(n, 1, true);
      records_[size_t(n)] = records_.back();
      records_.pop_back();
      --header_.recordCount;
    }
  }
  for (size_t i = 0; i < indexes_->Count(); ++i) ExpectConsistent(i);
  for (int32_t n = 0; n < header_.recordCount; ++n) {
    // Index 3 is @Datum, where many records share a date, so finding the key is not enough: the
    // position must be that of this very record.
    int32_t pos = indexes_->FindRecordPosition(3, n);
    ASSERT_GE(pos, 0);
    EXPECT_EQ(indexes_->Array(3)[size_t(pos)], n);
  }
}

// The .idx image after a long run of upkeep, against a digest of the bytes
// the indexes wrote when each was one flat array in memory (recorded from
// that code). Many equal keys and thousands of records make a change in
// where an entry lands, or in the in-memory form's block handling, show.
TEST_F(IndexFixture, UpkeepWritesTheSameFileAsFlatArrays) {
  // The digest holds only for this seed and this exact sequence of draws and calls; adding a draw
  // or changing a loop count alters it.
  std::mt19937 rng(11);
  indexes_->AddAutoIndexes(true);
  indexes_->AddIndex("Multi", "N;Titel", "", "Titel", 0);
  // There are six indexes, five automatic ones and Multi, so i % 6 makes each of them the current
  // one in turn.
  for (int i = 0; i < 6000; ++i) {
    std::string t = std::string(1, char('a' + rng() % 5)) + char('A' + rng() % 3);
    Append(Make(rng() % 10 == 0 ? nullptr : t.c_str(), double(rng() % 50) * 86400000.0, int32_t(rng() % 7),
                i + 1),
           int(i % 6), true);
  }
  // Every third step deletes, 1334 of the 4000, which leaves 6000 - 1334 = 4666 records. The other
  // steps change a record to one of two titles, which piles up equal keys.
  for (int step = 0; step < 4000; ++step) {
    int32_t n = int32_t(rng() % records_.size());
    if (step % 3 != 0) {
      auto image = Make(step % 2 ? "cB" : nullptr, double(rng() % 50), int32_t(rng() % 7),
                        layout_.RowId(records_[size_t(n)].data()));
      indexes_->ChangeRecord(n, image.data(), step % 6, true);
      records_[size_t(n)] = image;
    } else {
      indexes_->DeleteRecord(n, step % 6, true);
      records_[size_t(n)] = records_.back();
      records_.pop_back();
      --header_.recordCount;
    }
  }
  std::vector<uint8_t> file = indexes_->Save(1);
  uint64_t digest = 14695981039346656037ull;  // FNV-1a, 64 bits
  // The XOR comes before the multiplication, as FNV-1a requires, and the product wraps modulo
  // 2^64.
  for (uint8_t b : file) digest = (digest ^ b) * 1099511628211ull;
  // The arrays take 4666 records * 6 indexes * 4 bytes = 111984; the remaining 1634 bytes are the
  // counter, the index count and the definitions.
  EXPECT_EQ(file.size(), size_t(113618));
  // Size alone would not reveal two equal keys in swapped places; the digest does.
  EXPECT_EQ(digest, 4696464239513253696ull);
}

TEST_F(IndexFixture, DeleteMovesLastRecordIntoHole) {
  // With false only the row identifier index is made, so the array shows the records in order of
  // their identifiers.
  indexes_->AddAutoIndexes(false);
  for (int i = 0; i < 10; ++i) Append(Make("t", 0, i, i + 1), 0);
  indexes_->DeleteRecord(5, 0, true);
  records_[5] = records_.back();
  records_.pop_back();
  --header_.recordCount;
  // Record 9, with row identifier 10, becomes record 5 but keeps its key, so the number 5 now
  // stands at the end instead of between 4 and 6.
  EXPECT_EQ(indexes_->Array(0).Values(), (std::vector<int32_t>{0, 1, 2, 3, 4, 6, 7, 8, 5}));
  indexes_->DeleteRecord(8, 0, true);  // the last record: nothing moves
  EXPECT_EQ(indexes_->Array(0).Values(), (std::vector<int32_t>{0, 1, 2, 3, 4, 6, 7, 5}));
}

TEST_F(IndexFixture, DefinitionErrors) {
  indexes_->AddAutoIndexes(false);
  try {
    // A comma separates field names as well as a semicolon, and the message names just the field
    // that is not found.
    indexes_->AddIndex("X", "Titel,Nope", "", "", 0);
    FAIL();
  } catch (const ETblException& e) {
    EXPECT_EQ(e.NativeCode(), 1067);
    EXPECT_EQ(e.Message(), "Cannot add index. Field 'Nope' not found - Native error: 01067");
  }
  indexes_->AddIndex("ByTitle", "Titel", "", "", 0);
  // The cases run in order on the same indexes, and the deletions after them rely on these refused
  // calls having left nothing behind.
  struct Case {
    std::function<void()> run;
    const char* message;
  } cases[] = {
      {[&] { indexes_->AddIndex("BYTITLE", "N", "", "", 0); },
       "Error in RIrodEzurArurodo.InternalAddIndex - index \"BYTITLE\" already exists!"},
      {[&] { indexes_->AddIndex("M", "Text", "", "", 0); },
       "Error in RIrodEzurArurodo.InternalAddIndex - unsupported field type!"},
      {[&] { indexes_->AddIndex("", "N", "", "", 0); },
       "Error in RIrodEzurArurodo.InternalAddIndex - name is empty."},
      {[&] { indexes_->AddIndex("E", " ; ,", "", "", 0); },
       "Error in RIrodEzurArurodo.InternalAddIndex - empty field name list"},
      {[&] { indexes_->DeleteIndex("nope"); },
       "Error in RIrodEzurArurodo.DeleteIndex - index \"nope\" doesn't exist!"},
  };
  for (const auto& c : cases) {
    try {
      c.run();
      ADD_FAILURE() << c.message;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // Index names are matched without regard to case, in deletion as in the check for duplicates.
  EXPECT_EQ(indexes_->DeleteIndex("bytitle"), 1);
  try {
    // Only the row identifier index is left now, and a table's last index may not be deleted.
    indexes_->DeleteIndex("@ID5");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "RIrodEzurArurodo.DeleteIndex - last index deleted!");
  }
  int draws = 0;
  // The name is built from the drawn number; draws++ yields 0 the first time.
  std::string temp = indexes_->CreateTemporaryIndex("N", "", "", [&] { return draws++; });
  EXPECT_EQ(temp, "$_IDX_0");
  // Blanks around names are trimmed and empty parts are dropped, which is also why " ; ," above
  // counts as an empty list.
  EXPECT_EQ(SplitFieldList(" a ,; b;;c "), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(TblCollation, OrderNumbersAndLocaleFallback) {
  std::array<uint16_t, 256> orders{};
  std::array<uint8_t, 256> upper{};
  for (int c = 0; c < 256; ++c) {
    orders[c] = uint16_t(255 - c);  // reversed
    upper[c] = uint8_t(c);
  }
  TblCollation reversed(orders, upper);
  // 'a' has order number 158 and 'b' 157, so "a" sorts after "b". A prefix still comes before the
  // longer text, even in reversed order.
  EXPECT_GT(reversed.Compare("a", "b", false), 0);
  EXPECT_LT(reversed.Compare("b", "bb", false), 0);
  // Repeated order numbers hand the comparison to the locale.
  orders['a'] = orders['b'];
  int calls = 0;
  // One repeated number is enough: "x" and "y" have distinct numbers of their own, yet the
  // comparison goes to the fallback, and its -7 comes back unchanged.
  TblCollation repeated(orders, upper, [&](std::string_view, std::string_view, bool) { return ++calls, -7; });
  EXPECT_FALSE(repeated.OrdersDistinct());
  EXPECT_EQ(repeated.Compare("x", "y", true), -7);
  EXPECT_EQ(calls, 1);
  // The built-in order of the platform: lower case before upper case, letters by base letter.
  auto builtIn = TblCollation::ForCodePage("CP1252", "C");
  EXPECT_LT(builtIn->Compare("a", "B", false), 0);
  EXPECT_LT(builtIn->Compare("b", "B", false), 0);
  EXPECT_EQ(builtIn->Compare("abc", "ABC", true), 0);
}

// Indexes keep the collation they were made with: replacing the process-wide
// one (or dropping the last other reference to theirs) leaves them sorting
// as before, never comparing through a freed collation.
TEST(TblCollation, IndexesKeepTheirCollationWhenItIsReplaced) {
  // The collation is shared by the whole process, so it is kept here and put back at the end for
  // the tests that follow.
  std::shared_ptr<const TblCollation> before = CurrentTblCollation();
  std::vector<TFieldHeader> fields{{"Titel", uint8_t(TblFieldType::kString), 21, false}};
  TRecordLayout layout(fields, 4.5);
  std::vector<std::vector<uint8_t>> records;
  for (const char* title : {"b", "a", "c"}) {
    records.emplace_back(layout.RecordSize(), 0);
    std::memcpy(records.back().data(), title, 1);
  }
  TTableHeader header;
  header.fieldCount = 1;
  // The collation is passed as a temporary, so after this statement the test holds no reference to
  // it itself.
  auto indexes = std::make_unique<TTableIndexes>(
      header, layout, fields, [&](int32_t n) { return records.at(size_t(n)).data(); }, ByteOrder());
  indexes->AddIndex("Titel", "Titel", "", "", 0);
  // The replacement comes before the inserts, so every comparison they need is made after it.
  SetTblCollation(TblCollation::ForCodePage("CP1252", "C"));
  for (int32_t n = 0; n < 3; ++n) {
    ++header.recordCount;
    indexes->InsertRecord(n, records[size_t(n)].data(), -1, true);
  }
  // EXPECT rather than ASSERT lets the test go on to restore the collation when the order is
  // wrong.
  EXPECT_EQ(indexes->Array(0).Values(), (std::vector<int32_t>{1, 0, 2}));
  SetTblCollation(before);
}

TEST_F(IndexFixture, SaveLoadStaleAndDamagedFiles) {
  indexes_->AddAutoIndexes(true);
  indexes_->AddIndex("ByN", "N", "", "", ixDescending);
  std::string temp = indexes_->CreateTemporaryIndex("N", "", "", [] { return 1; });
  for (int i = 0; i < 30; ++i) Append(Make(("t" + std::to_string(i % 9)).c_str(), 0, i % 4, i + 1));
  // Load compares this counter with the one in the file to decide whether the saved arrays still
  // fit the records, so it must equal the value given to Save.
  header_.changeCounter = 30;
  std::vector<uint8_t> file = indexes_->Save(30);
  EXPECT_EQ(GetU32(&file[0]), 30u);
  EXPECT_EQ(GetI32(&file[4]), 6);  // the temporary index is not saved

  // Fresh load: definitions and arrays as saved.
  std::vector<int32_t> saved = indexes_->Array(5).Values();
  // Load returns true when the file needs to be written again. It replaces all present
  // definitions, so the temporary index is gone afterwards and six remain.
  EXPECT_FALSE(indexes_->Load(file));
  ASSERT_EQ(indexes_->Count(), 6u);
  EXPECT_EQ(indexes_->Array(5).Values(), saved);
  EXPECT_EQ(indexes_->Def(5).options, ixDescending);

  // Stale: the arrays in the file are garbage but the counter differs, so
  // they are rebuilt from the records.
  std::vector<uint8_t> stale = file;
  // The arrays are the last part of the file: 6 indexes * 30 records * 4 bytes = 720 bytes.
  size_t arrays = stale.size() - 6 * 30 * 4;
  for (size_t i = arrays; i < stale.size(); i += 4) PutI32(&stale[i], 0);
  // 29 against the header's 30 marks the arrays as stale. Load still returns false, although it
  // has rebuilt them.
  PutU32(&stale[0], 29);
  EXPECT_FALSE(indexes_->Load(stale));
  for (size_t i = 0; i < indexes_->Count(); ++i) ExpectConsistent(i);
  // Same counter but arrays that are no permutation: rebuilt, and written again.
  PutU32(&stale[0], 30);
  // With equal counters the arrays would be taken as they are, but 30 entries that all name record
  // 0 fail the check.
  EXPECT_TRUE(indexes_->Load(stale));
  for (size_t i = 0; i < indexes_->Count(); ++i) ExpectConsistent(i);

  // Cut inside the definitions: the automatic indexes come back, with fields
  // because more than one dropped name began with "@"; the file is rewritten.
  std::vector<uint8_t> cut(file.begin(), file.begin() + 16 + 269 + 260);
  EXPECT_TRUE(indexes_->Load(cut));
  // The five automatic indexes return, but ByN is lost with the cut definitions.
  EXPECT_EQ(indexes_->Count(), 5u);
  // Ten bytes hold no complete definition, so no name beginning with "@" is seen and only the row
  // identifier index is made, sorted from the records.
  EXPECT_TRUE(indexes_->Load(std::vector<uint8_t>(10, 0)));
  EXPECT_EQ(indexes_->Count(), 1u);
  ExpectConsistent(0);
}

}  // namespace
}  // namespace hf
