/*
 * Ranks, upper-cases and compares Windows-1252 bytes, first with the built-in order and then with
 * a locale compiled during the test. Order and Upper take single bytes, so non-ASCII characters
 * are written as UTF-8 and go through B; the strings given to Compare already hold code page
 * bytes. Apart from byte 0, the checks look at relative order and fix no order number. The locale
 * test changes LOCPATH, which belongs to the whole process, only while the collation is built, and
 * restores it before its checks.
 */
#include "platform/char_collation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/spawn.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

// Bytes of Windows-1252 from their characters.
uint8_t B(const char* utf8) {
  static const CodePage cp("CP1252");
  std::string s = cp.FromUtf8(utf8);
  // Only the first byte is returned, so an argument has to be a single character: "\xC3\xA4" (ä)
  // comes out as 0xE4. An empty conversion result makes at() throw instead of yielding a stray
  // value.
  return uint8_t(s.at(0));
}

TEST(CharCollation, BuiltInOrderFollowsLettersNotCodes) {
  CodePage cp("CP1252");
  CharCollation c(cp);
  EXPECT_FALSE(c.UsesLocale());
  EXPECT_TRUE(c.AllDistinct());
  // A set drops duplicates, so 256 entries prove that no two bytes share an order number.
  std::set<uint16_t> numbers(c.OrderNumbers().begin(), c.OrderNumbers().end());
  EXPECT_EQ(numbers.size(), 256u);

  // Each row ascends.
  const std::vector<std::vector<const char*>> rows = {
      {"\x01", " ", "!", "~", "0", "\xC2\xB9", "2", "9", "a", "A", "\xC3\xA1", "\xC3\x81", "\xC3\xA6", "b",
       "z", "Z", "\xC3\xBE"},
      {"s", "S", "\xC3\x9F", "\xC5\xA1", "\xC5\xA0", "t"},  // ß and š under s
      {"o", "O", "\xC3\xB6", "\xC3\x96", "\xC5\x93", "p"},  // ö and œ under o
      {"y", "Y", "\xC3\xBD", "\xC3\xBF", "\xC5\xB8", "z"},
  };
  // Comparing neighbours is enough, since a strict order between each pair carries over to the
  // whole row. The first row runs from control characters through punctuation and digits to
  // letters, with ¹ between 0 and 2.
  for (const auto& row : rows)
    for (size_t i = 1; i < row.size(); ++i)
      EXPECT_LT(c.Order(B(row[i - 1])), c.Order(B(row[i]))) << row[i - 1] << " before " << row[i];
  EXPECT_EQ(c.Order(0), 0);
}

TEST(CharCollation, UpperCaseStaysInTheCodePage) {
  CodePage cp("CP1252");
  CharCollation c(cp);
  EXPECT_EQ(c.Upper('a'), 'A');
  EXPECT_EQ(c.Upper('A'), 'A');
  EXPECT_EQ(c.Upper('1'), '1');
  EXPECT_EQ(c.Upper(B("\xC3\xA4")), B("\xC3\x84"));  // ä
  EXPECT_EQ(c.Upper(B("\xC3\xBF")), B("\xC5\xB8"));  // ÿ -> Ÿ (0x9F)
  EXPECT_EQ(c.Upper(B("\xC3\x9F")), B("\xC3\x9F"));  // ß has no single upper case here
  EXPECT_EQ(c.Upper(B("\xC2\xB5")), B("\xC2\xB5"));  // µ: its capital is Greek, not in the code page
}

TEST(CharCollation, ComparesStringsWithCaseAndLengthLimits) {
  CodePage cp("CP1252");
  CharCollation c(cp);
  struct Case {
    const char* a;
    const char* b;
    bool ignoreCase;
    int maxChars;
    int expected;
  };
  // A maxChars of -1 sets no limit, while 3 makes "abcx" and "abcy" equal because they differ only
  // in the fourth character. "Zelda" comes after "apple" although the code of Z is lower than that
  // of a.
  const Case cases[] = {
      {"abc", "abd", false, -1, -1}, {"abc", "ABC", true, -1, 0},   {"abc", "ABC", false, -1, -1},
      {"ab", "abc", false, -1, -1},  {"abcx", "abcy", false, 3, 0}, {"Zelda", "apple", false, -1, 1},
      {"", "", false, -1, 0},        {"b", "\xE1", false, -1, 1},  // "á" sorts with a
  };
  for (const Case& k : cases)
    EXPECT_EQ(c.Compare(k.a, k.b, k.ignoreCase, k.maxChars), k.expected) << k.a << " " << k.b;
}

