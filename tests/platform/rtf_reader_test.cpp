/*
 * Checks that ReadRichText turns RTF into UTF-8 text plus paragraphs, each with an alignment and
 * runs of equally formatted text. Tables of small documents fix the text rules one at a time, and
 * whole files stand for what other programs write. The remaining tests feed damaged, cut or
 * extremely nested input, where the reader must still return what came before the damage.
 * Paragraphs are separated by CRLF in the text, so a document's last paragraph mark adds none.
 */
#include "platform/richtext/rtf_reader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "common/code_page.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

// HF_TEST_DATA_DIR is a string macro set by the build, so the fixtures are found whatever the
// working directory is.
std::string Fixture(const std::string& name) {
  return test::ReadFileBytes(std::string(HF_TEST_DATA_DIR) + "/richtext/" + name);
}

std::string Text(std::string_view rtf) {
  return ReadRichText(rtf).text;
}

struct TextCase {
  const char* what;
  const char* rtf;
  const char* text;  // UTF-8
};

TEST(RtfReader, PlainTextOfSmallDocuments) {
  const TextCase cases[] = {
      {"words and blanks", R"({\rtf1 Hello  World})", "Hello  World"},
      {"delimiting blank eaten once", R"({\rtf1\b  bold\b0 x})", " boldx"},
      {"source line ends are not text", "{\\rtf1 one\r\ntwo\nthree}", "onetwothree"},
      {"escaped symbols", R"({\rtf1 \{a\} \\ b})", "{a} \\ b"},
      {"final paragraph mark is the document's own", R"({\rtf1 a\par})", "a"},
      {"paragraphs", R"({\rtf1 a\par b\par})", "a\r\nb"},
      {"empty last paragraph", R"({\rtf1 a\par\par})", "a\r\n"},
      {"text after last par", R"({\rtf1 a\par b})", "a\r\nb"},
      {"backslash line end is a paragraph", "{\\rtf1 a\\\nb}", "a\r\nb"},
      {"line break and tab", R"({\rtf1 a\line b\tab c})", "a\r\nb\tc"},
      {"table cells and rows", R"({\rtf1 \trowd a\cell b\cell\row c})", "a\tb\t\r\nc"},
      {"hex in the document code page", R"({\rtf1\ansi\ansicpg1252 Caf\'e9 \'80})", "Café €"},
      {"hex in another code page", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8})", "При"},
      {"hex in the font's character set",
       R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0 Arial;}{\f1\fcharset238 Arial CE;}}\f1 \'b9\f0 \'b9})", "ą¹"},
      {"unknown code page falls back", R"({\rtf1\ansi\ansicpg932 \'e9})", "é"},
      {"mac character set", R"({\rtf1\mac \'8e})", "é"},
      {"unicode with fallback skipped", R"({\rtf1\uc1\u8364?x})", "€x"},
      {"negative unicode", R"({\rtf1\u-4064?})", "\xEF\x80\xA0"},
      {"bare u is no character", R"({\rtf1\u x})", "x"},
      {"uc0 skips nothing", R"({\rtf1\uc0\u8364 x})", "€x"},
      {"uc2 skips hex and words as characters", R"({\rtf1\uc2\u8364\'80\tab x})", "€x"},
      {"skip ends at group end", R"({\rtf1{\uc3\u8364 a}bc})", "€bc"},
      {"uc is scoped to its group", R"({\rtf1{\uc0\u937 }\u937?})", "ΩΩ"},
      {"surrogate pair", R"({\rtf1\u-10179?\u-8704?})", "😀"},
      {"lone surrogate", R"({\rtf1\u-10179?x})", "\xEF\xBF\xBDx"},
      {"symbol words", R"({\rtf1\emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote\~\-x\_})",
       "—–•‘’“”\xC2\xA0x‑"},
      {"ignorable destination skipped", R"({\rtf1{\*\generator Riched20 10.0;}a{\*\foo {b}c}d})", "ad"},
      {"unknown word ignored, its text kept", R"({\rtf1 a{\foo b}\bar c})", "abc"},
      {"known words under star are read", R"({\rtf1{\*\fldinst X}{\*\ud y}})", "y"},
      {"tables and info skipped",
       R"({\rtf1{\fonttbl{\f0 Arial;}}{\colortbl;\red1\green2\blue3;}{\stylesheet{\s0 Normal;}}{\info{\title T}{\author A}}x})",
       "x"},
      {"pictures and binary data skipped", "{\\rtf1 a{\\pict\\wmetafile8 0102ff}b{\\*\\objdata \\bin3 }}}}c}",
       "abc"},
      {"binary outside a destination", "{\\rtf1 a\\bin2 {}b}", "ab"},
      {"field shows its result", R"({\rtf1{\field{\*\fldinst HYPERLINK "x"}{\fldrslt link}}})", "link"},
      {"field instruction without star", R"({\rtf1{\field{\fldinst PAGE}{\fldrslt 1}}})", "1"},
      {"upr shows the unicode part", R"({\rtf1{\upr{a?}{\*\ud{a\u937?}}}})", "aΩ"},
      {"upr inside a skipped group stays skipped", R"({\rtf1{\header{\upr{x}{\*\ud{y}}}}z})", "z"},
      {"headers, footnotes and list texts",
       R"({\rtf1{\header H}{\footer F}a{\footnote N}{\listtext 1.\tab}b})", "ab"},
      {"text after the document ignored", R"({\rtf1 a}b{c})", "a"},
      {"leading white space", " \r\n\t{\\rtf1 a}", "a"},
      {"control characters are not text", "{\\rtf1 a\x01\x7f\\'05\\u7?b}", "ab"},
  };
  // A hex escape depends on the current font: 'b9 is "ą" in a font of character set 238 and "¹" in
  // one that follows the document's code page 1252.
  for (const TextCase& c : cases) EXPECT_EQ(Text(c.rtf), c.text) << c.what << ": " << c.rtf;
}

