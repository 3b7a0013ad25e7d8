/*
 * Maps between code page numbers, font character sets and converter names, and caches the
 * converters by number. RtfCodePage builds a page on first request and keeps it, so later calls
 * return the same pointer. The character set lookups read a constant table and need no lock.
 */
#include "platform/richtext/rtf_code_pages.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/code_page.h"
#include "common/exception.h"

namespace hf {
namespace {

struct CharsetEntry {
  int charset;
  int codePage;
};

// Windows font character sets and their code pages.
constexpr CharsetEntry kCharsets[] = {
    {77, 10000},  // Macintosh
    {161, 1253},  // Greek
    {162, 1254},  // Turkish
    {163, 1258},  // Vietnamese
    {177, 1255},  // Hebrew
    {178, 1256},  // Arabic
    {186, 1257},  // Baltic
    {204, 1251},  // Cyrillic
    {222, 874},   // Thai
    {238, 1250},  // Eastern European
    {255, 437},   // OEM
};

// The single-byte code pages a document may use, with their converter names.
const char* ConverterName(int number) {
  switch (number) {
    case 437:
      return "CP437";
    case 850:
      return "CP850";
    case 852:
      return "CP852";
    case 866:
      return "CP866";
    case 874:
      return "CP874";
    case 1250:
      return "CP1250";
    case 1251:
      return "CP1251";
    case 1252:
      return "CP1252";
    case 1253:
      return "CP1253";
    case 1254:
      return "CP1254";
    case 1255:
      return "CP1255";
    case 1256:
      return "CP1256";
    case 1257:
      return "CP1257";
    case 1258:
      return "CP1258";
    case 10000:
      return "MACINTOSH";
    default:
      return nullptr;
  }
}

// Guards gPages, including the construction of a new page, so two threads cannot build the same
// one twice.
std::mutex gMutex;
// A null entry marks a converter that could not be created. Entries must not be erased or
// replaced, since callers hold raw pointers to the pages.
std::map<int, std::unique_ptr<const CodePage>> gPages;  // only numbers ConverterName knows

}  // namespace

const CodePage* RtfCodePage(int number) {
  const char* name = ConverterName(number);
  // Unknown numbers leave before the lock and are not cached, so odd numbers in documents cannot
  // grow the map.
  if (name == nullptr) return nullptr;
  std::lock_guard lock(gMutex);
  auto it = gPages.find(number);
  if (it == gPages.end()) {
    std::unique_ptr<const CodePage> page;
    try {
      page = std::make_unique<const CodePage>(name);
    } catch (const EConvertError&) {
      // The C library lacks this converter; remember that, and fall back.
    }
    // After a failed construction this stores null, and later calls return it without trying
    // again.
    it = gPages.emplace(number, std::move(page)).first;
  }
  return it->second.get();
}

std::optional<int> CharsetCodePage(int charset) {
  for (const CharsetEntry& e : kCharsets)
    if (e.charset == charset) return e.codePage;
  return std::nullopt;
}

// The reverse lookup skips character set 255, so 437 gives 0, as does 1252, which the table does
// not list.
int CodePageCharset(int codePage) {
  for (const CharsetEntry& e : kCharsets)
    if (e.codePage == codePage && e.charset != 255) return e.charset;
  return 0;
}

int CodePageNumber(const CodePage& codePage) {
  std::string name = codePage.Name();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  // This name holds no digits, so the parsing below would give 0 for it.
  if (name == "MACINTOSH") return 10000;
  size_t digits = name.find_first_of("0123456789");
  if (digits == std::string::npos) return 0;
  std::string prefix = name.substr(0, digits);
  // The prefix is everything before the first digit: "ISO-8859-1" has "ISO-" and gives 0, while
  // "cp1252" matches after the upper-casing.
  if (prefix != "CP" && prefix != "WINDOWS-" && prefix != "IBM") return 0;
  int number = 0;
  for (size_t i = digits; i < name.size(); ++i) {
    // The limit is tested before each multiplication, so number never exceeds 1000009 and cannot
    // overflow. A trailing non-digit rejects the whole name.
    if (!std::isdigit(static_cast<unsigned char>(name[i])) || number > 100000) return 0;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

}  // namespace hf
