#include "container/cipher.h"

#include <cryptopp/rijndael.h>
#include <cryptopp/ripemd.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "container/crc32.h"

namespace hf {
namespace {

std::string Hex(const uint8_t* p, size_t n) {
  return StrToFormat(p, int(n), kFormatHEXL);
}
std::string Bytes(const std::string& hex) {
  return FormatToStr(hex, -1, kFormatHEX);
}

TEST(CipherSuite, AesMatchesFips197WithZeroVector) {
  std::string key = Bytes("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
  std::string plain = Bytes("00112233445566778899AABBCCDDEEFF");
  uint8_t zero[16] = {};
  TCipher_Rijndael cipher;
  cipher.Init(reinterpret_cast<const uint8_t*>(key.data()), 32, zero);
  uint8_t out[16];
  cipher.EncodeBuffer(plain.data(), out, 16);  // first block: E(P xor 0)
  EXPECT_EQ(Hex(out, 16), "8ea2b7ca516745bfeafc49904b496089");
  cipher.Done();
  cipher.DecodeBuffer(out, out, 16);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 16), plain);
}

TEST(CipherSuite, RipeMD256MatchesPublishedValues) {
  struct Case {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
      {"a", "f9333e45d857f5d90a91bab70a1eba0cfb1be4b0783c9acfcd883a9134692925"},
      {"abc", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CalcBuffer(HashClass::kRipeMD256, c.text, std::strlen(c.text), kFormatHEXL), c.digest)
        << c.text;
}

TEST(CipherSuite, Crc32DigestIsLeastSignificantFirst) {
  EXPECT_EQ(CalcBuffer(HashClass::kCRC32, "123456789", 9, kFormatHEX), "2639F4CB");  // 0xCBF43926
  EXPECT_EQ(CalcBuffer(HashClass::kCRC32, "abc", 3, kFormatDefault), "wkEkNQ==");
  THash_CRC32 crc;  // Calc in pieces equals Calc at once
  crc.Init();
  crc.Calc("1234", 4);
  crc.Calc("56789", 5);
  crc.Done();
  EXPECT_EQ(crc.Value(), 0xCBF43926u);
}

// Crc32 against zlib's CRC, at every length around the steps a vectorised CRC
// takes (16, 32, 64 bytes), at odd alignments, and continued from a previous
// value.
TEST(CipherSuite, Crc32EqualsZlibAtEveryLengthAndAlignment) {
  std::vector<uint8_t> data(5000);
  uint32_t seed = 12345;
  for (auto& b : data) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  for (size_t size = 0; size < 5000; size += size < 300 ? 1 : 97) {
    for (size_t offset : {0u, 1u, 7u}) {
      for (uint32_t start : {0u, 0xCBF43926u}) {
        uint32_t expected = uint32_t(crc32(start, data.data() + offset, uInt(size)));
        ASSERT_EQ(Crc32(start, data.data() + offset, size), expected) << size << " at +" << offset;
      }
    }
  }
}

// Independent model of the frame, straight from Crypto++: key = RIPEMD-256
// of the key string, vector = E(16 x 0xFF), mode 0 with the tail rule.
std::vector<uint8_t> ModelEncode(const std::string& keyString, const std::vector<uint8_t>& in) {
  uint8_t key[32];
  CryptoPP::RIPEMD256 h;
  h.CalculateDigest(key, reinterpret_cast<const CryptoPP::byte*>(keyString.data()), keyString.size());
  CryptoPP::Rijndael::Encryption e(key, 32);
  uint8_t f[16];
  std::memset(f, 0xFF, 16);
  e.ProcessBlock(f);
  std::vector<uint8_t> out(in.size());
  size_t i = 0;
  for (; i + 16 <= in.size(); i += 16) {
    uint8_t b[16];
    for (int k = 0; k < 16; ++k) b[k] = in[i + k] ^ f[k];
    e.ProcessBlock(b);
    for (int k = 0; k < 16; ++k) {
      out[i + k] = b[k];
      f[k] ^= b[k];
    }
  }
  if (i < in.size()) {
    uint8_t b[16];
    e.ProcessBlock(f, b);
    for (size_t k = i; k < in.size(); ++k) out[k] = in[k] ^ b[k - i];
  }
  return out;
}

TEST(CipherSuite, Mode0MatchesTheFrameForEveryLength) {
  for (size_t n : {0, 1, 5, 15, 16, 17, 31, 32, 33, 100, 256, 4064, 4080}) {
    std::vector<uint8_t> plain(n);
    for (size_t i = 0; i < n; ++i) plain[i] = uint8_t(i * 7 + 3);
    std::vector<uint8_t> buf = plain;
    TCipher_Rijndael("page key").EncodeBuffer(buf.data(), buf.data(), n);
    EXPECT_EQ(buf, ModelEncode("page key", plain)) << n;
    TCipher_Rijndael("page key").DecodeBuffer(buf.data(), buf.data(), n);
    EXPECT_EQ(buf, plain) << n;
    // Many buffers at once (more than one batch of lanes), each as if alone,
    // the feedback of the object untouched.
    std::vector<std::vector<uint8_t>> many(70, plain);
    std::vector<uint8_t*> pointers;
    for (size_t b = 0; b < many.size(); ++b) {
      for (uint8_t& byte : many[b]) byte = uint8_t(byte + b);
      pointers.push_back(many[b].data());
    }
    TCipher_Rijndael cipher("page key");
    cipher.EncodeBuffers(pointers.data(), pointers.size(), n);
    EXPECT_EQ(std::memcmp(cipher.Feedback(), cipher.Vector(), 16), 0) << n;
    for (size_t b = 0; b < many.size(); ++b) {
      std::vector<uint8_t> alone = plain;
      for (uint8_t& byte : alone) byte = uint8_t(byte + b);
      ASSERT_EQ(many[b], ModelEncode("page key", alone)) << n << " buffer " << b;
    }
  }
}

// Every bulk path the processor has, forced one by one, against the model on
// random keys, data and lengths (every block count up to three groups of
// sixteen, and long runs; a tail or none; buffers at odd addresses, in place
// and not), in both directions and through all three bulk operations.
TEST(CipherSuite, EveryBulkPathGivesTheModelsBytes) {
  std::mt19937 rng(20100201);
  auto randomBytes = [&](size_t n) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = uint8_t(rng());
    return v;
  };
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 16 * 50; n += n < 48 ? 1 : 15) lengths.push_back(n);
  for (int i = 0; i < 40; ++i) lengths.push_back(rng() % 70000);
  lengths.push_back(4064);  // a page's payload of the 4096-byte preset
  int ran = 0;
  for (aes::Path path : aes::kAllPaths) {
    TCipher_Rijndael probe("probe");
    if (!probe.UsePath(path)) {
      std::printf("[   NOTE   ] bulk path %s: not on this processor\n", aes::PathName(path));
      continue;
    }
    EXPECT_EQ(probe.BulkPath(), path);
    ++ran;
    std::string key = "key of " + std::string(aes::PathName(path)) + std::to_string(rng());
    for (size_t n : lengths) {
      SCOPED_TRACE(std::string(aes::PathName(path)) + ", " + std::to_string(n) + " bytes");
      std::vector<uint8_t> plain = randomBytes(n + 1);
      plain.erase(plain.begin());  // the data at an odd address once copied below
      std::vector<uint8_t> expected = ModelEncode(key, plain);
      TCipher_Rijndael cipher(key);
      ASSERT_TRUE(cipher.UsePath(path));
      // Deciphering, in place at an odd address and into another buffer.
      std::vector<uint8_t> odd(n + 1);
      std::copy(expected.begin(), expected.end(), odd.begin() + 1);
      cipher.DecodeBuffer(odd.data() + 1, odd.data() + 1, n);
      cipher.Done();
      ASSERT_TRUE(std::equal(plain.begin(), plain.end(), odd.begin() + 1));
      std::vector<uint8_t> out(n);
      cipher.DecodeBuffer(expected.data(), out.data(), n);
      cipher.Done();
      ASSERT_EQ(out, plain);
      // A random slice.
      if (n > 0) {
        size_t from = rng() % n, count = 1 + rng() % (n - from);
        std::vector<uint8_t> part(count);
        cipher.DecodeRange(expected.data(), n, from, count, part.data());
        ASSERT_TRUE(std::equal(part.begin(), part.end(), plain.begin() + long(from))) << from << "+" << count;
      }
      // Enciphering side by side: 1 to 40 buffers at odd addresses.
      size_t count = 1 + rng() % 40;
      std::vector<std::vector<uint8_t>> many(count, std::vector<uint8_t>(n + 1));
      std::vector<uint8_t*> pointers;
      for (size_t b = 0; b < count; ++b) {
        std::vector<uint8_t> own = b == 0 ? plain : randomBytes(n);
        std::copy(own.begin(), own.end(), many[b].begin() + 1);
        pointers.push_back(many[b].data() + 1);
      }
      std::vector<std::vector<uint8_t>> models;
      for (size_t b = 0; b < count; ++b)
        models.push_back(ModelEncode(key, std::vector<uint8_t>(pointers[b], pointers[b] + n)));
      cipher.EncodeBuffers(pointers.data(), count, n);
      for (size_t b = 0; b < count; ++b)
        ASSERT_TRUE(std::equal(models[b].begin(), models[b].end(), pointers[b]))
            << "buffer " << b << " of " << count;
    }
  }
  EXPECT_GE(ran, 1);  // the portable path at least
}

