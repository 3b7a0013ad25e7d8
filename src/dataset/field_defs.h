// Field and index definitions of a dataset: what the underlying table holds,
// as the dataset component reads it at open (field definitions numbered from
// 1, index definitions with their key field names joined by ";").
//
// Owned by the dataset; filled by its InitFieldDefs / UpdateIndexDefs and read
// by the framework when it creates default fields.
#pragma once

#include <string>
#include <vector>

#include "dataset/db_types.h"

namespace hf {

struct DataFieldDef {
  std::string name;
  TFieldType dataType = TFieldType::ftUnknown;
  int size = 0;  // characters of a string field, else 0
  bool required = false;
  int fieldNo = 0;  // 1-based
};

class TFieldDefs {
 public:
  void Clear() { items_.clear(); }
  DataFieldDef& Add(std::string name, TFieldType type, int size = 0, bool required = false);
  int Count() const { return int(items_.size()); }
  const DataFieldDef& operator[](int i) const { return items_[size_t(i)]; }
  DataFieldDef& operator[](int i) { return items_[size_t(i)]; }
  // Case-insensitive; nullptr when missing.
  const DataFieldDef* Find(const std::string& name) const;
  // Raises "Field 'x' not found".
  const DataFieldDef& Get(const std::string& name) const;
  std::vector<DataFieldDef>::const_iterator begin() const { return items_.begin(); }
  std::vector<DataFieldDef>::const_iterator end() const { return items_.end(); }

 private:
  std::vector<DataFieldDef> items_;
};

struct TIndexOptions {
  bool ixPrimary = false;
  bool ixUnique = false;
  bool ixDescending = false;
  bool ixCaseInsensitive = false;
  bool operator==(const TIndexOptions&) const = default;
};

struct DataIndexDef {
  std::string name;
  std::string fields;         // key field names joined by ";"
  std::string caseInsFields;  // names with a case-insensitive key part
  std::string descFields;     // names with a descending key part
  TIndexOptions options;
};

class TIndexDefs {
 public:
  void Clear() { items_.clear(); }
  DataIndexDef& Add(std::string name, std::string fields, TIndexOptions options);
  int Count() const { return int(items_.size()); }
  const DataIndexDef& operator[](int i) const { return items_[size_t(i)]; }
  // Case-insensitive; nullptr when missing.
  const DataIndexDef* Find(const std::string& name) const;
  // The first index whose leading key fields are `fields` in order (names
  // split at ";" and ",", compared without case); nullptr when none.
  const DataIndexDef* FindForFields(const std::string& fields) const;
  std::vector<DataIndexDef>::const_iterator begin() const { return items_.begin(); }
  std::vector<DataIndexDef>::const_iterator end() const { return items_.end(); }

 private:
  std::vector<DataIndexDef> items_;
};

// Splits "a;b, c" into trimmed names; empty parts are dropped.
std::vector<std::string> SplitFieldNames(const std::string& names);

}  // namespace hf
