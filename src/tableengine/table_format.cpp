/*
 * Defines how a table is laid out in its file: table header, field headers, then records of field
 * data followed by a trailer. The version decides the header sizes and name capacities, so it has
 * to be detected before a header can be decoded, and the decoders take it as a parameter. Encoders
 * and decoders walk the same fields in the same order and must change together. TRecordLayout
 * derives the record offsets from the decoded field headers, while BuildTableDefinition makes the
 * headers of a new table from field definitions and FieldDefsFromHeaders goes back the other way.
 */
#include "tableengine/table_format.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "common/ascii_case.h"
#include "common/byte_order.h"
#include "common/exception.h"
#include "common/short_string.h"

namespace hf {

bool IsBlobFieldType(uint8_t type) {
  return type >= 15 && type <= 18;
}

bool IsStringFieldType(uint8_t type) {
  return type == uint8_t(TblFieldType::kString) || type == uint8_t(TblFieldType::kWideString);
}

// Byte fields and blobs are left out. So is the auto-increment type, which BuildTableDefinition
// never stores in a field header: the first such field becomes the row id and further ones are
// stored as integers.
bool IsIndexableFieldType(uint8_t type) {
  switch (TblFieldType(type)) {
    case TblFieldType::kString:
    case TblFieldType::kSmallint:
    case TblFieldType::kInteger:
    case TblFieldType::kWord:
    case TblFieldType::kBoolean:
    case TblFieldType::kFloat:
    case TblFieldType::kCurrency:
    case TblFieldType::kBCD:
    case TblFieldType::kDate:
    case TblFieldType::kTime:
    case TblFieldType::kDateTime:
    case TblFieldType::kWideString:
    case TblFieldType::kLargeint:
      return true;
    default:
      return false;
  }
}

bool UsesNewTableHeader(double version) {
  return version >= 4.49;
}
// The limit differs slightly from the table header's: 4.495 would take the new table header with
// old field headers, while 4.5 takes both new ones.
bool UsesNewFieldHeader(double version) {
  return version > 4.499;
}
size_t TableHeaderSize(double version) {
  return UsesNewTableHeader(version) ? kTableHeaderSize : kOldTableHeaderSize;
}
size_t FieldHeaderSize(double version) {
  return UsesNewFieldHeader(version) ? kFieldHeaderSize : kOldFieldHeaderSize;
}
// Characters without the length byte, so the name occupies one byte more in the header.
size_t NameCapacity(double version) {
  return UsesNewFieldHeader(version) ? 255 : 20;
}

std::string VersionText(double version) {
  char text[64];
  // 15 significant digits print 4.5 and 2.1 as written, without the binary remainder that more
  // digits would show.
  std::snprintf(text, sizeof text, "%.15g", version);
  return text;
}

// Tries the place of the version in both header layouts. In the old one it follows 4 bytes of
// counter, 24 of name, two 4-byte counts and 4 spare bytes, at 40; in the new one 4 + 256 + 4 + 4
// puts it at 268. A value outside the accepted range, NaN included, moves on to the next probe,
// and when neither fits the table is taken as 2.1, which has the old headers.
double DetectTableVersion(std::span<const uint8_t> head, int64_t fileSize) {
  if (head.size() >= 48) {
    double v = GetF64(head.data() + 40);
    if (v > 1.11 && v < 4.501) return v;
  }
  if (fileSize > 272 && head.size() >= 276) {
    double v = GetF64(head.data() + 268);
    if (v > 4.499 && v < 4.501) return v;
  }
  return 2.1;
}

void CheckTableVersion(double version, std::string_view tableName) {
  // Written as a negated comparison so that NaN is refused too.
  if (!(version >= 1)) throw Exception("Error opening table - invalid version = " + VersionText(version));
  if (version > kTblCurrentVersion) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", version);
    throw Exception("Error in RIrodEzurArurodo.OpenTable - Invalid db engine version in file " +
                    std::string(tableName) + ".dat" + " (version = " + text +
                    ", internalCurrentVersion = " + "4.50" + ") !");
  }
}

