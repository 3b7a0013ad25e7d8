// The two services the table engine takes from the cipher suite and the
// block compression for its records, blob values and blob directory:
//  - the check text: CRC-32 of a buffer, its 4 digest bytes in Base64
//    (8 characters ending in "=="), as the suite's CalcBuffer renders it;
//  - encipherment with a table password: a fresh Rijndael cipher keyed by the
//    password for every buffer, over the whole buffer in place;
//  - whole-buffer compression in a mode of TCompressionLevel
//    (0 none, 1 zlib fastest, 2 and 3 PPMd).
//
// Thread-safety: the functions keep no state between calls; PPMd modes must
// not run on two threads at once (the table lock takes care of that).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hf {

std::string TblCheckText(const uint8_t* data, size_t size);
void TblEncipher(std::string_view password, uint8_t* data, size_t size);
void TblDecipher(std::string_view password, uint8_t* data, size_t size);

// The same encipherment with the key set-up kept between buffers of the same
// password: every buffer still starts from the cipher's initial vector, so
// the bytes are those of a fresh cipher per buffer. One object per table.
class TblCipher {
 public:
  TblCipher();
  ~TblCipher();
  void Encipher(std::string_view password, uint8_t* data, size_t size);
  void Decipher(std::string_view password, uint8_t* data, size_t size);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// False on failure or an empty result.
bool TblCompress(int mode, std::span<const uint8_t> in, std::vector<uint8_t>& out);
// `expected` is the length the caller expects; false on failure, a result of
// less than one byte, or an expected length of 0.
bool TblDecompress(int mode, std::span<const uint8_t> in, size_t expected, std::vector<uint8_t>& out);

}  // namespace hf
