// TDataSource: links that follow a dataset, and master-detail links.
#include <gtest/gtest.h>

#include "data_set_fixture.h"

namespace hf::test {
namespace {

TEST(TDataSource, LinksFollowStateScrollsAndFieldChanges) {
  TMemDataSet ds;
  DefineCheats(ds);
  TDataSource source(&ds);
  GridLink link;
  link.SetDataSource(&source);
  int stateChanges = 0;
  source.OnStateChange = [&](TDataSource&) { ++stateChanges; };
  EXPECT_FALSE(link.Active());
  ds.Open();
  EXPECT_TRUE(link.Active());
  EXPECT_EQ(link.activeChanges, 1);
  Fill(ds, 3);
  // Clears what Open and Fill caused, so that the checks below count only the moves and the edit.
  link.dataChanges = link.recordChanges = 0;
  ds.First();
  ds.Next();
  // Each of the two moves must notify the link at least once; more notifications are allowed.
  EXPECT_GE(link.dataChanges, 2);
  ds.Edit();
  EXPECT_TRUE(link.Editing());
  ds.FieldByName("Titel").SetAsString("x");
  EXPECT_GE(link.recordChanges, 1);
  ds.Post();
  EXPECT_FALSE(link.Editing());
  source.SetEnabled(false);
  // A disabled source makes its links inactive although the dataset itself is still open.
  EXPECT_FALSE(link.Active());
  source.SetEnabled(true);
  ds.Close();
  EXPECT_FALSE(link.Active());
  // Open, Edit, Post and Close alone make four; Fill may add more.
  EXPECT_GE(stateChanges, 4);
}

TEST(TDataSource, MasterDetailRestrictsTheDetailAndRejectsCircles) {
  TMemDataSet master;
  master.AddFieldDef("System", TFieldType::ftString, 20);
  master.Open();
  master.AppendRecord({Variant("Playstation")});
  master.AppendRecord({Variant("X.Box 360")});
  TDataSource masterSource(&master);

  TMemDataSet detail;
  detail.AddFieldDef("Titel", TFieldType::ftString, 20);
  detail.AddFieldDef("System", TFieldType::ftString, 20);
  // The value of masterFields in the current master record is what detailField must equal for a
  // detail record to be shown.
  detail.masterFields = "System";
  detail.detailField = "System";
  detail.Open();
  detail.AppendRecord({Variant("Gran Turismo"), Variant("Playstation")});
  detail.AppendRecord({Variant("Halo 3"), Variant("X.Box 360")});
  detail.AppendRecord({Variant("Tekken"), Variant("Playstation")});
  // Set only after the records are in, so each of them keeps the System value given above.
  detail.SetMasterSource(&masterSource);

  master.First();
  EXPECT_EQ(WalkForward(detail), (std::vector<std::string>{"Gran Turismo", "Tekken"}));
  master.Next();
  // Moving the master was enough; the detail needs no call of its own to follow.
  EXPECT_EQ(WalkForward(detail), (std::vector<std::string>{"Halo 3"}));
  detail.Append();  // a new detail record takes the master's value
  detail.FieldByName("Titel").SetAsString("Gears of War");
  detail.Post();
  EXPECT_EQ(detail.FieldByName("System").AsString(), "X.Box 360");
  // Counts only what belongs to the current master: Halo 3 and the new record.
  EXPECT_EQ(detail.RecordCount(), 2);

  TDataSource detailSource(&detail);
  try {
    master.AddFieldDef("x", TFieldType::ftInteger);  // closed datasets only
    FAIL();
  } catch (const EDatabaseError&) {
  }
  try {
    masterSource.SetDataSet(nullptr);
    // The detail already takes its master from this source, so it would end up following itself.
    masterSource.SetDataSet(&detail);  // the detail's master is this source
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Circular datalinks are not allowed");
  }
  // The same circle from the other side: detailSource shows the very dataset that would become its
  // detail.
  EXPECT_THROW(detail.SetMasterSource(&detailSource), EDatabaseError);
}

}  // namespace
}  // namespace hf::test