TEST(RtfReader, NulInsideText) {
  // The length is given because the string would otherwise end at the NUL: 11 bytes from the
  // opening to the closing brace.
  EXPECT_EQ(Text(std::string("{\\rtf1 a\0b}", 11)), "ab");
}

TEST(RtfReader, FormattedRunsAndParagraphs) {
  RichTextDocument doc =
      ReadRichText(R"({\rtf1\ansi\deff1{\fonttbl{\f0\fmodern Courier New;}{\f1\fswiss Arial;}})"
                   R"({\colortbl ;\red255\green0\blue0;\red0\green128\blue0;})"
                   R"(\pard\qc\fs20 Title {\b\cf1 red bold}\par)"
                   R"(\pard plain {\i it\i0 up}{\ul u\ulnone n}{\strike s}\f0\fs32 big\plain  def\par)"
                   R"(\pard\qr{\cf2 right}\qj\par)"
                   R"(\pard last})");
  // Three \par words give four paragraphs, because the text after the last one has no mark of its
  // own.
  ASSERT_EQ(doc.paragraphs.size(), 4u);
  EXPECT_EQ(doc.text, "Title red bold\r\nplain itupunsbig def\r\nright\r\nlast");

  // \deff1 selects font 1, Arial, and \fs20 counts half points, so the size is 10 pt. Both outlast
  // the next \pard, which resets the paragraph and not the characters.
  TextFormat base;
  base.font = "Arial";
  base.sizeHalfPoints = 20;
  TextFormat redBold = base;
  redBold.bold = true;
  redBold.color = RgbColor{255, 0, 0};
  EXPECT_EQ(doc.paragraphs[0].alignment, ParagraphAlignment::kCenter);
  // The color table starts with an empty entry before its first semicolon, so \cf1 is the red one.
  // Closing the group brings the old format back without a word for it.
  EXPECT_EQ(doc.paragraphs[0].runs, (std::vector<TextRun>{{"Title ", base}, {"red bold", redBold}}));

  TextFormat italic = base, underline = base, strike = base, big = base, plain;
  italic.italic = true;
  underline.underline = true;
  strike.strike = true;
  big.font = "Courier New";
  big.sizeHalfPoints = 32;
  plain.font = "Arial";  // \plain goes back to the default font and 12 pt
  EXPECT_EQ(doc.paragraphs[1].alignment, ParagraphAlignment::kLeft);
  // A run ends only where the format changes, whether a word such as \i0 or a closing brace
  // changes it. After \plain one blank is the delimiter and the second belongs to " def".
  EXPECT_EQ(doc.paragraphs[1].runs, (std::vector<TextRun>{{"plain ", base},
                                                          {"it", italic},
                                                          {"up", base},
                                                          {"u", underline},
                                                          {"n", base},
                                                          {"s", strike},
                                                          {"big", big},
                                                          {" def", plain}}));

  // The alignment in effect at the paragraph mark counts.
  TextFormat green = plain;
  // \plain from the paragraph before is still in effect, so this run has the default size and not
  // the 10 pt of `base`.
  green.color = RgbColor{0, 128, 0};
  // The paragraph starts with \qr, but \qj comes before its \par and wins.
  EXPECT_EQ(doc.paragraphs[2].alignment, ParagraphAlignment::kJustify);
  EXPECT_EQ(doc.paragraphs[2].runs, (std::vector<TextRun>{{"right", green}}));
  EXPECT_EQ(doc.paragraphs[3].alignment, ParagraphAlignment::kLeft);
}

