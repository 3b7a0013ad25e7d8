// What the files of TMiniTable share and nothing else needs: the size of a
// bookmark and the bytes a record buffer holds after the record.
#pragma once

namespace hf {

inline constexpr int kBookmarkSize = 8;
inline constexpr int kBufferExtra = 1 + 16;  // spare byte, then position, flags and bookmark

}  // namespace hf