// Any slice decoded on its own equals the same slice of the whole decode, for
// slices inside, across and after the 16-byte blocks and in a cut tail, and
// also when it starts from the running XOR kept at every 8th block.
TEST(CipherSuite, DecodeRangeEqualsTheSliceOfTheWholeDecode) {
  for (size_t n : {1, 15, 16, 17, 100, 1030, 4064}) {
    std::vector<uint8_t> cipherText(n);
    for (size_t i = 0; i < n; ++i) cipherText[i] = uint8_t(i * 13 + 5);
    std::vector<uint8_t> whole(n);
    TCipher_Rijndael("record key").DecodeBuffer(cipherText.data(), whole.data(), n);
    TCipher_Rijndael cipher("record key");
    std::vector<uint8_t> marks(TCipher_Rijndael::MarkBytes(n) + 16);
    size_t markCount = TCipher_Rijndael::BlockXorMarks(cipherText.data(), n, marks.data());
    EXPECT_EQ(markCount * 16, TCipher_Rijndael::MarkBytes(n)) << n;
    for (size_t from = 0; from < n; from += from < 40 ? 1 : 211) {
      for (size_t count : {size_t(1), size_t(15), size_t(16), size_t(33), n}) {
        size_t wanted = std::min(count, n - from);
        std::vector<uint8_t> part(wanted, 0xEE);
        cipher.DecodeRange(cipherText.data(), n, from, count, part.data());
        ASSERT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + long(from)))
            << "size " << n << " from " << from << " count " << count;
        size_t mark = from / 16 / TCipher_Rijndael::kBlocksPerMark;  // starting from the nearest mark
        std::fill(part.begin(), part.end(), uint8_t(0xEE));
        cipher.DecodeRange(cipherText.data(), n, from, count, part.data(),
                           mark * TCipher_Rijndael::kBlocksPerMark, marks.data() + mark * 16);
        ASSERT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + long(from)))
            << "size " << n << " from " << from << " count " << count << " from mark " << mark;
      }
    }
    EXPECT_EQ(std::memcmp(cipher.Feedback(), cipher.Vector(), 16), 0) << "the feedback does not move";
  }
}

