// KeyImages: the key fields of every record of a table, packed one after the
// other, for the check of the indexes at open (db_engine_check.cpp). It
// compares any two records in key order without a copy of the data file: a
// record keeps its presence bytes and the values an index keys on, a text
// only up to its end, so a table of 165-byte records with 25-byte titles
// needs about a fifth of its data file's size in memory, filled as the file
// is read through once.
//
// Packed image of a live record, for each key field (the fields any index
// keys on, in field number order):
//   1 byte     the presence byte
//   then, when it is 1, the value: for a text ("S") its bytes up to its
//              terminating zero (at most size - 1 of them) and a zero; for
//              any other type its `size` bytes as stored
// A free record keeps nothing but its mark.
//
// Unpack writes an image back into a record buffer at the record's own
// offsets, as far as a key comparison reads it (the presence bytes of the
// key fields and the values they say are there); the other bytes of the
// buffer are left as they were. A text stored without a zero within its
// size - 1 bytes compares as before: both forms end there.
//
// Owned by the check for its run; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "minitable/table_definition.h"

namespace hf {

class KeyImages {
 public:
  // For `records` records of a table defined by `def` (which must outlive this).
  KeyImages(const TableDefinition& def, int32_t records);

  // Adds the next record (number Count()).
  void Add(const uint8_t* record, bool free);
  int32_t Count() const { return int32_t(free_.size()); }
  int32_t LiveCount() const { return live_; }
  bool Free(int32_t n) const { return free_[size_t(n)]; }
  // REQUIRES: 0 <= n < Count(); `record` holds the table's record length.
  void Unpack(int32_t n, uint8_t* record) const;
  // Bring where record n's image starts, and then the image itself, towards
  // the processor ahead of its Unpack: the check unpacks in key order, all
  // over this memory, and would otherwise wait for it on nearly every record.
  // REQUIRES: 0 <= n < Count().
  void PrefetchStart(int32_t n) const { __builtin_prefetch(&start_[size_t(n)]); }
  void PrefetchImage(int32_t n) const { __builtin_prefetch(bytes_.data() + start_[size_t(n)]); }

 private:
  // How many records are packed before the room for the rest is estimated
  // from them.
  static constexpr int32_t kSampleRecords = 1024;

  const TableDefinition& def_;
  int32_t records_;
  std::vector<int> keyFields_;  // field numbers, ascending
  std::vector<uint8_t> bytes_;  // the packed images, one after the other
  std::vector<size_t> start_;   // where record n's image starts; one more entry at the end
  std::vector<bool> free_;
  int32_t live_ = 0;
};

}  // namespace hf
