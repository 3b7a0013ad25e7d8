/*
 * Checks how the text form of an issue is parsed into entries and how bad input is reported. A
 * "####" line opens an entry, "Name: value" headers follow, and a blank line separates them from
 * the body. The first test reads two entries with different headers; the second expects an
 * exception that begins with the file name and line number.
 */
#include "issue/issue_source.h"

#include <gtest/gtest.h>

#include "common/exception.h"

namespace hf {
namespace {

TEST(ParseIssueSource, ReadsHeadersAndBodiesInCodePage) {
  const char* source =
      "#### Légendes d'Été\n"
      "Date: 2010-01-14\n"
      "Seite: 12\n"
      "\n"
      "Line one\n"
      "\n"
      "Line three\n"
      "\n"
      "#### Halo 3\n"
      "Date: 2009-12-24\n"
      "Seite: 90\n"
      "System: X.Box 360\n"
      "art: Codes\n"
      "Format: rtf\n"
      "\n"
      "{\\rtf1 A\\par}\n";
  auto entries = ParseIssueSource(source, "kons.txt");
  ASSERT_EQ(entries.size(), 2u);
  // The accented letters of the source come back as single bytes, E9 for é and C9 for É.
  EXPECT_EQ(entries[0].title, "L\xE9gendes d'\xC9t\xE9");
  EXPECT_EQ(entries[0].date, EncodeDate(2010, 1, 14));
  EXPECT_EQ(entries[0].page, 12);
  EXPECT_EQ(entries[0].text, "Line one\r\n\r\nLine three");  // trailing blank lines dropped
  EXPECT_FALSE(entries[0].richText);
  EXPECT_EQ(entries[1].system, "X.Box 360");
  EXPECT_EQ(entries[1].art, "Codes");
  EXPECT_TRUE(entries[1].richText);
}

TEST(ParseIssueSource, MalformedSourcesNameTheLine) {
  struct Case {
    const char* source;
    const char* message;
  };
  // The bad month 13 is checked by its position alone; the other cases also pin the wording.
  for (const Case& c : {Case{"stray\n", "x.txt:1: text before the first entry"},
                        Case{"#### A\nDate: 2010-13-01\n", "x.txt:2: "},
                        Case{"#### A\nColour: red\n", "x.txt:2: unknown header 'Colour'"},
                        Case{"#### A\nno colon\n", "x.txt:2: header line without 'Name: value'"}}) {
    try {
      ParseIssueSource(c.source, "x.txt");
      ADD_FAILURE() << c.source;
    } catch (const Exception& e) {
      // rfind with position 0 matches at the start only, so this is a prefix test.
      EXPECT_EQ(e.Message().rfind(c.message, 0), 0u) << e.Message();
    }
  }
}

}  // namespace
}  // namespace hf
