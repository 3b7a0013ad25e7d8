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
#include "container/password_block.h"
#include "platform/file.h"

namespace hf {

namespace {
constexpr uint8_t kFormatVersion[4] = {0x66, 0x66, 0x26, 0x40};  // single 2.6
}

namespace {

// The XOR checksum of whole 32-byte blocks, folded into 64-bit lanes (XOR is
// order-free, so any lane layout gives the same 32-bit result once folded),
// optionally copying the blocks on the way. Returns the bytes covered.
template <bool kCopy>
size_t XorBlocks(uint8_t* dst, const uint8_t* src, size_t size, uint32_t& sum) {
  uint64_t a = 0, b = 0, c = 0, d = 0;
  size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    uint64_t v[4];
    std::memcpy(v, src + i, 32);
    if constexpr (kCopy) std::memcpy(dst + i, v, 32);
    a ^= v[0];
    b ^= v[1];
    c ^= v[2];
    d ^= v[3];
  }
  uint64_t acc = a ^ b ^ c ^ d;
  uint32_t x = uint32_t(acc) ^ uint32_t(acc >> 32);
  if constexpr (std::endian::native != std::endian::little) x = GetU32(reinterpret_cast<uint8_t*>(&x));
  sum = x;
  return i;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same with 256-bit registers, 128 bytes a round, where the processor
// has them (x86 is little-endian, so the lanes fold to the same result).
template <bool kCopy>
__attribute__((target("avx2"))) size_t XorBlocksAvx2(uint8_t* dst, const uint8_t* src, size_t size, uint32_t& sum) {
  __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
  size_t i = 0;
  for (; i + 128 <= size; i += 128) {
    __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 32));
    __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 64));
    __m256i v3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 96));
    if constexpr (kCopy) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v0);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 32), v1);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 64), v2);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 96), v3);
    }
    a = _mm256_xor_si256(a, v0);
    b = _mm256_xor_si256(b, v1);
    c = _mm256_xor_si256(c, v2);
    d = _mm256_xor_si256(d, v3);
  }
  a = _mm256_xor_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d));
  uint32_t lanes[8];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), a);
  uint32_t x = 0;
  for (uint32_t lane : lanes) x ^= lane;
  sum = x;
  return i;
}

bool HasAvx2() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return has;
}
#endif

template <bool kCopy>
uint32_t XorChecksumOf(uint8_t* dst, const uint8_t* src, int size) {
  size_t n = size_t(std::max(size, 0));
  size_t words = n / 4 * 4;  // trailing bytes are not covered by the checksum
  uint32_t x = 0;
  size_t i = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (HasAvx2()) i = XorBlocksAvx2<kCopy>(dst, src, words, x);
#endif
  uint32_t rest = 0;
  i += XorBlocks<kCopy>(kCopy ? dst + i : nullptr, src + i, words - i, rest);
  x ^= rest;
  if constexpr (kCopy) std::memcpy(dst + i, src + i, n - i);
  for (; i < words; i += 4) x ^= GetU32(src + i);
  return x;
}

}  // namespace

uint32_t TPageFileManager::XorChecksum(const uint8_t* data, int size) {
  return XorChecksumOf<false>(nullptr, data, size);
}

uint32_t TPageFileManager::XorChecksumCopy(uint8_t* target, const uint8_t* data, int size) {
  return XorChecksumOf<true>(target, data, size);
}

uint32_t TPageFileManager::HeaderChecksum(const uint8_t* header) {
  uint32_t x = 0;
  for (int at = 12; at < kHeaderSize; at += 4) x ^= GetU32(header + at);
  return x;
}

