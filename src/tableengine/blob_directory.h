// The blob directory of a table: where each blob value lies in the .bdf file.
//
// Values of blob, memo, graphic and formatted-memo fields are kept out of the
// record, each as a run of blocks of BlockSize bytes in the .bdf file (block b
// at b * BlockSize). The directory is held here while the table is open and
// saved in the .bif file as one image, compressed (zlib, fastest) behind a
// 4-byte length word (blob_file.h writes and reads that wrapper).
//
// The image:
//
//   part             size                         content
//   file header      24                           BlockSize (4, signed), FreeRunCount (4),
//                                                 BlobFieldCount (4), BlobRecordCount (4), Version (8, double)
//   blob headers     RecordCount * FieldCount * 32  one per blob field of every record, record order,
//                                                 field order within a record
//   part lists       8 per part                   per header in the same order: StartBlock (4), BlockCount (4)
//   free list        FreeRunCount * 8             the free block runs, same form as a part
//
// A blob header (32 bytes):
//
//   offset  size  field
//   0       4     PartCount
//   4       4     PartListOffset: offset of its parts within the image
//   8       4     StoredSize: bytes kept in the .bdf after compression and encipherment
//   12      4     Size: length of the value
//   16      16    CheckText, ShortString[15]
//
// In memory the headers of record r start at map[r]; deleting a record moves
// the last record's map entry into its place, and its headers stay unused
// until the next write, which leaves them out.
//
// Owned by the table data manager, used under its lock. Damaged images raise
// hf::Exception from Decode, never crash.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hf {

inline constexpr size_t kBlobFileHeaderSize = 24;
inline constexpr size_t kBlobHeaderSize = 32;
inline constexpr size_t kBlobPartSize = 8;
inline constexpr int32_t kDefaultBlobBlockSize = 512;
inline constexpr double kBlobDirectoryVersion = 4.5;

struct TBlobPart {
  int32_t startBlock = 0;
  int32_t blockCount = 0;
  bool operator==(const TBlobPart&) const = default;
};

// The block runs of one value. Nearly every value lies in one run, kept in
// place; a value spread over several keeps them all on the heap. A table of a
// million records so holds its directory without a million allocations.
class TBlobParts {
 public:
  using const_iterator = const TBlobPart*;
  using iterator = const_iterator;

  TBlobParts() = default;
  TBlobParts(const TBlobParts& other) { *this = other; }
  TBlobParts(TBlobParts&&) noexcept = default;
  TBlobParts& operator=(const TBlobParts& other) {
    if (this != &other) {
      clear();
      for (const TBlobPart& part : other) push_back(part);
    }
    return *this;
  }
  TBlobParts& operator=(TBlobParts&&) noexcept = default;

  const TBlobPart* begin() const { return count_ <= 1 ? &one_ : many_->data(); }
  const TBlobPart* end() const { return begin() + count_; }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  void clear() {
    count_ = 0;
    many_.reset();
  }
  void push_back(const TBlobPart& part) {
    if (count_ == 0) {
      one_ = part;
    } else {
      if (count_ == 1) many_ = std::make_unique<std::vector<TBlobPart>>(1, one_);
      many_->push_back(part);
    }
    ++count_;
  }
  std::vector<TBlobPart> ToVector() const { return {begin(), end()}; }
  friend bool operator==(const TBlobParts& a, const std::vector<TBlobPart>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  TBlobPart one_;
  uint32_t count_ = 0;
  std::unique_ptr<std::vector<TBlobPart>> many_;  // every part, when there are two or more
};

// The check text of a value, at most 15 characters, kept in place: a string
// object for each of a million headers would take twice the room.
class TBlobCheckText {
 public:
  static constexpr size_t kMaxLength = 15;

  // Keeps the first kMaxLength characters.
  TBlobCheckText& operator=(std::string_view text) {
    length_ = uint8_t(std::min(text.size(), kMaxLength));
    std::memcpy(text_, text.data(), length_);
    return *this;
  }
  std::string_view View() const { return {text_, length_}; }
  friend bool operator==(const TBlobCheckText& a, std::string_view b) { return a.View() == b; }

 private:
  uint8_t length_ = 0;
  char text_[kMaxLength] = {};
};

struct TBlobHeader {
  int32_t storedSize = 0;
  int32_t size = 0;
  TBlobCheckText checkText;
  TBlobParts parts;
};

class TBlobDirectory {
 public:
  int32_t BlockSize() const { return blockSize_; }
  void SetBlockSize(int32_t size) { blockSize_ = size; }
  int32_t FieldCount() const { return fieldCount_; }
  void SetFieldCount(int32_t count) { fieldCount_ = count; }
  int32_t RecordCount() const { return int32_t(map_.size()); }
  double Version() const { return version_; }
  void SetVersion(double v) { version_ = v; }
  int64_t TotalBlocks() const { return totalBlocks_; }
  // Set from the .bdf size when the table opens.
  void SetTotalBlocks(int64_t blocks) { totalBlocks_ = blocks; }
  const std::vector<TBlobPart>& FreeList() const { return free_; }
  const std::vector<int32_t>& Map() const { return map_; }

  // Empties the directory (no records, no free runs), keeping block size and
  // field count.
  void Reset();

  // The header of blob field `blobField` (counted among blob fields only) of
  // record recNo. Throws for positions outside the directory.
  TBlobHeader& Header(int32_t recNo, int32_t blobField);

  // Appends a record with empty headers.
  void AddRecord();
  // Frees the values of record recNo and moves the last record into its place.
  void DeleteRecord(int32_t recNo);
  // Appends the header's parts to the free list and clears the header.
  void FreeValue(TBlobHeader& header);
  // Blocks needed for `bytes` stored bytes (a remainder takes a whole block).
  int32_t BlocksFor(int64_t bytes) const { return int32_t((bytes + blockSize_ - 1) / blockSize_); }
  // Gives the header `blocks` blocks: from the free runs, last run first,
  // then at the end of the file. Returns the parts chosen.
  std::vector<TBlobPart> ChooseBlocks(TBlobHeader& header, int32_t blocks);

  // The image as described above (headers in map order; unused headers of
  // deleted records left out, which also compacts the memory).
  std::vector<uint8_t> Encode();
  // Reads an image; throws hf::Exception for an image that is damaged.
  void Decode(std::span<const uint8_t> image);

 private:
  int32_t blockSize_ = kDefaultBlobBlockSize;
  int32_t fieldCount_ = 0;
  double version_ = kBlobDirectoryVersion;
  int64_t totalBlocks_ = 0;
  std::vector<TBlobHeader> headers_;
  std::vector<int32_t> map_;
  std::vector<TBlobPart> free_;
};

}  // namespace hf
