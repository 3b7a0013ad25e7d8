/*
 * Converts between std::string and a fixed field of one length byte followed by the characters;
 * both directions finish their checks before copying, so a rejected write leaves the field
 * unchanged.
 */
#include "common/short_string.h"

#include <algorithm>
#include <cstring>

#include "common/exception.h"

namespace hf {

std::string ReadShortString(std::span<const uint8_t> field, size_t capacity) {
  if (capacity > 255 || field.size() < capacity + 1)
    throw EConvertError("ShortString field of " + std::to_string(field.size()) + " bytes is too small");
  size_t length = field[0];
  // The length byte can hold up to 255 whatever the capacity, so it is checked before it sizes the
  // copy.
  if (length > capacity)
    throw EConvertError("ShortString length " + std::to_string(length) + " exceeds its size " +
                        std::to_string(capacity));
  return std::string(reinterpret_cast<const char*>(field.data() + 1), length);
}

void WriteShortString(std::span<uint8_t> field, size_t capacity, std::string_view text) {
  if (capacity > 255 || field.size() < capacity + 1)
    throw EConvertError("ShortString field of " + std::to_string(field.size()) + " bytes is too small");
  if (text.size() > capacity)
    throw EConvertError("Text of " + std::to_string(text.size()) + " characters does not fit a ShortString[" +
                        std::to_string(capacity) + "]");
  field[0] = uint8_t(text.size());
  std::memcpy(field.data() + 1, text.data(), text.size());
  // For "abc" with capacity 8, bytes 4 to 8 become zero, leaving no remains of an earlier value.
  std::fill(field.begin() + 1 + long(text.size()), field.begin() + 1 + long(capacity), uint8_t(0));
}

}  // namespace hf