TTableHeader DecodeTableHeader(std::span<const uint8_t> bytes, double version) {
  bool wide = UsesNewTableHeader(version);
  size_t nameCapacity = wide ? 255 : 23;
  ByteReader r(bytes.first(std::min(bytes.size(), TableHeaderSize(version))));
  TTableHeader h;
  h.lastAutoIncValue = r.I32();
  auto nameField = r.Bytes(nameCapacity + 1);
  // A damaged length byte is cut to the field rather than refused: the name is
  // only shown, and "id" stands in for an empty one.
  size_t nameLength = std::min<size_t>(nameField[0], nameCapacity);
  h.rowIdFieldName.assign(reinterpret_cast<const char*>(nameField.data() + 1), nameLength);
  h.fieldCount = r.I32();
  h.recordCount = r.I32();
  // These four bytes exist only in the old header and put the version at offset 40, where
  // DetectTableVersion looks for it.
  if (!wide) r.Skip(4);
  r.F64();  // the version, already known
  h.version = version;
  h.rowIdFlags = r.U8();
  h.blobCompression = r.U8();
  h.encrypted = r.U8();
  // The low byte of the change counter, which EncodeTableHeader writes ahead of the full value;
  // the full value follows, so this copy is dropped.
  r.U8();
  h.changeCounter = r.U32();
  if (h.rowIdFieldName.empty()) h.rowIdFieldName = "id";
  return h;
}

// The span must hold at least TableHeaderSize(h.version) bytes, and h.version alone selects the
// layout. A name longer than the capacity is cut, and the zeroed buffer fills the rest of its
// field.
void EncodeTableHeader(const TTableHeader& h, std::span<uint8_t> out) {
  bool wide = UsesNewTableHeader(h.version);
  size_t nameCapacity = wide ? 255 : 23;
  ByteWriter w(out.first(TableHeaderSize(h.version)));
  w.I32(h.lastAutoIncValue);
  std::vector<uint8_t> name(nameCapacity + 1);
  WriteShortString(name, nameCapacity, std::string_view(h.rowIdFieldName).substr(0, nameCapacity));
  w.Bytes(name);
  w.I32(h.fieldCount);
  w.I32(h.recordCount);
  if (!wide) w.Zeros(4);
  w.F64(h.version);
  w.U8(h.rowIdFlags);
  w.U8(h.blobCompression);
  w.U8(h.encrypted);
  // A counter of 300 writes 44 here, then 300 in full.
  w.U8(uint8_t(h.changeCounter));
  w.U32(h.changeCounter);
}

// The name's length byte is limited to the capacity, so a damaged one cannot read past the name
// field. The skipped bytes are those EncodeFieldHeader fills with zeros.
TFieldHeader DecodeFieldHeader(std::span<const uint8_t> bytes, double version) {
  size_t capacity = NameCapacity(version);
  ByteReader r(bytes.first(std::min(bytes.size(), FieldHeaderSize(version))));
  auto nameField = r.Bytes(capacity + 1);
  TFieldHeader f;
  size_t nameLength = std::min<size_t>(nameField[0], capacity);
  f.name.assign(reinterpret_cast<const char*>(nameField.data() + 1), nameLength);
  f.dataType = r.U8();
  r.Skip(2);
  f.size = r.I32();
  f.required = r.U8() != 0;
  return f;
}

void EncodeFieldHeader(const TFieldHeader& f, double version, std::span<uint8_t> out) {
  size_t capacity = NameCapacity(version);
  ByteWriter w(out.first(FieldHeaderSize(version)));
  std::vector<uint8_t> name(capacity + 1);
  WriteShortString(name, capacity, std::string_view(f.name).substr(0, capacity));
  w.Bytes(name);
  w.U8(f.dataType);
  w.Zeros(2);
  w.I32(f.size);
  w.U8(f.required ? 1 : 0);
  w.Zeros(3);
}

