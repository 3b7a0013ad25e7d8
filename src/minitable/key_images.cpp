/*
 * Packs the key fields of records into one growing byte array and restores them by record number.
 * The constructor fixes the list of fields kept, Add appends an image per live record, and Unpack
 * walks the same list to read one back. The bytes carry no field numbers or lengths, so both walks
 * must keep the same field order and the same length rules.
 */
#include "minitable/key_images.h"

#include <algorithm>
#include <cstring>

#include "platform/large_page_memory.h"

namespace hf {

KeyImages::KeyImages(const TableDefinition& def, int32_t records) : def_(def), records_(records) {
  // Marking by field number keeps a field shared by several indexes once, and in ascending order.
  std::vector<bool> keyed(def.fields.size(), false);
  for (const TIndexDef& x : def.indexes)
    for (int k = 0; k < x.keyCount; ++k) keyed[size_t(x.keyFields[size_t(k)])] = true;
  for (size_t f = 0; f < keyed.size(); ++f)
    if (keyed[f]) keyFields_.push_back(int(f));
  free_.reserve(size_t(records));
  ReserveOnLargePages(start_, size_t(records) + 1);
  start_.push_back(0);
}

void KeyImages::Add(const uint8_t* record, bool free) {
  free_.push_back(free);
  if (!free) {
    ++live_;
    for (int f : keyFields_) {
      const uint8_t presence = record[f];
      bytes_.push_back(presence);
      if (presence != 1) continue;
      const TFieldDef& field = def_.fields[size_t(f)];
      const uint8_t* value = record + field.offset;
      if (field.type == 'S') {
        const size_t limit = size_t(std::max(field.size - 1, 0));
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(value, 0, limit));
        bytes_.insert(bytes_.end(), value, end ? end : value + limit);
        bytes_.push_back(0);
      } else {
        bytes_.insert(bytes_.end(), value, value + field.size);
      }
    }
  }
  // A free record adds no bytes, so its start equals the next record's; callers test Free before
  // Unpack.
  start_.push_back(bytes_.size());
  // For example, 20480 bytes after 1024 records make 20 each, so 10000 records reserve 250000, a
  // quarter to spare.
  if (Count() == kSampleRecords && records_ > kSampleRecords)
    ReserveOnLargePages(bytes_, bytes_.size() / kSampleRecords * size_t(records_) * 5 / 4);
}

void KeyImages::Unpack(int32_t n, uint8_t* record) const {
  const uint8_t* p = bytes_.data() + start_[size_t(n)];
  for (int f : keyFields_) {
    const uint8_t presence = *p++;
    record[f] = presence;
    if (presence != 1) continue;
    const TFieldDef& field = def_.fields[size_t(f)];
    const size_t length =
        field.type == 'S' ? std::strlen(reinterpret_cast<const char*>(p)) + 1 : size_t(field.size);
    // A text of size 0 keeps its zero, which the record has no room for.
    std::memcpy(record + field.offset, p, std::min(length, size_t(field.size)));
    p += length;
  }
}

}  // namespace hf
