/*
 * Recognises rich text, splits text into lines and composes an entry with its footer for export,
 * attachment and mail. The viewer and export strings are UTF-8, while attachments are bytes of the
 * system code page. Line ends differ as well: the export leaves its last line open, the attachment
 * closes every line with CR LF, and the mail body uses LF alone. The export document is checked by
 * reading the generated RTF back and comparing it with the plain export of the same entry.
 */
#include "platform/richtext/composed_text.h"

#include <gtest/gtest.h>

#include <string>

#include "common/code_page.h"
#include "platform/richtext/rich_text_document.h"
#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"

namespace hf {
namespace {

constexpr const char* kUrl = "http://www.hintforge.example";

TEST(RichTextDocument, DetectsRichText) {
  // Leading white space is skipped, but the letters must be lower case. The opening "{\rtf" is
  // enough even without a version digit or closing brace.
  const std::pair<const char*, bool> cases[] = {
      {"{\\rtf1\\ansi x}", true}, {" \r\n\t{\\rtf1}", true}, {"{\\rtf", true}, {"{\\rt", false},
      {"x{\\rtf1}", false},       {"{\\RTF1}", false},       {"", false},      {"   ", false},
      {"\\rtf1", false},
  };
  for (auto [text, rich] : cases) EXPECT_EQ(IsRichText(text), rich) << text;
}

TEST(RichTextDocument, SplitsLinesAsTheControlCountsThem) {
  using Lines = std::vector<std::string>;
  // A break ends a line rather than starting another, so "a\r\n" is one line. CR LF counts as one
  // break, but LF CR counts as two, which is why "a\n\r" gives "a" and an empty line.
  const std::pair<const char*, Lines> cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\n", {"a"}},
      {"a\nb\rc\r\n\r\nd", {"a", "b", "c", "", "d"}},
      {"\r\n", {""}},
      {"a\n\r", {"a", ""}},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(SplitLines(text), lines) << text;
}

TEST(RichTextDocument, ViewerShowsRichTextFormattedAndOtherTextPlain) {
  RichTextDocument rich = ViewerDocument("{\\rtf1{\\b Fett}\\par Caf\\'e9}");
  EXPECT_EQ(rich.text, "Fett\r\nCafé");
  EXPECT_TRUE(rich.paragraphs[0].runs[0].format.bold);

  // Plain text keeps its characters, braces and backslashes included; any line end becomes CR LF.
  RichTextDocument plain = ViewerDocument("Caf\xe9 {\\b x}\nzwei\r\r\ndrei\r\n");
  EXPECT_EQ(plain.text, "Café {\\b x}\r\nzwei\r\n\r\ndrei\r\n");
  // The run \r\r\n is a CR followed by a CR LF, so an empty paragraph stands between "zwei" and
  // "drei". Unlike in SplitLines, the final break opens a fifth, empty paragraph.
  ASSERT_EQ(plain.paragraphs.size(), 5u);
  EXPECT_EQ(plain.paragraphs[0].Text(), "Café {\\b x}");
  EXPECT_FALSE(plain.paragraphs[0].runs[0].format.bold);
  EXPECT_TRUE(plain.paragraphs[4].runs.empty());
}

TEST(ComposedText, ExportAppendsSixFooterLines) {
  EXPECT_EQ(ExportText("Line 1\r\nLine 2", kUrl),
            "Line 1\r\nLine 2\r\n \r\n___________________________\r\n \r\nTaken from HintForge\r\n"
            "http://www.hintforge.example\r\n___________________________");
  // An empty entry gives the footer alone; a trailing line break adds no empty line.
  EXPECT_EQ(ExportText("", kUrl).substr(0, 5), " \r\n__");
  EXPECT_EQ(SplitLines(ExportText("", kUrl)), ExportFooterLines(kUrl));
  // The break that already ends the entry serves as the one before the footer, so both calls give
  // the same text.
  EXPECT_EQ(ExportText("x\r\n", kUrl), ExportText("x", kUrl));
  EXPECT_EQ(kExportRule.size(), 27u);
}

TEST(ComposedText, ExportDocumentReadsBackAsTheComposedText) {
  RtfWriter writer(SystemCodePage());
  // The sample mixes what RTF has to encode: non-ASCII letters, a tab, the euro sign and braces,
  // which are RTF syntax. Ω is included although the system code page lacks it, as the attachment
  // test shows.
  std::string viewer = "Münzen: \t€ 100 {Ω}";
  std::string rtf = ExportDocument(viewer, kUrl, writer);
  EXPECT_TRUE(IsRichText(rtf));
  EXPECT_NE(rtf.find("{\\fonttbl{\\f0\\fnil\\fcharset0 MS Sans Serif;}}"), std::string::npos);
  EXPECT_NE(rtf.find("\\par\r\nTaken from HintForge\\par\r\n"), std::string::npos);
  EXPECT_EQ(ReadRichText(rtf).text, ExportText(viewer, kUrl));
}

TEST(ComposedText, AttachmentIsPlainTextWithCrLfAfterEveryLine) {
  const CodePage& cp = SystemCodePage();
  const std::string footer =
      " \r\n__________________________________\r\n \r\nTaken from HintForge-DataBase 2010\r\n"
      "http://www.hintforge.example\r\n__________________________________\r\n";
  // The entry arrives as code page bytes with a bare LF, and 0xFC (ü) passes through unchanged
  // while the LF becomes CR LF.
  EXPECT_EQ(AttachmentText("Cheat\nM\xfcnzen", kUrl, cp), "Cheat\r\nM\xfcnzen\r\n" + footer);
  EXPECT_EQ(AttachmentText("", kUrl, cp), footer);
  // A rich-text entry goes in as its plain text, in the code page; what it lacks becomes '?'.
  EXPECT_EQ(AttachmentText("{\\rtf1\\ansi{\\b Euro} \\u8364?\\par \\u937?\\par}", kUrl, cp),
            "Euro \x80\r\n?\r\n" + footer);
  // This rule is 34 characters long against 27 in the export, so the two footers are not
  // interchangeable.
  EXPECT_EQ(kAttachmentRule.size(), 34u);
}

TEST(ComposedText, MailBodyLinesEndWithLineFeedOnly) {
  EXPECT_EQ(MailBody(kUrl),
            "Hi i found this Cheat\non HintForge-DataBase 2010\nhttp://www.hintforge.example\n   \n   ");
}

}  // namespace
}  // namespace hf
