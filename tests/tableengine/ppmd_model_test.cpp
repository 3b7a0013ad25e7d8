#include "tableengine/compression/ppmd_model.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "support/temp_dir.h"

namespace hf::ppmd {
namespace {

std::vector<uint8_t> Fixture(const std::string& name) {
  std::string bytes = test::ReadFileBytes(std::string(HF_TEST_DATA_DIR) + "/ppmd/" + name);
  return {bytes.begin(), bytes.end()};
}

struct Reference {
  const char* input;
  const char* stream;
  int order;
  uint32_t memoryMb;
  uint32_t parameterWord;
};

class PpmdReference : public testing::TestWithParam<Reference> {};

// Every reference input codes to exactly the reference stream, and every
// reference stream decodes to its input.
TEST_P(PpmdReference, EncodesAndDecodesByteForByte) {
  const Reference& r = GetParam();
  std::vector<uint8_t> input = Fixture(r.input);
  std::vector<uint8_t> stream = Fixture(r.stream);
  ASSERT_GT(stream.size(), 4u);
  EXPECT_EQ(GetU32(stream.data()), r.parameterWord);
  std::span<const uint8_t> coded(stream.data() + 4, stream.size() - 4);

  PpmdModel model;
  std::vector<uint8_t> out(input.size() + input.size() / 2 + 64);
  std::optional<size_t> n = model.Encode(input, r.order, r.memoryMb, out);
  ASSERT_TRUE(n.has_value());
  out.resize(*n);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), coded.begin(), coded.end())) << "encoded stream differs";

  std::vector<uint8_t> decoded(input.size());
  n = model.Decode(coded, r.order, r.memoryMb, decoded);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, input.size());
  EXPECT_TRUE(decoded == input) << "decoded bytes differ";
}

INSTANTIATE_TEST_SUITE_P(Streams, PpmdReference,
                         testing::Values(Reference{"x1.in", "x1.mode2.ppmd", 5, 20, 0x6134},
                                         Reference{"x1.in", "x1.mode3.ppmd", 16, 50, 0x631F},
                                         Reference{"abc10.in", "abc10.mode2.ppmd", 5, 20, 0x6134},
                                         Reference{"abc10.in", "abc10.mode3.ppmd", 16, 50, 0x631F},
                                         Reference{"text4k.in", "text4k.mode2.ppmd", 5, 20, 0x6134},
                                         Reference{"text4k.in", "text4k.mode3.ppmd", 16, 50, 0x631F},
                                         Reference{"ramp256x40.in", "ramp256x40.mode2.ppmd", 5, 20, 0x6134},
                                         Reference{"ramp256x40.in", "ramp256x40.mode3.ppmd", 16, 50, 0x631F},
                                         Reference{"words800k.in", "words800k.mode2.ppmd", 5, 20, 0x6134},
                                         // A rescale at the maximum order leaves a context with one
                                         // symbol, which then codes as a binary context.
                                         Reference{"okflag40.in", "okflag40.mode2.ppmd", 5, 20, 0x6134},
                                         Reference{"okflag40.in", "okflag40.mode3.ppmd", 16, 50, 0x631F},
                                         Reference{"sensors200k.in", "sensors200k.mode2.ppmd", 5, 20, 0x6134},
                                         Reference{"sensors200k.in", "sensors200k.mode3.ppmd", 16, 50,
                                                   0x631F}),
                         [](const testing::TestParamInfo<Reference>& info) {
                           std::string name = info.param.stream;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Order 8 in 1 MB: the model runs out of memory and starts over 19 times,
// each time on the same byte as the reference coder.
TEST(PpmdModel, ModelRestartMatchesReference) {
  std::vector<uint8_t> input = Fixture("words800k.in");
  std::vector<uint8_t> stream = Fixture("words800k.o8m1.ppmd");
  ASSERT_EQ(GetU32(stream.data()), 0x6007u);
  PpmdModel model;
  std::vector<uint8_t> decoded(input.size());
  std::optional<size_t> n = model.Decode({stream.data() + 4, stream.size() - 4}, 8, 1, decoded);
  ASSERT_TRUE(n.has_value());
  EXPECT_TRUE(decoded == input);
  EXPECT_EQ(model.Restarts(), 19u);
  std::vector<uint8_t> out(stream.size() + 64);
  n = model.Encode(input, 8, 1, out);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(model.Restarts(), 19u);
  out.resize(*n);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), stream.begin() + 4, stream.end()));
}

