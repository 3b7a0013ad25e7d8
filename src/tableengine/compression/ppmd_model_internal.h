// The PPMd model's memory layout and the coder's state, shared by the files of
// PpmdModel::Impl and nothing else: ppmd_model.cpp codes a stream symbol by
// symbol, ppmd_model_update.cpp builds the contexts and rescales their
// frequencies, ppmd_model_check.cpp checks the model in debug builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "tableengine/compression/ppmd_model.h"
#include "tableengine/compression/ppmd_sub_allocator.h"

namespace hf::ppmd {

// Range coder: carry-less, 32-bit, renormalised while the top byte is settled
// or the range has fallen below kBot (then cut to (-low) mod kBot).
inline constexpr uint32_t kTop = 1u << 24;
inline constexpr uint32_t kBot = 1u << 15;

inline constexpr int kPeriodBits = 7;
inline constexpr int kTotBits = 14;  // binary contexts code with a range shifted by this
inline constexpr int kInterval = 1 << 7;
inline constexpr int kBinScale = 1 << kTotBits;
inline constexpr int kMaxFreq = 124;  // a context is rescaled when a frequency passes this
inline constexpr int kSeeRows = 43;
inline constexpr int kSeeColumns = 8;
inline constexpr uint32_t kPlaceholderTag = 1;
// A symbol's mask byte: ANDed with its frequency, so a masked symbol counts 0.
inline constexpr uint8_t kUnmasked = 0xFF;
inline constexpr uint8_t kMasked = 0;

inline constexpr uint16_t kInitBinEsc[16] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545, 0x63D1, 0x5D9D,
                                             0x64A1, 0x5ABC, 0x6632, 0x6051, 0x68F6, 0x549B, 0x6BCA, 0x3AB0};
inline constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// One symbol of a context: 6 bytes, two to a unit.
struct State {
  uint8_t symbol;
  uint8_t freq;
  uint32_t successor;  // the context one order up, or a placeholder, or 0
} __attribute__((packed));

// A context, one unit. numStats counts its symbols: 0 marks a placeholder
// (the maximum-order context of an input position, not yet built: its state
// holds the byte that came next in the input and the placeholder or context of
// the following position), 1 a binary context whose only state lies over
// summFreq and stats.
struct Context {
  uint16_t numStats;
  uint16_t summFreq;
  uint32_t stats;
  uint32_t suffix;  // the context one order down; 0 for order 0
} __attribute__((packed));

static_assert(sizeof(State) == 6);
static_assert(sizeof(Context) == kUnitSize);

// Secondary escape estimation for contexts with masked symbols.
struct See2Context {
  uint16_t summ;
  uint8_t shift;
  uint8_t count;

  void Init(int value) {
    summ = uint16_t(value << 3);
    shift = 3;
    count = 3;
  }
  unsigned Mean() {
    unsigned r = summ >> shift;
    summ = uint16_t(summ - r);
    r &= 0x3FF;
    return r + (r == 0);
  }
  void Update() {
    if (shift < kPeriodBits && --count == 0) {
      summ = uint16_t(summ + summ);
      count = uint8_t(3 << shift++);
    }
  }
};

class PpmdModel::Impl {
 public:
  Impl();

  bool Prepare(int maxOrder, uint32_t memoryMb);

  size_t Restarts() const { return restarts_; }

  std::optional<size_t> Encode(std::span<const uint8_t> input, std::span<uint8_t> output);
  std::optional<size_t> Decode(std::span<const uint8_t> input, std::span<uint8_t> output);

 private:
  Context* Ctx(uint32_t ref) const { return reinterpret_cast<Context*>(base_ + (ref & ~kPlaceholderTag)); }
  State* St(uint32_t ref) const { return reinterpret_cast<State*>(base_ + ref); }
  uint32_t Ref(const void* p) const { return uint32_t(static_cast<const uint8_t*>(p) - base_); }
  static State& OneState(Context* c) { return *reinterpret_cast<State*>(reinterpret_cast<uint8_t*>(c) + 2); }
  State* Stats(Context* c) const { return St(c->stats); }
  Context* Suffix(Context* c) const { return c->suffix ? Ctx(c->suffix) : nullptr; }
  // References made to a placeholder carry kPlaceholderTag (units lie on even
  // offsets), so an untagged successor is known to be a context without a
  // memory access. A placeholder can turn into a context in place while
  // tagged references to it remain, so for those the unit itself decides.
  uint32_t PlaceholderRef(const Context* c) const { return Ref(c) | kPlaceholderTag; }
  bool IsPlaceholder(uint32_t successor) const {
    return (successor & kPlaceholderTag) && Ctx(successor)->numStats == 0;
  }

