// PpmdModel: coding a stream, symbol by symbol: the loops of Encode and
// Decode, a symbol coded in its context, and the move to the next context.
#include "tableengine/compression/ppmd_model.h"

#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "tableengine/compression/ppmd_model_internal.h"

namespace hf::ppmd {

PpmdModel::Impl::Impl() {
  for (int i = 0; i < 256; ++i) {
    int n = i + 1;  // symbols in the suffix context
    // The values are even so that BinSummFor can add prevSuccess_ (0 or 1) without reaching the
    // next group: 3 symbols give 4, 7 to 50 give 12, more give 14.
    ns2BsIndx_[i] = uint8_t(n <= 6 ? 2 * (n - 1) : n <= 50 ? 12 : 14);
    int row;
    if (i < 4)
      row = i;
    else if (i < 12)
      row = 4 + (i - 4) / 2;
    else if (i < 44)
      row = 8 + (i - 12) / 4;
    else
      row = 16 + (i - 44) / 8;
    // Rows widen as the count grows: i = 3 has row 3 to itself, while i = 255 lands in row 16 +
    // 211 / 8 = 42, the last one.
    ns2Indx_[i] = uint8_t(row);
  }
  dummySee2_.summ = 0;
  dummySee2_.shift = kPeriodBits;
  dummySee2_.count = 64;
}

// Must succeed before Encode or Decode runs. It restarts the model each time, so both sides begin
// from the same state, and it rejects bad parameters before the megabyte count is shifted into
// bytes.
bool PpmdModel::Impl::Prepare(int maxOrder, uint32_t memoryMb) {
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

// Codes each byte in the current context and, while that ends in an escape, moves to shorter
// contexts until one holds it. Empty input still codes the end mark.
std::optional<size_t> PpmdModel::Impl::Encode(std::span<const uint8_t> input, std::span<uint8_t> output) {
  out_ = output.data();
  outSize_ = output.size();
  outPos_ = 0;
  failed_ = false;
  low_ = 0;
  range_ = 0xFFFFFFFFu;
  for (size_t pos = 0;; ++pos) {
    int c = pos < input.size() ? input[pos] : -1;  // -1 matches no symbol: the end mark
    if (minContext_->numStats != 1)
      EncodeSymbol1(c);
    else
      EncodeBinSymbol(c);
    while (!foundState_) {
      EncNormalize();
      // A suffix with no more symbols than are already masked offers nothing new, so it is passed
      // without coding an escape. This also keeps diff at 1 or more in MakeEscFreq2, which indexes
      // with diff - 1.
      do {
        ++orderFall_;
        minContext_ = Suffix(minContext_);
        // The end mark escapes from every context, so running out of suffixes is what finishes the
        // stream.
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

// Mirrors Encode: the model updates must happen in the same order, or the two models drift apart
// and later symbols decode wrongly. No length is stored; an escape out of the last context ends
// the output.
std::optional<size_t> PpmdModel::Impl::Decode(std::span<const uint8_t> input, std::span<uint8_t> output) {
  in_ = input.data();
  inSize_ = input.size();
  inPos_ = 0;
  failed_ = false;
  DecInit();
  size_t produced = 0;
  for (;;) {
    if (minContext_->numStats != 1)
      DecodeSymbol1();
    else
      DecodeBinSymbol();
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
    // Tested only once a further symbol has been decoded, so a result that fills the output
    // exactly still succeeds.
    if (produced == output.size()) return std::nullopt;
    output[produced++] = foundState_->symbol;
    NextContext();
    DecNormalize();
    if (failed_) return std::nullopt;
  }
}

// Picks the adaptive escape estimate and returns its weight in scale, to which the callers add the
// unmasked frequencies. With 10 symbols, 6 masked, a suffix of 20 and summFreq 100, diff is 4: the
// row is ns2Indx_[3] = 3 and the column 1 + 2 + 4 = 7.
See2Context* PpmdModel::Impl::MakeEscFreq2(unsigned diff, uint32_t& scale) {
  Context* mc = minContext_;
  if (mc->numStats != 256) {
    Context* suffix = Suffix(mc);
    unsigned suffixStats = suffix ? suffix->numStats : mc->numStats;
    See2Context* see =
        &see2_[ns2Indx_[diff - 1]][(diff < suffixStats - mc->numStats) +
                                   2 * (mc->summFreq < 11 * mc->numStats) + 4 * (numMasked_ > diff)];
    scale = see->Mean();
    return see;
  }
  // A context of 256 symbols holds every byte value, so only the end mark escapes from it and the
  // smallest weight is enough.
  scale = 1;
  return &dummySee2_;
}

uint16_t& PpmdModel::Impl::BinSummFor(Context* mc) {
  State& rs = OneState(mc);
  Context* suffix = Suffix(mc);
  unsigned suffixStats = suffix ? suffix->numStats : 1;
  // Returned by reference so that BinHit and BinMiss adapt the same cell. A suffix of 3 symbols
  // after a success uses column 4 + 1 = 5.
  return binSumm_[rs.freq - 1][prevSuccess_ + ns2BsIndx_[suffixStats - 1]];
}

void PpmdModel::Impl::BinHit(uint16_t& bs, State& rs) {
  foundState_ = &rs;
  rs.freq += (rs.freq < 128);
  bs = uint16_t(bs + kInterval - ((bs + 32) >> 7));
  prevSuccess_ = 1;
}

void PpmdModel::Impl::BinMiss(uint16_t& bs, State& rs) {
  // Lowers the hit probability by about 1/128: 6400 loses 6432 >> 7 = 50 and becomes 6350.
  bs = uint16_t(bs - ((bs + 32) >> 7));
  initEsc_ = kExpEscape[bs >> 10];
  numMasked_ = 1;
  charMask_[rs.symbol] = kMasked;
  prevSuccess_ = 0;
  foundState_ = nullptr;
}

// The first state has no neighbour to swap with, so this is Update1 without the move.
void PpmdModel::Impl::FirstHit(Context* mc, State* p) {
  foundState_ = p;
  p->freq += 4;
  mc->summFreq += 4;
  if (p->freq > kMaxFreq) Rescale();
}

void PpmdModel::Impl::Update1(State* p) {
  foundState_ = p;
  p->freq += 4;
  minContext_->summFreq += 4;
  // Moves a symbol forward one place once it outgrows its neighbour, so frequent symbols are found
  // sooner. foundState_ has to follow the swap. While the neighbour stays within kMaxFreq, a count
  // above that limit is also above the neighbour's, so the limit is tested only here.
  if (p[0].freq > p[-1].freq) {
    std::swap(p[0], p[-1]);
    foundState_ = --p;
    if (p->freq > kMaxFreq) Rescale();
  }
}

void PpmdModel::Impl::Update2(State* p) {
  foundState_ = p;
  p->freq += 4;
  minContext_->summFreq += 4;
  if (p->freq > kMaxFreq) Rescale();
  // This update follows an escape, so symbols are still masked; they must count again for the next
  // byte.
  ClearMask();
}

void PpmdModel::Impl::MaskAll(Context* mc, State* last) {
  numMasked_ = mc->numStats;
  foundState_ = nullptr;
  for (State* p = Stats(mc); p <= last; ++p) charMask_[p->symbol] = kMasked;
}

void PpmdModel::Impl::EncodeBinSymbol(int symbol) {
  State& rs = OneState(minContext_);
  uint16_t& bs = BinSummFor(minContext_);
  if (rs.symbol == symbol) {
    // The range is coded before BinHit or BinMiss changes bs, because the decoder has only the old
    // value when it reads the symbol.
    EncodeShift(0, bs);
    BinHit(bs, rs);
  } else {
    EncodeShift(bs, kBinScale);
    BinMiss(bs, rs);
  }
}

void PpmdModel::Impl::EncodeSymbol1(int symbol) {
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
  // Each symbol owns a range as wide as its frequency, and the escape gets the rest of summFreq.
  // With frequencies 5, 3, 2 and summFreq 12, the third symbol is coded as 8 to 10 and the escape
  // as 10 to 12.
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
void PpmdModel::Impl::EncodeSymbol2(int symbol) {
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
  // scale held the escape weight and now becomes the total. With frequencies 4 (masked), 3, 2 and
  // weight 2, the total is 7, the last symbol takes 3 to 5 and the escape 5 to 7.
  scale += hiCnt;
  if (found) {
    EncodeRange(lowCount, lowCount + found->freq, scale);
    see->Update();
    Update2(found);
    return;
  }
  EncodeRange(hiCnt, scale, scale);
  // An escape adds the total to the estimate's sum, whereas a hit goes through Update;
  // DecodeSymbol2 must do exactly the same.
  see->summ = uint16_t(see->summ + scale);
  numMasked_ = mc->numStats;
  for (p = Stats(mc); p != end; ++p) charMask_[p->symbol] = kMasked;
}

void PpmdModel::Impl::DecodeBinSymbol() {
  State& rs = OneState(minContext_);
  uint16_t& bs = BinSummFor(minContext_);
  // A count below bs falls in the part EncodeBinSymbol gives to the hit; the rest up to kBinScale
  // is the escape.
  if (GetShiftCount() < bs) {
    RemoveSubrange(0, bs);
    BinHit(bs, rs);
  } else {
    RemoveSubrange(bs, kBinScale);
    BinMiss(bs, rs);
  }
}

void PpmdModel::Impl::DecodeSymbol1() {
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
  // Adds frequencies until the sum passes count. With 5, 3, 2 and summFreq 12, count 8 stops at
  // sum 10, the third symbol; count 11 passes all three and is the escape.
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

void PpmdModel::Impl::DecodeSymbol2() {
  Context* mc = minContext_;
  unsigned diff = mc->numStats - numMasked_;
  uint32_t scale;
  See2Context* see = MakeEscFreq2(diff, scale);
  State* p = Stats(mc);
  State* end = p + mc->numStats;
  uint32_t hiCnt = 0;
  // The total has to be known before GetCount can scale the code value, so the states are summed
  // once here and searched in a second pass.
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

// Runs after each coded symbol, in both directions, with foundState_ set.
void PpmdModel::Impl::NextContext() {
#ifndef NDEBUG
  CheckContext(minContext_);
  ++bytesSinceStart_;
  if ((bytesSinceStart_ & (bytesSinceStart_ - 1)) == 0 || bytesSinceStart_ % 65536 == 0) CheckModel(true);
#endif
  // The next context is usually the found symbol's successor: start
  // fetching it while the model is updated.
  __builtin_prefetch(Ctx(foundState_->successor));
  // Prefetches are hints that do not fault, so a successor or suffix of 0 does no harm here.
  __builtin_prefetch(base_ + minContext_->suffix);
  // With no fall in order and a real context as successor, the model moves straight there; a
  // missing or placeholder successor needs UpdateModel.
  if (orderFall_ == 0 && foundState_->successor && !IsPlaceholder(foundState_->successor)) {
    minContext_ = maxContext_ = Ctx(foundState_->successor);
    return;
  }
  UpdateModel();
}

PpmdModel::PpmdModel() : impl_(std::make_unique<Impl>()) {}
PpmdModel::~PpmdModel() = default;

// Each call starts from a fresh model, so one object can code many independent chunks. Bad
// parameters, failed allocation and too little output room all give nullopt.
std::optional<size_t> PpmdModel::Encode(std::span<const uint8_t> input, int maxOrder, uint32_t memoryMb,
                                        std::span<uint8_t> output) {
  if (!impl_->Prepare(maxOrder, memoryMb)) return std::nullopt;
  return impl_->Encode(input, output);
}

// Counted from the last Prepare that got its memory, not over the life of the object.
size_t PpmdModel::Restarts() const {
  return impl_->Restarts();
}

// The order and memory size must be those used for encoding, since both shape the model.
std::optional<size_t> PpmdModel::Decode(std::span<const uint8_t> input, int maxOrder, uint32_t memoryMb,
                                        std::span<uint8_t> output) {
  if (!impl_->Prepare(maxOrder, memoryMb)) return std::nullopt;
  return impl_->Decode(input, output);
}

}  // namespace hf::ppmd
