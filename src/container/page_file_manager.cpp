#include "container/page_file_manager.h"

#include <cstring>
#include <filesystem>

#include "common/byte_order.h"
#include "common/exception.h"
#include "container/password_block.h"
#include "platform/file.h"

namespace hf {

namespace {
constexpr uint8_t kFormatVersion[4] = {0x66, 0x66, 0x26, 0x40};  // single 2.6
}

uint32_t TPageFileManager::XorChecksum(const uint8_t* data, int size) {
  // XOR is order-free: the words are folded 64 bits at a time into four
  // independent lanes, then the two halves of the result are combined.
  int words = size / 4;
  uint64_t a = 0, b = 0, c = 0, d = 0;
  int i = 0;
  for (; i + 8 <= words; i += 8) {
    uint64_t v[4];
    std::memcpy(v, data + 4 * i, 32);
    a ^= v[0];
    b ^= v[1];
    c ^= v[2];
    d ^= v[3];
  }
  uint64_t acc = a ^ b ^ c ^ d;
  uint32_t x = uint32_t(acc) ^ uint32_t(acc >> 32);
  if constexpr (std::endian::native != std::endian::little) x = GetU32(reinterpret_cast<uint8_t*>(&x));
  for (; i < words; ++i) x ^= GetU32(data + 4 * i);
  return x;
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
  return CheckAndDecode(page, size, raw, useKey);
}

void TPageFileManager::ParseHeader(const uint8_t* bytes, TPageBuffer& page) const {
  page.nextPage = GetI32(bytes);
  page.checksum = GetU32(bytes + 4);
  page.pageType = bytes[8];
  page.encryptionType = bytes[9];
  page.checksumType = bytes[10];
}

bool TPageFileManager::CheckAndDecode(TPageBuffer& page, int size, bool raw, const std::string& key) {
  if (PayloadChecksum(page.data, size, page.checksumType) != page.checksum && page.checksumType <= 1) {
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

int TPageFileManager::ReadPagesScattered(int32_t firstPageNo, int count, uint8_t* headers, uint8_t* const* payloads) {
  lastError_ = 0;
  int64_t offset = PageOffset(firstPageNo);
  if (firstPageNo < 0 || offset + int64_t(count) * PageSize() > stream_->Size()) {
    lastError_ = kErrReadPageHeader;
    return -1;
  }
  slices_.resize(size_t(count) * 2);
  for (int i = 0; i < count; ++i) {
    slices_[size_t(2 * i)] = {headers + i * kPageHeaderSize, kPageHeaderSize};
    slices_[size_t(2 * i + 1)] = {payloads[i], PageDataSize()};
  }
  stream_->Seek(0, offset);
  int64_t n = stream_->ReadScattered(slices_.data(), count * 2);
  if (n == -2) return 0;
  if (n != int64_t(count) * PageSize()) {
    lastError_ = kErrReadPageHeader;
    return -1;
  }
  return 1;
}

int TPageFileManager::WritePages(int32_t firstPageNo, int count, TPageBuffer* pages, const std::string& key) {
  lastError_ = 0;
  const std::string& useKey = key.empty() ? pageKey_ : key;
  int d = PageDataSize();
  headers_.assign(size_t(count) * kPageHeaderSize, 0);
  for (int i = 0; i < count; ++i) {
    TPageBuffer& page = pages[i];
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
    uint8_t* h = headers_.data() + size_t(i) * kPageHeaderSize;
    PutI32(h, page.nextPage);
    PutU32(h + 4, page.checksum);
    h[8] = page.pageType;
    h[9] = page.encryptionType;
    h[10] = page.checksumType;
  }
  if (count == 0 || firstPageNo < 0) return 0;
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
    written = int(n / PageSize());
    if (written < count && lastError_ == 0) lastError_ = kErrWritePayload;
  }
  return written;
}

bool TPageFileManager::CheckPage(const uint8_t* header, TPageBuffer& page, const std::string& key) {
  lastError_ = 0;
  ParseHeader(header, page);
  return CheckAndDecode(page, PageDataSize(), false, key.empty() ? pageKey_ : key);
}

bool TPageFileManager::ParsePage(const uint8_t* rawPage, TPageBuffer& page, bool raw, const std::string& key) {
  lastError_ = 0;
  ParseHeader(rawPage, page);
  std::memcpy(page.data, rawPage + kPageHeaderSize, size_t(PageDataSize()));
  return CheckAndDecode(page, PageDataSize(), raw, key.empty() ? pageKey_ : key);
}

bool TPageFileManager::WritePage(TPageBuffer& page, int32_t pageNo, const std::string& key, int size) {
  lastError_ = 0;
  if (size < 0 || size > PageDataSize()) size = PageDataSize();
  const std::string& useKey = key.empty() ? pageKey_ : key;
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
  std::memset(pageHeader_, 0, sizeof pageHeader_);
  PutI32(pageHeader_, page.nextPage);
  PutU32(pageHeader_ + 4, page.checksum);
  pageHeader_[8] = page.pageType;
  pageHeader_[9] = page.encryptionType;
  pageHeader_[10] = page.checksumType;
  return WriteWhole(pageNo, pageHeader_, page.data, page.data != nullptr ? size : 0);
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
