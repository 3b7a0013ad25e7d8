// Feeds arbitrary bytes to the blob directory: the first byte chooses
// between the raw image decoder and the compressed .bif file of a table that
// is then opened, its blob values read and the directory written again.
#include <cstddef>
#include <cstdint>

#include "../tableengine/memory_table_store.h"
#include "tableengine/blob_directory.h"
#include "tableengine/data_manager.h"

namespace {

std::vector<uint8_t> MakeTable(hf::test::MemoryTableStore& store) {
  hf::RIrodEzurArurodo m("t", &store);
  m.SetBlobCompression(1);
  m.CreateTable({{"Titel", hf::TblFieldType::kString, 10}, {"Text", hf::TblFieldType::kMemo}}, {}, false);
  return store.Bytes("t.dat");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    hf::TBlobDirectory d;
    try {
      d.Decode({data + 1, size - 1});
      d.Encode();
    } catch (const hf::Exception&) {
    }
    return 0;
  }
  hf::test::MemoryTableStore store;
  MakeTable(store);
  store.Bytes("t.bif").assign(data + 1, data + size);
  store.Bytes("t.bdf").assign(4096, 0x5A);
  hf::RIrodEzurArurodo table("t", &store);
  if (table.Open("") != hf::kTblOpenOk) return 0;
  for (int32_t r = 0; r < table.Blobs().RecordCount() && r < 100; ++r) {
    try {
      table.ReadBLOBValue(1, r);
    } catch (const hf::Exception&) {
    }
  }
  table.CloseTable();
  return 0;
}
