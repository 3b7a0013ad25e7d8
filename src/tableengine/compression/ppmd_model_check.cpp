// PpmdModel: the checks of the model's invariants that debug builds make.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "tableengine/compression/ppmd_model.h"
#include "tableengine/compression/ppmd_model_internal.h"

namespace hf::ppmd {

#ifndef NDEBUG

// Debug builds check the model's own invariants: the context a byte was
// found in after every byte, the whole model at powers of two and every
// 64K bytes, before every restart and at the end of every stream.
void PpmdModel::Impl::CheckFailed(const char* what) {
  std::fprintf(stderr, "PPMd model check failed: %s\n", what);
  std::abort();
}

// A context of two or more symbols holds distinct symbols with non-zero
// frequencies whose sum stays below SummFreq (the rest is the escape's);
// a binary one a frequency of 1 to 128.
void PpmdModel::Impl::CheckContext(Context* c) const {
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
void PpmdModel::Impl::CheckModel(bool suffixesComplete) {
  std::vector<uint8_t> live(alloc_.HandedOutUnits());
  auto markUnits = [&](uint32_t offset, uint32_t units) {
    if (offset % kUnitSize || offset == 0 || offset / kUnitSize + units > alloc_.End() / kUnitSize)
      CheckFailed("a reference outside the heap");
    for (uint32_t k = 0; k < units; ++k) {
      std::optional<uint32_t> u = alloc_.HandedOutIndex(offset + k * kUnitSize);
      if (!u) CheckFailed("a unit in use lies in the reserve or in the gap");
      if (live[*u]) CheckFailed("two owners for one unit");
      live[*u] = 1;
    }
  };
  std::vector<uint32_t> pending;
  auto visit = [&](uint32_t ref) {
    uint32_t offset = ref & ~kPlaceholderTag;
    if (offset % kUnitSize || offset == 0 || offset >= alloc_.End())
      CheckFailed("a successor outside the heap");
    if (!(ref & kPlaceholderTag) && Ctx(ref)->numStats == 0)
      CheckFailed("an untagged reference to a placeholder");
    std::optional<uint32_t> u = alloc_.HandedOutIndex(offset);
    if (u && live[*u]) return;  // contexts have several referrers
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
      if (stats[i].successor)
        visit(stats[i].successor);
      else if (c != root)
        CheckFailed("a state above order 0 without a successor");
    }
  }
  alloc_.CheckHeap(std::move(live));
}

#endif  // NDEBUG

}  // namespace hf::ppmd
