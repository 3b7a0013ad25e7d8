// TPageFileManager: the container file at the page level. It owns the
// huge-file stream (huge_file.h), the 256-byte container header and the page
// key, and reads and writes fixed-size pages with their checksums and
// encryption. TCfsContainer (cfs_container.h) owns one; the free-space
// manager, the directory and the file page maps work through it.
//
// The stream is an array of pages of page size P; page n starts at logical
// offset n * P. Page 0 holds the container header in its first 256 bytes (the
// rest of page 0 is not used); every other page is a 32-byte page header
// followed by P - 32 payload bytes.
//
// Container header (256 bytes at logical offset 0; little-endian, signed
// 32-bit unless stated):
//
//   offset  size  field                  meaning
//   0       8     signature              ASCII "AASFSSGN"
//   8       4     header checksum        unsigned; XOR of the 61 32-bit words at 12..255
//   12      4     format version         single 2.6 (66 66 26 40); not checked on open
//   16      4     page size              P
//   20      4     extent page count      pages per extent
//   24      4     first extent page      1 (page 0 belongs to no extent)
//   28      4     GAM page count         GAM pages, each followed by its SGAM page
//   32      4     PFS page count         PFS pages
//   36      4     directory page count   pages in the directory chain
//   40      4     first directory page   0 while there is none
//   44      4     directory entry count  512-byte entries in use or deleted
//   48      4     page count             pages in the stream, page 0 included
//   52      172   password block         password_block.h; zero without a password
//   224     1     encryption type        0 none, 1 Rijndael
//   225     31    reserved               zero
//
// Page header (32 bytes at the start of every page but page 0):
//
//   offset  size  field             meaning
//   0       4     next page         signed; next page of a chain, -1 for none
//   4       4     payload checksum  unsigned; over the payload as stored (after encryption)
//   8       1     page type         1 directory, 2 GAM, 3 SGAM, 4 PFS, 5 file map, 6 file data
//   9       1     encryption type   0 none, 1 Rijndael (keyed by the page key or a file key)
//   10      1     checksum type     0 XOR of 32-bit words, 1 CRC-16/ARC; we write 0
//   11      21    reserved          written as zero; ignored
//
// Payload checksum type 0 XORs the payload's (length div 4) little-endian
// 32-bit words (trailing bytes are not covered); type 1 is CRC-16/ARC in the
// low 16 bits; any other type is stored as 0 and accepted.
//
// Whole payloads read or written are kept as stored in a bounded page cache
// (page_cache.h): reading such a page again takes it from there. Long
// sequential transfers pass the cache by (DecodeStoredPage, WritePages
// without keep).
//
// Page operations do not raise for I/O or integrity problems: they return
// false and leave one of the codes below in LastError(). Not thread-safe; the
// container's caller serializes all calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/cipher.h"
#include "container/container_options.h"
#include "container/huge_file.h"
#include "container/page_cache.h"

