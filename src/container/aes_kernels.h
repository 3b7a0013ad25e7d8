// The code of each of the AES paths of aes_paths.h, one namespace a path and
// one file a path (aes_ni.cpp, aes_vaes256.cpp, aes_vaes512.cpp), each
// compiled for its instructions through function target attributes, so that
// the rest of the build stays plain x86-64. Only aes_paths.cpp calls them,
// and only on a processor that has the instructions. The contracts are those
// of aes_paths.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "container/aes_paths.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define HF_AES_PATHS 1  // this build has the paths' code
#endif

namespace hf::aes::internal {

// The key expansion: AES-NI alone, which every other path has as well.
void ExpandKey(const uint8_t* key, RoundKeys& keys);

// Each path's EncodeLanes takes any count of buffers, but works on at most
// kEncodeLanes of them side by side; aes_paths.cpp hands it groups of even
// size (17 buffers as 9 and 8, not 12 and 5: a group's time is set by its
// number of buffers or by the rounds' latency, whichever is longer).

namespace ni {  // AES-NI: twelve blocks deciphered, twelve buffers enciphered at a time
constexpr size_t kEncodeLanes = 12;
void DecodeBlocks(const RoundKeys& keys, const uint8_t* in, uint8_t* out, size_t blocks, uint8_t* feedback);
void EncodeLanes(const RoundKeys& keys, uint8_t* const* buffers, size_t count, size_t blocks,
                 const uint8_t* vector, uint8_t* feedbacks);
}  // namespace ni

namespace vaes256 {  // VAES, 256-bit: sixteen blocks deciphered, twenty-four buffers enciphered
constexpr size_t kEncodeLanes = 24;
void DecodeBlocks(const RoundKeys& keys, const uint8_t* in, uint8_t* out, size_t blocks, uint8_t* feedback);
void EncodeLanes(const RoundKeys& keys, uint8_t* const* buffers, size_t count, size_t blocks,
                 const uint8_t* vector, uint8_t* feedbacks);
}  // namespace vaes256

namespace vaes512 {  // VAES, 512-bit: thirty-two blocks deciphered, thirty-two buffers enciphered
constexpr size_t kEncodeLanes = 32;
void DecodeBlocks(const RoundKeys& keys, const uint8_t* in, uint8_t* out, size_t blocks, uint8_t* feedback);
void EncodeLanes(const RoundKeys& keys, uint8_t* const* buffers, size_t count, size_t blocks,
                 const uint8_t* vector, uint8_t* feedbacks);
}  // namespace vaes512

}  // namespace hf::aes::internal
