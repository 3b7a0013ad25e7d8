// What a transfer did to an edition: how many issue entries overwrote a
// matched edition entry and how many were appended as new ones. Entries
// matched but not newer count in neither. The update run adds them up per
// edition for its report.
#pragma once

namespace hf {

struct TransferCounts {
  int changed = 0;   // matched entries overwritten
  int appended = 0;  // new entries

  TransferCounts& operator+=(const TransferCounts& other) {
    changed += other.changed;
    appended += other.appended;
    return *this;
  }
};

}  // namespace hf
