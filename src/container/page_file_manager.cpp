/*
 * Moves fixed-size pages between callers' buffers and the container stream, and creates, checks
 * and saves the container header. On writing, a payload is encoded in place, its checksum is taken
 * over the encoded bytes, and page header and payload then go to the stream together. Reading runs
 * the other way: the checksum is tested on the stored bytes, the page is kept in the cache still
 * encoded, and decoding comes last; DecodeStoredPage goes round the cache and does both in one
 * pass where it can. The page size in the container header governs offsets, payload size and cache
 * slots, so the header is made or loaded before the key and the cache. The operations share one
 * keyed cipher, the scratch buffers and lastError_, so a result must be read before the next call.
 */
#include "container/page_file_manager.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/byte_order.h"
#include "common/exception.h"
#include "container/cfs_journal.h"
#include "container/password_block.h"
#include "platform/file.h"

namespace hf {

namespace {
constexpr uint8_t kFormatVersion[4] = {0x66, 0x66, 0x26, 0x40};  // single 2.6
}

namespace {

// The XOR checksum of whole 32-byte blocks, folded into 64-bit lanes (XOR is
// order-free, so any lane layout gives the same 32-bit result once folded).
// Returns the bytes covered.
size_t XorBlocks(const uint8_t* src, size_t size, uint32_t& sum) {
  uint64_t a = 0, b = 0, c = 0, d = 0;
  size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    uint64_t v[4];
    // Copied rather than read through a cast pointer, since src need not be aligned for 64-bit
    // access.
    std::memcpy(v, src + i, 32);
    a ^= v[0];
    b ^= v[1];
    c ^= v[2];
    d ^= v[3];
  }
  // Each 64-bit lane holds two neighbouring 32-bit words. XORing the four lanes and then the two
  // halves leaves the XOR of the eight words of each block, whichever half a word sat in.
  uint64_t acc = a ^ b ^ c ^ d;
  uint32_t x = uint32_t(acc) ^ uint32_t(acc >> 32);
  // The checksum is defined over little-endian words. On a big-endian machine the lanes were
  // loaded the other way round, and reading the folded value back as little-endian bytes puts that
  // right.
  if constexpr (std::endian::native != std::endian::little) x = GetU32(reinterpret_cast<uint8_t*>(&x));
  sum = x;
  return i;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same with 256-bit registers, 128 bytes a round, where the processor
// has them (x86 is little-endian, so the lanes fold to the same result).
__attribute__((target("avx2"))) size_t XorBlocksAvx2(const uint8_t* src, size_t size, uint32_t& sum) {
  __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
  size_t i = 0;
  // Up to 127 bytes stay over; the caller goes on from the returned offset.
  for (; i + 128 <= size; i += 128) {
    a = _mm256_xor_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
    b = _mm256_xor_si256(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 32)));
    c = _mm256_xor_si256(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 64)));
    d = _mm256_xor_si256(d, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 96)));
  }
  a = _mm256_xor_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d));
  uint32_t lanes[8];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), a);
  uint32_t x = 0;
  for (uint32_t lane : lanes) x ^= lane;
  sum = x;
  return i;
}

// The processor is asked once and the answer kept, as this runs for each XOR checksum.
// XorBlocksAvx2 may be called only when this is true: its instructions do not exist on older
// processors.
bool HasAvx2() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return has;
}
#endif

}  // namespace

// Works in three steps of falling width, each starting where the last one stopped. For 174 bytes,
// words is 172: the AVX2 step takes 128, XorBlocks takes 32 of the 44 left, the loop takes the
// last three words, and the two trailing bytes are ignored. Without AVX2, XorBlocks takes 160
// bytes and the loop again three words. A negative size counts as 0 and gives 0.
uint32_t TPageFileManager::XorChecksum(const uint8_t* data, int size) {
  size_t words = size_t(std::max(size, 0)) / 4 * 4;  // trailing bytes are not covered by the checksum
  uint32_t x = 0;
  size_t i = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (HasAvx2()) i = XorBlocksAvx2(data, words, x);
#endif
  // XorBlocks sets its sum instead of adding to it, so it gets a variable of its own; handing it x
  // would lose what the AVX2 step gathered.
  uint32_t rest = 0;
  i += XorBlocks(data + i, words - i, rest);
  x ^= rest;
  for (; i < words; i += 4) x ^= GetU32(data + i);
  return x;
}

