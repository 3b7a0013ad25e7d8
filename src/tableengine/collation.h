// The string order of the table engine's indexes.
//
// ANSI strings are compared by an order number per character, fixed once when
// the engine starts: the order number of a character is how many of the 256
// characters the locale puts below it. When all 256 numbers differ, strings
// compare character by character by order number, and without case both
// sides are first mapped to their upper-case characters. When numbers repeat
// (a locale that treats characters as equal), a whole-string comparison of the
// locale is used instead.
//
// On this platform the 256 order numbers and the upper-case map come from the
// platform's CharCollation (platform/char_collation.h): the locale named by
// the CollationLocale setting or the environment, each character decoded
// through the system code page and ranked with the locale's comparison; in
// the "C" locale a built-in order close to Windows' word sort. Turkish tables
// take the same path with code page 1254 and a Turkish locale, whose order
// and case tables (dotted and dotless i) the C library provides.
//
// Thread-safety: CurrentTblCollation and SetTblCollation may run on any
// thread; tables opened before a SetTblCollation keep their collation until
// they close.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace hf {

class TblCollation {
 public:
  // A locale comparison of whole strings, used when order numbers repeat.
  using LocaleCompare = std::function<int(std::string_view, std::string_view, bool caseInsensitive)>;

  TblCollation(const std::array<uint16_t, 256>& orders, const std::array<uint8_t, 256>& upper,
               LocaleCompare localeCompare = {});

  // From a code page name ("CP1252") and a locale name ("" = the
  // environment's), through the platform's character collation.
  static std::shared_ptr<const TblCollation> ForCodePage(const std::string& codePage,
                                                         const std::string& localeName);

  // <0, 0, >0. Compares at most the bytes given (callers cut to the
  // terminating zero and, for partial compares, to the search value's length).
  int Compare(std::string_view a, std::string_view b, bool caseInsensitive) const;

  uint8_t Upper(uint8_t c) const { return upper_[c]; }
  uint16_t Order(uint8_t c) const { return orders_[c]; }
  bool OrdersDistinct() const { return distinct_; }

 private:
  std::array<uint16_t, 256> orders_;
  std::array<uint8_t, 256> upper_;
  LocaleCompare localeCompare_;
  bool distinct_ = true;
};

// The process-wide collation (built from the system code page on first use).
// Holders share it: a table's indexes keep the collation they were opened
// with, so replacing it never leaves them comparing through a freed one.
std::shared_ptr<const TblCollation> CurrentTblCollation();
void SetTblCollation(std::shared_ptr<const TblCollation> collation);

// UTF-16 comparison of wide strings (code units given as little-endian pairs
// of bytes), ignoring case by simple upper-case mapping when asked.
int CompareWide(std::u16string_view a, std::u16string_view b, bool caseInsensitive);

}  // namespace hf
