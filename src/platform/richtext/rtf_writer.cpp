/*
 * Turns a document's paragraphs into RTF in two passes. The first collects the fonts and colours,
 * because their tables stand in the header and the body refers to them by index; the second writes
 * the body, with control words just where the format differs from what was written before. Output
 * appends the pieces and keeps track of whether the last one was a control word that still needs a
 * delimiter.
 */
#include "platform/richtext/rtf_writer.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/code_page.h"
#include "platform/richtext/rtf_code_pages.h"

namespace hf {
namespace {

const char* AlignmentWord(ParagraphAlignment alignment) {
  switch (alignment) {
    case ParagraphAlignment::kCenter:
      return "\\qc";
    case ParagraphAlignment::kRight:
      return "\\qr";
    case ParagraphAlignment::kJustify:
      return "\\qj";
    // Needs no word of its own: Write puts \pard first, which already sets left alignment.
    case ParagraphAlignment::kLeft:
      break;
  }
  return "";
}

// delimit_ is true while the output ends in a control word. The blank is added when a literal
// character follows, so "\b" then "x" gives "\b x", while "\b" then "\i" gives "\b\i". Without it,
// "\f0" followed by the text "1" would read as font 1.
class Output {
 public:
  Output(std::string& out, const CodePage& codePage) : out_(out), codePage_(codePage) {}

  // A control word with its backslash; text after it needs a delimiter.
  void Control(std::string_view word) {
    out_ += word;
    delimit_ = true;
  }
  void Control(std::string_view word, int param) { Control(std::string(word) + std::to_string(param)); }
  // Source line end (not text): also delimits the control word before it.
  void LineEnd() {
    out_ += "\r\n";
    delimit_ = false;
  }
  // Adds no blank, so the text must begin with something that ends a control word by itself, such
  // as a brace, a backslash, ';' or a blank.
  void Raw(std::string_view text) {
    out_ += text;
    delimit_ = false;
  }

  // UTF-8 text of a run or a font name.
  void Text(std::string_view utf8) {
    for (size_t pos = 0; pos < utf8.size();) {
      char32_t cp = NextUtf8(utf8, pos);
      if (cp == '\r' || cp == '\n') {
        // CR LF is one line break, not two.
        if (cp == '\r' && pos < utf8.size() && utf8[pos] == '\n') ++pos;
        Control("\\line");
      } else if (cp == '\t') {
        Control("\\tab");
      } else if (cp < 0x20 || cp == 0x7F) {
        // not text
      } else if (cp == '\\' || cp == '{' || cp == '}') {
        Raw(std::string{'\\', char(cp)});
      } else if (cp < 0x80) {
        Literal(char(cp));
      } else if (auto byte = codePage_.Encode(cp); byte && *byte >= 0x80) {
        static const char kHex[] = "0123456789abcdef";
        Raw(std::string{'\\', '\'', kHex[*byte >> 4], kHex[*byte & 15]});
      } else if (cp > 0xFFFF) {
        char32_t v = cp - 0x10000;
        Unicode(0xD800 + (v >> 10));
        Unicode(0xDC00 + (v & 0x3FF));
      } else {
        Unicode(cp);
      }
    }
  }

 private:
  void Literal(char c) {
    if (delimit_) out_ += ' ';
    out_ += c;
    delimit_ = false;
  }
  // \uN takes a signed 16-bit number; the '?' is the fallback character.
  void Unicode(char32_t unit) {
    // U+20AC stays 8364, while 0xD83D becomes 55357 - 65536 = -10179.
    int n = unit > 0x7FFF ? int(unit) - 0x10000 : int(unit);
    out_ += "\\u" + std::to_string(n) + "?";
    delimit_ = false;
  }