// With too little memory the model starts over many times; what it writes
// it still reads back.
TEST(PpmdModel, RoundTripsThroughManyRestarts) {
  std::vector<uint8_t> input = Fixture("words800k.in");
  input.resize(300000);
  PpmdModel model;
  std::vector<uint8_t> out(input.size() * 2);
  std::optional<size_t> n = model.Encode(input, 16, 1, out);
  ASSERT_TRUE(n.has_value());
  out.resize(*n);
  std::vector<uint8_t> decoded(input.size());
  n = model.Decode(out, 16, 1, decoded);
  ASSERT_TRUE(n.has_value());
  EXPECT_TRUE(decoded == input);
  EXPECT_GT(model.Restarts(), 0u);
}

// Runs of one byte lead a context back to itself (a placeholder that turns
// into the context of its own position).
TEST(PpmdModel, RoundTripsRuns) {
  struct Case {
    const char* name;
    uint8_t (*byte)(size_t i);
  };
  const Case cases[] = {
      {"zeros", [](size_t) { return uint8_t(0); }},
      {"one letter", [](size_t) { return uint8_t('a'); }},
      {"runs of two letters", [](size_t i) { return uint8_t((i / 37) % 2 ? 'x' : 'y'); }},
      // Zeros and noise in turn: the noise fills the memory, so the model
      // starts over twice, next to long runs.
      {"runs and noise",
       [](size_t i) {
         uint32_t h = uint32_t(i) * 2654435761u;
         h ^= h >> 15;
         h *= 2246822519u;
         h ^= h >> 13;
         return uint8_t(i % 1000 < 500 ? 0 : h >> 24);
       }},
  };
  PpmdModel model;
  for (const Case& c : cases) {
    std::vector<uint8_t> input(150000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = c.byte(i);
    for (int order : {2, 8, 16}) {
      std::vector<uint8_t> out(input.size() + 1000);
      std::optional<size_t> n = model.Encode(input, order, 1, out);
      ASSERT_TRUE(n.has_value()) << c.name << " " << order;
      std::vector<uint8_t> decoded(input.size());
      n = model.Decode({out.data(), *n}, order, 1, decoded);
      ASSERT_TRUE(n.has_value()) << c.name << " " << order;
      EXPECT_TRUE(decoded == input) << c.name << " " << order;
    }
  }
}

// Every order and binary data with all byte values round-trip; the empty
// input is just the end mark.
TEST(PpmdModel, RoundTripsEveryOrder) {
  std::vector<uint8_t> input;
  uint32_t x = 12345;
  for (int i = 0; i < 60000; ++i) {
    x = x * 1103515245u + 12345u;
    input.push_back(i % 3 == 0 ? uint8_t(x >> 24) : uint8_t("struct record field value "[i % 26]));
  }
  PpmdModel model;
  for (int order = kMinOrder; order <= kMaxOrder; ++order) {
    std::vector<uint8_t> out(input.size() * 2);
    std::optional<size_t> n = model.Encode(input, order, 2, out);
    ASSERT_TRUE(n.has_value()) << order;
    out.resize(*n);
    std::vector<uint8_t> decoded(input.size());
    n = model.Decode(out, order, 2, decoded);
    ASSERT_TRUE(n.has_value()) << order;
    EXPECT_TRUE(decoded == input) << order;
  }
  std::vector<uint8_t> out(16);
  std::optional<size_t> n = model.Encode({}, 5, 1, out);
  ASSERT_TRUE(n.has_value());
  std::vector<uint8_t> decoded(1);
  EXPECT_EQ(model.Decode({out.data(), *n}, 5, 1, decoded), std::optional<size_t>(0));
}

// A deterministic pseudo-random source for generated inputs.
class XorShift {
 public:
  explicit XorShift(uint32_t seed) : x_(seed) {}
  uint32_t operator()(uint32_t range) {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 17;
    x_ ^= x_ << 5;
    return x_ % range;
  }

 private:
  uint32_t x_;
};

constexpr int kGeneratedKinds = 5;

// Deterministic 400 KB inputs of the kinds blobs hold (kinds 0 to 4), and a
// mix of slices of all of them (kind 5).
std::vector<uint8_t> Generated(int kind) {
  XorShift next(2463534242u + uint32_t(kind));
  static const char* const kWords[] = {"the",  "cheat",  "level",  "code",   "press",  "enter",
                                       "menu", "unlock", "weapon", "health", "during", "game",
                                       "all",  "then",   "type",   "mode"};
  std::string s;
  while (s.size() < 400000) {
    switch (kind) {
      case 0:  // prose
        s += kWords[next(16)];
        if (next(9) == 0) s[s.size() - 1] = char(std::toupper(static_cast<unsigned char>(s.back())));
        s += next(12) == 0 ? ".\n" : " ";
        break;
      case 1:  // ";"- and "="-separated records
        s += std::to_string(100000 + next(900000)) + ";name=" + kWords[next(16)] +
             ";level=" + std::to_string(next(60)) + ";ok=" + (next(30) ? "Y" : "N") + "\n";
        break;
      case 2:  // numbers
        s += std::to_string(next(1000)) + "." + std::to_string(next(100)) + (next(10) ? "," : "\n");
        break;
      case 3:  // binary
        s += char(next(256));
        break;
      case 4:  // runs of a few byte values
        s += std::string(1 + next(next(2) ? 8 : 400), char(next(4) * 0x41));
        break;
      default: {  // all of these in turn, a few KB each
        static const std::vector<std::vector<uint8_t>> parts = [] {
          std::vector<std::vector<uint8_t>> v;
          for (int k = 0; k < kGeneratedKinds; ++k) v.push_back(Generated(k));
          return v;
        }();
        const std::vector<uint8_t>& part = parts[next(kGeneratedKinds)];
        size_t from = next(uint32_t(part.size() - 8000));
        s.append(part.begin() + long(from), part.begin() + long(from + 3000 + next(5000)));
        break;
      }
    }
  }
  s.resize(400000);
  return {s.begin(), s.end()};
}

// Varied inputs round-trip at low and high orders, in 1 MB (where the model
// keeps running out of memory and starts over) and in the modes' own sizes.
// Debug builds check the model's invariants all along (see ppmd_model.h).
TEST(PpmdModel, RoundTripsVariedInputsThroughRestarts) {
  const char* const kinds[] = {"prose", "records", "numbers", "binary", "runs", "mixed"};
  struct Params {
    int order;
    uint32_t memoryMb;
  };
  const Params params[] = {{2, 1}, {16, 1}, {16, 50}};
  size_t restartsIn1Mb = 0;
  PpmdModel model;
  for (int kind = 0; kind <= kGeneratedKinds; ++kind) {
    std::vector<uint8_t> input = Generated(kind);
    for (const Params& p : params) {
      std::vector<uint8_t> out(input.size() + input.size() / 20 + 64);
      std::optional<size_t> n = model.Encode(input, p.order, p.memoryMb, out);
      ASSERT_TRUE(n.has_value()) << kinds[kind] << " order " << p.order;
      size_t restarts = model.Restarts();
      std::vector<uint8_t> decoded(input.size());
      EXPECT_EQ(model.Decode({out.data(), *n}, p.order, p.memoryMb, decoded),
                std::optional<size_t>(input.size()))
          << kinds[kind] << " order " << p.order;
      EXPECT_TRUE(decoded == input) << kinds[kind] << " order " << p.order;
      EXPECT_EQ(model.Restarts(), restarts) << "the decoder starts over where the encoder did";
      if (p.memoryMb == 1) restartsIn1Mb += restarts;
    }
  }
  EXPECT_GE(restartsIn1Mb, 30u) << "the small model must keep running out of memory";
}

TEST(PpmdModel, RejectsBadParametersAndShortOutput) {
  std::vector<uint8_t> input = Fixture("text4k.in");
  PpmdModel model;
  std::vector<uint8_t> out(1000);
  EXPECT_FALSE(model.Encode(input, 1, 20, out));
  EXPECT_FALSE(model.Encode(input, 17, 20, out));
  EXPECT_FALSE(model.Encode(input, 5, 0, out));
  EXPECT_FALSE(model.Encode(input, 5, 257, out));
  std::vector<uint8_t> small(100);
  EXPECT_FALSE(model.Encode(input, 5, 20, small)) << "output longer than its buffer";
}

}  // namespace
}  // namespace hf::ppmd