  // ---- range coder ----
  void PutByte(uint8_t b) {
    if (outPos_ < outSize_)
      out_[outPos_++] = b;
    else
      failed_ = true;
  }
  uint8_t GetByte() {
    if (inPos_ < inSize_) return in_[inPos_++];
    failed_ = true;  // the stream ended before its end mark
    return 0;
  }
  void EncodeRange(uint32_t lowCount, uint32_t highCount, uint32_t scale) {
    range_ /= scale;
    low_ += lowCount * range_;
    range_ *= highCount - lowCount;
  }
  void EncodeShift(uint32_t lowCount, uint32_t highCount) {
    range_ >>= kTotBits;
    low_ += lowCount * range_;
    range_ *= highCount - lowCount;
  }
  void EncNormalize() {
    while ((low_ ^ (low_ + range_)) < kTop || (range_ < kBot && ((range_ = -low_ & (kBot - 1)), true))) {
      PutByte(uint8_t(low_ >> 24));
      range_ <<= 8;
      low_ <<= 8;
    }
  }
  void Flush() {
    for (int i = 0; i < 4; ++i) {
      PutByte(uint8_t(low_ >> 24));
      low_ <<= 8;
    }
  }
  void DecInit() {
    low_ = code_ = 0;
    range_ = 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | GetByte();
  }
  uint32_t GetCount(uint32_t scale) { return (code_ - low_) / (range_ /= scale); }
  uint32_t GetShiftCount() { return (code_ - low_) / (range_ >>= kTotBits); }
  void RemoveSubrange(uint32_t lowCount, uint32_t highCount) {
    low_ += range_ * lowCount;
    range_ *= highCount - lowCount;
  }
  void DecNormalize() {
    while ((low_ ^ (low_ + range_)) < kTop || (range_ < kBot && ((range_ = -low_ & (kBot - 1)), true))) {
      if (range_ == 0 || failed_) {  // only a damaged stream gets here
        failed_ = true;
        return;
      }
      code_ = (code_ << 8) | GetByte();
      range_ <<= 8;
      low_ <<= 8;
    }
  }

  // ---- model ----
  // Masks last for one byte: the first context that finds it unmasks all.
  void ClearMask() { std::memset(charMask_, kUnmasked, sizeof(charMask_)); }

  // Coding one symbol in its context and moving on to the next (ppmd_model.cpp).
  See2Context* MakeEscFreq2(unsigned diff, uint32_t& scale);
  uint16_t& BinSummFor(Context* mc);
  void BinHit(uint16_t& bs, State& rs);
  void BinMiss(uint16_t& bs, State& rs);
  void FirstHit(Context* mc, State* p);
  void Update1(State* p);
  void Update2(State* p);
  void MaskAll(Context* mc, State* last);
  void EncodeBinSymbol(int symbol);
  void EncodeSymbol1(int symbol);
  void EncodeSymbol2(int symbol);
  void DecodeBinSymbol();
  void DecodeSymbol1();
  void DecodeSymbol2();
  void NextContext();

  // Building the model and keeping its frequencies in range (ppmd_model_update.cpp).
  Context* NewPlaceholder();
  bool RestartModel();
  void Restart();
  void Rescale();
  State* FindState(Context* pc, uint8_t symbol);
  Context* CreateChild(Context* parent, State* pStats, const State& first);
  Context* CreateSuccessors(bool skip, State* p1, bool toMaxOrder);
  bool AddSymbol(Context* pc, const State& fs, unsigned ns, unsigned s0, uint32_t successor);
  bool AddSymbols(const State& fs, unsigned ns, unsigned s0, uint32_t successor);
  void UpdateModel();

  // Debug builds check the model's own invariants (ppmd_model_check.cpp).
#ifndef NDEBUG
  [[noreturn]] static void CheckFailed(const char* what);
  void CheckContext(Context* c) const;
  void CheckModel(bool suffixesComplete);
#else
  void CheckModel(bool) const {}
#endif

  SubAllocator alloc_;
  uint8_t* base_ = nullptr;
  int maxOrder_ = 0;
  size_t restarts_ = 0;  // times the model started over in this stream
#ifndef NDEBUG
  uint64_t bytesSinceStart_ = 0;
#endif

  Context* minContext_ = nullptr;  // the context being coded in
  Context* maxContext_ = nullptr;  // the highest-order context of this byte
  Context* pText_ = nullptr;       // the placeholder the next byte goes to, or null at the maximum order
  State* foundState_ = nullptr;    // the state of the byte just coded, or null after an escape
  int orderFall_ = 0;              // orders below the maximum
  int initEsc_ = 0;
  int prevSuccess_ = 0;
  unsigned numMasked_ = 0;
  uint8_t charMask_[256];  // kMasked for the symbols of the contexts escaped from
  uint16_t binSumm_[128][16];
  See2Context see2_[kSeeRows][kSeeColumns];
  See2Context dummySee2_;
  uint8_t ns2Indx_[256];
  uint8_t ns2BsIndx_[256];

  uint32_t low_ = 0, range_ = 0, code_ = 0;
  const uint8_t* in_ = nullptr;
  size_t inSize_ = 0, inPos_ = 0;
  uint8_t* out_ = nullptr;
  size_t outSize_ = 0, outPos_ = 0;
  bool failed_ = false;
};

}  // namespace hf::ppmd
