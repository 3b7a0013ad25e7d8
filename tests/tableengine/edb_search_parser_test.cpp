/*
 * Drives the search expression parser, its error messages and the LIKE matcher with fixed inputs.
 * Parse takes the text, a switch for whole-value comparison and a callback that says which field
 * names exist. It leaves a flat list of conditions plus the logic joining them, which Accepts
 * applies to one record and Evaluate to sets of records. A parse that fails must leave the parser
 * empty.
 */
#include "tableengine/edb_search_parser.h"

#include <gtest/gtest.h>

#include "common/exception.h"

namespace hf {
namespace {

bool KnownField(const std::string& name) {
  return name == "Titel" || name == "Flag" || name == "Two words";
}

// An expression that parses after all yields "(parsed)", so it shows up as a mismatch in
// EveryMessage instead of passing silently.
std::string ParseError(const std::string& text) {
  TSearchParser p;
  try {
    p.Parse(text, false, KnownField);
  } catch (const Exception& e) {
    EXPECT_TRUE(p.Empty());
    return e.Message();
  }
  return "(parsed)";
}

TEST(TSearchParser, EveryMessage) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The 9 in "Unterminated string 9" matches the one-based position of the opening quote in the
  // text. The double space before "found" belongs to the expected messages.
  const Case cases[] = {
      {"  ", "TSearchParser.Parse - Expression is blank."},
      {"Titel = 'a' Flag", "End of line expected, but \"Flag\" found"},
      {"(Titel = 'a'", "Closing bracket \")\" expected, but \"\" found"},
      {"(Titel = 'a' Flag = 1)", "Closing bracket \")\" expected, but \"Flag\" found"},
      {"[Two words = 'a'", "Closing square bracket \"]\" expected, but not found in \"[Two words = 'a'\""},
      {"System = 'PC'", "Invalid field name \"System\""},
      {"Titel ~ 'a'", "Operator expected, but \"~\"  found"},
      {"Titel is 'a'", "Operator expected, but \"'a'\"  found"},
      {"Flag = abc", "Number expected, but \"abc\"  found"},
      {"Flag = ", "Number expected, but \"\"  found"},
      {"Titel = 'abc", "Unterminated string 9"},
      {"= 'a'", "Unexpected meet of \"=\"  found"},
      {"Titel = 'a' and", "Unexpected meet of \"\"  found"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseError(c.text), c.message) << c.text;
}

TEST(TSearchParser, ConditionsAndPartialValues) {
  TSearchParser p;
  p.Parse("[Two words] = 'It''s*' and not (Flag >= -1.5e2 or Titel is not null) or Titel = ''", false,
          KnownField);
  const auto& c = p.Conditions();
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0].field, "Two words");
  // The doubled quote becomes one, and the trailing star is taken off the value and kept as the
  // prefix flag.
  EXPECT_EQ(c[0].value, "It's");
  EXPECT_TRUE(c[0].prefix);
  EXPECT_EQ(c[1].op, TEdbSearchOp::kGreaterOrEqual);
  EXPECT_EQ(c[1].value, "-1.5e2");
  EXPECT_TRUE(c[2].isNull);
  EXPECT_EQ(c[2].op, TEdbSearchOp::kNotEqual);
  EXPECT_TRUE(c[3].isNull);  // '' after "=" is a null test
  // (c0 and not (c1 or c2)) or c3, record by record.
  auto accepts = [&](std::vector<bool> meets) { return p.Accepts([&](size_t i) { return bool(meets[i]); }); };
  EXPECT_TRUE(accepts({true, false, false, false}));
  EXPECT_FALSE(accepts({true, true, false, false}));
  EXPECT_TRUE(accepts({false, true, true, true}));
  // The same as record sets.
  TBitsArray set = p.Evaluate(70, [&](size_t i) {
    TBitsArray b(70);
    // Only condition 0 holds for record 65, so "not" must turn the empty sets of conditions 1 and
    // 2 into full ones. The number lies beyond the first 64 bits.
    if (i == 0) b.Set(65);
    return b;
  });
  EXPECT_TRUE(set.Get(65));
  EXPECT_FALSE(set.Get(64));

  // With whole-value comparison the star stays an ordinary character and '' is no longer a null
  // test.
  p.Parse("Titel = 'a*' and Titel <> ''", true, KnownField);
  EXPECT_FALSE(p.Conditions()[0].prefix);
  EXPECT_EQ(p.Conditions()[0].value, "a*");
  EXPECT_FALSE(p.Conditions()[1].isNull);

  std::string deep(kMaxSearchNesting + 1, '(');
  EXPECT_EQ(ParseError(deep + "Flag = 1"), "Expression is nested too deeply");
}

TEST(TSearchParser, LikePatterns) {
  EXPECT_TRUE(LikePatternMatches("Gothic 3", "G%3", false));
  EXPECT_TRUE(LikePatternMatches("Gothic 3", "_othic _", false));
  EXPECT_FALSE(LikePatternMatches("Gothic 3", "gothic%", false));
  EXPECT_TRUE(LikePatternMatches("Gothic 3", "gothic%", true));
  EXPECT_TRUE(LikePatternMatches("", "%", false));
  EXPECT_FALSE(LikePatternMatches("abc", "a%d", false));
}

}  // namespace
}  // namespace hf
