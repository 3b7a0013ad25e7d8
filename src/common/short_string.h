// Length-prefixed names (ShortString[n]): one length byte followed by n bytes
// of code-page characters. Both engines store names this way; the field takes
// n + 1 bytes. Bytes after the length are undefined on disk and written as zero.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace hf {

// Reads a ShortString[capacity] from the first capacity + 1 bytes of `field`.
// Throws EConvertError when the length byte exceeds the capacity or the field
// is too small.
std::string ReadShortString(std::span<const uint8_t> field, size_t capacity);

// Writes `text` as ShortString[capacity] into the first capacity + 1 bytes of
// `field`, zero-filling the rest. Throws EConvertError when the text is longer
// than the capacity (or than 255) or the field is too small.
void WriteShortString(std::span<uint8_t> field, size_t capacity, std::string_view text);

}  // namespace hf
