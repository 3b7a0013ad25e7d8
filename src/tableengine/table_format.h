// The layout of a table's .dat file: the table header, the field headers and
// the records, in every format version this engine reads.
//
// A table is up to four files named after it: ".dat" (this header, the field
// headers and the fixed-size records), ".idx" (table_indexes.h), ".bif" and
// ".bdf" (blob_directory.h). Integers are little-endian, versions are IEEE 754
// doubles, names are ShortString[n] (a length byte and n bytes, unused bytes
// zero).
//
// Table header, format version 4.49 and later (current 4.50), 284 bytes:
//
//   offset  size  field             meaning
//   0       4     LastAutoIncValue  signed; highest row identifier ever stored
//   4       256   RowIdFieldName    ShortString[255]; the auto-increment field's name, else "id" + digits
//   260     4     FieldCount        signed; field headers that follow (row identifier not counted)
//   264     4     RecordCount       signed
//   268     8     Version           double; 4.5 for tables made by this engine
//   276     1     RowIdFlags        0xF0 row identifier shown as auto-increment field, 0xFC hidden
//   277     1     BlobCompression   compression mode of blob values (0 none, 1 fastest, 2 default, 3 max)
//   278     1     Encrypted         1: records and blob values enciphered with the table password
//   279     1     reserved          written as the low byte of ChangeCounter, ignored on reading
//   280     4     ChangeCounter     unsigned; counts every insert, update and delete
//
// Table header below version 4.49, 56 bytes: RowIdFieldName is ShortString[23]
// (24 bytes at 4), FieldCount at 28, RecordCount at 32, 4 unused bytes at 36,
// Version at 40, RowIdFlags 48, BlobCompression 49, Encrypted 50, reserved 51,
// ChangeCounter 52.
//
// Field header, versions above 4.499, 267 bytes (32 bytes at 4.499 and below,
// where Name is ShortString[20] and every later field moves up by 235):
//
//   offset  size  field     meaning
//   0       256   Name      ShortString[255]
//   256     1     DataType  field type ordinal (TblFieldType)
//   257     2     reserved  zero
//   259     4     Size      signed; bytes the field takes in a record
//   263     1     Required  0 or 1
//   264     1     reserved
//   265     2     reserved  zero
//
// Records start right after the last field header (the data offset). Record n
// lies at DataOffset + n * RecordSize. Fields lie in header order at the
// running sum of their Sizes (DataSize bytes in all), then the trailer:
//
//   offset                   size       content
//   DataSize                 4          row identifier, signed
//   DataSize + 4             NullBytes  bit (f mod 8) of byte (f div 8) set: field f is null
//   DataSize + 4 + NullBytes 13         check text of an enciphered record, ShortString[12]
//
// NullBytes = (FieldCount + 7) div 8, always 8 below version 1.24; the trailer
// takes max(NullBytes + 17, 32) bytes, the rest being zero padding.
//
// Plain data and free functions; no locking. Damaged bytes raise
// hf::Exception with the engine's texts, never crash.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hf {

// Field type ordinals, those of the dataset framework's field-type enumeration.
enum class TblFieldType : uint8_t {
  kString = 1,     // declared Size + 1 bytes, zero-terminated ANSI
  kSmallint = 2,   // signed 16-bit
  kInteger = 3,    // signed 32-bit
  kWord = 4,       // unsigned 16-bit
  kBoolean = 5,    // 2 bytes, first byte 0 false
  kFloat = 6,      // double
  kCurrency = 7,   // double
  kBCD = 8,        // 8 bytes as the dataset framework hands them over
  kDate = 9,       // first 4 bytes: day number, day 1 = 0001-01-01
  kTime = 10,      // first 4 bytes: milliseconds since midnight
  kDateTime = 11,  // double: day number * 86400000 + milliseconds
  kBytes = 12,     // declared Size raw bytes
  kAutoInc = 14,   // the first one is the row identifier, not stored
  kBlob = 15,      // blob types keep their value in the blob files
  kMemo = 16,
  kGraphic = 17,
  kFmtMemo = 18,
  kWideString = 24,  // declared Size + 2 bytes, zero-terminated UTF-16
  kLargeint = 25,    // signed 64-bit
};

bool IsBlobFieldType(uint8_t type);
bool IsStringFieldType(uint8_t type);  // string and wide string
bool IsIndexableFieldType(uint8_t type);

inline constexpr double kTblCurrentVersion = 4.5;
inline constexpr size_t kTableHeaderSize = 284;
inline constexpr size_t kOldTableHeaderSize = 56;
inline constexpr size_t kFieldHeaderSize = 267;
inline constexpr size_t kOldFieldHeaderSize = 32;
inline constexpr size_t kRowIdSize = 4;
inline constexpr size_t kCheckTextSize = 13;  // ShortString[12]
inline constexpr size_t kMinTrailerSize = 32;
inline constexpr size_t kMaxTblNameLength = 253;
// The most bytes one field takes in a record: an open refuses a field header
// above it as damage, so a table is never created with one.
inline constexpr int32_t kMaxFieldBytes = 1 << 24;
inline constexpr uint8_t kRowIdShown = 0xF0;
inline constexpr uint8_t kRowIdHidden = 0xFC;