TPageFileManager::TPageFileManager(const std::string& fileName, uint32_t mode, const std::string& password,
                                   const std::string& question, const std::string& answer, bool inMemory,
                                   int pageSize, int extentPageCount, int64_t partSize)
    : fileName_(fileName), inMemory_(inMemory) {
  if (pageSize < kMinPageSize)
    throw Exception("TPageFileManager.Create - page size should be >= " + std::to_string(kMinPageSize) +
                    "bytes .");
  if (extentPageCount <= 0)
    throw Exception("TPageFileManager.Create - extent page count should be >= 1 Page.");
  bool create = mode == kCreateMode;
  readOnly_ = !create && (mode & 3) == 0;
  exclusive_ = !create && (mode & 0x10) == 0x10;
  password_ = password;
  if (create) {
    stream_ = std::make_unique<TCfsHugeFile>(fileName, partSize, inMemory, false, false);
    if (!stream_->InternalOpen(true, false)) throw Exception("Cannot create file \"" + fileName + "\"");
    std::memcpy(header_, TCfsHugeFile::kContainerSignature, 8);
    std::memcpy(header_ + kVersionOffset, kFormatVersion, 4);
    SetHeaderI32(kPageSizeOffset, pageSize);
    SetHeaderI32(kExtentPageCountOffset, extentPageCount);
    SetHeaderI32(kFirstExtentPageOffset, 1);
    SetHeaderI32(kPageCountOffset, 1);
    if (!password.empty()) {
      header_[kEncryptionTypeOffset] = kEncryptionRijndael;
      MakePasswordBlock(header_ + kPasswordBlockOffset, password, question, answer);
    }
    SaveHeader();
  } else {
    if (!FileExists(fileName)) throw Exception("File '" + fileName + "' not found");
    std::string shortName = std::filesystem::path(fileName).filename().string();
    try {
      stream_ = std::make_unique<TCfsHugeFile>(fileName, -1, inMemory, exclusive_, readOnly_);
      if (!stream_->InternalOpen(false, true)) throw Exception("");
    } catch (const Exception&) {
      throw Exception("File " + shortName + " has corrupted header.");
    }
    LoadHeader();
  }
  if (EncryptionType() != kEncryptionNone && !password.empty())
    OpenPasswordBlock(PasswordBlock(), password, pageKey_);
  cache_ = std::make_unique<TPageCache>(PageDataSize(), TPageCache::DefaultLimitBytes());
}

TPageFileManager::~TPageFileManager() {
  try {
    if (stream_) stream_->Close();
  } catch (...) {
  }
}

int32_t TPageFileManager::HeaderI32(int offset) const { return GetI32(header_ + offset); }
void TPageFileManager::SetHeaderI32(int offset, int32_t value) { PutI32(header_ + offset, value); }

