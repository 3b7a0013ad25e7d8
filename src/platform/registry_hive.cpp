/*
 * Parses registry text in three forms (REGEDIT4, version 5 exports and Wine's own) into keys found
 * by their folded path. Load reads a regular file and calls Parse, which decodes the bytes, picks
 * the form from the first line and gives the lines to a RegistryParser. The parser's methods share
 * index_, the line being read, current_, the key that value lines go to, and wineRoot_, the prefix
 * of Wine's relative paths. Quoted strings are stored as UTF-16LE. A line that does not parse is
 * skipped, and an unknown header gives a hive without keys.
 */
#include "platform/registry_hive.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/byte_order.h"
#include "common/code_page.h"
#include "platform/case_fold.h"

namespace hf {
namespace {

constexpr std::string_view kHeaderRegedit4 = "REGEDIT4";
constexpr std::string_view kHeaderRegedit5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeaderWine2 = "WINE REGISTRY Version 2";

struct RootName {
  std::string_view full;
  std::string_view shortName;
};
constexpr RootName kRoots[] = {
    {"HKEY_LOCAL_MACHINE", "HKLM"}, {"HKEY_CURRENT_USER", "HKCU"},   {"HKEY_CLASSES_ROOT", "HKCR"},
    {"HKEY_USERS", "HKU"},          {"HKEY_CURRENT_CONFIG", "HKCC"}, {"HKEY_DYN_DATA", "HKDD"},
};

bool IsUtf8(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    size_t start = pos;
    // U+FFFD stands for a bad sequence here, unless the text really holds that character, which
    // takes exactly the three bytes EF BF BD.
    if (NextUtf8(s, pos) == 0xFFFD && !(pos - start == 3 && s.substr(start, 3) == "\xEF\xBF\xBD"))
      return false;
  }
  return true;
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    // Characters above the 16-bit range become a surrogate pair. U+1F600 leaves 0xF600, whose
    // upper bits 0x3D and lower ten bits 0x200 give D83D DE00.
    c -= 0x10000;
    out.push_back(char16_t(0xD800 + (c >> 10)));
    out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(char16_t(c));
  }
}

std::u16string Utf8ToU16(std::string_view utf8) {
  std::u16string out;
  for (size_t pos = 0; pos < utf8.size();) AppendUtf16(out, NextUtf8(utf8, pos));
  return out;
}

std::string U16ToUtf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // A high unit counts as half of a pair only when a low one follows. Any surrogate left alone
    // becomes U+FFFD below, as UTF-8 has no form for it.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// Writes the low byte first whatever the machine's own order; with terminate set, a zero unit of
// two bytes follows.
std::vector<uint8_t> U16ToBytes(const std::u16string& s, bool terminate) {
  std::vector<uint8_t> out;
  out.reserve(s.size() * 2 + 2);
  for (char16_t c : s) {
    out.push_back(uint8_t(c & 0xFF));
    out.push_back(uint8_t(c >> 8));
  }
  if (terminate) out.insert(out.end(), {0, 0});
  return out;
}

// The file's bytes as UTF-8 text; `wide` tells whether they were UTF-16.
std::string DecodeFileText(std::string_view bytes, bool& wide) {
  bool bigEndian = false;
  wide = false;
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
    wide = true;
    bytes.remove_prefix(2);
  } else if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) {
    wide = bigEndian = true;
    bytes.remove_prefix(2);
  } else if (bytes.size() >= 2 && bytes[0] != 0 && bytes[1] == 0) {
    // Without a byte order mark the first two bytes decide. The known headers all start with an
    // ASCII letter, so "R" then 0 means little endian and 0 then "R" big endian.
    wide = true;
  } else if (bytes.size() >= 2 && bytes[0] == 0 && bytes[1] != 0) {
    wide = bigEndian = true;
  }
  if (!wide) return std::string(bytes);
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // An odd byte at the end is dropped.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint8_t a = uint8_t(bytes[i]), b = uint8_t(bytes[i + 1]);
    units.push_back(bigEndian ? char16_t((a << 8) | b) : char16_t((b << 8) | a));
  }
  return U16ToUtf8(units);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // With "<=" the text after the last newline counts as a line even when empty: "a\r\nb\n" gives
  // "a", "b" and "".
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool StartsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(uint8_t(s[i])) != std::tolower(uint8_t(prefix[i]))) return false;
  return true;
}

