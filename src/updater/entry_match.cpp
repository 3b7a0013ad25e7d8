/*
 * Builds one Locate from the keys: the field names joined as "titel;system" and the values beside
 * them in the same order.
 */
#include "updater/entry_match.h"

#include "common/variant.h"
#include "dataset/field.h"

namespace hf {
std::string AsStored(const std::string& value, int size) {
  return size > 0 && value.size() > size_t(size) ? value.substr(0, size_t(size)) : value;
}

bool LocateEntry(TDataSet& edition, const std::vector<EntryKey>& keys, TLocateOptions options) {
  std::string fields;
  std::vector<Variant> values;
  for (const EntryKey& key : keys) {
    if (!fields.empty()) fields += ";";
    fields += key.field;
    TField& field = edition.FieldByName(key.field);
    // The cut depends on this edition's field: at size 5, "abcdefg" is looked for as "abcde".
    values.push_back(
        Variant(field.DataType() == TFieldType::ftString ? AsStored(key.value, field.Size()) : key.value));
  }
  return edition.Locate(fields, values.size() == 1 ? values.front() : Variant(values), options);
}

}  // namespace hf
