/*
 * Provides digests, a chained block cipher and conversions between bytes and text. A key string is
 * hashed into a key, Init expands it and sets the start vector, and only then may data be
 * enciphered or deciphered. Each cipher block is XORed into a running feedback that carries over
 * from one EncodeBuffer or DecodeBuffer call to the next, until Done rewinds it to the vector.
 * EncodeBuffers and DecodeRange leave that feedback untouched. The text formats work on plain
 * bytes and also render the digests in CalcBuffer.
 */
#include "container/cipher.h"

#include <cryptopp/osrng.h>
#include <cryptopp/ripemd.h>

#include <algorithm>
#include <cstring>

#include "container/crc32.h"

namespace hf {

namespace {

// Both inputs are loaded before the result is stored, so out may be the same block as a or b;
// memcpy also lifts any alignment demand.
inline void XorBlock(uint8_t* out, const uint8_t* a, const uint8_t* b) {
  uint64_t x[2], y[2];
  std::memcpy(x, a, 16);
  std::memcpy(y, b, 16);
  x[0] ^= y[0];
  x[1] ^= y[1];
  std::memcpy(out, x, 16);
}

}  // namespace

// ---------------------------------------------------------------- hashes

struct THash_RipeMD256::State {
  CryptoPP::RIPEMD256 hash;
};

THash_RipeMD256::THash_RipeMD256() : state_(std::make_unique<State>()) {}
// Defined here because the unique_ptr can destroy State only where that type is complete.
THash_RipeMD256::~THash_RipeMD256() = default;

void THash_RipeMD256::Init() {
  state_->hash.Restart();
}
void THash_RipeMD256::Calc(const void* data, size_t size) {
  if (size > 0) state_->hash.Update(static_cast<const CryptoPP::byte*>(data), size);
}
void THash_RipeMD256::Done() {
  state_->hash.Final(digest_);
}

void THash_CRC32::Calc(const void* data, size_t size) {
  // The register runs across Calc calls and is complemented in Done; Crc32
  // takes and gives it complemented.
  crc_ = ~Crc32(~crc_, data, size);
}

// The digest bytes are the value with its lowest byte first: 0x12345678 gives 78 56 34 12. The
// register itself is not changed.
void THash_CRC32::Done() {
  value_ = ~crc_;
  digest_[0] = uint8_t(value_);
  digest_[1] = uint8_t(value_ >> 8);
  digest_[2] = uint8_t(value_ >> 16);
  digest_[3] = uint8_t(value_ >> 24);
}

// Any class other than kCRC32 gets RIPEMD-256.
std::unique_ptr<THash> MakeHash(HashClass hashClass) {
  if (hashClass == HashClass::kCRC32) return std::make_unique<THash_CRC32>();
  return std::make_unique<THash_RipeMD256>();
}

// ---------------------------------------------------------------- cipher

TCipher_Rijndael::TCipher_Rijndael(std::string_view keyString) {
  Reset();
  // An empty key string leaves the cipher without a key, and coding calls throw until Init or
  // InitKey has run.
  if (!keyString.empty()) InitKey(keyString);
}

// The 0xFF fill is more than a blank: Init enciphers it to derive the start vector when the caller
// gives none. The path chosen by UsePath is not reset, so it survives a new key.
void TCipher_Rijndael::Reset() {
  std::memset(vector_, 0xFF, sizeof vector_);
  std::memset(feedback_, 0xFF, sizeof feedback_);
  std::memset(work_, 0, sizeof work_);
  hardwareKeys_ = false;
  keySet_ = false;
  initialized_ = false;
}

void TCipher_Rijndael::InitKey(std::string_view keyString, const uint8_t* vector) {
  CryptoPP::RIPEMD256 hash;
  uint8_t digest[32];
  hash.Update(reinterpret_cast<const CryptoPP::byte*>(keyString.data()), keyString.size());
  hash.Final(digest);
  Init(digest, kKeySize, vector);
  // Encrypting the digest only wipes it; Done puts the vector back.
  EncodeBuffer(digest, digest, sizeof digest);
  Done();
  // Set last, because Init goes through Reset, which clears it.
  keySet_ = true;
}

// Keys are cut at kKeySize or padded with zero bytes up to the next key length: 20 bytes are
// extended to 24 and give 12 rounds. A negative size counts as an empty key.
void TCipher_Rijndael::Init(const uint8_t* key, int size, const uint8_t* vector) {
  Reset();
  if (size < 0) size = 0;
  if (size > kKeySize) size = kKeySize;
  // Up to 16 key bytes give 10 rounds, up to 24 give 12, else 14: the key
  // length chosen below selects exactly that round count.
  uint8_t padded[kKeySize] = {};
  if (size > 0) std::memcpy(padded, key, size_t(size));
  size_t keyLength = size <= 16 ? 16 : size <= 24 ? 24 : 32;
  enc_.SetKey(padded, keyLength);
  dec_.SetKey(padded, keyLength);
  // The expanded keys for the hardware path are made only for a key of full length on a processor
  // with AES-NI.
  hardwareKeys_ = keyLength == kKeySize && aes::Supported(aes::Path::kAesNi);
  if (hardwareKeys_) aes::ExpandKey(padded, keys_);
  std::memset(padded, 0, sizeof padded);
  // Without a given vector, the 0xFF block left by Reset is enciphered under the new key, so the
  // start vector depends on the key. This needs enc_ to be keyed already.
  if (vector != nullptr)
    std::memcpy(vector_, vector, kBlockSize);
  else
    enc_.ProcessBlock(vector_);
  std::memcpy(feedback_, vector_, kBlockSize);
  initialized_ = true;
}

// An unsupported path is refused and the earlier choice stays in force.
bool TCipher_Rijndael::UsePath(aes::Path path) {
  if (!aes::Supported(path)) return false;
  wanted_ = path;
  return true;
}

// Rewinds the chain so that the next buffer starts from the vector again. The last feedback is
// kept in work_; if nothing moved the feedback since the previous Done, work_ keeps its older
// value.
void TCipher_Rijndael::Done() {
  if (std::memcmp(feedback_, vector_, kBlockSize) != 0) {
    std::memcpy(work_, feedback_, kBlockSize);
    std::memcpy(feedback_, vector_, kBlockSize);
  }
}

void TCipher_Rijndael::CheckInitialized() const {
  if (!initialized_)
    throw ECipherException("TCipher_Rijndael is not initialized call Init() or InitKey() before.", 3);
}

// Source and dest may be the same buffer, since each block is built in a local before it is
// written. The output is as long as the input.
void TCipher_Rijndael::EncodeBuffer(const void* source, void* dest, size_t size) {
  CheckInitialized();
  const uint8_t* in = static_cast<const uint8_t*>(source);
  uint8_t* out = static_cast<uint8_t*>(dest);
  uint8_t block[kBlockSize];
  size_t full = size / kBlockSize * kBlockSize;
  for (size_t i = 0; i < full; i += kBlockSize) {
    XorBlock(block, in + i, feedback_);
    enc_.ProcessBlock(block);
    std::memcpy(out + i, block, kBlockSize);
    XorBlock(feedback_, block, feedback_);
  }
  // A short tail is XORed with the enciphered feedback instead of being padded: of 20 bytes, 16 go
  // through the block cipher and 4 through this step. The feedback then moves on by that same
  // block, whatever the tail bytes are, so the decoder can repeat the step exactly.
  if (size > full) {
    enc_.ProcessBlock(feedback_, block);
    for (size_t i = full; i < size; ++i) out[i] = in[i] ^ block[i - full];
    XorBlock(feedback_, block, feedback_);
  }
}

// Enciphers count buffers of the same size in place, each as a chain of its own from the start
// vector, as EncodeBuffer would right after Done. Blocks within one chain must wait for each other
// but separate chains need not, so up to 64 run side by side: 130 buffers go as 64, 64 and 2.
void TCipher_Rijndael::EncodeBuffers(uint8_t* const* buffers, size_t count, size_t size) {
  CheckInitialized();
  constexpr size_t kLanes = 64;
  alignas(16) uint8_t feedbacks[kLanes * kBlockSize];
  alignas(16) uint8_t blocks[kLanes * kBlockSize];
  size_t full = size / kBlockSize * kBlockSize;
  for (size_t first = 0; first < count; first += kLanes) {
    size_t lanes = std::min(kLanes, count - first);
    uint8_t* const* lane = buffers + first;
    if (BulkPath() != aes::Path::kPortable) {
      // Like the portable branch, this must leave each lane's final feedback in feedbacks, because
      // the tail below reads it.
      aes::EncodeLanes(BulkPath(), keys_, lane, lanes, full / kBlockSize, vector_, feedbacks);
    } else {
      for (size_t l = 0; l < lanes; ++l) std::memcpy(feedbacks + l * kBlockSize, vector_, kBlockSize);
      for (size_t i = 0; i < full; i += kBlockSize) {
        // C = E(P xor F), F = C xor F in every lane.
        for (size_t l = 0; l < lanes; ++l) std::memcpy(blocks + l * kBlockSize, lane[l] + i, kBlockSize);
        // BT_XorInput makes the feedbacks go into the plain text before enciphering; without it
        // Crypto++ would XOR them into the result.
        enc_.AdvancedProcessBlocks(
            blocks, feedbacks, blocks, lanes * kBlockSize,
            CryptoPP::BlockTransformation::BT_XorInput | CryptoPP::BlockTransformation::BT_AllowParallel);
        for (size_t l = 0; l < lanes; ++l) {
          std::memcpy(lane[l] + i, blocks + l * kBlockSize, kBlockSize);
          XorBlock(feedbacks + l * kBlockSize, blocks + l * kBlockSize, feedbacks + l * kBlockSize);
        }
      }
    }
    if (size > full) {
      // The tail: XOR with B = E(F).
      enc_.AdvancedProcessBlocks(feedbacks, nullptr, blocks, lanes * kBlockSize,
                                 CryptoPP::BlockTransformation::BT_AllowParallel);
      // The feedbacks are not advanced after the tail as in EncodeBuffer, since every lane ends
      // here.
      for (size_t l = 0; l < lanes; ++l)
        for (size_t j = full; j < size; ++j) lane[l][j] ^= blocks[l * kBlockSize + j - full];
    }
  }
}

void TCipher_Rijndael::DecodeBuffer(const void* source, void* dest, size_t size, uint8_t* blocksXor) {
  CheckInitialized();
  const uint8_t* in = static_cast<const uint8_t*>(source);
  uint8_t* out = static_cast<uint8_t*>(dest);
  uint8_t block[kBlockSize];
  size_t full = size / kBlockSize * kBlockSize;
  // Every whole cipher block is XORed into the feedback.
  if (blocksXor != nullptr) std::memcpy(blocksXor, feedback_, kBlockSize);
  DecodeBlocks(in, out, full / kBlockSize, feedback_);
  // The feedback before the run XORed with the one after it leaves the XOR of all whole cipher
  // blocks, because the start value cancels out. It must be taken before the tail moves the
  // feedback again.
  if (blocksXor != nullptr) XorBlock(blocksXor, blocksXor, feedback_);
  if (size > full) {
    // The tail is deciphered with enc_ too: both directions XOR it with the same enciphered
    // feedback.
    enc_.ProcessBlock(feedback_, block);
    for (size_t i = full; i < size; ++i) out[i] = in[i] ^ block[i - full];
    XorBlock(feedback_, block, feedback_);
  }
}

// Leaves in feedback the value that follows the last block, so calls can be chained. The object's
// own feedback is touched only if the caller passes it, which lets the const DecodeRange use a
// local one.
void TCipher_Rijndael::DecodeBlocks(const uint8_t* in, uint8_t* out, size_t blocks, uint8_t* feedback) const {
  if (BulkPath() != aes::Path::kPortable) {
    aes::DecodeBlocks(BulkPath(), keys_, in, out, blocks, feedback);
    return;
  }
  // The feedback of each block depends on the cipher text alone (F' = C xor
  // F), so a run of blocks is decrypted at once: first the feedbacks, then
  // P = D(C) xor F for the whole run, which lets the block cipher pipeline.
  constexpr size_t kRun = 64;
  alignas(16) uint8_t feedbacks[kRun * kBlockSize];
  for (size_t at = 0; at < blocks;) {
    size_t run = std::min(kRun, blocks - at);
    for (size_t b = 0; b < run; ++b) {
      std::memcpy(feedbacks + b * kBlockSize, feedback, kBlockSize);
      XorBlock(feedback, in + (at + b) * kBlockSize, feedback);
    }
    dec_.AdvancedProcessBlocks(in + at * kBlockSize, feedbacks, out + at * kBlockSize, run * kBlockSize,
                               CryptoPP::BlockTransformation::BT_AllowParallel);
    at += run;
  }
}

// Writes, for every kBlocksPerMark-th block, the XOR of all cipher blocks before it, and returns
// how many marks were written. The first mark is zero, and a short tail is not counted. The marks
// need no key; mark k can serve DecodeRange as knownXor with knownBlocks = k * kBlocksPerMark,
// sparing it the blocks before.
size_t TCipher_Rijndael::BlockXorMarks(const void* source, size_t size, uint8_t* out) {
  const uint8_t* in = static_cast<const uint8_t*>(source);
  size_t blocks = size / kBlockSize;
  uint64_t f[2] = {0, 0};
  size_t marks = 0;
  for (size_t b = 0; b < blocks; ++b) {
    if (b % kBlocksPerMark == 0) std::memcpy(out + kBlockSize * marks++, f, kBlockSize);
    uint64_t c[2];
    std::memcpy(c, in + b * kBlockSize, kBlockSize);
    f[0] ^= c[0];
    f[1] ^= c[1];
  }
  return marks;
}

// Source and size describe the whole enciphered buffer, while dest receives only the wanted bytes,
// starting at its first byte. The current feedback must be the one in force at the start of
// source, as after Done. A range beyond the end is cut, and one that starts there writes nothing.
void TCipher_Rijndael::DecodeRange(const void* source, size_t size, size_t from, size_t count, void* dest,
                                   size_t knownBlocks, const uint8_t* knownXor) const {
  CheckInitialized();
  if (from >= size) return;
  count = std::min(count, size - from);
  const uint8_t* in = static_cast<const uint8_t*>(source);
  uint8_t* out = static_cast<uint8_t*>(dest);
  size_t full = size / kBlockSize * kBlockSize;
  size_t end = from + count;
  // The feedback of the first wanted block: the current one XORed with
  // every cipher block before it.
  size_t first = from / kBlockSize;
  uint64_t f[2];
  std::memcpy(f, feedback_, kBlockSize);
  size_t firstFull = std::min(first, full / kBlockSize);
  size_t b0 = 0;
  // Marks reaching past the first wanted block would include too many blocks, so such a mark is
  // ignored and the XOR is built from block 0.
  if (knownXor != nullptr && knownBlocks <= firstFull) {
    uint64_t k[2];
    std::memcpy(k, knownXor, kBlockSize);
    f[0] ^= k[0];
    f[1] ^= k[1];
    b0 = knownBlocks;
  }
  for (size_t b = b0; b < firstFull; ++b) {
    uint64_t c[2];
    std::memcpy(c, in + b * kBlockSize, kBlockSize);
    f[0] ^= c[0];
    f[1] ^= c[1];
  }
  // Whole blocks in runs; the first and last wanted blocks may be cut.
  constexpr size_t kRun = 64;
  alignas(16) uint8_t plain[kRun * kBlockSize];
  uint8_t* feedback = reinterpret_cast<uint8_t*>(f);
  size_t at = firstFull * kBlockSize;
  // For size 100, from 20 and count 30, decoding runs from byte 16 to 64, and bytes 20 to 49 are
  // copied out of the scratch buffer.
  size_t stop = std::min(full, (end + kBlockSize - 1) / kBlockSize * kBlockSize);
  while (at < stop) {
    size_t blocks = std::min(kRun, (stop - at) / kBlockSize);
    DecodeBlocks(in + at, plain, blocks, feedback);
    size_t lo = std::max(from, at), hi = std::min(end, at + blocks * kBlockSize);
    std::memcpy(out + (lo - from), plain + (lo - at), hi - lo);
    at += blocks * kBlockSize;
  }
  if (end > full) {
    // The tail: E(feedback after every whole block, which f now is) XOR the
    // cipher bytes.
    uint8_t block[kBlockSize];
    enc_.ProcessBlock(reinterpret_cast<const uint8_t*>(f), block);
    for (size_t i = std::max(from, full); i < end; ++i) out[i - from] = in[i] ^ block[i - full];
  }
}

// ---------------------------------------------------------------- formats

namespace {

// A character's position is its 6-bit value, in both directions, so the order of either alphabet
// must not change.
const char kMime64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kXX[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// A multiple of three, so a full line is exactly 60 characters after its length character.
constexpr int kUULineBytes = 45;

const char* FormatName(int format) {
  switch (format) {
    case kFormatCopy:
      return "copy Input to Output";
    case kFormatHEX:
      return "Hexadecimal";
    case kFormatHEXL:
      return "Hexadecimal lowercase";
    case kFormatMIME64:
      return "MIME Base 64";
    case kFormatUU:
      return "UU Coding";
    case kFormatXX:
      return "XX Coding";
    default:
      return nullptr;
  }
}

[[noreturn]] void Unknown(int format) {
  throw EStringFormat("String Format \"" + std::to_string(format) + "\" not exists.");
}

// Called only with formats that FormatName knows; for others it would return null, which cannot be
// appended to a string.
[[noreturn]] void Invalid(int format) {
  throw EStringFormat(std::string("Input is not an valid ") + FormatName(format) + " Format.");
}

std::string ToHex(const uint8_t* p, size_t n, const char* digits) {
  std::string s(n * 2, '\0');
  for (size_t i = 0; i < n; ++i) {
    s[2 * i] = digits[p[i] >> 4];
    s[2 * i + 1] = digits[p[i] & 15];
  }
  return s;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string ToMime64(const uint8_t* p, size_t n) {
  std::string s;
  s.reserve((n + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    for (int k = 18; k >= 0; k -= 6) s += kMime64[(v >> k) & 63];
  }
  // One byte left over fills two characters and two bytes fill three; "=" completes the group. The
  // single byte "M" becomes "TQ==".
  if (n - i == 1) {
    uint32_t v = uint32_t(p[i]) << 16;
    s += kMime64[(v >> 18) & 63];
    s += kMime64[(v >> 12) & 63];
    s += "==";
  } else if (n - i == 2) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
    s += kMime64[(v >> 18) & 63];
    s += kMime64[(v >> 12) & 63];
    s += kMime64[(v >> 6) & 63];
    s += '=';
  }
  return s;
}

std::string FromMime64(std::string_view t) {
  if (t.size() % 4 != 0) Invalid(kFormatMIME64);
  std::string out;
  for (size_t i = 0; i < t.size(); i += 4) {
    uint32_t v = 0;
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = t[i + k];
      int d;
      // Padding counts only in the last two places of the last group, and no other character may
      // follow it: "TQ=A" is refused.
      if (c == '=' && i + 4 == t.size() && k >= 2) {
        d = 0;
        ++pad;
      } else {
        // The zero character is ruled out first because strchr would find the alphabet's
        // terminator and yield a value of 64.
        const char* f = c ? std::strchr(kMime64, c) : nullptr;
        if (f == nullptr || pad > 0) Invalid(kFormatMIME64);
        d = int(f - kMime64);
      }
      v = (v << 6) | uint32_t(d);
    }
    out += char(v >> 16);
    if (pad < 2) out += char(v >> 8);
    if (pad < 1) out += char(v);
  }
  return out;
}

// UU and XX: lines of up to 45 bytes, each a length character followed by
// four characters per three bytes; lines are not separated. UU maps a 6-bit
// value v to the character 32 + v ("`" for 0), XX through its own alphabet.
std::string ToLines(const uint8_t* p, size_t n, bool xx) {
  auto ch = [xx](uint32_t v) { return xx ? kXX[v & 63] : (v & 63) == 0 ? '`' : char(32 + (v & 63)); };
  std::string s;
  for (size_t at = 0; at < n; at += kUULineBytes) {
    size_t len = std::min<size_t>(kUULineBytes, n - at);
    s += ch(uint32_t(len));
    // A cut group is still written as four characters with zero bits for the absent bytes; the
    // length character tells how many count. In UU the byte "A" becomes "!00``".
    for (size_t i = 0; i < len; i += 3) {
      uint32_t v = uint32_t(p[at + i]) << 16;
      if (i + 1 < len) v |= uint32_t(p[at + i + 1]) << 8;
      if (i + 2 < len) v |= p[at + i + 2];
      for (int k = 18; k >= 0; k -= 6) s += ch(v >> k);
    }
  }
  return s;
}

std::string FromLines(std::string_view t, bool xx, int format) {
  auto val = [&](char c) -> uint32_t {
    if (xx) {
      const char* f = c ? std::strchr(kXX, c) : nullptr;
      if (f == nullptr) Invalid(format);
      return uint32_t(f - kXX);
    }
    if (c == '`') return 0;
    if (c < 32 || c > 95) Invalid(format);
    return uint32_t(c - 32);
  };
  std::string out;
  size_t i = 0;
  while (i < t.size()) {
    // Line breaks are skipped only between lines; within one they fail as invalid characters.
    if (t[i] == '\r' || t[i] == '\n') {
      ++i;
      continue;
    }
    size_t len = val(t[i++]);
    if (len > kUULineBytes) Invalid(format);
    size_t chars = (len + 2) / 3 * 4;
    // Checked before the groups are read, so the indexing below stays inside the text.
    if (t.size() - i < chars) Invalid(format);
    for (size_t g = 0; g < chars; g += 4) {
      uint32_t v = 0;
      for (int k = 0; k < 4; ++k) v = (v << 6) | val(t[i + g + k]);
      // The last group may hold fewer than three real bytes: a length of 4 takes 3 from the first
      // group and 1 from the second.
      size_t take = std::min<size_t>(3, len - g / 4 * 3);
      for (size_t k = 0; k < take; ++k) out += char(v >> (16 - 8 * k));
    }
    i += chars;
  }
  return out;
}

}  // namespace

std::string StrToFormat(const void* bytes, int length, int format) {
  if (bytes == nullptr || format == 0) return {};
  if (format == kFormatDefault) format = kFormatMIME64;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  // A negative length means the bytes end at the first zero byte.
  size_t n = length < 0 ? std::strlen(static_cast<const char*>(bytes)) : size_t(length);
  switch (format) {
    case kFormatCopy:
      return std::string(reinterpret_cast<const char*>(p), n);
    case kFormatHEX:
      return ToHex(p, n, "0123456789ABCDEF");
    case kFormatHEXL:
      return ToHex(p, n, "0123456789abcdef");
    case kFormatMIME64:
      return ToMime64(p, n);
    case kFormatUU:
      return ToLines(p, n, false);
    case kFormatXX:
      return ToLines(p, n, true);
    default:
      Unknown(format);
  }
}

std::string FormatToStr(std::string_view text, int length, int format) {
  if (format == 0) return {};
  if (format == kFormatDefault) format = kFormatMIME64;
  // A negative length, or one beyond the text, takes the whole text.
  if (length >= 0 && size_t(length) < text.size()) text = text.substr(0, size_t(length));
  switch (format) {
    case kFormatCopy:
      return std::string(text);
    case kFormatHEX:
    case kFormatHEXL: {
      if (text.size() % 2 != 0) Invalid(format);
      std::string out(text.size() / 2, '\0');
      for (size_t i = 0; i < out.size(); ++i) {
        // Either letter case is accepted under both hexadecimal formats.
        int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) Invalid(format);
        out[i] = char(hi * 16 + lo);
      }
      return out;
    }
    case kFormatMIME64:
      return FromMime64(text);
    case kFormatUU:
      return FromLines(text, false, format);
    case kFormatXX:
      return FromLines(text, true, format);
    default:
      Unknown(format);
  }
}

std::string CalcBuffer(HashClass hashClass, const void* buffer, size_t size, int format) {
  auto hash = MakeHash(hashClass);
  hash->Init();
  hash->Calc(buffer, size);
  hash->Done();
  return StrToFormat(hash->DigestKey(), hash->DigestKeySize(), format);
}

void RandomBuffer(void* buffer, size_t size) {
  try {
    // The first argument asks for the non-blocking system source. A Crypto++ failure is passed on
    // as ERandom, so callers need not catch that library's exceptions.
    CryptoPP::OS_GenerateRandomBlock(false, static_cast<CryptoPP::byte*>(buffer), size);
  } catch (const CryptoPP::Exception& e) {
    throw ERandom(e.what());
  }
}

}  // namespace hf
