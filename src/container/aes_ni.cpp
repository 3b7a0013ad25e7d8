// The AES-NI path (aes_kernels.h): 128-bit registers, twelve blocks
// in flight, which keeps the AES units of every processor of the last
// fifteen years busy; and the key expansion that all the instruction paths
// share.
#include <algorithm>
#include <array>
#include <utility>

#include "container/aes_kernels.h"

#ifdef HF_AES_PATHS

#include <immintrin.h>

namespace hf::aes::internal {

#define HF_TARGET_NI __attribute__((target("aes")))

namespace {

// One step of the AES-256 key expansion: the next key of the even rounds
// from the one two rounds back and the SubWord/RotWord/Rcon word that
// AESKEYGENASSIST made of the last one (in its top word).
HF_TARGET_NI inline __m128i NextKey(__m128i previous, __m128i assist) {
  previous = _mm_xor_si128(previous, _mm_slli_si128(previous, 4));
  previous = _mm_xor_si128(previous, _mm_slli_si128(previous, 8));
  return _mm_xor_si128(previous, assist);
}

template <int kRcon>
HF_TARGET_NI inline void ExpandPair(__m128i* rk, int at) {
  // Even round key: RotWord and SubWord of the last word, with Rcon.
  rk[at] = NextKey(rk[at - 2], _mm_shuffle_epi32(_mm_aeskeygenassist_si128(rk[at - 1], kRcon), 0xFF));
  // Odd round key: SubWord alone.
  if (at + 1 <= kRounds)
    rk[at + 1] = NextKey(rk[at - 1], _mm_shuffle_epi32(_mm_aeskeygenassist_si128(rk[at], 0), 0xAA));
}

HF_TARGET_NI inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
HF_TARGET_NI inline void Store(uint8_t* p, __m128i x) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
}

// n consecutive blocks from src to dst (may be the same place), f the
// feedback of the first and, after, of the block after the last. The XOR
// with a block's feedback rides on the last round: AESDECLAST XORs its key
// in last, so it takes the last round key XORed with the feedback.
template <int n>
HF_TARGET_NI inline void DecodeGroup(const __m128i* k, const uint8_t* src, uint8_t* dst, __m128i& f) {
  __m128i x[n];
#pragma GCC unroll 16
  for (int j = 0; j < n; ++j) x[j] = _mm_xor_si128(Load(src + 16 * j), k[0]);
#pragma GCC unroll 14
  for (int r = 1; r < kRounds; ++r) {
    const __m128i key = k[r];
#pragma GCC unroll 16
    for (int j = 0; j < n; ++j) x[j] = _mm_aesdec_si128(x[j], key);
  }
#pragma GCC unroll 16
  for (int j = 0; j < n; ++j) {
    // Loaded again rather than kept: sixteen registers do not hold eight
    // blocks twice. The load comes before the store, so in place is safe.
    __m128i c = Load(src + 16 * j);
    Store(dst + 16 * j, _mm_aesdeclast_si128(x[j], _mm_xor_si128(k[kRounds], f)));
    f = _mm_xor_si128(f, c);
  }
}

// n buffers side by side: block `block` of each, f[j] the feedbacks.
template <int n>
HF_TARGET_NI inline void EncodeGroup(const __m128i* k, uint8_t* const* at, size_t blocks, __m128i start,
                                     uint8_t* feedbacks) {
  __m128i f[n];
#pragma GCC unroll 16
  for (int j = 0; j < n; ++j) f[j] = start;
  for (size_t b = 0; b < blocks; ++b) {
    __m128i x[n];
#pragma GCC unroll 16
    for (int j = 0; j < n; ++j) x[j] = _mm_xor_si128(_mm_xor_si128(Load(at[j] + 16 * b), f[j]), k[0]);
#pragma GCC unroll 14
    for (int r = 1; r < kRounds; ++r) {
      const __m128i key = k[r];
#pragma GCC unroll 16
      for (int j = 0; j < n; ++j) x[j] = _mm_aesenc_si128(x[j], key);
    }
#pragma GCC unroll 16
    for (int j = 0; j < n; ++j) {
      x[j] = _mm_aesenclast_si128(x[j], k[kRounds]);
      f[j] = _mm_xor_si128(f[j], x[j]);
      Store(at[j] + 16 * b, x[j]);
    }
  }
#pragma GCC unroll 16
  for (int j = 0; j < n; ++j) Store(feedbacks + 16 * j, f[j]);
}

// Deciphering keeps twelve blocks in flight (the registers hold them and a
// key); enciphering twelve buffers side by side, whose feedbacks then live
// in memory between the blocks (a load and a store a block beside fourteen
// rounds). Eight would fit the registers with their feedbacks, but the
// seventeen pages of a 64 KB write would then go as 8, 8 and 1, where the
// last buffer alone takes as long as eight: the rounds' latency is four
// times their throughput.
constexpr int kDecodeWidth = 12;
constexpr int kEncodeWidth = int(ni::kEncodeLanes);

// The groups of every size, by size - 1.
template <size_t... n>
constexpr auto DecodeGroups(std::index_sequence<n...>) {
  return std::array{&DecodeGroup<int(n) + 1>...};
}
template <size_t... n>
constexpr auto EncodeGroups(std::index_sequence<n...>) {
  return std::array{&EncodeGroup<int(n) + 1>...};
}
constexpr auto kDecodeGroups = DecodeGroups(std::make_index_sequence<kDecodeWidth>());
constexpr auto kEncodeGroups = EncodeGroups(std::make_index_sequence<kEncodeWidth>());

}  // namespace

