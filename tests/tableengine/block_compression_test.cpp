#include "tableengine/compression/block_compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/exception.h"
#include "support/temp_dir.h"
#include "tableengine/compression/split_deflate.h"

namespace hf {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Fixture(const std::string& name) {
  std::string bytes = test::ReadFileBytes(std::string(HF_TEST_DATA_DIR) + "/ppmd/" + name);
  return {bytes.begin(), bytes.end()};
}

Bytes Text(const std::string& s) {
  return {s.begin(), s.end()};
}

// The stored form of one PPMd stream: its length, then the stream.
Bytes Chunk(const Bytes& stream) {
  Bytes out(4);
  PutU32(out.data(), uint32_t(stream.size()));
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bool Compress(const Bytes& in, int mode, Bytes& out) {
  static const uint8_t kNothing = 0;
  size_t outBytes = 12345;
  bool ok = aaCompressBuffer(in.empty() ? &kNothing : in.data(), in.size(), out, mode, outBytes);
  if (ok) {
    EXPECT_EQ(outBytes, out.size());
  }
  return ok;
}

// Decompresses with `expected` as the expected length; returns the length
// produced, or -1 for a False result.
long Decompress(const Bytes& in, int mode, size_t expected, Bytes* out = nullptr) {
  Bytes local;
  Bytes& o = out ? *out : local;
  size_t outBytes = expected;
  if (!aaDecompressBuffer(in.data(), in.size(), o, mode, outBytes)) return -1;
  EXPECT_EQ(outBytes, o.size());
  return long(outBytes);
}

TEST(BlockCompression, NullInputBufferRaisesTheOneException) {
  Bytes out;
  size_t outBytes = 0;
  for (int mode : {0, 1, 2, 9}) {
    try {
      aaCompressBuffer(nullptr, 10, out, mode, outBytes);
      ADD_FAILURE() << "no exception in mode " << mode;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "aaCompressBuffer - inBuf = nil");
    }
  }
}

TEST(BlockCompression, ModeZeroCopiesAndIsNeverDecompressed) {
  Bytes in = Text("plain bytes");
  Bytes out;
  ASSERT_TRUE(Compress(in, clNone, out));
  EXPECT_EQ(out, in);
  EXPECT_EQ(Decompress(out, clNone, in.size()), -1);
  EXPECT_FALSE(Compress(Bytes{}, clNone, out)) << "an empty result is a failure";
}

TEST(BlockCompression, UnknownModesFail) {
  Bytes in = Text("some data");
  Bytes out;
  for (int mode : {-1, 4, 255}) {
    EXPECT_FALSE(Compress(in, mode, out)) << mode;
    EXPECT_EQ(Decompress(in, mode, 9), -1) << mode;
  }
}

TEST(BlockCompression, ModeOneIsALevelOneZlibStream) {
  Bytes in = Text("0123456789");
  Bytes out;
  ASSERT_TRUE(Compress(in, clFastest, out));
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[0], 0x78);
  EXPECT_EQ(out[1], 0x01);
  // The same bytes as zlib's own one-shot compression at level 1.
  Bytes reference(compressBound(uLong(in.size())));
  uLongf referenceSize = uLongf(reference.size());
  ASSERT_EQ(compress2(reference.data(), &referenceSize, in.data(), uLong(in.size()), 1), Z_OK);
  reference.resize(referenceSize);
  EXPECT_EQ(out, reference);

  Bytes back;
  EXPECT_EQ(Decompress(out, clFastest, 10, &back), 10);
  EXPECT_EQ(back, in);
}

// A large image deflated in pieces on several threads is still one zlib
// stream of level 1: zlib itself reads it back whole (header, every piece,
// the Adler-32 of the whole), and so does the engine's own decompression.
// One piece is exactly mode 1.
TEST(BlockCompression, ModeOneInPiecesIsOneStreamThatZlibReadsBack) {
  Bytes in(3 * 1000 * 1000 + 17);
  uint32_t x = 12345;
  for (size_t i = 0; i < in.size(); ++i) {
    x = x * 1103515245u + 12345u;
    in[i] = uint8_t(i % 7 == 0 ? x >> 24 : i / 100);  // compressible, not trivially
  }
  Bytes whole;
  ASSERT_TRUE(Compress(in, clFastest, whole));
  for (size_t pieces : {1, 2, 3, 8}) {
    Bytes out;
    ASSERT_TRUE(DeflateLevel1InPieces(in, pieces, out)) << pieces;
    if (pieces == 1) {
      EXPECT_EQ(out, whole);
    }
    EXPECT_EQ(out[0], 0x78);
    EXPECT_EQ(out[1], 0x01);
    Bytes back(in.size());
    uLongf backSize = uLongf(back.size());
    ASSERT_EQ(uncompress(back.data(), &backSize, out.data(), uLong(out.size())), Z_OK) << pieces;
    EXPECT_EQ(backSize, in.size());
    EXPECT_EQ(back, in) << pieces;
    EXPECT_EQ(Decompress(out, clFastest, in.size(), &back), long(in.size())) << pieces;
    EXPECT_EQ(back, in) << pieces;
    out[out.size() - 1] ^= 1;  // the trailer covers the whole buffer
    EXPECT_NE(uncompress(back.data(), &backSize, out.data(), uLong(out.size())), Z_OK) << pieces;
  }
}