uint32_t TPageFileManager::HeaderChecksum(const uint8_t* header) {
  uint32_t x = 0;
  // Starts at 12, behind the signature and the checksum field at 8, so the stored checksum does
  // not enter its own calculation.
  for (int at = 12; at < kHeaderSize; at += 4) x ^= GetU32(header + at);
  return x;
}

// Both sizes are checked even when opening, where the header's own values are then used instead.
// From there the order matters: header first, then the page key out of its password block, then
// the cache sized by its page size.
TPageFileManager::TPageFileManager(const TContainerOptions& options)
    : fileName_(options.fileName), inMemory_(options.inMemory) {
  const std::string& fileName = options.fileName;
  const std::string& password = options.password;
  uint32_t mode = options.mode;
  bool inMemory = options.inMemory;
  int pageSize = options.pageSize;
  int extentPageCount = options.extentPageCount;
  if (pageSize < kMinPageSize)
    throw Exception("TPageFileManager.Create - page size should be >= " + std::to_string(kMinPageSize) +
                    "bytes .");
  if (extentPageCount <= 0)
    throw Exception("TPageFileManager.Create - extent page count should be >= 1 Page.");
  bool create = mode == kCreateMode;
  // Once set, this turns SaveHeader into a no-op; a container being created is never read-only.
  readOnly_ = !create && DecodeOpenMode(mode).access == FileAccess::kRead;
  // The container takes the exclusive bit alone: deny read (0x30) holds it
  // too, compatibility sharing (0x00) does not.
  exclusive_ = !create && (mode & kOpenShareExclusive) != 0;
  password_ = password;
  if (create) {
    stream_ = std::make_unique<TCfsHugeFile>(fileName, options.partSize, inMemory, false, false);
    if (!stream_->InternalOpen(true, false)) throw Exception("Cannot create file \"" + fileName + "\"");
    std::memcpy(header_, TCfsHugeFile::kContainerSignature, 8);
    std::memcpy(header_ + kVersionOffset, kFormatVersion, 4);
    SetHeaderI32(kPageSizeOffset, pageSize);
    SetHeaderI32(kExtentPageCountOffset, extentPageCount);
    // Page 0 is the one page so far, so extents start at page 1 and the page count is 1. The
    // fields not set here stay zero from the initializer of header_.
    SetHeaderI32(kFirstExtentPageOffset, 1);
    SetHeaderI32(kPageCountOffset, 1);
    if (!password.empty()) {
      header_[kEncryptionTypeOffset] = kEncryptionRijndael;
      MakePasswordBlock(header_ + kPasswordBlockOffset, password, options.question, options.answer);
    }
    // Comes after the last field is set, because the checksum covers the password block and the
    // encryption type too.
    SaveHeader();
  } else {
    if (!FileExists(fileName)) throw Exception("File '" + fileName + "' not found");
    // A change cut short is rolled back before anything reads the file.
    SettleCfsJournal(fileName);
    std::string shortName = std::filesystem::path(fileName).filename().string();
    // Stays kNone when the stream throws by itself, which leads to the last of the three messages
    // below.
    FileError cause = FileError::kNone;
    try {
      stream_ = std::make_unique<TCfsHugeFile>(fileName, -1, inMemory, exclusive_, readOnly_);
      if (!stream_->InternalOpen(false, true)) {
        cause = stream_->OpenError();
        // The empty text is never shown: this throw only reaches the handler below, where cause
        // selects the message.
        throw Exception("");
      }
    } catch (const Exception&) {
      // A sound file that another program holds, or that may not be written,
      // must not be reported as damaged: that invites deleting it.
      if (cause == FileError::kSharingViolation)
        throw Exception("File " + shortName + " cannot be opened: it is in use by another program.");
      if (cause == FileError::kAccessDenied)
        throw Exception("File " + shortName + " cannot be opened" + (readOnly_ ? "" : " for writing") +
                        ": access denied (a read-only file or medium).");
      throw Exception("File " + shortName + " has corrupted header.");
    }
    LoadHeader();
  }
  // A new container gets its page key from the block just written into header_, by the same route
  // as an opened one. Without a password pageKey_ stays empty.
  if (EncryptionType() != kEncryptionNone && !password.empty())
    OpenPasswordBlock(PasswordBlock(), password, pageKey_);
  // The payload size comes from the header in use, not from the options: a container with
  // 4096-byte pages gets slots for 4064 payload bytes, whatever page size the caller passed when
  // opening.
  cache_ = std::make_unique<TPageCache>(PageDataSize(), TPageCache::DefaultLimitBytes());
}

