// Writes a document as Rich Text Format, the way the rich-text control
// streams its content out: a header naming the code page and the default
// font, one \par per paragraph (the last one included, which a reader takes
// as the document's final mark), CR LF after each \par.
//
// Characters of the code page above 0x7F are written as \'hh, characters the
// code page lacks as \uN? (\uc1; surrogate pairs beyond U+FFFF), and "\", "{"
// and "}" are escaped. Tabs become \tab, soft line breaks inside a paragraph
// \line. Other control characters are not text and are left out. What the
// writer writes, RtfReader reads back to the same text and formatting (runs
// with an empty font name take the default font).
//
//   RtfWriter writer(SystemCodePage());
//   std::string rtf = writer.WritePlainText("Hello\r\nWorld");
//
// Stateless after construction; safe to share between threads.
#pragma once

#include <string>
#include <string_view>

#include "platform/richtext/rich_text_document.h"

namespace hf {

class CodePage;

struct RtfWriterOptions {
  std::string fontName = "MS Sans Serif";  // the control's default font
  int fontSizeHalfPoints = 16;             // 8 pt
  int languageId = 1031;                   // \deflang of the header
};

class RtfWriter {
 public:
  // `codePage` must outlive the writer.
  explicit RtfWriter(const CodePage& codePage, RtfWriterOptions options = {})
      : codePage_(codePage), options_(std::move(options)) {}

  // Writes the paragraphs of `doc` (its text field is not used).
  std::string Write(const RichTextDocument& doc) const;
  // A UTF-8 text in the default font; CR LF, lone CR and lone LF end paragraphs.
  std::string WritePlainText(std::string_view utf8) const;

  const RtfWriterOptions& Options() const { return options_; }

 private:
  const CodePage& codePage_;
  RtfWriterOptions options_;
};

// RtfWriter with the system code page and the default options.
std::string WriteRichText(std::string_view utf8);

}  // namespace hf
