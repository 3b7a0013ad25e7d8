#include "container/aes_wide.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define HF_AES_WIDE 1
#endif

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 headers start several intrinsics from a deliberately
// undefined register and then warn about it at every use.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>
#include <cstring>

namespace hf::aes_wide {

#ifdef HF_AES_WIDE

namespace {

#define HF_AES_TARGET __attribute__((target("aes,avx512f,vaes")))

// One step of the AES-256 key expansion: the next key of the even rounds
// from the one two rounds back and the SubWord/RotWord/Rcon word that
// AESKEYGENASSIST made of the last one (in its top word).
HF_AES_TARGET inline __m128i NextKey(__m128i previous, __m128i assist) {
  previous = _mm_xor_si128(previous, _mm_slli_si128(previous, 4));
  previous = _mm_xor_si128(previous, _mm_slli_si128(previous, 8));
  return _mm_xor_si128(previous, assist);
}

template <int kRcon>
HF_AES_TARGET inline void ExpandPair(__m128i* rk, int at) {
  // Even round key: RotWord and SubWord of the last word, with Rcon.
  rk[at] = NextKey(rk[at - 2], _mm_shuffle_epi32(_mm_aeskeygenassist_si128(rk[at - 1], kRcon), 0xFF));
  // Odd round key: SubWord alone.
  if (at + 1 <= kRounds)
    rk[at + 1] = NextKey(rk[at - 1], _mm_shuffle_epi32(_mm_aeskeygenassist_si128(rk[at], 0), 0xAA));
}

// The four 16-byte lanes of x with every lane before each XORed in (lane
// j becomes x0 ^ ... ^ x(j-1), lane 0 zero), with f (one value in every
// lane) XORed into all; f then takes the XOR of all four lanes too. This is
// the frame's feedback for four consecutive cipher blocks.
HF_AES_TARGET inline __m512i Feedbacks(__m512i x, __m512i& f) {
  const __m512i zero = _mm512_setzero_si512();
  __m512i inclusive = _mm512_xor_si512(x, _mm512_alignr_epi64(x, zero, 6));          // lanes moved up by one
  inclusive = _mm512_xor_si512(inclusive, _mm512_alignr_epi64(inclusive, zero, 4));  // and by two
  __m512i result = _mm512_xor_si512(f, _mm512_xor_si512(inclusive, x));
  f = _mm512_xor_si512(f, _mm512_shuffle_i64x2(inclusive, inclusive, 0xFF));
  return result;
}

// The 64-bit element mask of the blocks of a 4-block register that are
// within `blocks` blocks counted from the register's first.
inline __mmask8 LaneMask(size_t blocks) {
  return blocks >= 4 ? __mmask8(0xFF) : __mmask8((1u << (2 * blocks)) - 1);
}

}  // namespace

bool Available() {
  static const bool available =
      (__builtin_cpu_init(),
       __builtin_cpu_supports("aes") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vaes"));
  return available;
}

HF_AES_TARGET void ExpandKey(const uint8_t* key, RoundKeys& keys) {
  __m128i rk[kRounds + 1];
  rk[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key));
  rk[1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + 16));
  ExpandPair<0x01>(rk, 2);
  ExpandPair<0x02>(rk, 4);
  ExpandPair<0x04>(rk, 6);
  ExpandPair<0x08>(rk, 8);
  ExpandPair<0x10>(rk, 10);
  ExpandPair<0x20>(rk, 12);
  ExpandPair<0x40>(rk, 14);
  for (int r = 0; r <= kRounds; ++r) {
    _mm_store_si128(reinterpret_cast<__m128i*>(keys.enc[r]), rk[r]);
    __m128i d = r == 0 || r == kRounds ? rk[kRounds - r] : _mm_aesimc_si128(rk[kRounds - r]);
    _mm_store_si128(reinterpret_cast<__m128i*>(keys.dec[r]), d);
  }
}

HF_AES_TARGET void DecodeBlocks(const RoundKeys& keys, const uint8_t* in, uint8_t* out, size_t blocks,
                                uint8_t* feedback) {
  __m512i k[kRounds + 1];
  for (int r = 0; r <= kRounds; ++r)
    k[r] = _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(keys.dec[r])));
  __m512i f = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(feedback)));
  // Sixteen blocks a round (four registers): enough in flight to keep the
  // AES units busy. All of a group is loaded before any of it is stored, so
  // deciphering in place is safe; a short last group is masked.
  for (size_t at = 0; at < blocks; at += 16) {
    size_t left = blocks - at;
    __mmask8 m0 = LaneMask(left), m1 = LaneMask(left > 4 ? left - 4 : 0);
    __mmask8 m2 = LaneMask(left > 8 ? left - 8 : 0), m3 = LaneMask(left > 12 ? left - 12 : 0);
    const uint8_t* src = in + at * 16;
    __m512i c0 = _mm512_maskz_loadu_epi64(m0, src), c1 = _mm512_maskz_loadu_epi64(m1, src + 64);
    __m512i c2 = _mm512_maskz_loadu_epi64(m2, src + 128), c3 = _mm512_maskz_loadu_epi64(m3, src + 192);
    __m512i x0 = _mm512_xor_si512(c0, k[0]), x1 = _mm512_xor_si512(c1, k[0]);
    __m512i x2 = _mm512_xor_si512(c2, k[0]), x3 = _mm512_xor_si512(c3, k[0]);
    for (int r = 1; r < kRounds; ++r) {
      x0 = _mm512_aesdec_epi128(x0, k[r]);
      x1 = _mm512_aesdec_epi128(x1, k[r]);
      x2 = _mm512_aesdec_epi128(x2, k[r]);
      x3 = _mm512_aesdec_epi128(x3, k[r]);
    }
    x0 = _mm512_xor_si512(_mm512_aesdeclast_epi128(x0, k[kRounds]), Feedbacks(c0, f));
    x1 = _mm512_xor_si512(_mm512_aesdeclast_epi128(x1, k[kRounds]), Feedbacks(c1, f));
    x2 = _mm512_xor_si512(_mm512_aesdeclast_epi128(x2, k[kRounds]), Feedbacks(c2, f));
    x3 = _mm512_xor_si512(_mm512_aesdeclast_epi128(x3, k[kRounds]), Feedbacks(c3, f));
    uint8_t* dst = out + at * 16;
    _mm512_mask_storeu_epi64(dst, m0, x0);
    _mm512_mask_storeu_epi64(dst + 64, m1, x1);
    _mm512_mask_storeu_epi64(dst + 128, m2, x2);
    _mm512_mask_storeu_epi64(dst + 192, m3, x3);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(feedback), _mm512_castsi512_si128(f));
}

