/*
 * Turns search text into typed keys and finds the table records that satisfy them.
 * PrepareValueBuffer writes the key value into a copy of the null record image, so a key and a
 * record can be compared field against field by the comparer the table's indexes use.
 * IsRecordMatches tests one record against one key. MatchingRecords and LocateRecord build on it:
 * they ask ServingIndex for a usable index and take the equal run from IndexRun, or else test
 * records one by one. The table's indexes are shared state, and a search may sort one of them on
 * the way.
 */
#include "tableengine/edb_key_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/ascii_case.h"
#include "common/byte_order.h"
#include "common/code_page.h"
#include "common/date_time.h"
#include "common/exception.h"
#include "common/variant.h"
#include "tableengine/collation.h"
#include "tableengine/record_values.h"

namespace hf {

namespace {

constexpr double kMsPerDay = 86400000.0;
// With more candidates than this the visible list is walked for the first
// of them; with fewer each one's place in the order is looked up.
constexpr size_t kFewCandidates = 9;

// Accepts true and false in any letter case, then any number, where nonzero counts as true: "0.5"
// gives true and "0" gives false.
bool TextToBoolean(const std::string& text) {
  std::string t = AsciiLower(text);
  if (t == "true") return true;
  if (t == "false") return false;
  try {
    return TextToFloat(text) != 0;
  } catch (const EConvertError&) {
    throw EConvertError("'" + text + "' is not a valid boolean value");
  }
}

// A date-time key: ISO-8601 text or a day count.
TDateTime TextToDateTime(const std::string& text) {
  // The number is tried first and its failure is swallowed, so that the text gets a second chance
  // as ISO-8601. A text such as "1.25" is therefore a day count: one day and six hours.
  try {
    return TextToFloat(text);
  } catch (const EConvertError&) {
  }
  try {
    return IsoToDateTime(text);
  } catch (const Exception&) {
    throw EConvertError("'" + text + "' is not a valid date and time");
  }
}

// The length ends at the first zero byte or at size, whichever comes first, so a field filled to
// its last byte is not read past its end.
std::string StoredText(const uint8_t* p, size_t size) {
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), size));
}

}  // namespace

