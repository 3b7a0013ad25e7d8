// The indexes of one open table: definitions, one sorted array of record
// numbers per index, and the .idx file that saves them.
//
// An index is no tree: it is the array of all record numbers in key order,
// searched by binary search over the records the entries point to (fetched
// through the table's record cache). Every table has the automatic index
// "@" + row identifier name first. Names starting with "@" are automatic,
// names starting with "$" temporary (never saved).
//
// .idx file layout:
//
//   offset  size  field
//   0       4     ChangeCounter of the table when the indexes were written
//   4       4     IndexCount, definitions that follow
//   8       8     Version, double (the table's)
//
// then per index definition:
//
//   size            field
//   256 (21)        Name, ShortString[255] (ShortString[20] at version 4.499 and below)
//   4               KeyFieldCount n
//   4 * n           field numbers: position among the field headers, -1 = row identifier
//   (n + 7) div 8   ascending flags, bit k set: key field k ascending
//   (n + 7) div 8   case-insensitive flags, bit k set: key field k without case
//   1               AllCaseInsensitive
//   1               AllDescending
//   1               Options: 1 primary, 2 unique, 4 descending, 8 case-insensitive
//                   (absent at version 2.2 and below)
//
// and, when RecordCount is above 0, per index in definition order the
// RecordCount record numbers (4 bytes each) in key order. The file ends there.
// A short, stale (ChangeCounter differs) or damaged file is never an error:
// the indexes are built again from the records.
//
// Owned by the table data manager, which holds the table lock around every
// call. Not thread-safe by itself.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tableengine/collation.h"
#include "tableengine/record_number_array.h"
#include "tableengine/table_format.h"

namespace hf {

inline constexpr uint8_t ixPrimary = 1;
inline constexpr uint8_t ixUnique = 2;
inline constexpr uint8_t ixDescending = 4;
inline constexpr uint8_t ixCaseInsensitive = 8;
inline constexpr size_t kIdxHeaderSize = 16;

struct TblIndexDef {
  std::string name;
  std::vector<int32_t> fieldNos;        // -1: the row identifier
  std::vector<uint8_t> ascendingFlags;  // (n + 7) / 8 bytes
  std::vector<uint8_t> caseInsensitiveFlags;
  bool allCaseInsensitive = false;
  bool allDescending = false;
  uint8_t options = 0;

  size_t KeyCount() const { return fieldNos.size(); }
  bool Ascending(size_t k) const { return (ascendingFlags[k / 8] >> (k % 8)) & 1; }
  bool CaseInsensitive(size_t k) const { return (caseInsensitiveFlags[k / 8] >> (k % 8)) & 1; }
  void SetFlag(std::vector<uint8_t>& flags, size_t k, bool on) {
    flags[k / 8] = on ? uint8_t(flags[k / 8] | (1u << (k % 8))) : uint8_t(flags[k / 8] & ~(1u << (k % 8)));
  }
};

// What an .idx file holds, as far as it could be read.
struct TIndexFileImage {
  bool headerOk = false;  // 16-byte header present with IndexCount above 0
  bool defsOk = false;    // every definition read and plausible
  bool arraysOk = false;  // every array present and a permutation of 0 .. RecordCount - 1
  uint32_t changeCounter = 0;
  double version = 0;
  std::vector<TblIndexDef> defs;
  std::vector<std::vector<int32_t>> arrays;
  size_t droppedAutoNames = 0;  // definitions read whose names begin with "@"
};

// Reads an .idx image; never throws for damaged bytes. `fields` bounds the
// field numbers (a definition naming a field that is not there, or one that
// cannot be indexed, counts as damage).
TIndexFileImage DecodeIndexFile(std::span<const uint8_t> bytes, const std::vector<TFieldHeader>& fields,
                                int32_t recordCount);

// Compares two record images under an index definition.
class TKeyComparer {
 public:
  TKeyComparer(const TRecordLayout& layout, const std::vector<TFieldHeader>& fields,
               std::shared_ptr<const TblCollation> collation)
      : layout_(layout), fields_(fields), collation_(std::move(collation)) {}

  // <0 when a sorts before b. With `partial`, string keys of b are compared
  // only over as many characters as a holds (a is the search value).
  int Compare(const uint8_t* a, const uint8_t* b, const TblIndexDef& def, bool partial = false) const;

 private:
  int CompareField(const uint8_t* a, const uint8_t* b, size_t field, bool noCase, bool partial) const;

