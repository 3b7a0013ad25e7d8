// An edition's database for the tests: a password-protected container
// "hintforge.edb" in a fresh directory with the four tables the updater
// writes ("cheat", "walk", "konsole", "update"), made through TEdbTable, and
// the database component "hintforge" that names it.
#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tableengine/edb_database.h"
#include "tableengine/edb_table.h"

namespace hf::test {

inline constexpr const char* kEditionPassword = "580317264";

struct EditionField {
  const char* name;
  TFieldType type;
  int size;
};

// The fields of "cheat" and "walk" (editions 2007 on); "konsole" adds System,
// art, Datum and Datumup.
inline std::vector<EditionField> CheatFields() {
  return {{"Titel", TFieldType::ftString, 100},      {"Text", TFieldType::ftMemo, 0},
          {"ADate", TFieldType::ftFloat, 0},         {"UDate", TFieldType::ftFloat, 0},
          {"AponDate", TFieldType::ftFloat, 0},      {"UponDate", TFieldType::ftFloat, 0},
          {"Flag", TFieldType::ftInteger, 0},        {"NoteFlag", TFieldType::ftString, 10},
          {"FileFlag", TFieldType::ftString, 10},    {"FileFlag1", TFieldType::ftString, 10},
          {"Graphicflag", TFieldType::ftString, 10}, {"wieoft", TFieldType::ftInteger, 0},
          {"favorit", TFieldType::ftInteger, 0},     {"rate", TFieldType::ftInteger, 0},
          {"Seite", TFieldType::ftString, 20}};
}

inline std::vector<EditionField> KonsoleFields() {
  std::vector<EditionField> f = CheatFields();
  f.push_back({"System", TFieldType::ftString, 40});
  f.push_back({"art", TFieldType::ftString, 40});
  f.push_back({"Datum", TFieldType::ftDateTime, 0});
  f.push_back({"Datumup", TFieldType::ftDateTime, 0});
  return f;
}

inline std::vector<EditionField> UpdateFields() {
  return {{"Issue", TFieldType::ftString, 50}, {"Ok", TFieldType::ftString, 10}};
}

class EditionDatabase {
 public:
  EditionDatabase() : dir_(), db_(nullptr, "EdbDatabase1") {
    db_.SetDatabaseName("hintforge");
    db_.SetDatabaseFileName(File());
    db_.SetPassword(kEditionPassword);
    db_.Open();  // a missing file is created empty
    TIndexOptions noCase;
    noCase.ixCaseInsensitive = true;
    CreateTable("cheat", CheatFields(), {{"TitelIdx", "Titel", noCase}});
    CreateTable("walk", CheatFields(), {{"TitelIdx", "Titel", noCase}});
    CreateTable("konsole", KonsoleFields(), {{"TitelSystem", "Titel;System", noCase}});
    CreateTable("update", UpdateFields(), {});
  }
  ~EditionDatabase() {
    try {
      db_.Close();
    } catch (...) {
    }
  }

  struct Index {
    std::string name, fields;
    TIndexOptions options;
  };
  void CreateTable(const std::string& name, const std::vector<EditionField>& fields,
                   const std::vector<Index>& indexes) {
    TEdbTable t;
    t.SetDatabaseName("hintforge");
    t.SetTableName(name);
    for (const auto& f : fields) t.FieldDefs().Add(f.name, f.type, f.size);
    for (const auto& i : indexes) t.IndexDefs().Add(i.name, i.fields, i.options);
    t.CreateTable();
  }

  std::string File() const { return dir_.File("hintforge.edb"); }
  TEdbDatabase& Database() { return db_; }

 private:
  TempDir dir_;  // first in, last out: the container closes before its directory goes
  TEdbDatabase db_;
};

}  // namespace hf::test