// Wine's one-letter escapes of control characters; 0 for any other letter.
char16_t ControlEscape(char e) {
  switch (e) {
    case 'a':
      return u'\a';
    case 'b':
      return u'\b';
    case 't':
      return u'\t';
    case 'v':
      return u'\v';
    case 'f':
      return u'\f';
    case 'r':
      return u'\r';
    case 'e':
      return u'\x1b';
    default:
      return 0;
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Utf16LeToUtf8(const uint8_t* data, size_t size) {
  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2) {
    char16_t c = char16_t(data[i] | (data[i + 1] << 8));
    // Anything behind the first zero unit is ignored, so a multi-string yields its first string
    // only.
    if (c == 0) break;
    units.push_back(c);
  }
  return U16ToUtf8(units);
}

std::vector<uint8_t> Utf8ToUtf16Le(std::string_view utf8) {
  return U16ToBytes(Utf8ToU16(utf8), true);
}

// Empty parts are dropped, so leading, trailing and doubled separators vanish, and a known root
// gets its full name: "\hklm\\Software\" becomes "HKEY_LOCAL_MACHINE\Software". Later parts keep
// their letter case, and an unknown root stays as written.
std::string RegistryHive::NormalizeKeyPath(std::string_view path) {
  std::string out;
  bool first = true;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (first) {
      for (const RootName& r : kRoots)
        if (EqualsIgnoringCase(part, r.shortName)) part = r.full;
      // A full name in other letter case takes the table's spelling. part may now point into
      // kRoots, which lives as long as the program.
      for (const RootName& r : kRoots)
        if (EqualsIgnoringCase(part, r.full)) part = r.full;
    } else {
      out.push_back('\\');
    }
    out.append(part);
    first = false;
  }
  return out;
}

const RegistryHive::Key* RegistryHive::FindKey(std::string_view path) const {
  // KeyLine stores keys under the same normalized and folded form; the two must stay alike or
  // lookups miss.
  auto it = keys_.find(FoldCase(NormalizeKeyPath(path)));
  return it == keys_.end() ? nullptr : &it->second;
}

// Reads the logical lines of one hive file into a RegistryHive.
class RegistryParser {
 public:
  RegistryParser(RegistryHive& hive, std::vector<std::string> lines, const CodePage* codePage, bool wide)
      : hive_(hive), lines_(std::move(lines)), codePage_(codePage), wide_(wide) {}

  void Run() {
    wine_ = hive_.form_ == RegistryFileForm::kWine2;
    for (index_ = 1; index_ < lines_.size(); ++index_) {
      std::string_view line = Trim(lines_[index_]);
      if (line.empty() || line[0] == ';') {
        // The marker is 24 characters long. It looks like a comment, so it has to be caught before
        // comments are skipped.
        if (wine_ && line.rfind(";; All keys relative to ", 0) == 0) WineRoot(line.substr(24));
        continue;
      }
      if (line[0] == '#') {
        // The architecture line counts only while no key is open.
        if (!current_ && line.rfind("#arch=", 0) == 0) hive_.arch_ = std::string(line.substr(6));
        continue;  // Wine's key metadata (#time=, #class=, #link)
      }
      if (line[0] == '[') {
        KeyLine(line);
      } else if (line[0] == '"' || line[0] == '@') {
        ValueLine(line);
      }
    }
  }

 private:
  void WineRoot(std::string_view rest) {
    // "\\Machine" or "\\User\\S-1-5-21-..." (Wine 8: "\\REGISTRY\\User\\..."). A
    // root named otherwise is kept apart under its own name, so that only
    // the machine hive's keys are ever read as machine keys.
    std::string_view r = Trim(rest);
    // The line is not unescaped here, so separators appear doubled; skipping any number of them
    // handles both spellings.
    auto skipSeparators = [&r] {
      while (!r.empty() && r.front() == '\\') r.remove_prefix(1);
    };
    skipSeparators();
    if (StartsWithIgnoringCase(r, "REGISTRY\\")) {
      r.remove_prefix(9);
      skipSeparators();
    }
    // The name must end the text or be followed by a separator, so "Machine" does not match
    // "Machines".
    auto component = [&r](std::string_view name) {
      return StartsWithIgnoringCase(r, name) && (r.size() == name.size() || r[name.size()] == '\\');
    };
    if (component("Machine"))
      wineRoot_ = "HKEY_LOCAL_MACHINE";
    else if (component("User"))
      wineRoot_ = "HKEY_CURRENT_USER";
    else
      wineRoot_ = "\\" + std::string(r);
  }

