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

namespace ni {  // AES-NI: twelve blocks deciphered, eight buffers enciphered at a time
void DecodeBlocks(const RoundKeys& keys, const uint8_t* in, uint8_t* out, size_t blocks, uint8_t* feedback);
void EncodeLanes(const RoundKeys& keys, uint8_t* const* buffers, size_t count, size_t blocks,
                 const uint8_t* vector, uint8_t* feedbacks);
}  // namespace ni

namespace vaes256 {  // VAES, 256-bit: sixteen blocks deciphered, twenty-four buffers enciphered
void DecodeBlocks(const RoundKeys& keys, const uint8_t* in, uint8_t* out, size_t blocks, uint8_t* feedback);
void EncodeLanes(const RoundKeys& keys, uint8_t* const* buffers, size_t count, size_t blocks,
                 const uint8_t* vector, uint8_t* feedbacks);
}  // namespace vaes256

namespace vaes512 {  // VAES, 512-bit: thirty-two blocks deciphered, thirty-two buffers enciphered
void DecodeBlocks(const RoundKeys& keys, const uint8_t* in, uint8_t* out, size_t blocks, uint8_t* feedback);
void EncodeLanes(const RoundKeys& keys, uint8_t* const* buffers, size_t count, size_t blocks,
                 const uint8_t* vector, uint8_t* feedbacks);
}  // namespace vaes512

}  // namespace hf::aes::internal
