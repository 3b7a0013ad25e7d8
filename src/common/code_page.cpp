/*
 * Converts between single-byte text and UTF-8 through tables that each CodePage fills once from
 * iconv. Decoding indexes an array by byte; encoding looks the code point up in a reverse map. The
 * current page is the last one in a locked, growing list, and the two UTF-8 helpers at the end
 * serve both directions.
 */
#include "common/code_page.h"

#include <iconv.h>

#include <mutex>
#include <vector>

#include "common/exception.h"

namespace hf {
namespace {

// Guards the list only; a CodePage does not change after construction, so conversions need no
// lock.
std::mutex gCodePageMutex;
// Every code page ever set stays alive, so references handed out earlier never dangle.
std::vector<std::unique_ptr<const CodePage>> gCodePages;

}  // namespace

CodePage::CodePage(std::string name) : name_(std::move(name)) {
  iconv_t cd = iconv_open("UTF-32LE", name_.c_str());
  if (cd == iconv_t(-1)) throw EConvertError("Unknown code page " + name_);
  for (int b = 0; b < 256; ++b) {
    char in = char(b);
    char* inPtr = &in;
    size_t inLeft = 1;
    unsigned char out[8] = {};
    char* outPtr = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    // Resets the converter, so a failed byte cannot affect the next one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // One byte must give exactly one UTF-32 unit of four bytes. In CP1252, 0x80 gives AC 20 00 00,
    // assembled below as U+20AC.
    if (r == size_t(-1) || sizeof out - outLeft != 4) {
      toUnicode_[b] = char32_t(b);  // undefined in this code page: keep the byte's own number
    } else {
      toUnicode_[b] = char32_t(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
    }
  }
  iconv_close(cd);
  // Runs downwards so that, when two bytes share a code point, the lower byte is written last and
  // wins.
  for (int b = 255; b >= 0; --b) fromUnicode_[toUnicode_[b]] = uint8_t(b);
}

std::optional<uint8_t> CodePage::Encode(char32_t codePoint) const {
  auto it = fromUnicode_.find(codePoint);
  if (it == fromUnicode_.end()) return std::nullopt;
  return it->second;
}

std::string CodePage::ToUtf8(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char ch : bytes) AppendUtf8(out, toUnicode_[uint8_t(ch)]);
  return out;
}

std::string CodePage::FromUtf8(std::string_view utf8, char replacement) const {
  std::string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    // Advances pos by at least one byte even on bad input, so the loop ends. A cut-off E2 82
    // yields two replacements, one per byte.
    char32_t cp = NextUtf8(utf8, pos);
    auto b = Encode(cp);
    out.push_back(b ? char(*b) : replacement);
  }
  return out;
}

const CodePage& SystemCodePage() {
  std::lock_guard lock(gCodePageMutex);
  if (gCodePages.empty()) gCodePages.push_back(std::make_unique<CodePage>("CP1252"));
  return *gCodePages.back();
}

void SetSystemCodePage(const std::string& name) {
  // Built before the list is touched, so a throw leaves the current page in place.
  auto page = std::make_unique<const CodePage>(name);
  std::lock_guard lock(gCodePageMutex);
  gCodePages.push_back(std::move(page));
}

// U+20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

// The caller must ensure pos < s.size(), as the lead byte is read unchecked.
char32_t NextUtf8(std::string_view s, size_t& pos) {
  uint8_t lead = uint8_t(s[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int extra = (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || pos + size_t(extra) >= s.size()) {
    ++pos;
    return 0xFFFD;
  }
  // Keeps the lead byte's payload bits: mask 0x1F, 0x0F or 0x07 for one, two or three continuation
  // bytes.
  char32_t cp = lead & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    uint8_t c = uint8_t(s[pos + size_t(i)]);
    if ((c & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms (C0 AF would decode to 0x2F, below 0x80), surrogates and values past
  // U+10FFFF.
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += size_t(extra) + 1;
  return cp;
}

}  // namespace hf
