/*
 * Exercises paged storage on top of the part file: a 256-byte container header, then numbered
 * pages that each have a 32-byte header before the payload. Several tests write through one
 * manager, destroy it, change bytes in the file directly and open a new manager to see how the
 * damage is reported. Failures while creating or opening raise an exception with a message, while
 * ReadPage and WritePage return false and the tests take the cause from LastError.
 */
#include "container/page_file_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "container/cfs_container.h"
#include "container/password_block.h"
#include "support/message_of.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

using test::MessageOf;

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Length of the part header in front of the container header. With 4096-byte pages, page n starts
// at kPart + n * 4096, so page 2 is at 280 + 8192 = 8472 and its payload 32 bytes further on.
constexpr int kPart = TCfsHugeFile::kPartHeaderSize;

// The file stays open as long as the returned manager lives. A call that drops the result
// therefore creates the file and closes it in one statement.
std::unique_ptr<TPageFileManager> Create(const std::string& name, const std::string& password = {},
                                         int pageSize = 4096) {
  return std::make_unique<TPageFileManager>(
      TContainerOptions{.fileName = name, .mode = kCreateMode, .password = password, .pageSize = pageSize});
}
// Mode 2 allows writing, mode 0 is read-only. No page size is passed, because it comes from the
// stored header.
std::unique_ptr<TPageFileManager> Open(const std::string& name, uint32_t mode = 2,
                                       const std::string& password = {}) {
  return std::make_unique<TPageFileManager>(
      TContainerOptions{.fileName = name, .mode = mode, .password = password});
}

// The word-wise XOR, against the plain definition: every length class of
// the wide loops (whole rounds, 32-byte blocks, words, trailing bytes) at
// aligned and unaligned addresses.
TEST(TPageFileManager, XorChecksumMatchesTheWordByWordDefinition) {
  // Room for the longest size at the largest shift: 8191 + 3 = 8194 bytes.
  std::vector<uint8_t> source(8300);
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 167 + i / 251);
  for (int size : {0, 3, 4, 31, 32, 36, 127, 128, 131, 160, 4064, 4067, 8160, 8191}) {
    for (int shift : {0, 1, 3}) {
      const uint8_t* data = source.data() + shift;
      uint32_t expected = 0;
      // Only whole words count: size 131 stops after 128 bytes, and sizes 0 and 3 give 0.
      for (int w = 0; w + 4 <= size; w += 4) expected ^= GetU32(data + w);
      EXPECT_EQ(TPageFileManager::XorChecksum(data, size), expected) << size << " " << shift;
    }
  }
}

TEST(TPageFileManager, NewContainerIs536Bytes) {
  TempDir dir;
  std::string name = dir.File("hintforge.edb");
  Create(name);
  std::string bytes = ReadFileBytes(name);
  // 280 bytes of part header plus 256 of container header; the rest of page 0 is not written out.
  ASSERT_EQ(bytes.size(), 536u);
  const uint8_t* h = reinterpret_cast<const uint8_t*>(bytes.data()) + kPart;
  EXPECT_EQ(bytes.substr(kPart, 8), "AASFSSGN");
  EXPECT_EQ(GetU32(h + 12), 0x40266666u);  // single 2.6
  EXPECT_EQ(GetI32(h + 16), 4096);
  EXPECT_EQ(GetI32(h + 20), 8);
  EXPECT_EQ(GetI32(h + 24), 1);
  EXPECT_EQ(GetI32(h + 48), 1);
  // The checksum is stored inside the header it covers, so HeaderChecksum must give the same value
  // when that field is already filled in.
  EXPECT_EQ(GetU32(h + 8), TPageFileManager::HeaderChecksum(h));
  for (int at : {28, 32, 36, 40, 44}) EXPECT_EQ(GetI32(h + at), 0) << at;
  EXPECT_EQ(bytes.substr(kPart + 52), std::string(204, '\0'));  // password block, type, reserved
  auto pm = Open(name);
  // The header counts as page 0, so the first page added gets number 1. Of its 4096 bytes, 32 go
  // to the page header.
  EXPECT_EQ(pm->PageCount(), 1);
  EXPECT_EQ(pm->PageDataSize(), 4064);
}

TEST(TPageFileManager, CreationLimits) {
  TempDir dir;
  EXPECT_EQ(MessageOf([&] { Create(dir.File("a"), "", 543); }),
            "TPageFileManager.Create - page size should be >= 544bytes .");
  EXPECT_EQ(MessageOf([&] {
              TPageFileManager({.fileName = dir.File("b"), .mode = kCreateMode, .extentPageCount = 0});
            }),
            "TPageFileManager.Create - extent page count should be >= 1 Page.");
  // The smallest accepted size, one above the refused 543. Opening is not told the size and must
  // find it in the file.
  Create(dir.File("c"), "", 544);
  EXPECT_EQ(Open(dir.File("c"))->PageSize(), 544);
  EXPECT_EQ(MessageOf([&] { Open(dir.File("missing")); }), "File '" + dir.File("missing") + "' not found");
}

