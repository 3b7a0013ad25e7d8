// The table of cheats the dataset tests share (titles with a page number and
// a date), walks over it in both directions, and a link that asks for a
// window of records like a grid.
#pragma once

#include <string>
#include <vector>

#include "dataset/data_source.h"
#include "mem_data_set.h"

namespace hf::test {

// A table of titles with a page number and a date.
inline void DefineCheats(TMemDataSet& ds) {
  ds.AddFieldDef("Titel", TFieldType::ftString, 20);
  ds.AddFieldDef("Seite", TFieldType::ftInteger);
  ds.AddFieldDef("Date", TFieldType::ftDateTime);
}

inline void Fill(TMemDataSet& ds, int count) {
  for (int i = 1; i <= count; ++i) ds.AppendRecord({Variant("T" + std::to_string(i)), Variant(i)});
}

inline std::vector<std::string> WalkForward(TDataSet& ds) {
  std::vector<std::string> out;
  ds.First();
  while (!ds.Eof()) {
    out.push_back(ds.FieldByName("Titel").AsString());
    ds.Next();
  }
  return out;
}

inline std::vector<std::string> WalkBackward(TDataSet& ds) {
  std::vector<std::string> out;
  ds.Last();
  while (!ds.Bof()) {
    out.push_back(ds.FieldByName("Titel").AsString());
    ds.Prior();
  }
  return out;
}

// A link that asks for a window of several records, like a grid.
class GridLink : public TDataLink {
 public:
  int activeChanges = 0, dataChanges = 0, recordChanges = 0;
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    int saved = ActiveRecord();
    for (int r = 0; r < RecordCount(); ++r) {
      SetActiveRecord(r);
      out.push_back(DataSet()->FieldByName("Titel").AsString());
    }
    SetActiveRecord(saved);
    return out;
  }

 protected:
  void ActiveChanged() override { ++activeChanges; }
  void DataSetChanged() override { ++dataChanges; }
  void RecordChanged(TField*) override { ++recordChanges; }
};

}  // namespace hf::test