TPageFileManager::~TPageFileManager() {
  // An exception leaving a destructor would end the program, so a failure to close is swallowed
  // here.
  try {
    if (stream_) stream_->Close();
  } catch (...) {
  }
}

int32_t TPageFileManager::HeaderI32(int offset) const {
  return GetI32(header_ + offset);
}
void TPageFileManager::SetHeaderI32(int offset, int32_t value) {
  PutI32(header_ + offset, value);
}

// Reads into a local copy and replaces header_ only once that has passed the checks, so a failed
// load, also one from Reload, leaves the fields in memory as they were.
void TPageFileManager::LoadHeader() {
  stream_->Seek(0, SeekOrigin::kBegin);
  uint8_t header[kHeaderSize];
  stream_->ReadBuffer(header, kHeaderSize);
  bool valid = std::memcmp(header, TCfsHugeFile::kContainerSignature, 8) == 0 &&
               GetU32(header + kChecksumOffset) == HeaderChecksum(header);
  // A checksum can be forged by accident; sizes that no writer produces
  // would make every later computation meaningless, so they count as damage.
  int32_t pageSize = GetI32(header + kPageSizeOffset);
  valid = valid && pageSize >= kMinPageSize && pageSize <= kMaxPageSize &&
          GetI32(header + kExtentPageCountOffset) >= 1 && GetI32(header + kFirstExtentPageOffset) == 1 &&
          GetI32(header + kPageCountOffset) >= 1;
  if (!valid) throw Exception("TCfsContainer.LoadHeader - Invalid container file, header is corrupted.");
  std::memcpy(header_, header, kHeaderSize);
}

// SetHeaderI32 changes memory alone; its changes reach the stream here, with the checksum brought
// up to date first. Without that step LoadHeader would refuse the file at the next opening.
void TPageFileManager::SaveHeader() {
  if (readOnly_) return;
  PutU32(header_ + kChecksumOffset, HeaderChecksum(header_));
  stream_->Seek(0, SeekOrigin::kBegin);
  stream_->WriteBuffer(header_, kHeaderSize);
}

uint32_t TPageFileManager::PayloadChecksum(const uint8_t* data, int size, uint8_t type) const {
  if (type == 0) return XorChecksum(data, size);
  if (type == 1) return Crc16(data, size_t(size));
  return 0;
}

// Hands out the one shared cipher, keyed again only when the key differs from the last. The
// reference must not be held across another call, which may key it anew.
TCipher_Rijndael& TPageFileManager::CipherFor(const std::string& key) {
  if (!cipher_ || key != cipherKey_) {
    if (!cipher_) cipher_ = std::make_unique<TCipher_Rijndael>();
    cipher_->InitKey(key);
    // Recorded after InitKey, so a key whose setup threw is not taken for the loaded one.
    cipherKey_ = key;
  }
  // An operation that threw has skipped its own Done, so the cipher is reset here before its next
  // use.
  cipher_->Done();
  return *cipher_;
}

