/*
 * Converts between the 520-byte blocks of a definition file and a TableDefinition, and works out
 * the names of the other files in the set. Reading has a fixed order: ReadTableHeader empties the
 * lists and sets the format level that decides which parts of later blocks are read, the field and
 * index blocks then append to those lists, and CompleteDefinition comes last because it checks
 * them against each other before computing key layouts. EncodeDefinitionFile is the reverse path.
 * The name functions search the folder, so their result depends on which files exist at that
 * moment.
 */
#include "minitable/table_definition.h"

#include <cmath>

#include "common/ascii_case.h"
#include "common/byte_order.h"
#include "common/real48.h"
#include "common/short_string.h"
#include "minitable/mtb_errors.h"
#include "platform/file.h"

namespace hf {

namespace {

constexpr TmtFieldRecord kCatalogue[] = {
    {'X', "Unknown", 255}, {'B', "Boolean", 2},      {'C', "Currency", 8}, {'D', "DateTime", 8},
    {'F', "Float", 8},     {'I', "Integer", 4},      {'R', "Real", 6},     {'S', "String", 255},
    {'A', "AutoInc", 4},   {'L', "Untyped blob", 4}, {'G', "Graphic", 4},  {'M', "Memo", 4},
    {'E', "Rich Memo", 4},
};

double ReadReal(std::span<const uint8_t> block, int offset) {
  // The span is built from a bare pointer, so the caller must pass a block that reaches
  // kReal48Size bytes past offset.
  return Real48ToDouble(std::span<const uint8_t, kReal48Size>(block.data() + offset, kReal48Size));
}

void WriteReal(std::span<uint8_t> block, int offset, double value) {
  Real48 r = DoubleToReal48(value);
  std::copy(r.begin(), r.end(), block.begin() + offset);
}

}  // namespace

std::span<const TmtFieldRecord> FieldTypeCatalogue() {
  return kCatalogue;
}

// Letters match by exact case. The result points into the constant table and stays valid for the
// whole run.
const TmtFieldRecord* FindFieldType(char letter) {
  for (const TmtFieldRecord& r : kCatalogue)
    if (r.letter == letter) return &r;
  return nullptr;
}

bool IsBlobType(char c) {
  return c == 'E' || c == 'G' || c == 'L' || c == 'M';
}
// 'R' is not included: its values take 6 bytes, the three here 8.
bool IsFloatType(char c) {
  return c == 'C' || c == 'D' || c == 'F';
}
bool IsIntegerType(char c) {
  return c == 'A' || c == 'I';
}

int FormatLevelOf(double version) {
  // The small addend makes up for a version stored just under its decimal value: 2.99999999999
  // gives 29.9999999999, which would floor to 29 but becomes 30.
  double v = std::floor(version * 10 + 1e-9);
  // Written as a negation so that NaN, which fails both comparisons, also ends here; converting it
  // to int would be undefined. Level 0 turns off every version-dependent part.
  if (!(v > -1e6 && v < 1e6)) return 0;
  return int(v);
}

DeclaredCounts ReadTableHeader(std::span<const uint8_t> block, TableDefinition& def) {
  if (block.size() < size_t(kDefBlockSize)) throw EConvertError("short header block");
  int32_t fields = GetI32(&block[kHdrFieldCount]);
  int32_t indexes = GetI32(&block[kHdrIndexCount]);
  if (fields > kMaxFields) throw EViduDoDBError("Number of fields in table exceeds maximum");
  if (indexes > kMaxIndexes) throw EViduDoDBError("Number of indexes in table exceeds maximum");
  if (fields < 1 || indexes < 0) throw EConvertError("bad table header");
  // def is changed only after all the checks above, so a rejected header leaves it as it was.
  def.fields.clear();
  def.indexes.clear();
  def.fields.reserve(size_t(fields));
  def.recordLength = GetI32(&block[kHdrRecordLength]);
  def.blobFlag = GetI32(&block[kHdrBlobFlag]);
  def.version = ReadReal(block, kHdrVersion);
  def.formatLevel = FormatLevelOf(def.version);
  def.autoIncField = -1;
  return {fields, indexes};
}

void ReadFieldBlock(std::span<const uint8_t> block, TableDefinition& def) {
  TFieldDef f;
  f.name = ReadShortString(block.subspan(kFldName), 64);
  f.type = char(block[kFldType]);
  int32_t size = GetI32(&block[kFldSize]);
  int32_t offset = GetI32(&block[kFldOffset]);
  // Checked at 32 bits, before the narrowing below: a size of 65540 would otherwise turn into 4.
  if (size < 0 || size > 32767 || offset < 0 || offset > 32767) throw EConvertError("bad field block");
  f.size = int16_t(size);
  f.offset = int16_t(offset);
  f.kept = GetI32(&block[kFldKept]);
  // Below level 20 the flags stay zero and the texts empty, whatever the block holds.
  if (def.formatLevel >= 20) {
    f.required = GetI32(&block[kFldRequired]);
    f.hasDefault = GetI32(&block[kFldHasDefault]);
    f.hasMinimum = GetI32(&block[kFldHasMinimum]);
    f.hasMaximum = GetI32(&block[kFldHasMaximum]);
    f.defaultValue = ReadShortString(block.subspan(kFldDefault), 63);
    f.minimum = ReadShortString(block.subspan(kFldMinimum), 63);
    f.maximum = ReadShortString(block.subspan(kFldMaximum), 63);
  }
  // The list size before the append is this field's own number. With several 'A' fields the last
  // one wins.
  if (f.type == 'A') def.autoIncField = int(def.fields.size());
  def.fields.push_back(std::move(f));
}

void ReadIndexBlock(std::span<const uint8_t> block, TableDefinition& def) {
  TIndexDef x;
  x.name = ReadShortString(block.subspan(kIdxName), 64);
  int32_t k = GetI32(&block[kIdxKeyCount]);
  // The upper limit also keeps the loop below inside the fixed keyFields array.
  if (k < 1 || k > kMaxKeyFields) throw EConvertError("bad index block");
  x.keyCount = int16_t(k);
  for (int i = 0; i < k; ++i) {
    int32_t f = GetI32(&block[kIdxKeyFields + 4 * i]);
    if (f < 0 || f > 32767) throw EConvertError("bad index block");
    x.keyFields[size_t(i)] = int16_t(f);
  }
  // The first index read is primary whatever its block says; stored bits are only added to this.
  x.options = def.indexes.empty() ? kIndexPrimary : 0;
  if (def.formatLevel >= 40) {
    double o = ReadReal(block, kIdxOptions);
    // The range test also drops NaN; converting a value outside uint32_t would be undefined. A
    // stored 6.0 on the second index gives descending plus case-insensitive.
    if (o >= 0 && o < 4294967296.0) x.options |= uint32_t(o);
  }
  def.indexes.push_back(std::move(x));
}

namespace {

// The smallest size a value of each letter needs in the record.
int MinimumSize(char type) {
  switch (type) {
    case 'B':
      return 2;
    case 'C':
    case 'D':
    case 'F':
      return 8;
    case 'I':
    case 'A':
      return 4;
    case 'R':
      return 6;
    case 'E':
    case 'G':
    case 'L':
    case 'M':
      return 4;
    case 'S':
      return 1;
    default:
      // 'X' and letters outside the catalogue set no minimum, so a size of 0 passes for them.
      return 0;
  }
}

}  // namespace

void CompleteDefinition(TableDefinition& def) {
  int nf = int(def.fields.size());
  // A record starts with one presence byte per field: with 10 fields, the first value can start at
  // offset 10.
  if (def.recordLength < nf || def.recordLength > 1 << 20) throw EConvertError("bad record length");
  for (const TFieldDef& f : def.fields) {
    // Values must lie inside the record and after the presence bytes, and be
    // big enough for their type; anything else would make every access unsafe.
    if (f.offset < nf || f.offset + f.size > def.recordLength || f.size < MinimumSize(f.type))
      throw EConvertError("field outside the record");
  }
  for (TIndexDef& x : def.indexes)
    for (int i = 0; i < x.keyCount; ++i)
      if (x.keyFields[size_t(i)] >= nf) throw EConvertError("key field out of range");
  // Runs only after every key field number is checked, because the layout uses them to index
  // def.fields directly, including those of index 0.
  for (size_t n = 0; n < def.indexes.size(); ++n)
    def.indexes[n].layout = ComputeKeySegmentLayout(def, int(n));
}

// Fills the 12-byte prefix in key order. For index 1 on an 'I' field and a 20-byte string, the
// integer takes bytes 0 to 3, the string is cut to 8 bytes at offset 4, and no room is left for
// index 0's fields.
std::vector<KeySegment> ComputeKeySegmentLayout(const TableDefinition& def, int n) {
  std::vector<KeySegment> layout;
  std::vector<std::pair<int, bool>> fields;
  const TIndexDef& x = def.indexes[size_t(n)];
  for (int i = 0; i < x.keyCount; ++i) fields.push_back({x.keyFields[size_t(i)], false});
  if (n != 0 && !def.indexes.empty()) {
    const TIndexDef& p = def.indexes[0];
    for (int i = 0; i < p.keyCount; ++i) fields.push_back({p.keyFields[size_t(i)], true});
  }
  int used = 0;
  for (auto [f, primary] : fields) {
    if (layout.size() >= 3 || used >= kKeyPrefixSize) break;
    const TFieldDef& fd = def.fields[size_t(f)];
    int len;
    if (fd.type == 'S') {
      len = std::min<int>(fd.size, kKeyPrefixSize - used);
    } else {
      len = fd.size;
      // Only strings may be cut. The loop stops instead of trying a narrower later field, which
      // would otherwise stand in for a more significant one.
      if (len > kKeyPrefixSize - used) break;
    }
    if (len <= 0) break;
    layout.push_back({f, len, used, primary});
    used += len;
  }
  return layout;
}

std::vector<uint8_t> EncodeDefinitionFile(const TableDefinition& def) {
  size_t blocks = 1 + def.fields.size() + def.indexes.size();
  // Zero-filled, so regions that no field below writes come out as zero.
  std::vector<uint8_t> out(blocks * kDefBlockSize, 0);
  std::span<uint8_t> all(out);
  std::span<uint8_t> h = all.subspan(0, kDefBlockSize);
  PutI32(&h[kHdrFieldCount], int32_t(def.fields.size()));
  PutI32(&h[kHdrIndexCount], int32_t(def.indexes.size()));
  PutI32(&h[kHdrRecordLength], def.recordLength);
  PutI32(&h[kHdrBlobFlag], def.blobFlag);
  // formatLevel is not stored; a reader derives it again from this version.
  WriteReal(h, kHdrVersion, def.version);
  size_t at = kDefBlockSize;
  for (const TFieldDef& f : def.fields) {
    std::span<uint8_t> b = all.subspan(at, kDefBlockSize);
    WriteShortString(b.subspan(kFldName), 64, f.name);
    b[kFldType] = uint8_t(f.type);
    WriteShortString(b.subspan(kFldDefault), 63, f.defaultValue);
    WriteShortString(b.subspan(kFldMinimum), 63, f.minimum);
    WriteShortString(b.subspan(kFldMaximum), 63, f.maximum);
    PutI32(&b[kFldSize], f.size);
    PutI32(&b[kFldOffset], f.offset);
    PutI32(&b[kFldKept], f.kept);
    PutI32(&b[kFldRequired], f.required);
    PutI32(&b[kFldHasDefault], f.hasDefault);
    PutI32(&b[kFldHasMinimum], f.hasMinimum);
    PutI32(&b[kFldHasMaximum], f.hasMaximum);
    at += kDefBlockSize;
  }
  for (const TIndexDef& x : def.indexes) {
    std::span<uint8_t> b = all.subspan(at, kDefBlockSize);
    WriteShortString(b.subspan(kIdxName), 64, x.name);
    PutI32(&b[kIdxKeyCount], x.keyCount);
    for (int i = 0; i < x.keyCount; ++i) PutI32(&b[kIdxKeyFields + 4 * i], x.keyFields[size_t(i)]);
    // A 6-byte real has a 40-bit mantissa, so any 32-bit option value is held exactly.
    WriteReal(b, kIdxOptions, double(x.options));
    at += kDefBlockSize;
  }
  return out;
}

std::string ReplaceExtension(const std::string& path, const std::string& extension) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "a.b/NAME" becomes "a.b/NAME.MTD", not
  // "a.MTD".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + extension;
  return path.substr(0, dot) + extension;
}

