/*
 * Wraps a random master key under a password and later tells from a checksum whether a password
 * opens it. MakePasswordBlock stores the encrypted key beside the CRC of its plain bytes;
 * OpenPasswordBlock decrypts, takes the CRC again and compares. The question key is one
 * process-wide setting, read each time a block with a question is made.
 */
#include "container/password_block.h"

#include <cstring>

#include "common/byte_order.h"
#include "common/exception.h"
#include "container/cipher.h"

namespace hf {

namespace {

std::string& QuestionKeySetting() {
  static std::string key = "HintForgeQuestKey";
  return key;
}

}  // namespace

uint16_t Crc16(const uint8_t* data, size_t size) {
  static const auto table = [] {
    struct T {
      uint16_t v[256];
    } t{};
    for (uint32_t i = 0; i < 256; ++i) {
      // Entry i is the CRC of the single byte i, worked out bit by bit. Entry 128 shifts down to 1
      // in seven steps; the eighth shifts that 1 out and leaves 0xA001.
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xA001u ^ (c >> 1) : c >> 1;
      t.v[i] = uint16_t(c);
    }
    return t;
  }();
  uint16_t crc = 0;
  for (size_t i = 0; i < size; ++i) crc = uint16_t(table.v[(crc ^ data[i]) & 0xFF] ^ (crc >> 8));
  return crc;
}

const std::string& QuestionKey() {
  return QuestionKeySetting();
}
void SetQuestionKey(const std::string& key) {
  QuestionKeySetting() = key;
}

void MakePasswordBlock(uint8_t* block, const std::string& password, const std::string& question,
                       const std::string& answer) {
  if (password.size() > kMaxPasswordLength)
    throw Exception("Password length should be shorter then " + std::to_string(kMaxPasswordLength));
  if (question.size() > kMaxQuestionLength)
    throw Exception("Question length should be shorter then " + std::to_string(kMaxQuestionLength));
  uint8_t master[kMasterKeySize];
  RandomBuffer(master, sizeof master);
  // Must come first: it supplies the zero padding of short texts and the zero fields of a block
  // without a question.
  std::memset(block, 0, kPasswordBlockSize);
  PutU32(block + kPasswordBlockKeyCheckOffset, Crc16(master, sizeof master));
  TCipher_Rijndael(password).EncodeBuffer(master, block, kMasterKeySize);
  std::memset(master, 0, sizeof master);
  if (!question.empty() && !answer.empty()) {
    uint8_t* q = block + kPasswordBlockQuestionOffset;
    uint8_t* p = block + kPasswordBlockPasswordOffset;
    std::memcpy(q, question.data(), question.size());
    std::memcpy(p, password.data(), password.size());
    TCipher_Rijndael(QuestionKey()).EncodeBuffer(q, q, kQuestionSize);
    // Taken before the next line encrypts these bytes in place. The padding counts too: a
    // 5-character password is summed with 27 zeros after it.
    PutU32(block + kPasswordBlockPasswordCheckOffset, Crc16(p, kMaxPasswordLength));
    TCipher_Rijndael(answer).EncodeBuffer(p, p, kMaxPasswordLength);
  }
}

bool OpenPasswordBlock(const uint8_t* block, const std::string& password, std::string& key) {
  if (password.empty()) return false;
  // A wrong password still overwrites `key`, so its content counts only after a true result.
  key.assign(reinterpret_cast<const char*>(block), kMasterKeySize);
  key.push_back('\0');
  TCipher_Rijndael(password).DecodeBuffer(key.data(), key.data(), kMasterKeySize);
  uint32_t check = Crc16(reinterpret_cast<const uint8_t*>(key.data()), kMasterKeySize);
  return check == GetU32(block + kPasswordBlockKeyCheckOffset);
}

}  // namespace hf
