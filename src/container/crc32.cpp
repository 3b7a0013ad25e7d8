#include "container/crc32.h"

#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define HF_CRC32_FOLDING 1
#endif

namespace hf {

namespace {

#ifdef HF_CRC32_FOLDING

// Folding constants for the reflected polynomial: x^(4*128+32), x^(4*128-32)
// mod P (four lanes of 16 bytes), x^(128+32), x^(128-32) mod P (one lane),
// x^64 mod P, and for the final Barrett reduction P itself and
// floor(x^64 / P), all bit-reflected and shifted as the method requires.
constexpr int64_t kFold4Lo = 0x0154442bd4, kFold4Hi = 0x01c6e41596;
constexpr int64_t kFold1Lo = 0x01751997d0, kFold1Hi = 0x00ccaa009e;
constexpr int64_t kFold64 = 0x0163cd6124;
constexpr int64_t kPoly = 0x01db710641, kMu = 0x01f7011641;

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// a moved 128 bits further (by the constants in k) and added to next.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i a, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00)), next);
}

// The raw (not complemented) CRC register after `size` bytes; size is at
// least 64 and a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldBlocks(uint32_t reg, const uint8_t* p, size_t size) {
  const __m128i fold4 = _mm_set_epi64x(kFold4Hi, kFold4Lo);
  const __m128i fold1 = _mm_set_epi64x(kFold1Hi, kFold1Lo);
  __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(int(reg)));
  __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
  p += 64;
  size -= 64;
  for (; size >= 64; p += 64, size -= 64) {
    x1 = Fold(x1, fold4, Load(p));
    x2 = Fold(x2, fold4, Load(p + 16));
    x3 = Fold(x3, fold4, Load(p + 32));
    x4 = Fold(x4, fold4, Load(p + 48));
  }
  x1 = Fold(x1, fold1, x2);
  x1 = Fold(x1, fold1, x3);
  x1 = Fold(x1, fold1, x4);
  for (; size >= 16; p += 16, size -= 16) x1 = Fold(x1, fold1, Load(p));
  // 128 bits to 64.
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i t = _mm_clmulepi64_si128(x1, fold1, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
  t = _mm_srli_si128(x1, 4);
  x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), _mm_set_epi64x(0, kFold64), 0x00);
  x1 = _mm_xor_si128(x1, t);
  // Barrett reduction to 32 bits.
  const __m128i poly = _mm_set_epi64x(kMu, kPoly);
  t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
  return uint32_t(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

bool CanFold() {
  static const bool can =
      (__builtin_cpu_init(), __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"));
  return can;
}

#endif

uint32_t ZlibCrc32(uint32_t crc, const uint8_t* p, size_t size) {
  uLong c = crc;
  while (size > 0) {
    auto chunk = uInt(std::min<size_t>(size, size_t(1) << 30));
    c = crc32(c, p, chunk);
    p += chunk;
    size -= chunk;
  }
  return uint32_t(c);
}

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
#ifdef HF_CRC32_FOLDING
  if (size >= 64 && CanFold()) {
    size_t bulk = size & ~size_t(15);
    crc = ~FoldBlocks(~crc, p, bulk);
    p += bulk;
    size -= bulk;
  }
#endif
  return ZlibCrc32(crc, p, size);
}

}  // namespace hf
