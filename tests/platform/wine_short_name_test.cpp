#include "platform/wine_short_name.h"

#include <gtest/gtest.h>

namespace hf {
namespace {

TEST(WineShortName, LegalNamesAreTheirOwnShortNames) {
  const std::pair<const char*, bool> cases[] = {
      {"CHEAT.MTI", true},
      {"cheat.mti", true},
      {"HINTFORG", true},
      {"A.B", true},
      {"HintForge", false},
      {"Program Files", false},
      {"a.b.c", false},
      {"cheat.mtix", false},
      {".profile", false},
      {"name.", false},
      {"a+b.txt", false},
      {"Stra\xC3\x9F"
       "e",
       false},
  };
  for (const auto& [name, legal] : cases) EXPECT_EQ(IsLegal8Dot3Name(name), legal) << name;
  EXPECT_EQ(WineShortName("cheat.mti"), "CHEAT.MTI");
}

// The form Wine gives a long name: four characters (DOS-invalid ones as
// "_"), "~" up to five, three hash characters, the extension's first three.
TEST(WineShortName, LongNamesTakeFourCharactersAHashAndTheExtension) {
  struct Case {
    const char* name;
    const char* lead;       // before the hash
    const char* extension;  // after it
  };
  const Case cases[] = {
      {"Program Files", "PROG~", ""},        {"a b", "A_B~~", ""},
      {"readme file.html", "READ~", ".HTM"}, {"x+y.tar.gz", "X_Y_~", ".GZ"},
      {".hidden folder", "_HID~", ""},
  };
  for (const Case& c : cases) {
    std::string s = WineShortName(c.name);
    ASSERT_EQ(s.size(), 8 + std::string(c.extension).size()) << c.name << " -> " << s;
    EXPECT_EQ(s.substr(0, 5), c.lead) << c.name;
    EXPECT_EQ(s.substr(8), c.extension) << c.name;
    for (char h : s.substr(5, 3)) EXPECT_TRUE((h >= 'A' && h <= 'Z') || (h >= '0' && h <= '5')) << s;
  }
  EXPECT_NE(WineShortName("Program Files"), WineShortName("Program Files (x86)"));
  EXPECT_EQ(WineShortName("Program Files"), WineShortName("PROGRAM FILES")) << "the hash ignores case";
}

TEST(WineShortName, AShortComponentStandsForTheOneEntryItFits) {
  const std::vector<std::string> entries = {"readme file.txt", "readme file.doc", "Program Files",
                                            "README.TXT"};
  EXPECT_EQ(MatchShortName("read~abc.txt", entries), "readme file.txt");
  EXPECT_EQ(MatchShortName("READ~ABC.DOC", entries), "readme file.doc");
  EXPECT_EQ(MatchShortName("READ~ABC", entries), std::nullopt)
      << "an extension must be there when the name has one";
  EXPECT_EQ(MatchShortName("PROGRA~1", entries), "Program Files");
  EXPECT_EQ(MatchShortName(WineShortName("readme file.txt"), entries), "readme file.txt");
  EXPECT_EQ(MatchShortName("PROGRAM", entries), std::nullopt) << "not a short name";
  EXPECT_EQ(MatchShortName("~1", entries), std::nullopt);
}

}  // namespace
}  // namespace hf