TEST(CipherSuite, FeedbackCarriesAcrossCallsUntilDone) {
  std::vector<uint8_t> plain(32, 0x41);
  std::vector<uint8_t> whole(32), halves(32), fresh(32);
  TCipher_Rijndael("k").EncodeBuffer(plain.data(), whole.data(), 32);
  TCipher_Rijndael one("k");
  one.EncodeBuffer(plain.data(), halves.data(), 16);
  one.EncodeBuffer(plain.data() + 16, halves.data() + 16, 16);
  TCipher_Rijndael("k").EncodeBuffer(plain.data(), fresh.data(), 16);
  TCipher_Rijndael("k").EncodeBuffer(plain.data() + 16, fresh.data() + 16, 16);
  EXPECT_EQ(whole, halves);
  EXPECT_NE(whole, fresh);
  // Done starts the next buffer from the vector again.
  std::vector<uint8_t> again(32);
  one.Done();
  one.EncodeBuffer(plain.data(), again.data(), 32);
  EXPECT_EQ(again, whole);
}

TEST(CipherSuite, KeyStringsAreHashedWhole) {
  TCipher_Rijndael a("abc"), b("abc"), prefix("ab");
  EXPECT_EQ(0, std::memcmp(a.Vector(), b.Vector(), 16));
  EXPECT_NE(0, std::memcmp(a.Vector(), prefix.Vector(), 16));
  // A trailing zero byte is part of the key (the 33-byte page key).
  TCipher_Rijndael zero(std::string("abc\0", 4));
  EXPECT_NE(0, std::memcmp(a.Vector(), zero.Vector(), 16));
}

