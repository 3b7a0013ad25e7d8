/*
 * Gives the table engine checksums, encipherment in place and compression over plain byte buffers.
 * The free cipher functions key a new cipher on each call, while TblCipher holds one and keys it
 * again only when the password changes or a buffer has failed. Both compression calls cut the
 * caller's vector to the byte count reported back.
 */
#include "tableengine/tbl_codec.h"

#include "common/exception.h"
#include "container/cipher.h"
#include "container/crc32.h"
#include "tableengine/compression/block_compression.h"

namespace hf {

std::string TblCheckText(const uint8_t* data, size_t size) {
  // CalcBuffer with THash_CRC32, without making a hash object per record.
  uint32_t crc = Crc32(0, data, size);
  // Lowest byte first whatever the host's byte order: a CRC of 0x12345678 gives the digest 78 56
  // 34 12.
  const uint8_t digest[4] = {uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)};
  return StrToFormat(digest, 4, kFormatDefault);
}

void TblEncipher(std::string_view password, uint8_t* data, size_t size) {
  TCipher_Rijndael cipher(password);
  cipher.EncodeBuffer(data, data, size);
}

void TblDecipher(std::string_view password, uint8_t* data, size_t size) {
  TCipher_Rijndael cipher(password);
  cipher.DecodeBuffer(data, data, size);
}

struct TblCipher::Impl {
  std::string password;
  std::unique_ptr<TCipher_Rijndael> cipher;
  TCipher_Rijndael& For(std::string_view key) {
    // The null test covers the first use and the call after a failure, when password may still
    // match.
    if (!cipher || password != key) {
      cipher = std::make_unique<TCipher_Rijndael>(key);
      password = std::string(key);
    }
    return *cipher;
  }
};

TblCipher::TblCipher() : impl_(std::make_unique<Impl>()) {}
TblCipher::~TblCipher() = default;

void TblCipher::Encipher(std::string_view password, uint8_t* data, size_t size) {
  TCipher_Rijndael& c = impl_->For(password);
  try {
    c.EncodeBuffer(data, data, size);
  } catch (...) {
    // A cipher that threw may be part way through its chaining state, so the next call must key a
    // new one.
    impl_->cipher.reset();
    throw;
  }
  // Returns the cipher to its initial vector; without this the next buffer would depend on this
  // one.
  c.Done();
}

void TblCipher::Decipher(std::string_view password, uint8_t* data, size_t size) {
  TCipher_Rijndael& c = impl_->For(password);
  try {
    c.DecodeBuffer(data, data, size);
  } catch (...) {
    impl_->cipher.reset();
    throw;
  }
  c.Done();
}

bool TblCompress(int mode, std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  // An empty span may hold a null pointer, so a real address goes in with size 0.
  static const uint8_t kEmpty = 0;
  size_t outBytes = 0;
  bool ok = aaCompressBuffer(in.empty() ? &kEmpty : in.data(), in.size(), out, mode, outBytes);
  if (ok) out.resize(outBytes);
  return ok && outBytes > 0;
}

bool TblDecompress(int mode, std::span<const uint8_t> in, size_t expected, std::vector<uint8_t>& out) {
  static const uint8_t kEmpty = 0;
  size_t outBytes = expected;
  bool ok = aaDecompressBuffer(in.empty() ? &kEmpty : in.data(), in.size(), out, mode, outBytes);
  if (ok) out.resize(outBytes);
  return ok && outBytes > 0;
}

}  // namespace hf
