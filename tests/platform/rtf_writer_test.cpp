/*
 * Pins down the RTF that WriteRichText and RtfWriter produce, first as exact text and then by
 * reading it back. The exact cases fix the header, the escapes and the code-page bytes. The round
 * trips pass the output to RtfReader or ReadRichText and compare text and formatting with the
 * input, so they hold only while writer and reader agree.
 */
#include "platform/richtext/rtf_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "common/code_page.h"
#include "platform/richtext/rtf_reader.h"

namespace hf {
namespace {

// What the control streams out for two plain lines in its default font.
TEST(RtfWriter, PlainTextAsTheControlWritesIt) {
  EXPECT_EQ(
      WriteRichText("Hello\r\nWorld"),
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031{\\fonttbl{\\f0\\fnil\\fcharset0 MS Sans Serif;}}\r\n"
      "\\viewkind4\\uc1\\pard\\f0\\fs16 Hello\\par\r\n"
      "World\\par\r\n"
      "}\r\n");
  // Empty text still gives one closing \par, and as no text follows \fs16 the space after it is
  // absent.
  EXPECT_EQ(
      WriteRichText(""),
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031{\\fonttbl{\\f0\\fnil\\fcharset0 MS Sans Serif;}}\r\n"
      "\\viewkind4\\uc1\\pard\\f0\\fs16\\par\r\n"
      "}\r\n");
}

TEST(RtfWriter, HeaderNamesTheCodePageAndItsCharacterSet) {
  CodePage cyrillic("CP1251");
  std::string rtf = RtfWriter(cyrillic, {"Arial", 20, 1049}).WritePlainText("Привет");
  EXPECT_NE(rtf.find("\\ansicpg1251\\deff0\\deflang1049{\\fonttbl{\\f0\\fnil\\fcharset204 Arial;}}"),
            std::string::npos)
      << rtf;
  EXPECT_NE(rtf.find("\\f0\\fs20\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2\\par"), std::string::npos) << rtf;
}

struct BodyCase {
  const char* text;  // UTF-8
  const char* body;  // what stands between "\fs16" and "\par"
};

TEST(RtfWriter, EscapesAndEncodesCharacters) {
  const BodyCase cases[] = {
      {"{a}\\b", "\\{a\\}\\\\b"},
      {"Café €", " Caf\\'e9 \\'80"},
      {"Ω", "\\u937?"},
      {"\xEF\xBF\xBF", "\\u-1?"},
      {"😀", "\\u-10179?\\u-8704?"},
      {"a\tb", " a\\tab b"},
      {"\t1", "\\tab 1"},
      {" x", "  x"},
      {"-1", " -1"},
      {"a\x01\x7f"
       "b",
       " ab"},
  };
  for (const BodyCase& c : cases) {
    std::string rtf = WriteRichText(c.text);
    size_t start = rtf.find("\\fs16") + 5;
    EXPECT_EQ(rtf.substr(start, rtf.rfind("\\par") - start), c.body) << c.text;
  }
}

// Every character of a code page, and characters it lacks, read back unchanged.
TEST(RtfWriter, RoundTripKeepsEveryCharacter) {
  for (const char* name : {"CP1252", "CP1250", "CP1251", "CP1253"}) {
    CodePage page(name);
    std::string all;
    for (int b = 0x20; b < 0x100; ++b) {
      // 0x7F is left out because the writer drops it, as the last escape case shows, so it could
      // not come back.
      if (b == 0x7F) continue;
      all += page.ToUtf8(std::string(1, char(b)));
      // Each row of 16 ends in a tab or a line break in turn: 0x2F gives a tab, 0x3F a line break.
      if (b % 16 == 15) all += b % 32 == 31 ? "\r\n" : "\t";
    }
    all += "\r\n\r\n -x 12 \\{}; Ωπ€ 漢字 😀\r\n";
    RtfWriter writer(page);
    std::string rtf = writer.WritePlainText(all);
    // Without the cast, a byte of 0x80 or more would be negative where char is signed and would
    // pass.
    for (char c : rtf) ASSERT_TRUE(uint8_t(c) < 0x80) << name << ": the document is 7-bit";
    EXPECT_EQ(RtfReader(SystemCodePage()).Read(rtf).text, all) << name;
  }
}

TEST(RtfWriter, RoundTripKeepsFormatting) {
  TextFormat base;
  base.font = "MS Sans Serif";
  base.sizeHalfPoints = 16;
  TextFormat bold = base, red = base, mixed = base;
  bold.bold = true;
  red.color = RgbColor{255, 0, 0};
  mixed.font = "Courier New";
  mixed.sizeHalfPoints = 20;
  mixed.italic = mixed.underline = mixed.strike = true;
  mixed.color = RgbColor{0, 0, 128};

  RichTextDocument doc;
  doc.paragraphs = {
      {ParagraphAlignment::kCenter, {{"Title", bold}}},
      {ParagraphAlignment::kLeft,
       {{"plain ", base}, {"red", red}, {" and ", base}, {"mixed\r\nline", mixed}}},
      {ParagraphAlignment::kLeft, {}},
      {ParagraphAlignment::kRight, {{"9 right", base}}},
      {ParagraphAlignment::kJustify, {{"just", red}}},
  };
  RichTextDocument back = ReadRichText(RtfWriter(SystemCodePage()).Write(doc));
  // The line break inside the "mixed" run stays part of its paragraph, so the text has six breaks'
  // worth of lines but five paragraphs come back.
  EXPECT_EQ(back.text, "Title\r\nplain red and mixed\r\nline\r\n\r\n9 right\r\njust");
  ASSERT_EQ(back.paragraphs.size(), doc.paragraphs.size());
  for (size_t i = 0; i < doc.paragraphs.size(); ++i) EXPECT_EQ(back.paragraphs[i], doc.paragraphs[i]) << i;
}

}  // namespace
}  // namespace hf
