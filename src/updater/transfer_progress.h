// How a transfer reports its progress: each loop over a table sets the range
// once and then the position of every record it visits (zero-based). The
// update run draws it; tests and the command-line tool record or ignore it.
#pragma once

#include <functional>

namespace hf {

struct TransferProgress {
  std::function<void(int minimum, int maximum)> setRange;  // may be empty
  std::function<void(int position)> setPosition;           // may be empty

  void Range(int minimum, int maximum) const {
    if (setRange) setRange(minimum, maximum);
  }
  void Position(int position) const {
    if (setPosition) setPosition(position);
  }
};

}  // namespace hf
