#include "tableengine/compression/ppmd_model.h"

#include <cstring>
#include <cstdio>
#include <utility>

namespace hf::ppmd {
namespace {

constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kBot = 1u << 15;
constexpr int kPeriodBits = 7;
constexpr int kTotBits = 14;
constexpr int kInterval = 1 << 7;
constexpr int kBinScale = 1 << kTotBits;
constexpr int kMaxFreq = 124;

constexpr uint16_t kInitBinEsc[16] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545, 0x63D1, 0x5D9D,
                                      0x64A1, 0x5ABC, 0x6632, 0x6051, 0x68F6, 0x549B, 0x6BCA, 0x3AB0};
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

struct State {
  uint8_t symbol;
  uint8_t freq;
  uint32_t successor;
} __attribute__((packed));

struct Context {
  uint16_t numStats;  // 0 placeholder, 1 binary (its state lies over summFreq/stats)
  uint16_t summFreq;
  uint32_t stats;
  uint32_t suffix;
} __attribute__((packed));

static_assert(sizeof(State) == 6);
static_assert(sizeof(Context) == kUnitSize);

int gExp = 0;
struct See2Context {
  uint16_t summ;
  uint8_t shift;
  uint8_t count;
  void Init(int value) {
    summ = uint16_t(value << 3);
    shift = 3;
    count = (gExp & 64) ? 4 : 3;
  }
  unsigned Mean() {
    unsigned r = summ >> shift;
    if (gExp & 32) { r &= 0x3FF; summ = uint16_t(summ - r); } else {
    summ = uint16_t(summ - r);
    r &= 0x3FF; }
    return r + (r == 0);
  }
  void Update() {
    if (shift < kPeriodBits && --count == 0) {
      summ = uint16_t(summ + summ);
      count = uint8_t(((gExp & 4096) ? 4 : (gExp & 8192) ? 2 : 3) << shift++);
    }
  }
};

}  // namespace

class PpmdModel::Impl {
 public:
  int experiment = 0;
  SubAllocator alloc;
  uint8_t* base = nullptr;
  Context* minContext = nullptr;
  Context* maxContext = nullptr;
  Context* pText = nullptr;  // the text unit the next symbol is written to
  State* foundState = nullptr;
  int orderFall = 0, initEsc = 0, prevSuccess = 0, maxOrder = 0;
  unsigned numMasked = 0;
  uint8_t escCount = 0;
  uint8_t charMask[256];
  uint16_t binSumm[128][16];
  See2Context see2[43][8];
  See2Context dummySee2;
  uint8_t ns2Indx[256];
  uint8_t ns2BsIndx[256];

  // range coder
  uint32_t low = 0, range = 0, code = 0;
  const uint8_t* in = nullptr;
  size_t inSize = 0, inPos = 0;
  uint8_t* out = nullptr;
  size_t outSize = 0, outPos = 0;
  bool failed = false;
  size_t debugProduced = 0;

  Impl() {
    for (int i = 0; i < 256; ++i) {
      int n = i + 1;  // symbol count of the suffix
      ns2BsIndx[i] = uint8_t(n <= 6 ? 2 * (n - 1) : n <= 50 ? 12 : 14);
    }
    for (int i = 0; i < 256; ++i) {
      int v;
      if (i < 4) v = i;
      else if (i < 12) v = 4 + (i - 4) / 2;
      else if (i < 44) v = 8 + (i - 12) / 4;
      else v = 16 + (i - 44) / 8;
      ns2Indx[i] = uint8_t(v);
    }
    dummySee2.summ = 0;
    dummySee2.shift = kPeriodBits;
    dummySee2.count = 64;
  }

