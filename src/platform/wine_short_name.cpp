/*
 * Computes the short name for a long one and searches a folder's names for the entry a short name
 * came from. Names are first turned into UTF-16, because lengths, positions and the hash all count
 * code units. WineShortName hands a legal 8.3 name back in upper case and builds a hashed form for
 * others. MatchShortName cannot undo the hash, so it computes the short names of the candidate
 * entries and compares, with a looser comparison of leading characters and extension for numbered
 * names. No state is kept between calls.
 */
#include "platform/wine_short_name.h"

#include <cstdint>

#include "common/ascii_case.h"
#include "common/code_page.h"
#include "platform/case_fold.h"

namespace hf {
namespace {

constexpr char kHashCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
constexpr size_t kShortBaseLength = 8;
constexpr size_t kShortExtensionLength = 3;
constexpr size_t kHashedPrefixLength = 4;

// The UTF-16 code units of a UTF-8 name, as Wine hashes them.
std::u16string Utf16(std::string_view utf8) {
  std::u16string out;
  for (size_t pos = 0; pos < utf8.size();) {
    char32_t c = NextUtf8(utf8, pos);
    // Code points past 16 bits become a surrogate pair: U+1F600 leaves 0xF600, which gives 0xD83D
    // and 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

// Half of a surrogate pair is no character by itself, so it passes through unchanged.
char16_t Lower(char16_t c) {
  return (c >= 0xD800 && c <= 0xDFFF) ? c : char16_t(LowerCodePoint(c));
}

// Characters a DOS name may not hold (outside ASCII, controls, and these).
bool IsInvalidDosCharacter(char16_t c) {
  if (c > 0x7F || c < 0x20) return true;
  for (char bad : std::string_view("*?<>|\"+=,;[] :/\\")) {
    if (c == char16_t(bad)) return true;
  }
  return false;
}

// Where the extension's dot is: the last dot that is neither the first nor
// the last character; npos when there is none.
size_t ExtensionDot(const std::u16string& name) {
  size_t dot = std::u16string::npos;
  // For "a.b.c" the result is 3; ".profile" and "name." have no extension.
  for (size_t i = 1; i + 1 < name.size(); ++i)
    if (name[i] == u'.') dot = i;
  return dot;
}

// A character as a short name shows it.
char ShortNameCharacter(char16_t c) {
  // Characters past 0x7F are replaced here, before the cast to char could cut them down to some
  // other letter.
  if (IsInvalidDosCharacter(c) || c == u'~' || c == u'.') return '_';
  return AsciiUpper(char(c));
}

std::string ShortCharacters(const std::u16string& name, size_t from, size_t to, size_t most) {
  std::string out;
  for (size_t i = from; i < to && out.size() < most; ++i) out.push_back(ShortNameCharacter(name[i]));
  return out;
}

// The upper-cased extension of a name, as far as a short name keeps it.
std::string ShortExtension(const std::u16string& name) {
  size_t dot = ExtensionDot(name);
  return dot == std::u16string::npos ? ""
                                     : ShortCharacters(name, dot + 1, name.size(), kShortExtensionLength);
}

}  // namespace

bool IsShortNameComponent(std::string_view name) {
  return name.find('~') != std::string_view::npos;
}

bool IsLegal8Dot3Name(std::string_view name) {
  if (name == "." || name == "..") return true;
  std::u16string n = Utf16(name);
  if (n.empty() || n.size() > kShortBaseLength + 1 + kShortExtensionLength) return false;
  size_t dot = n.find(u'.');
  if (dot != std::u16string::npos && n.find(u'.', dot + 1) != std::u16string::npos) return false;
  size_t base = dot == std::u16string::npos ? n.size() : dot;
  size_t extension = dot == std::u16string::npos ? 0 : n.size() - dot - 1;
  if (base == 0 || base > kShortBaseLength || extension > kShortExtensionLength) return false;
  // A name ending in its only dot, such as "file.", is not legal and gets a hashed short name.
  if (dot != std::u16string::npos && extension == 0) return false;
  // "~" passes this test, so "PROGRA~1" is itself legal and is its own short name.
  for (char16_t c : n)
    if (c != u'.' && IsInvalidDosCharacter(c)) return false;
  return true;
}

std::string WineShortName(std::string_view longName) {
  if (IsLegal8Dot3Name(longName)) return AsciiUpper(std::string(longName));
  const std::u16string name = Utf16(longName);
  if (name.empty()) return "";
  // A 16-bit hash over neighbouring pairs, the second of each pair shifted up by eight bits; the
  // casts drop what overflows. Lower-casing first makes "A B" and "a b" hash alike.
  uint16_t hash = 0xBEEF;
  for (size_t i = 0; i + 1 < name.size(); ++i)
    hash = uint16_t((hash << 3) ^ (hash >> 5) ^ Lower(name[i]) ^ (Lower(name[i + 1]) << 8));
  // The last unit has no neighbour and is mixed in alone, which also covers names of one
  // character.
  hash = uint16_t((hash << 3) ^ (hash >> 5) ^ Lower(name.back()));

  const size_t dot = ExtensionDot(name);
  std::string out =
      ShortCharacters(name, 0, dot == std::u16string::npos ? name.size() : dot, kHashedPrefixLength);
  while (out.size() <= kHashedPrefixLength) out.push_back('~');
  // Fifteen bits of the hash become three characters of five bits each; the top bit is unused. For
  // "+" the hash ends as 0xF2A4, giving 28, 21 and 4, so the name is "_~~~~2VE".
  out.push_back(kHashCharacters[(hash >> 10) & 0x1F]);
  out.push_back(kHashCharacters[(hash >> 5) & 0x1F]);
  out.push_back(kHashCharacters[hash & 0x1F]);
  if (dot != std::u16string::npos) out += "." + ShortExtension(name);
  return out;
}

std::optional<std::string> MatchShortName(std::string_view component,
                                          const std::vector<std::string>& entries) {
  if (!IsShortNameComponent(component)) return std::nullopt;
  const std::string wanted = AsciiUpper(std::string(component));
  const std::u16string c = Utf16(component);
  const size_t tilde = c.find(u'~');
  const size_t dot = ExtensionDot(c);
  const size_t baseEnd = dot == std::u16string::npos ? c.size() : dot;
  // Windows' numbered form: "~" and digits end the name before its extension.
  bool numbered = c.rfind(u'~', baseEnd) + 1 < baseEnd;
  // "PROGRA~1" passes with "1"; "PROG~5P2" fails at "P", so it can match only by hash.
  for (size_t i = c.rfind(u'~', baseEnd) + 1; i < baseEnd; ++i)
    numbered = numbered && c[i] >= u'0' && c[i] <= u'9';
  const std::string lead = ShortCharacters(c, 0, tilde, tilde);
  const std::string extension = ShortExtension(c);

  std::vector<const std::string*> hashed, fitting;
  for (const std::string& entry : entries) {
    if (IsLegal8Dot3Name(entry)) continue;  // its short name is itself
    if (WineShortName(entry) == wanted) hashed.push_back(&entry);
    // An empty lead, as in "~1", would fit any entry with the same extension.
    if (!numbered || lead.empty()) continue;
    const std::u16string e = Utf16(entry);
    const size_t entryDot = ExtensionDot(e);
    // The entry is cut to the length of the lead: "PROGRA" is compared with the first six
    // characters of "Program Files", shown as "PROGRA".
    const std::string entryLead =
        ShortCharacters(e, 0, entryDot == std::u16string::npos ? e.size() : entryDot, lead.size());
    const std::string entryExtension = ShortExtension(e);
    if (entryLead == lead && entryExtension == extension) fitting.push_back(&entry);
  }
  // One hash match decides; several give nothing and do not fall back to the looser list.
  // "PROGRA~1" gives nothing when both "Program Files" and "Program Files (x86)" fit.
  if (hashed.size() == 1) return *hashed[0];
  if (hashed.empty() && fitting.size() == 1) return *fitting[0];
  return std::nullopt;
}

}  // namespace hf
