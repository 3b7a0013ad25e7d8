// CRC-32 (reflected polynomial 0xEDB88320, as zlib and PKZIP compute it).
//
// Crc32(crc, data, size) continues a checksum in zlib's convention: start with
// 0, pass the previous result to append more bytes; Crc32(0, "123456789", 9)
// is 0xCBF43926. Where the processor multiplies carry-less (PCLMULQDQ), runs
// of 64 bytes and more are folded 16 bytes at a time (the folding method of
// Gopal et al., "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ
// Instruction", Intel 2009); the rest goes through zlib. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hf {

uint32_t Crc32(uint32_t crc, const void* data, size_t size);

}  // namespace hf