namespace {

// Four blocks, one from each of four places, in one register.
HF_AES_TARGET inline __m512i Gather(uint8_t* const* at) {
  __m512i x = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at[0])));
  x = _mm512_inserti32x4(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at[1])), 1);
  x = _mm512_inserti32x4(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at[2])), 2);
  return _mm512_inserti32x4(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at[3])), 3);
}

HF_AES_TARGET inline void Scatter(__m512i x, uint8_t* const* at) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at[0]), _mm512_castsi512_si128(x));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at[1]), _mm512_extracti32x4_epi32(x, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at[2]), _mm512_extracti32x4_epi32(x, 2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at[3]), _mm512_extracti32x4_epi32(x, 3));
}

}  // namespace

HF_AES_TARGET void EncodeLanes(const RoundKeys& keys, uint8_t* const* buffers, size_t count, size_t blocks,
                               const uint8_t* vector, uint8_t* feedbacks) {
  __m512i k[kRounds + 1];
  for (int r = 0; r <= kRounds; ++r)
    k[r] = _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(keys.enc[r])));
  const __m512i start = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(vector)));
  constexpr size_t kGroup = 16;
  // Sixteen buffers side by side, block k of each in one of four registers;
  // the lanes of a short last group work on a spare block that is never
  // moved on (step 0) and whose result is dropped.
  alignas(16) uint8_t spare[16] = {};
  for (size_t first = 0; first < count; first += kGroup) {
    size_t lanes = std::min(kGroup, count - first);
    uint8_t* at[kGroup];
    size_t step[kGroup];
    for (size_t l = 0; l < kGroup; ++l) {
      at[l] = l < lanes ? buffers[first + l] : spare;
      step[l] = l < lanes ? 16 : 0;
    }
    __m512i f0 = start, f1 = start, f2 = start, f3 = start;
    for (size_t b = 0; b < blocks; ++b) {
      __m512i x0 = _mm512_xor_si512(_mm512_xor_si512(Gather(at), f0), k[0]);
      __m512i x1 = _mm512_xor_si512(_mm512_xor_si512(Gather(at + 4), f1), k[0]);
      __m512i x2 = _mm512_xor_si512(_mm512_xor_si512(Gather(at + 8), f2), k[0]);
      __m512i x3 = _mm512_xor_si512(_mm512_xor_si512(Gather(at + 12), f3), k[0]);
      for (int r = 1; r < kRounds; ++r) {
        x0 = _mm512_aesenc_epi128(x0, k[r]);
        x1 = _mm512_aesenc_epi128(x1, k[r]);
        x2 = _mm512_aesenc_epi128(x2, k[r]);
        x3 = _mm512_aesenc_epi128(x3, k[r]);
      }
      x0 = _mm512_aesenclast_epi128(x0, k[kRounds]);
      x1 = _mm512_aesenclast_epi128(x1, k[kRounds]);
      x2 = _mm512_aesenclast_epi128(x2, k[kRounds]);
      x3 = _mm512_aesenclast_epi128(x3, k[kRounds]);
      f0 = _mm512_xor_si512(f0, x0);
      f1 = _mm512_xor_si512(f1, x1);
      f2 = _mm512_xor_si512(f2, x2);
      f3 = _mm512_xor_si512(f3, x3);
      Scatter(x0, at);
      Scatter(x1, at + 4);
      Scatter(x2, at + 8);
      Scatter(x3, at + 12);
      for (size_t l = 0; l < kGroup; ++l) at[l] += step[l];
    }
    alignas(64) uint8_t last[kGroup * 16];
    _mm512_store_si512(last, f0);
    _mm512_store_si512(last + 64, f1);
    _mm512_store_si512(last + 128, f2);
    _mm512_store_si512(last + 192, f3);
    std::memcpy(feedbacks + first * 16, last, lanes * 16);
  }
}

#else

bool Available() {
  return false;
}
void ExpandKey(const uint8_t*, RoundKeys&) {}
void DecodeBlocks(const RoundKeys&, const uint8_t*, uint8_t*, size_t, uint8_t*) {}
void EncodeLanes(const RoundKeys&, uint8_t* const*, size_t, size_t, const uint8_t*, uint8_t*) {}

#endif

}  // namespace hf::aes_wide