  const TRecordLayout& layout_;
  const std::vector<TFieldHeader>& fields_;
  std::shared_ptr<const TblCollation> collation_;
};

class TTableIndexes {
 public:
  // Returns the image of record n; valid until the next call.
  using RecordFetch = std::function<const uint8_t*(int32_t recNo)>;
  // The OnBuildIndexesProgress seam: percent, start, finish.
  using Progress = std::function<void(double percent, bool start, bool finish)>;

  // `header`, `layout` and `fields` belong to the data manager and outlive this.
  TTableIndexes(const TTableHeader& header, const TRecordLayout& layout,
                const std::vector<TFieldHeader>& fields, RecordFetch fetch,
                std::shared_ptr<const TblCollation> collation = CurrentTblCollation());

  void SetProgress(Progress progress) { progress_ = std::move(progress); }

  size_t Count() const { return defs_.size(); }
  const TblIndexDef& Def(size_t i) const { return defs_[i]; }
  const TRecordNumberArray& Array(size_t i) const { return arrays_[i]; }
  bool Sorted(size_t i) const { return sorted_[i]; }
  void MarkUnsorted(size_t i) { sorted_[i] = false; }
  // Position of the index of that name (compared without case), or -1.
  int Find(std::string_view name) const;
  const TKeyComparer& Comparer() const { return comparer_; }

  // Fields, caseInsFields and descFields are lists of names separated by runs
  // of "," and ";". Unknown field names raise ETblException 1067.
  void AddIndex(const std::string& name, const std::string& fields, const std::string& caseInsFields,
                const std::string& descFields, uint8_t options);
  void InternalAddIndex(TblIndexDef def);
  // Returns the old position of the index.
  int DeleteIndex(const std::string& name);
  // "$_IDX_" + a number from `drawNumber` not yet used; never saved.
  std::string CreateTemporaryIndex(const std::string& fields, const std::string& descFields,
                                   const std::string& caseInsFields,
                                   const std::function<int32_t()>& drawNumber);
  void AddAutoIndexes(bool withFields);
  void Clear();
  // Keeps the definitions and empties every array (a table with no records).
  void EmptyArrays();

  void SortIndex(size_t i, bool showProgress);
  void RebuildIndexes();
  void SortUnsorted(bool showProgress);

  // Position of record recNo in index i, or -1.
  int32_t FindRecordPosition(size_t i, int32_t recNo) const;
  // Where a record with this image goes in index i.
  int32_t InsertPosition(size_t i, const uint8_t* image) const;

  // Upkeep of a record operation. `current` is the calling dataset's index
  // (or -1), always kept up to date; the others only when keepOthers is set
  // and they are sorted, else marked unsorted. Each returns the record's
  // position in the current index (-1 without one).
  //  - InsertRecord: record recNo (already counted in RecordCount) has `image`.
  //  - ChangeRecord: the fetch still yields the old image of recNo.
  //  - DeleteRecord: called before RecordCount drops; `last` = RecordCount - 1
  //    moves into recNo. Returns the moved record's new position.
  int32_t InsertRecord(int32_t recNo, const uint8_t* image, int current, bool keepOthers);
  int32_t ChangeRecord(int32_t recNo, const uint8_t* newImage, int current, bool keepOthers);
  int32_t DeleteRecord(int32_t recNo, int current, bool keepOthers);

  // Loads definitions and arrays from an .idx image (see the file comment).
  // Returns true when the file has to be written again now (it was bad or
  // missing, or its arrays were damaged under a current change counter).
  bool Load(std::span<const uint8_t> bytes);
  // The .idx image: header with `changeCounter`, the saved definitions and,
  // with records, the arrays (sorting unsorted ones first).
  std::vector<uint8_t> Save(uint32_t changeCounter);

 private:
  void QuickSort(std::vector<int32_t>& a, const TblIndexDef& def);
  bool Keep(size_t i, int current, bool keepOthers) const;

  const TTableHeader& header_;
  const TRecordLayout& layout_;
  const std::vector<TFieldHeader>& fields_;
  RecordFetch fetch_;
  TKeyComparer comparer_;
  Progress progress_;
  bool rebuilding_ = false;
  std::vector<TblIndexDef> defs_;
  std::vector<TRecordNumberArray> arrays_;
  std::vector<bool> sorted_;
};

// Splits a field list at runs of "," and ";", trimming blanks.
std::vector<std::string> SplitFieldList(std::string_view list);

}  // namespace hf