// Encodes in place; an empty key stands for the page key. An unknown type throws from outside the
// try block and so reaches the caller, which is why WritePage wraps its call; a cipher failure
// comes back as false.
bool TPageFileManager::EncodeBuffer(uint8_t* buffer, int size, const std::string& key,
                                    uint8_t encryptionType) {
  if (encryptionType == kEncryptionNone) return true;
  if (encryptionType != kEncryptionRijndael)
    throw Exception("TPageFileManager.EncodeBuffer - Unknown encryption type");
  try {
    TCipher_Rijndael& cipher = CipherFor(key.empty() ? pageKey_ : key);
    cipher.EncodeBuffer(buffer, buffer, size_t(size));
    cipher.Done();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// Unlike EncodeBuffer, reports an unknown type as false: here the type comes from a page header in
// the file, and reading does not raise for damaged data.
bool TPageFileManager::DecodeBuffer(uint8_t* buffer, int size, const std::string& key,
                                    uint8_t encryptionType) {
  if (encryptionType == kEncryptionNone) return true;
  if (encryptionType != kEncryptionRijndael) return false;
  try {
    TCipher_Rijndael& cipher = CipherFor(key.empty() ? pageKey_ : key);
    cipher.DecodeBuffer(buffer, buffer, size_t(size));
    cipher.Done();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// A size outside 0 to the payload size means the whole payload. Only whole reads ask or fill the
// cache; a shorter one goes to the stream and has its checksum taken over just the bytes read, so
// it suits a page written with that same size.
bool TPageFileManager::ReadPage(TPageBuffer& page, int32_t pageNo, bool raw, const std::string& key,
                                int size) {
  lastError_ = 0;
  if (size < 0 || size > PageDataSize()) size = PageDataSize();
  const std::string& useKey = key.empty() ? pageKey_ : key;
  bool whole = size == PageDataSize();
  if (const TPageCache::Entry* cached = whole ? cache_->Find(pageNo) : nullptr) {
    if (page.data == nullptr) throw Exception("TPageFileManager.ReadPage - pData is nil.");
    page.nextPage = cached->nextPage;
    page.checksum = cached->checksum;
    page.pageType = cached->pageType;
    page.encryptionType = cached->encryptionType;
    page.checksumType = cached->checksumType;
    std::memcpy(page.data, cached->payload, size_t(size));
  } else {
    // Header and payload in one call where both are there: a call to the
    // system costs more than the bytes of a page.
    bool together = pageNo >= 0 && size > 0 && page.data != nullptr &&
                    PageOffset(pageNo) + kPageHeaderSize + size <= stream_->Size();
    int64_t got = 0;
    if (together) {
      File::Slice parts[2] = {{pageHeader_, kPageHeaderSize}, {page.data, size}};
      stream_->Seek(PageOffset(pageNo), SeekOrigin::kBegin);
      got = stream_->ReadScattered(parts, 2);
    }
    // A combined read that ends inside the page header counts as a header failure; one that ends
    // later is reported as a payload failure below.
    if (together ? got < kPageHeaderSize
                 : pageNo < 0 || !ReadStream(PageOffset(pageNo), pageHeader_, kPageHeaderSize)) {
      lastError_ = kErrReadPageHeader;
      return false;
    }
    ParseHeader(pageHeader_, page);
    // A header-only read ends here, so no checksum is tested and page.data may be null.
    if (size == 0) return true;
    if (page.data == nullptr) throw Exception("TPageFileManager.ReadPage - pData is nil.");
    // After a separate header read the stream stands right behind the page header, so the payload
    // follows without another seek.
    if (together ? got != kPageHeaderSize + size : stream_->Read(page.data, size) != size) {
      lastError_ = kErrReadPayload;
      return false;
    }
    if (!ChecksumMatches(page, page.data, size)) return false;
    // Must come before decoding: the cache holds payloads as stored, and a later hit is decoded
    // again below.
    if (whole) Remember(pageNo, page);
  }
  if (!raw && !DecodeBuffer(page.data, size, useKey, page.encryptionType)) {
    lastError_ = kErrDecode;
    return false;
  }
  return true;
}

// The entry lies in the cache's own slot vector, which may move or reuse it when another page is
// stored. Use it before the next call that reads or writes pages. Looking it up also marks the
// page as recently used.
const TPageCache::Entry* TPageFileManager::CachedPage(int32_t pageNo) {
  return cache_->Find(pageNo);
}

void TPageFileManager::ForgetPages(const std::vector<int32_t>& pages) {
  for (int32_t pageNo : pages) cache_->Forget(pageNo);
}

void TPageFileManager::Remember(int32_t pageNo, const TPageBuffer& page) {
  // Both pointers are left null because Store points them at its own copy and marks. The checksum
  // is not tested again on a cache hit, so the payload must already match it.
  TPageCache::Entry header{page.nextPage,     page.checksum, page.pageType, page.encryptionType,
                           page.checksumType, nullptr,       nullptr};
  cache_->Store(pageNo, header, page.data);
}

bool TPageFileManager::ChecksumMatches(const TPageBuffer& page, const uint8_t* payload, int size) {
  if (PayloadChecksum(payload, size, page.checksumType) == page.checksum || page.checksumType > 1)
    return true;
  lastError_ = kErrChecksum;
  return false;
}

// rawPage must hold a full page, header first. Only the header fields of page are filled in;
// page.data is left alone, and the payload stays encoded for DecodeRange.
bool TPageFileManager::CheckRawPage(int32_t pageNo, const uint8_t* rawPage, TPageBuffer& page) {
  lastError_ = 0;
  ParseHeader(rawPage, page);
  const uint8_t* payload = rawPage + kPageHeaderSize;
  if (!ChecksumMatches(page, payload, PageDataSize())) return false;
  TPageCache::Entry header{page.nextPage,     page.checksum, page.pageType, page.encryptionType,
                           page.checksumType, nullptr,       nullptr};
  cache_->Store(pageNo, header, payload);
  return true;
}

bool TPageFileManager::DecodeRange(const uint8_t* stored, const uint8_t* blockXor, int from, int count,
                                   uint8_t* dest, const std::string& key, uint8_t encryptionType) {
  int size = PageDataSize();
  if (from < 0 || count < 0 || from + count > size) return false;
  if (encryptionType == kEncryptionNone) {
    std::memcpy(dest, stored + from, size_t(count));
    return true;
  }
  if (encryptionType != kEncryptionRijndael) {
    lastError_ = kErrDecode;
    return false;
  }
  try {
    // Finds the last mark at or before the range. With 16-byte blocks and 8 blocks to a mark, from
    // 1000 lies in block 62, so mark is 7: deciphering can start at block 56, with the running XOR
    // found 112 bytes into blockXor.
    size_t mark = size_t(from) / TCipher_Rijndael::kBlockSize / TCipher_Rijndael::kBlocksPerMark;
    CipherFor(key.empty() ? pageKey_ : key)
        .DecodeRange(stored, size_t(size), size_t(from), size_t(count), dest,
                     mark * TCipher_Rijndael::kBlocksPerMark,
                     blockXor != nullptr ? blockXor + mark * TCipher_Rijndael::kBlockSize : nullptr);
    return true;
  } catch (const Exception&) {
    lastError_ = kErrDecode;
    return false;
  }
}

// Leaves page.data untouched and skips the reserved bytes from 11 on.
void TPageFileManager::ParseHeader(const uint8_t* bytes, TPageBuffer& page) const {
  page.nextPage = GetI32(bytes);
  page.checksum = GetU32(bytes + 4);
  page.pageType = bytes[8];
  page.encryptionType = bytes[9];
  page.checksumType = bytes[10];
}

bool TPageFileManager::ReadRawPages(int32_t firstPageNo, int count, uint8_t* raw) {
  lastError_ = 0;
  // The product is taken in 64 bits: 128 pages of the largest size, 16 MB, already make 2 GB, one
  // more than an int can hold.
  if (firstPageNo >= 0 && ReadStream(PageOffset(firstPageNo), raw, int64_t(count) * PageSize())) return true;
  lastError_ = kErrReadPageHeader;
  return false;
}

bool TPageFileManager::DecodeStoredPage(const uint8_t* stored, uint8_t* plain, const std::string& key) {
  lastError_ = 0;
  TPageBuffer page;
  ParseHeader(stored, page);
  return DecodeChecked(page, stored + kPageHeaderSize, plain, PageDataSize(), key.empty() ? pageKey_ : key);
}

bool TPageFileManager::DecodeChecked(const TPageBuffer& page, const uint8_t* stored, uint8_t* plain, int size,
                                     const std::string& key) {
  // The single pass below works for Rijndael payloads with the XOR checksum only. Other pages are
  // checked, copied and then decoded in place, so stored is never changed.
  if (page.encryptionType != kEncryptionRijndael || page.checksumType != 0) {
    if (!ChecksumMatches(page, stored, size)) return false;
    std::memcpy(plain, stored, size_t(size));
    if (DecodeBuffer(plain, size, key, page.encryptionType)) return true;
    lastError_ = kErrDecode;
    return false;
  }
  // Deciphering XORs every whole cipher block anyway, which gives the XOR
  // checksum of their words; the words after the last whole block are
  // taken before they are deciphered.
  int full = size / TCipher_Rijndael::kBlockSize * TCipher_Rijndael::kBlockSize;
  // A payload of 968 bytes has 60 whole blocks, 960 bytes, and the two words behind them are
  // summed here. When the size is a multiple of the block this gives 0.
  uint32_t sum = XorChecksum(stored + full, size - full);
  uint8_t blocks[TCipher_Rijndael::kBlockSize];
  try {
    TCipher_Rijndael& cipher = CipherFor(key);
    cipher.DecodeBuffer(stored, plain, size_t(size), blocks);
    cipher.Done();
  } catch (const Exception&) {
    lastError_ = kErrDecode;
    return false;
  }
  // blocks holds the XOR of the whole cipher blocks, so folding its four words gives the XOR of
  // the words in them.
  sum ^= GetU32(blocks) ^ GetU32(blocks + 4) ^ GetU32(blocks + 8) ^ GetU32(blocks + 12);
  if (sum == page.checksum) return true;
  // The mismatch shows only after plain has been filled, so its contents must not be used when
  // this returns false.
  lastError_ = kErrChecksum;
  return false;
}

// Refuses a range past the end before moving the stream. The offset must not be negative, which
// callers ensure by testing the page number. On success the position is just behind the bytes
// read, and ReadPage relies on that.
bool TPageFileManager::ReadStream(int64_t offset, void* into, int64_t bytes) {
  if (offset + bytes > stream_->Size()) return false;
  stream_->Seek(offset, SeekOrigin::kBegin);
  return stream_->Read(into, bytes) == bytes;
}

// Runs in stages: find how many pages can go, encode them, fill in checksums and headers, write,
// then settle the cache. Each stage may lower count, while asked keeps the original number for the
// cache.
int TPageFileManager::WritePages(int32_t firstPageNo, int count, TPageBuffer* pages, const std::string& key,
                                 bool keep) {
  lastError_ = 0;
  // Counted before anything can fail, since a write that stops halfway may have changed pages as
  // well.
  ++changes_;
  const std::string& useKey = key.empty() ? pageKey_ : key;
  int d = PageDataSize();
  // Zeroing also covers the reserved bytes of each page header, which are not set below.
  headers_.assign(size_t(count) * kPageHeaderSize, 0);
  int asked = count;
  // Enciphered pages are encoded together: the block cipher then works on
  // all of them at once. A page of an unknown encryption type ends the run
  // before it (the pages before it are still written).
  encodeBatch_.clear();
  int firstEnciphered = count;
  for (int i = 0; i < count; ++i) {
    if (pages[i].encryptionType == kEncryptionRijndael) {
      firstEnciphered = std::min(firstEnciphered, i);
      encodeBatch_.push_back(pages[i].data);
    } else if (pages[i].encryptionType != kEncryptionNone) {
      lastError_ = kErrEncode;
      // Lowering count also ends this loop. With five pages and an unknown type at index 3, pages
      // 0 to 2 go on and the batch holds none from later on.
      count = i;
    }
  }
  if (!encodeBatch_.empty()) {
    try {
      CipherFor(useKey).EncodeBuffers(encodeBatch_.data(), encodeBatch_.size(), size_t(d));
    } catch (const Exception&) {
      lastError_ = kErrEncode;
      // After a failure in the batch its payloads may be partly encoded, so the run stops before
      // the first of them. With pages 0 and 1 plain and page 2 enciphered, two pages are still
      // written.
      count = firstEnciphered;
    }
  }
  for (int i = 0; i < count; ++i) {
    TPageBuffer& page = pages[i];
    // Has to follow the encoding above, because the checksum is over the stored bytes.
    page.checksum = PayloadChecksum(page.data, d, page.checksumType);
    uint8_t* h = headers_.data() + size_t(i) * kPageHeaderSize;
    PutI32(h, page.nextPage);
    PutU32(h + 4, page.checksum);
    h[8] = page.pageType;
    h[9] = page.encryptionType;
    h[10] = page.checksumType;
  }
  if (count == 0 || firstPageNo < 0) {
    for (int i = 0; i < asked && firstPageNo >= 0; ++i) cache_->Forget(firstPageNo + i);
    return 0;
  }
  // Two slices a page, header then payload, which is the order in the file; consecutive pages thus
  // form one unbroken range.
  slices_.resize(size_t(count) * 2);
  for (int i = 0; i < count; ++i) {
    slices_[size_t(2 * i)] = {headers_.data() + size_t(i) * kPageHeaderSize, kPageHeaderSize};
    slices_[size_t(2 * i + 1)] = {pages[i].data, d};
  }
  stream_->Seek(PageOffset(firstPageNo), SeekOrigin::kBegin);
  int64_t n = stream_->WriteGathered(slices_.data(), count * 2);
  int written = 0;
  if (n == -2) {
    // Growth or a part boundary: page by page through the stream, which
    // grows it as needed (the payloads are already encoded).
    for (; written < count; ++written) {
      if (!WriteWhole(firstPageNo + written, headers_.data() + size_t(written) * kPageHeaderSize,
                      pages[written].data, d))
        break;
    }
  } else {
    // Only complete pages count: 10000 bytes of 4096-byte pages make 2, and the third, partly
    // written, is treated as unwritten. A negative result counts as 0. An encoding error noted
    // earlier is not overwritten.
    written = int(std::max<int64_t>(n, 0) / PageSize());
    if (written < count && lastError_ == 0) lastError_ = kErrWritePayload;
  }
  // With keep and 2 of 4 pages written, the first two are cached and the other two forgotten,
  // since the file may no longer match their old copies. Without keep, kept is 0 and the four are
  // forgotten.
  int kept = keep ? written : 0;
  for (int i = 0; i < kept; ++i) Remember(firstPageNo + i, pages[i]);
  for (int i = kept; i < asked; ++i) cache_->Forget(firstPageNo + i);
  return written;
}

// Encodes page.data in place, so after the call the caller's buffer holds the stored form and
// page.checksum belongs to that.
bool TPageFileManager::WritePage(TPageBuffer& page, int32_t pageNo, const std::string& key, int size) {
  lastError_ = 0;
  ++changes_;
  if (size < 0 || size > PageDataSize()) size = PageDataSize();
  const std::string& useKey = key.empty() ? pageKey_ : key;
  // Only a whole payload is cached; anything else makes the cached copy old.
  cache_->Forget(pageNo);
  // With no payload given, page.checksum is written as the caller left it, so it must already be
  // that of the payload in the file, for instance from a header-only ReadPage.
  if (page.data != nullptr && size > 0) {
    bool encoded;
    try {
      encoded = EncodeBuffer(page.data, size, useKey, page.encryptionType);
    } catch (const Exception&) {
      encoded = false;
    }
    if (!encoded) {
      lastError_ = kErrEncode;
      return false;
    }
    page.checksum = PayloadChecksum(page.data, size, page.checksumType);
  }
  if (pageNo < 0) {
    lastError_ = kErrWritePageHeader;
    return false;
  }
  // The buffer is shared with ReadPage and may hold another page's header, whose reserved bytes
  // would otherwise be written here.
  std::memset(pageHeader_, 0, sizeof pageHeader_);
  PutI32(pageHeader_, page.nextPage);
  PutU32(pageHeader_ + 4, page.checksum);
  pageHeader_[8] = page.pageType;
  pageHeader_[9] = page.encryptionType;
  pageHeader_[10] = page.checksumType;
  if (!WriteWhole(pageNo, pageHeader_, page.data, page.data != nullptr ? size : 0)) return false;
  if (page.data != nullptr && size == PageDataSize()) Remember(pageNo, page);
  return true;
}

bool TPageFileManager::WriteWhole(int32_t pageNo, const uint8_t* header, const uint8_t* payload, int size) {
  whole_.resize(size_t(kPageHeaderSize) + size_t(size));
  std::memcpy(whole_.data(), header, kPageHeaderSize);
  if (size > 0) std::memcpy(whole_.data() + kPageHeaderSize, payload, size_t(size));
  stream_->Seek(PageOffset(pageNo), SeekOrigin::kBegin);
  int64_t n = stream_->Write(whole_.data(), int64_t(whole_.size()));
  if (n == int64_t(whole_.size())) return true;
  // Anything short of 32 bytes, a negative result included, is a header failure; from 32 on the
  // header is out and the payload is what was cut short.
  lastError_ = n < kPageHeaderSize ? kErrWritePageHeader : kErrWritePayload;
  return false;
}

// The stream grows first and the header follows, so a failed growth never leaves a page count
// beyond the stream's end. Adding 8 pages to 10 of 4096 bytes asks for 73728 bytes, and the size
// is read back before the count moves to 18.
bool TPageFileManager::AddPages(int32_t count) {
  int64_t newLength = (int64_t(PageCount()) + count) * PageSize();
  if (!stream_->SetSize(newLength) || stream_->Size() != newLength) return false;
  SetHeaderI32(kPageCountOffset, PageCount() + count);
  SaveHeader();
  return true;
}

}  // namespace hf
