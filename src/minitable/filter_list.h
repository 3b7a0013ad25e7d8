// TFilterList: the per-record filter state of an open table while filtering is
// on. Two bits per record number (record n in byte n / 4, bits 2 x (n mod 4)):
// 0 not yet evaluated, 1 passes the expression, 2 fails it. Also the number of
// records that pass both filters and the two callbacks into the dataset (the
// Filter expression and the OnFilterRecord event). Owned by TmtbDBEng.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace hf {

// Receives a record image; true when the record passes.
using TRecordFilter = std::function<bool(const uint8_t* image)>;

class TFilterList {
 public:
  enum State : uint8_t { kUnknown = 0, kPasses = 1, kFails = 2 };

  void SetCallbacks(TRecordFilter expression, TRecordFilter onFilterRecord) {
    expression_ = std::move(expression);
    onFilterRecord_ = std::move(onFilterRecord);
  }
  void SetActive(bool onFilterRecordActive, bool expressionActive) {
    recordActive_ = onFilterRecordActive && onFilterRecord_ != nullptr;
    expressionActive_ = expressionActive && expression_ != nullptr;
  }
  bool AnyActive() const { return recordActive_ || expressionActive_; }
  bool RecordFilterActive() const { return recordActive_; }

  // Sizes the state array for `records` record numbers (new bytes are zero).
  void Size(int32_t records);
  void Clear();
  State Get(int32_t n) const;
  void Set(int32_t n, State s);
  void Forget(int32_t n) { Set(n, kUnknown); }

  int32_t PassCount() const { return passCount_; }
  void SetPassCount(int32_t c) { passCount_ = c; }
  void CountOne() { ++passCount_; }

  // Evaluate-and-record for record n; returns whether it passes both filters
  // and lies in the range.
  bool EvaluateAndRecord(int32_t n, const uint8_t* image, bool inRange);
  // Whether an evaluated record passes (OnFilterRecord runs again each time).
  // Throws when the record was never evaluated.
  bool Passes(int32_t n, const uint8_t* image);
  bool RecordCallback(const uint8_t* image) const { return recordActive_ ? onFilterRecord_(image) : true; }

 private:
  std::vector<uint8_t> bits_;
  int32_t passCount_ = 0;
  TRecordFilter expression_;
  TRecordFilter onFilterRecord_;
  bool recordActive_ = false;
  bool expressionActive_ = false;
};

}  // namespace hf
