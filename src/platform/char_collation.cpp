/*
 * Builds two 256-entry tables, order numbers and upper-case bytes, when a collation is
 * constructed, and compares strings with them. The order comes either from sorting the characters
 * with the opened locale or from sorting keys computed per character. Whether locale_ is set
 * decides the path in BuildUpper and Compare, so it has to be settled before either runs.
 */
#include "platform/char_collation.h"

#include <wchar.h>
#include <wctype.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <tuple>
#include <vector>

#include "platform/case_fold.h"
#include "platform/environment.h"

namespace hf {
namespace {

// The base letter of U+00C0..U+017F: a Latin letter, '*' for a letter
// without one (thorn), '-' for a character that is not a letter.
constexpr std::string_view kLatin1Bases = "AAAAAAACEEEEIIIIDNOOOOO-OUUUUY*saaaaaaaceeeeiiiidnooooo-ouuuuy*y";
constexpr std::string_view kLatinExtendedABases =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTt"
    "UuUuUuUuUuUuWwYyYZzZzZzs";
// LatinBase indexes both tables by code point without a bounds check, so their lengths must match
// its ranges exactly.
static_assert(kLatin1Bases.size() == 0x40);
static_assert(kLatinExtendedABases.size() == 0x80);

locale_t UnicodeCType() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  return loc;
}

bool IsLetter(char32_t c) {
  if (locale_t l = UnicodeCType()) return iswalpha_l(wint_t(c), l);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
}

// On success, variant ranks characters of the same digit: 2 gives (2, 0) and superscript two gives
// (2, 1), so the superscript sorts after 2 and before 3.
bool IsDigitLike(char32_t c, int& digit, int& variant) {
  if (c >= '0' && c <= '9') {
    digit = int(c - '0');
    variant = 0;
    return true;
  }
  if (c == 0xB9 || c == 0xB2 || c == 0xB3) {  // superscript one, two, three
    digit = c == 0xB9 ? 1 : c == 0xB2 ? 2 : 3;
    variant = 1;
    return true;
  }
  return false;
}

// The Latin base letter (lower case) of a letter, or 0 when it has none.
char LatinBase(char32_t c) {
  char base = 0;
  if (c < 0x80)
    base = char(c);
  else if (c >= 0xC0 && c <= 0xFF)
    base = kLatin1Bases[c - 0xC0];
  else if (c >= 0x100 && c <= 0x17F)
    base = kLatinExtendedABases[c - 0x100];
  else if (c == 0x192)
    base = 'f';  // f with hook
  else if (c == 0xAA)
    base = 'a';  // feminine ordinal
  else if (c == 0xBA)
    base = 'o';  // masculine ordinal
  if (base >= 'A' && base <= 'Z') base = char(base - 'A' + 'a');
  // Drops the '*' and '-' marks of the tables as well as ASCII characters that are not letters.
  return base >= 'a' && base <= 'z' ? base : 0;
}

bool IsCollateCLocale(const std::string& name) {
  return name.empty() || name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

std::string EnvironmentLocale() {
  for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    // A variable set to the empty text counts as unset, and the next one is tried.
    std::string v = EnvironmentVariable(var).value_or("");
    if (!v.empty()) return v;
  }
  return "";
}

std::wstring Widen(const CodePage& cp, std::string_view s, int maxChars) {
  std::wstring w;
  size_t n = maxChars >= 0 ? std::min(s.size(), size_t(maxChars)) : s.size();
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == '\0') break;
    w.push_back(wchar_t(cp.Decode(uint8_t(s[i]))));
  }
  return w;
}

}  // namespace

// Sorts one key per byte and numbers the bytes by their place. The groups are 0 control
// characters, 1 symbols, 2 digits and 3 letters. The byte ends the key, so two bytes that decode
// to the same character still get different numbers.
std::array<uint16_t, 256> CharCollation::BuiltInOrder(const CodePage& codePage) {
  // (group, primary, secondary, tertiary, code point, byte)
  using Key = std::tuple<int, uint32_t, uint32_t, int, uint32_t, int>;
  std::vector<Key> keys;
  for (int b = 0; b < 256; ++b) {
    char32_t c = codePage.Decode(uint8_t(b));
    int digit = 0, variant = 0;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      keys.emplace_back(0, c, 0, 0, c, b);
    } else if (IsDigitLike(c, digit, variant)) {
      keys.emplace_back(2, uint32_t(digit), uint32_t(variant), 0, c, b);
    } else if (IsLetter(c)) {
      char32_t lower = LowerCodePoint(c);
      int tertiary = lower != c ? 1 : 0;
      char base = LatinBase(lower);
      if (!base) base = LatinBase(c);
      if (base) {
        // The plain letter gets 0 and so precedes its accented forms, with case deciding only
        // after the accent. The keys for a, A, á and Á start (3, 0, 0, 0), (3, 0, 0, 1), (3, 0,
        // 0xE1, 0) and (3, 0, 0xE1, 1), in that order.
        uint32_t secondary = lower == char32_t(base) ? 0 : uint32_t(lower);
        keys.emplace_back(3, uint32_t(base - 'a'), secondary, tertiary, c, b);
      } else {
        // Base letters take 0 to 25, so adding 26 puts these letters after z.
        keys.emplace_back(3, 26 + uint32_t(lower), 0, tertiary, c, b);
      }
    } else {
      keys.emplace_back(1, c, 0, 0, c, b);
    }
  }
  std::sort(keys.begin(), keys.end());
  std::array<uint16_t, 256> order{};
  // Inverts the sorted list: the byte at place i gets order number i.
  for (size_t i = 0; i < keys.size(); ++i) order[size_t(std::get<5>(keys[i]))] = uint16_t(i);
  return order;
}