TEST(TPageFileManager, DamagedHeadersAreRefused) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  Create(name);
  std::string good = ReadFileBytes(name);
  // The first case keeps the length and changes header byte 235, so only the checksum can notice.
  // With 300 bytes the part header is whole but the container header ends after 20 bytes; with 100
  // even the part header is cut. The last case destroys the part signature.
  struct Case {
    std::string bytes;
    std::string message;
  } cases[] = {
      {good.substr(0, 536 - 21) + std::string(1, '\x01') + good.substr(536 - 20),  // a reserved byte
       "TCfsContainer.LoadHeader - Invalid container file, header is corrupted."},
      {good.substr(0, 300), "TCfsHugeFile.ReadBuffer - Stream read error"},
      {good.substr(0, 100), "File a.edb has corrupted header."},
      {"XXXXXXXX" + good.substr(8), "File a.edb has corrupted header."},
  };
  for (const Case& c : cases) {
    WriteFileBytes(name, c.bytes);
    EXPECT_EQ(MessageOf([&] { Open(name); }), c.message);
  }
}

TEST(TPageFileManager, PagesRoundTripWithChecksums) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  auto pm = Create(name);
  // Pages 1 to 3 join page 0, which makes 4.
  ASSERT_TRUE(pm->AddPages(3));
  EXPECT_EQ(pm->PageCount(), 4);
  OwnedPage page(pm->PageDataSize());
  for (int i = 0; i < pm->PageDataSize(); ++i) page.data[i] = uint8_t(i);
  page.pageType = kPageFileData;
  page.nextPage = 3;
  ASSERT_TRUE(pm->WritePage(page, 2));
  OwnedPage back(pm->PageDataSize());
  ASSERT_TRUE(pm->ReadPage(back, 2));
  EXPECT_EQ(back.storage, page.storage);
  EXPECT_EQ(back.nextPage, 3);
  EXPECT_EQ(back.pageType, kPageFileData);
  EXPECT_EQ(back.checksum, TPageFileManager::XorChecksum(page.data, 4064));

  // A header-only write changes the link and keeps payload and checksum.
  OwnedPage head(pm->PageDataSize());
  // Size 0 limits the read to the page header, so the fields other than the link go back as they
  // were stored.
  ASSERT_TRUE(pm->ReadPage(head, 2, false, {}, 0));
  head.nextPage = 7;
  ASSERT_TRUE(pm->WritePage(head, 2, {}, 0));
  ASSERT_TRUE(pm->ReadPage(back, 2));
  EXPECT_EQ(back.nextPage, 7);
  EXPECT_EQ(back.storage, page.storage);

  // Flipping a payload byte on disk is a checksum error; beyond the end the
  // header or payload read fails.
  pm.reset();
  std::string bytes = ReadFileBytes(name);
  // Payload byte 100 of page 2. The manager was destroyed before the edit, so the new one has to
  // read the changed byte from disk.
  bytes[kPart + 2 * 4096 + 32 + 100] ^= 1;
  WriteFileBytes(name, bytes);
  pm = Open(name);
  EXPECT_FALSE(pm->ReadPage(back, 2));
  EXPECT_EQ(pm->LastError(), kErrChecksum);
  // Page 3 is the last one, so for page 4 not even a header can be read.
  EXPECT_FALSE(pm->ReadPage(back, 4));
  EXPECT_EQ(pm->LastError(), kErrReadPageHeader);
  // The cut takes the last 10 payload bytes of page 3 and leaves its header whole, which gives the
  // other read error.
  WriteFileBytes(name, bytes.substr(0, bytes.size() - 10));
  pm = Open(name);
  EXPECT_FALSE(pm->ReadPage(back, 3));
  EXPECT_EQ(pm->LastError(), kErrReadPayload);
}

