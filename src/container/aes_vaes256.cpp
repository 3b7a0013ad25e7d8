// The VAES path on 256-bit registers (aes_kernels.h): two blocks a register,
// eight registers in flight when deciphering and up to twelve when
// enciphering, for processors with VAES and AVX2 but without
// AVX-512 (AMD before Zen 4, Intel client processors since 2021).
#include <algorithm>
#include <array>
#include <utility>

#include "container/aes_kernels.h"

#ifdef HF_AES_PATHS

#include <immintrin.h>

namespace hf::aes::internal::vaes256 {

#define HF_TARGET_VAES256 __attribute__((target("aes,avx2,vaes")))

namespace {

constexpr int kDecodeRegisters = 8;                      // sixteen blocks in flight
constexpr int kEncodeRegisters = int(kEncodeLanes) / 2;  // two buffers a register

HF_TARGET_VAES256 inline __m256i Load(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
HF_TARGET_VAES256 inline void Store(uint8_t* p, __m256i x) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x);
}
// A register whose high block may be missing (half: only the low block is
// there; the high one reads as zeros and is not written).
HF_TARGET_VAES256 inline __m256i LoadPart(const uint8_t* p, bool half) {
  if (!half) return Load(p);
  return _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
HF_TARGET_VAES256 inline void StorePart(uint8_t* p, __m256i x, bool half) {
  if (half)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(x));
  else
    Store(p, x);
}
HF_TARGET_VAES256 inline __m256i Broadcast(const void* p) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(p)));
}

// n registers of consecutive blocks from src to dst (may be the same
// place), the high block of the last one missing when lastHalf; f holds the
// feedback of the first block in both halves and, after, of the block after
// the last. The feedback XOR rides on the last round's key (AESDECLAST XORs
// its key in last).
template <int n>
HF_TARGET_VAES256 inline void DecodeGroup(const __m256i* k, const uint8_t* src, uint8_t* dst, __m256i& f,
                                          bool lastHalf) {
  __m256i x[n];
#pragma GCC unroll 16
  for (int j = 0; j < n; ++j) x[j] = _mm256_xor_si256(LoadPart(src + 32 * j, j == n - 1 && lastHalf), k[0]);
#pragma GCC unroll 14
  for (int r = 1; r < kRounds; ++r) {
    const __m256i key = k[r];
#pragma GCC unroll 16
    for (int j = 0; j < n; ++j) x[j] = _mm256_aesdec_epi128(x[j], key);
  }
#pragma GCC unroll 16
  for (int j = 0; j < n; ++j) {
    bool half = j == n - 1 && lastHalf;
    __m256i c = LoadPart(src + 32 * j, half);
    // The high block's feedback has the low block XORed in: (0, c_low).
    __m256i feedbacks = _mm256_xor_si256(f, _mm256_permute2x128_si256(c, c, 0x08));
    StorePart(dst + 32 * j, _mm256_aesdeclast_epi128(x[j], _mm256_xor_si256(k[kRounds], feedbacks)), half);
    // Both blocks into the feedback of the next register, in both halves.
    f = _mm256_xor_si256(f, _mm256_xor_si256(c, _mm256_permute2x128_si256(c, c, 0x01)));
  }
}

// n registers of two buffers each, side by side: block b of buffer
// at[2j] in the low half of register j, of at[2j + 1] in the high half.
template <int n>
HF_TARGET_VAES256 inline void EncodeGroup(const __m256i* k, uint8_t* const* at, size_t blocks, __m256i start,
                                          uint8_t* feedbacks) {
  __m256i f[n];
#pragma GCC unroll 16
  for (int j = 0; j < n; ++j) f[j] = start;
  for (size_t b = 0; b < blocks; ++b) {
    __m256i x[n];
#pragma GCC unroll 16
    for (int j = 0; j < n; ++j) {
      __m256i p = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at[2 * j] + 16 * b))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(at[2 * j + 1] + 16 * b)), 1);
      x[j] = _mm256_xor_si256(_mm256_xor_si256(p, f[j]), k[0]);
    }
#pragma GCC unroll 14
    for (int r = 1; r < kRounds; ++r) {
      const __m256i key = k[r];
#pragma GCC unroll 16
      for (int j = 0; j < n; ++j) x[j] = _mm256_aesenc_epi128(x[j], key);
    }
#pragma GCC unroll 16
    for (int j = 0; j < n; ++j) {
      x[j] = _mm256_aesenclast_epi128(x[j], k[kRounds]);
      f[j] = _mm256_xor_si256(f[j], x[j]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at[2 * j] + 16 * b), _mm256_castsi256_si128(x[j]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at[2 * j + 1] + 16 * b), _mm256_extracti128_si256(x[j], 1));
    }
  }
#pragma GCC unroll 16
  for (int j = 0; j < n; ++j) Store(feedbacks + 32 * j, f[j]);
}

// The groups of every size, by size - 1.
template <size_t... n>
constexpr auto DecodeGroups(std::index_sequence<n...>) {
  return std::array{&DecodeGroup<int(n) + 1>...};
}
template <size_t... n>
constexpr auto EncodeGroups(std::index_sequence<n...>) {
  return std::array{&EncodeGroup<int(n) + 1>...};
}
constexpr auto kDecodeGroups = DecodeGroups(std::make_index_sequence<kDecodeRegisters>());
constexpr auto kEncodeGroups = EncodeGroups(std::make_index_sequence<kEncodeRegisters>());

HF_TARGET_VAES256 inline void Keys(const uint8_t (*keys)[16], __m256i* k) {
  for (int r = 0; r <= kRounds; ++r) k[r] = Broadcast(keys[r]);
}

}  // namespace

HF_TARGET_VAES256 void DecodeBlocks(const RoundKeys& keys, const uint8_t* in, uint8_t* out, size_t blocks,
                                    uint8_t* feedback) {
  __m256i k[kRounds + 1];
  Keys(keys.dec, k);
  __m256i f = Broadcast(feedback);
  constexpr size_t kGroup = 2 * kDecodeRegisters;
  size_t at = 0;
  for (; at + kGroup <= blocks; at += kGroup)
    DecodeGroup<kDecodeRegisters>(k, in + 16 * at, out + 16 * at, f, false);
  // The last few blocks in flight together too.
  size_t left = blocks - at;
  const uint8_t* src = in + 16 * at;
  uint8_t* dst = out + 16 * at;
  if (left > 0) kDecodeGroups[(left + 1) / 2 - 1](k, src, dst, f, left % 2 != 0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(feedback), _mm256_castsi256_si128(f));
}

HF_TARGET_VAES256 void EncodeLanes(const RoundKeys& keys, uint8_t* const* buffers, size_t count,
                                   size_t blocks, const uint8_t* vector, uint8_t* feedbacks) {
  __m256i k[kRounds + 1];
  Keys(keys.enc, k);
  const __m256i start = Broadcast(vector);
  constexpr size_t kGroup = 2 * kEncodeRegisters;
  // A group of an odd number of buffers has its last buffer in both halves
  // of its last register: both work alike and store the same bytes.
  alignas(32) uint8_t last[kGroup * 16];
  for (size_t first = 0; first < count; first += kGroup) {
    size_t lanes = std::min(kGroup, count - first);
    uint8_t* at[kGroup];
    std::copy(buffers + first, buffers + first + lanes, at);
    if (lanes % 2 != 0) at[lanes] = at[lanes - 1];
    kEncodeGroups[(lanes + 1) / 2 - 1](k, at, blocks, start, last);
    std::copy(last, last + 16 * lanes, feedbacks + 16 * first);
  }
}

}  // namespace hf::aes::internal::vaes256

#endif
