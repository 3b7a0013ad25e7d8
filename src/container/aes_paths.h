// The bulk work of the cipher frame (cipher.h) on the processor's AES
// instructions: deciphering runs of blocks, and enciphering many buffers side
// by side. Which instructions a processor has is found out at run time, so
// that one build runs on every x86-64 processor and takes the fastest path
// there; every path gives the same bytes, only the speed differs.
//
// The chaining rule is the frame's mode 0: C = E(P xor F), F = C xor F. The
// round keys are those of FIPS-197 (the key expansion on AESKEYGENASSIST,
// the decryption keys by InvMixColumns of the encryption keys, as for the
// equivalent inverse cipher), so the bytes are the same as the block cipher
// of Crypto++ gives.
//
//   aes::Path path = aes::DefaultPath();
//   if (path != aes::Path::kPortable) {
//     aes::RoundKeys keys;
//     aes::ExpandKey(key32, keys);
//     aes::DecodeBlocks(path, keys, in, out, blocks, feedback);
//   }
//
// The portable path has no code here: TCipher_Rijndael then uses the block
// cipher of Crypto++, which itself uses the processor's AES instructions
// where it finds them and tables elsewhere. The environment variable
// HF_AES_PATH (portable, aes-ni, vaes-256, vaes-512) makes DefaultPath()
// take that path, when the processor has it, instead of the fastest one:
// for measuring the paths one by one and for running everything on the path
// of a processor that has fewer instructions.
//
// Thread-safe: no state but the path found on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hf::aes {

enum class Path : uint8_t {
  kPortable,  // the block cipher of Crypto++, a few blocks at a time
  kAesNi,     // AES-NI on 128-bit registers, twelve blocks in flight
  kVaes256,   // VAES on 256-bit registers (AVX2), sixteen to twenty-four blocks in flight
  kVaes512,   // VAES on 512-bit registers (AVX-512F), thirty-two blocks in flight
};

constexpr Path kAllPaths[] = {Path::kPortable, Path::kAesNi, Path::kVaes256, Path::kVaes512};

// "portable", "aes-ni", "vaes-256", "vaes-512".
const char* PathName(Path path);
// The path of a name PathName gives; false for any other text.
bool ParsePath(std::string_view name, Path& path);
// True where the processor has the path's instructions and this build has
// its code (x86-64 with GCC or Clang); the portable path always.
bool Supported(Path path);
// The path named by HF_AES_PATH when it is supported, else the fastest
// supported one. Found once per process.
Path DefaultPath();

constexpr int kRounds = 14;  // AES-256: the paths other than the portable one take 32-byte keys only

struct RoundKeys {
  alignas(16) uint8_t enc[kRounds + 1][16];  // encryption round keys, first to last
  alignas(16) uint8_t dec[kRounds + 1][16];  // decryption round keys, in the order they are used
};

// Expands a 32-byte key. REQUIRES: Supported(Path::kAesNi).
void ExpandKey(const uint8_t* key, RoundKeys& keys);

// Deciphers `blocks` whole 16-byte blocks in mode 0: out_i = D(in_i) xor F,
// then F = in_i xor F, starting from and updating feedback (16 bytes). in and
// out may be the same buffer (not otherwise overlapping).
// REQUIRES: path is not kPortable and Supported(path).
void DecodeBlocks(Path path, const RoundKeys& keys, const uint8_t* in, uint8_t* out, size_t blocks,
                  uint8_t* feedback);

// Enciphers the first `blocks` whole blocks of each of count buffers in
// place in mode 0, each from `vector`; buffer l's final feedback goes to
// feedbacks + 16 * l (for the caller's tail rule).
// REQUIRES: path is not kPortable and Supported(path).
void EncodeLanes(Path path, const RoundKeys& keys, uint8_t* const* buffers, size_t count, size_t blocks,
                 const uint8_t* vector, uint8_t* feedbacks);

}  // namespace hf::aes
