/*
 * Checks that registry text in three forms, regedit's version 5 and REGEDIT4 exports and Wine's
 * own hive file, parses into the same keys and values. Bytes go through RegistryHive::Parse, or
 * Load for files, and the resulting hive is examined either with FindKey, which takes a path with
 * a root name, or through a TRegistry, which shares the hive and remembers a root and an open key.
 * OpenKey therefore has to succeed before a value is read. Damaged lines must cost only
 * themselves, and input that is no hive must give no keys.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include "common/code_page.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

// The three file forms, as the tools that write them lay them out. Each holds
// the same key with one value of every type the program meets.

std::string Utf16LeWithBom(const std::string& ascii) {
  // Each input byte becomes one UTF-16 unit with a zero high byte, so "W" turns into 57 00. That
  // holds for ASCII alone; a UTF-8 pair would come out as two wrong characters.
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// Windows' regedit export: UTF-16LE with a byte-order mark, CRLF lines, hex
// lines wrapped at 80 columns with a trailing backslash.
std::string Regedit5File() {
  // The hex(2) and hex(7) bytes are UTF-16LE here: 25,00 is "%", and 61,00,00,00 is "a" with its
  // terminator. There is no "Umlaut" value because the widening helper takes only ASCII.
  return Utf16LeWithBom(
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\hintforge]\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\hintforge\\Base2004]\r\n"
      "@=\"default\"\r\n"
      "\"Tabelle\"=\"cheat\"\r\n"
      "\"Cheat\"=\"C:\\\\Program Files\\\\HintForge \\\"2004\\\"\\\\\"\r\n"
      "\"Zahl\"=dword:000003e8\r\n"
      "\"Exp\"=hex(2):25,00,57,00,49,00,4e,00,44,00,49,00,52,00,25,00,5c,00,78,00,00,\\\r\n"
      "  00\r\n"
      "\"Bin\"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,\\\r\n"
      "  18,19\r\n"
      "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
      "\"Q\"=hex(b):01,00,00,00,00,00,00,00\r\n"
      "\r\n");
}

// The older export: code-page text (here an "Ü", 0xDC in Windows-1252), and
// hex(2) values as code-page bytes.
std::string Regedit4File() {
  // "Multi" has one byte per character here, 61,00,62,00,00, and must widen to the same ten bytes
  // that the version 5 form spells out.
  return "REGEDIT4\r\n"
         "\r\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\hintforge\\Base2004]\r\n"
         "@=\"default\"\r\n"
         "\"Tabelle\"=\"cheat\"\r\n"
         "\"Cheat\"=\"C:\\\\Program Files\\\\HintForge \\\"2004\\\"\\\\\"\r\n"
         "\"Zahl\"=dword:000003e8\r\n"
         "\"Exp\"=hex(2):25,57,49,4e,44,49,52,25,5c,78,00\r\n"
         "\"Bin\"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,\\\r\n"
         "  18,19\r\n"
         "\"Multi\"=hex(7):61,00,62,00,00\r\n"
         "\"Q\"=hex(b):01,00,00,00,00,00,00,00\r\n"
         "\"Umlaut\"=\"\xDC\"\r\n"
         "\r\n";
}

// Wine's own hive file: keys relative to the root named in the header, with
// escaped separators and a time stamp, metadata lines, C-style escapes.
std::string Wine2File() {
  // The doubled separators in the key line are Wine's escapes for single ones. "Multi" writes only
  // two of its three NULs, after "a" and after "b"; the reader has to add the one that closes the
  // list. "\x00dc" is a UTF-16 code unit, which reads as C3 9C in UTF-8.
  return "WINE REGISTRY Version 2\n"
         ";; All keys relative to \\\\Machine\n"
         "\n"
         "#arch=win32\n"
         "\n"
         "[Software\\\\hintforge\\\\Base2004] 1262304000\n"
         "#time=1d0a1b2c3d4e5f6\n"
         "@=\"default\"\n"
         "\"Tabelle\"=\"cheat\"\n"
         "\"Cheat\"=\"C:\\\\Program Files\\\\HintForge \\\"2004\\\"\\\\\"\n"
         "\"Zahl\"=dword:000003e8\n"
         "\"Exp\"=str(2):\"%WINDIR%\\\\x\"\n"
         "\"Bin\"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,\\\n"
         "  18,19\n"
         "\"Multi\"=str(7):\"a\\0b\\0\"\n"
         "\"Q\"=hex(b):01,00,00,00,00,00,00,00\n"
         "\"Umlaut\"=\"\\x00dc\"\n"
         "\"Tab\"=\"x\\ty\"\n"
         "\n";
}

// `name` becomes the suffix of the test's name, so it may hold only letters, digits and
// underscores.
struct FormCase {
  const char* name;
  std::string (*file)();
  RegistryFileForm form;
};

class RegistryForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(RegistryForms, ReadsEveryValueTypeOfTheKey) {
  // The code page matters to the REGEDIT4 form, whose byte DC in "Umlaut" has to become U+00DC.
  // The hive sits in a shared_ptr because TRegistry takes it that way.
  auto hive = std::make_shared<RegistryHive>(RegistryHive::Parse(GetParam().file(), "CP1252"));
  ASSERT_TRUE(hive->Valid());
  EXPECT_EQ(hive->Form(), GetParam().form);

  TRegistry reg(hive);
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\hintforge\\Base2004", true));
  // The path keeps the spelling of the file, not of the caller: opened as "SOFTWARE", the Wine key
  // still reports "Software".
  EXPECT_EQ(reg.CurrentPath(),
            "HKEY_LOCAL_MACHINE\\" +
                std::string(GetParam().form == RegistryFileForm::kWine2 ? "Software" : "SOFTWARE") +
                "\\hintforge\\Base2004");
  EXPECT_EQ(reg.ReadString(""), "default");
  EXPECT_EQ(reg.ReadString("Tabelle"), "cheat");
  // The value itself ends in a backslash, so the line ends in an escaped backslash followed by the
  // closing quote. Taking those last characters for an escaped quote would leave the string open.
  EXPECT_EQ(reg.ReadString("Cheat"), "C:\\Program Files\\HintForge \"2004\"\\");
  EXPECT_EQ(reg.ReadInteger("Zahl"), 1000);
  EXPECT_EQ(reg.GetDataType("Zahl"), kRegDword);
  // An expandable string reads as written, unexpanded.
  EXPECT_EQ(reg.GetDataType("Exp"), kRegExpandSz);
  EXPECT_EQ(reg.ReadString("Exp"), "%WINDIR%\\x");

  ASSERT_NE(reg.Value("Bin"), nullptr);
  EXPECT_EQ(reg.Value("Bin")->type, kRegBinary);
  std::vector<uint8_t> bin;
  for (int i = 1; i <= 0x19; ++i) bin.push_back(uint8_t(i));
  EXPECT_EQ(reg.Value("Bin")->data, bin);
  EXPECT_EQ(reg.Value("Multi")->type, kRegMultiSz);
  // Raw data is UTF-16LE whichever form the file had: "a", NUL, "b", NUL and the closing NUL, two
  // bytes each.
  EXPECT_EQ(reg.Value("Multi")->data, (std::vector<uint8_t>{'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}));
  EXPECT_EQ(reg.Value("Q")->type, kRegQword);
  if (GetParam().form != RegistryFileForm::kRegedit5) {
    EXPECT_EQ(reg.ReadString("Umlaut"), "\xC3\x9C");
  }
  if (GetParam().form == RegistryFileForm::kWine2) {
    EXPECT_EQ(reg.ReadString("Tab"), "x\ty");
  }

  // Values of other types do not read as strings or integers.
  EXPECT_THROW(reg.ReadString("Bin"), ERegistryException);
  EXPECT_THROW(reg.ReadString("Multi"), ERegistryException);
  EXPECT_THROW(reg.ReadString("Zahl"), ERegistryException);
  // The stored number is 1 and would fit an integer, but the type decides, not the size.
  EXPECT_THROW(reg.ReadInteger("Q"), ERegistryException);
  EXPECT_THROW(reg.ReadInteger("Cheat"), ERegistryException);
  // Missing values: an empty string, and a failed integer read.
  EXPECT_EQ(reg.ReadString("Pfad"), "");
  EXPECT_THROW(reg.ReadInteger("Missing"), ERegistryException);

  // Names compare without regard to letter case; missing keys stay missing.
  EXPECT_TRUE(reg.OpenKey("software\\HINTFORGE\\base2004", false));
  EXPECT_EQ(reg.ReadInteger("zahl"), 1000);
  // A failed open also closes the key that was open before, so later reads cannot fall on the
  // previous key by mistake. Passing true does not create the missing key either, as the KeyExists
  // check shows.
  EXPECT_FALSE(reg.OpenKey("SOFTWARE\\hintforge\\Base2005", true));
  EXPECT_FALSE(reg.HasOpenKey());
  EXPECT_FALSE(reg.KeyExists("SOFTWARE\\hintforge\\Base2005"));
}

INSTANTIATE_TEST_SUITE_P(Forms, RegistryForms,
                         ::testing::Values(FormCase{"regedit5", Regedit5File, RegistryFileForm::kRegedit5},
                                           FormCase{"regedit4", Regedit4File, RegistryFileForm::kRegedit4},
                                           FormCase{"wine2", Wine2File, RegistryFileForm::kWine2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RegistryHive, LoadsFromAFileAndTreatsAMissingFileAsAnEmptyHive) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("system.reg"), Wine2File());
  RegistryHive hive = RegistryHive::Load(dir.File("system.reg"));
  EXPECT_TRUE(hive.Valid());
  EXPECT_NE(hive.FindKey("HKLM\\Software\\hintforge\\Base2004"), nullptr);
  RegistryHive missing = RegistryHive::Load(dir.File("nothing.reg"));
  // A missing file raises no exception; callers tell it from a real hive by Valid().
  EXPECT_FALSE(missing.Valid());
  EXPECT_EQ(missing.KeyCount(), 0u);
  // A device has no end: it is no hive, and reading it must not exhaust memory.
  for (const char* device : {"/dev/zero", "/dev/null"})
    EXPECT_FALSE(RegistryHive::Load(device).Valid()) << device;
  EXPECT_FALSE(RegistryHive::Load(dir.Path()).Valid());
}

TEST(RegistryHive, AHexValueContinuedOverManyLinesKeepsEveryByte) {
  // 1.6 MB of continuation lines; the parser's time grows with the length
  // (hive_parse in the benchmarks shows it), the value is checked here.
  std::string text = "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\a]\r\n\"Bin\"=hex:00,\\\r\n";
  const int lines = 200000;
  // Every line adds one byte whose high digit is i % 16 and whose low digit is 1. The blanks
  // before and after the backslash are deliberate: the continuation must be recognised in spite of
  // them.
  for (int i = 1; i < lines; ++i) text += "  " + std::string(1, "0123456789abcdef"[i % 16]) + "1, \\  \r\n";
  text += "  ff\r\n\"After\"=dword:00000002\r\n";
  auto hive = std::make_shared<RegistryHive>(RegistryHive::Parse(text));
  TRegistry reg(hive);
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\a", false));
  const std::vector<uint8_t>& data = reg.Value("Bin")->data;
  // The first line gives byte 0, the loop gives bytes 1 to 199999 and the last line gives ff,
  // which makes 200001. Byte 199999 is f1, since 199999 % 16 is 15.
  ASSERT_EQ(data.size(), size_t(lines) + 1);
  EXPECT_EQ(data[0], 0);
  EXPECT_EQ(data[17], 0x11);
  EXPECT_EQ(data[lines - 1], uint8_t(((lines - 1) % 16) * 16 + 1));
  EXPECT_EQ(data[lines], 0xff);
  EXPECT_EQ(reg.ReadInteger("After"), 2);
}

TEST(RegistryHive, InputThatIsNotAHiveGivesNoKeys) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NULs, which a plain C string would cut off. The ELF and
  // "Version 4.00" rows contain well-formed key lines, so they show that the header alone decides
  // whether anything is read. The last row is a byte-order mark followed by half a UTF-16 unit.
  const std::string cases[] = {
      ""s,
      "\x7F"
      "ELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00[HKEY_LOCAL_MACHINE\\SOFTWARE\\hintforge\\Base2004]\n"s,
      "Windows Registry Editor Version 4.00\n[HKEY_LOCAL_MACHINE\\x]\n\"a\"=\"b\"\n"s,
      "regf\0\0\0\0"s,
      "\xFF\xFE"s,
      "\xFF\xFEW"s,
  };
  for (const std::string& bytes : cases) {
    RegistryHive hive = RegistryHive::Parse(bytes);
    EXPECT_FALSE(hive.Valid()) << bytes;
    EXPECT_EQ(hive.KeyCount(), 0u);
  }
}

TEST(RegistryHive, TruncatedAndMalformedLinesAreSkipped) {
  // "BadDword" has nine hex digits where 32 bits hold eight, and "BadHex" has a 0x prefix inside
  // its byte list. Each faulty line drops its own value and nothing else, so "Cut" at the end is
  // still reached.
  std::string text =
      "REGEDIT4\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\a]\n"
      "\"Good\"=dword:00000007\n"
      "\"BadDword\"=dword:123456789\n"
      "\"BadHex\"=hex:01,0x1,02\n"
      "\"NoEquals\" \"x\"\n"
      "\"Open\"=\"never closed\n"
      "\"Cut\"=hex:01,02,\\";  // the file ends inside a continued hex value
  auto hive = std::make_shared<RegistryHive>(RegistryHive::Parse(text));
  TRegistry reg(hive);
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\a", false));
  EXPECT_EQ(reg.ReadInteger("Good"), 7);
  for (const char* name : {"BadDword", "BadHex", "NoEquals", "Open"})
    EXPECT_FALSE(reg.ValueExists(name)) << name;
  ASSERT_TRUE(reg.ValueExists("Cut"));
  // The two bytes complete before the end of the file are kept, although the announced
  // continuation never comes.
  EXPECT_EQ(reg.Value("Cut")->data, (std::vector<uint8_t>{1, 2}));
}

TEST(RegistryHive, DeletionLinesRemoveKeysAndValues) {
  std::string text =
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\hintforge\\Base2003]\n"
      "\"Zahl\"=dword:00000001\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\hintforge\\Base2003\\Sub]\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\hintforge\\Base20030]\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\hintforge\\Base2004]\n"
      "\"Zahl\"=dword:00000001\n"
      "\"Cheat\"=\"x\"\n"
      "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\hintforge\\Base2003]\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\hintforge\\Base2004]\n"
      "\"Zahl\"=-\n";
  // Lines take effect in file order. Removing Base2003 takes its subkey along, but Base20030 has
  // to stay: the match must end at a separator, not at a shared prefix.
  RegistryHive hive = RegistryHive::Parse(text);
  EXPECT_EQ(hive.FindKey("HKLM\\SOFTWARE\\hintforge\\Base2003"), nullptr);
  EXPECT_EQ(hive.FindKey("HKLM\\SOFTWARE\\hintforge\\Base2003\\Sub"), nullptr);
  EXPECT_NE(hive.FindKey("HKLM\\SOFTWARE\\hintforge\\Base20030"), nullptr);
  const RegistryHive::Key* key = hive.FindKey("HKLM\\SOFTWARE\\hintforge\\Base2004");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->values.count("zahl"), 0u);
  // Finding "cheat" proves that the lower-case lookup works, so the zero for "zahl" comes from the
  // deletion and not from the spelling.
  EXPECT_EQ(key->values.count("cheat"), 1u);
}

TEST(TRegistry, ThirtyTwoBitViewPrefersWow6432NodeAndKeepsRootsApart) {
  std::string text =
      "WINE REGISTRY Version 2\n"
      ";; All keys relative to \\\\Machine\n"
      "#arch=win64\n"
      "[Software\\\\Wow6432Node\\\\hintforge\\\\Base2009] 1\n"
      "\"Cheat\"=\"C:\\\\x86\\\\\"\n"
      "[Software\\\\hintforge\\\\Base2009] 1\n"
      "\"Cheat\"=\"C:\\\\native\\\\\"\n"
      "[Software\\\\hintforge\\\\Base2010] 1\n"
      "\"Cheat\"=\"C:\\\\only-native\\\\\"\n";
  auto hive = std::make_shared<RegistryHive>(RegistryHive::Parse(text));
  EXPECT_EQ(hive->Architecture(), "win64");
  TRegistry reg(hive);
  // Base2009 exists in both places and the Wow6432Node copy must win. Base2010 exists only outside
  // it, so the open has to fall back to the plain path.
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\hintforge\\Base2009", false));
  EXPECT_EQ(reg.ReadString("Cheat"), "C:\\x86\\");
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\hintforge\\Base2010", false));
  EXPECT_EQ(reg.ReadString("Cheat"), "C:\\only-native\\");
  // All keys of this file lie under the machine root, which was in effect until now without being
  // set. Under another root the same path must fail.
  reg.SetRootKey("HKEY_CURRENT_USER");
  EXPECT_FALSE(reg.OpenKey("SOFTWARE\\hintforge\\Base2010", false));
}

// The root line of a Wine hive in the forms Wine writes (Wine 8's user.reg
// names "REGISTRY\\User\\..."): only the machine hive's keys are machine keys,
// so a user.reg never names an installed edition.
TEST(RegistryHive, WineHeaderDecidesTheRootOfEveryKey) {
  struct Case {
    const char* header;
    const char* root;  // where the keys land; null: under neither HKLM nor HKCU
  };
  // The last two rows begin like "User" and "Machine" but are longer words, so the root must be
  // compared as a whole path component.
  const Case cases[] = {
      {"\\\\Machine", "HKEY_LOCAL_MACHINE"},
      {"\\\\User\\\\S-1-5-21-0-0-0-1000", "HKEY_CURRENT_USER"},
      {"REGISTRY\\\\User\\\\S-1-5-21-1-2-3-1000", "HKEY_CURRENT_USER"},
      {"\\\\REGISTRY\\\\Machine", "HKEY_LOCAL_MACHINE"},
      {"\\\\Users\\\\S-1-5-21", nullptr},
      {"\\\\Machinery", nullptr},
  };
  for (const Case& c : cases) {
    std::string text = std::string("WINE REGISTRY Version 2\n;; All keys relative to ") + c.header +
                       "\n\n[Software\\\\hintforge\\\\Base2004] 1262304000\n\"Cheat\"=\"C:\\\\HF\\\\\"\n"
                       "\"Zahl\"=dword:00000001\n";
    auto hive = std::make_shared<RegistryHive>(RegistryHive::Parse(text));
    for (const char* root : {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"}) {
      // Both roots are tried for every header, so a key that landed under the wrong root, or under
      // both, fails as well.
      bool expected = c.root != nullptr && std::string(c.root) == root;
      EXPECT_EQ(hive->FindKey(std::string(root) + "\\SOFTWARE\\hintforge\\Base2004") != nullptr, expected)
          << c.header << " under " << root;
    }
    TRegistry machine(hive);
    EXPECT_EQ(machine.OpenKey("SOFTWARE\\hintforge\\Base2004", false),
              c.root != nullptr && std::string(c.root) == "HKEY_LOCAL_MACHINE")
        << c.header;
  }
}

TEST(RegistryHive, ReadsEveryTextEncodingOfTheFile) {
  const std::string text =
      "Windows Registry Editor Version "
      "5.00\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\k]\r\n\"v\"=\"\xC3\xA9\xE2\x82\xAC\"\r\n";
  auto wide = [&](bool bigEndian, bool bom) {
    std::string out = bom ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (size_t pos = 0; pos < text.size();) {
      // NextUtf8 moves `pos` forward, which is why the loop has no step of its own. One unit per
      // character is enough for this text: U+20AC becomes 20 AC in big-endian order and AC 20 in
      // little-endian order.
      char32_t c = NextUtf8(text, pos);
      char hi = char(c >> 8), lo = char(c & 0xFF);
      out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
  };
  // Without a mark only the content tells the byte order: the leading "W" is 57 00 or 00 57.
  const std::pair<const char*, std::string> files[] = {
      {"UTF-8", text},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + text},
      {"UTF-16LE with BOM", wide(false, true)},
      {"UTF-16LE without BOM", wide(false, false)},
      {"UTF-16BE with BOM", wide(true, true)},
      {"UTF-16BE without BOM", wide(true, false)},
  };
  for (const auto& [name, bytes] : files) {
    TRegistry reg(std::make_shared<RegistryHive>(RegistryHive::Parse(bytes)));
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\k", false)) << name;
    EXPECT_EQ(reg.ReadString("v"), "\xC3\xA9\xE2\x82\xAC") << name;
  }
}

TEST(RegistryHive, UnicodeEscapesAndSurrogatesSurviveToUtf8) {
  // "\x" escapes give UTF-16 code units; a pair of them one character.
  RegistryHive hive = RegistryHive::Parse(
      "WINE REGISTRY Version 2\n[K] 1\n\"a\"=\"\\xd83d\\xde00|\\x41\\101\\e|\xC3\xA9\"\n\"b\"=\"\\xd800\"\n");
  auto shared = std::make_shared<RegistryHive>(std::move(hive));
  TRegistry reg(shared);
  // This file has no "All keys relative to" line, and its keys are still found under the default
  // root.
  ASSERT_TRUE(reg.OpenKey("K", false));
  // The pair d83d, de00 joins to U+1F600. "\x41" is hex and "\101" is octal for the same "A", "\e"
  // is 1B, and the raw UTF-8 bytes pass through unchanged.
  EXPECT_EQ(reg.ReadString("a"), "\xF0\x9F\x98\x80|AA\x1B|\xC3\xA9");
  EXPECT_EQ(reg.ReadString("b"), "\xEF\xBF\xBD");  // a lone surrogate becomes U+FFFD
}

}  // namespace
}  // namespace hf
