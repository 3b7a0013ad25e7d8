/*
 * Keeps a two-bit verdict per record number and combines it with the record callback and the
 * range. The stored verdict covers the expression alone, so Passes runs the record callback again
 * on each call.
 */
#include "minitable/filter_list.h"

#include "minitable/mtb_errors.h"

namespace hf {

void TFilterList::Size(int32_t records) {
  size_t need = size_t(records < 0 ? 0 : records) / 4 + 1;
  if (bits_.size() < need) bits_.resize(size_t(need * 1.2) + 1, 0);
}

void TFilterList::Clear() {
  bits_.clear();
  passCount_ = 0;
}

TFilterList::State TFilterList::Get(int32_t n) const {
  if (n < 0 || size_t(n) / 4 >= bits_.size()) return kUnknown;
  return State((bits_[size_t(n) / 4] >> (2 * (n % 4))) & 3);
}

void TFilterList::Set(int32_t n, State s) {
  if (n < 0) return;
  if (size_t(n) / 4 >= bits_.size()) Size(n + 1);
  uint8_t& b = bits_[size_t(n) / 4];
  int shift = 2 * (n % 4);
  // For n = 6 the byte is 1 and the shift 4, so bits 4 and 5 are replaced and the byte's other
  // three records stay unchanged.
  b = uint8_t((b & ~(3 << shift)) | (int(s) << shift));
}

bool TFilterList::EvaluateAndRecord(int32_t n, const uint8_t* image, bool inRange) {
  bool e = expressionActive_ ? expression_(image) : true;
  bool a = (inRange && e) ? RecordCallback(image) : false;
  Set(n, e ? kPasses : kFails);
  if (e && a) ++passCount_;
  return e && a && inRange;
}

bool TFilterList::Passes(int32_t n, const uint8_t* image) {
  State s = Get(n);
  if (s == kUnknown) throw EViduDoDBError(mtb_text::kTableCorrupt);
  if (s == kFails) return false;
  return RecordCallback(image);
}

}  // namespace hf
