// The VAES path on 512-bit registers (aes_kernels.h): four blocks a
// register, eight registers in flight when deciphering and up to eight when
// enciphering, for processors with AVX-512F and VAES.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "container/aes_kernels.h"

#ifdef HF_AES_PATHS

#include <immintrin.h>

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 headers start several intrinsics from a deliberately
// undefined register and then warn about it at every use.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace hf::aes::internal::vaes512 {

namespace {

#define HF_AES_TARGET __attribute__((target("aes,avx512f,vaes")))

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

constexpr int kDecodeRegisters = 8;  // thirty-two blocks in flight

// The 64-bit element mask of the blocks of a 4-block register that are
// within `blocks` blocks counted from the register's first.
inline __mmask8 LaneMask(size_t blocks) {
  return blocks >= 4 ? __mmask8(0xFF) : __mmask8((1u << (2 * blocks)) - 1);
}

}  // namespace

HF_AES_TARGET void DecodeBlocks(const RoundKeys& keys, const uint8_t* in, uint8_t* out, size_t blocks,
                                uint8_t* feedback) {
  __m512i k[kRounds + 1];
  for (int r = 0; r <= kRounds; ++r)
    k[r] = _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(keys.dec[r])));
  __m512i f = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(feedback)));
  // Thirty-two blocks a round (eight registers): as many in flight as the
  // AES units take at once. A short last group is masked.
  constexpr int n = kDecodeRegisters;
  for (size_t at = 0; at < blocks; at += 4 * n) {
    size_t left = blocks - at;
    const uint8_t* src = in + at * 16;
    __mmask8 m[n];
    __m512i x[n];
#pragma GCC unroll 8
    for (int j = 0; j < n; ++j) {
      m[j] = LaneMask(left > size_t(4 * j) ? left - size_t(4 * j) : 0);
      x[j] = _mm512_xor_si512(_mm512_maskz_loadu_epi64(m[j], src + 64 * j), k[0]);
    }
#pragma GCC unroll 14
    for (int r = 1; r < kRounds; ++r) {
      const __m512i key = k[r];
#pragma GCC unroll 8
      for (int j = 0; j < n; ++j) x[j] = _mm512_aesdec_epi128(x[j], key);
    }
    // The cipher blocks are loaded again for their feedbacks, from the
    // first level cache, instead of being held in registers through the
    // rounds (which would not leave enough for the round keys). Deciphering
    // in place stays safe: register j is stored only after its blocks were
    // loaded again, and the later registers' blocks lie after it. The
    // feedbacks ride on the last round's key (AESDECLAST XORs its key in
    // last).
    uint8_t* dst = out + at * 16;
#pragma GCC unroll 8
    for (int j = 0; j < n; ++j) {
      __m512i c = _mm512_maskz_loadu_epi64(m[j], src + 64 * j);
      _mm512_mask_storeu_epi64(dst + 64 * j, m[j],
                               _mm512_aesdeclast_epi128(x[j], _mm512_xor_si512(k[kRounds], Feedbacks(c, f))));
    }
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(feedback), _mm512_castsi512_si128(f));
}

namespace {

// Four blocks, one from each of four places, in one register.
HF_AES_TARGET inline __m512i Gather(uint8_t* const* at, size_t offset) {
  __m512i x = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at[0] + offset)));
  x = _mm512_inserti32x4(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at[1] + offset)), 1);
  x = _mm512_inserti32x4(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at[2] + offset)), 2);
  return _mm512_inserti32x4(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at[3] + offset)), 3);
}

HF_AES_TARGET inline void Scatter(__m512i x, uint8_t* const* at, size_t offset) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at[0] + offset), _mm512_castsi512_si128(x));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at[1] + offset), _mm512_extracti32x4_epi32(x, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at[2] + offset), _mm512_extracti32x4_epi32(x, 2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at[3] + offset), _mm512_extracti32x4_epi32(x, 3));
}

// n registers of four buffers each, side by side: block b of buffer
// at[4j + l] in block l of register j.
template <int n>
HF_AES_TARGET inline void EncodeGroup(const __m512i* k, uint8_t* const* at, size_t blocks, __m512i start,
                                      uint8_t* feedbacks) {
  __m512i f[n];
#pragma GCC unroll 8
  for (int j = 0; j < n; ++j) f[j] = start;
  for (size_t b = 0; b < blocks; ++b) {
    uint8_t* const* column = at;
    __m512i x[n];
#pragma GCC unroll 8
    for (int j = 0; j < n; ++j)
      x[j] = _mm512_xor_si512(_mm512_xor_si512(Gather(column + 4 * j, 16 * b), f[j]), k[0]);
#pragma GCC unroll 14
    for (int r = 1; r < kRounds; ++r) {
      const __m512i key = k[r];
#pragma GCC unroll 8
      for (int j = 0; j < n; ++j) x[j] = _mm512_aesenc_epi128(x[j], key);
    }
#pragma GCC unroll 8
    for (int j = 0; j < n; ++j) {
      x[j] = _mm512_aesenclast_epi128(x[j], k[kRounds]);
      f[j] = _mm512_xor_si512(f[j], x[j]);
      Scatter(x[j], column + 4 * j, 16 * b);
    }
  }
#pragma GCC unroll 8
  for (int j = 0; j < n; ++j) _mm512_storeu_si512(feedbacks + 64 * j, f[j]);
}

constexpr int kEncodeRegisters = int(kEncodeLanes) / 4;  // four buffers a register

// The groups of every size, by size - 1.
template <size_t... n>
constexpr auto EncodeGroups(std::index_sequence<n...>) {
  return std::array{&EncodeGroup<int(n) + 1>...};
}
constexpr auto kEncodeGroups = EncodeGroups(std::make_index_sequence<kEncodeRegisters>());

}  // namespace

HF_AES_TARGET void EncodeLanes(const RoundKeys& keys, uint8_t* const* buffers, size_t count, size_t blocks,
                               const uint8_t* vector, uint8_t* feedbacks) {
  __m512i k[kRounds + 1];
  for (int r = 0; r <= kRounds; ++r)
    k[r] = _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(keys.enc[r])));
  const __m512i start = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(vector)));
  constexpr size_t kGroup = 4 * kEncodeRegisters;
  // The last register of a group whose buffers do not fill it has its last
  // buffer in the spare places too: they work alike and store the same
  // bytes.
  alignas(64) uint8_t last[kGroup * 16];
  for (size_t first = 0; first < count; first += kGroup) {
    size_t lanes = std::min(kGroup, count - first);
    uint8_t* at[kGroup];
    std::copy(buffers + first, buffers + first + lanes, at);
    size_t registers = (lanes + 3) / 4;
    std::fill(at + lanes, at + 4 * registers, at[lanes - 1]);
    kEncodeGroups[registers - 1](k, at, blocks, start, last);
    std::memcpy(feedbacks + first * 16, last, lanes * 16);
  }
}

}  // namespace hf::aes::internal::vaes512

#endif
