#include "tableengine/compression/ppmd_model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "tableengine/compression/ppmd_sub_allocator.h"

namespace hf::ppmd {
namespace {

// Range coder: carry-less, 32-bit, renormalised while the top byte is settled
// or the range has fallen below kBot (then cut to (-low) mod kBot).
constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kBot = 1u << 15;

constexpr int kPeriodBits = 7;
constexpr int kTotBits = 14;  // binary contexts code with a range shifted by this
constexpr int kInterval = 1 << 7;
constexpr int kBinScale = 1 << kTotBits;
constexpr int kMaxFreq = 124;  // a context is rescaled when a frequency passes this
constexpr int kSeeRows = 43;
constexpr int kSeeColumns = 8;
constexpr uint32_t kPlaceholderTag = 1;
// A symbol's mask byte: ANDed with its frequency, so a masked symbol counts 0.
constexpr uint8_t kUnmasked = 0xFF;
constexpr uint8_t kMasked = 0;

constexpr uint16_t kInitBinEsc[16] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545, 0x63D1, 0x5D9D,
                                      0x64A1, 0x5ABC, 0x6632, 0x6051, 0x68F6, 0x549B, 0x6BCA, 0x3AB0};
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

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

}  // namespace

class PpmdModel::Impl {
 public:
  Impl() {
    for (int i = 0; i < 256; ++i) {
      int n = i + 1;  // symbols in the suffix context
      ns2BsIndx_[i] = uint8_t(n <= 6 ? 2 * (n - 1) : n <= 50 ? 12 : 14);
      int row;
      if (i < 4) row = i;
      else if (i < 12) row = 4 + (i - 4) / 2;
      else if (i < 44) row = 8 + (i - 12) / 4;
      else row = 16 + (i - 44) / 8;
      ns2Indx_[i] = uint8_t(row);
    }
    dummySee2_.summ = 0;
    dummySee2_.shift = kPeriodBits;
    dummySee2_.count = 64;
  }

  bool Prepare(int maxOrder, uint32_t memoryMb) {
    if (maxOrder < kMinOrder || maxOrder > kMaxOrder || memoryMb < 1 || memoryMb > kMaxMemoryMb) return false;
    if (!alloc_.Allocate(memoryMb << 20)) return false;
    base_ = alloc_.Base();
    maxOrder_ = maxOrder;
    restarts_ = 0;
#ifndef NDEBUG
    bytesSinceStart_ = 0;
#endif
    return RestartModel();
  }

  size_t Restarts() const { return restarts_; }

  std::optional<size_t> Encode(std::span<const uint8_t> input, std::span<uint8_t> output) {
    out_ = output.data();
    outSize_ = output.size();
    outPos_ = 0;
    failed_ = false;
    low_ = 0;
    range_ = 0xFFFFFFFFu;
    for (size_t pos = 0;; ++pos) {
      int c = pos < input.size() ? input[pos] : -1;  // -1 matches no symbol: the end mark
      if (minContext_->numStats != 1) EncodeSymbol1(c);
      else EncodeBinSymbol(c);
      while (!foundState_) {
        EncNormalize();
        do {
          ++orderFall_;
          minContext_ = Suffix(minContext_);
          if (!minContext_) {
            Flush();
            if (failed_) return std::nullopt;
            CheckModel(true);
            return outPos_;
          }
        } while (minContext_->numStats == numMasked_);
        EncodeSymbol2(c);
      }
      NextContext();
      EncNormalize();
      if (failed_) return std::nullopt;
    }
  }

  std::optional<size_t> Decode(std::span<const uint8_t> input, std::span<uint8_t> output) {
    in_ = input.data();
    inSize_ = input.size();
    inPos_ = 0;
    failed_ = false;
    DecInit();
    size_t produced = 0;
    for (;;) {
      if (minContext_->numStats != 1) DecodeSymbol1();
      else DecodeBinSymbol();
      while (!foundState_) {
        DecNormalize();
        do {
          ++orderFall_;
          minContext_ = Suffix(minContext_);
          if (!minContext_) {
            if (failed_) return std::nullopt;
            CheckModel(true);
            return produced;
          }
        } while (minContext_->numStats == numMasked_);
        DecodeSymbol2();
      }
      if (produced == output.size()) return std::nullopt;
      output[produced++] = foundState_->symbol;
      NextContext();
      DecNormalize();
      if (failed_) return std::nullopt;
    }
  }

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
    if (outPos_ < outSize_) out_[outPos_++] = b;
    else failed_ = true;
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

