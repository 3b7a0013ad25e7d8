/*
 * Deflates slices of a buffer in parallel and joins the results into one zlib stream.
 * DeflateLevel1OnCores picks the number of pieces, DeflateLevel1InPieces cuts the input and starts
 * the threads, and each DeflatePiece writes only to its own Piece. The pieces are looked at again
 * only after every helper has been joined.
 */
#include "tableengine/compression/split_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "platform/large_page_memory.h"
#include "tableengine/compression/block_compression.h"

namespace hf {
namespace {

constexpr uint8_t kZlibHeaderLevel1[] = {0x78, 0x01};

struct Piece {
  std::span<const uint8_t> in;
  bool last = false;
  std::vector<uint8_t> body;  // raw deflate data
  uLong adler = 0;
  bool ok = false;
};

void DeflatePiece(Piece& piece) {
  z_stream zs{};
  // Negative window bits give raw deflate data, so no piece brings a header or checksum of its
  // own.
  if (deflateInit2(&zs, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  // The bound of a whole stream, plus room for the flush's empty block.
  ResizeOnLargePages(piece.body, deflateBound(&zs, uLong(piece.in.size())) + 16);
  zs.next_in = const_cast<Bytef*>(piece.in.data());
  zs.avail_in = uInt(piece.in.size());
  zs.next_out = piece.body.data();
  zs.avail_out = uInt(piece.body.size());
  const int rc = deflate(&zs, piece.last ? Z_FINISH : Z_SYNC_FLUSH);
  // A sync flush is complete only if output room is left over; a full buffer could mean that more
  // is still pending.
  piece.ok = piece.last ? rc == Z_STREAM_END : rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0;
  piece.body.resize(zs.total_out);
  deflateEnd(&zs);
  piece.adler = adler32(adler32(0, nullptr, 0), piece.in.data(), uInt(piece.in.size()));
}

}  // namespace

bool DeflateLevel1InPieces(std::span<const uint8_t> in, size_t pieces, std::vector<uint8_t>& out) {
  if (pieces <= 1 || in.size() < pieces) {
    size_t produced = 0;
    return aaCompressBuffer(in.data(), in.size(), out, clFastest, produced);
  }
  std::vector<Piece> parts(pieces);
  for (size_t i = 0; i < pieces; ++i) {
    // Slices differ by one byte at most: 10 bytes in 3 pieces are cut at 3 and 6.
    const size_t from = in.size() * i / pieces, to = in.size() * (i + 1) / pieces;
    parts[i].in = in.subspan(from, to - from);
    parts[i].last = i + 1 == pieces;
  }
  std::vector<std::thread> helpers;
  // The threads hold references into parts, which must not be resized before the joins.
  for (size_t i = 1; i < pieces; ++i) helpers.emplace_back(DeflatePiece, std::ref(parts[i]));
  DeflatePiece(parts[0]);
  for (std::thread& t : helpers) t.join();

  size_t total = sizeof kZlibHeaderLevel1 + 4;
  uLong adler = parts[0].adler;
  for (size_t i = 0; i < pieces; ++i) {
    if (!parts[i].ok) return false;
    total += parts[i].body.size();
    if (i > 0) adler = adler32_combine(adler, parts[i].adler, z_off_t(parts[i].in.size()));
  }
  out.clear();
  ReserveOnLargePages(out, total);
  out.insert(out.end(), std::begin(kZlibHeaderLevel1), std::end(kZlibHeaderLevel1));
  for (const Piece& p : parts) out.insert(out.end(), p.body.begin(), p.body.end());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(adler >> shift));  // big-endian
  return true;
}

bool DeflateLevel1OnCores(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  // hardware_concurrency may return 0 when the count is unknown.
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return DeflateLevel1InPieces(in, std::min(cores, in.size() / kSplitDeflatePieceBytes), out);
}

}  // namespace hf