// Turns a declared size into the bytes the field takes in the record. Texts get room for a
// terminator, so a string of 20 takes 21 bytes. A wide string's declared size is in bytes: 20
// takes 22, which SetFieldValue fills with at most 10 characters. Blob types take none, as the
// record holds no value for them.
int32_t StoredFieldSize(TblFieldType type, int32_t declaredSize) {
  switch (type) {
    case TblFieldType::kString:
      // The sum is made in 64 bits, because adding 1 to the largest 32-bit size would overflow
      // before the check could refuse it.
      if (int64_t(declaredSize) + 1 <= 0 || int64_t(declaredSize) + 1 > kMaxFieldBytes)
        throw Exception("Error in RIrodEzurArurodo.CreateTable - illegal string size !");
      return declaredSize + 1;
    case TblFieldType::kWideString:
      if (int64_t(declaredSize) + 2 <= 0 || int64_t(declaredSize) + 2 > kMaxFieldBytes)
        throw Exception("Error in RIrodEzurArurodo.CreateTable - illegal wide string size !");
      return declaredSize + 2;
    case TblFieldType::kBytes:
      if (declaredSize <= 0 || declaredSize > kMaxFieldBytes)
        throw Exception("Error in RIrodEzurArurodo.CreateTable - illegal ftBytes size !");
      return declaredSize;
    case TblFieldType::kSmallint:
    case TblFieldType::kWord:
    case TblFieldType::kBoolean:
      return 2;
    case TblFieldType::kInteger:
    case TblFieldType::kAutoInc:  // a second auto-increment field is kept as an integer
      return 4;
    case TblFieldType::kFloat:
    case TblFieldType::kCurrency:
    case TblFieldType::kBCD:
    case TblFieldType::kDate:
    case TblFieldType::kTime:
    case TblFieldType::kDateTime:
    case TblFieldType::kLargeint:
      return 8;
    case TblFieldType::kBlob:
    case TblFieldType::kMemo:
    case TblFieldType::kGraphic:
    case TblFieldType::kFmtMemo:
      return 0;
  }
  throw Exception("Error in RIrodEzurArurodo.CreateTable - Unsupported DB type!");
}

// Undoes StoredFieldSize for the types whose size the user declares; for the others the type alone
// fixes the size, so 0 is returned.
int32_t DeclaredFieldSize(const TFieldHeader& field) {
  switch (TblFieldType(field.dataType)) {
    case TblFieldType::kString:
      return field.size - 1;
    case TblFieldType::kWideString:
      return field.size - 2;
    case TblFieldType::kBytes:
      return field.size;
    default:
      return 0;
  }
}

// Places the fields one after another without alignment gaps, then the trailer: row id, null
// flags, check text. Since version 1.24 the flags take one bit per field rounded up to whole
// bytes, so 9 fields need 2; before that they take 8 bytes whatever the number of fields. The
// trailer is never shorter than kMinTrailerSize.
TRecordLayout::TRecordLayout(const std::vector<TFieldHeader>& fields, double version) {
  size_t offset = 0;
  offsets_.reserve(fields.size());
  for (const auto& f : fields) {
    offsets_.push_back(offset);
    offset += size_t(std::max<int32_t>(f.size, 0));
  }
  dataSize_ = offset;
  nullBytes_ = version < 1.24 ? 8 : (fields.size() + 7) / 8;
  trailerSize_ = std::max(nullBytes_ + kRowIdSize + kCheckTextSize, kMinTrailerSize);
  dataOffset_ = TableHeaderSize(version) + fields.size() * FieldHeaderSize(version);
}

int32_t TRecordLayout::RowId(const uint8_t* record) const {
  return GetI32(record + dataSize_);
}
void TRecordLayout::SetRowId(uint8_t* record, int32_t rowId) const {
  PutI32(record + dataSize_, rowId);
}

// Looks only at the row id, null flags and check text. Field data does not count, nor do bytes
// that merely pad the trailer to its minimum.
bool TRecordLayout::IsBlank(const uint8_t* record) const {
  const uint8_t* trailer = record + dataSize_;
  return std::all_of(trailer, trailer + kRowIdSize + nullBytes_ + kCheckTextSize,
                     [](uint8_t b) { return b == 0; });
}

// Field 10 is bit 2 of the second flag byte, as 10 / 8 is 1 and 10 % 8 is 2. The field number is
// not checked, so it must be below the layout's field count.
bool TRecordLayout::IsNull(const uint8_t* record, size_t field) const {
  return (record[dataSize_ + kRowIdSize + field / 8] >> (field % 8)) & 1;
}

void TRecordLayout::SetNull(uint8_t* record, size_t field, bool null) const {
  uint8_t& b = record[dataSize_ + kRowIdSize + field / 8];
  uint8_t bit = uint8_t(1u << (field % 8));
  b = null ? uint8_t(b | bit) : uint8_t(b & ~bit);
}

namespace {

// An empty name passes here; callers that need a name test for that themselves.
bool IsValidName(std::string_view name) {
  if (name.find_first_of(".[]") != std::string_view::npos) return false;
  if (!name.empty() && (name.front() == ' ' || name.back() == ' ')) return false;
  return true;
}

const char* kInvalidNameTail =
    "Make sure that the name doen't contain a period (.),"
    "bracket ([]) leading or trailing space, or non-printable "
    "character such as a carriage return";

}  // namespace