HF_TARGET_NI void ExpandKey(const uint8_t* key, RoundKeys& keys) {
  __m128i rk[kRounds + 1];
  rk[0] = Load(key);
  rk[1] = Load(key + 16);
  ExpandPair<0x01>(rk, 2);
  ExpandPair<0x02>(rk, 4);
  ExpandPair<0x04>(rk, 6);
  ExpandPair<0x08>(rk, 8);
  ExpandPair<0x10>(rk, 10);
  ExpandPair<0x20>(rk, 12);
  ExpandPair<0x40>(rk, 14);
  for (int r = 0; r <= kRounds; ++r) {
    Store(keys.enc[r], rk[r]);
    Store(keys.dec[r], r == 0 || r == kRounds ? rk[kRounds - r] : _mm_aesimc_si128(rk[kRounds - r]));
  }
}

namespace ni {

HF_TARGET_NI void DecodeBlocks(const RoundKeys& keys, const uint8_t* in, uint8_t* out, size_t blocks,
                               uint8_t* feedback) {
  const __m128i* k = reinterpret_cast<const __m128i*>(keys.dec);
  __m128i f = Load(feedback);
  size_t at = 0;
  for (; at + kDecodeWidth <= blocks; at += kDecodeWidth)
    DecodeGroup<kDecodeWidth>(k, in + 16 * at, out + 16 * at, f);
  // The last few blocks in flight together too.
  const uint8_t* src = in + 16 * at;
  uint8_t* dst = out + 16 * at;
  if (blocks > at) kDecodeGroups[blocks - at - 1](k, src, dst, f);
  Store(feedback, f);
}

HF_TARGET_NI void EncodeLanes(const RoundKeys& keys, uint8_t* const* buffers, size_t count, size_t blocks,
                              const uint8_t* vector, uint8_t* feedbacks) {
  const __m128i* k = reinterpret_cast<const __m128i*>(keys.enc);
  const __m128i start = Load(vector);
  for (size_t first = 0; first < count; first += kEncodeWidth) {
    kEncodeGroups[std::min<size_t>(kEncodeWidth, count - first) - 1](k, buffers + first, blocks, start,
                                                                     feedbacks + 16 * first);
  }
}

}  // namespace ni
}  // namespace hf::aes::internal

#endif
