#include "tableengine/tbl_codec.h"

#include <zlib.h>

#include "common/exception.h"

#if __has_include("container/cipher.h")
#include "container/cipher.h"
#define HF_TBL_HAVE_CIPHER 1
#endif

namespace hf {

#ifdef HF_TBL_HAVE_CIPHER

std::string TblCheckText(const uint8_t* data, size_t size) {
  return CalcBuffer(HashClass::kCRC32, data, size, kFormatDefault);
}

void TblEncipher(std::string_view password, uint8_t* data, size_t size) {
  TCipher_Rijndael cipher(password);
  cipher.EncodeBuffer(data, data, size);
}

void TblDecipher(std::string_view password, uint8_t* data, size_t size) {
  TCipher_Rijndael cipher(password);
  cipher.DecodeBuffer(data, data, size);
}

#else

// Until the cipher suite is part of the build: the check text from zlib's
// CRC-32 (the same value), and no encipherment.
std::string TblCheckText(const uint8_t* data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, data, uInt(size));
  uint8_t d[4] = {uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)};
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text += abc[d[0] >> 2];
  text += abc[((d[0] & 3) << 4) | (d[1] >> 4)];
  text += abc[((d[1] & 15) << 2) | (d[2] >> 6)];
  text += abc[d[2] & 63];
  text += abc[d[3] >> 2];
  text += abc[(d[3] & 3) << 4];
  text += "==";
  return text;
}

void TblEncipher(std::string_view, uint8_t*, size_t) {
  throw Exception("The cipher suite is not part of this build.");
}

void TblDecipher(std::string_view, uint8_t*, size_t) {
  throw Exception("The cipher suite is not part of this build.");
}

#endif

bool TblCompress(int mode, std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  out.clear();
  if (mode == 0) {
    out.assign(in.begin(), in.end());
    return !out.empty();
  }
  if (mode != 1) return false;
  uLongf size = compressBound(uLong(in.size()));
  out.resize(size);
  if (compress2(out.data(), &size, in.data(), uLong(in.size()), 1) != Z_OK) return false;
  out.resize(size);
  return !out.empty();
}

bool TblDecompress(int mode, std::span<const uint8_t> in, size_t expected, std::vector<uint8_t>& out) {
  out.clear();
  if (expected == 0 || mode != 1) return false;
  out.resize(expected);
  uLongf size = uLongf(expected);
  int rc = uncompress(out.data(), &size, in.data(), uLong(in.size()));
  if (rc != Z_OK) return false;
  out.resize(size);
  return !out.empty();
}

}  // namespace hf
