// CRC-32 (reflected polynomial 0xEDB88320, as zlib and PKZIP compute it).
//
// Crc32(crc, data, size) continues a checksum in zlib's convention: start with
// 0, pass the previous result to append more bytes; Crc32(0, "123456789", 9)
// is 0xCBF43926. libdeflate computes it (carry-less multiplies where the
// processor has them); the container's hash suite and the table engine's check
// texts reach it only through here. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hf {

uint32_t Crc32(uint32_t crc, const void* data, size_t size);

}  // namespace hf
