// Feeds arbitrary bytes to the index file reader of a small fixed table:
// definitions, field numbers, arrays and the rebuild of what is damaged.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/exception.h"
#include "tableengine/table_indexes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hf;
  static const std::vector<TFieldHeader> fields = {{"Titel", uint8_t(TblFieldType::kString), 9, false},
                                                   {"N", uint8_t(TblFieldType::kInteger), 4, false},
                                                   {"Text", uint8_t(TblFieldType::kMemo), 0, false}};
  static const TRecordLayout layout(fields, 4.5);
  TTableHeader header;
  header.rowIdFieldName = "id1";
  header.fieldCount = 3;
  header.recordCount = 5;
  // The first input byte serves twice: it picks a change counter of 0 to 2 here and is still the
  // first byte of the index data below.
  header.changeCounter = size > 0 ? data[0] % 3 : 0;
  std::vector<std::vector<uint8_t>> records(5, std::vector<uint8_t>(layout.RecordSize(), 0));
  for (int r = 0; r < 5; ++r) {
    // Titles start at offset 0 and rise with the record number ("abcde", "bcde", down to "e"),
    // while the row ids fall from 5 to 1, so the two orders are opposite.
    std::memcpy(records[size_t(r)].data(), "abcde" + r, 5 - size_t(r));
    layout.SetRowId(records[size_t(r)].data(), 5 - r);
  }
  // A record number outside 0 to 4 makes at() throw std::out_of_range, which the catch below does
  // not take, so it ends the run.
  TTableIndexes indexes(header, layout, fields, [&](int32_t n) { return records.at(size_t(n)).data(); });
  try {
    indexes.Load({data, size});
    indexes.Save(header.changeCounter);
  } catch (const Exception&) {
  }
  return 0;
}