TEST(CipherSuite, UninitializedCipherRaisesCode3) {
  TCipher_Rijndael cipher;
  uint8_t b[4] = {};
  try {
    cipher.EncodeBuffer(b, b, 4);
    FAIL();
  } catch (const ECipherException& e) {
    EXPECT_EQ(e.Code(), 3);
    EXPECT_EQ(e.Message(), "TCipher_Rijndael is not initialized call Init() or InitKey() before.");
  }
}

TEST(StringFormats, EncodeAndDecode) {
  struct Case {
    int format;
    std::string bytes;
    std::string text;
  } cases[] = {
      {kFormatHEX, "\x01\xab\xff", "01ABFF"},
      {kFormatHEXL, "\x01\xab\xff", "01abff"},
      {kFormatMIME64, "", ""},
      {kFormatMIME64, "f", "Zg=="},
      {kFormatMIME64, "fo", "Zm8="},
      {kFormatMIME64, "foo", "Zm9v"},
      {kFormatMIME64, "foobar", "Zm9vYmFy"},
      {kFormatDefault, "foob", "Zm9vYg=="},
      {kFormatCopy, "raw", "raw"},
      {kFormatUU, "Cat", "#0V%T"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrToFormat(c.bytes, c.format), c.text) << c.format;
    EXPECT_EQ(FormatToStr(c.text, -1, c.format), c.bytes) << c.format;
  }
  std::string all;
  for (int i = 0; i < 200; ++i) all += char(i);
  for (int format : {kFormatUU, kFormatXX, kFormatMIME64, kFormatHEX})
    EXPECT_EQ(FormatToStr(StrToFormat(all, format), -1, format), all) << format;
  EXPECT_EQ(StrToFormat("ab\0cd", -1, kFormatHEX), "6162");  // up to the first zero byte
  EXPECT_EQ(StrToFormat("ab", 2, 0), "");
}

TEST(StringFormats, BadInputAndUnknownFormats) {
  auto message = [](auto f) {
    try {
      f();
    } catch (const EStringFormat& e) {
      return e.Message();
    }
    return std::string("no exception");
  };
  EXPECT_EQ(message([] { StrToFormat("a", 1, 77); }), "String Format \"77\" not exists.");
  EXPECT_EQ(message([] { FormatToStr("Zg=", -1, kFormatMIME64); }),
            "Input is not an valid MIME Base 64 Format.");
  EXPECT_EQ(message([] { FormatToStr("Z!==", -1, kFormatMIME64); }),
            "Input is not an valid MIME Base 64 Format.");
  EXPECT_EQ(message([] { FormatToStr("0G", -1, kFormatHEX); }), "Input is not an valid Hexadecimal Format.");
  EXPECT_EQ(message([] { FormatToStr("M", -1, kFormatUU); }), "Input is not an valid UU Coding Format.");
}

}  // namespace
}  // namespace hf
