// Block compression of the table engine: the one pair of functions through
// which blob values (when a table's BlobCompression is not 0) and the blob
// directory image (always mode 1) are compressed.
//
//   std::vector<uint8_t> packed;
//   size_t packedBytes;
//   if (!aaCompressBuffer(data, size, packed, clFastest, packedBytes)) ...error...
//   std::vector<uint8_t> plain;
//   size_t plainBytes = size;                      // the expected length
//   if (!aaDecompressBuffer(packed.data(), packedBytes, plain, clFastest, plainBytes) ||
//       plainBytes != size) ...error...
//
// Stored forms, by mode (the ordinal of TCompressionLevel):
//   0 clNone     the bytes as they are (never decompressed)
//   1 clFastest  one complete zlib stream: header, deflate data at level 1,
//                Adler-32 trailer
//   2 clDefault  PPMd variant G, order 5, 20 MB model, input in chunks of 819200 bytes
//   3 clMax      PPMd variant G, order 16, 50 MB model, input in chunks of 1638400 bytes
//
// Modes 2 and 3 store one record per input chunk, in input order:
//   offset  size  meaning
//   0       4     L: byte length of the PPMd stream that follows (unsigned, little-endian)
//   4       L     the PPMd stream of the chunk
// and a PPMd stream is:
//   0       4     parameter word (little-endian): bits 0-3 model order - 1,
//                 bits 4-11 model memory in MB - 1, bits 12-15 variant letter
//                 - 'A' (6 for variant G), bits 16-31 zero; 0x6134 for mode 2,
//                 0x631F for mode 3
//   4       rest  range coder output (see PpmdModel)
//
// Results: both functions return false for every failure (unknown mode, out
// of memory, damaged or truncated input, output that does not fit, an empty
// result); the only exception is the one aaCompressBuffer raises for a null
// input buffer. The output buffer belongs to the caller.
//
// Mode 1 is written by zlib. It is read by libdeflate when the stream decodes
// in one go to at most the expected length (the usual case, and faster for
// small buffers), else by zlib, whose answer counts.
//
// Thread-safety: every call builds its own PPMd model and uses its thread's
// own deflate and inflate states, so calls may run on several threads at
// once; each PPMd call holds its model memory (20 or 50 MB) for the length
// of the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hf {

enum TCompressionLevel : uint8_t {
  clNone,     // stored as is
  clFastest,  // zlib deflate, level 1
  clDefault,  // PPMd variant G, order 5, 20 MB
  clMax,      // PPMd variant G, order 16, 50 MB
};

// Size of the 4-byte length in front of each PPMd stream and of the
// parameter word at its start.
constexpr size_t kChunkLengthSize = 4;
constexpr size_t kParameterWordSize = 4;
constexpr size_t kDefaultChunkBytes = 819200;  // mode 2
constexpr size_t kMaxChunkBytes = 1638400;     // mode 3
constexpr uint32_t kDefaultParameterWord = 0x6134;
constexpr uint32_t kMaxParameterWord = 0x631F;

// The parameter word of a variant G stream of the given order and memory.
uint32_t PpmdParameterWord(int maxOrder, uint32_t memoryMb);

// Compresses inBytes bytes at inBuf in `mode` into outBuf (resized to the
// result) and sets outBytes to its length. Throws hf::Exception
// "aaCompressBuffer - inBuf = nil" when inBuf is null; every other failure,
// and an empty result, returns false.
bool aaCompressBuffer(const void* inBuf, size_t inBytes, std::vector<uint8_t>& outBuf, int mode,
                      size_t& outBytes);

// Decompresses inBytes bytes at inBuf, stored in `mode`, into outBuf. On entry
// outBytes is the expected length of the result (0 fails); on success it is
// the length actually produced, which the caller compares with what it
// expects. Mode 0, damaged input and a result shorter than 1 byte return
// false.
bool aaDecompressBuffer(const void* inBuf, size_t inBytes, std::vector<uint8_t>& outBuf, int mode,
                        size_t& outBytes);

}  // namespace hf