  void KeyLine(std::string_view line) {
    // Cleared before anything can fail, so that values below an unusable or removed key are not
    // added to the previous one. It also means that no pointer to an erased key remains.
    current_ = nullptr;
    std::string path;
    if (wine_) {
      // "[Software\\hintforge] 1262304000": escaped, ends at the first unescaped "]".
      std::u16string name;
      size_t pos = 1;
      if (!ReadEscaped(line, pos, ']', name)) return;
      path = wineRoot_ + "\\" + U16ToUtf8(name);
    } else {
      // Regedit forms do not escape "]", so the last one closes the path: "[HKLM\a]b]" names the
      // key "a]b".
      size_t close = line.rfind(']');
      if (close == std::string_view::npos || close < 1) return;
      path = std::string(line.substr(1, close - 1));
    }
    // "[-path]" removes a key. A Wine path starts with wineRoot_ here, so a Wine key whose own
    // name begins with "-" is not taken for a removal.
    bool remove = !path.empty() && path[0] == '-';
    if (remove) path.erase(0, 1);
    std::string normal = RegistryHive::NormalizeKeyPath(path);
    if (normal.empty()) return;
    std::string folded = FoldCase(normal);
    if (remove) {
      auto& keys = hive_.keys_;
      // Visits the keys that share the prefix and erases the key itself and those below it.
      // Removing "a\foo" must keep "a\foo bar", which sorts before "a\foo\x" because a space comes
      // before the backslash; so the loop steps over such a neighbour instead of stopping.
      for (auto it = keys.lower_bound(folded);
           it != keys.end() && it->first.compare(0, folded.size(), folded) == 0;) {
        if (it->first.size() == folded.size() || it->first[folded.size()] == '\\')
          it = keys.erase(it);
        else
          ++it;
      }
      return;
    }
    // A key listed twice is one key: it keeps its first spelling, and later values join the
    // earlier ones.
    auto [it, inserted] = hive_.keys_.try_emplace(folded);
    if (inserted) it->second.path = normal;
    current_ = &it->second;
  }

