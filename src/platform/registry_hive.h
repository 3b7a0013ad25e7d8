// A registry hive read from a text file: keys, and values with their types.
//
// The editions of the database product record themselves in the machine-wide
// hive. On this system that hive is a text file: the prefix's own "system.reg"
// when the editions run under Wine, or an export written by a registry editor.
// RegistryHive::Parse reads the three forms those tools write:
//
//   "Windows Registry Editor Version 5.00"   (UTF-16LE with a byte-order mark)
//   "REGEDIT4"                               (single-byte code page)
//   "WINE REGISTRY Version 2"                (UTF-8; Wine's system.reg, user.reg)
//
// The file may be UTF-8, UTF-16LE or UTF-16BE (a byte-order mark decides; a
// UTF-16 file without one is recognised by its zero bytes). Common syntax:
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\hintforge\Base2004]   a key (regedit forms)
//   [Software\\hintforge\\Base2004] 1262304000         a key (Wine form: escaped
//                                                      separators, a time stamp)
//   [-HKEY_LOCAL_MACHINE\SOFTWARE\old]                 deletes a key and its subkeys
//   "Cheat"="C:\\HF\\"                                 a string (REG_SZ)
//   @="text"                                           the key's default value
//   "Zahl"=dword:0000000a                              a 32-bit value (REG_DWORD)
//   "Bin"=hex:01,02,ab,\                               binary (REG_BINARY); a line
//     cd                                               ending in "\" continues
//   "Exp"=hex(2):25,00,41,00,00,00                     any type by number, as bytes
//   "Exp"=str(2):"%WINDIR%\\x"                         Wine: a string of any type
//   "Gone"=-                                           deletes a value
//   ; comment    #time=1d0...  (Wine's key metadata)   ignored
//
// Strings escape "\" and the quote; Wine's form also knows \a \b \t \n \v \f
// \r \e, \xHHHH (one to four hex digits) and \0 to \377 (octal). Strings are
// held as Windows holds them: UTF-16LE with a terminating zero. The bytes of
// hex(2)/hex(7) values are UTF-16LE in the 5.00 and Wine forms and code-page
// bytes in REGEDIT4; the latter are widened to UTF-16LE when the hive is read.
//
// Key paths are compared without regard to letter case, and are kept under
// their root name: the regedit forms name the root in each key; a Wine file
// names it in its header comment (";; All keys relative to \\Machine" is
// HKEY_LOCAL_MACHINE, "\\User\\..." HKEY_CURRENT_USER); HKLM is the default.
//
// Damaged input never throws: a file without one of the three headers is not
// a hive (Valid() false, no keys); a truncated or malformed line is skipped.
// A hive is immutable after parsing and may be read from several threads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hf {

// Windows' registry value type numbers.
enum RegistryType : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegDwordBigEndian = 5,
  kRegLink = 6,
  kRegMultiSz = 7,
  kRegQword = 11,
};

struct RegistryValue {
  uint32_t type = kRegNone;   // a RegistryType, or any other number the file gave
  std::vector<uint8_t> data;  // as Windows stores it (strings UTF-16LE, zero-terminated)
};

enum class RegistryFileForm {
  kNone,      // not a hive file
  kRegedit4,  // "REGEDIT4"
  kRegedit5,  // "Windows Registry Editor Version 5.00"
  kWine2,     // "WINE REGISTRY Version 2"
};

class RegistryHive {
 public:
  using ValueMap = std::map<std::string, RegistryValue>;  // keyed by the lower-cased name

  struct Key {
    std::string path;  // as first written, root included: "HKEY_LOCAL_MACHINE\Software\x"
    ValueMap values;
    std::map<std::string, std::string> valueNames;  // lower-cased name -> name as written
  };

  // Parses the bytes of a hive file. `codePage` names the single-byte code
  // page of REGEDIT4 files (an iconv name; the system code page when empty).
  static RegistryHive Parse(std::string_view bytes, const std::string& codePage = "");
  // Reads and parses a file; a missing or unreadable file, and anything but
  // a regular file (a device, a pipe), gives an empty, invalid hive.
  static RegistryHive Load(const std::string& path);

  bool Valid() const { return form_ != RegistryFileForm::kNone; }
  RegistryFileForm Form() const { return form_; }
  // The "#arch=" of a Wine hive ("win32", "win64"), empty otherwise.
  const std::string& Architecture() const { return arch_; }

  // The key at `path` ("HKEY_LOCAL_MACHINE\SOFTWARE\hintforge\Base2004";
  // either separator, any letter case; HKLM and HKCU stand for the full
  // root names), or null.
  const Key* FindKey(std::string_view path) const;
  size_t KeyCount() const { return keys_.size(); }

  // Root and key path in the form the hive stores: "HKEY_LOCAL_MACHINE\a\b",
  // without doubled or trailing separators. Exposed for the tests.
  static std::string NormalizeKeyPath(std::string_view path);

 private:
  friend class RegistryParser;
  RegistryFileForm form_ = RegistryFileForm::kNone;
  std::string arch_;
  std::map<std::string, Key> keys_;  // keyed by the lower-cased normalized path
};

// UTF-16LE <-> UTF-8 for registry strings. ToUtf16Le appends the terminator.
std::string Utf16LeToUtf8(const uint8_t* data, size_t size);
std::vector<uint8_t> Utf8ToUtf16Le(std::string_view utf8);

}  // namespace hf