TEST(BlockCompression, ModeOneReportsTheLengthActuallyProduced) {
  Bytes in = Fixture("text4k.in");
  for (int i = 0; i < 6; ++i) in = Concat(in, in);  // 256 KB
  Bytes out;
  ASSERT_TRUE(Compress(in, clFastest, out));
  Bytes back;
  // A smaller expected length makes the output buffer grow; the result
  // carries the length actually produced, which the caller then checks.
  EXPECT_EQ(Decompress(out, clFastest, 100, &back), long(in.size()));
  EXPECT_EQ(back, in);
  EXPECT_EQ(Decompress(out, clFastest, in.size() * 2, &back), long(in.size()));

  // Incompressible input comes out a little longer than it went in.
  Bytes noise(300000);
  uint32_t x = 7;
  for (uint8_t& b : noise) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
  ASSERT_TRUE(Compress(noise, clFastest, out));
  EXPECT_GT(out.size(), noise.size());
  EXPECT_EQ(Decompress(out, clFastest, noise.size(), &back), long(noise.size()));
  EXPECT_EQ(back, noise);

  // An expected length far beyond what the stream can hold allocates no more
  // than the stream could give: deflate expands at most 1032 times.
  Bytes hello = {'h', 'e', 'l', 'l', 'o'};
  ASSERT_TRUE(Compress(hello, clFastest, out));
  Bytes fresh;
  EXPECT_EQ(Decompress(out, clFastest, 2000000000, &fresh), 5);
  EXPECT_EQ(fresh, hello);
  EXPECT_LT(fresh.capacity(), out.size() * 1032 + 4096);
  // A PPMd stream codes one chunk of at most 1638400 bytes.
  ASSERT_TRUE(Compress(hello, clMax, out));
  Bytes viaPpmd;
  EXPECT_EQ(Decompress(out, clMax, 2000000000, &viaPpmd), 5);
  EXPECT_EQ(viaPpmd, hello);
  EXPECT_LE(viaPpmd.capacity(), 2 * kMaxChunkBytes);
}

TEST(BlockCompression, DamagedZlibStreamsFail) {
  Bytes in = Fixture("text4k.in");
  Bytes good;
  ASSERT_TRUE(Compress(in, clFastest, good));
  Bytes truncated(good.begin(), good.end() - 5);
  Bytes badHeader = good;
  badHeader[0] ^= 0xFF;
  Bytes badChecksum = good;
  badChecksum.back() ^= 0x01;
  EXPECT_EQ(Decompress(truncated, clFastest, in.size()), -1);
  EXPECT_EQ(Decompress(Bytes(good.begin(), good.begin() + 2), clFastest, in.size()), -1);
  EXPECT_EQ(Decompress(badHeader, clFastest, in.size()), -1);
  EXPECT_EQ(Decompress(badChecksum, clFastest, in.size()), -1);
  EXPECT_EQ(Decompress(Bytes{}, clFastest, in.size()), -1);
  EXPECT_EQ(Decompress(good, clFastest, 0), -1) << "an expected length of 0 fails";
}

TEST(BlockCompression, PpmdModesWriteOneLengthAndStreamPerChunk) {
  // 819201 bytes in mode 2: a full chunk, then a chunk coding a single byte.
  Bytes in = Fixture("words800k.in");
  ASSERT_EQ(in.size(), kDefaultChunkBytes);
  in.push_back('x');
  Bytes out;
  ASSERT_TRUE(Compress(in, clDefault, out));
  Bytes expected = Concat(Chunk(Fixture("words800k.mode2.ppmd")), Chunk(Fixture("x1.mode2.ppmd")));
  EXPECT_EQ(out.size(), expected.size());
  EXPECT_TRUE(out == expected);
  Bytes back;
  EXPECT_EQ(Decompress(out, clDefault, in.size(), &back), long(in.size()));
  EXPECT_TRUE(back == in);

  // Mode 3 takes chunks twice as long, so the same input is one chunk.
  Bytes text = Fixture("text4k.in");
  ASSERT_TRUE(Compress(text, clMax, out));
  EXPECT_EQ(out, Chunk(Fixture("text4k.mode3.ppmd")));
  EXPECT_EQ(Decompress(out, clMax, text.size(), &back), long(text.size()));
  EXPECT_EQ(back, text);
  EXPECT_FALSE(Compress(Bytes{}, clDefault, out)) << "no chunks is an empty result";
}

