// A rich-text document as the viewers show it: the plain text, and the same
// text cut into paragraphs and formatted runs.
//
// Entry texts are either a Rich Text Format document or plain text; both end
// up here. The text is UTF-8 (the windows work in UTF-8, and a document may
// hold characters that the system code page lacks); the engines and the
// attachment file take code-page bytes, which the callers get through
// CodePage::FromUtf8. Line breaks in the text are CR LF, the way the
// rich-text control hands out its plain text.
//
// Invariant kept by the reader and expected by the writer:
//   text == the paragraphs' texts (their runs' texts concatenated) joined by
//           "\r\n", and a document has at least one paragraph.
// A soft line break inside a paragraph is "\r\n" inside a run.
//
//   RichTextDocument doc = ViewerDocument(record.text);   // code-page bytes in
//   for (const RichParagraph& p : doc.paragraphs) ...
//
// Plain values; no locks needed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hf {

class CodePage;

struct RgbColor {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const RgbColor&) const = default;
};

// Character formatting of one run.
struct TextFormat {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  std::string font;               // font family name; empty when the document names none
  int sizeHalfPoints = 24;        // font size in half points (24 = 12 pt)
  std::optional<RgbColor> color;  // empty: the automatic (default) colour
  bool operator==(const TextFormat&) const = default;
};

enum class ParagraphAlignment {
  kLeft,  // the default
  kCenter,
  kRight,
  kJustify,
};

// A piece of one paragraph with one formatting; adjacent runs differ.
struct TextRun {
  std::string text;  // UTF-8; never holds a paragraph break, may hold "\r\n" for a soft line break
  TextFormat format;
  bool operator==(const TextRun&) const = default;
};

struct RichParagraph {
  ParagraphAlignment alignment = ParagraphAlignment::kLeft;
  std::vector<TextRun> runs;  // empty for an empty paragraph
  std::string Text() const;
  bool operator==(const RichParagraph&) const = default;
};

struct RichTextDocument {
  std::string text;                       // UTF-8, paragraphs separated by "\r\n"
  std::vector<RichParagraph> paragraphs;  // at least one
};

// True when `text` starts with "{\rtf", after optional white space.
bool IsRichText(std::string_view text);

// A plain UTF-8 text as a document: line breaks (CR LF, lone CR or lone LF)
// become paragraph breaks, every run has `format`.
RichTextDocument PlainTextDocument(std::string_view utf8, const TextFormat& format = {});

// What a viewer shows for an entry text in the code page `codePage`: a
// rich-text document read with its formatting, any other text as plain text.
RichTextDocument ViewerDocument(std::string_view codePageBytes, const CodePage& codePage);
RichTextDocument ViewerDocument(std::string_view codePageBytes);  // system code page

// Splits a text into its lines the way the rich-text control counts them:
// CR LF, lone CR and lone LF end a line; a line break at the very end does
// not start another line; an empty text has no lines.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace hf