  Context* NewPlaceholder() {
    uint32_t ref = alloc_.AllocContext();
    if (!ref) return nullptr;
    Context* c = Ctx(ref);
    c->numStats = 0;
    c->summFreq = 0;
    c->stats = 0;
    c->suffix = 0;
    return c;
  }

  // The start state: the order-0 context with all 256 symbols; above it a
  // chain of binary contexts of orders 1 to MaxOrder - 1, each holding byte 0,
  // as if the input had been preceded by zeros; the successor of the top one
  // is the placeholder of the maximum-order context, which the first byte
  // goes to. Coding starts one order below the maximum.
  bool RestartModel() {
    ClearMask();
    alloc_.Reset();
    uint32_t rootRef = alloc_.AllocContext();
    uint32_t statsRef = alloc_.AllocUnits(128);
    if (!rootRef || !statsRef) return false;
    Context* root = Ctx(rootRef);
    root->numStats = 256;
    root->summFreq = 257;
    root->stats = statsRef;
    root->suffix = 0;
    State* s = St(statsRef);
    for (int i = 0; i < 256; ++i) {
      s[i].symbol = uint8_t(i);
      s[i].freq = 1;
      s[i].successor = 0;
    }
    Context* pc = root;
    State* state = s;
    for (int k = 1; k < maxOrder_; ++k) {
      uint32_t ref = alloc_.AllocContext();
      if (!ref) return false;
      Context* c = Ctx(ref);
      c->numStats = 1;
      c->suffix = Ref(pc);
      State& one = OneState(c);
      one.symbol = 0;
      one.freq = 1;
      one.successor = 0;
      state->successor = ref;
      pc = c;
      state = &one;
    }
    Context* text = NewPlaceholder();
    if (!text) return false;
    state->successor = PlaceholderRef(text);
    pText_ = text;
    maxContext_ = minContext_ = pc;
    orderFall_ = 1;
    prevSuccess_ = 0;
    initEsc_ = 0;
    foundState_ = nullptr;
    for (int i = 0; i < 128; ++i)
      for (int k = 0; k < 16; ++k) binSumm_[i][k] = uint16_t(kBinScale - kInitBinEsc[k] / (i + 2));
    for (int i = 0; i < kSeeRows; ++i)
      for (int k = 0; k < kSeeColumns; ++k) see2_[i][k].Init(4 * i + 10);
    return true;
  }

  // Out of memory: start over. A symbol may have gone into some of the
  // contexts it was due for and not yet into their suffixes.
  void Restart() {
    CheckModel(false);
    ++restarts_;
    if (!RestartModel()) failed_ = true;
  }

  void Rescale() {
    Context* mc = minContext_;
    int oldNs = mc->numStats, i = mc->numStats - 1;
    State* stats = Stats(mc);
    State* p;
    for (p = foundState_; p != stats; --p) std::swap(p[0], p[-1]);
    stats->freq += 4;
    mc->summFreq += 4;
    int escFreq = mc->summFreq - p->freq;
    int adder = (orderFall_ != 0);
    mc->summFreq = (p->freq = uint8_t((p->freq + adder) >> 1));
    do {
      escFreq -= (++p)->freq;
      mc->summFreq += (p->freq = uint8_t((p->freq + adder) >> 1));
      if (p[0].freq > p[-1].freq) {
        State* p1 = p;
        State tmp = *p1;
        do {
          p1[0] = p1[-1];
        } while (--p1 != stats && tmp.freq > p1[-1].freq);
        *p1 = tmp;
      }
    } while (--i);
    if (p->freq == 0) {
      do {
        ++i;
      } while ((--p)->freq == 0);
      escFreq += i;
      mc->numStats = uint16_t(mc->numStats - i);
      if (mc->numStats == 1) {
        // The one symbol left keeps its share against the escapes: halve its
        // frequency (rounding up) with the escape count until that is 1.
        State tmp = *stats;
        do {
          tmp.freq = uint8_t(tmp.freq - (tmp.freq >> 1));
          escFreq >>= 1;
        } while (escFreq > 1);
        alloc_.FreeUnits(mc->stats, (oldNs + 1) >> 1);
        OneState(mc) = tmp;
        foundState_ = &OneState(mc);
        return;
      }
    }
    mc->summFreq += (escFreq -= (escFreq >> 1));
    int n0 = (oldNs + 1) >> 1, n1 = (mc->numStats + 1) >> 1;
    if (n0 != n1) mc->stats = alloc_.ShrinkUnits(mc->stats, n0, n1);
    foundState_ = Stats(mc);
  }