// Walks both strings once and remembers only the latest "%". On a mismatch that "%" swallows one
// more byte of text and matching resumes right after it. For "abcbd" and "a%bd" the first "b" fits
// but "c" is not "d", so the "%" grows over "bc" and the rest "bd" then matches.
bool LikePatternMatches(std::string_view text, std::string_view pattern, bool caseInsensitive) {
  // The shared pointer is held for the whole call because c and the lambda refer to the collation
  // behind it.
  std::shared_ptr<const TblCollation> collation = CurrentTblCollation();
  const TblCollation& c = *collation;
  auto same = [&](char a, char b) {
    return caseInsensitive ? c.Upper(uint8_t(a)) == c.Upper(uint8_t(b)) : a == b;
  };
  size_t t = 0, p = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    // Tested before the literal comparison, so "%" in the pattern is a wildcard even when the text
    // has a "%" at that place.
    if (p < pattern.size() && pattern[p] == '%') {
      starP = p++;
      starT = t;
    } else if (p < pattern.size() && (pattern[p] == '_' || same(pattern[p], text[t]))) {
      ++p;
      ++t;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  // The text is used up here; the match holds only if nothing but "%" was left of the pattern, so
  // empty text matches "" and "%" but not "_".
  return p == pattern.size();
}

// A real field wins over the row identifier if both have the name. Callers must check for -2
// before preparing a key, because PrepareValueBuffer takes every negative number as the row
// identifier.
int32_t TEdbKeySearch::FieldNoOf(const std::string& name) const {
  const auto& fields = table_.Fields();
  for (size_t f = 0; f < fields.size(); ++f)
    if (AsciiEqualsIgnoringCase(fields[f].name, name)) return int32_t(f);
  if (AsciiEqualsIgnoringCase(table_.Header().rowIdFieldName, name)) return -1;
  return -2;
}

TEdbKeyOperation TEdbKeySearch::PrepareValueBuffer(int32_t fieldNo, TEdbSearchOp op, const std::string& text,
                                                   bool isNull, bool caseInsensitive, bool partial) const {
  TEdbKeyOperation key;
  PrepareValueBuffer(key, fieldNo, op, text, isNull, caseInsensitive, partial);
  return key;
}

// Sets every member of the key anew, so nothing of an earlier search survives in a reused key. If
// a conversion raises, the key is left half prepared and must not be used for a search.
void TEdbKeySearch::PrepareValueBuffer(TEdbKeyOperation& key, int32_t fieldNo, TEdbSearchOp op,
                                       const std::string& text, bool isNull, bool caseInsensitive,
                                       bool partial) const {
  key.fieldNo = fieldNo;
  key.op = op;
  key.caseInsensitive = caseInsensitive;
  key.isNull = isNull;
  key.partial = false;
  key.pattern.clear();
  key.value.assign(nullImage_.begin(), nullImage_.end());
  // The comparison covers this single field, ascending, so the other fields of the image, all
  // null, never influence the result.
  key.def.fieldNos.assign(1, fieldNo);
  key.def.ascendingFlags.assign(1, 1);
  key.def.caseInsensitiveFlags.assign(1, uint8_t(caseInsensitive ? 1 : 0));
  if (key.value.empty()) throw Exception("Error in DOdarEvuzIvo.PrepareValueBuffer - valueBuffer 0 pointer!");
  const TRecordLayout& layout = table_.Layout();
  bool like = op == TEdbSearchOp::kLike || op == TEdbSearchOp::kNotLike;
  if (fieldNo < 0) {
    if (like)
      throw Exception(
          "Error in DOdarEvuzIvo.PrepareValueBuffer - 'like / not like' operation call with not string "
          "field!");
    // A null key on the row identifier is stored as the value 0 and later compared like any other
    // number.
    layout.SetRowId(key.value.data(), isNull ? 0 : int32_t(TextToInt64(text)));
    return;
  }
  const TFieldHeader& f = table_.Fields()[size_t(fieldNo)];
  TblFieldType type = TblFieldType(f.dataType);
  bool stringField = IsStringFieldType(f.dataType);
  if (like && !stringField && !IsBlobFieldType(f.dataType))
    throw Exception(
        "Error in DOdarEvuzIvo.PrepareValueBuffer - 'like / not like' operation call with not string field!");
  // Prefix matching is dropped without an error for fields that are not strings.
  key.partial = partial && stringField;
  if (isNull) return;  // the image has every field null
  if (like) {
    key.pattern = text;
    return;
  }
  if (IsBlobFieldType(f.dataType))
    throw Exception("Error in DOdarEvuzIvo.PrepareValueBuffer - field \"" + f.name +
                    "\" can only be compared with 'like / not like' or a null test!");
  Variant v;
  switch (type) {
    case TblFieldType::kString:
    case TblFieldType::kWideString: {
      // A key longer than the field cannot match; cut it as the field would.
      size_t room = size_t(std::max<int32_t>(f.size, 2)) / (type == TblFieldType::kString ? 1 : 2) - 1;
      // One character is kept back from the field size: a kString of size 21 keeps 20, and a
      // kWideString of size 42 keeps 42 / 2 - 1 = 20. The lower bound of 2 on the size stops the
      // unsigned subtraction from wrapping around.
      v = Variant(text.substr(0, room));
      break;
    }
    case TblFieldType::kSmallint:
    case TblFieldType::kInteger:
    case TblFieldType::kWord:
    case TblFieldType::kAutoInc:
    case TblFieldType::kLargeint:
      v = Variant(TextToInt64(text));
      break;
    case TblFieldType::kBoolean:
      v = Variant(TextToBoolean(text));
      break;
    case TblFieldType::kFloat:
    case TblFieldType::kCurrency:
    case TblFieldType::kBCD:
      v = Variant(TextToFloat(text));
      break;
    case TblFieldType::kDate:
    case TblFieldType::kTime:
    case TblFieldType::kDateTime:
      v = Variant::FromDateTime(TextToDateTime(text));
      break;
    default:
      v = Variant(text);
  }
  SetFieldValue(layout, table_.Fields(), key.value.data(), size_t(fieldNo), v);
}

// The key goes in as the first operand, hence the minus sign: with key 5 and a record holding 7,
// Compare gives a negative number and this method a positive one.
int TEdbKeySearch::CompareKey(const uint8_t* image, const TEdbKeyOperation& key) const {
  // The record against the key: < 0 when the record sorts before it.
  return -table_.Indexes().Comparer().Compare(key.value.data(), image, key.def, key.partial);
}

bool TEdbKeySearch::LikeMatches(const std::string& value, const TEdbKeyOperation& key) const {
  return LikePatternMatches(value, key.pattern, key.caseInsensitive);
}

bool TEdbKeySearch::IsRecordMatches(const uint8_t* image, int32_t recNo, const TEdbKeyOperation& key) const {
  if (key.op == TEdbSearchOp::kLike || key.op == TEdbSearchOp::kNotLike) {
    bool like = false;
    // A like with a null key acts as a null test. With a pattern, a null field leaves like false,
    // so it fails kLike but satisfies kNotLike.
    if (key.isNull) {
      like = key.fieldNo >= 0 && table_.Layout().IsNull(image, size_t(key.fieldNo));
    } else if (key.fieldNo >= 0 && !table_.Layout().IsNull(image, size_t(key.fieldNo))) {
      const TFieldHeader& f = table_.Fields()[size_t(key.fieldNo)];
      std::string text;
      if (IsBlobFieldType(f.dataType)) {
        // The value is fetched by record number, since the image does not hold it. The image is
        // not touched again after this read, which may load other pages.
        std::vector<uint8_t> bytes = table_.ReadBLOBValue(key.fieldNo, recNo);
        text.assign(bytes.begin(), bytes.end());
      } else if (TblFieldType(f.dataType) == TblFieldType::kWideString) {
        text = GetFieldValue(table_.Layout(), table_.Fields(), image, size_t(key.fieldNo)).AsString();
      } else {
        text = StoredText(image + table_.Layout().FieldOffset(size_t(key.fieldNo)), size_t(f.size));
      }
      like = LikeMatches(text, key);
    }
    return key.op == TEdbSearchOp::kLike ? like : !like;
  }
  if (key.fieldNo >= 0 && IsBlobFieldType(table_.Fields()[size_t(key.fieldNo)].dataType)) {
    // Every operator other than kEqual is answered as "is not null" here.
    bool null = table_.Layout().IsNull(image, size_t(key.fieldNo));
    // Only null tests reach here for blob fields.
    return key.op == TEdbSearchOp::kEqual ? null : !null;
  }
  // As null sorts below any value, a record with a null field satisfies kLess and kLessOrEqual
  // against a key such as 5.
  int c = CompareKey(image, key);
  switch (key.op) {
    case TEdbSearchOp::kEqual:
      return c == 0;
    case TEdbSearchOp::kNotEqual:
      return c != 0;
    case TEdbSearchOp::kGreaterOrEqual:
      return c >= 0;
    case TEdbSearchOp::kLessOrEqual:
      return c <= 0;
    case TEdbSearchOp::kGreater:
      return c > 0;
    case TEdbSearchOp::kLess:
      return c < 0;
    default:
      throw Exception(
          "DOdarEvuzIvo.IsRecordMatches - Unsupported search operation in DOdarEvuzIvo.IsRecordMatches");
  }
}

int TEdbKeySearch::ServingIndex(const TEdbKeyOperation& key) const {
  // Ranges and kNotEqual get no index, so they always end in a record by record test.
  if (key.op != TEdbSearchOp::kEqual) return -1;
  if (key.fieldNo >= 0 && IsBlobFieldType(table_.Fields()[size_t(key.fieldNo)].dataType)) return -1;
  TTableIndexes& indexes = table_.Indexes();
  bool stringKey = key.fieldNo >= 0 && IsStringFieldType(table_.Fields()[size_t(key.fieldNo)].dataType);
  for (size_t i = 0; i < indexes.Count(); ++i) {
    const TblIndexDef& d = indexes.Def(i);
    if (d.KeyCount() == 0 || d.fieldNos[0] != key.fieldNo || d.allDescending) continue;
    bool descending = false;
    for (size_t k = 0; k < d.KeyCount(); ++k) descending = descending || !d.Ascending(k);
    if (descending) continue;
    // The case rules must agree or the matches would not lie side by side: a case-sensitive order
    // keeps "DOOM" and "doom" apart, while an order without case may mix them among each other.
    if (stringKey && (d.CaseInsensitive(0) || d.allCaseInsensitive) != key.caseInsensitive) continue;
    return int(i);
  }
  return -1;
}

// Needs an index number from ServingIndex other than -1; the halving relies on its ascending
// leading field, which keeps equal records together.
std::pair<size_t, size_t> TEdbKeySearch::IndexRun(int index, const TEdbKeyOperation& key) const {
  TTableIndexes& indexes = table_.Indexes();
  // An index may be waiting unsorted, and a binary search over it would miss records, so it is
  // sorted before its array is used.
  if (!indexes.Sorted(size_t(index))) indexes.SortIndex(size_t(index), false);
  const TRecordNumberArray& a = indexes.Array(size_t(index));
  // The search stops at the first record equal to the key. The records
  // before `lo` are below the key and those from `hi` on above it, so only
  // the neighbours inside [lo, hi) are read to find the ends of the run:
  // none when the search narrowed down to the equal record itself. Every
  // record read loads and deciphers its page.
  size_t lo = 0, hi = a.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    int c = CompareKey(table_.RecordPtr(a[mid]), key);
    if (c < 0) {
      lo = mid + 1;
    } else if (c > 0) {
      hi = mid;
    } else {
      // Grows the run outwards from the hit. For the values 3, 5, 5, 5, 9 and key 5 the first
      // probe is position 2, and the run widens to [1, 4).
      size_t first = mid, last = mid + 1;
      while (last < hi && CompareKey(table_.RecordPtr(a[last]), key) == 0) ++last;
      while (first > lo && CompareKey(table_.RecordPtr(a[first - 1]), key) == 0) --first;
      return {first, last};
    }
  }
  // No equal record: an empty run, so callers looping from first to last do nothing.
  return {lo, lo};
}

