/*
 * Keeps a table's indexes in memory and converts them to and from the .idx image. An index is a
 * definition, an array of record numbers in key order and a flag that says whether the array is
 * current; the three lists run in parallel, so position i means the same index in each. Load fills
 * them from the file or builds default indexes, record edits either patch an array or clear its
 * flag, and SortIndex rebuilds a cleared one on demand. Ordering goes through
 * TKeyComparer::Compare. Insertion expects the header's record count to include the new record,
 * deletion expects it to include the old one still.
 */
#include "tableengine/table_indexes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/ascii_case.h"
#include "common/byte_order.h"
#include "common/exception.h"
#include "platform/large_page_memory.h"
#include "tableengine/tbl_exception.h"

namespace hf {

namespace {

// In days, about 0.86 ms. Timestamps one millisecond apart differ by about 1.16e-8 days, so they
// still compare as different.
constexpr double kDateTolerance = 1e-8;
constexpr int32_t kDateDelta = 693594;  // days from 0001-01-01 (day 1) to 1899-12-30
constexpr double kMsPerDay = 86400000.0;

// Orders by comparison because a subtraction could overflow, for example with -2147483648 and 1 in
// 32 bits.
template <typename T>
int Sign(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Treats a difference below the tolerance as equality, so rounding from the division by the day
// length does not separate equal timestamps.
int CompareDates(double x, double y) {
  if (std::fabs(x - y) < kDateTolerance) return 0;
  return x < y ? -1 : 1;
}

// Returns a view into the record, not a copy, so it is valid only as long as those bytes are. A
// value without a terminator ends at the field size.
std::string_view AnsiText(const uint8_t* p, size_t size) {
  const char* s = reinterpret_cast<const char*>(p);
  return {s, strnlen(s, size)};
}

// Stops at the first zero unit or when fewer than two bytes remain, so an odd last byte is
// ignored.
std::u16string WideText(const uint8_t* p, size_t size) {
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) {
    char16_t c = char16_t(GetU16(p + i));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

}  // namespace

// Splits at commas and semicolons and trims spaces; blank items vanish instead of becoming empty
// names. " Name ; ;City" gives "Name" and "City": the item between the semicolons is a single
// space and is dropped.
std::vector<std::string> SplitFieldList(std::string_view list) {
  std::vector<std::string> names;
  size_t i = 0;
  while (i < list.size()) {
    size_t end = list.find_first_of(",;", i);
    if (end == std::string_view::npos) end = list.size();
    std::string_view item = list.substr(i, end - i);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty()) names.emplace_back(item);
    // Skips a whole run of separators; npos means that only separators were left, or nothing.
    i = list.find_first_not_of(",;", end);
    if (i == std::string_view::npos) break;
  }
  return names;
}

// ---------------------------------------------------------------------------
// Key comparison

int TKeyComparer::CompareField(const uint8_t* a, const uint8_t* b, size_t field, bool noCase,
                               bool partial) const {
  const TFieldHeader& f = fields_[field];
  size_t off = layout_.FieldOffset(field);
  const uint8_t* x = a + off;
  const uint8_t* y = b + off;
  // A negative size from a header counts as zero, which makes a text value empty instead of
  // turning into a huge length.
  size_t size = size_t(std::max(f.size, 0));
  switch (TblFieldType(f.dataType)) {
    case TblFieldType::kString: {
      std::string_view sa = AnsiText(x, size);
      std::string_view sb = AnsiText(y, size);
      // Only b is shortened, so a partial search must pass the search key as a. With "Smi" as a,
      // "Smith" in b is cut to "Smi" and matches; with the two exchanged it would not.
      if (partial && sb.size() > sa.size()) sb = sb.substr(0, sa.size());
      return collation_->Compare(sa, sb, noCase);
    }
    case TblFieldType::kWideString: {
      std::u16string wa = WideText(x, size);
      std::u16string wb = WideText(y, size);
      if (partial && wb.size() > wa.size()) wb.resize(wa.size());
      return CompareWide(wa, wb, noCase);
    }
    case TblFieldType::kSmallint:
      return Sign(GetI16(x), GetI16(y));
    case TblFieldType::kInteger:
    case TblFieldType::kAutoInc:
      return Sign(GetI32(x), GetI32(y));
    case TblFieldType::kWord:
      return Sign(GetU16(x), GetU16(y));
    case TblFieldType::kLargeint:
      return Sign(GetI64(x), GetI64(y));
    // The eight bytes are ordered as one signed 64-bit integer.
    case TblFieldType::kBCD:
      return Sign(GetI64(x), GetI64(y));
    case TblFieldType::kBoolean:
      if (x[0] == y[0]) return 0;
      return x[0] != 0 ? 1 : -1;
    case TblFieldType::kFloat:
    case TblFieldType::kCurrency:
      return Sign(GetF64(x), GetF64(y));
    // Day numbers below 1 are raised to 1, so zero and negative dates all compare equal to
    // 0001-01-01.
    case TblFieldType::kDate: {
      int32_t dx = std::max(GetI32(x), 1);
      int32_t dy = std::max(GetI32(y), 1);
      return CompareDates(double(dx) - kDateDelta, double(dy) - kDateDelta);
    }
    case TblFieldType::kTime:
      return Sign(GetI32(x), GetI32(y));
    case TblFieldType::kDateTime:
      // Milliseconds become days before the comparison, since the tolerance is expressed in days.
      return CompareDates(GetF64(x) / kMsPerDay - kDateDelta, GetF64(y) / kMsPerDay - kDateDelta);
    // Types without an ordering compare as equal, which leaves the decision to the next key field.
    default:
      return 0;
  }
}

// Walks the key fields in order and lets the first difference decide; 0 means that all of them are
// equal. A field number of -1 stands for the row identifier, which lies in the record trailer and
// has no field header.
int TKeyComparer::Compare(const uint8_t* a, const uint8_t* b, const TblIndexDef& def, bool partial) const {
  for (size_t k = 0; k < def.fieldNos.size(); ++k) {
    int32_t field = def.fieldNos[k];
    int result;
    if (field < 0) {
      result = Sign(layout_.RowId(a), layout_.RowId(b));
      if (result != 0) return result;  // the row identifier is always ascending
      continue;
    }
    bool nullA = layout_.IsNull(a, size_t(field));
    bool nullB = layout_.IsNull(b, size_t(field));
    if (nullA || nullB) {
      // A null sorts before every value and two nulls are equal. The reversal below applies to
      // nulls too, so they come last in a descending key: null against 5 gives -1, then 1.
      result = nullA == nullB ? 0 : (nullA ? -1 : 1);
    } else {
      result = CompareField(a, b, size_t(field), def.CaseInsensitive(k) || def.allCaseInsensitive, partial);
    }
    if (result != 0) {
      // Either flag reverses the result, and both together reverse it just once.
      if (!def.Ascending(k) || def.allDescending) result = -result;
      return result;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// .idx image

TIndexFileImage DecodeIndexFile(std::span<const uint8_t> bytes, const std::vector<TFieldHeader>& fields,
                                int32_t recordCount) {
  // The three ok flags are set in stages, and each early return leaves the later ones false. Load
  // can therefore keep good definitions even when the arrays behind them are damaged.
  TIndexFileImage image;
  if (bytes.size() < kIdxHeaderSize) return image;
  ByteReader r(bytes);
  image.changeCounter = r.U32();
  int32_t count = r.I32();
  image.version = r.F64();
  if (count <= 0) return image;
  image.headerOk = true;
  double version = image.version;
  // The name width follows the version stored in the .idx image itself, not the one in the table
  // header.
  size_t nameCapacity = NameCapacity(version);
  // An upper bound that keeps a damaged key count from driving the loop below. A table with 3
  // stored fields allows 4 * 4 * 10 = 160 keys.
  int64_t maxKeys = (int64_t(fields.size()) + 1) * (int64_t(fields.size()) + 1) * 10;
  try {
    for (int32_t i = 0; i < count; ++i) {
      TblIndexDef def;
      auto nameField = r.Bytes(nameCapacity + 1);
      if (nameField[0] == 0 || nameField[0] > nameCapacity) return image;
      def.name.assign(reinterpret_cast<const char*>(nameField.data() + 1), nameField[0]);
      // Counted before the rest of the definition is checked, so the count is useful even if
      // decoding stops here. Load uses it to decide which automatic indexes to build.
      if (def.name[0] == '@') ++image.droppedAutoNames;
      int32_t n = r.I32();
      if (n < 1 || n > maxKeys) return image;
      for (int32_t k = 0; k < n; ++k) {
        int32_t f = r.I32();
        // -1 is the row identifier; other values must be valid positions in the field list,
        // because the comparer uses them as subscripts without a check.
        if (f < -1 || f >= int32_t(fields.size())) return image;
        if (f >= 0 && !IsIndexableFieldType(fields[size_t(f)].dataType)) return image;
        def.fieldNos.push_back(f);
      }
      size_t flagBytes = (size_t(n) + 7) / 8;
      auto asc = r.Bytes(flagBytes);
      def.ascendingFlags.assign(asc.begin(), asc.end());
      auto ci = r.Bytes(flagBytes);
      def.caseInsensitiveFlags.assign(ci.begin(), ci.end());
      def.allCaseInsensitive = r.U8() != 0;
      def.allDescending = r.U8() != 0;
      if (version > 2.2) def.options = r.U8();
      image.defs.push_back(std::move(def));
    }
  } catch (const EConvertError&) {
    return image;  // the file ended early
  }
  image.defsOk = true;
  if (recordCount <= 0) {
    image.arraysOk = true;
    return image;
  }
  // Checked before any array is allocated, and by division so that no product can overflow. Two
  // indexes over 100 records need 800 bytes; with 799 left, 799 / 4 = 199 and 199 / 2 = 99, which
  // is below 100.
  if (r.Remaining() / 4 / size_t(count) < size_t(recordCount)) return image;
  std::vector<uint8_t> seen;
  for (int32_t i = 0; i < count; ++i) {
    std::vector<int32_t> a;
    ResizeOnLargePages(a, static_cast<size_t>(recordCount));
    ResizeOnLargePages(seen, size_t(recordCount));
    // The buffer is shared by all indexes, so the marks of the previous one must be cleared first.
    std::fill(seen.begin(), seen.end(), 0);
    for (auto& v : a) {
      v = r.I32();
      // With recordCount entries, all in range and none repeated, the array must hold every record
      // number exactly once.
      if (v < 0 || v >= recordCount || seen[size_t(v)]) return image;
      seen[size_t(v)] = 1;
    }
    image.arrays.push_back(std::move(a));
  }
  image.arraysOk = true;
  return image;
}

// ---------------------------------------------------------------------------
// Index set

TTableIndexes::TTableIndexes(const TTableHeader& header, const TRecordLayout& layout,
                             const std::vector<TFieldHeader>& fields, RecordFetch fetch,
                             std::shared_ptr<const TblCollation> collation)
    : header_(header),
      layout_(layout),
      fields_(fields),
      fetch_(std::move(fetch)),
      comparer_(layout, fields, std::move(collation)) {}

// Returns the position of the first name that matches without regard to ASCII case, or -1.
int TTableIndexes::Find(std::string_view name) const {
  for (size_t i = 0; i < defs_.size(); ++i) {
    if (AsciiEqualsIgnoringCase(defs_[i].name, name)) return int(i);
  }
  return -1;
}

void TTableIndexes::Clear() {
  defs_.clear();
  arrays_.clear();
  sorted_.clear();
}

// Keeps the definitions but marks the empty arrays as current. That holds only for a table without
// records, since SortIndex skips whatever is marked as sorted.
void TTableIndexes::EmptyArrays() {
  for (auto& a : arrays_) a.clear();
  sorted_.assign(defs_.size(), true);
}

// Turns field names into field numbers and per-key flag bits, then hands the definition to
// InternalAddIndex, which checks, stores and sorts it. Names in caseInsFields and descFields that
// are not key fields have no effect.
void TTableIndexes::AddIndex(const std::string& name, const std::string& fieldList,
                             const std::string& caseInsFields, const std::string& descFields,
                             uint8_t options) {
  auto names = SplitFieldList(fieldList);
  auto caseIns = SplitFieldList(caseInsFields);
  auto desc = SplitFieldList(descFields);
  auto inList = [](const std::vector<std::string>& list, const std::string& n) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& x) { return AsciiEqualsIgnoringCase(x, n); });
  };
  TblIndexDef def;
  def.name = name;
  def.options = options;
  def.allDescending = (options & ixDescending) != 0;
  def.allCaseInsensitive = (options & ixCaseInsensitive) != 0;
  // One bit per key field, rounded up to whole bytes: 8 keys take 1 byte, 9 take 2.
  size_t flagBytes = (names.size() + 7) / 8;
  def.ascendingFlags.assign(flagBytes, 0);
  def.caseInsensitiveFlags.assign(flagBytes, 0);
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string& n = names[k];
    // -2 means not found, because -1 is already taken by the row identifier. The row identifier's
    // name is tried before the stored fields.
    int32_t fieldNo = -2;
    if (AsciiEqualsIgnoringCase(n, header_.rowIdFieldName)) {
      fieldNo = -1;
    } else {
      for (size_t f = 0; f < fields_.size(); ++f) {
        if (AsciiEqualsIgnoringCase(fields_[f].name, n)) {
          fieldNo = int32_t(f);
          break;
        }
      }
    }
    if (fieldNo == -2) throw ETblException(kTblIndexFieldNotFound, "", n);
    def.fieldNos.push_back(fieldNo);
    bool descending = (options & ixDescending) != 0 || inList(desc, n);
    // Ignoring case is recorded for string fields only. The test for fieldNo >= 0 must come before
    // the subscript, since the row identifier has no entry in fields_.
    bool noCase = ((options & ixCaseInsensitive) != 0 || inList(caseIns, n)) && fieldNo >= 0 &&
                  IsStringFieldType(fields_[size_t(fieldNo)].dataType);
    def.SetFlag(def.ascendingFlags, k, !descending);
    def.SetFlag(def.caseInsensitiveFlags, k, noCase);
  }
  InternalAddIndex(std::move(def));
}

// Every check runs before the lists are touched, so a refused definition leaves the set of indexes
// as it was.
void TTableIndexes::InternalAddIndex(TblIndexDef def) {
  const std::string prefix = "Error in RIrodEzurArurodo.InternalAddIndex - ";
  if (def.name.empty()) throw Exception(prefix + "name is empty.");
  if (def.name.size() > 255 || (header_.version <= 4.49 && def.name.size() > 20))
    throw Exception(prefix + "name length > ." + "253");
  if (def.fieldNos.empty()) throw Exception(prefix + "empty field name list");
  if (def.ascendingFlags.size() < (def.fieldNos.size() + 7) / 8)
    throw Exception(prefix + "empty sort orders list");
  // Gives both flag lists the same length; added bits are zero, which means case-sensitive.
  def.caseInsensitiveFlags.resize(def.ascendingFlags.size(), 0);
  if (Find(def.name) >= 0) throw Exception(prefix + "index \"" + def.name + "\" already exists!");
  for (int32_t f : def.fieldNos) {
    if (f >= 0 && (size_t(f) >= fields_.size() || !IsIndexableFieldType(fields_[size_t(f)].dataType)))
      throw Exception(prefix + "unsupported field type!");
  }
  // The three lists must grow together. The flag starts as false because SortIndex would otherwise
  // return without filling the new array.
  defs_.push_back(std::move(def));
  arrays_.emplace_back();
  sorted_.push_back(false);
  SortIndex(defs_.size() - 1, true);
}

// Returns the former position of the index; those behind it move down by one, so positions held by
// a caller must be adjusted. The only remaining index cannot be deleted.
int TTableIndexes::DeleteIndex(const std::string& name) {
  if (name.empty()) throw Exception("Error in RIrodEzurArurodo.DeleteIndex - name is empty.");
  int i = Find(name);
  if (i < 0) throw Exception("Error in RIrodEzurArurodo.DeleteIndex - index \"" + name + "\" doesn't exist!");
  if (defs_.size() == 1) throw Exception("RIrodEzurArurodo.DeleteIndex - last index deleted!");
  defs_.erase(defs_.begin() + i);
  arrays_.erase(arrays_.begin() + i);
  sorted_.erase(sorted_.begin() + i);
  return i;
}

// Draws numbers until the name is free. The leading "$" is what makes Save leave the index out of
// the file. AddIndex takes the case-insensitive list before the descending one, the reverse of the
// order here.
std::string TTableIndexes::CreateTemporaryIndex(const std::string& fields, const std::string& descFields,
                                                const std::string& caseInsFields,
                                                const std::function<int32_t()>& drawNumber) {
  std::string name;
  do {
    name = "$_IDX_" + std::to_string(drawNumber());
  } while (Find(name) >= 0);
  AddIndex(name, fields, caseInsFields, descFields, 0);
  return name;
}

// Makes a unique index on the row identifier and, on request, one for each indexable stored field.
// A string field gets two: "City" yields "@@City" without regard to case and "@City" with it.
void TTableIndexes::AddAutoIndexes(bool withFields) {
  AddIndex("@" + header_.rowIdFieldName, header_.rowIdFieldName, "", "", ixUnique);
  if (!withFields) return;
  for (const auto& f : fields_) {
    if (IsBlobFieldType(f.dataType) || f.dataType == uint8_t(TblFieldType::kBytes)) continue;
    if (!IsIndexableFieldType(f.dataType)) continue;
    if (IsStringFieldType(f.dataType)) AddIndex("@@" + f.name, f.name, f.name, "", ixCaseInsensitive);
    AddIndex("@" + f.name, f.name, "", "", 0);
  }
}

// ---------------------------------------------------------------------------
// Sorting and searching

void TTableIndexes::QuickSort(std::vector<int32_t>& a, const TblIndexDef& def) {
  std::vector<uint8_t> pivot(layout_.RecordSize());
  struct Range {
    int64_t l, r;
  };
  std::vector<Range> stack;
  if (a.size() > 1) stack.push_back({0, int64_t(a.size()) - 1});
  while (!stack.empty()) {
    Range range = stack.back();
    stack.pop_back();
    int64_t l = range.l;
    int64_t r = range.r;
    while (l < r) {
      int64_t i = l;
      int64_t j = r;
      // The pivot is copied because the swaps move its entry and the scans fetch other records
      // while still comparing with it.
      std::memcpy(pivot.data(), fetch_(a[size_t((l + r) / 2)]), pivot.size());
      do {
        while (comparer_.Compare(fetch_(a[size_t(i)]), pivot.data(), def) < 0) ++i;
        while (comparer_.Compare(fetch_(a[size_t(j)]), pivot.data(), def) > 0) --j;
        // Equal positions also pass, so that i and j step past each other and the loop ends. Both
        // scans stop at keys equal to the pivot, which keeps them inside the range.
        if (i <= j) {
          std::swap(a[size_t(i)], a[size_t(j)]);
          ++i;
          --j;
        }
      } while (i <= j);
      // Continue with the smaller part and keep the larger one for later, so
      // the pending list stays logarithmic.
      if (j - l < r - i) {
        if (i < r) stack.push_back({i, r});
        r = j;
      } else {
        if (l < j) stack.push_back({l, j});
        l = i;
      }
    }
  }
}

// Does nothing for an index marked as sorted, so a caller forces a rebuild by clearing the flag
// first. The array is built anew from the numbers 0 to recordCount - 1, hence the header's count
// must be up to date.
void TTableIndexes::SortIndex(size_t i, bool showProgress) {
  if (sorted_[i]) return;
  sorted_[i] = true;
  // During RebuildIndexes the single sorts stay silent, so the user sees one progress run instead
  // of one per index.
  bool show = showProgress && !rebuilding_ && progress_;
  if (show) progress_(0, true, false);
  std::vector<int32_t> a(size_t(std::max(header_.recordCount, 0)));
  for (size_t n = 0; n < a.size(); ++n) a[n] = int32_t(n);
  QuickSort(a, defs_[i]);
  arrays_[i].Assign(a);
  if (show) progress_(100, false, true);
}

void TTableIndexes::RebuildIndexes() {
  for (size_t i = 0; i < defs_.size(); ++i) sorted_[i] = false;
  if (progress_) progress_(0, true, false);
  rebuilding_ = true;
  try {
    for (size_t i = 0; i < defs_.size(); ++i) SortIndex(i, true);
  } catch (...) {
    // Without this reset, later single sorts would never show progress again after a failed
    // rebuild.
    rebuilding_ = false;
    throw;
  }
  rebuilding_ = false;
  if (progress_) progress_(100, false, true);
}

void TTableIndexes::SortUnsorted(bool showProgress) {
  for (size_t i = 0; i < defs_.size(); ++i) SortIndex(i, showProgress);
}

// Binary search for the place where a record belongs; the array must be sorted. It stops at the
// first equal key it meets, so the result may lie anywhere in a run of duplicates. For keys 10,
// 20, 20, 30 a new 20 gets position 2, and 25 gets 3.
int32_t TTableIndexes::InsertPosition(size_t i, const uint8_t* image) const {
  const auto& a = arrays_[i];
  // Appends in key order (every new row identifier) go after the last entry:
  // one comparison finds what the search would.
  if (!a.empty() && comparer_.Compare(image, fetch_(a.back()), defs_[i]) > 0) return int32_t(a.size());
  int64_t lo = 0;
  int64_t hi = int64_t(a.size());
  while (lo < hi) {
    int64_t mid = (lo + hi) / 2;
    int c = comparer_.Compare(image, fetch_(a[size_t(mid)]), defs_[i]);
    if (c == 0) return int32_t(mid);
    if (c < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return int32_t(lo);
}

// Finds a record's entry by searching for its key and then stepping outward from there. The steps
// reach both ends of the array if necessary, so -1 means that the record is not in it at all.
int32_t TTableIndexes::FindRecordPosition(size_t i, int32_t recNo) const {
  const auto& a = arrays_[i];
  if (a.empty()) return -1;
  std::vector<uint8_t> key(layout_.RecordSize());
  std::memcpy(key.data(), fetch_(recNo), key.size());
  // The insert position may be one past the end, so it is pulled back to a valid entry.
  int64_t start = std::min<int64_t>(InsertPosition(i, key.data()), int64_t(a.size()) - 1);
  if (a[size_t(start)] == recNo) return int32_t(start);
  // Looks one entry below and one above at each distance: from start 5 it tries 4, 6, 3, 7 and so
  // on. Duplicates of the key lie close by, so the walk is usually short.
  for (int64_t d = 1;; ++d) {
    bool below = start - d >= 0;
    bool above = start + d < int64_t(a.size());
    if (!below && !above) return -1;
    if (below && a[size_t(start - d)] == recNo) return int32_t(start - d);
    if (above && a[size_t(start + d)] == recNo) return int32_t(start + d);
  }
}

// The current index is always maintained; another one only on request and while its array is still
// valid.
bool TTableIndexes::Keep(size_t i, int current, bool keepOthers) const {
  return int(i) == current || (keepOthers && sorted_[i]);
}

// Returns the new record's position in the current index, or -1 if current names none. Indexes
// that are not kept just lose their flag and are sorted again when needed.
int32_t TTableIndexes::InsertRecord(int32_t recNo, const uint8_t* image, int current, bool keepOthers) {
  int32_t result = -1;
  for (size_t i = 0; i < defs_.size(); ++i) {
    if (!Keep(i, current, keepOthers)) {
      sorted_[i] = false;
      continue;
    }
    if (!sorted_[i]) {
      // The full sort already places the new record, so inserting it afterwards would list it
      // twice.
      SortIndex(i, false);  // the new record is already counted
      if (int(i) == current) result = FindRecordPosition(i, recNo);
      continue;
    }
    int32_t pos = InsertPosition(i, image);
    arrays_[i].Insert(size_t(pos), recNo);
    if (int(i) == current) result = pos;
  }
  return result;
}

// Moves the record's entry to where the new image belongs and returns its position in the current
// index. The result is -1 if that index was not sorted or did not contain the record; it then
// stays marked for sorting.
int32_t TTableIndexes::ChangeRecord(int32_t recNo, const uint8_t* newImage, int current, bool keepOthers) {
  int32_t result = -1;
  for (size_t i = 0; i < defs_.size(); ++i) {
    if (!Keep(i, current, keepOthers) || !sorted_[i]) {
      sorted_[i] = false;
      continue;
    }
    int32_t old = FindRecordPosition(i, recNo);
    if (old < 0) {
      sorted_[i] = false;
      continue;
    }
    auto& a = arrays_[i];
    // The old entry goes first, so the search does not meet the record itself and the position it
    // returns is already the final one.
    a.Erase(size_t(old));
    int32_t pos = InsertPosition(i, newImage);
    a.Insert(size_t(pos), recNo);
    if (int(i) == current) result = pos;
  }
  return result;
}

// Removes the record's entry and gives its number to the last record, matching a table where that
// record fills the freed slot. Returns the position of the renumbered record in the current index,
// or -1 when the last record itself is deleted.
int32_t TTableIndexes::DeleteRecord(int32_t recNo, int current, bool keepOthers) {
  int32_t last = header_.recordCount - 1;
  int32_t result = -1;
  for (size_t i = 0; i < defs_.size(); ++i) {
    if (!Keep(i, current, keepOthers) || !sorted_[i]) {
      sorted_[i] = false;
      continue;
    }
    auto& a = arrays_[i];
    int32_t pos = FindRecordPosition(i, recNo);
    if (pos < 0)
      throw Exception("RIrodEzurArurodo.aaDeleteRecord - invalid record Number, recPos = " +
                      std::to_string(recNo));
    if (recNo < last) {
      // Both positions are looked up before the array changes, while each number still stands for
      // one record.
      int32_t lastPos = FindRecordPosition(i, last);
      if (lastPos < 0)
        throw Exception("RIrodEzurArurodo.aaDeleteRecord - invalid record Number, last = " +
                        std::to_string(last));
      a.Set(size_t(lastPos), recNo);
      a.Erase(size_t(pos));
      // Erasing an entry in front shifts the renumbered one down. Deleting record 1 from [1, 0, 4,
      // 3, 2] finds positions 0 and 2, leaves [0, 1, 3, 2] and returns 1.
      if (int(i) == current) result = lastPos > pos ? lastPos - 1 : lastPos;
    } else {
      a.Erase(size_t(pos));
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// Loading and saving

bool TTableIndexes::Load(std::span<const uint8_t> bytes) {
  // The result tells the caller whether the .idx file should be written again. Definitions that
  // decode are kept in any case; the arrays are used only if they are intact and the change
  // counter equals the table's.
  TIndexFileImage image = DecodeIndexFile(bytes, fields_, header_.recordCount);
  Clear();
  if (image.headerOk && image.defsOk) {
    for (auto& def : image.defs) {
      defs_.push_back(std::move(def));
      arrays_.emplace_back();
      sorted_.push_back(false);
    }
    // Without records, empty arrays are already complete.
    if (header_.recordCount <= 0) {
      for (size_t i = 0; i < defs_.size(); ++i) sorted_[i] = true;
    } else if (image.changeCounter == header_.changeCounter && image.arraysOk) {
      for (size_t i = 0; i < defs_.size(); ++i) {
        arrays_[i].Assign(image.arrays[i]);
        sorted_[i] = true;
      }
    } else {
      RebuildIndexes();
      // Arrays that do not hold every record once are damage the counter
      // cannot show: write the file again. A stale counter is rewritten at close.
      return image.changeCounter == header_.changeCounter;
    }
    return false;
  }
  // The definitions were unusable, so automatic ones replace them. One "@" name is no more than
  // the row identifier's index; a second one shows that fields had automatic indexes too, and
  // these are built again.
  AddAutoIndexes(image.droppedAutoNames > 1);
  return true;
}

std::vector<uint8_t> TTableIndexes::Save(uint32_t changeCounter) {
  double version = header_.version;
  size_t nameCapacity = NameCapacity(version);
  // Temporary indexes, whose names start with "$", are left out here, and the stored count and
  // arrays must follow this same list.
  std::vector<size_t> saved;
  for (size_t i = 0; i < defs_.size(); ++i) {
    if (defs_[i].name.empty() || defs_[i].name[0] != '$') saved.push_back(i);
  }
  int32_t records = std::max(header_.recordCount, 0);
  if (records > 0) {
    // Each array must hold one entry per record before it is written, because the space below is
    // sized from the record count.
    for (size_t i : saved) SortIndex(i, true);
  }
  std::vector<uint8_t> out(kIdxHeaderSize);
  PutU32(&out[0], changeCounter);
  PutI32(&out[4], int32_t(saved.size()));
  PutF64(&out[8], version);
  for (size_t i : saved) {
    const TblIndexDef& d = defs_[i];
    size_t n = d.fieldNos.size();
    size_t flagBytes = (n + 7) / 8;
    size_t at = out.size();
    // Two key fields in version 4.5 take 256 + 4 + 8 + 2 + 2 + 1 = 273 bytes. The zero fill also
    // clears the unused bytes of the name.
    out.resize(at + nameCapacity + 1 + 4 + 4 * n + 2 * flagBytes + 2 + (version > 2.2 ? 1 : 0), 0);
    // Taken anew for each definition, since the resize may have moved the buffer.
    uint8_t* p = &out[at];
    size_t nameLength = std::min(d.name.size(), nameCapacity);
    p[0] = uint8_t(nameLength);
    std::memcpy(p + 1, d.name.data(), nameLength);
    p += nameCapacity + 1;
    PutI32(p, int32_t(n));
    p += 4;
    for (int32_t f : d.fieldNos) {
      PutI32(p, f);
      p += 4;
    }
    // Flag bytes that are absent are written as ascending here and as case-sensitive below.
    for (size_t b = 0; b < flagBytes; ++b) *p++ = b < d.ascendingFlags.size() ? d.ascendingFlags[b] : 0xFF;
    for (size_t b = 0; b < flagBytes; ++b)
      *p++ = b < d.caseInsensitiveFlags.size() ? d.caseInsensitiveFlags[b] : 0;
    *p++ = d.allCaseInsensitive ? 1 : 0;
    *p++ = d.allDescending ? 1 : 0;
    // DecodeIndexFile reads this byte under the same version test; the two must change together.
    if (version > 2.2) *p++ = d.options;
  }
  if (records > 0) {
    size_t at = out.size();
    out.resize(at + saved.size() * size_t(records) * 4);
    uint8_t* p = &out[at];
    // The arrays follow all the definitions, in the same order, as the decoder expects.
    for (size_t i : saved) {
      for (int32_t v : arrays_[i]) {
        PutI32(p, v);
        p += 4;
      }
    }
  }
  return out;
}

}  // namespace hf
