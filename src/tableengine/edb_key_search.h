// Key operations of the table dataset: the search behind Locate, Lookup,
// filters and master links.
//
// A key operation holds a field (its position among the field headers, -1
// for the row identifier), an operator, the case-insensitive and partial
// flags and a value buffer: a record image in which the key value sits at
// the field's offset in the field's stored form, with the field's null flag.
// Values are compared with the comparison of the table's indexes (so a
// located record is found in the order the indexes keep); null equals null
// and is smaller than any value. "like" works on string and blob fields:
// "%" matches any run of characters, "_" one character.
//
//   TEdbKeySearch search(table);
//   std::vector<TEdbKeyOperation> keys = {search.PrepareValueBuffer(0, TEdbSearchOp::kEqual, "Doom", false,
//   true, false)}; int row = search.LocateRecord(keys, visibleRecNos, positionOf);
//
// Works on one open table under its lock; raises hf::Exception with the
// engine's texts and EConvertError for a value that does not fit its field.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tableengine/data_manager.h"
#include "tableengine/record_number_array.h"

namespace hf {

enum class TEdbSearchOp {
  kEqual,
  kNotEqual,
  kGreaterOrEqual,
  kLessOrEqual,
  kGreater,
  kLess,
  kLike,
  kNotLike
};

struct TEdbKeyOperation {
  int32_t fieldNo = -1;  // position among the field headers; -1 the row identifier
  TEdbSearchOp op = TEdbSearchOp::kEqual;
  bool caseInsensitive = false;
  bool partial = false;        // string keys match as a prefix
  std::vector<uint8_t> value;  // record image holding the key (and its null flag)
  std::string pattern;         // the text of a like operation
  bool isNull = false;
  TblIndexDef def;  // the comparison: this one field, the key's case rule
};

class TEdbKeySearch {
 public:
  explicit TEdbKeySearch(RIrodEzurArurodo& table) : table_(table), nullImage_(table.NewRecordImage()) {}

  // The field position of a name (without case; the row identifier's name
  // gives -1), or -2 when the table has no such field.
  int32_t FieldNoOf(const std::string& name) const;

  // Converts `text` into the field's stored form. `isNull` makes a null key.
  // Like operators on a field that is neither string nor blob fail with the
  // PrepareValueBuffer message; other fields that hold no value in the record
  // cannot be compared.
  TEdbKeyOperation PrepareValueBuffer(int32_t fieldNo, TEdbSearchOp op, const std::string& text, bool isNull,
                                      bool caseInsensitive, bool partial) const;
  // The same into an existing key operation, reusing its buffers (a dataset
  // locating again and again keeps its keys).
  void PrepareValueBuffer(TEdbKeyOperation& key, int32_t fieldNo, TEdbSearchOp op, const std::string& text,
                          bool isNull, bool caseInsensitive, bool partial) const;

  // Whether record `recNo` (image `image`) satisfies the key operation.
  bool IsRecordMatches(const uint8_t* image, int32_t recNo, const TEdbKeyOperation& key) const;

  // The record numbers of the whole table that satisfy `key`, in record
  // number order (through a serving index for an equality, else by testing
  // every record).
  std::vector<int32_t> MatchingRecords(const TEdbKeyOperation& key) const;

  // The index that serves an equality on `key`: its leading field is the key
  // field, it has no descending field and, for a string field, its case
  // rule is the key's. -1 when none.
  int ServingIndex(const TEdbKeyOperation& key) const;

  // Finds the record that matches every key and comes first in the
  // dataset's order: `visible` holds the record numbers the dataset shows in
  // its order, `positionOf` gives a record's position there (-1 when it is
  // not shown). Returns the record's position in `visible`, or -1.
  int LocateRecord(const std::vector<TEdbKeyOperation>& keys, const TRecordNumberArray& visible,
                   const std::function<int(int32_t recNo)>& positionOf) const;

 private:
  int CompareKey(const uint8_t* image, const TEdbKeyOperation& key) const;
  bool LikeMatches(const std::string& value, const TEdbKeyOperation& key) const;
  // [first, last) of the run of index `index` that equals the key.
  std::pair<size_t, size_t> IndexRun(int index, const TEdbKeyOperation& key) const;

  RIrodEzurArurodo& table_;
  std::vector<uint8_t> nullImage_;  // a record with every field null
};

// Whether `text` matches the like pattern (% any run, _ one character).
bool LikePatternMatches(std::string_view text, std::string_view pattern, bool caseInsensitive);

}  // namespace hf
