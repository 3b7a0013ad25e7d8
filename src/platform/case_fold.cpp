/*
 * Folds UTF-8 text by decoding each non-ASCII character, lowering it and encoding it again, while
 * ASCII bytes take a shortcut. Comparison folds both texts and compares the results. The code
 * point functions share one locale and fall back to Latin arithmetic without it.
 */
#include "platform/case_fold.h"

#include <locale.h>
#include <wctype.h>

#include "common/code_page.h"

namespace hf {
namespace {

locale_t UnicodeLocale() {
  // Opened on first use and kept for the life of the process, so callers must not free it.
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", locale_t(0));
    return l;
  }();
  return loc;
}

bool IsLatinCapital(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}
bool IsLatinSmall(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
}

}  // namespace

char32_t LowerCodePoint(char32_t c) {
  if (locale_t l = UnicodeLocale()) return char32_t(towlower_l(wint_t(c), l));
  return IsLatinCapital(c) ? c + 0x20 : c;
}

char32_t UpperCodePoint(char32_t c) {
  if (locale_t l = UnicodeLocale()) return char32_t(towupper_l(wint_t(c), l));
  // U+00FF stays as it is here, since its capital U+0178 is not 0x20 below it.
  return IsLatinSmall(c) ? c - 0x20 : c;
}

std::string FoldCase(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    unsigned char b = uint8_t(utf8[pos]);
    if (b < 0x80) {
      out.push_back(b >= 'A' && b <= 'Z' ? char(b + 0x20) : char(b));
      ++pos;
      continue;
    }
    size_t start = pos;
    char32_t c = NextUtf8(utf8, pos);
    // A genuine U+FFFD takes three bytes in the text, so a length of one marks a malformed byte.
    if (c == 0xFFFD && pos - start == 1) {
      out.push_back(char(b));  // a malformed byte stays itself
      continue;
    }
    AppendUtf8(out, LowerCodePoint(c));
  }
  return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return FoldCase(a) == FoldCase(b);
}

}  // namespace hf
