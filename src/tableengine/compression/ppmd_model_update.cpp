// PpmdModel: building the model: the start state, restarts when the memory
// runs out, new contexts and symbols after each byte, and rescaled frequencies.
#include <utility>

#include "tableengine/compression/ppmd_model.h"
#include "tableengine/compression/ppmd_model_internal.h"

namespace hf::ppmd {

Context* PpmdModel::Impl::NewPlaceholder() {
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
bool PpmdModel::Impl::RestartModel() {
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
void PpmdModel::Impl::Restart() {
  CheckModel(false);
  ++restarts_;
  if (!RestartModel()) failed_ = true;
}

void PpmdModel::Impl::Rescale() {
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

// The state of `symbol` in `pc`, which holds it.
State* PpmdModel::Impl::FindState(Context* pc, uint8_t symbol) {
  if (pc->numStats == 1) return &OneState(pc);
  State* p = Stats(pc);
  while (p->symbol != symbol) ++p;
  return p;
}

Context* PpmdModel::Impl::CreateChild(Context* parent, State* pStats, const State& first) {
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
Context* PpmdModel::Impl::CreateSuccessors(bool skip, State* p1, bool toMaxOrder) {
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
bool PpmdModel::Impl::AddSymbol(Context* pc, const State& fs, unsigned ns, unsigned s0, uint32_t successor) {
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
    if (s->freq < kMaxFreq / 4 - 1)
      s->freq += s->freq;
    else
      s->freq = kMaxFreq - 4;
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
bool PpmdModel::Impl::AddSymbols(const State& fs, unsigned ns, unsigned s0, uint32_t successor) {
  for (Context* pc = maxContext_; pc != minContext_; pc = Suffix(pc))
    if (!AddSymbol(pc, fs, ns, s0, successor)) return false;
  return true;
}

void PpmdModel::Impl::UpdateModel() {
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

}  // namespace hf::ppmd