// Only a reference to the code page is kept, so it must outlive this object.
CharCollation::CharCollation(const CodePage& codePage) : codePage_(codePage) {
  order_ = BuiltInOrder(codePage);
  BuildUpper();
}

CharCollation::CharCollation(const CodePage& codePage, const std::string& localeName) : codePage_(codePage) {
  std::string name = localeName.empty() ? EnvironmentLocale() : localeName;
  // LC_COLLATE serves wcscoll_l and LC_CTYPE serves towupper_l in BuildUpper. A failed open leaves
  // locale_ null, which selects the built-in order below.
  if (!IsCollateCLocale(name))
    locale_ = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, name.c_str(), locale_t(0));
  BuildUpper();
  if (!locale_) {
    order_ = BuiltInOrder(codePage);
    return;
  }
  localeName_ = name;
  std::vector<int> bytes(255);
  std::iota(bytes.begin(), bytes.end(), 1);
  std::array<wchar_t, 256> chars{};
  for (int b = 1; b < 256; ++b) chars[size_t(b)] = wchar_t(codePage.Decode(uint8_t(b)));
  auto less = [&](int x, int y) {
    wchar_t a[2] = {chars[size_t(x)], 0}, c[2] = {chars[size_t(y)], 0};
    return wcscoll_l(a, c, locale_) < 0;
  };
  std::stable_sort(bytes.begin(), bytes.end(), less);
  // Byte 0 stays out of the sort because it would end the string handed to wcscoll_l.
  order_[0] = 0;
  size_t groupStart = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The list is sorted, so a neighbour that is not less is equal and keeps the number of its
    // group's start. If only the third and fourth of five characters are equal, the numbers are 1,
    // 2, 3, 3, 5.
    if (i > 0 && less(bytes[i - 1], bytes[i]))
      groupStart = i;
    else if (i > 0)
      allDistinct_ = false;
    order_[size_t(bytes[i])] = uint16_t(1 + groupStart);
  }
}

CharCollation::~CharCollation() {
  if (locale_) freelocale(locale_);
}

void CharCollation::BuildUpper() {
  for (int b = 0; b < 256; ++b) {
    char32_t c = codePage_.Decode(uint8_t(b));
    char32_t u = locale_ ? char32_t(towupper_l(wint_t(c), locale_)) : UpperCodePoint(c);
    // A character without a capital, or whose capital the code page cannot encode, maps to its own
    // byte.
    std::optional<uint8_t> e = u == c ? std::nullopt : codePage_.Encode(u);
    upper_[size_t(b)] = e ? *e : uint8_t(b);
  }
}

// Both strings are first cut at maxChars or at a zero byte, so with maxChars 3 "abcd" and "abcx"
// compare equal.
int CharCollation::Compare(std::string_view a, std::string_view b, bool ignoreCase, int maxChars) const {
  auto prepare = [&](std::string_view s) {
    std::string out;
    size_t n = maxChars >= 0 ? std::min(s.size(), size_t(maxChars)) : s.size();
    for (size_t i = 0; i < n && s[i] != '\0'; ++i)
      out.push_back(char(ignoreCase ? upper_[uint8_t(s[i])] : uint8_t(s[i])));
    return out;
  };
  std::string x = prepare(a), y = prepare(b);
  if (locale_) {
    int r = wcscoll_l(Widen(codePage_, x, -1).c_str(), Widen(codePage_, y, -1).c_str(), locale_);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
  }
  for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
    int d = int(order_[uint8_t(x[i])]) - int(order_[uint8_t(y[i])]);
    // The first differing character decides, accents included: in the built-in order "áa" sorts
    // after "ab".
    if (d) return d < 0 ? -1 : 1;
  }
  return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
}

}  // namespace hf
