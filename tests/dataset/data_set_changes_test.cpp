// TDataSet: editing, inserting, appending, posting, cancelling and deleting
// records, the modes that allow them, their events and the post error handler.
#include <gtest/gtest.h>

#include "data_set_fixture.h"

namespace hf::test {
namespace {

// Walks one table through the states: Edit and Insert leave dsBrowse, Post and Cancel return to
// it. The steps build on each other, so a changed step shifts the titles and counts expected
// further down.
TEST(TDataSet, EditPostCancelAppendInsertDelete) {
  TMemDataSet ds;
  DefineCheats(ds);
  ds.Open();
  Fill(ds, 3);
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T3");  // Post leaves the new record current

  ds.First();
  ds.Edit();
  EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
  ds.FieldByName("Titel").SetAsString("Changed");
  EXPECT_TRUE(ds.Modified());
  // OldValue still gives the stored value while the field already holds the new one.
  EXPECT_EQ(ds.FieldByName("Titel").OldValue().AsString(), "T1");
  ds.Post();
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(WalkForward(ds), (std::vector<std::string>{"Changed", "T2", "T3"}));

  ds.First();
  ds.Edit();
  ds.FieldByName("Titel").SetAsString("Discarded");
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "Changed");

  // Moving while editing posts the change.
  ds.Edit();
  ds.FieldByName("Seite").SetAsInteger(42);
  ds.Next();
  ds.First();
  EXPECT_EQ(ds.FieldByName("Seite").AsInteger(), 42);

  // Insert opens an empty record at position 2, but TMemDataSet stores the posted one at the end:
  // the order is now Changed, T2, T3, New. That is why deleting the first record below leads to T2
  // and not to New.
  ds.SetRecNo(2);
  ds.Insert();
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
  EXPECT_TRUE(ds.FieldByName("Titel").IsNull());
  ds.FieldByName("Titel").SetAsString("New");
  ds.Post();
  EXPECT_EQ(ds.RecordCount(), 4);
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "New");

  ds.First();
  ds.Delete();
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T2");
  ds.Last();
  // With no record after the deleted one, the record before it becomes current.
  ds.Delete();
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "T3");
  // T2 and T3 are left at this point, so two deletions empty the table.
  ds.Delete();
  ds.Delete();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Eof() && ds.Bof());
  try {
    ds.Delete();
    // Reached only if Delete did not throw; without it a missing exception would pass unnoticed.
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Cannot perform this operation on an empty dataset");
  }
  // Edit on an empty dataset starts a new record.
  ds.Edit();
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
  // Cancel drops the record that Edit started, so the table is empty again.
  ds.Cancel();
  EXPECT_TRUE(ds.IsEmpty());
}

TEST(TDataSet, OverriddenOperationsAreCalledInTheirSituations) {
  TMemDataSet ds;
  DefineCheats(ds);
  ds.Open();
  Fill(ds, 2);
  // Forgets the calls made by Open and Fill, so that each check sees one operation only.
  ds.calls.clear();
  ds.First();
  // InternalFirst only positions ahead of the first record; the read of the next one fetches it.
  // Last mirrors this with a read of the prior record.
  EXPECT_EQ(ds.calls, (std::vector<std::string>{"InternalFirst", "GetRecord(next)"}));
  ds.calls.clear();
  ds.Last();
  EXPECT_EQ(ds.calls, (std::vector<std::string>{"InternalLast", "GetRecord(prior)"}));
  ds.calls.clear();
  ds.Edit();
  ds.FieldByName("Seite").SetAsInteger(5);
  ds.Post();
  // Post reads the record back after storing it, so the buffer shows what the table really holds.
  EXPECT_EQ(ds.calls, (std::vector<std::string>{"InternalEdit", "InternalPost", "GetRecord(current)"}));
  ds.calls.clear();
  ds.Append();
  ds.Cancel();
  // Append moves to the end before it starts the new record. Only this first call and the presence
  // of InternalCancel are pinned down; the calls between them may vary.
  EXPECT_EQ(ds.calls.front(), "InternalLast");
  EXPECT_NE(std::find(ds.calls.begin(), ds.calls.end(), "InternalCancel"), ds.calls.end());
}

TEST(TDataSet, AppendRecordAndInsertRecordAddInOneStep) {
  TMemDataSet ds;
  // The last argument makes the field required, which the failing AppendRecord below relies on.
  ds.AddFieldDef("Titel", TFieldType::ftString, 20, true);
  ds.AddFieldDef("Seite", TFieldType::ftInteger);
  ds.Open();
  ds.AppendRecord({Variant("A"), Variant(1)});
  ds.AppendRecord({Variant("C"), Variant(3)});
  ds.First();
  // C is current now, so InsertRecord has to place B between A and C.
  ds.Next();
  ds.calls.clear();
  ds.InsertRecord({Variant("B"), Variant(2)});
  // The one-step forms store through InternalAddRecord and bypass InternalPost, unlike Insert
  // followed by Post.
  EXPECT_NE(std::find(ds.calls.begin(), ds.calls.end(), "InternalAddRecord"), ds.calls.end());
  EXPECT_EQ(std::find(ds.calls.begin(), ds.calls.end(), "InternalPost"), ds.calls.end());
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds.FieldByName("Titel").AsString(), "B");
  EXPECT_EQ(WalkForward(ds), (std::vector<std::string>{"A", "B", "C"}));
  try {
    ds.AppendRecord({Variant(), Variant(4)});
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'Titel' must have a value");
  }
  // A failed AppendRecord abandons its record and returns to dsBrowse, whereas a failed Post stays
  // in dsInsert so that the caller can correct the value.
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds.RecordCount(), 3);
}