TEST(RtfReader, EmptyDocumentHasOneEmptyParagraph) {
  // Even empty input and a document with a single \par give one paragraph, so callers may use
  // paragraphs[0] without a check.
  for (std::string_view rtf : {"{\\rtf1}", "{\\rtf1\\par}", "", "{\\rtf1"}) {
    RichTextDocument doc = ReadRichText(rtf);
    EXPECT_EQ(doc.text, "") << rtf;
    ASSERT_EQ(doc.paragraphs.size(), 1u) << rtf;
    EXPECT_TRUE(doc.paragraphs[0].runs.empty());
  }
}

struct FixtureCase {
  const char* file;
  const char* text;
};

// Documents as word processors, the rich-text control and mail programs write them.
TEST(RtfReader, DocumentsOfOtherPrograms) {
  const FixtureCase cases[] = {
      {"wordpad.rtf",
       "GTA IV Cheats\r\nCodes\r\nWaffen: 486-555-0100\t3 Sterne\r\n"
       "Gesundheit: 482-555-0100 – Münzen € 100 №"},
      {"word2003.rtf",
       "Need for Speed: „Undercover“\r\nGeld: SEEMYSHINY – siehe www.example.com\r\n"
       "Straßenrennen gewinnen\r\nПривет"},
      {"richedit.rtf",
       "Half-Life 2\r\n\r\nKonsole: sv_cheats 1\r\nimpulse 101 {alle Waffen}\r\nC:\\Spiele\\HL2"},
      {"outlook.rtf", "Hallo,\r\n\r\nhier der Cheat für Dich:\r\nfreund@example.com\r\nGruß"},
      {"outlook_html.rtf", "Cheat: IDDQD"},
      {"textedit.rtf", "Mac Cheat\r\nCodes\r\nrot und € Euro"},
  };
  for (const FixtureCase& c : cases) EXPECT_EQ(Text(Fixture(c.file)), c.text) << c.file;
}

TEST(RtfReader, FormattingOfOtherPrograms) {
  RichTextDocument word = ReadRichText(Fixture("word2003.rtf"));
  // The counts are asserted, not merely expected, because the lines below index into the vectors
  // and must not run when an element is absent.
  ASSERT_EQ(word.paragraphs.size(), 4u);
  EXPECT_EQ(word.paragraphs[0].alignment, ParagraphAlignment::kCenter);
  ASSERT_EQ(word.paragraphs[0].runs.size(), 1u);
  EXPECT_TRUE(word.paragraphs[0].runs[0].format.bold);
  EXPECT_EQ(word.paragraphs[0].runs[0].format.font, "Times New Roman");
  const std::vector<TextRun>& runs = word.paragraphs[1].runs;
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[1].text, "SEEMYSHINY");
  EXPECT_TRUE(runs[1].format.italic);
  EXPECT_EQ(runs[3].text, "www.example.com");
  EXPECT_TRUE(runs[3].format.underline);
  EXPECT_EQ(runs[3].format.color, (RgbColor{0, 0, 255}));
  EXPECT_EQ(word.paragraphs[3].runs[0].format.font, "Times New Roman Cyr");

  RichTextDocument mac = ReadRichText(Fixture("textedit.rtf"));
  ASSERT_EQ(mac.paragraphs.size(), 3u);
  EXPECT_EQ(mac.paragraphs[0].runs[0].format.font, "Helvetica");
  EXPECT_TRUE(mac.paragraphs[1].runs[0].format.bold);
  EXPECT_EQ(mac.paragraphs[2].runs[0].text, "rot");
  EXPECT_EQ(mac.paragraphs[2].runs[0].format.color, (RgbColor{255, 0, 0}));

  RichTextDocument edit = ReadRichText(Fixture("richedit.rtf"));
  EXPECT_EQ(edit.paragraphs[0].runs[0].format.font, "MS Sans Serif");
  // The size is in half points, so 16 means 8 pt.
  EXPECT_EQ(edit.paragraphs[0].runs[0].format.sizeHalfPoints, 16);
  EXPECT_EQ(edit.paragraphs[2].runs[0].format.font, "Courier New");
}

