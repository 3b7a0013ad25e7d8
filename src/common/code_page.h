// Conversion between the system's single-byte code page and UTF-8.
//
// Texts inside the engines are bytes in the system code page (Windows-1252 by
// default). Conversion to UTF-8 happens only at the edges: the windows and the
// JSON of the command-line tool. A CodePage holds the 256-entry table of one
// code page, built once from the C library's converter; bytes that the code
// page leaves undefined map to the code point of the same number, as Windows
// does, so every byte survives a round trip.
//
//   const CodePage& cp = SystemCodePage();
//   std::string utf8 = cp.ToUtf8(record.title);
//
// SystemCodePage is process-wide; set it once at start from the settings,
// before any engine runs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace hf {

class CodePage {
 public:
  // `name` is an iconv name such as "CP1252" or "CP1254". Throws EConvertError
  // for a code page that is unknown or not single-byte.
  explicit CodePage(std::string name);

  const std::string& Name() const { return name_; }
  char32_t Decode(uint8_t byte) const { return toUnicode_[byte]; }
  std::optional<uint8_t> Encode(char32_t codePoint) const;

  std::string ToUtf8(std::string_view bytes) const;
  // Characters the code page lacks become `replacement`. Malformed UTF-8
  // sequences count as one unencodable character each.
  std::string FromUtf8(std::string_view utf8, char replacement = '?') const;

 private:
  std::string name_;
  std::array<char32_t, 256> toUnicode_{};
  std::unordered_map<char32_t, uint8_t> fromUnicode_;
};

const CodePage& SystemCodePage();
// Throws EConvertError for an unknown code page; the previous one stays.
void SetSystemCodePage(const std::string& name);

// UTF-8 helpers used by the converters and the rich-text code.
void AppendUtf8(std::string& out, char32_t codePoint);
// Decodes one code point at `pos`, advancing it; returns U+FFFD for a
// malformed sequence (advancing one byte).
char32_t NextUtf8(std::string_view text, size_t& pos);

}  // namespace hf
