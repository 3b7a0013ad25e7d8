/*
 * These tests pin how a container is created, opened and refused by password, and how it behaves
 * when held in memory. Containers are built in a temporary directory through two small helpers,
 * then checked through the container's own calls or by reading its raw bytes back. Several tests
 * edit those bytes directly, which requires the container object to be destroyed first and the
 * header checksum to be renewed afterwards. Password blocks are also built and opened on their
 * own, without a container.
 */
#include "container/cfs_container.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/byte_order.h"
#include "container/password_block.h"
#include "support/message_of.h"
#include "support/temp_dir.h"

namespace hf {
namespace {

using test::MessageOf;

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Callers that drop the returned pointer destroy the container at the end of that statement, so
// the file can be reopened or read on the next line.
std::unique_ptr<TCfsContainer> Create(const std::string& name, const std::string& pw = {},
                                      const std::string& question = {}, const std::string& answer = {}) {
  return std::make_unique<TCfsContainer>(TContainerOptions{
      .fileName = name, .mode = kCreateMode, .password = pw, .question = question, .answer = answer});
}
std::unique_ptr<TCfsContainer> Open(const std::string& name, const std::string& pw = {},
                                    uint32_t mode = 0x22) {
  return std::make_unique<TCfsContainer>(TContainerOptions{.fileName = name, .mode = mode, .password = pw});
}

TEST(TCfsContainer, PasswordsAtOpen) {
  TempDir dir;
  // The quote in the name shows up doubled in the error text expected below.
  std::string plain = dir.File("plain.edb"), locked = dir.File("lock\"ed.edb");
  Create(plain);
  Create(locked, "secret");
  EXPECT_FALSE(TCfsContainer::IsEncryptedFile(plain));
  EXPECT_TRUE(TCfsContainer::IsEncryptedFile(locked));
  // A container without a password accepts whatever password is offered and still reports itself
  // as unencrypted.
  for (const char* pw : {"", "anything"}) {
    EXPECT_TRUE(TCfsContainer::CheckPassword(plain, pw));
    EXPECT_FALSE(Open(plain, pw)->IsEncrypted());
  }
  EXPECT_TRUE(TCfsContainer::CheckPassword(locked, "secret"));
  std::string before = ReadFileBytes(locked);
  std::string quoted =
      "TCfsContainer.Create - invalid password specified, file name = \"" + dir.File("lock\"\"ed.edb") + "\"";
  // Matching is exact: empty, different case and a trailing space are each refused.
  for (const char* pw : {"", "Secret", "secret "})
    EXPECT_EQ(MessageOf([&] { Open(locked, pw); }), quoted) << pw;
  EXPECT_EQ(ReadFileBytes(locked), before);
  EXPECT_TRUE(Open(locked, "secret")->IsEncrypted());
}

TEST(TCfsContainer, PasswordLimitsAndBlocks) {
  TempDir dir;
  Create(dir.File("a"), std::string(32, 'p'));
  EXPECT_TRUE(TCfsContainer::CheckPassword(dir.File("a"), std::string(32, 'p')));
  // The limit is inclusive despite the message: 32 characters passed above, 33 fail here. The
  // question works alike, with 101 refused and 100 accepted.
  EXPECT_EQ(MessageOf([&] { Create(dir.File("b"), std::string(33, 'p')); }),
            "Password length should be shorter then 32");
  EXPECT_EQ(MessageOf([&] { Create(dir.File("c"), "pw", std::string(101, 'q'), "a"); }),
            "Question length should be shorter then 100");
  Create(dir.File("d"), "pw", std::string(100, 'q'), "answer");

  // The block: master key check, question fields only with question and answer.
  uint8_t block[kPasswordBlockSize], other[kPasswordBlockSize];
  MakePasswordBlock(block, "pw", "", "");
  MakePasswordBlock(other, "pw", "", "");
  EXPECT_NE(0, std::memcmp(block, other, 32));  // fresh master keys
  EXPECT_EQ(GetU32(block + 68), 0u);
  // Without a question and answer, bytes 32 to 63 stay zero, as does the value at 68.
  for (size_t i = 32; i < 64; ++i) EXPECT_EQ(block[i], 0);
  std::string key;
  EXPECT_TRUE(OpenPasswordBlock(block, "pw", key));
  // The check at offset 64 is taken over the 32 bytes of the deciphered key, so it can only be
  // compared after a successful open.
  EXPECT_EQ(GetU32(block + 64), Crc16(reinterpret_cast<const uint8_t*>(key.data()), 32));
  EXPECT_FALSE(OpenPasswordBlock(block, "", key));
  MakePasswordBlock(other, "pw", "Your pet?", "Rex");
  EXPECT_NE(GetU32(other + 68), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(other + 72), 9).find("Your"), std::string::npos);
}

TEST(TCfsContainer, GarbagePasswordBlockIsAWrongPassword) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  Create(name, "secret");
  std::string bytes = ReadFileBytes(name);
  for (int i = 0; i < 172; ++i) bytes[280 + 52 + i] = char(i * 31 + 7);
  uint8_t* h = reinterpret_cast<uint8_t*>(bytes.data()) + 280;
  // The block lies inside the header, so the checksum is renewed; otherwise the damage could be
  // reported as a bad header rather than a wrong password.
  PutU32(h + 8, TPageFileManager::HeaderChecksum(h));
  WriteFileBytes(name, bytes);
  EXPECT_FALSE(TCfsContainer::CheckPassword(name, "secret"));
  EXPECT_THROW(Open(name, "secret"), Exception);
}