  See2Context* MakeEscFreq2(unsigned diff, uint32_t& scale) {
    Context* mc = minContext_;
    if (mc->numStats != 256) {
      Context* suffix = Suffix(mc);
      unsigned suffixStats = suffix ? suffix->numStats : mc->numStats;
      See2Context* see = &see2_[ns2Indx_[diff - 1]][(diff < suffixStats - mc->numStats) +
                                                   2 * (mc->summFreq < 11 * mc->numStats) +
                                                   4 * (numMasked_ > diff)];
      scale = see->Mean();
      return see;
    }
    scale = 1;
    return &dummySee2_;
  }

  uint16_t& BinSummFor(Context* mc) {
    State& rs = OneState(mc);
    Context* suffix = Suffix(mc);
    unsigned suffixStats = suffix ? suffix->numStats : 1;
    return binSumm_[rs.freq - 1][prevSuccess_ + ns2BsIndx_[suffixStats - 1]];
  }
  void BinHit(uint16_t& bs, State& rs) {
    foundState_ = &rs;
    rs.freq += (rs.freq < 128);
    bs = uint16_t(bs + kInterval - ((bs + 32) >> 7));
    prevSuccess_ = 1;
  }
  void BinMiss(uint16_t& bs, State& rs) {
    bs = uint16_t(bs - ((bs + 32) >> 7));
    initEsc_ = kExpEscape[bs >> 10];
    numMasked_ = 1;
    charMask_[rs.symbol] = kMasked;
    prevSuccess_ = 0;
    foundState_ = nullptr;
  }
  void FirstHit(Context* mc, State* p) {
    foundState_ = p;
    p->freq += 4;
    mc->summFreq += 4;
    if (p->freq > kMaxFreq) Rescale();
  }
  void Update1(State* p) {
    foundState_ = p;
    p->freq += 4;
    minContext_->summFreq += 4;
    if (p[0].freq > p[-1].freq) {
      std::swap(p[0], p[-1]);
      foundState_ = --p;
      if (p->freq > kMaxFreq) Rescale();
    }
  }
  void Update2(State* p) {
    foundState_ = p;
    p->freq += 4;
    minContext_->summFreq += 4;
    if (p->freq > kMaxFreq) Rescale();
    ClearMask();
  }
  void MaskAll(Context* mc, State* last) {
    numMasked_ = mc->numStats;
    foundState_ = nullptr;
    for (State* p = Stats(mc); p <= last; ++p) charMask_[p->symbol] = kMasked;
  }

  void EncodeBinSymbol(int symbol) {
    State& rs = OneState(minContext_);
    uint16_t& bs = BinSummFor(minContext_);
    if (rs.symbol == symbol) {
      EncodeShift(0, bs);
      BinHit(bs, rs);
    } else {
      EncodeShift(bs, kBinScale);
      BinMiss(bs, rs);
    }
  }

  void EncodeSymbol1(int symbol) {
    Context* mc = minContext_;
    State* p = Stats(mc);
    uint32_t scale = mc->summFreq;
    if (p->symbol == symbol) {
      prevSuccess_ = (2 * p->freq > scale);
      EncodeRange(0, p->freq, scale);
      FirstHit(mc, p);
      return;
    }
    prevSuccess_ = 0;
    uint32_t loCnt = p->freq;
    for (int i = mc->numStats - 1; (++p)->symbol != symbol;) {
      loCnt += p->freq;
      if (--i == 0) {
        EncodeRange(loCnt, scale, scale);
        MaskAll(mc, p);
        return;
      }
    }
    EncodeRange(loCnt, loCnt + p->freq, scale);
    Update1(p);
  }