std::vector<int32_t> TEdbKeySearch::MatchingRecords(const TEdbKeyOperation& key) const {
  std::vector<int32_t> out;
  int index = ServingIndex(key);
  if (index >= 0) {
    auto [first, last] = IndexRun(index, key);
    const TRecordNumberArray& a = table_.Indexes().Array(size_t(index));
    out.assign(a.IteratorAt(first), a.IteratorAt(last));
    // The index lists its run in index order; sorting the copy gives the same record number order
    // as the full scan below and leaves the index array alone.
    std::sort(out.begin(), out.end());
    return out;
  }
  for (int32_t r = 0; r < table_.RecordCount(); ++r)
    if (IsRecordMatches(table_.RecordPtr(r), r, key)) out.push_back(r);
  return out;
}

// The positions from positionOf must agree with the order of visible, because one path counts
// through visible and the others ask positionOf. An empty key list finds nothing rather than the
// first record.
int TEdbKeySearch::LocateRecord(const std::vector<TEdbKeyOperation>& keys, const TRecordNumberArray& visible,
                                const std::function<int(int32_t recNo)>& positionOf) const {
  if (visible.empty() || keys.empty()) return -1;
  // Without an index the records are tested in the dataset's order, so the first match is the
  // answer and the scan can stop there.
  if (keys.size() == 1 && ServingIndex(keys[0]) < 0) {
    int p = 0;
    for (int32_t r : visible) {
      if (IsRecordMatches(table_.RecordPtr(r), r, keys[0])) return p;
      ++p;
    }
    return -1;
  }
  if (keys.size() == 1) {  // one key through its index: the run of equal keys
    int index = ServingIndex(keys[0]);
    auto [first, last] = IndexRun(index, keys[0]);
    const TRecordNumberArray& a = table_.Indexes().Array(size_t(index));
    int best = -1;
    // The run is in index order, not the dataset's, so its whole length is checked for the lowest
    // position; hidden records give a negative one and are passed over.
    for (size_t i = first; i < last; ++i) {
      int p = positionOf(a[i]);
      if (p >= 0 && (best < 0 || p < best)) best = p;
    }
    return best;
  }
  // The driving key: the first whose matches are few, else the fewest.
  size_t limit = size_t(table_.RecordCount() / 20);
  size_t driving = 0;
  std::vector<int32_t> drivingMatches;
  bool haveDriving = false;
  // The limit is a twentieth of the table. With 1000 records it is 50: if the first key matches
  // 400 and the second 30, the second drives and a third is not searched at all. Below 20 records
  // the limit is 0, so only a key without matches ends the loop early.
  for (size_t k = 0; k < keys.size(); ++k) {
    std::vector<int32_t> matches = MatchingRecords(keys[k]);
    if (!haveDriving || matches.size() < drivingMatches.size()) {
      driving = k;
      drivingMatches = std::move(matches);
      haveDriving = true;
    }
    if (drivingMatches.size() <= limit && driving == k) break;
  }
  bool blobKey = false;
  for (const TEdbKeyOperation& k : keys)
    blobKey = blobKey || (k.fieldNo >= 0 && IsBlobFieldType(table_.Fields()[size_t(k.fieldNo)].dataType));
  // The candidate that comes first in the dataset's order: with many
  // candidates the first the visible list holds, with few the one whose
  // place is first; the position map answers both alike.
  int best = -1;
  for (int32_t r : drivingMatches) {
    int p = positionOf(r);
    // Hidden records and those placed behind the best match so far are dropped before their page
    // is read.
    if (p < 0 || (best >= 0 && p >= best)) continue;
    std::vector<uint8_t> copy;
    const uint8_t* image = table_.RecordPtr(r);
    if (blobKey) {  // reading a blob value may load other pages
      copy.assign(image, image + table_.Layout().RecordSize());
      image = copy.data();
    }
    bool all = true;
    // The driving key is left out, as each candidate came from its own matches; the other keys are
    // tested until one fails.
    for (size_t k = 0; k < keys.size() && all; ++k)
      if (k != driving) all = IsRecordMatches(image, r, keys[k]);
    if (all) best = p;
  }
  return best;
}

}  // namespace hf