namespace hf {

// Page layer error codes (the container's last error uses them too).
constexpr int kErrReadPageHeader = -7;
constexpr int kErrWritePageHeader = -8;
constexpr int kErrReadPayload = -9;
constexpr int kErrWritePayload = -10;
constexpr int kErrChecksum = -11;
constexpr int kErrDecode = -12;
constexpr int kErrEncode = -13;
constexpr int kErrFileOpen = -16;
constexpr int kErrDiskFull = -17;

// Page types.
constexpr uint8_t kPageDirectory = 1;
constexpr uint8_t kPageGAM = 2;
constexpr uint8_t kPageSGAM = 3;
constexpr uint8_t kPagePFS = 4;
constexpr uint8_t kPageFileMap = 5;
constexpr uint8_t kPageFileData = 6;

constexpr uint8_t kEncryptionNone = 0;
constexpr uint8_t kEncryptionRijndael = 1;

// A page in memory: the page header fields and the payload it points to.
struct TPageBuffer {
  int32_t nextPage = -1;
  uint32_t checksum = 0;
  uint8_t pageType = 0;
  uint8_t encryptionType = 0;
  uint8_t checksumType = 0;
  uint8_t* data = nullptr;  // page data size bytes, owned by the caller
};

// A page buffer that owns a zero-filled payload.
struct OwnedPage : TPageBuffer {
  explicit OwnedPage(int dataSize) : storage(size_t(dataSize), 0) { data = storage.data(); }
  std::vector<uint8_t> storage;
};

class TPageFileManager {
 public:
  static constexpr int kHeaderSize = 256;
  static constexpr int kPageHeaderSize = 32;
  static constexpr int kMinPageSize = 544;
  static constexpr int kMaxPageSize = 1 << 24;  // larger sizes are damage, not a choice
  // Header offsets.
  static constexpr int kChecksumOffset = 8;
  static constexpr int kVersionOffset = 12;
  static constexpr int kPageSizeOffset = 16;
  static constexpr int kExtentPageCountOffset = 20;
  static constexpr int kFirstExtentPageOffset = 24;
  static constexpr int kGAMPageCountOffset = 28;
  static constexpr int kPFSPageCountOffset = 32;
  static constexpr int kDirPageCountOffset = 36;
  static constexpr int kFirstDirPageOffset = 40;
  static constexpr int kDirEntryCountOffset = 44;
  static constexpr int kPageCountOffset = 48;
  static constexpr int kPasswordBlockOffset = 52;
  static constexpr int kEncryptionTypeOffset = 224;

  // kCreateMode creates a new container (existing parts are deleted); any
  // other mode opens one with that open mode. The sizes matter only when
  // creating.
  explicit TPageFileManager(const TContainerOptions& options);
  ~TPageFileManager();

  void LoadHeader();
  void SaveHeader();

  // size -1: the full payload; 0: the page header alone. key empty: the
  // page key. raw: no decoding.
  bool ReadPage(TPageBuffer& page, int32_t pageNo, bool raw = false, const std::string& key = {},
                int size = -1);
  bool WritePage(TPageBuffer& page, int32_t pageNo, const std::string& key = {}, int size = -1);
  // Reads count whole consecutive pages (header and payload each) into raw
  // in one transfer; false with -7 when they are not all there. CheckRawPage
  // then parses one of them and checks its payload checksum as ReadPage
  // would (false with -11), keeping it in the page cache; DecodeRange turns
  // the wanted bytes of a stored payload (from the raw bytes or the cache)
  // into plain bytes as decoding the whole payload would.
  bool ReadRawPages(int32_t firstPageNo, int count, uint8_t* raw);
  bool CheckRawPage(int32_t pageNo, const uint8_t* rawPage, TPageBuffer& page);
  // blockXor: the page cache's marks for stored, or nullptr.
  bool DecodeRange(const uint8_t* stored, const uint8_t* blockXor, int from, int count, uint8_t* dest,
                   const std::string& key, uint8_t encryptionType);
  // Checks a page as stored (its header, then its payload, as
  // ReadRawPages gives it) and decodes its payload into plain (page data
  // size bytes, not overlapping stored), as ReadPage would; false with -11
  // or -12. The page cache is neither asked nor filled: this is the path of
  // long sequential transfers, which would only push out the pages that
  // small reads come back to.
  bool DecodeStoredPage(const uint8_t* stored, uint8_t* plain, const std::string& key = {});
  // Writes count consecutive whole pages as WritePage would (payloads
  // encoded in place, checksums set), in one transfer where the stream
  // allows. Returns the number of pages written from the first on; fewer
  // than count leaves the error code. keep false: the pages leave the page
  // cache instead of being kept there (long sequential transfers, whose
  // copies would only push out the pages that small reads come back to).
  int WritePages(int32_t firstPageNo, int count, TPageBuffer* pages, const std::string& key = {},
                 bool keep = true);
  // Grows the stream by count pages; false leaves the page count unchanged.
  bool AddPages(int32_t count);
  // The cached page as stored (payload still encoded), or nullptr.
  const TPageCache::Entry* CachedPage(int32_t pageNo);
  // Pages given back to the free space leave the cache.
  void ForgetPages(const std::vector<int32_t>& pages);
  // Keeps a page just written (header fields, payload as stored, as
  // WritePages leaves it) in the page cache.
  void Remember(int32_t pageNo, const TPageBuffer& page);

