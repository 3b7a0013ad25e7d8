/*
 * Turns entry text into paragraphs and runs, or into bare lines. ViewerDocument picks the route:
 * rich text goes to RtfReader as raw bytes, anything else is converted to UTF-8 and cut up by
 * PlainTextDocument. That function builds the whole text and the paragraphs in the same pass,
 * which keeps the two in agreement.
 */
#include "platform/richtext/rich_text_document.h"

#include "common/code_page.h"
#include "platform/richtext/rtf_reader.h"

namespace hf {

std::string RichParagraph::Text() const {
  std::string text;
  for (const TextRun& run : runs) text += run.text;
  return text;
}

bool IsRichText(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' ||
                               text[pos] == '\n' || text[pos] == '\f' || text[pos] == '\v'))
    ++pos;
  return text.substr(pos, 5) == "{\\rtf";
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    if (text[pos] != '\r' && text[pos] != '\n') continue;
    lines.emplace_back(text.substr(start, pos - start));
    // CR LF counts as one break: "a\r\n\r\nb" gives "a", "" and "b".
    if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
    start = pos + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

RichTextDocument PlainTextDocument(std::string_view utf8, const TextFormat& format) {
  RichTextDocument doc;
  RichParagraph paragraph;
  auto endParagraph = [&] {
    doc.paragraphs.push_back(std::move(paragraph));
    // The moved-from paragraph is replaced so that the next one starts with no runs.
    paragraph = RichParagraph{};
  };
  for (size_t pos = 0; pos < utf8.size(); ++pos) {
    char c = utf8[pos];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && pos + 1 < utf8.size() && utf8[pos + 1] == '\n') ++pos;
      endParagraph();
      doc.text += "\r\n";
      continue;
    }
    // The run is created at the first character, so an empty paragraph keeps an empty run list.
    if (paragraph.runs.empty()) paragraph.runs.push_back(TextRun{"", format});
    paragraph.runs.back().text += c;
    doc.text += c;
  }
  // Closes the last paragraph even when it is empty, so an empty text still has one. "a\r\n" gives
  // two paragraphs here but one line in SplitLines.
  endParagraph();
  return doc;
}

RichTextDocument ViewerDocument(std::string_view codePageBytes, const CodePage& codePage) {
  if (IsRichText(codePageBytes)) return RtfReader(codePage).Read(codePageBytes);
  return PlainTextDocument(codePage.ToUtf8(codePageBytes));
}

RichTextDocument ViewerDocument(std::string_view codePageBytes) {
  return ViewerDocument(codePageBytes, SystemCodePage());
}

}  // namespace hf