// Record-like inputs whose maximum-order contexts get rescaled down to one
// symbol: both modes give the reference chunk and read it back whole.
TEST(BlockCompression, RecordInputsMatchReferenceChunksInBothModes) {
  for (const char* name : {"okflag40", "sensors200k"}) {
    Bytes in = Fixture(std::string(name) + ".in");
    for (auto [mode, suffix] : {std::pair{clDefault, ".mode2.ppmd"}, std::pair{clMax, ".mode3.ppmd"}}) {
      Bytes expected = Chunk(Fixture(name + std::string(suffix)));
      Bytes out;
      ASSERT_TRUE(Compress(in, mode, out)) << name << suffix;
      EXPECT_TRUE(out == expected) << name << suffix;
      Bytes back;
      EXPECT_EQ(Decompress(expected, mode, in.size(), &back), long(in.size())) << name << suffix;
      EXPECT_TRUE(back == in) << name << suffix;
    }
  }
}

TEST(BlockCompression, DecoderTakesOrderAndMemoryFromEachStream) {
  // A mode-3 stream read in mode 2 and the other way round.
  Bytes text = Fixture("text4k.in");
  EXPECT_EQ(Decompress(Chunk(Fixture("text4k.mode3.ppmd")), clDefault, text.size()), long(text.size()));
  EXPECT_EQ(Decompress(Chunk(Fixture("text4k.mode2.ppmd")), clMax, text.size()), long(text.size()));
}

TEST(BlockCompression, OtherVariantsYieldNothing) {
  Bytes stream = Fixture("abc10.mode2.ppmd");
  Bytes variantH = stream;
  PutU32(variantH.data(), 0x7134);
  // Alone, the chunk decodes to nothing and the result is False, which the
  // caller reports as a decompression error.
  EXPECT_EQ(Decompress(Chunk(variantH), clDefault, 10), -1);
  // Beside a good chunk it only leaves its bytes out.
  Bytes back;
  EXPECT_EQ(Decompress(Concat(Chunk(variantH), Chunk(stream)), clDefault, 20, &back), 10);
  EXPECT_EQ(back, Text("abcabcabca"));
}

TEST(BlockCompression, DamagedPpmdInputFails) {
  Bytes stream = Fixture("text4k.mode2.ppmd");
  Bytes good = Chunk(stream);
  size_t size = 4096;
  ASSERT_EQ(Decompress(good, clDefault, size), long(size));

  auto withWord = [&](uint32_t word) {
    Bytes b = good;
    PutU32(b.data() + 4, word);
    return b;
  };
  auto withLength = [&](uint32_t length) {
    Bytes b = good;
    PutU32(b.data(), length);
    return b;
  };
  Bytes cutStream = Chunk(Bytes(stream.begin(), stream.end() - 1));
  Bytes cutHalf = Chunk(Bytes(stream.begin(), stream.begin() + long(stream.size() / 2)));
  Bytes flipped = good;
  flipped[100] ^= 0x40;
  struct Case {
    const char* what;
    Bytes input;
    size_t expected;
  } cases[] = {
      {"stream without its last byte", cutStream, size},
      {"stream cut in half", cutHalf, size},
      {"input cut inside the stream", Bytes(good.begin(), good.end() - 3), size},
      {"length beyond the buffer", withLength(uint32_t(stream.size() + 1)), size},
      {"huge length", withLength(0xFFFFFFF0u), size},
      {"length shorter than the parameter word", withLength(3), size},
      {"incomplete length after a chunk", Concat(good, Bytes{1, 0}), size},
      {"high bits in the parameter word", withWord(0x16134), size},
      {"model order 1", withWord(0x6130), size},
      {"expected length 0", good, 0},
      {"expected length too small", good, size - 1},
      {"flipped bit", flipped, size},
      {"empty input", Bytes{}, size},
  };
  for (const Case& c : cases) {
    long n = Decompress(c.input, clDefault, c.expected);
    // A flipped bit may still decode to something; it must not decode to the
    // original length and pass unnoticed as a good result of that length.
    if (std::string(c.what) == "flipped bit") {
      if (n != -1) {
        Bytes back;
        Decompress(c.input, clDefault, c.expected, &back);
        EXPECT_NE(back, Fixture("text4k.in")) << c.what;
      }
      continue;
    }
    EXPECT_EQ(n, -1) << c.what;
  }
}

TEST(BlockCompression, PpmdOutputBeyondItsBufferFails) {
  // Random bytes do not compress; whatever PPMd makes of them must fit in
  // InBytes + InBytes div 20 + 50 bytes or the result is False.
  Bytes noise(200000);
  uint32_t x = 99;
  for (uint8_t& b : noise) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
  for (int mode : {clDefault, clMax}) {
    Bytes out;
    if (Compress(noise, mode, out)) {
      EXPECT_LE(out.size(), noise.size() + noise.size() / 20 + 50);
      Bytes back;
      EXPECT_EQ(Decompress(out, mode, noise.size(), &back), long(noise.size()));
      EXPECT_TRUE(back == noise);
    }
  }
}

}  // namespace
}  // namespace hf
