// The locale's collation of the single-byte code page: an order number for
// each of the 256 characters, the upper-case form of each, and the locale's
// comparison of whole strings. The table engine orders string keys by it.
//
// How the order numbers are obtained on Linux:
//   1. The locale: the setting CollationLocale, else the environment's
//      (LC_ALL, then LC_COLLATE, then LANG). It is opened with newlocale(),
//      never made the process locale.
//   2. Each byte 1..255 is decoded through the code page to its Unicode
//      character; the 255 one-character strings are sorted with wcscoll_l()
//      (the locale's comparison), and each byte's order number is the count
//      of characters that compare below it. Byte 0 comes first (order 0).
//      Characters the locale compares equal share a number.
//   3. When the locale cannot be opened, or it is "C"/"POSIX"/"C.<charset>"
//      (which orders by code point and knows nothing of letters), a built-in
//      order is used instead, close to Windows' word sort for Latin
//      letters: control characters, then blanks, punctuation and symbols by
//      code point, then digits (superscript digits after theirs), then
//      letters by base letter a to z (accents and ligatures folded to their
//      base: "á" and "æ" under a, "ß" under s, "ð" under d), the plain
//      letter before accented ones, lower case before upper case, then
//      letters without a Latin base (þ, Greek, Cyrillic) by code point. The
//      built-in order never repeats a number.
// Upper-case forms come from the C library's Unicode tables, kept only when
// the code page has the upper-case character ("ÿ" -> "Ÿ" in Windows-1252,
// "ß" stays).
//
// Immutable after construction; thread-safe.
#pragma once

#include <locale.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/code_page.h"

namespace hf {

class CharCollation {
 public:
  // The collation of `codePage` under `localeName` ("" = the environment's).
  CharCollation(const CodePage& codePage, const std::string& localeName);
  // The built-in order only.
  explicit CharCollation(const CodePage& codePage);
  ~CharCollation();
  CharCollation(const CharCollation&) = delete;
  CharCollation& operator=(const CharCollation&) = delete;

  const std::array<uint16_t, 256>& OrderNumbers() const { return order_; }
  uint16_t Order(uint8_t c) const { return order_[c]; }
  bool AllDistinct() const { return allDistinct_; }
  uint8_t Upper(uint8_t c) const { return upper_[c]; }

  // The locale in use, or "" for the built-in order.
  const std::string& LocaleName() const { return localeName_; }
  bool UsesLocale() const { return locale_ != locale_t(0); }

  // The locale's comparison of two code-page strings: negative, zero or
  // positive. `ignoreCase` compares the upper-case forms. `maxChars` >= 0
  // compares only that many characters of each (a partial compare). With
  // the built-in order this compares order numbers character by character.
  int Compare(std::string_view a, std::string_view b, bool ignoreCase, int maxChars = -1) const;

  // The built-in order numbers of `codePage`, for tests and tools.
  static std::array<uint16_t, 256> BuiltInOrder(const CodePage& codePage);

 private:
  void BuildUpper();

  const CodePage& codePage_;
  locale_t locale_ = locale_t(0);
  std::string localeName_;
  std::array<uint16_t, 256> order_{};
  std::array<uint8_t, 256> upper_{};
  bool allDistinct_ = true;
};

}  // namespace hf