struct TTableHeader {
  int32_t lastAutoIncValue = 0;
  std::string rowIdFieldName;
  int32_t fieldCount = 0;
  int32_t recordCount = 0;
  double version = kTblCurrentVersion;
  uint8_t rowIdFlags = kRowIdHidden;
  uint8_t blobCompression = 0;
  uint8_t encrypted = 0;
  uint32_t changeCounter = 0;
};

struct TFieldHeader {
  std::string name;
  uint8_t dataType = 0;
  int32_t size = 0;  // bytes in a record
  bool required = false;
};

// A field as the dataset side defines it (declared size, not bytes on disk).
struct TblFieldDef {
  std::string name;
  TblFieldType type = TblFieldType::kString;
  int32_t size = 0;
  bool required = false;
};

// Layout selectors by version.
bool UsesNewTableHeader(double version);  // 4.49 and later
bool UsesNewFieldHeader(double version);  // above 4.499
size_t TableHeaderSize(double version);
size_t FieldHeaderSize(double version);
size_t NameCapacity(double version);  // 255, or 20 for old field and index names

// Finds the version of a .dat file from its first bytes (up to 284) and its
// length: the double at 40 when above 1.11 and below 4.501, else the double
// at 268 when the file is longer than 272 bytes and it lies above 4.499 and
// below 4.501, else 2.1.
double DetectTableVersion(std::span<const uint8_t> head, int64_t fileSize);

// Raises the open errors for versions below 1 or above 4.5.
void CheckTableVersion(double version, std::string_view tableName);

// `bytes` holds at least TableHeaderSize(version) bytes. The version is taken
// as given (DetectTableVersion), not re-read. An empty RowIdFieldName becomes "id".
TTableHeader DecodeTableHeader(std::span<const uint8_t> bytes, double version);
// Writes the header in the layout of header.version into TableHeaderSize bytes.
void EncodeTableHeader(const TTableHeader& header, std::span<uint8_t> out);

TFieldHeader DecodeFieldHeader(std::span<const uint8_t> bytes, double version);
void EncodeFieldHeader(const TFieldHeader& field, double version, std::span<uint8_t> out);

// Bytes that a field of this type and declared size takes in a record, or
// throws the create-table error for a bad size or an unsupported type.
int32_t StoredFieldSize(TblFieldType type, int32_t declaredSize);
// The declared size a field definition gets back from a stored header.
int32_t DeclaredFieldSize(const TFieldHeader& field);

// Offsets and sizes derived from the field headers of one table.
class TRecordLayout {
 public:
  TRecordLayout() = default;
  TRecordLayout(const std::vector<TFieldHeader>& fields, double version);

  size_t FieldCount() const { return offsets_.size(); }
  size_t FieldOffset(size_t field) const { return offsets_[field]; }
  size_t DataSize() const { return dataSize_; }
  size_t NullBytes() const { return nullBytes_; }
  size_t TrailerSize() const { return trailerSize_; }
  size_t RecordSize() const { return dataSize_ + trailerSize_; }
  size_t DataOffset() const { return dataOffset_; }
  size_t CheckTextOffset() const { return dataSize_ + kRowIdSize + nullBytes_; }

  int32_t RowId(const uint8_t* record) const;
  void SetRowId(uint8_t* record, int32_t rowId) const;
  bool IsNull(const uint8_t* record, size_t field) const;
  void SetNull(uint8_t* record, size_t field, bool null) const;
  // True for a slot no record was ever written to: its trailer (row
  // identifier, null flags, check text) holds only zero bytes, while the
  // engine gives every record a row identifier from 1 on.
  bool IsBlank(const uint8_t* record) const;

 private:
  std::vector<size_t> offsets_;
  size_t dataSize_ = 0;
  size_t nullBytes_ = 0;
  size_t trailerSize_ = kMinTrailerSize;
  size_t dataOffset_ = 0;
};

// Field and index name rules of table creation; throw the create-table texts.
void CheckFieldName(std::string_view name);
void CheckIndexName(std::string_view name);

// The headers a new table gets from its field definitions: version 4.5, the
// first auto-increment field as the row identifier (RowIdFlags 0xF0), else a
// hidden row identifier "id" + a number from `drawNumber` (0 .. 2147483646),
// drawn again while a field has that name. Checks names and sizes.
struct TTableDefinition {
  TTableHeader header;
  std::vector<TFieldHeader> fields;
};
TTableDefinition BuildTableDefinition(const std::vector<TblFieldDef>& defs, uint8_t blobCompression,
                                      bool encrypted, const std::function<int32_t()>& drawNumber);
// The field definitions an open table shows: the stored fields with their
// declared sizes, then the row identifier as an auto-increment field when shown.
std::vector<TblFieldDef> FieldDefsFromHeaders(const TTableHeader& header,
                                              const std::vector<TFieldHeader>& fields);

// Formats a version the way the engine's messages show it ("2.1", "4.5").
std::string VersionText(double version);

}  // namespace hf
