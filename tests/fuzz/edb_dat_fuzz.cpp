// Feeds arbitrary bytes to the table engine as a table's .dat file: header
// and field header detection in every layout, the record checks, the index
// rebuild over the records, and reading every record. Any outcome but a
// crash or a sanitizer report is fine.
#include <cstddef>
#include <cstdint>

#include "../tableengine/memory_table_store.h"
#include "tableengine/data_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hf::test::MemoryTableStore store;
  store.files["t.dat"] = std::make_shared<std::vector<uint8_t>>(data, data + size);
  hf::RIrodEzurArurodo table("t", &store);
  if (table.Open("pw") != hf::kTblOpenOk) return 0;
  try {
    for (int32_t r = 0; r < table.RecordCount() && r < 1000; ++r) table.GetRecord(r);
    for (size_t i = 0; i < table.Indexes().Count(); ++i) table.Indexes().SortIndex(i, false);
  } catch (const hf::Exception&) {
  }
  table.CloseTable();
  return 0;
}
