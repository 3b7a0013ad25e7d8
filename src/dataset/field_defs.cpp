/*
 * Appends definitions to a vector and finds them by scanning in insertion order, comparing names
 * without case, so the first of two equal names wins. Field lookups return references or pointers
 * into that vector, and so do index lookups; a later Add or Clear on the same list can leave them
 * dangling.
 */
#include "dataset/field_defs.h"

#include "common/ascii_case.h"

namespace hf {

DataFieldDef& TFieldDefs::Add(std::string name, TFieldType type, int size, bool required) {
  DataFieldDef def;
  def.name = std::move(name);
  def.dataType = type;
  def.size = size;
  def.required = required;
  // Taken before push_back, so the first field gets 1, and numbering restarts after Clear.
  def.fieldNo = int(items_.size()) + 1;
  items_.push_back(std::move(def));
  return items_.back();
}

const DataFieldDef* TFieldDefs::Find(const std::string& name) const {
  for (const auto& d : items_)
    if (AsciiEqualsIgnoringCase(d.name, name)) return &d;
  return nullptr;
}

const DataFieldDef& TFieldDefs::Get(const std::string& name) const {
  const DataFieldDef* d = Find(name);
  if (!d) throw EDatabaseError("Field '" + name + "' not found");
  return *d;
}

DataIndexDef& TIndexDefs::Add(std::string name, std::string fields, TIndexOptions options) {
  DataIndexDef def;
  def.name = std::move(name);
  def.fields = std::move(fields);
  def.options = options;
  items_.push_back(std::move(def));
  return items_.back();
}

const DataIndexDef* TIndexDefs::Find(const std::string& name) const {
  for (const auto& d : items_)
    if (AsciiEqualsIgnoringCase(d.name, name)) return &d;
  return nullptr;
}

const DataIndexDef* TIndexDefs::FindForFields(const std::string& fields) const {
  std::vector<std::string> wanted = SplitFieldNames(fields);
  // With no names the comparison loop would not run and the first index would match.
  if (wanted.empty()) return nullptr;
  for (const auto& d : items_) {
    std::vector<std::string> keys = SplitFieldNames(d.fields);
    // Skipping shorter indexes also keeps keys[i] in range below. For an index on "a;b", "A"
    // matches but "b" does not.
    if (keys.size() < wanted.size()) continue;
    bool match = true;
    for (size_t i = 0; i < wanted.size() && match; ++i) match = AsciiEqualsIgnoringCase(keys[i], wanted[i]);
    if (match) return &d;
  }
  return nullptr;
}

std::vector<std::string> SplitFieldNames(const std::string& names) {
  std::vector<std::string> out;
  size_t start = 0;
  // The scan ends once start passes size(), so "a;" takes one more pass with an empty part, which
  // is dropped.
  while (start <= names.size()) {
    size_t end = names.find_first_of(";,", start);
    if (end == std::string::npos) end = names.size();
    std::string part = names.substr(start, end - start);
    size_t b = part.find_first_not_of(" \t");
    size_t e = part.find_last_not_of(" \t");
    if (b != std::string::npos) out.push_back(part.substr(b, e - b + 1));
    start = end + 1;
  }
  return out;
}

}  // namespace hf
