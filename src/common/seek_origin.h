// Where a seek counts its offset from. Every seek in the system takes the
// offset first and this origin second:
//
//   file.Seek(-12, SeekOrigin::kEnd);  // twelve bytes before the end
#pragma once

namespace hf {

enum class SeekOrigin {
  kBegin,    // from the first byte
  kCurrent,  // from the current position
  kEnd,      // from the end (the size)
};

}  // namespace hf
