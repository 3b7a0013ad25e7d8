#include "tableengine/tbl_codec.h"

#include <zlib.h>

#include "common/exception.h"

#include "container/cipher.h"

namespace hf {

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
