// The cipher and hash suite: Rijndael in the suite's chaining frame, the
// RIPEMD-256 and CRC-32 hashes, and the binary-to-text formats.
//
// Page encryption, the password block and the table engine's record and blob
// encryption all depend on this frame byte for byte:
//  - a key string becomes a 256-bit key through RIPEMD-256 of all its bytes
//    (a trailing zero byte included when the string has one);
//  - the initial vector is E(16 bytes of 0xFF) under that key;
//  - mode 0 chaining: for each full block C = E(P xor F), F = C xor F; a tail
//    of n < 16 bytes is xored with the first n bytes of B = E(F) and
//    F = B xor F. No padding: output length = input length.
//  - the feedback carries on across calls on one object until Done(), which
//    puts the vector back.
// The block cipher, RIPEMD-256 and CRC-32 primitives come from Crypto++; the
// frame above is ours. With a 32-byte key on a processor with AES
// instructions, the bulk work (DecodeBuffer, DecodeRange, EncodeBuffers) runs
// on the fastest path of aes_paths.h instead, which gives the same bytes
// several times faster.
//
//   TCipher_Rijndael cipher(keyString);
//   cipher.EncodeBuffer(buf, buf, size);   // in place
//
// Thread-safety: one object per thread; objects keep no shared state.
// Encrypting never allocates once the object is built.
#pragma once

#include <cryptopp/rijndael.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/exception.h"
#include "container/aes_paths.h"

namespace hf {

// ECipherException: a cipher used before its key was set; Code() is the suite's error number.
class ECipherException : public Exception {
 public:
  ECipherException(std::string message, int code) : Exception(std::move(message)), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// EStringFormat: an unknown string format, or text that is not valid in the format asked for.
class EStringFormat : public Exception {
 public:
  using Exception::Exception;
};

// ERandom: the system's random source failed (RandomBuffer).
class ERandom : public Exception {
 public:
  using Exception::Exception;
};

// Base of the hashes: Init, Calc over any number of buffers, Done, then the
// digest bytes.
class THash {
 public:
  virtual ~THash() = default;
  virtual void Init() = 0;
  virtual void Calc(const void* data, size_t size) = 0;
  virtual void Done() = 0;
  virtual const uint8_t* DigestKey() const = 0;
  virtual int DigestKeySize() const = 0;
};

// RIPEMD-256, 32-byte digest in the standard byte order.
class THash_RipeMD256 : public THash {
 public:
  THash_RipeMD256();
  ~THash_RipeMD256() override;
  void Init() override;
  void Calc(const void* data, size_t size) override;
  void Done() override;
  const uint8_t* DigestKey() const override { return digest_; }
  int DigestKeySize() const override { return 32; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  uint8_t digest_[32] = {};
};

// CRC-32 of zip and Ethernet; digest = the 4 bytes of the value, least
// significant first.
class THash_CRC32 : public THash {
 public:
  void Init() override { crc_ = 0xFFFFFFFFu; }
  void Calc(const void* data, size_t size) override;
  void Done() override;
  const uint8_t* DigestKey() const override { return digest_; }
  int DigestKeySize() const override { return 4; }
  uint32_t Value() const { return value_; }

 private:
  uint32_t crc_ = 0xFFFFFFFFu;
  uint32_t value_ = 0;
  uint8_t digest_[4] = {};
};

enum class HashClass { kRipeMD256, kCRC32 };
std::unique_ptr<THash> MakeHash(HashClass hashClass);

// Rijndael with 16-byte blocks and keys up to 32 bytes, mode 0 of the suite.
class TCipher_Rijndael {
 public:
  static constexpr int kBlockSize = 16;
  static constexpr int kKeySize = 32;

  // With a non-empty key string, InitKey(keyString, no vector) follows.
  explicit TCipher_Rijndael(std::string_view keyString = {});

  // Hashes the key string with RIPEMD-256 and keys the cipher with the digest.
  void InitKey(std::string_view keyString, const uint8_t* vector = nullptr);
  // Keys the cipher with up to 32 key bytes (zero-padded); without a vector
  // the initial vector becomes E(16 x 0xFF).
  void Init(const uint8_t* key, int size, const uint8_t* vector = nullptr);
  // Starts the next buffer from the initial vector again.
  void Done();