TEST(TPageFileManager, ChecksumCoverage) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  auto pm = Create(name);
  ASSERT_TRUE(pm->AddPages(1));
  OwnedPage page(pm->PageDataSize());
  page.data[0] = 9;
  ASSERT_TRUE(pm->WritePage(page, 1, {}, 10));  // 10 bytes: the last 2 are outside the XOR
  int64_t at = kPart + 4096 + 32;
  pm.reset();
  std::string bytes = ReadFileBytes(name);
  // Byte 9 comes after the two whole words of the payload, so the XOR misses the change and the
  // read below succeeds.
  bytes[at + 9] ^= 0x55;
  WriteFileBytes(name, bytes);
  pm = Open(name);
  OwnedPage back(pm->PageDataSize());
  EXPECT_TRUE(pm->ReadPage(back, 1, false, {}, 10));

  // Checksum type 1: the field must hold the CRC-16 with a zero upper half.
  uint16_t crc = Crc16(back.data, 10);
  for (uint32_t field : {uint32_t(crc), uint32_t(crc) | 0x10000u}) {
    pm.reset();
    bytes = ReadFileBytes(name);
    // Byte 10 of the page header selects the checksum type, and the value itself is at offset 4.
    bytes[kPart + 4096 + 10] = 1;
    PutU32(reinterpret_cast<uint8_t*>(bytes.data()) + kPart + 4096 + 4, field);
    WriteFileBytes(name, bytes);
    pm = Open(name);
    EXPECT_EQ(pm->ReadPage(back, 1, false, {}, 10), field == crc) << field;
  }
}

TEST(TPageFileManager, ReadOnlyOpenNeverWrites) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  // The temporary manager closes the file at the end of the statement. Page 1 now exists, so the
  // refused write below is not caused by a missing page.
  Create(name)->AddPages(2);
  std::string before = ReadFileBytes(name);
  {
    auto pm = Open(name, 0);
    EXPECT_TRUE(pm->ReadOnly());
    OwnedPage page(pm->PageDataSize());
    page.data[0] = 1;
    EXPECT_FALSE(pm->WritePage(page, 1));
    // Must leave the file alone too; the comparison after the manager is gone covers both calls.
    pm->SaveHeader();
  }
  EXPECT_EQ(ReadFileBytes(name), before);
}

TEST(TPageFileManager, EncryptedPages) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  auto pm = Create(name, "secret");
  EXPECT_EQ(pm->EncryptionType(), kEncryptionRijndael);
  // The key is 32 bytes plus a zero that counts towards its length.
  EXPECT_EQ(pm->PageKey().size(), 33u);
  EXPECT_EQ(pm->PageKey().back(), '\0');
  ASSERT_TRUE(pm->AddPages(2));
  OwnedPage page(pm->PageDataSize());
  std::memcpy(page.data, "plain text in the page", 22);
  // Copied before the write, because WritePage encodes the caller's buffer in place.
  std::vector<uint8_t> plain = page.storage;
  // Encryption is chosen page by page through this field.
  page.encryptionType = kEncryptionRijndael;
  ASSERT_TRUE(pm->WritePage(page, 1));
  EXPECT_NE(page.storage, plain);  // the caller's buffer holds the stored bytes
  std::string key = pm->PageKey();
  pm.reset();
  std::string bytes = ReadFileBytes(name);
  EXPECT_EQ(bytes.find("plain text"), std::string::npos);

  pm = Open(name, 2, "secret");
  // The password alone must bring back the same key from the file.
  EXPECT_EQ(pm->PageKey(), key);
  OwnedPage back(pm->PageDataSize());
  ASSERT_TRUE(pm->ReadPage(back, 1));
  EXPECT_EQ(back.storage, plain);
  // With true as the third argument the stored bytes come back undecoded, equal to what the write
  // left in the buffer.
  ASSERT_TRUE(pm->ReadPage(back, 1, true));
  EXPECT_EQ(back.storage, page.storage);
  // A changed stored byte is caught by the checksum, not by the decoding.
  pm.reset();
  bytes[kPart + 4096 + 40] ^= 0x80;
  WriteFileBytes(name, bytes);
  pm = Open(name, 2, "secret");
  EXPECT_FALSE(pm->ReadPage(back, 1));
  EXPECT_EQ(pm->LastError(), kErrChecksum);
  // An unknown encryption type in a stored page cannot be decoded.
  pm.reset();
  // A second XOR with the same mask undoes the earlier change, so the checksum matches again and
  // the read gets as far as decoding.
  bytes[kPart + 4096 + 40] ^= 0x80;
  // Byte 9 of the page header is the encryption type; the payload checksum does not cover it.
  bytes[kPart + 4096 + 9] = 5;
  WriteFileBytes(name, bytes);
  pm = Open(name, 2, "secret");
  EXPECT_FALSE(pm->ReadPage(back, 1));
  EXPECT_EQ(pm->LastError(), kErrDecode);
  // Unknown encryption types are not written either.
  page.encryptionType = 7;
  EXPECT_FALSE(pm->WritePage(page, 2));
  EXPECT_EQ(pm->LastError(), kErrEncode);
}

}  // namespace
}  // namespace hf
