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
  int words = size / 4;
  uint64_t acc = 0;
  int i = 0;
  for (; i + 2 <= words; i += 2) {
    uint64_t v;
    std::memcpy(&v, data + 4 * i, 8);
    acc ^= v;
  }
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
  stream_->Seek(0, PageOffset(pageNo));
  if (stream_->Write(pageHeader_, kPageHeaderSize) != kPageHeaderSize) {
    lastError_ = kErrWritePageHeader;
    return false;
  }
  if (page.data != nullptr && size > 0 && stream_->Write(page.data, size) != size) {
    lastError_ = kErrWritePayload;
    return false;
  }
  return true;
}

bool TPageFileManager::AddPages(int32_t count) {
  int64_t newLength = (int64_t(PageCount()) + count) * PageSize();
  if (!stream_->SetSize(newLength) || stream_->Size() != newLength) return false;
  SetHeaderI32(kPageCountOffset, PageCount() + count);
  SaveHeader();
  return true;
}

}  // namespace hf