  // source and dest may be the same buffer. Throw ECipherException (code 3)
  // when the cipher is not initialized.
  void EncodeBuffer(const void* source, void* dest, size_t size);
  // blocksXor, when given, takes the XOR of source's whole 16-byte blocks
  // (the cipher text), which deciphering computes anyway: a page's XOR
  // checksum comes from it without another pass over the page.
  void DecodeBuffer(const void* source, void* dest, size_t size, uint8_t* blocksXor = nullptr);
  // Encodes count buffers of size bytes each in place, each from the
  // initial vector, as EncodeBuffer and Done on each in turn would; the
  // feedback is left as it was. Within a buffer every block needs the one
  // before, but the buffers do not need each other: block k of all of them
  // goes through the block cipher in one call, which pipelines.
  void EncodeBuffers(uint8_t* const* buffers, size_t count, size_t size);
  // Bytes [from, from + count) of what DecodeBuffer(source, ..., size) would
  // give, written to dest (count bytes), without decoding the rest and
  // without moving the feedback: a block's feedback is the current one XORed
  // with every cipher block before it, so only the wanted blocks go through
  // the block cipher. A caller that knows the XOR of the first knownBlocks
  // cipher blocks (knownBlocks at most from / 16) passes it as knownXor to
  // skip them. dest must not overlap source.
  void DecodeRange(const void* source, size_t size, size_t from, size_t count, void* dest,
                   size_t knownBlocks = 0, const uint8_t* knownXor = nullptr) const;
  // Marks for DecodeRange: for every 8th whole block k * 8 of source,
  // the XOR of the cipher blocks before it (16 bytes each, in order) goes to
  // out, which holds MarkBytes(size). Returns the number of marks.
  static constexpr size_t kBlocksPerMark = 8;
  static size_t MarkBytes(size_t size) {
    return (size / kBlockSize + kBlocksPerMark - 1) / kBlocksPerMark * kBlockSize;
  }
  static size_t BlockXorMarks(const void* source, size_t size, uint8_t* out);

  // The path of the bulk work: the one UsePath chose (aes::DefaultPath()
  // unless told otherwise) with a 32-byte key, the portable one with a
  // shorter key or before a key is set.
  aes::Path BulkPath() const { return hardwareKeys_ ? wanted_ : aes::Path::kPortable; }
  // Makes the bulk work take a path (tests and benchmarks compare them);
  // false, and nothing changes, when the processor does not have it. Kept
  // across Init and InitKey.
  bool UsePath(aes::Path path);

  bool Initialized() const { return initialized_; }
  const uint8_t* Vector() const { return vector_; }
  const uint8_t* Feedback() const { return feedback_; }

 private:
  void Reset();
  void CheckInitialized() const;
  // Deciphers whole blocks in mode 0 from and updating feedback (16 bytes);
  // in may be out.
  void DecodeBlocks(const uint8_t* in, uint8_t* out, size_t blocks, uint8_t* feedback) const;

  CryptoPP::Rijndael::Encryption enc_;
  CryptoPP::Rijndael::Decryption dec_;
  uint8_t vector_[kBlockSize];
  uint8_t feedback_[kBlockSize];
  uint8_t work_[kBlockSize];
  aes::RoundKeys keys_;                    // valid while hardwareKeys_
  bool hardwareKeys_ = false;              // a 32-byte key on a processor with AES instructions
  aes::Path wanted_ = aes::DefaultPath();  // the path for 32-byte keys
  bool keySet_ = false;
  bool initialized_ = false;
};

// Text format numbers.
constexpr int kFormatDefault = -1;  // means kFormatMIME64
constexpr int kFormatCopy = 1;
constexpr int kFormatHEX = 16;
constexpr int kFormatHEXL = 1016;
constexpr int kFormatMIME64 = 4196;
constexpr int kFormatUU = 21845;
constexpr int kFormatXX = 22616;

// Renders bytes in a format. length < 0 means up to the first zero byte.
// Unknown formats raise EStringFormat ("String Format "N" not exists.").
std::string StrToFormat(const void* bytes, int length, int format);
inline std::string StrToFormat(std::string_view bytes, int format) {
  return StrToFormat(bytes.data(), int(bytes.size()), format);
}
// The inverse; malformed text raises "Input is not an valid %s Format.".
// length < 0 means the whole text.
std::string FormatToStr(std::string_view text, int length, int format);

// Hashes a buffer with a fresh hash of the class and renders the digest.
std::string CalcBuffer(HashClass hashClass, const void* buffer, size_t size, int format);

// Fills a buffer with unpredictable bytes (operating-system entropy).
void RandomBuffer(void* buffer, size_t size);

}  // namespace hf
