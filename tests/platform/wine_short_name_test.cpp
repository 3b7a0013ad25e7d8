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
  EXPECT_EQ(WineShortName("Program Files (x86)"), "PROG~5P2") << "what GetShortPathNameW returns under Wine";
  EXPECT_NE(WineShortName("Program Files"), WineShortName("Program Files (x86)"));
  EXPECT_EQ(WineShortName("Program Files"), WineShortName("PROGRAM FILES")) << "the hash ignores case";
}

TEST(WineShortName, AShortComponentStandsForTheOneEntryItFits) {
  const std::vector<std::string> entries = {"readme file.txt", "readme file.doc", "Program Files",
                                            "Program Files (x86)", "README.TXT"};
  const std::pair<const char*, const char*> cases[] = {
      {"PROG~5P2", "Program Files (x86)"},  // Wine's hash decides
      {"prog~5p2", "Program Files (x86)"},
      {"README~1.TXT", "readme file.txt"},  // Windows' numbered form: the one that fits
      {"readme~2.doc", "readme file.doc"},
      {"README~1", nullptr},      // the extension is part of the short name
      {"PROGRA~1", nullptr},      // two fit
      {"READ~ABC.TXT", nullptr},  // a hash no entry has
      {"PROGRAM", nullptr},       // not a short name
      {"~1", nullptr},
  };
  for (const auto& [component, entry] : cases)
    EXPECT_EQ(MatchShortName(component, entries), entry ? std::optional<std::string>(entry) : std::nullopt)
        << component;
  EXPECT_EQ(MatchShortName(WineShortName("readme file.txt"), entries), "readme file.txt");
}

}  // namespace
}  // namespace hf
