// Reads a Rich Text Format document (RTF 1.x as word processors, the
// platform's rich-text control and mail programs write it) into a
// RichTextDocument: its plain text and its formatted paragraphs.
//
// What is read: groups; control words and symbols; \'hh in the code page of
// the document (\ansicpg, \mac, \pc, \pca; \ansi alone means the fallback
// code page) or of the current font's character set (\fcharset); \uN with the \ucN fallback characters
// skipped (surrogate pairs joined); the font and colour tables; fields shown as their result; \upr shown
// through its Unicode \ud part; paragraphs (\par, \row, \sect, \page), soft line breaks (\line), tabs (\tab,
// \cell) and the symbol words
// (\emdash, \bullet, \~ ...); bold, italic, underline, strike, font, size and
// colour; paragraph alignment. Skipped: \* destinations that are not known
// here, style sheet, info, pictures, objects' data, headers, footers,
// footnotes, list and numbering texts, bookmarks, field instructions, \binN
// data. Unknown control words are ignored, as the format asks.
//
// A paragraph mark at the very end of the document is the document's final
// mark, as in the rich-text control: "{\rtf1 a\par}" reads as "a", and
// "{\rtf1 a\par b\par}" as "a\r\nb".
//
// Damaged input never throws, crashes or loops: unbalanced braces, a
// document cut off anywhere, a \binN running past the end, bad hex digits and
// absurd parameters all give what could be read up to that point. Groups
// nested deeper than kMaxGroupDepth are read with the state of the deepest
// group kept, so memory stays bounded. Text after the brace that closes the
// document is ignored.
//
//   RtfReader reader(SystemCodePage());
//   RichTextDocument doc = reader.Read(bytes);
//
// A reader is used by one thread at a time; separate readers are independent.
#pragma once

#include <string_view>

#include "platform/richtext/rich_text_document.h"

namespace hf {

class CodePage;

class RtfReader {
 public:
  // Deeper groups share the state of the group at this depth.
  static constexpr size_t kMaxGroupDepth = 256;

  // `fallback` decodes \'hh when the document names no code page this
  // program knows. It must outlive the reader.
  explicit RtfReader(const CodePage& fallback) : fallback_(fallback) {}

  RichTextDocument Read(std::string_view rtf) const;

 private:
  const CodePage& fallback_;
};

// Shorthands with the system code page as the fallback.
RichTextDocument ReadRichText(std::string_view rtf);

}  // namespace hf
