/*
 * Pins the on-disk form of a table file byte by byte: error texts, the table and field headers in
 * their current and old layouts, the record layout, and the rules for building a table definition.
 * Header tests encode into a buffer, read fixed offsets with the little helpers from byte_order,
 * then decode the same buffer, so a mistake made alike in encoder and decoder still shows. The
 * version ties the pieces together: it is detected from the header bytes and then selects header
 * sizes, field offsets and null flag space.
 */
#include "tableengine/table_format.h"

#include <gtest/gtest.h>

#include "common/byte_order.h"
#include "common/exception.h"
#include "tableengine/tbl_exception.h"

namespace hf {
namespace {

// The component prefix and its colon vanish when no component is given, and an empty component
// string counts as none. The native code is a plain number, but the text pads it to five digits,
// so 1075 reads 01075.
TEST(ETblException, MessageFormWithAndWithoutComponent) {
  ETblException named(kTblDuplicateSessionName, "Session1", "Default");
  EXPECT_EQ(named.Message(), "Session1: Duplicate session name 'Default' - Native error: 01075");
  EXPECT_EQ(named.NativeCode(), 1075);
  ETblException plain(kTblDatabaseOpen);
  EXPECT_EQ(plain.Message(), "Cannot perform this operation on an open database - Native error: 01080");
  ETblException index(kTblIndexFieldNotFound, "", "Titel");
  EXPECT_EQ(index.Message(), "Cannot add index. Field 'Titel' not found - Native error: 01067");
}

TEST(TableHeader, CurrentLayoutOffsets) {
  TTableHeader h;
  h.lastAutoIncValue = -7;
  h.rowIdFieldName = "id123";
  h.fieldCount = 3;
  h.recordCount = 42;
  h.rowIdFlags = kRowIdShown;
  h.blobCompression = 1;
  h.encrypted = 1;
  h.changeCounter = 0x01020304;
  // Filling with 0xEE rather than zero proves that the encoder writes the byte after the name
  // itself.
  std::vector<uint8_t> b(kTableHeaderSize, 0xEE);
  EncodeTableHeader(h, b);
  EXPECT_EQ(GetI32(&b[0]), -7);
  EXPECT_EQ(b[4], 5);
  EXPECT_EQ(std::string(b.begin() + 5, b.begin() + 10), "id123");
  EXPECT_EQ(b[10], 0);
  // The name takes a length byte at 4 and up to 255 characters from 5, so the next field starts at
  // 4 + 1 + 255 = 260.
  EXPECT_EQ(GetI32(&b[260]), 3);
  EXPECT_EQ(GetI32(&b[264]), 42);
  EXPECT_EQ(GetF64(&b[268]), 4.5);
  EXPECT_EQ(b[276], 0xF0);
  EXPECT_EQ(b[277], 1);
  EXPECT_EQ(b[278], 1);
  EXPECT_EQ(b[279], 0x04);
  EXPECT_EQ(GetU32(&b[280]), 0x01020304u);

  double v = DetectTableVersion(b, 10000);
  EXPECT_EQ(v, 4.5);
  TTableHeader back = DecodeTableHeader(b, v);
  EXPECT_EQ(back.rowIdFieldName, "id123");
  EXPECT_EQ(back.recordCount, 42);
  EXPECT_EQ(back.changeCounter, 0x01020304u);
  EXPECT_EQ(back.encrypted, 1);
}

TEST(TableHeader, OldLayoutRoundTripAndDetection) {
  TTableHeader h;
  h.version = 2.2;
  h.rowIdFieldName = "RecId";
  h.fieldCount = 2;
  h.recordCount = 9;
  h.changeCounter = 77;
  // In the old layout the version sits at 40 instead of 268, so detection has to try both places.
  std::vector<uint8_t> b(kOldTableHeaderSize);
  EncodeTableHeader(h, b);
  EXPECT_EQ(GetI32(&b[28]), 2);
  EXPECT_EQ(GetI32(&b[32]), 9);
  EXPECT_EQ(GetF64(&b[40]), 2.2);
  EXPECT_EQ(GetU32(&b[52]), 77u);
  double v = DetectTableVersion(b, 56 + 2 * 32);
  EXPECT_EQ(v, 2.2);
  EXPECT_EQ(TableHeaderSize(v), kOldTableHeaderSize);
  EXPECT_EQ(FieldHeaderSize(v), kOldFieldHeaderSize);
  EXPECT_EQ(DecodeTableHeader(b, v).rowIdFieldName, "RecId");

  // Neither place holds a plausible version: 2.1 is assumed.
  std::vector<uint8_t> junk(300, 0);
  // The buffer is long enough to read a version at 268 and at 40, but both read as 0.0.
  EXPECT_EQ(DetectTableVersion(junk, 300), 2.1);
}

// The accepted range is closed at the current version: 4.5 is the newest, so 4.6 is refused, as is
// 0.5 at the low end. The message prints versions with two decimals and appends .dat to the bare
// table name.
TEST(TableHeader, VersionChecks) {
  EXPECT_THROW(CheckTableVersion(0.5, "cheat"), Exception);
  try {
    CheckTableVersion(4.6, "cheat");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(
        e.Message(),
        "Error in RIrodEzurArurodo.OpenTable - Invalid db engine version in file cheat.dat (version = 4.60, "
        "internalCurrentVersion = 4.50) !");
  }
  EXPECT_NO_THROW(CheckTableVersion(2.1, "cheat"));
}

TEST(FieldHeader, BothLayouts) {
  // The stored size of a string includes one byte for the terminator: 101 on disk is a declared
  // size of 100.
  TFieldHeader f{"Titel", uint8_t(TblFieldType::kString), 101, true};
  std::vector<uint8_t> b(kFieldHeaderSize);
  EncodeFieldHeader(f, 4.5, b);
  EXPECT_EQ(b[256], 1);
  EXPECT_EQ(GetI32(&b[259]), 101);
  EXPECT_EQ(b[263], 1);
  TFieldHeader back = DecodeFieldHeader(b, 4.5);
  EXPECT_EQ(back.name, "Titel");
  EXPECT_EQ(DeclaredFieldSize(back), 100);

  std::vector<uint8_t> old(kOldFieldHeaderSize);
  EncodeFieldHeader(f, 2.2, old);
  EXPECT_EQ(old[21], 1);
  EXPECT_EQ(GetI32(&old[24]), 101);
  EXPECT_EQ(old[28], 1);
  EXPECT_EQ(DecodeFieldHeader(old, 2.2).name, "Titel");
}

// With version 4.5 there is one null bit per field, rounded up to whole bytes: 9 fields need 2.
// The trailer stays at 32 bytes until the flags outgrow it: 120 fields give 15 + 17 = 32, while
// 200 give 25 + 17 = 42. The version 1.2 case has 8 null bytes for only 3 fields.
TEST(RecordLayout, NullBytesAndTrailer) {
  struct Case {
    size_t fields;
    double version;
    size_t nullBytes;
    size_t trailer;
  } cases[] = {{9, 4.5, 2, 32}, {120, 4.5, 15, 32}, {200, 4.5, 25, 42}, {3, 1.2, 8, 32}};
  for (const auto& c : cases) {
    std::vector<TFieldHeader> fields(c.fields, TFieldHeader{"f", uint8_t(TblFieldType::kInteger), 4, false});
    TRecordLayout layout(fields, c.version);
    EXPECT_EQ(layout.NullBytes(), c.nullBytes) << c.fields;
    EXPECT_EQ(layout.TrailerSize(), c.trailer) << c.fields;
    EXPECT_EQ(layout.RecordSize(), c.fields * 4 + c.trailer);
  }
}

TEST(RecordLayout, OffsetsRowIdAndNullFlags) {
  std::vector<TFieldHeader> fields = {
      {"Titel", 1, 101, false}, {"Text", 16, 0, false}, {"Datum", 11, 8, false}};
  TRecordLayout layout(fields, 4.5);
  // The memo has size 0 in the record, so Datum begins where Text does, at 101, and the data ends
  // at 101 + 0 + 8 = 109.
  EXPECT_EQ(layout.FieldOffset(2), 101u);
  EXPECT_EQ(layout.DataSize(), 109u);
  EXPECT_EQ(layout.DataOffset(), kTableHeaderSize + 3 * kFieldHeaderSize);
  std::vector<uint8_t> rec(layout.RecordSize());
  layout.SetRowId(rec.data(), 1234);
  layout.SetNull(rec.data(), 2, true);
  EXPECT_EQ(GetI32(&rec[109]), 1234);
  // The row identifier fills bytes 109 to 112 and the null flags follow at 113. Field 2 is bit 2
  // counted from the lowest, hence 0x04.
  EXPECT_EQ(rec[113], 0x04);
  EXPECT_TRUE(layout.IsNull(rec.data(), 2));
  EXPECT_FALSE(layout.IsNull(rec.data(), 1));
  layout.SetNull(rec.data(), 2, false);
  EXPECT_EQ(rec[113], 0);
  EXPECT_EQ(layout.CheckTextOffset(), 109u + 4 + 1);
}

TEST(TableDefinition, RowIdentifierAndSizes) {
  std::vector<TblFieldDef> defs = {{"Titel", TblFieldType::kString, 100},
                                   {"Nr", TblFieldType::kAutoInc},
                                   {"Text", TblFieldType::kMemo},
                                   {"Nr2", TblFieldType::kAutoInc},
                                   {"W", TblFieldType::kWideString, 10}};
  // The first auto-increment field becomes the row identifier and leaves the field list, so five
  // definitions give four fields. A second one is stored as a plain integer.
  auto t = BuildTableDefinition(defs, 1, true, [] { return 5; });
  EXPECT_EQ(t.header.rowIdFieldName, "Nr");
  EXPECT_EQ(t.header.rowIdFlags, kRowIdShown);
  ASSERT_EQ(t.fields.size(), 4u);
  EXPECT_EQ(t.fields[0].size, 101);
  EXPECT_EQ(t.fields[1].size, 0);
  EXPECT_EQ(t.fields[2].dataType, uint8_t(TblFieldType::kInteger));
  // Ten wide characters are stored with size 12, not 11 as the one-byte terminator of a string
  // would suggest.
  EXPECT_EQ(t.fields[3].size, 12);
  auto back = FieldDefsFromHeaders(t.header, t.fields);
  // Reading the definitions back puts the row identifier last, whatever place it was declared in:
  // Nr was second.
  EXPECT_EQ(back.back().name, "Nr");
  EXPECT_EQ(back.back().type, TblFieldType::kAutoInc);
  EXPECT_EQ(back[0].size, 100);

  // Without an auto-increment field the number is drawn again while it clashes.
  int draws = 0;
  // The first draw gives id7, which the user's field already has; the second gives id8.
  auto hidden =
      BuildTableDefinition({{"id7", TblFieldType::kInteger}}, 0, false, [&] { return draws++ == 0 ? 7 : 8; });
  EXPECT_EQ(hidden.header.rowIdFieldName, "id8");
  EXPECT_EQ(hidden.header.rowIdFlags, kRowIdHidden);
}

TEST(TableDefinition, RejectsBadNamesAndSizes) {
  auto draw = [] { return 1; };
  // One definition per row, each of which must be refused. A null message means only the exception
  // is checked, not its text.
  struct Case {
    TblFieldDef def;
    const char* message;
  } cases[] = {
      {{"", TblFieldType::kInteger}, "RIrodEzurArurodo.CreateTable - field name is empty."},
      {{"a.b", TblFieldType::kInteger},
       "Invalid field name \"a.b\". Make sure that the name doen't contain a period (.),bracket ([]) leading "
       "or "
       "trailing space, or non-printable character such as a carriage return"},
      {{" a", TblFieldType::kInteger}, nullptr},
      {{"s", TblFieldType::kString, -1}, "Error in RIrodEzurArurodo.CreateTable - illegal string size !"},
      {{"b", TblFieldType::kBytes, 0}, "Error in RIrodEzurArurodo.CreateTable - illegal ftBytes size !"},
      {{"w", TblFieldType::kWideString, -2},
       "Error in RIrodEzurArurodo.CreateTable - illegal wide string size !"},
      {{"x", TblFieldType(13)}, "Error in RIrodEzurArurodo.CreateTable - Unsupported DB type!"},
      {{std::string(254, 'n'), TblFieldType::kInteger}, nullptr},
  };
  for (const auto& c : cases) {
    try {
      BuildTableDefinition({c.def}, 0, false, draw);
      ADD_FAILURE() << c.def.name;
    } catch (const Exception& e) {
      if (c.message != nullptr) {
        EXPECT_EQ(e.Message(), c.message);
      }
    }
  }
  EXPECT_THROW(CheckIndexName(""), Exception);
  // 253 characters pass as an index name; the field name above with 254 is refused.
  EXPECT_NO_THROW(CheckIndexName(std::string(253, 'i')));
}

}  // namespace
}  // namespace hf