  // The symbols of a context below an escape: masked ones (seen in the
  // contexts above) count nothing. The loops go over every state without
  // branching on the mask, whose pattern no predictor follows.
  void EncodeSymbol2(int symbol) {
    Context* mc = minContext_;
    unsigned diff = mc->numStats - numMasked_;
    uint32_t scale;
    See2Context* see = MakeEscFreq2(diff, scale);
    State* p = Stats(mc);
    State* end = p + mc->numStats;
    State* found = nullptr;
    uint32_t lowCount = 0, hiCnt = 0;
    do {
      uint32_t freq = p->freq & charMask_[p->symbol];
      if (p->symbol == symbol) {  // never a masked symbol: the contexts above did not hold it
        found = p;
        lowCount = hiCnt;
      }
      hiCnt += freq;
    } while (++p != end);
    scale += hiCnt;
    if (found) {
      EncodeRange(lowCount, lowCount + found->freq, scale);
      see->Update();
      Update2(found);
      return;
    }
    EncodeRange(hiCnt, scale, scale);
    see->summ = uint16_t(see->summ + scale);
    numMasked_ = mc->numStats;
    for (p = Stats(mc); p != end; ++p) charMask_[p->symbol] = kMasked;
  }

  void DecodeBinSymbol() {
    State& rs = OneState(minContext_);
    uint16_t& bs = BinSummFor(minContext_);
    if (GetShiftCount() < bs) {
      RemoveSubrange(0, bs);
      BinHit(bs, rs);
    } else {
      RemoveSubrange(bs, kBinScale);
      BinMiss(bs, rs);
    }
  }

  void DecodeSymbol1() {
    Context* mc = minContext_;
    State* p = Stats(mc);
    uint32_t scale = mc->summFreq;
    uint32_t count = GetCount(scale);
    uint32_t hiCnt = p->freq;
    if (count < hiCnt) {
      prevSuccess_ = (2 * hiCnt > scale);
      RemoveSubrange(0, hiCnt);
      FirstHit(mc, p);
      return;
    }
    prevSuccess_ = 0;
    for (int i = mc->numStats - 1; (hiCnt += (++p)->freq) <= count;) {
      if (--i == 0) {
        RemoveSubrange(hiCnt, scale);
        MaskAll(mc, p);
        return;
      }
    }
    RemoveSubrange(hiCnt - p->freq, hiCnt);
    Update1(p);
  }

  void DecodeSymbol2() {
    Context* mc = minContext_;
    unsigned diff = mc->numStats - numMasked_;
    uint32_t scale;
    See2Context* see = MakeEscFreq2(diff, scale);
    State* p = Stats(mc);
    State* end = p + mc->numStats;
    uint32_t hiCnt = 0;
    do {
      hiCnt += p->freq & charMask_[p->symbol];
    } while (++p != end);
    scale += hiCnt;
    uint32_t count = GetCount(scale);
    if (count < hiCnt) {
      // A masked state adds nothing, so the state that takes the sum past
      // the count is an unmasked one.
      p = Stats(mc);
      hiCnt = p->freq & charMask_[p->symbol];
      while (hiCnt <= count) {
        ++p;
        hiCnt += p->freq & charMask_[p->symbol];
      }
      RemoveSubrange(hiCnt - p->freq, hiCnt);
      see->Update();
      Update2(p);
      return;
    }
    RemoveSubrange(hiCnt, scale);
    for (p = Stats(mc); p != end; ++p) charMask_[p->symbol] = kMasked;
    see->summ = uint16_t(see->summ + scale);
    numMasked_ = mc->numStats;
  }

  // The state of `symbol` in `pc`, which holds it.
  State* FindState(Context* pc, uint8_t symbol) {
    if (pc->numStats == 1) return &OneState(pc);
    State* p = Stats(pc);
    while (p->symbol != symbol) ++p;
    return p;
  }

  Context* CreateChild(Context* parent, State* pStats, const State& first) {
    uint32_t ref = alloc_.AllocContext();
    if (!ref) return nullptr;
    Context* c = Ctx(ref);
    c->numStats = 1;
    OneState(c) = first;
    c->suffix = Ref(parent);
    pStats->successor = ref;
    return c;
  }

