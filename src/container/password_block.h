// The password block: a random master key kept encrypted under a password,
// with a checksum that tells whether a password is right. The container
// header holds one (page_file_manager.h), and so does the directory entry of
// a file that has its own password (dir_manager.h).
//
// Password block (172 bytes):
//
//   offset  size  field                 content
//   0       32    encrypted master key  the 32 random master key bytes, encrypted with
//                                       the cipher keyed by the password string
//   32      32    encrypted password    with a question and an answer: the password,
//                                       zero-padded to 32 bytes, encrypted with the
//                                       cipher keyed by the answer; else zero
//   64      4     master key check      CRC-16/ARC of the 32 plain master key bytes (low 16 bits)
//   68      4     password check        with a question and an answer: CRC-16/ARC of the
//                                       32 plain bytes at 32; else 0
//   72      100   encrypted question    with a question and an answer: the question,
//                                       zero-padded to 100 bytes, encrypted with the
//                                       cipher keyed by the question key; else zero
//
// The page key (and a file's file key) is the 33-byte string of the 32
// decrypted master key bytes followed by one zero byte; it is the key string
// of every page cipher. All ciphers here are TCipher_Rijndael (cipher.h),
// fresh for every buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hf {

constexpr size_t kPasswordBlockSize = 172;
constexpr size_t kMasterKeySize = 32;
constexpr size_t kPasswordBlockPasswordOffset = 32;
constexpr size_t kPasswordBlockKeyCheckOffset = 64;
constexpr size_t kPasswordBlockPasswordCheckOffset = 68;
constexpr size_t kPasswordBlockQuestionOffset = 72;
constexpr size_t kMaxPasswordLength = 32;
constexpr size_t kMaxQuestionLength = 100;
constexpr size_t kQuestionSize = 100;

// CRC-16/ARC: reflected polynomial 0xA001, initial 0, no final xor.
uint16_t Crc16(const uint8_t* data, size_t size);

// The key string that encrypts the stored question: 17 printable characters,
// the same for every container. It is a setting so that a build can use
// another value; files written with another value stay readable (only their
// stored question is not).
const std::string& QuestionKey();
void SetQuestionKey(const std::string& key);

// Fills `block` (172 bytes) for a new password. Raises hf::Exception for a
// password above 32 or a question above 100 characters.
void MakePasswordBlock(uint8_t* block, const std::string& password, const std::string& question,
                       const std::string& answer);

// Derives the 33-byte key from the block and tells whether the password is
// right. An empty password gives false and leaves `key` alone.
bool OpenPasswordBlock(const uint8_t* block, const std::string& password, std::string& key);

}  // namespace hf