  bool EncodeBuffer(uint8_t* buffer, int size, const std::string& key, uint8_t encryptionType);
  bool DecodeBuffer(uint8_t* buffer, int size, const std::string& key, uint8_t encryptionType);
  void Flush() { stream_->Flush(); }
  // After the stream went back to its last commit: the header and the page
  // cache as the disk has them.
  void Reload() {
    cache_->Clear();
    ++changes_;
    LoadHeader();
  }
  // Counts page writes and reloads: bytes a caller keeps of a page are
  // still the page's while the count has not moved.
  uint64_t ChangeCount() const { return changes_; }

  int PageSize() const { return HeaderI32(kPageSizeOffset); }
  int PageDataSize() const { return PageSize() - kPageHeaderSize; }
  int64_t PageOffset(int32_t pageNo) const { return int64_t(pageNo) * PageSize(); }

  // Header fields.
  int32_t HeaderI32(int offset) const;
  void SetHeaderI32(int offset, int32_t value);
  int ExtentPageCount() const { return HeaderI32(kExtentPageCountOffset); }
  int32_t FirstExtentPage() const { return HeaderI32(kFirstExtentPageOffset); }
  int32_t PageCount() const { return HeaderI32(kPageCountOffset); }
  uint8_t EncryptionType() const { return header_[kEncryptionTypeOffset]; }
  const uint8_t* PasswordBlock() const { return header_ + kPasswordBlockOffset; }
  const uint8_t* Header() const { return header_; }

  bool ReadOnly() const { return readOnly_; }
  bool Exclusive() const { return exclusive_; }
  bool InMemory() const { return inMemory_; }
  const std::string& FileName() const { return fileName_; }
  const std::string& PageKey() const { return pageKey_; }
  int LastError() const { return lastError_; }
  TCfsHugeFile& Stream() { return *stream_; }

  static uint32_t XorChecksum(const uint8_t* data, int size);
  static uint32_t HeaderChecksum(const uint8_t* header);

 private:
  uint32_t PayloadChecksum(const uint8_t* data, int size, uint8_t type) const;
  void ParseHeader(const uint8_t* bytes, TPageBuffer& page) const;
  // Reads bytes at a stream offset; false when they are not all there.
  bool ReadStream(int64_t offset, void* into, int64_t bytes);
  // False with -11 unless the payload's checksum is the page header's.
  bool ChecksumMatches(const TPageBuffer& page, const uint8_t* payload, int size);
  TCipher_Rijndael& CipherFor(const std::string& key);
  // Checks a payload read from the file and decodes it into plain (not
  // overlapping stored), as ChecksumMatches and DecodeBuffer would (false
  // with -11 or -12), in one pass where the payload is enciphered.
  bool DecodeChecked(const TPageBuffer& page, const uint8_t* stored, uint8_t* plain, int size,
                     const std::string& key);
  // Writes a page header and `size` payload bytes at page pageNo in one write.
  bool WriteWhole(int32_t pageNo, const uint8_t* header, const uint8_t* payload, int size);

  std::unique_ptr<TCfsHugeFile> stream_;
  std::string fileName_;
  bool inMemory_;
  uint8_t header_[kHeaderSize] = {};
  bool readOnly_ = false;
  bool exclusive_ = false;
  std::string pageKey_;
  std::string password_;
  int lastError_ = 0;
  // The keyed cipher of the last key used: keying costs a hash and two key
  // schedules, and every buffer restarts from the same vector anyway.
  std::unique_ptr<TCipher_Rijndael> cipher_;
  std::string cipherKey_;
  uint8_t pageHeader_[kPageHeaderSize] = {};
  std::vector<File::Slice> slices_;
  std::vector<uint8_t> headers_;
  std::vector<uint8_t*> encodeBatch_;  // the enciphered payloads of a WritePages run
  // A page header and its payload side by side: a page goes to the file in
  // one write, so a process stopped between two writes never leaves a page
  // whose header checksum belongs to another payload.
  std::vector<uint8_t> whole_;
  std::unique_ptr<TPageCache> cache_;
  uint64_t changes_ = 0;
};

}  // namespace hf
