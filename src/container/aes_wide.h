// AES-256 on the processor's vector AES instructions (VAES on 512-bit
// registers, four blocks an instruction), for the bulk work of the cipher
// frame in cipher.h: deciphering runs of blocks and enciphering many buffers
// side by side. The chaining rule is the frame's mode 0 (cipher.h):
// C = E(P xor F), F = C xor F. The round keys are those of FIPS-197 (the key
// expansion on AESKEYGENASSIST, the decryption keys by InvMixColumns of the
// encryption keys, as for the equivalent inverse cipher), so the bytes are
// the same as the block cipher of Crypto++ gives; only the speed differs.
//
//   if (aes_wide::Available()) {
//     aes_wide::RoundKeys keys;
//     aes_wide::ExpandKey(key32, keys);
//     aes_wide::DecodeBlocks(keys, in, out, blocks, feedback);
//   }
//
// Callers test Available() first; the functions may not be called on a
// processor without these instructions. Thread-safe: no state of their own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hf::aes_wide {

constexpr int kRounds = 14;  // AES-256

struct RoundKeys {
  alignas(16) uint8_t enc[kRounds + 1][16];  // encryption round keys, first to last
  alignas(16) uint8_t dec[kRounds + 1][16];  // decryption round keys, in the order they are used
};

// True where the processor has VAES, AVX-512F and AES-NI (and this build can
// use them).
bool Available();

// Expands a 32-byte key.
void ExpandKey(const uint8_t* key, RoundKeys& keys);

// Deciphers `blocks` whole 16-byte blocks in mode 0: out_i = D(in_i) xor F,
// then F = in_i xor F, starting from and updating feedback (16 bytes). in and
// out may be the same buffer (not otherwise overlapping).
void DecodeBlocks(const RoundKeys& keys, const uint8_t* in, uint8_t* out, size_t blocks, uint8_t* feedback);

// Enciphers the first `blocks` whole blocks of each of count buffers in
// place in mode 0, each from `vector`; lane l's final feedback goes to
// feedbacks + 16 * l (for the caller's tail rule).
void EncodeLanes(const RoundKeys& keys, uint8_t* const* buffers, size_t count, size_t blocks,
                 const uint8_t* vector, uint8_t* feedbacks);

}  // namespace hf::aes_wide
