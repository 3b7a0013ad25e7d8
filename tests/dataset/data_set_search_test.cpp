// TDataSet: bookmarks, Locate and Lookup, and records hidden by a filter.
#include <gtest/gtest.h>

#include "data_set_fixture.h"

namespace hf::test {
namespace {

TEST(TDataSet, BookmarksReturnToTheirRecord) {
  TMemDataSet ds;
  DefineCheats(ds);
  ds.Open();
  Fill(ds, 5);
  ds.SetRecNo(2);
  TBookmark two = ds.GetBookmark();
  ds.SetRecNo(4);
  TBookmark four = ds.GetBookmark();
  EXPECT_TRUE(ds.BookmarkValid(two));
  // Negative because record 2 comes before record 4.
  EXPECT_LT(ds.CompareBookmarks(two, four), 0);
  ds.GotoBookmark(two);
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T2");
  ds.Delete();
  EXPECT_FALSE(ds.BookmarkValid(two));
  EXPECT_THROW(ds.GotoBookmark(two), EDatabaseError);
  // T4 is the third record since the deletion, but a bookmark is tied to its record and not to a
  // position, so it still leads there.
  ds.GotoBookmark(four);
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T4");
}

TEST(TDataSet, LocateAndLookup) {
  TMemDataSet ds;
  DefineCheats(ds);
  ds.Open();
  ds.AppendRecord({Variant("Doom"), Variant(1)});
  ds.AppendRecord({Variant("doom"), Variant(2)});
  ds.AppendRecord({Variant("Doom II"), Variant(3)});
  // Without options the whole value must match in case as well, so "Doom" is passed over and the
  // second record found.
  EXPECT_TRUE(ds.Locate("Titel", Variant("doom"), {}));
  EXPECT_EQ(ds.FieldByName("Seite").AsInteger(), 2);
  // "DOOM I" as a prefix fits only "Doom II"; the other two titles are shorter than it. The field
  // name is matched without regard to case.
  EXPECT_TRUE(ds.Locate("titel", Variant("DOOM I"), {.loCaseInsensitive = true, .loPartialKey = true}));
  EXPECT_EQ(ds.FieldByName("Seite").AsInteger(), 3);
  // Several key fields are separated by semicolons and take a list of values in the same order.
  EXPECT_TRUE(ds.Locate("Titel;Seite", Variant(std::vector<Variant>{Variant("Doom"), Variant(1)}), {}));
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_FALSE(ds.Locate("Titel", Variant("Quake"), {}));
  // A failed search leaves the current record where it was.
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_EQ(ds.Lookup("Seite", Variant(3), "Titel"), Variant("Doom II"));
  // No match gives a null value, while an unknown field name, as below, throws.
  EXPECT_TRUE(ds.Lookup("Seite", Variant(9), "Titel").IsNull());
  EXPECT_THROW(ds.Locate("Nope", Variant("x"), {}), EDatabaseError);
}

TEST(TDataSet, FilterRecordHidesRecordsAndFindUsesItWhileUnfiltered) {
  TMemDataSet ds;
  DefineCheats(ds);
  ds.Open();
  Fill(ds, 6);
  ds.SetOnFilterRecord(
      [](TDataSet& d, bool& accept) { accept = d.FieldByName("Seite").AsInteger() % 2 == 0; });
  EXPECT_EQ(ds.RecordCount(), 6);  // not filtered yet
  // The Find methods apply the filter although it is switched off, so they step through the even
  // pages 2, 4 and 6 only.
  EXPECT_TRUE(ds.FindFirst());
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T2");
  EXPECT_TRUE(ds.FindNext());
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T4");
  EXPECT_TRUE(ds.FindLast());
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T6");
  EXPECT_FALSE(ds.FindNext());
  EXPECT_FALSE(ds.Found());
  EXPECT_FALSE(ds.Filtered());

  ds.SetFiltered(true);
  EXPECT_EQ(WalkForward(ds), (std::vector<std::string>{"T2", "T4", "T6"}));
  EXPECT_EQ(ds.RecordCount(), 3);
  // Replaces the handler while filtering is on; once every record is refused, the dataset behaves
  // like an empty one.
  ds.SetOnFilterRecord([](TDataSet&, bool& accept) { accept = false; });
  ds.First();
  EXPECT_TRUE(ds.Bof() && ds.Eof());
  EXPECT_EQ(ds.RecordCount(), 0);
}

}  // namespace
}  // namespace hf::test