TEST(TDataSet, ModesAreChecked) {
  TMemDataSet ds;
  DefineCheats(ds);
  // On a closed dataset even moving and counting are errors.
  EXPECT_THROW(ds.First(), EDatabaseError);
  EXPECT_THROW(ds.RecordCount(), EDatabaseError);
  ds.Open();
  Fill(ds, 1);
  try {
    // Opening leaves the dataset in dsBrowse, where fields can be read but not set.
    ds.FieldByName("Titel").SetAsString("x");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Dataset not in edit or insert mode");
  }
  ds.Close();
  ds.readOnly = true;
  ds.Open();
  try {
    ds.Edit();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Cannot modify a read-only dataset");
  }
  EXPECT_THROW(ds.Append(), EDatabaseError);
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
}

TEST(TDataSet, EventsFireInOrder) {
  std::vector<std::string> log;  // outlives the dataset, whose destruction closes it
  TMemDataSet ds;
  DefineCheats(ds);
  // Builds a handler that appends its name to log. The log is captured by reference and so must
  // outlive the handlers; what points to a string literal, which stays valid.
  auto note = [&log](const char* what) { return [&log, what](TDataSet&) { log.push_back(what); }; };
  ds.BeforeOpen = note("BeforeOpen");
  ds.AfterOpen = note("AfterOpen");
  ds.BeforeInsert = note("BeforeInsert");
  ds.AfterInsert = note("AfterInsert");
  ds.OnNewRecord = note("OnNewRecord");
  ds.BeforePost = note("BeforePost");
  ds.AfterPost = note("AfterPost");
  ds.BeforeEdit = note("BeforeEdit");
  ds.AfterEdit = note("AfterEdit");
  ds.BeforeCancel = note("BeforeCancel");
  ds.AfterCancel = note("AfterCancel");
  ds.BeforeDelete = note("BeforeDelete");
  ds.AfterDelete = note("AfterDelete");
  ds.BeforeClose = note("BeforeClose");
  ds.AfterClose = note("AfterClose");
  ds.Open();
  ds.Append();
  ds.FieldByName("Titel").SetAsString("a");
  ds.Post();
  ds.Edit();
  ds.Cancel();
  ds.Delete();
  ds.Close();
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeOpen", "AfterOpen", "BeforeInsert", "OnNewRecord",
                                           "AfterInsert", "BeforePost", "AfterPost", "BeforeEdit",
                                           "AfterEdit", "BeforeCancel", "AfterCancel", "BeforeDelete",
                                           "AfterDelete", "BeforeClose", "AfterClose"}));

  // BeforeScroll / AfterScroll surround moves; a move at the end scrolls nothing.
  log.clear();
  // Set only now, so the sequence checked above contains no scroll events.
  ds.BeforeScroll = note("BeforeScroll");
  ds.AfterScroll = note("AfterScroll");
  ds.Open();
  Fill(ds, 2);
  log.clear();
  ds.Last();
  ds.Next();
  // Last accounts for the first pair even though Fill already left the last record current. Next
  // adds only a BeforeScroll, because that event fires before the dataset finds that there is no
  // further record.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeScroll", "AfterScroll", "BeforeScroll"}));
}

TEST(TDataSet, PostErrorHandlerCanRetryOrAbort) {
  TMemDataSet ds;
  ds.AddFieldDef("Titel", TFieldType::ftString, 20, true);
  ds.Open();
  ds.Append();
  try {
    ds.Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'Titel' must have a value");
  }
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
  ds.Cancel();

  int failures = 0;
  // Throws on its first call only, which is the Post expected to fail below.
  ds.BeforePost = [&](TDataSet&) {
    if (++failures == 1) throw EDatabaseError("first post fails");
  };
  ds.Append();
  ds.FieldByName("Titel").SetAsString("x");
  EXPECT_THROW(ds.Post(), EDatabaseError);  // BeforePost errors are not post errors
  ds.BeforePost = nullptr;
  ds.OnPostError = [](TDataSet&, const EDatabaseError&, TDataAction& a) { a = TDataAction::daAbort; };
  // The record refused by BeforePost is still being inserted, so this Post stores it. The count is
  // 1 because the earlier record was cancelled.
  ds.Post();
  EXPECT_EQ(ds.RecordCount(), 1);
}

}  // namespace
}  // namespace hf::test