TEST(CharCollation, CLocalesAndUnknownLocalesUseTheBuiltInOrder) {
  CodePage cp("CP1252");
  for (const char* name : {"C", "POSIX", "C.UTF-8", "xx_NOWHERE.UTF-8"}) {
    CharCollation c(cp, name);
    EXPECT_FALSE(c.UsesLocale()) << name;
    // The whole tables are compared, so a fallback that differed in a single byte would fail.
    EXPECT_EQ(c.OrderNumbers(), CharCollation::BuiltInOrder(cp)) << name;
  }
}

TEST(CharCollation, ARealLocaleOrdersByItsCollation) {
  // Compile a German locale into a folder of our own, so the test does not
  // depend on what the machine has installed.
  std::optional<std::string> localedef = FindProgramOnPath("localedef");
  if (!localedef) GTEST_SKIP() << "localedef is not installed";
  test::TempDir dir;
  int rc = RunAndWait(*localedef, {"localedef", "-i", "de_DE", "-f", "UTF-8", dir.File("de_DE.UTF-8")});
  // localedef exits with 1 when it gave warnings but still wrote the locale, so that result is
  // usable.
  if (rc != 0 && rc != 1) GTEST_SKIP() << "localedef could not build de_DE.UTF-8 (exit " << rc << ")";
  const char* saved = std::getenv("LOCPATH");
  // Copied because setenv may invalidate the pointer that getenv returned.
  std::string savedValue = saved ? saved : "";
  setenv("LOCPATH", dir.Path().c_str(), 1);
  CodePage cp("CP1252");
  std::unique_ptr<CharCollation> made;
  {
#ifdef __SANITIZE_ADDRESS__
    __lsan::ScopedDisabler glibcKeepsTheLocalePath;  // newlocale's copy of LOCPATH is never freed
#endif
    // LOCPATH has to point at the compiled locale when the constructor opens it. The pointer is
    // declared outside the block so that the collation outlives it.
    made = std::make_unique<CharCollation>(cp, "de_DE.UTF-8");
  }
  const CharCollation& c = *made;
  // Restored before the next skip or check, so that later tests find the old environment. Testing
  // the pointer keeps a variable that was unset apart from one that was set to an empty string.
  if (saved)
    setenv("LOCPATH", savedValue.c_str(), 1);
  else
    unsetenv("LOCPATH");
  if (!c.UsesLocale()) GTEST_SKIP() << "the compiled locale could not be opened";

  EXPECT_EQ(c.LocaleName(), "de_DE.UTF-8");
  const std::vector<const char*> ascending = {"a", "A", "\xC3\xA4", "b", "B", "o", "\xC3\xB6", "p", "z", "Z"};
  for (size_t i = 1; i < ascending.size(); ++i)
    EXPECT_LT(c.Order(B(ascending[i - 1])), c.Order(B(ascending[i])))
        << ascending[i - 1] << " " << ascending[i];
  EXPECT_LT(c.Order('9'), c.Order('a'));
  EXPECT_EQ(c.Compare("\xE4rger", "Ende", false), -1);  // "ärger" sorts with a, before "Ende"
  // The literals are split because a hex escape takes in every hex digit after it: "\xDFe" would
  // be read as the single escape \xDFE.
  EXPECT_EQ(c.Compare("stra\xDF"
                      "e",
                      "STRA\xDF"
                      "E",
                      true),
            0);
  EXPECT_EQ(c.Upper(B("\xC3\xB6")), B("\xC3\x96"));
}

}  // namespace
}  // namespace hf
