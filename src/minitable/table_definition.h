// The definition file of a table and the in-memory table definition.
//
// A table is a set of files sharing one base name; the definition file
// ("NAME.mti") names them all. Other files of the set replace its extension:
//
//   file                  extension       holds
//   definition file      as given         header, field and index definitions
//   data file            ".MTD"           fixed-length records (TmtbRecMgr)
//   blob file            ".blb"           blob values (TBlobFile), when the blob flag is set
//   node file, index n   ".m" + L + "1"   leaf nodes (TInd1FOps / TIndex)
//   level-2 file, idx n  ".m" + L + "2"   one entry per leaf (TSecondIndex)
//
// where L is the letter with code 97 + n ("a" for index 0 ... "z" for 25).
// The set's files are found without regard to the letter case of A to Z, as
// the engine's names compare: Windows programs and installers leave them as
// "CHEAT.MTI", "CHEAT.MTD", "cheat.blb", ..., and an existing file is opened
// and written under the name it has; a file that does not exist yet is made
// under the name above.
//
// The definition file is a sequence of 520-byte blocks and nothing else:
// block 0 the table header, blocks 1..F the fields, then I index blocks. All
// integers are 32-bit little-endian signed; names are length-prefixed
// (ShortString); regions not listed are not interpreted and written as zero.
//
// Table header block:
//   offset  size  meaning
//   320     4     field count F (1..76)
//   324     4     index count I (1..26)
//   328     4     record length R of the data file
//   332     4     blob flag (nonzero: the table has a blob file)
//   418     6     format version as a 6-byte real (2.0, 3.0, 4.0);
//                 FormatLevel = integer part of 10 x version
//
// Field block:
//   0       65    name, ShortString[64]
//   65      1     type letter (TmtFieldRecord catalogue below)
//   128     64    default value text, ShortString[63]  (FormatLevel >= 20)
//   192     64    minimum value text                   (FormatLevel >= 20)
//   256     64    maximum value text                   (FormatLevel >= 20)
//   320     4     size of the value in the record
//   324     4     offset of the value in the record
//   328     4     kept with the definition, not interpreted
//   332     4     required flag                        (FormatLevel >= 20)
//   336     4     default present flag                 (FormatLevel >= 20)
//   340     4     minimum present flag                 (FormatLevel >= 20)
//   344     4     maximum present flag                 (FormatLevel >= 20)
//
// Index block:
//   0       65    name, ShortString[64]
//   320     4     key field count K (1..10)
//   324     4K    key field numbers, most significant first
//   400     6     option bits as a 6-byte real         (FormatLevel >= 40)
//
// Index options: 1 primary (always set for index 0), 2 descending,
// 4 case-insensitive string comparison (letters a..z only).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hf {

inline constexpr int kDefBlockSize = 520;
inline constexpr int kMaxFields = 76;
inline constexpr int kMaxIndexes = 26;
inline constexpr int kMaxKeyFields = 10;

inline constexpr int kHdrFieldCount = 320;
inline constexpr int kHdrIndexCount = 324;
inline constexpr int kHdrRecordLength = 328;
inline constexpr int kHdrBlobFlag = 332;
inline constexpr int kHdrVersion = 418;

inline constexpr int kFldName = 0;
inline constexpr int kFldType = 65;
inline constexpr int kFldDefault = 128;
inline constexpr int kFldMinimum = 192;
inline constexpr int kFldMaximum = 256;
inline constexpr int kFldSize = 320;
inline constexpr int kFldOffset = 324;
inline constexpr int kFldKept = 328;
inline constexpr int kFldRequired = 332;
inline constexpr int kFldHasDefault = 336;
inline constexpr int kFldHasMinimum = 340;
inline constexpr int kFldHasMaximum = 344;

inline constexpr int kIdxName = 0;
inline constexpr int kIdxKeyCount = 320;
inline constexpr int kIdxKeyFields = 324;
inline constexpr int kIdxOptions = 400;

inline constexpr uint32_t kIndexPrimary = 1;
inline constexpr uint32_t kIndexDescending = 2;
inline constexpr uint32_t kIndexCaseInsensitive = 4;

inline constexpr int kKeyPrefixSize = 12;

// One entry of the field type catalogue.
struct TmtFieldRecord {
  char letter;
  const char* name;
  int size;  // fixed size of a value; 255 means variable
};
// The catalogue, "X" Unknown first.
std::span<const TmtFieldRecord> FieldTypeCatalogue();
// Null when the letter is not in the catalogue.
const TmtFieldRecord* FindFieldType(char letter);
bool IsBlobType(char letter);     // E, G, L, M
bool IsFloatType(char letter);    // C, D, F
bool IsIntegerType(char letter);  // A, I

// In-memory definition of one field.
struct TFieldDef {
  std::string name;
  char type = 'X';
  int16_t size = 0;
  int16_t offset = 0;
  int32_t kept = 0;
  int32_t required = 0;
  int32_t hasDefault = 0;
  int32_t hasMinimum = 0;
  int32_t hasMaximum = 0;
  std::string defaultValue;
  std::string minimum;
  std::string maximum;
};

// One slot of the KeyPrefix of an index.
struct KeySegment {
  int field = 0;
  int length = 0;
  int offset = 0;
  bool fromPrimary = false;  // taken from index 0's key fields (the tie-break)
};

// In-memory definition of one index.
struct TIndexDef {
  std::string name;
  std::array<int16_t, kMaxKeyFields> keyFields{};
  int16_t keyCount = 0;
  uint32_t options = 0;
  std::vector<KeySegment> layout;  // KeySegmentLayout, computed at open
};

struct TableDefinition {
  std::vector<TFieldDef> fields;
  std::vector<TIndexDef> indexes;
  int32_t recordLength = 0;
  int32_t blobFlag = 0;
  double version = 0;
  int formatLevel = 0;
  int autoIncField = -1;
};

// FormatLevel of a version: integer part of ten times it.
int FormatLevelOf(double version);

// Parses the header block into def and returns the declared field and index
// counts. Throws EViduDoDBError for the field and index limits and
// EConvertError for other damage.
struct DeclaredCounts {
  int fields = 0;
  int indexes = 0;
};
DeclaredCounts ReadTableHeader(std::span<const uint8_t> block, TableDefinition& def);
// Parses one field or index block into def (appending).
void ReadFieldBlock(std::span<const uint8_t> block, TableDefinition& def);
void ReadIndexBlock(std::span<const uint8_t> block, TableDefinition& def);
// Checks that fields lie inside the record and key fields exist; throws
// EConvertError otherwise. Also computes every KeySegmentLayout.
void CompleteDefinition(TableDefinition& def);

// The KeySegmentLayout of index n: its key fields, then those of index 0.
std::vector<KeySegment> ComputeKeySegmentLayout(const TableDefinition& def, int n);

// Encodes the whole definition file (used by the table writer).
std::vector<uint8_t> EncodeDefinitionFile(const TableDefinition& def);

// File names of the set.
std::string ReplaceExtension(const std::string& path, const std::string& extension);
// The set's file with `extension`: the existing file whose name equals
// ReplaceExtension's ignoring the case of A to Z (the first in byte order
// when several do), else ReplaceExtension's name.
std::string SetFileName(const std::string& definitionFile, const std::string& extension);
std::string DataFileName(const std::string& definitionFile);
std::string BlobFileName(const std::string& definitionFile);
std::string NodeFileName(const std::string& definitionFile, int index);
std::string Level2FileName(const std::string& definitionFile, int index);

}  // namespace hf
