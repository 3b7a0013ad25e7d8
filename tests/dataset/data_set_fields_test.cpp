// TDataSet: calculated and lookup fields and blob streams.
#include <gtest/gtest.h>

#include "common/ascii_case.h"
#include "data_set_fixture.h"
#include "dataset/typed_fields.h"

namespace hf::test {
namespace {

TEST(TDataSet, CalculatedAndLookupFields) {
  // Declared ahead of ds, which keeps a pointer to it through the lookup field, so that it is
  // destroyed after ds.
  TMemDataSet systems;
  systems.AddFieldDef("Code", TFieldType::ftInteger);
  systems.AddFieldDef("Name", TFieldType::ftString, 20);
  systems.Open();
  systems.AppendRecord({Variant(1), Variant("Playstation")});
  systems.AppendRecord({Variant(2), Variant("X.Box 360")});

  TMemDataSet ds;
  ds.AddFieldDef("Titel", TFieldType::ftString, 20);
  ds.AddFieldDef("Sys", TFieldType::ftInteger);
  // Once a dataset has fields of its own, Open creates no default ones, so the stored columns must
  // be added by hand next to the computed ones.
  for (const char* n : {"Titel", "Sys"}) {
    auto& f = ds.AddField(CreateField(n[0] == 'T' ? TFieldType::ftString : TFieldType::ftInteger, 20));
    f.SetFieldName(n);
  }
  auto& upper = ds.AddField(std::make_unique<TStringField>(20));
  upper.SetFieldName("Upper");
  // The kind has to be set before Open, since a data field named Upper would be sought among the
  // field definitions and not found.
  upper.SetFieldKind(TFieldKind::fkCalculated);
  auto& system = ds.AddField(std::make_unique<TStringField>(20));
  system.SetFieldName("System");
  // The value of Sys is sought in Code of systems, and Name of the record found becomes the value:
  // Sys 2 gives "X.Box 360".
  system.SetFieldKind(TFieldKind::fkLookup);
  system.LookupDataSet = &systems;
  system.LookupKeyFields = "Code";
  system.LookupResultField = "Name";
  system.KeyFields = "Sys";
  ds.OnCalcFields = [](TDataSet& d) {
    d.FieldByName("Upper").SetAsString(AsciiUpper(d.FieldByName("Titel").AsString()));
  };
  ds.Open();
  ds.AppendRecord({Variant("halo"), Variant(2)});
  EXPECT_EQ(ds.FieldByName("Upper").AsString(), "HALO");
  EXPECT_EQ(ds.FieldByName("System").AsString(), "X.Box 360");
  ds.Edit();
  ds.FieldByName("Sys").SetAsInteger(1);  // recalculated as the key changes
  EXPECT_EQ(ds.FieldByName("System").AsString(), "Playstation");
  ds.Post();
  EXPECT_EQ(ds.FieldByName("System").AsString(), "Playstation");
  EXPECT_THROW(ds.FieldByName("Upper").SetAsString("x"), EDatabaseError);  // only while calculating
}

TEST(TDataSet, BlobStreamsWriteOnlyWhileEditing) {
  TMemDataSet ds;
  ds.AddFieldDef("Titel", TFieldType::ftString, 20);
  ds.AddFieldDef("Text", TFieldType::ftMemo);
  ds.Open();
  ds.Append();
  // The reference is to a default field, which Close frees, so it may be used only while ds stays
  // open.
  auto& text = static_cast<TBlobField&>(ds.FieldByName("Text"));
  EXPECT_TRUE(text.IsNull());
  text.SetAsString("Press X to win.");
  EXPECT_TRUE(text.Modified());
  EXPECT_TRUE(ds.Modified());
  ds.Post();
  // Post clears the modified flag but keeps the text.
  EXPECT_FALSE(text.Modified());
  EXPECT_EQ(text.AsString(), "Press X to win.");
  EXPECT_EQ(text.BlobSize(), 15);

  auto read = ds.CreateBlobStream(text, TBlobStreamMode::bmRead);
  // Five zeroed bytes for a read of four leave the terminator that std::string(part) needs.
  char part[5] = {};
  // Offset 6 skips "Press ", so the next four bytes are "X to".
  read->Seek(6, SeekOrigin::kBegin);
  EXPECT_EQ(read->Read(part, 4), 4);
  EXPECT_EQ(std::string(part), "X to");
  read.reset();
  try {
    // The mode is checked when the stream is created, not at the first write.
    ds.CreateBlobStream(text, TBlobStreamMode::bmWrite);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Dataset not in edit or insert mode");
  }
  ds.Edit();
  text.SetAsString("gone");
  // Cancel undoes blob changes too, not just those of plain fields.
  ds.Cancel();
  EXPECT_EQ(text.AsString(), "Press X to win.");
}

}  // namespace
}  // namespace hf::test
