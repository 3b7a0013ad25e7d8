#include "tableengine/compression/block_compression.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <exception>
#include <limits>

#include "common/byte_order.h"
#include "common/exception.h"
#include "platform/large_page_memory.h"
#include "tableengine/compression/ppmd_model.h"

namespace hf {
namespace {

constexpr int kVariantG = 'G' - 'A';
constexpr size_t kZlibGrowStep = 256;
// Lengths are 32-bit in the stored form and in the callers.
constexpr size_t kMaxBufferBytes = std::numeric_limits<int32_t>::max();

struct PpmdMode {
  int maxOrder;
  uint32_t memoryMb;
  size_t chunkBytes;
};

PpmdMode PpmdModeOf(int mode) {
  return mode == clDefault ? PpmdMode{5, 20, kDefaultChunkBytes} : PpmdMode{16, 50, kMaxChunkBytes};
}

// One zlib stream per thread, reset for every buffer (a reset stream works
// exactly as a new one): making one allocates several kilobytes (inflate)
// or a few hundred (deflate: window and hash tables) and sets them up.
template <int (*kReset)(z_streamp), int (*kEnd)(z_streamp)>
class ReusedStream {
 public:
  template <class Init>
  explicit ReusedStream(Init init) {
    ready_ = init(&zs_) == Z_OK;
  }
  ~ReusedStream() {
    if (ready_) kEnd(&zs_);
  }
  z_stream* Stream() { return ready_ && kReset(&zs_) == Z_OK ? &zs_ : nullptr; }

 private:
  z_stream zs_{};
  bool ready_ = false;
};

bool DeflateLevel1(const uint8_t* in, size_t inBytes, std::vector<uint8_t>& out) {
  if (inBytes > kMaxBufferBytes) return false;
  thread_local ReusedStream<deflateReset, deflateEnd> deflater(
      [](z_streamp zs) { return deflateInit(zs, 1); });
  z_stream* zs = deflater.Stream();
  if (zs == nullptr) return false;
  ResizeOnLargePages(out, (inBytes + inBytes / 10 + 267) / kZlibGrowStep * kZlibGrowStep);
  zs->next_in = const_cast<Bytef*>(in);
  zs->avail_in = uInt(inBytes);
  zs->next_out = out.data();
  zs->avail_out = uInt(out.size());
  int rc;
  while ((rc = deflate(zs, Z_FINISH)) == Z_OK || rc == Z_BUF_ERROR) {
    if (zs->avail_out != 0 || out.size() + kZlibGrowStep > kMaxBufferBytes) break;
    size_t used = out.size();
    out.resize(used + kZlibGrowStep);
    zs->next_out = out.data() + used;
    zs->avail_out = uInt(kZlibGrowStep);
  }
  size_t produced = zs->total_out;
  if (rc != Z_STREAM_END) return false;
  out.resize(produced);
  return true;
}

// A stream that decodes to at most the expected length in one go: libdeflate
// decodes such small buffers faster than zlib, and a valid stream decodes to
// the same bytes either way. Anything else (a longer result, damage) is
// left to zlib, which decides.
bool InflateWhole(const uint8_t* in, size_t inBytes, size_t expected, std::vector<uint8_t>& out) {
  struct Decompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor() {
      if (d != nullptr) libdeflate_free_decompressor(d);
    }
  };
  thread_local Decompressor decompressor;
  if (decompressor.d == nullptr) return false;
  ResizeOnLargePages(out, expected);
  size_t used = 0, produced = 0;
  if (libdeflate_zlib_decompress_ex(decompressor.d, in, inBytes, out.data(), expected, &used, &produced) !=
      LIBDEFLATE_SUCCESS)
    return false;
  out.resize(produced);
  return true;
}

bool Inflate(const uint8_t* in, size_t inBytes, size_t expected, std::vector<uint8_t>& out) {
  if (inBytes > kMaxBufferBytes || expected > kMaxBufferBytes) return false;
  // Deflate expands at most 1032 times (a 258-byte match in two bits): an
  // expected length beyond that is no reason to allocate it.
  expected = std::min(expected, inBytes * 1032 + kZlibGrowStep);
  if (InflateWhole(in, inBytes, expected, out)) return true;
  thread_local ReusedStream<inflateReset, inflateEnd> inflater([](z_streamp zs) { return inflateInit(zs); });
  z_stream* zs = inflater.Stream();
  if (zs == nullptr) return false;
  size_t grow = (inBytes + kZlibGrowStep - 1) / kZlibGrowStep * kZlibGrowStep;
  if (grow == 0) grow = kZlibGrowStep;
  ResizeOnLargePages(out, expected);
  zs->next_in = const_cast<Bytef*>(in);
  zs->avail_in = uInt(inBytes);
  zs->next_out = out.data();
  zs->avail_out = uInt(out.size());
  int rc;
  for (;;) {
    // Finishing lets inflate skip its window when the stream ends in the
    // buffer it has; if it does not, it keeps its state and goes on.
    rc = inflate(zs, Z_FINISH);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    // Without room left the buffer grows; with room left but no progress the
    // input has ended before the stream did.
    if (zs->avail_out != 0 || out.size() + grow > kMaxBufferBytes) {
      rc = Z_DATA_ERROR;
      break;
    }
    size_t used = out.size();
    out.resize(used + grow);
    zs->next_out = out.data() + used;
    zs->avail_out = uInt(grow);
  }
  size_t produced = zs->total_out;
  if (rc != Z_STREAM_END) return false;
  out.resize(produced);
  return true;
}

bool PpmdCompress(const uint8_t* in, size_t inBytes, int mode, std::vector<uint8_t>& out) {
  PpmdMode m = PpmdModeOf(mode);
  size_t capacity = inBytes + inBytes / 20 + 50;
  if (capacity > kMaxBufferBytes) return false;
  out.resize(capacity);
  ppmd::PpmdModel model;
  size_t pos = 0;
  for (size_t done = 0; done < inBytes;) {
    size_t n = std::min(m.chunkBytes, inBytes - done);
    if (capacity - pos < kChunkLengthSize + kParameterWordSize) return false;
    uint8_t* header = out.data() + pos;
    std::span<uint8_t> room(header + kChunkLengthSize + kParameterWordSize,
                            capacity - pos - kChunkLengthSize - kParameterWordSize);
    std::optional<size_t> coded = model.Encode({in + done, n}, m.maxOrder, m.memoryMb, room);
    if (!coded) return false;
    PutU32(header, uint32_t(kParameterWordSize + *coded));
    PutU32(header + kChunkLengthSize, PpmdParameterWord(m.maxOrder, m.memoryMb));
    pos += kChunkLengthSize + kParameterWordSize + *coded;
    done += n;
  }
  out.resize(pos);
  return true;
}

bool PpmdDecompress(const uint8_t* in, size_t inBytes, size_t expected, std::vector<uint8_t>& out) {
  if (expected > kMaxBufferBytes) return false;
  // Each stream codes one input chunk, and no chunk is longer than mode 3's:
  // an expected length beyond what the streams can give is not allocated.
  size_t streams = 0;
  for (size_t pos = 0; inBytes - pos >= kChunkLengthSize; ++streams) {
    size_t length = GetU32(in + pos);
    if (length > inBytes - pos - kChunkLengthSize) break;
    pos += kChunkLengthSize + length;
  }
  expected = std::min(expected, (streams + 1) * kMaxChunkBytes);
  out.resize(expected);
  ppmd::PpmdModel model;
  size_t produced = 0;
  for (size_t pos = 0; pos < inBytes;) {
    if (inBytes - pos < kChunkLengthSize) return false;
    size_t length = GetU32(in + pos);
    pos += kChunkLengthSize;
    if (length > inBytes - pos || length < kParameterWordSize) return false;
    const uint8_t* stream = in + pos;
    pos += length;
    uint32_t word = GetU32(stream);
    if (word >> 16) return false;
    if (int((word >> 12) & 0xF) != kVariantG) continue;  // another variant: the chunk yields nothing
    int maxOrder = int(word & 0xF) + 1;
    uint32_t memoryMb = ((word >> 4) & 0xFF) + 1;
    std::optional<size_t> n =
        model.Decode({stream + kParameterWordSize, length - kParameterWordSize}, maxOrder, memoryMb,
                     {out.data() + produced, out.size() - produced});
    if (!n) return false;
    produced += *n;
  }
  out.resize(produced);
  return true;
}

}  // namespace