  // Reads an escaped text from `pos` (just after the opening delimiter) to
  // the closing `delim`; pos ends after it. False when it never closes.
  bool ReadEscaped(std::string_view line, size_t& pos, char delim, std::u16string& out) {
    while (pos < line.size()) {
      char c = line[pos];
      if (c == delim) {
        ++pos;
        return true;
      }
      // A backslash at the very end of the line has nothing to escape and is taken as an ordinary
      // character.
      if (c != '\\' || pos + 1 >= line.size()) {
        AppendUtf16(out, NextUtf8(line, pos));
        continue;
      }
      char e = line[pos + 1];
      pos += 2;
      if (e == '\\' || e == '"' || e == delim) {
        out.push_back(char16_t(uint8_t(e)));
      } else if (e == 'n') {
        out.push_back(u'\n');
      } else if (!wine_) {
        out.push_back(u'\\');  // regedit escapes nothing else: keep the backslash
        // Steps back onto the letter, so that it is read again as plain text: "\q" stays a
        // backslash and a "q".
        pos -= 1;
      } else if (char16_t control = ControlEscape(e)) {
        out.push_back(control);
      } else if (e == 'x') {
        unsigned v = 0;
        int n = 0;
        // Takes up to four hex digits: "\x41g" gives "A" and leaves the "g". With no digit at all
        // the "x" stands for itself.
        while (n < 4 && pos < line.size() && HexDigit(line[pos]) >= 0)
          v = v * 16 + unsigned(HexDigit(line[pos++])), ++n;
        out.push_back(n ? char16_t(v) : u'x');
      } else if (e >= '0' && e <= '7') {
        unsigned v = unsigned(e - '0');
        // Up to three octal digits, the first already in v: "\101" is 64 + 1 = 65, an "A", and
        // "\0" is a zero unit.
        for (int n = 1; n < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7'; ++n)
          v = v * 8 + unsigned(line[pos++] - '0');
        out.push_back(char16_t(v));
      } else {
        out.push_back(char16_t(uint8_t(e)));
      }
    }
    return false;
  }

  void ValueLine(std::string_view line) {
    if (!current_) return;
    std::u16string name;
    size_t pos = 1;
    // For "@", the key's default value, the name stays empty and the value is stored under "".
    if (line[0] == '"') {
      if (!ReadEscaped(line, pos, '"', name)) return;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') return;
    std::string_view data = Trim(line.substr(pos + 1));
    std::string nameUtf8 = U16ToUtf8(name);
    std::string folded = FoldCase(nameUtf8);
    // A bare "-" deletes the value. A string holding "-" still has its quotes at this point and
    // does not match.
    if (data == "-") {
      current_->values.erase(folded);
      current_->valueNames.erase(folded);
      return;
    }
    RegistryValue value;
    // Parsed into a local value first, so a malformed line leaves an earlier value of that name as
    // it was.
    if (!ParseData(data, value)) return;
    // The last line of a name wins, in both value and spelling. The two maps must hold the same
    // folded names, so they are changed together.
    current_->values[folded] = std::move(value);
    current_->valueNames[folded] = nameUtf8;
  }

  bool ParseData(std::string_view data, RegistryValue& value) {
    if (!data.empty() && data[0] == '"') {
      return ParseString(data, kRegSz, value);
    }
    if (StartsWithIgnoringCase(data, "str(")) {
      // In str(2):"x" the "):" is found at 5, which leaves "2" as the type in hex and the quoted
      // text from 7 on.
      size_t close = data.find("):");
      if (close == std::string_view::npos) return false;
      uint32_t type = 0;
      if (!ParseHexNumber(data.substr(4, close - 4), type)) return false;
      return ParseString(data.substr(close + 2), type, value);
    }
    if (StartsWithIgnoringCase(data, "dword:")) {
      uint32_t v = 0;
      std::string_view digits = Trim(data.substr(6));
      if (digits.size() > 8 || !ParseHexNumber(digits, v)) return false;
      value.type = kRegDword;
      value.data.assign(4, 0);
      PutU32(value.data.data(), v);
      return true;
    }
    if (StartsWithIgnoringCase(data, "hex")) {
      // Plain "hex:" is binary; a number in brackets, as in "hex(7):", replaces the type.
      uint32_t type = kRegBinary;
      std::string_view rest = data.substr(3);
      if (!rest.empty() && rest[0] == '(') {
        size_t close = rest.find(')');
        if (close == std::string_view::npos || !ParseHexNumber(rest.substr(1, close - 1), type)) return false;
        rest.remove_prefix(close + 1);
      }
      if (rest.empty() || rest[0] != ':') return false;
      std::string bytes(rest.substr(1));
      // A line ending in "\" continues on the next one. The text only ever
      // changes at its end, so a value of many lines costs its length once.
      for (;;) {
        while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\t' || bytes.back() == '\r'))
          bytes.pop_back();
        if (bytes.empty() || bytes.back() != '\\') break;
        bytes.pop_back();
        // A backslash on the file's last line simply ends the data.
        if (index_ + 1 >= lines_.size()) break;
        // Moving index_ consumes the line, so Run does not read it again as a line of its own.
        bytes += Trim(lines_[++index_]);
      }
      if (!ParseHexBytes(bytes, value.data)) return false;
      value.type = type;
      if (!wide_ && hive_.form_ == RegistryFileForm::kRegedit4 &&
          (type == kRegExpandSz || type == kRegMultiSz) && codePage_) {
        // REGEDIT4 writes these as code-page bytes; the hive holds UTF-16LE.
        std::string text(value.data.begin(), value.data.end());
        // No terminator is added, because the listed bytes are the whole value.
        value.data = U16ToBytes(Utf8ToU16(codePage_->ToUtf8(text)), false);
      }
      return true;
    }
    return false;
  }

  bool ParseString(std::string_view data, uint32_t type, RegistryValue& value) {
    if (data.empty() || data[0] != '"') return false;
    std::u16string text;
    size_t pos = 1;
    // Text after the closing quote is ignored.
    if (!ReadEscaped(data, pos, '"', text)) return false;
    value.type = type;
    // Zero units inside the text are kept and one more is added: str(7):"a\0b\0" becomes the units
    // a, 0, b, 0, 0, a complete multi-string.
    value.data = U16ToBytes(text, true);
    return true;
  }

  static bool ParseHexNumber(std::string_view s, uint32_t& out) {
    s = Trim(s);
    // Eight digits fill 32 bits exactly, so the sum below cannot overflow.
    if (s.empty() || s.size() > 8) return false;
    uint32_t v = 0;
    for (char c : s) {
      int d = HexDigit(c);
      if (d < 0) return false;
      v = v * 16 + uint32_t(d);
    }
    out = v;
    return true;
  }

  static bool ParseHexBytes(std::string_view s, std::vector<uint8_t>& out) {
    out.clear();
    size_t start = 0;
    while (start <= s.size()) {
      size_t end = s.find(',', start);
      if (end == std::string_view::npos) end = s.size();
      std::string_view part = Trim(s.substr(start, end - start));
      start = end + 1;
      if (part.empty()) {
        // Only the last part may be empty; "01,,02" is refused. On failure out may hold some
        // bytes, and ParseData then gives the value up.
        if (end == s.size()) break;  // "01,02," and ""
        return false;
      }
      if (part.size() > 2) return false;
      uint32_t v = 0;
      if (!ParseHexNumber(part, v)) return false;
      out.push_back(uint8_t(v));
    }
    return true;
  }

  RegistryHive& hive_;
  std::vector<std::string> lines_;
  const CodePage* codePage_;
  size_t index_ = 0;
  bool wide_;  // the file was UTF-16
  bool wine_ = false;
  std::string wineRoot_ = "HKEY_LOCAL_MACHINE";
  RegistryHive::Key* current_ = nullptr;
};

RegistryHive RegistryHive::Parse(std::string_view bytes, const std::string& codePage) {
  RegistryHive hive;
  bool wide = false;
  std::string text = DecodeFileText(bytes, wide);
  size_t firstEnd = text.find('\n');
  // The headers are plain ASCII, so they can be compared before any code page is applied. Without
  // a newline the whole text is the header, and Trim takes off a "\r".
  std::string_view header = Trim(std::string_view(text).substr(0, firstEnd));
  if (header == kHeaderRegedit5)
    hive.form_ = RegistryFileForm::kRegedit5;
  else if (header == kHeaderRegedit4)
    hive.form_ = RegistryFileForm::kRegedit4;
  else if (header == kHeaderWine2)
    hive.form_ = RegistryFileForm::kWine2;
  else
    return hive;

  // Single-byte files are UTF-8 when they read as UTF-8, otherwise text in
  // the code page (REGEDIT4 files written on Windows).
  std::unique_ptr<CodePage> ownPage;
  const CodePage* page = nullptr;
  try {
    if (!codePage.empty()) {
      // ownPage lives until Parse returns, which keeps the parser's pointer to the page valid. A
      // name that CodePage refuses by throwing falls back to the system's page.
      ownPage = std::make_unique<CodePage>(codePage);
      page = ownPage.get();
    } else {
      page = &SystemCodePage();
    }
  } catch (...) {
    page = &SystemCodePage();
  }
  // Has to come before the lines are split, since the parser reads them as UTF-8. UTF-16 input was
  // converted while decoding.
  if (!wide && !IsUtf8(text)) text = page->ToUtf8(text);

  RegistryParser parser(hive, SplitLines(text), page, wide);
  parser.Run();
  return hive;
}

RegistryHive RegistryHive::Load(const std::string& path) {
  // Only a regular file has an end: a device or a pipe would be read until
  // memory runs out.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return RegistryHive();
  std::ifstream in(path, std::ios::binary);
  if (!in) return RegistryHive();
  try {
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return RegistryHive();
    return Parse(buffer.str());
  } catch (const std::bad_alloc&) {
    // A file too large for memory is treated like one that is missing.
    return RegistryHive();
  }
}

}  // namespace hf