void CheckFieldName(std::string_view name) {
  if (name.size() > kMaxTblNameLength)
    throw Exception("Field name must have <= " + std::string("253") + " chars. Please shorten field name \"" +
                    std::string(name) + "\"");
  if (!IsValidName(name))
    throw Exception("Invalid field name \"" + std::string(name) + "\". " + kInvalidNameTail);
}

void CheckIndexName(std::string_view name) {
  if (name.size() > kMaxTblNameLength)
    throw Exception("Index name must have <= " + std::string("253") + " chars. Please shorten index name \"" +
                    std::string(name) + "\"");
  if (name.empty()) throw Exception("Index name cannot be not blank. Please set non-blank index name.");
  if (!IsValidName(name))
    throw Exception("Invalid index name \"" + std::string(name) + "\". " + kInvalidNameTail);
}

}  // namespace hf

namespace hf {

// Checks the names, picks the row id, then builds the field headers. The first auto-increment
// field becomes the row id and lives only in the table header; without one, a hidden row id gets a
// generated name.
TTableDefinition BuildTableDefinition(const std::vector<TblFieldDef>& defs, uint8_t blobCompression,
                                      bool encrypted, const std::function<int32_t()>& drawNumber) {
  for (const auto& d : defs) CheckFieldName(d.name);
  TTableDefinition t;
  t.header.version = kTblCurrentVersion;
  t.header.rowIdFlags = kRowIdHidden;
  t.header.blobCompression = blobCompression;
  t.header.encrypted = encrypted ? 1 : 0;
  const TblFieldDef* rowId = nullptr;
  for (const auto& d : defs) {
    if (d.type == TblFieldType::kAutoInc) {
      rowId = &d;
      break;
    }
  }
  if (rowId != nullptr) {
    t.header.rowIdFlags = kRowIdShown;
    t.header.rowIdFieldName = rowId->name;
  } else {
    // Draws until the name differs from the defined ones, ignoring case. It ends only when
    // drawNumber gives an unused number, so drawNumber must not keep returning the same one.
    for (;;) {
      std::string name = "id" + std::to_string(drawNumber());
      bool taken = std::any_of(defs.begin(), defs.end(),
                               [&](const TblFieldDef& d) { return AsciiEqualsIgnoringCase(d.name, name); });
      if (!taken) {
        t.header.rowIdFieldName = name;
        break;
      }
    }
  }
  for (const auto& d : defs) {
    // Compared by address, so only the chosen definition is skipped and a second auto-increment
    // field still gets a header.
    if (&d == rowId) continue;
    if (d.name.empty()) throw Exception("RIrodEzurArurodo.CreateTable - field name is empty.");
    TFieldHeader f;
    f.name = d.name;
    f.size = StoredFieldSize(d.type, d.size);
    f.dataType = uint8_t(d.type == TblFieldType::kAutoInc ? TblFieldType::kInteger : d.type);
    f.required = d.required;
    t.fields.push_back(std::move(f));
  }
  int64_t dataSize = 0;
  for (const auto& f : t.fields) dataSize += f.size;
  // Keeps the record size within 32 bits, which the record cache uses for it. The allowance is the
  // minimum trailer plus one byte per field, while the null flags need one bit each.
  if (dataSize > int64_t(INT32_MAX) - int64_t(kMinTrailerSize) - int64_t(t.fields.size()))
    throw Exception(
        "Error in RIrodEzurArurodo.CreateTable - the record size exceeds the table format's limit !");
  t.header.fieldCount = int32_t(t.fields.size());
  return t;
}

// The shown row id comes last, wherever it was defined: a table made from Name, an auto-increment
// Id and Qty comes back as Name, Qty, Id. A hidden row id is left out, and an additional
// auto-increment field returns as an integer.
std::vector<TblFieldDef> FieldDefsFromHeaders(const TTableHeader& header,
                                              const std::vector<TFieldHeader>& fields) {
  std::vector<TblFieldDef> defs;
  for (const auto& f : fields)
    defs.push_back({f.name, TblFieldType(f.dataType), DeclaredFieldSize(f), f.required});
  if (header.rowIdFlags == kRowIdShown)
    defs.push_back({header.rowIdFieldName, TblFieldType::kAutoInc, 0, false});
  return defs;
}

}  // namespace hf