struct DamagedCase {
  const char* what;
  // An owning string, unlike in the other tables, because several rows are put together at run
  // time.
  std::string rtf;
  const char* text;
};

TEST(RtfReader, DamagedDocumentsGiveWhatCouldBeRead) {
  const DamagedCase cases[] = {
      {"missing closing braces", "{\\rtf1 a\\par b{\\b c", "a\r\nbc"},
      {"stray closing braces", "{\\rtf1 a}}}}", "a"},
      {"closing brace first", "}{\\rtf1 a}", ""},
      {"cut inside a control word", "{\\rtf1 a\\pa", "a"},
      {"cut after a backslash", "{\\rtf1 a\\", "a"},
      {"cut inside hex", "{\\rtf1 a\\'e", "a"},
      {"bad hex digits", "{\\rtf1 a\\'zzb}", "azzb"},
      {"bin past the end", "{\\rtf1 a\\bin999999 xyz}", "a"},
      {"bin with a negative length", "{\\rtf1 a\\bin-5 b}", "ab"},
      {"huge parameters", "{\\rtf1\\fs99999999999999999999 a\\u99999999999?b\\uc99999999\\u65 xyz}",
       "a\xEF\xBF\xBD"
       "bA"},
      {"very long control word", "{\\rtf1 " + std::string(10000, 'x').insert(0, "\\") + " a}", "a"},
      {"unknown words everywhere", "{\\rtf1\\zork\\frob12 a\\quux-3 b}", "ab"},
      {"deep nesting", "{\\rtf1 " + std::string(100000, '{') + "deep" + std::string(100000, '}') + " end}",
       "deep end"},
      {"deep nesting never closed", "{\\rtf1 a" + std::string(200000, '{') + "b", "ab"},
      {"skipped group cut off", "{\\rtf1 a{\\*\\generator x", "a"},
  };
  for (const DamagedCase& c : cases) EXPECT_EQ(Text(c.rtf), c.text) << c.what;
}

TEST(RtfReader, EveryPrefixOfADocumentReadsAPrefixOfItsText) {
  std::string rtf = Fixture("word2003.rtf");
  std::string full = Text(rtf);
  for (size_t cut = 0; cut <= rtf.size(); ++cut) {
    // A control word cut short is another word ("\\linex0" cut to "\\line"); cut between tokens.
    if (cut < rtf.size() && std::isalnum(static_cast<unsigned char>(rtf[cut]))) continue;
    std::string text = Text(std::string_view(rtf).substr(0, cut));
    // A cut may fall between the last character and its paragraph mark.
    ASSERT_EQ(full.compare(0, text.size(), text), 0) << "cut at " << cut << ": " << text;
  }
}

TEST(RtfReader, DeepNestingKeepsTheStateOfTheDeepestGroup) {
  // With the outer brace, kMaxGroupDepth groups are open when \b is read, and 1000 more follow
  // beyond that limit. Their closing braces must be matched against those extra groups; if they
  // closed tracked ones instead, "y" would lose the bold and form a second run.
  std::string rtf = "{\\rtf1 " + std::string(RtfReader::kMaxGroupDepth - 1, '{') + "\\b " +
                    std::string(1000, '{') + "x" + std::string(1000, '}') + "y}";
  RichTextDocument doc = ReadRichText(rtf);
  EXPECT_EQ(doc.text, "xy");
  ASSERT_EQ(doc.paragraphs[0].runs.size(), 1u);
  EXPECT_TRUE(doc.paragraphs[0].runs[0].format.bold);
}

}  // namespace
}  // namespace hf
