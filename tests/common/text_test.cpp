/*
 * Covers the low-level byte and text helpers: little-endian access, bounded readers and writers,
 * length-prefixed strings in fixed fields, and code page conversion. Besides the round trips, the
 * tests pin down what happens at the limits: bounds and length errors throw, while characters a
 * code page lacks turn into question marks.
 */
#include <gtest/gtest.h>

#include "common/byte_order.h"
#include "common/code_page.h"
#include "common/exception.h"
#include "common/short_string.h"

namespace hf {
namespace {

TEST(ByteOrder, LittleEndianRoundTrip) {
  uint8_t buf[8];
  PutU32(buf, 0x11223344);
  EXPECT_EQ(buf[0], 0x44);
  EXPECT_EQ(buf[3], 0x11);
  EXPECT_EQ(GetU32(buf), 0x11223344u);
  PutI64(buf, -2);
  EXPECT_EQ(GetI64(buf), -2);
  PutF64(buf, 1.5);
  EXPECT_EQ(GetF64(buf), 1.5);
}

TEST(ByteOrder, ReaderAndWriterStopAtTheEnd) {
  uint8_t buf[6] = {};
  // Four bytes and two bytes fill the buffer exactly, so a single further byte is already too
  // much.
  ByteWriter w(buf);
  w.U32(7);
  w.U16(9);
  EXPECT_THROW(w.U8(1), EConvertError);
  ByteReader r(buf);
  EXPECT_EQ(r.U32(), 7u);
  EXPECT_EQ(r.U16(), 9u);
  EXPECT_THROW(r.U8(), EConvertError);
  EXPECT_THROW(r.Bytes(1), EConvertError);
}

TEST(ShortString, WritesLengthTextAndZeros) {
  uint8_t field[6];
  // Filled with a non-zero value first, so the zeros found after the text must have been written
  // by WriteShortString.
  std::fill(std::begin(field), std::end(field), 0xEE);
  // 5 is the room for text; the length byte comes on top, hence a field of 6 bytes.
  WriteShortString(field, 5, "abc");
  EXPECT_EQ(field[0], 3);
  EXPECT_EQ(field[1], 'a');
  EXPECT_EQ(field[4], 0);
  EXPECT_EQ(field[5], 0);
  EXPECT_EQ(ReadShortString(field, 5), "abc");
  WriteShortString(field, 5, "abcde");
  EXPECT_EQ(ReadShortString(field, 5), "abcde");
}

TEST(ShortString, RejectsWhatDoesNotFit) {
  uint8_t field[6] = {};
  EXPECT_THROW(WriteShortString(field, 5, "abcdef"), EConvertError);
  // A stored length above the capacity of 5 must be refused instead of being read past the field.
  field[0] = 6;
  EXPECT_THROW(ReadShortString(field, 5), EConvertError);
  EXPECT_THROW(ReadShortString(std::span<const uint8_t>(field, 3), 5), EConvertError);
}

TEST(CodePage, Windows1252BothWays) {
  const CodePage& cp = SystemCodePage();
  EXPECT_EQ(cp.Name(), "CP1252");
  EXPECT_EQ(cp.Decode(0x80), U'\u20AC');
  EXPECT_EQ(cp.Decode(0xE9), U'\u00E9');
  EXPECT_EQ(cp.Decode(0x81), U'\u0081');  // undefined in 1252: kept as its own number
  EXPECT_EQ(cp.ToUtf8("Caf\xE9 \x80"), "Caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(cp.FromUtf8("Caf\xC3\xA9 \xE2\x82\xAC"), "Caf\xE9 \x80");
  // The three bytes of the arrow give one question mark, not three.
  EXPECT_EQ(cp.FromUtf8("\xE2\x86\x92 \xFF"), "? ?");  // arrow not in 1252; a stray byte is malformed
  // All 256 byte values have to survive, which for undefined ones such as 0x81 works because they
  // keep their own number.
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(char(b));
  EXPECT_EQ(cp.FromUtf8(cp.ToUtf8(all)), all);
}

TEST(CodePage, OtherCodePagesAndUnknownNames) {
  CodePage turkish("CP1254");
  // The same byte is U+00DD in 1252, so this shows that the named table is really used.
  EXPECT_EQ(turkish.Decode(0xDD), U'\u0130');  // capital I with dot
  EXPECT_THROW(CodePage("NO-SUCH-PAGE"), EConvertError);
}

}  // namespace
}  // namespace hf