TEST(TCfsContainer, AWrongPasswordThatPassesTheHeaderCheckIsStillWrong) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  {
    auto cfs = Create(name, "right");
    int h = cfs->FileOpen("file.dat", kCreateMode);
    ASSERT_GE(h, 0);
    ASSERT_EQ(cfs->FileWrite(h, "payload", 7), 7);
    cfs->FileClose(h);
  }
  // Make "wrong" one of the 1 in 65536 passwords whose deciphered master key
  // meets the stored 16-bit check (the right one then no longer does).
  std::string bytes = ReadFileBytes(name);
  uint8_t* header = reinterpret_cast<uint8_t*>(bytes.data()) + 280;
  std::string wrongKey;
  // The result is ignored because only the key matters: the call fills wrongKey even when the
  // check does not match, and the next line needs it.
  OpenPasswordBlock(header + 52, "wrong", wrongKey);
  PutU32(header + 52 + 64, Crc16(reinterpret_cast<const uint8_t*>(wrongKey.data()), 32));
  PutU32(header + 8, TPageFileManager::HeaderChecksum(header));
  WriteFileBytes(name, bytes);
  // Confirms the setup: the block alone now accepts "wrong", so the refusals below must come from
  // a later check.
  ASSERT_TRUE(OpenPasswordBlock(header + 52, "wrong", wrongKey));

  EXPECT_FALSE(TCfsContainer::CheckPassword(name, "wrong"));
  EXPECT_NE(MessageOf([&] { Open(name, "wrong"); }).find("invalid password specified"), std::string::npos);
  // A refused open must leave the file byte for byte as it was.
  EXPECT_EQ(ReadFileBytes(name), bytes);
}

TEST(TCfsContainer, SamePasswordDifferentPages) {
  TempDir dir;
  std::vector<uint8_t> stored[2];
  for (int i = 0; i < 2; ++i) {
    auto cfs = Create(dir.File("c" + std::to_string(i)), "same");
    TPageFileManager& pm = cfs->PageManager();
    ASSERT_TRUE(pm.AddPages(1));
    OwnedPage page(pm.PageDataSize());
    page.encryptionType = kEncryptionRijndael;
    ASSERT_TRUE(pm.WritePage(page, 1));
    // The storage is compared after WritePage, in its enciphered form; two containers sharing a
    // password must still differ because each has its own master key.
    stored[i] = page.storage;
  }
  EXPECT_NE(stored[0], stored[1]);
}

TEST(TCfsContainer, InMemoryContainerStartsFromTheFile) {
  TempDir dir;
  std::string name = dir.File("a.edb");
  {
    auto cfs = Create(name);
    std::vector<int32_t> pages;
    ASSERT_TRUE(cfs->AllocatePages(3, 1, pages, false));
  }
  std::string before = ReadFileBytes(name);
  {
    TCfsContainer mem({.fileName = name, .mode = kCreateMode, .inMemory = true});  // the file exists: opened
    // Nine pages are page 0 plus one extent of eight, pages 1 to 8.
    EXPECT_EQ(mem.PageManager().PageCount(), 9);
    std::vector<int32_t> pages;
    // Twenty pages cannot fit in those nine, so the container has to grow, and the file must not
    // change even after it is destroyed.
    ASSERT_TRUE(mem.AllocatePages(20, 1, pages, false));
  }
  EXPECT_EQ(ReadFileBytes(name), before);
}

}  // namespace
}  // namespace hf