void TPageFileManager::LoadHeader() {
  stream_->Seek(0, 0);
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

void TPageFileManager::SaveHeader() {
  if (readOnly_) return;
  PutU32(header_ + kChecksumOffset, HeaderChecksum(header_));
  stream_->Seek(0, 0);
  stream_->WriteBuffer(header_, kHeaderSize);
}

uint32_t TPageFileManager::PayloadChecksum(const uint8_t* data, int size, uint8_t type) const {
  if (type == 0) return XorChecksum(data, size);
  if (type == 1) return Crc16(data, size_t(size));
  return 0;
}

TCipher_Rijndael& TPageFileManager::CipherFor(const std::string& key) {
  if (!cipher_ || key != cipherKey_) {
    if (!cipher_) cipher_ = std::make_unique<TCipher_Rijndael>();
    cipher_->InitKey(key);
    cipherKey_ = key;
  }
  cipher_->Done();
  return *cipher_;
}

bool TPageFileManager::EncodeBuffer(uint8_t* buffer, int size, const std::string& key, uint8_t encryptionType) {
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

bool TPageFileManager::DecodeBuffer(uint8_t* buffer, int size, const std::string& key, uint8_t encryptionType) {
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

bool TPageFileManager::ReadPage(TPageBuffer& page, int32_t pageNo, bool raw, const std::string& key, int size) {
  lastError_ = 0;
  if (size < 0 || size > PageDataSize()) size = PageDataSize();
  const std::string& useKey = key.empty() ? pageKey_ : key;
  if (!raw && size == PageDataSize()) {
    if (const TPageCache::Entry* cached = cache_->Find(pageNo, useKey)) {
      if (page.data == nullptr) throw Exception("TPageFileManager.ReadPage - pData is nil.");
      page.nextPage = cached->nextPage;
      page.checksum = cached->checksum;
      page.pageType = cached->pageType;
      page.encryptionType = cached->encryptionType;
      page.checksumType = cached->checksumType;
      std::memcpy(page.data, cached->payload, size_t(size));
      return true;
    }
  }
  int64_t offset = PageOffset(pageNo);
  if (pageNo < 0 || offset + kPageHeaderSize > stream_->Size()) {
    lastError_ = kErrReadPageHeader;
    return false;
  }
  stream_->Seek(0, offset);
  if (stream_->Read(pageHeader_, kPageHeaderSize) != kPageHeaderSize) {
    lastError_ = kErrReadPageHeader;
    return false;
  }
  ParseHeader(pageHeader_, page);
  if (size == 0) return true;
  if (page.data == nullptr) throw Exception("TPageFileManager.ReadPage - pData is nil.");
  if (stream_->Read(page.data, size) != size) {
    lastError_ = kErrReadPayload;
    return false;
  }
  if (!CheckAndDecode(page, size, raw, useKey)) return false;
  if (!raw && size == PageDataSize()) Remember(pageNo, page, useKey);
  return true;
}

const TPageCache::Entry* TPageFileManager::CachedPage(int32_t pageNo, const std::string& key) {
  return cache_->Find(pageNo, key.empty() ? pageKey_ : key);
}

void TPageFileManager::ForgetPages(const std::vector<int32_t>& pages) {
  for (int32_t pageNo : pages) cache_->Forget(pageNo);
}

TPageCache::Entry* TPageFileManager::Remember(int32_t pageNo, const TPageBuffer& page, const std::string& key) {
  TPageCache::Entry header{page.nextPage, page.checksum, page.pageType, page.encryptionType, page.checksumType,
                           nullptr};
  return cache_->Store(pageNo, key, header, page.data);
}

void TPageFileManager::ParseHeader(const uint8_t* bytes, TPageBuffer& page) const {
  page.nextPage = GetI32(bytes);
  page.checksum = GetU32(bytes + 4);
  page.pageType = bytes[8];
  page.encryptionType = bytes[9];
  page.checksumType = bytes[10];
}

bool TPageFileManager::CheckAndDecode(TPageBuffer& page, int size, bool raw, const std::string& key) {
  return VerifyAndDecode(page, size, PayloadChecksum(page.data, size, page.checksumType), raw, key);
}

bool TPageFileManager::VerifyAndDecode(TPageBuffer& page, int size, uint32_t checksum, bool raw,
                                       const std::string& key) {
  if (checksum != page.checksum && page.checksumType <= 1) {
    lastError_ = kErrChecksum;
    return false;
  }
  if (!raw && !DecodeBuffer(page.data, size, key, page.encryptionType)) {
    lastError_ = kErrDecode;
    return false;
  }
  return true;
}

bool TPageFileManager::ReadRawPages(int32_t firstPageNo, int count, uint8_t* raw) {
  lastError_ = 0;
  int64_t offset = PageOffset(firstPageNo);
  int64_t bytes = int64_t(count) * PageSize();
  if (firstPageNo < 0 || offset + bytes > stream_->Size()) {
    lastError_ = kErrReadPageHeader;
    return false;
  }
  stream_->Seek(0, offset);
  if (stream_->Read(raw, bytes) != bytes) {
    lastError_ = kErrReadPageHeader;
    return false;
  }
  return true;
}

int TPageFileManager::WritePages(int32_t firstPageNo, int count, TPageBuffer* pages, const std::string& key) {
  lastError_ = 0;
  const std::string& useKey = key.empty() ? pageKey_ : key;
  int d = PageDataSize();
  headers_.assign(size_t(count) * kPageHeaderSize, 0);
  int asked = count;
  for (int i = 0; i < count; ++i) {
    TPageBuffer& page = pages[i];
    TPageCache::Entry* cached = firstPageNo >= 0 ? Remember(firstPageNo + i, page, useKey) : nullptr;
    bool encoded;
    try {
      encoded = EncodeBuffer(page.data, d, useKey, page.encryptionType);
    } catch (const Exception&) {
      encoded = false;
    }
    if (!encoded) {
      lastError_ = kErrEncode;
      count = i;  // the pages before it are still written
      break;
    }
    page.checksum = PayloadChecksum(page.data, d, page.checksumType);
    if (cached != nullptr) cached->checksum = page.checksum;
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
  slices_.resize(size_t(count) * 2);
  for (int i = 0; i < count; ++i) {
    slices_[size_t(2 * i)] = {headers_.data() + size_t(i) * kPageHeaderSize, kPageHeaderSize};
    slices_[size_t(2 * i + 1)] = {pages[i].data, d};
  }
  stream_->Seek(0, PageOffset(firstPageNo));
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
    written = int(std::max<int64_t>(n, 0) / PageSize());
    if (written < count && lastError_ == 0) lastError_ = kErrWritePayload;
  }
  for (int i = written; i < asked; ++i) cache_->Forget(firstPageNo + i);
  return written;
}

bool TPageFileManager::CheckPage(int32_t pageNo, const uint8_t* header, TPageBuffer& page, const std::string& key) {
  lastError_ = 0;
  ParseHeader(header, page);
  const std::string& useKey = key.empty() ? pageKey_ : key;
  if (!CheckAndDecode(page, PageDataSize(), false, useKey)) return false;
  Remember(pageNo, page, useKey);
  return true;
}

bool TPageFileManager::ParsePage(int32_t pageNo, const uint8_t* rawPage, TPageBuffer& page, bool raw,
                                 const std::string& key) {
  lastError_ = 0;
  ParseHeader(rawPage, page);
  int size = PageDataSize();
  const uint8_t* payload = rawPage + kPageHeaderSize;
  const std::string& useKey = key.empty() ? pageKey_ : key;
  // The usual checksum is taken while the payload is copied; the bytes are
  // decoded (and may be used) only once it matches.
  bool ok;
  if (page.checksumType == 0) {
    ok = VerifyAndDecode(page, size, XorChecksumCopy(page.data, payload, size), raw, useKey);
  } else {
    std::memcpy(page.data, payload, size_t(size));
    ok = CheckAndDecode(page, size, raw, useKey);
  }
  if (ok && !raw) Remember(pageNo, page, useKey);
  return ok;
}

bool TPageFileManager::WritePage(TPageBuffer& page, int32_t pageNo, const std::string& key, int size) {
  lastError_ = 0;
  if (size < 0 || size > PageDataSize()) size = PageDataSize();
  const std::string& useKey = key.empty() ? pageKey_ : key;
  // Only a whole payload is cached; anything else makes the cached copy old.
  cache_->Forget(pageNo);
  TPageCache::Entry* cached = nullptr;
  if (page.data != nullptr && size > 0) {
    if (size == PageDataSize() && pageNo >= 0) cached = Remember(pageNo, page, useKey);
    bool encoded;
    try {
      encoded = EncodeBuffer(page.data, size, useKey, page.encryptionType);
    } catch (const Exception&) {
      encoded = false;
    }
    if (!encoded) {
      cache_->Forget(pageNo);
      lastError_ = kErrEncode;
      return false;
    }
    page.checksum = PayloadChecksum(page.data, size, page.checksumType);
    if (cached != nullptr) cached->checksum = page.checksum;
  }
  if (pageNo < 0) {
    lastError_ = kErrWritePageHeader;
    return false;
  }
  std::memset(pageHeader_, 0, sizeof pageHeader_);
  PutI32(pageHeader_, page.nextPage);
  PutU32(pageHeader_ + 4, page.checksum);
  pageHeader_[8] = page.pageType;
  pageHeader_[9] = page.encryptionType;
  pageHeader_[10] = page.checksumType;
  if (WriteWhole(pageNo, pageHeader_, page.data, page.data != nullptr ? size : 0)) return true;
  cache_->Forget(pageNo);
  return false;
}

bool TPageFileManager::WriteWhole(int32_t pageNo, const uint8_t* header, const uint8_t* payload, int size) {
  whole_.resize(size_t(kPageHeaderSize) + size_t(size));
  std::memcpy(whole_.data(), header, kPageHeaderSize);
  if (size > 0) std::memcpy(whole_.data() + kPageHeaderSize, payload, size_t(size));
  stream_->Seek(0, PageOffset(pageNo));
  int64_t n = stream_->Write(whole_.data(), int64_t(whole_.size()));
  if (n == int64_t(whole_.size())) return true;
  lastError_ = n < kPageHeaderSize ? kErrWritePageHeader : kErrWritePayload;
  return false;
}

bool TPageFileManager::AddPages(int32_t count) {
  int64_t newLength = (int64_t(PageCount()) + count) * PageSize();
  if (!stream_->SetSize(newLength) || stream_->Size() != newLength) return false;
  SetHeaderI32(kPageCountOffset, PageCount() + count);
  SaveHeader();
  return true;
}

}  // namespace hf