uint32_t PpmdParameterWord(int maxOrder, uint32_t memoryMb) {
  return uint32_t(maxOrder - 1) | ((memoryMb - 1) << 4) | (uint32_t(kVariantG) << 12);
}

bool aaCompressBuffer(const void* inBuf, size_t inBytes, std::vector<uint8_t>& outBuf, int mode,
                      size_t& outBytes) {
  if (!inBuf) throw Exception("aaCompressBuffer - inBuf = nil");
  const uint8_t* in = static_cast<const uint8_t*>(inBuf);
  bool ok = false;
  try {
    switch (mode) {
      case clNone:
        outBuf.assign(in, in + inBytes);
        ok = true;
        break;
      case clFastest:
        ok = DeflateLevel1(in, inBytes, outBuf);
        break;
      case clDefault:
      case clMax:
        ok = PpmdCompress(in, inBytes, mode, outBuf);
        break;
      default:
        break;
    }
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok || outBuf.empty()) {
    outBuf.clear();
    outBytes = 0;
    return false;
  }
  outBytes = outBuf.size();
  return true;
}

bool aaDecompressBuffer(const void* inBuf, size_t inBytes, std::vector<uint8_t>& outBuf, int mode,
                        size_t& outBytes) {
  size_t expected = outBytes;
  if (expected == 0 || (!inBuf && inBytes != 0)) return false;
  const uint8_t* in = static_cast<const uint8_t*>(inBuf);
  bool ok = false;
  try {
    switch (mode) {
      case clFastest:
        ok = Inflate(in, inBytes, expected, outBuf);
        break;
      case clDefault:
      case clMax:
        ok = PpmdDecompress(in, inBytes, expected, outBuf);
        break;
      default:  // mode 0 is never decompressed
        break;
    }
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok || outBuf.empty()) {
    outBuf.clear();
    return false;
  }
  outBytes = outBuf.size();
  return true;
}

}  // namespace hf