  std::string& out_;
  const CodePage& codePage_;
  bool delimit_ = false;
};

}  // namespace

std::string RtfWriter::Write(const RichTextDocument& doc) const {
  // Font 0 is the default font; others follow in order of first use.
  std::vector<std::string> fonts{options_.fontName};
  std::vector<RgbColor> colors;
  for (const RichParagraph& p : doc.paragraphs) {
    for (const TextRun& run : p.runs) {
      if (!run.format.font.empty() && std::find(fonts.begin(), fonts.end(), run.format.font) == fonts.end())
        fonts.push_back(run.format.font);
      if (run.format.color && std::find(colors.begin(), colors.end(), *run.format.color) == colors.end())
        colors.push_back(*run.format.color);
    }
  }
  auto fontIndex = [&](const std::string& name) {
    if (name.empty()) return 0;
    return int(std::find(fonts.begin(), fonts.end(), name) - fonts.begin());
  };
  auto colorIndex = [&](const std::optional<RgbColor>& color) {
    if (!color) return 0;
    // One is added because entry 0 of the colour table is the empty one, for automatic colour.
    return int(std::find(colors.begin(), colors.end(), *color) - colors.begin()) + 1;
  };

  std::string rtf;
  Output out(rtf, codePage_);
  int codePageNumber = CodePageNumber(codePage_);
  out.Raw("{");
  out.Control("\\rtf1\\ansi");
  if (codePageNumber != 0) out.Control("\\ansicpg", codePageNumber);
  out.Control("\\deff0");
  out.Control("\\deflang", options_.languageId);
  out.Raw("{");
  out.Control("\\fonttbl");
  // The fonts share the charset of the output code page, since a reader decodes \'hh by the font's
  // character set before it looks at \ansicpg.
  int charset = CodePageCharset(codePageNumber);
  for (size_t i = 0; i < fonts.size(); ++i) {
    out.Raw("{");
    out.Control("\\f", int(i));
    out.Control("\\fnil");
    out.Control("\\fcharset", charset);
    std::string name = fonts[i];
    name.erase(std::remove(name.begin(), name.end(), ';'), name.end());  // ';' ends the entry
    out.Text(name);
    out.Raw(";}");
  }
  out.Raw("}");
  out.LineEnd();
  if (!colors.empty()) {
    out.Raw("{");
    out.Control("\\colortbl");
    // The blank ends \colortbl, and the lone ';' is the empty entry 0.
    out.Raw(" ;");
    for (const RgbColor& c : colors) {
      out.Control("\\red", c.red);
      out.Control("\\green", c.green);
      out.Control("\\blue", c.blue);
      out.Raw(";");
    }
    out.Raw("}");
    out.LineEnd();
  }
  out.Control("\\viewkind4\\uc1");

  // The state written so far; the first run writes font and size in any case.
  TextFormat current;
  int currentFont = -1;
  int currentSize = -1;
  // Empty at first, so the first paragraph writes \pard whatever its alignment.
  std::optional<ParagraphAlignment> alignment;
  for (const RichParagraph& p : doc.paragraphs) {
    if (alignment != p.alignment) {
      out.Control("\\pard");
      out.Control(AlignmentWord(p.alignment));
      alignment = p.alignment;
    }
    for (const TextRun& run : p.runs) {
      const TextFormat& f = run.format;
      int color = colorIndex(f.color);
      if (color != colorIndex(current.color)) out.Control("\\cf", color);
      if (f.bold != current.bold) out.Control(f.bold ? "\\b" : "\\b0");
      if (f.italic != current.italic) out.Control(f.italic ? "\\i" : "\\i0");
      if (f.underline != current.underline) out.Control(f.underline ? "\\ul" : "\\ulnone");
      if (f.strike != current.strike) out.Control(f.strike ? "\\strike" : "\\strike0");
      // Compares indexes, not names, so a switch between an empty name and the default font writes
      // nothing.
      if (int font = fontIndex(f.font); font != currentFont) {
        out.Control("\\f", font);
        currentFont = font;
      }
      if (f.sizeHalfPoints != currentSize) {
        out.Control("\\fs", f.sizeHalfPoints);
        currentSize = f.sizeHalfPoints;
      }
      current = f;
      out.Text(run.text);
    }
    if (currentFont < 0) {
      // An empty document still names its font, as the control does.
      out.Control("\\f0");
      out.Control("\\fs", options_.fontSizeHalfPoints);
      // Recorded so that later paragraphs do not repeat these words unless a run differs.
      currentFont = 0;
      currentSize = options_.fontSizeHalfPoints;
    }
    out.Control("\\par");
    out.LineEnd();
  }
  out.Raw("}");
  out.LineEnd();
  return rtf;
}

// The default font and size are put into the format explicitly, so Write handles this text like
// that of any other document.
std::string RtfWriter::WritePlainText(std::string_view utf8) const {
  TextFormat format;
  format.font = options_.fontName;
  format.sizeHalfPoints = options_.fontSizeHalfPoints;
  return Write(PlainTextDocument(utf8, format));
}

std::string WriteRichText(std::string_view utf8) {
  return RtfWriter(SystemCodePage()).WritePlainText(utf8);
}

}  // namespace hf