std::string SetFileName(const std::string& definitionFile, const std::string& extension) {
  const std::string path = ReplaceExtension(definitionFile, extension);
  // An exact match wins without a folder scan, even if names differing in case exist beside it.
  if (FileExists(path)) return path;
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = path.substr(folder.size());
  std::vector<DirectoryEntry> entries;
  if (!ListDirectory(folder.empty() ? "." : folder, &entries)) return path;
  const std::string* found = nullptr;
  for (const DirectoryEntry& e : entries) {
    // Taking the smallest name makes the choice independent of listing order: "CHEAT.MTD" wins
    // over "cheat.mtd".
    if (!e.isDirectory && AsciiEqualsIgnoringCase(e.name, name) && (!found || e.name < *found))
      found = &e.name;
  }
  return found ? folder + *found : path;
}

std::string DataFileName(const std::string& d) {
  return SetFileName(d, ".MTD");
}
std::string BlobFileName(const std::string& d) {
  return SetFileName(d, ".blb");
}
std::string NodeFileName(const std::string& d, int n) {
  // Index 2 of "cheat.mti" gives "cheat.mc1", and its level-2 file "cheat.mc2". n must stay within
  // 0 to 25 to yield a letter.
  return SetFileName(d, std::string(".m") + char('a' + n) + "1");
}
std::string Level2FileName(const std::string& d, int n) {
  return SetFileName(d, std::string(".m") + char('a' + n) + "2");
}

}  // namespace hf