  // Makes contexts of the found symbol's placeholder successor: walks down the
  // suffixes while their state for the symbol shares that successor, then
  // builds one context per level on top of the first real one, each starting
  // with the byte that followed in the input. `skip` leaves out the found
  // state itself (at the maximum order); p1 is its state in the suffix, if
  // known. When the top context is of the maximum order (`toMaxOrder`), it is
  // the placeholder itself, filled in place; otherwise the placeholder stays.
  Context* CreateSuccessors(bool skip, State* p1, bool toMaxOrder) {
    Context* pc = minContext_;
    uint32_t upBranch = foundState_->successor;
    State* ps[kMaxOrder + 1];
    int n = 0;
    if (!skip) {
      ps[n++] = foundState_;
      if (!pc->suffix) goto no_loop;
    }
    for (State* p = p1;;) {
      pc = Suffix(pc);
      if (!p) p = FindState(pc, foundState_->symbol);
      if (p->successor != upBranch) {
        if (!p->successor || IsPlaceholder(p->successor)) return nullptr;  // only in a damaged model
        pc = Ctx(p->successor);
        break;
      }
      if (n == kMaxOrder) return nullptr;
      ps[n++] = p;
      p = nullptr;
      if (!pc->suffix) break;
    }
  no_loop:
    if (n == 0) return pc;
    State up;
    {
      State& text = OneState(Ctx(upBranch));
      up.symbol = text.symbol;
      up.successor = text.successor;
    }
    if (pc->numStats != 1) {
      State* p = FindState(pc, up.symbol);
      unsigned cf = p->freq - 1;
      unsigned s0 = pc->summFreq - pc->numStats - cf;
      up.freq = uint8_t(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
    } else {
      up.freq = OneState(pc).freq;
    }
    for (; n > 1 || (n == 1 && !toMaxOrder); --n) {
      pc = CreateChild(pc, ps[n - 1], up);
      if (!pc) return nullptr;
    }
    if (n == 1) {  // the placeholder becomes the context; its state now refers to a context
      Context* c = Ctx(upBranch);
      c->numStats = 1;
      OneState(c) = up;
      c->suffix = Ref(pc);
      ps[0]->successor = Ref(c);
      pc = c;
    }
    return pc;
  }

  // Adds the found symbol to context pc (one the coder escaped from).
  bool AddSymbol(Context* pc, const State& fs, unsigned ns, unsigned s0, uint32_t successor) {
    unsigned ns1 = pc->numStats;
    if (ns1 != 1) {
      if ((ns1 & 1) == 0) {
        uint32_t moved = alloc_.ExpandUnits(pc->stats, ns1 >> 1);
        if (!moved) return false;
        pc->stats = moved;
      }
      pc->summFreq += (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (pc->summFreq <= 8 * ns1));
    } else {
      uint32_t ref = alloc_.AllocUnits(1);
      if (!ref) return false;
      State* s = St(ref);
      *s = OneState(pc);
      pc->stats = ref;
      if (s->freq < kMaxFreq / 4 - 1) s->freq += s->freq;
      else s->freq = kMaxFreq - 4;
      pc->summFreq = uint16_t(s->freq + initEsc_ + (ns > 3));
    }
    unsigned cf = 2 * fs.freq * (pc->summFreq + 6);
    unsigned sf = s0 + pc->summFreq;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      pc->summFreq += 3;
    } else {
      cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      pc->summFreq += cf;
    }
    State* p = Stats(pc) + ns1;
    p->successor = successor;
    p->symbol = fs.symbol;
    p->freq = uint8_t(cf);
    pc->numStats = uint16_t(ns1 + 1);
    return true;
  }

  // Adds the found symbol to every context the coder escaped from.
  bool AddSymbols(const State& fs, unsigned ns, unsigned s0, uint32_t successor) {
    for (Context* pc = maxContext_; pc != minContext_; pc = Suffix(pc))
      if (!AddSymbol(pc, fs, ns, s0, successor)) return false;
    return true;
  }

