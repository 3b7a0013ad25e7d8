// Mode-1 compression of one large buffer on every core: the buffer is cut
// into pieces, each deflated at level 1 on a thread of its own with no
// history from the piece before; every piece but the last ends with a sync
// flush (an empty stored block, so the next piece starts on a byte), the last
// with the final block. Joined behind the zlib header of level 1 and followed
// by the Adler-32 of the whole buffer, they make one complete zlib stream that
// any inflater reads back to the buffer, as it reads aaCompressBuffer's.
//
//   std::vector<uint8_t> packed;
//   if (!DeflateLevel1OnCores(image, packed)) ...error...
//
// A buffer under two pieces' worth (kSplitDeflatePieceBytes each), or a
// machine of one core, is compressed in one piece: exactly the bytes of
// aaCompressBuffer in mode 1. The pieces depend only on the buffer's length
// and the number of cores, so one machine always writes the same bytes.
// False on failure, as aaCompressBuffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace hf {

inline constexpr size_t kSplitDeflatePieceBytes = size_t(4) << 20;

bool DeflateLevel1OnCores(std::span<const uint8_t> in, std::vector<uint8_t>& out);

// The same with the number of pieces given (at least 1), for tests.
bool DeflateLevel1InPieces(std::span<const uint8_t> in, size_t pieces, std::vector<uint8_t>& out);

}  // namespace hf
