// Feeds arbitrary text to an open TEdbTable: the first line as a filter
// expression (parsed, applied and walked), every further line as
// "field=value" to Locate with, its first byte choosing the options. The
// table lives in a container made once per process. Any outcome but a crash
// or a sanitizer report is fine.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "support/temp_dir.h"
#include "tableengine/edb_database.h"
#include "tableengine/edb_table.h"

namespace {

struct Fixture {
  // Declared first and so destroyed last: the table and the database are gone before their folder
  // is.
  hf::test::TempDir dir;
  hf::TEdbDatabase db{nullptr, "FuzzDatabase"};
  hf::TEdbTable table;

  Fixture() {
    db.SetDatabaseName("fuzz");
    db.SetDatabaseFileName(dir.File("fuzz.edb"));
    db.SetPassword("580317264");
    db.Open();
    hf::TEdbTable make;
    make.SetDatabaseName("fuzz");
    make.SetTableName("konsole");
    make.FieldDefs().Add("Titel", hf::TFieldType::ftString, 40);
    make.FieldDefs().Add("System", hf::TFieldType::ftString, 20);
    make.FieldDefs().Add("Text", hf::TFieldType::ftMemo);
    make.FieldDefs().Add("Flag", hf::TFieldType::ftInteger);
    make.FieldDefs().Add("ADate", hf::TFieldType::ftFloat);
    make.FieldDefs().Add("Datum", hf::TFieldType::ftDateTime);
    make.FieldDefs().Add("Neu", hf::TFieldType::ftBoolean);
    hf::TIndexOptions noCase;
    noCase.ixCaseInsensitive = true;
    make.IndexDefs().Add("TitelIdx", "Titel;System", noCase);
    make.CreateTable();
    table.SetDatabaseName("fuzz");
    table.SetTableName("konsole");
    table.Open();
    const char* titles[] = {"Doom", "doom", "Halo", "Tekken", ""};
    // Titles differing in case, an empty one and alternating systems give filters and searches
    // both hits and misses: rows 1 and 3 are "PC", the others "XBox 360".
    for (int i = 0; i < 5; ++i)
      table.AppendRecord({hf::Variant(titles[i]), hf::Variant(i % 2 ? "PC" : "XBox 360"), hf::Variant("text"),
                          hf::Variant(i), hf::Variant(40000.5 + i), hf::Variant::FromDateTime(40000 + i),
                          hf::Variant(i % 2 == 0)});
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first call and kept for later inputs, so the cursor and the last filter text
  // carry over from one input to the next.
  static Fixture f;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream lines(text);
  std::string filter;
  std::getline(lines, filter);
  try {
    f.table.SetFilter(filter);
    f.table.SetFiltered(true);
    for (f.table.First(); !f.table.Eof(); f.table.Next()) f.table.FieldByName("Titel").AsString();
    f.table.FindFirst();
  } catch (const hf::Exception&) {
  }
  // This has a try of its own because an exception above may leave filtering switched on; the
  // searches below are meant to run with it off.
  try {
    f.table.SetFiltered(false);
  } catch (const hf::Exception&) {
  }
  std::string line;
  while (std::getline(lines, line)) {
    // An empty line has no option byte, and substr(1) on it would throw std::out_of_range outside
    // the try.
    if (line.empty()) continue;
    hf::TLocateOptions options;
    // 'a' (0x61) sets case-insensitive alone, 'b' (0x62) partial key alone, 'c' (0x63) both.
    options.loCaseInsensitive = (line[0] & 1) != 0;
    options.loPartialKey = (line[0] & 2) != 0;
    // The search starts at 1 so that an '=' used as the option byte is not taken for the
    // separator. Without a separator the rest of the line is the field list and the value is
    // empty.
    size_t eq = line.find('=', 1);
    std::string fields = line.substr(1, eq == std::string::npos ? std::string::npos : eq - 1);
    std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
    try {
      // A value with a semicolon becomes a key of two parts, split at the first one:
      // "cTitel;System=doom;PC" looks for {"doom", "PC"} in Titel and System, and "a;b;c" gives
      // "a" and "b;c".
      size_t semi = value.find(';');
      hf::Variant key = semi == std::string::npos
                            ? hf::Variant(value)
                            : hf::Variant(std::vector<hf::Variant>{hf::Variant(value.substr(0, semi)),
                                                                   hf::Variant(value.substr(semi + 1))});
      f.table.Locate(fields, key, options);
      f.table.Lookup(fields, key, "Titel;Flag");
    } catch (const hf::Exception&) {
    }
  }
  return 0;
}