  void UpdateModel() {
    State fs = *foundState_;
    State* p = nullptr;
    Context* pc;
    if (fs.freq < kMaxFreq / 4 && (pc = Suffix(minContext_)) != nullptr) {
      if (pc->numStats != 1) {
        if ((p = Stats(pc))->symbol != fs.symbol) {
          do {
            ++p;
          } while (p->symbol != fs.symbol);
          if (p[0].freq >= p[-1].freq) {
            std::swap(p[0], p[-1]);
            --p;
          }
        }
        if (p->freq < 7 * kMaxFreq / 8) {
          p->freq += 2;
          pc->summFreq += 2;
        }
      } else {
        p = &OneState(pc);
        p->freq += (p->freq < 32);
      }
    }
    if (orderFall_ == 0) {
      Context* c = CreateSuccessors(true, p, true);
      if (!c) return Restart();
      foundState_->successor = Ref(c);
      minContext_ = maxContext_ = c;
      return;
    }
    // Below the maximum order the byte goes into the placeholder of this
    // position (there is none when the coder came down from the maximum
    // order), which links to the placeholder of the next position. When the
    // found symbol leads back up to the maximum order, the next position has
    // its context and needs no placeholder.
    Context* placeholder = pText_;
    if (placeholder) OneState(placeholder).symbol = fs.symbol;
    unsigned ns = minContext_->numStats;
    unsigned s0 = minContext_->summFreq - ns - (fs.freq - 1);
    if (fs.successor && orderFall_ == 1) {
      if (IsPlaceholder(fs.successor)) {
        Context* c = CreateSuccessors(false, p, true);
        if (!c) return Restart();
        fs.successor = Ref(c);
      }
      orderFall_ = 0;
      if (placeholder) OneState(placeholder).successor = fs.successor;
      pText_ = nullptr;
      if (!AddSymbols(fs, ns, s0, fs.successor)) return Restart();
    } else {
      Context* next = NewPlaceholder();
      if (!next) return Restart();
      uint32_t successor = PlaceholderRef(next);
      if (placeholder) OneState(placeholder).successor = successor;
      pText_ = next;
      // The symbol goes into the higher contexts before the found symbol's
      // successors are built (the order of the allocations decides when the
      // memory runs out).
      if (!AddSymbols(fs, ns, s0, successor)) return Restart();
      if (!fs.successor) {
        foundState_->successor = successor;
        fs.successor = Ref(minContext_);
      } else {
        if (IsPlaceholder(fs.successor)) {
          Context* c = CreateSuccessors(false, p, false);
          if (!c) return Restart();
          fs.successor = Ref(c);
        }
        --orderFall_;
      }
    }
    maxContext_ = minContext_ = Ctx(fs.successor);
  }

  void NextContext() {
#ifndef NDEBUG
    CheckContext(minContext_);
    ++bytesSinceStart_;
    if ((bytesSinceStart_ & (bytesSinceStart_ - 1)) == 0 || bytesSinceStart_ % 65536 == 0) CheckModel(true);
#endif
    // The next context is usually the found symbol's successor: start
    // fetching it while the model is updated.
    __builtin_prefetch(Ctx(foundState_->successor));
    __builtin_prefetch(base_ + minContext_->suffix);
    if (orderFall_ == 0 && foundState_->successor && !IsPlaceholder(foundState_->successor)) {
      minContext_ = maxContext_ = Ctx(foundState_->successor);
      return;
    }
    UpdateModel();
  }

#ifndef NDEBUG
  // Debug builds check the model's own invariants: the context a byte was
  // found in after every byte, the whole model at powers of two and every
  // 64K bytes, before every restart and at the end of every stream.
  [[noreturn]] static void CheckFailed(const char* what) {
    std::fprintf(stderr, "PPMd model check failed: %s\n", what);
    std::abort();
  }

  // A context of two or more symbols holds distinct symbols with non-zero
  // frequencies whose sum stays below SummFreq (the rest is the escape's);
  // a binary one a frequency of 1 to 128.
  void CheckContext(Context* c) const {
    if (c->numStats == 0 || c->numStats > 256) CheckFailed("symbol count out of range");
    if (c->numStats == 1) {
      uint8_t freq = OneState(c).freq;
      if (freq == 0 || freq > 128) CheckFailed("binary context frequency out of range");
      return;
    }
    bool seen[256] = {};
    uint32_t sum = 0;
    const State* p = Stats(c);
    for (unsigned i = 0; i < c->numStats; ++i) {
      if (p[i].freq == 0) CheckFailed("a symbol with frequency 0");
      if (seen[p[i].symbol]) CheckFailed("a symbol twice in one context");
      seen[p[i].symbol] = true;
      sum += p[i].freq;
    }
    if (sum >= c->summFreq) CheckFailed("frequencies add up to SummFreq or more: no room for the escape");
  }

