// Filter texts through the dataset component: any text given as Filter of a
// small open table must either filter it or raise EDatabaseError, leaving the
// previous filter in force; nothing may crash, hang or leak.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "minitable/mini_table.h"
#include "minitable/table_writer.h"

namespace {

hf::TMiniTable& Table() {
  // The table is built on the first call and never deleted, so it stays usable until the exit
  // handler below has asked it for its path.
  static hf::TMiniTable* table = [] {
    // The process id keeps fuzzers running side by side out of each other's folder.
    std::string dir =
        std::filesystem::temp_directory_path().string() + "/hf_filter_fuzz_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::string path = dir + "/t.mti";
    hf::TableSchema s;
    s.fields = {{"Titel", 'S', 41}, {"Seite", 'I'}, {"Preis", 'F'},
                {"Neu", 'B'},       {"Date", 'D'},  {"Text", 'M'}};
    s.indexes = {{"Titel", {"Titel"}, 1}};
    hf::CreateTable(path, s);
    auto* t = new hf::TMiniTable;
    t->SetTableName(path);
    t->Open();
    const char* titles[] = {"ab", "ABC", "Doom", "x.y/z", ""};
    for (int i = 0; i < 5; ++i) {
      t->Append();
      t->FieldByName("Titel").SetAsString(std::string(titles[i]) + std::to_string(i));
      // Seite is set in rows 1 and 3 alone, to 7 and 21; the other rows leave it unset, so filters
      // also meet fields without a value.
      if (i % 2) t->FieldByName("Seite").SetAsInteger(i * 7);
      t->FieldByName("Preis").SetAsFloat(i * 1.5);
      t->FieldByName("Neu").SetAsBoolean(i % 2 == 0);
      t->FieldByName("Date").SetAsDateTime(40000 + i);
      t->Post();
    }
    t->SetFilter("Seite > 0");
    t->SetFiltered(true);
    // atexit takes a plain function, so the lambda cannot capture dir and derives the folder from
    // the table name instead.
    std::atexit(
        [] { std::filesystem::remove_all(std::filesystem::path(Table().TableName()).parent_path()); });
    return t;
  }();
  return *table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hf::TMiniTable& t = Table();
  std::string text(reinterpret_cast<const char*>(data), size);
  // The option bits come from the first two bytes of the filter text itself, so changing an option
  // also changes the text.
  bool options = size > 0 && (data[0] & 1);
  try {
    t.SetFilterOptions({.foCaseInsensitive = options, .foNoPartialCompare = size > 1 && (data[1] & 1)});
    t.SetFilter(text);
    int n = 0;
    for (t.First(); !t.Eof(); t.Next()) ++n;
    // The walk and RecordCount must agree on how many rows pass the filter; a difference is
    // reported as a crash.
    if (n != t.RecordCount()) __builtin_trap();
  } catch (const hf::EDatabaseError&) {
  }
  // Puts the known filter back whether or not the text was accepted, so each input starts from the
  // same one.
  t.SetFilter("Seite > 0");
  return 0;
}