  Context* Ctx(uint32_t ref) const { return reinterpret_cast<Context*>(base + ref); }
  State* St(uint32_t ref) const { return reinterpret_cast<State*>(base + ref); }
  uint32_t Ref(const void* p) const { return uint32_t(static_cast<const uint8_t*>(p) - base); }
  static State& OneState(Context* c) { return *reinterpret_cast<State*>(reinterpret_cast<uint8_t*>(c) + 2); }
  State* Stats(Context* c) const { return St(c->stats); }
  Context* Suffix(Context* c) const { return c->suffix ? Ctx(c->suffix) : nullptr; }

  // ---- range coder ----
  void PutByte(uint8_t b) {
    if (outPos < outSize) out[outPos++] = b;
    else failed = true;
  }
  uint8_t GetByte() {
    if (inPos < inSize) return in[inPos++];
    failed = true;
    return 0;
  }
  void EncodeRange(uint32_t lowCount, uint32_t highCount, uint32_t scale) {
    range /= scale;
    low += lowCount * range;
    range *= highCount - lowCount;
  }
  void EncodeShift(uint32_t lowCount, uint32_t highCount) {
    range >>= kTotBits;
    low += lowCount * range;
    range *= highCount - lowCount;
  }
  void EncNormalize() {
    while ((low ^ (low + range)) < kTop || (range < kBot && ((range = -low & (kBot - 1)), true))) {
      PutByte(uint8_t(low >> 24));
      range <<= 8;
      low <<= 8;
    }
  }
  void Flush() {
    for (int i = 0; i < 4; ++i) {
      PutByte(uint8_t(low >> 24));
      low <<= 8;
    }
  }
  void DecInit() {
    low = code = 0;
    range = 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) code = (code << 8) | GetByte();
  }
  uint32_t GetCount(uint32_t scale) { return (code - low) / (range /= scale); }
  uint32_t GetShiftCount() { return (code - low) / (range >>= kTotBits); }
  void RemoveSubrange(uint32_t lowCount, uint32_t highCount) {
    low += range * lowCount;
    range *= highCount - lowCount;
  }
  void DecNormalize() {
    while ((low ^ (low + range)) < kTop || (range < kBot && ((range = -low & (kBot - 1)), true))) {
      if (range == 0 || failed) {
        failed = true;
        return;
      }
      code = (code << 8) | GetByte();
      range <<= 8;
      low <<= 8;
    }
  }

  // ---- model ----
  void ClearMask() {
    escCount = 1;
    std::memset(charMask, 0, sizeof(charMask));
  }

  bool RestartModel() {
    std::memset(charMask, 0, sizeof(charMask));
    alloc.Reset();
    uint32_t rootRef = alloc.AllocContext();
    uint32_t statsRef = alloc.AllocUnits(128);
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
    State* st = s;
    for (int k = 1; k < maxOrder; ++k) {
      uint32_t ref = alloc.AllocContext();
      if (!ref) return false;
      Context* c = Ctx(ref);
      c->numStats = 1;
      c->suffix = Ref(pc);
      State& one = OneState(c);
      one.symbol = 0;
      one.freq = 1;
      one.successor = 0;
      st->successor = ref;
      pc = c;
      st = &one;
    }
    uint32_t topRef = alloc.AllocContext();
    if (!topRef) return false;
    Context* top = Ctx(topRef);
    top->numStats = 0;
    top->summFreq = 0;
    top->stats = 0;
    top->suffix = Ref(pc);
    st->successor = topRef;
    pText = top;
    maxContext = pc;
    minContext = pc;
    orderFall = 1;
    prevSuccess = 0;
    initEsc = 0;
    foundState = nullptr;

    for (int i = 0; i < 128; ++i)
      for (int k = 0; k < 16; ++k) binSumm[i][k] = uint16_t(kBinScale - kInitBinEsc[k] / (i + 2));
    for (int i = 0; i < 43; ++i)
      for (int k = 0; k < 8; ++k) see2[i][k].Init(4 * i + 10);
    return true;
  }

  bool StartModel(int order) {
    for (int i = 0; i < 256; ++i) {
      int v;
      if (experiment & 8) {
        if (i < 4) v = i; else if (i < 16) v = 4 + (i - 4) / 2; else if (i < 40) v = 10 + (i - 16) / 4; else v = 16 + (i - 40) / 8;
      } else if (experiment & 16) {
        if (i < 4) v = i; else if (i < 12) v = 4 + (i - 4) / 2; else if (i < 48) v = 8 + (i - 12) / 4; else v = 17 + (i - 48) / 8;
      } else {
        if (i < 4) v = i; else if (i < 12) v = 4 + (i - 4) / 2; else if (i < 44) v = 8 + (i - 12) / 4; else v = 16 + (i - 44) / 8;
      }
      ns2Indx[i] = uint8_t(v > 42 ? 42 : v);
    }
    maxOrder = order;
    escCount = 1;
    return RestartModel();
  }

  void Rescale() {
    if (gExp & 1024) fprintf(stderr, "rescale ns=%d orderFall=%d\n", minContext->numStats, orderFall);
    Context* mc = minContext;
    int oldNs = mc->numStats, i = mc->numStats - 1;
    State* stats = Stats(mc);
    State* p;
    for (p = foundState; p != stats; --p) std::swap(p[0], p[-1]);
    stats->freq += 4;
    mc->summFreq += 4;
    int escFreq = mc->summFreq - p->freq;
    int adder = (orderFall != 0);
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
      if ((mc->numStats = uint16_t(mc->numStats - i)) == 1) {
        State tmp = *stats;
        tmp.freq = uint8_t((2 * tmp.freq + escFreq - 1) / escFreq);
        if (tmp.freq > kMaxFreq / 3) tmp.freq = kMaxFreq / 3;
        alloc.FreeUnits(mc->stats, (oldNs + 1) >> 1);
        OneState(mc) = tmp;
        foundState = &OneState(mc);
        return;
      }
    }
    mc->summFreq += (escFreq -= (escFreq >> 1));
    int n0 = (oldNs + 1) >> 1, n1 = (mc->numStats + 1) >> 1;
    if (n0 != n1) mc->stats = alloc.ShrinkUnits(mc->stats, n0, n1);
    foundState = Stats(mc);
  }

  See2Context* MakeEscFreq2(unsigned diff, uint32_t& scale) {
    Context* mc = minContext;
    if (mc->numStats != 256) {
      Context* suffix = Suffix(mc);
      unsigned suffixStats = suffix ? suffix->numStats : mc->numStats;
      See2Context* see = &see2[ns2Indx[diff - 1]][(diff < suffixStats - mc->numStats) +
                                                 2 * (mc->summFreq < 11 * mc->numStats) +
                                                 4 * (numMasked > diff)];
      if (gExp & 1024) fprintf(stderr, "see diff=%u row=%u col=%ld summ=%u shift=%u\n", diff, ns2Indx[diff-1], long(see - see2[ns2Indx[diff-1]]), see->summ, see->shift);
      scale = see->Mean();
      return see;
    }
    scale = 1;
    return &dummySee2;
  }

  uint16_t& BinSummFor(Context* mc) {
    State& rs = OneState(mc);
    Context* suffix = Suffix(mc);
    unsigned suffixStats = suffix ? suffix->numStats : 1;
    return binSumm[rs.freq - 1][prevSuccess + ns2BsIndx[suffixStats - 1]];
  }

  void BinHit(uint16_t& bs, State& rs) {
    foundState = &rs;
    rs.freq += (rs.freq < 128);
    bs = uint16_t(bs + kInterval - ((bs + 32) >> 7));
    prevSuccess = 1;
  }
  void BinMiss(uint16_t& bs, State& rs) {
    bs = uint16_t(bs - ((bs + 32) >> 7));
    initEsc = kExpEscape[bs >> 10];
    numMasked = 1;
    charMask[rs.symbol] = escCount;
    prevSuccess = 0;
    foundState = nullptr;
  }

  void Update1(State* p) {
    foundState = p;
    p->freq += 4;
    minContext->summFreq += 4;
    if (p[0].freq > p[-1].freq) {
      std::swap(p[0], p[-1]);
      foundState = --p;
      if (p->freq > kMaxFreq) Rescale();
    }
  }
  void Update2(State* p) {
    foundState = p;
    p->freq += 4;
    minContext->summFreq += 4;
    if (p->freq > kMaxFreq) Rescale();
    ++escCount;
  }

  // -- encoder side --
  void EncodeBinSymbol(int symbol) {
    State& rs = OneState(minContext);
    uint16_t& bs = BinSummFor(minContext);
    if (rs.symbol == symbol) {
      EncodeShift(0, bs);
      BinHit(bs, rs);
    } else {
      EncodeShift(bs, kBinScale);
      BinMiss(bs, rs);
    }
  }

  void EncodeSymbol1(int symbol) {
    Context* mc = minContext;
    State* p = Stats(mc);
    uint32_t scale = mc->summFreq;
    if (p->symbol == symbol) {
      prevSuccess = (2 * p->freq > scale);
      EncodeRange(0, p->freq, scale);
      foundState = p;
      p->freq += 4;
      mc->summFreq += 4;
      if (p->freq > kMaxFreq) Rescale();
      return;
    }
    prevSuccess = 0;
    uint32_t loCnt = p->freq;
    int i = mc->numStats - 1;
    while ((++p)->symbol != symbol) {
      loCnt += p->freq;
      if (--i == 0) {
        EncodeRange(loCnt, scale, scale);
        charMask[p->symbol] = escCount;
        i = (numMasked = mc->numStats) - 1;
        foundState = nullptr;
        do {
          charMask[(--p)->symbol] = escCount;
        } while (--i);
        return;
      }
    }
    EncodeRange(loCnt, loCnt + p->freq, scale);
    Update1(p);
  }

  void EncodeSymbol2(int symbol) {
    Context* mc = minContext;
    unsigned i = mc->numStats - numMasked;
    uint32_t scale;
    See2Context* see = MakeEscFreq2(i, scale);
    State* p = Stats(mc) - 1;
    uint32_t hiCnt = 0;
    do {
      do {
        ++p;
      } while (charMask[p->symbol] == escCount);
      hiCnt += p->freq;
      if (p->symbol == symbol) goto found;
      charMask[p->symbol] = escCount;
    } while (--i);
    scale += hiCnt;
    EncodeRange(hiCnt, scale, scale);
    see->summ = uint16_t(see->summ + scale);
    numMasked = mc->numStats;
    return;
  found : {
    uint32_t lowCount = hiCnt - p->freq, highCount = hiCnt;
    if (--i) {
      State* p1 = p;
      do {
        do {
          ++p1;
        } while (charMask[p1->symbol] == escCount);
        hiCnt += p1->freq;
      } while (--i);
    }
    scale += hiCnt;
    EncodeRange(lowCount, highCount, scale);
    see->Update();
    Update2(p);
  }
  }

  // -- decoder side --
  void DecodeBinSymbol() {
    State& rs = OneState(minContext);
    uint16_t& bs = BinSummFor(minContext);
    uint32_t cnt = (code - low) / (range >> kTotBits);
    if (gExp & 1024) fprintf(stderr, "bin count=%u bs=%u freq=%u prev=%d sufns=%u\n", cnt, bs, rs.freq, prevSuccess, Suffix(minContext)->numStats);
    if (GetShiftCount() < bs) {
      RemoveSubrange(0, bs);
      BinHit(bs, rs);
    } else {
      RemoveSubrange(bs, kBinScale);
      BinMiss(bs, rs);
    }
  }

  void DecodeSymbol1() {
    Context* mc = minContext;
    State* p = Stats(mc);
    uint32_t scale = mc->summFreq;
    uint32_t count = GetCount(scale);
    uint32_t hiCnt = p->freq;
    if (count < hiCnt) {
      prevSuccess = (2 * hiCnt > scale);
      RemoveSubrange(0, hiCnt);
      foundState = p;
      p->freq += 4;
      mc->summFreq += 4;
      if (p->freq > kMaxFreq) Rescale();
      return;
    }
    prevSuccess = 0;
    int i = mc->numStats - 1;
    while ((hiCnt += (++p)->freq) <= count) {
      if (--i == 0) {
        RemoveSubrange(hiCnt, scale);
        charMask[p->symbol] = escCount;
        i = (numMasked = mc->numStats) - 1;
        foundState = nullptr;
        do {
          charMask[(--p)->symbol] = escCount;
        } while (--i);
        return;
      }
    }
    RemoveSubrange(hiCnt - p->freq, hiCnt);
    Update1(p);
  }

  void DecodeSymbol2() {
    Context* mc = minContext;
    unsigned i = mc->numStats - numMasked;
    uint32_t scale;
    See2Context* see = MakeEscFreq2(i, scale);
    State* ps[256];
    State** pps = ps;
    State* p = Stats(mc) - 1;
    uint32_t hiCnt = 0;
    do {
      do {
        ++p;
      } while (charMask[p->symbol] == escCount);
      hiCnt += p->freq;
      *pps++ = p;
    } while (--i);
    scale += hiCnt;
    uint32_t count = GetCount(scale);
    p = *(pps = ps);
    if (count < hiCnt) {
      hiCnt = 0;
      while ((hiCnt += p->freq) <= count) p = *++pps;
      RemoveSubrange(hiCnt - p->freq, hiCnt);
      see->Update();
      Update2(p);
    } else {
      RemoveSubrange(hiCnt, scale);
      for (unsigned k = 0, diff = mc->numStats - numMasked; k < diff; ++k) charMask[ps[k]->symbol] = escCount;
      see->summ = uint16_t(see->summ + scale);
      numMasked = mc->numStats;
    }
  }

  // A fresh, empty unit: either a text unit (the symbol that follows is
  // written into it later) or a context still without states.
  Context* NewPlaceholder() {
    uint32_t ref = alloc.AllocContext();
    if (!ref) return nullptr;
    Context* c = Ctx(ref);
    c->numStats = 0;
    c->summFreq = 0;
    c->stats = 0;
    c->suffix = 0;
    return c;
  }

  Context* CreateChild(Context* parent, State* pStats, const State& first) {
    uint32_t ref = alloc.AllocContext();
    if (!ref) return nullptr;
    Context* c = Ctx(ref);
    c->numStats = 1;
    OneState(c) = first;
    c->suffix = Ref(parent);
    pStats->successor = ref;
    return c;
  }

  Context* CreateSuccessors(bool skip, State* p1) {
    State upState;
    Context* pc = minContext;
    uint32_t upBranch = foundState->successor;
    State* ps[kMaxOrder + 2];
    State** pps = ps;
    State* p;
    if (!skip) {
      *pps++ = foundState;
      if (!pc->suffix) goto no_loop;
    }
    if (p1) {
      p = p1;
      pc = Suffix(pc);
      goto loop_entry;
    }
    do {
      pc = Suffix(pc);
      if (pc->numStats != 1) {
        if ((p = Stats(pc))->symbol != foundState->symbol) {
          do {
            ++p;
          } while (p->symbol != foundState->symbol);
        }
      } else {
        p = &OneState(pc);
      }
    loop_entry:
      if (p->successor != upBranch) {
        if (!p->successor) return nullptr;
        pc = Ctx(p->successor);
        break;
      }
      if (pps == ps + kMaxOrder + 1) return nullptr;
      *pps++ = p;
    } while (pc->suffix);
  no_loop:
    if (pps == ps) return pc;
    {
      State& text = OneState(Ctx(upBranch));
      upState.symbol = text.symbol;
      upState.successor = text.successor;
    }
    if (pc->numStats != 1) {
      if ((p = Stats(pc))->symbol != upState.symbol) {
        do {
          ++p;
        } while (p->symbol != upState.symbol);
      }
      unsigned cf = p->freq - 1;
      unsigned s0 = pc->summFreq - pc->numStats - cf;
      upState.freq = uint8_t(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
      if (gExp & 1024) fprintf(stderr, "inherit cf=%u s0=%u summ=%u ns=%u -> %u (n=%d)\n", cf, s0, pc->summFreq, pc->numStats, upState.freq, int(pps-ps));
    } else {
      upState.freq = OneState(pc).freq;
      if (gExp & 1024) fprintf(stderr, "inherit binary -> %u\n", upState.freq);
    }
    do {
      pc = CreateChild(pc, *--pps, upState);
      if (!pc) return nullptr;
    } while (pps != ps);
    return pc;
  }

  bool IsText(uint32_t successor) const { return Ctx(successor)->numStats == 0; }

  void UpdateModel() {
    State fs = *foundState;
    State* p = nullptr;
    Context* pc;
    if (fs.freq < kMaxFreq / 4 && (pc = Suffix(minContext)) != nullptr) {
      if (pc->numStats != 1) {
        if ((p = Stats(pc))->symbol != fs.symbol) {
          do {
            ++p;
          } while (p->symbol != fs.symbol);
          if (!(experiment & 4) && p[0].freq >= p[-1].freq) {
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
    if (!orderFall) {
      Context* c = CreateSuccessors(true, p);
      if (!c) return Restart();
      foundState->successor = Ref(c);
      minContext = maxContext = c;
      return;
    }
    // Write the symbol into the text: the current text unit takes it and
    // links to a fresh one.
    Context* textUnit = pText;
    Context* next = NewPlaceholder();
    if (!next) return Restart();
    OneState(textUnit).symbol = fs.symbol;
    OneState(textUnit).successor = Ref(next);
    pText = next;
    uint32_t successor = Ref(next);
    if (fs.successor) {
      if (IsText(fs.successor)) {
        Context* c = CreateSuccessors(false, p);
        if (!c) return Restart();
        fs.successor = Ref(c);
      }
      if (!--orderFall) {
        successor = fs.successor;
        if (maxContext != minContext && !(experiment & 1)) { pText = textUnit; if (gExp & 1024) fprintf(stderr, "undo\n"); }
      }
    } else {
      foundState->successor = successor;
      fs.successor = Ref(minContext);
    }
    unsigned ns = minContext->numStats;
    unsigned s0 = minContext->summFreq - ns - (fs.freq - 1);
    for (pc = maxContext; pc != minContext; pc = Suffix(pc)) {
      unsigned ns1 = pc->numStats;
      unsigned cf, sf;
      if (ns1 != 1) {
        if ((ns1 & 1) == 0) {
          uint32_t moved = alloc.ExpandUnits(pc->stats, ns1 >> 1);
          if (!moved) return Restart();
          pc->stats = moved;
        }
        if (!(experiment & 128)) pc->summFreq += (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (pc->summFreq <= 8 * ns1));
      } else {
        uint32_t ref = alloc.AllocUnits(1);
        if (!ref) return Restart();
        State* st = St(ref);
        *st = OneState(pc);
        pc->stats = ref;
        if (st->freq < kMaxFreq / 4 - 1) st->freq += st->freq;
        else st->freq = kMaxFreq - 4;
        pc->summFreq = uint16_t(st->freq + initEsc + ((experiment & 256) ? (ns > 4) : (ns > 3)));
      }
      cf = 2 * fs.freq * (pc->summFreq + 6);
      sf = s0 + pc->summFreq;
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf) + (cf >= 4 * sf);
        pc->summFreq += 3;
      } else {
        cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
        pc->summFreq += cf;
      }
      State* np = Stats(pc) + ns1;
      np->successor = successor;
      np->symbol = fs.symbol;
      np->freq = uint8_t(cf);
      pc->numStats = uint16_t(ns1 + 1);
    }
    maxContext = minContext = Ctx(fs.successor);
  }

  void Restart() {
    RestartModel();
    escCount = 0;
  }

  void NextContext() {
    if (orderFall == 0 && foundState->successor && !IsText(foundState->successor)) {
      minContext = maxContext = Ctx(foundState->successor);
    } else {
      UpdateModel();
      if (escCount == 0) ClearMask();
    }
  }

  std::optional<size_t> Encode(std::span<const uint8_t> input, int order, std::span<uint8_t> output) {
    out = output.data();
    outSize = output.size();
    outPos = 0;
    failed = false;
    low = 0;
    range = 0xFFFFFFFFu;
    if (!StartModel(order)) return std::nullopt;
    size_t n = input.size();
    for (size_t pos = 0;; ++pos) {
      int c = pos < n ? input[pos] : -1;
      if (minContext->numStats != 1) EncodeSymbol1(c);
      else EncodeBinSymbol(c);
      while (!foundState) {
        EncNormalize();
        do {
          ++orderFall;
          minContext = Suffix(minContext);
          if (!minContext) goto stop;
        } while (minContext->numStats == numMasked);
        EncodeSymbol2(c);
      }
      if (gExp & 2048) fprintf(stderr, "epos %zu outPos %zu\n", pos, outPos);
      NextContext();
      EncNormalize();
      if (failed) return std::nullopt;
    }
  stop:
    Flush();
    if (failed) return std::nullopt;
    return outPos;
  }

  std::optional<size_t> Decode(std::span<const uint8_t> input, int order, std::span<uint8_t> output) {
    in = input.data();
    inSize = input.size();
    inPos = 0;
    failed = false;
    if (!StartModel(order)) return std::nullopt;
    DecInit();
    size_t produced = 0;
    for (;;) {
      if (minContext->numStats != 1) DecodeSymbol1();
      else DecodeBinSymbol();
      while (!foundState) {
        DecNormalize();
        do {
          ++orderFall;
          minContext = Suffix(minContext);
          if (!minContext) goto stop;
        } while (minContext->numStats == numMasked);
        DecodeSymbol2();
      }
      if (produced == output.size()) return std::nullopt;
      if (gExp & 1024) fprintf(stderr, "pos %zu sym '%c' orderFall=%d ns=%d\n", produced, foundState->symbol, orderFall, minContext->numStats);
      output[produced++] = foundState->symbol;
      debugProduced = produced;
      NextContext();
      DecNormalize();
      if (failed) return std::nullopt;
    }
  stop:
    if (failed) return std::nullopt;
    return produced;
  }
};

PpmdModel::PpmdModel() : impl_(new Impl) {}
PpmdModel::~PpmdModel() { delete impl_; }

std::optional<size_t> PpmdModel::Encode(std::span<const uint8_t> input, int maxOrder, uint32_t memoryMb,
                                        std::span<uint8_t> output) {
  if (maxOrder < kMinOrder || maxOrder > kMaxOrder || memoryMb < 1 || memoryMb > kMaxMemoryMb) return std::nullopt;
  if (!impl_->alloc.Allocate(memoryMb << 20)) return std::nullopt;
  impl_->base = impl_->alloc.Base();
  impl_->experiment = experiment; gExp = experiment;
  return impl_->Encode(input, maxOrder, output);
}

std::optional<size_t> PpmdModel::Decode(std::span<const uint8_t> input, int maxOrder, uint32_t memoryMb,
                                        std::span<uint8_t> output) {
  if (maxOrder < kMinOrder || maxOrder > kMaxOrder || memoryMb < 1 || memoryMb > kMaxMemoryMb) return std::nullopt;
  if (!impl_->alloc.Allocate(memoryMb << 20)) return std::nullopt;
  impl_->base = impl_->alloc.Base();
  impl_->experiment = experiment; gExp = experiment;
  auto r = impl_->Decode(input, maxOrder, output);
  debugProduced = impl_->debugProduced;
  return r;
}

}  // namespace hf::ppmd