  // Walks every context and placeholder reachable from the order-0 context
  // and hands the units they use to the sub-allocator's check. With
  // `suffixesComplete`, every symbol of a context is also in its suffix.
  void CheckModel(bool suffixesComplete) {
    std::vector<uint8_t> live(alloc_.End() / kUnitSize);
    auto markUnits = [&](uint32_t offset, uint32_t units) {
      if (offset % kUnitSize || offset == 0 || offset / kUnitSize + units > live.size())
        CheckFailed("a reference outside the heap");
      for (uint32_t k = 0; k < units; ++k) {
        if (live[offset / kUnitSize + k]) CheckFailed("two owners for one unit");
        live[offset / kUnitSize + k] = 1;
      }
    };
    std::vector<uint32_t> pending;
    auto visit = [&](uint32_t ref) {
      uint32_t offset = ref & ~kPlaceholderTag;
      if (offset % kUnitSize || offset == 0 || offset >= alloc_.End()) CheckFailed("a successor outside the heap");
      if (!(ref & kPlaceholderTag) && Ctx(ref)->numStats == 0) CheckFailed("an untagged reference to a placeholder");
      if (live[offset / kUnitSize]) return;  // contexts have several referrers
      markUnits(offset, 1);
      pending.push_back(offset);
    };
    Context* root = maxContext_;
    for (int order = 0; root->suffix; ++order) {
      if (order == maxOrder_) CheckFailed("a suffix chain longer than the model order");
      root = Ctx(root->suffix);
    }
    if (root->numStats != 256) CheckFailed("the order-0 context lost symbols");
    visit(Ref(root));
    visit(Ref(maxContext_));
    if (minContext_) visit(Ref(minContext_));  // none once the end mark has left the order-0 context
    if (pText_) visit(PlaceholderRef(pText_));
    while (!pending.empty()) {
      Context* c = Ctx(pending.back());
      pending.pop_back();
      if (c->numStats == 0) {  // a placeholder: its state leads to the next position, once that is coded
        if (OneState(c).successor) visit(OneState(c).successor);
        continue;
      }
      CheckContext(c);
      State* stats = c->numStats == 1 ? &OneState(c) : Stats(c);
      if (c->numStats > 1) markUnits(c->stats, (c->numStats + 1) / 2);
      if (c != root) {
        if (!c->suffix || Ctx(c->suffix)->numStats == 0) CheckFailed("a context without a suffix context");
        if (suffixesComplete) {
          Context* suffix = Ctx(c->suffix);
          bool inSuffix[256] = {};
          const State* q = suffix->numStats == 1 ? &OneState(suffix) : Stats(suffix);
          for (unsigned i = 0; i < suffix->numStats; ++i) inSuffix[q[i].symbol] = true;
          for (unsigned i = 0; i < c->numStats; ++i)
            if (!inSuffix[stats[i].symbol]) CheckFailed("a symbol missing from the suffix context");
        }
      }
      for (unsigned i = 0; i < c->numStats; ++i) {
        if (stats[i].successor) visit(stats[i].successor);
        else if (c != root) CheckFailed("a state above order 0 without a successor");
      }
    }
    alloc_.CheckHeap(std::move(live));
  }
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

PpmdModel::PpmdModel() : impl_(std::make_unique<Impl>()) {}
PpmdModel::~PpmdModel() = default;

std::optional<size_t> PpmdModel::Encode(std::span<const uint8_t> input, int maxOrder, uint32_t memoryMb,
                                        std::span<uint8_t> output) {
  if (!impl_->Prepare(maxOrder, memoryMb)) return std::nullopt;
  return impl_->Encode(input, output);
}

size_t PpmdModel::Restarts() const { return impl_->Restarts(); }

std::optional<size_t> PpmdModel::Decode(std::span<const uint8_t> input, int maxOrder, uint32_t memoryMb,
                                        std::span<uint8_t> output) {
  if (!impl_->Prepare(maxOrder, memoryMb)) return std::nullopt;
  return impl_->Decode(input, output);
}

}  // namespace hf::ppmd
