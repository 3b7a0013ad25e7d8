/*
 * Turns clock times into the stored 2-second UTC form and into local DOS date words, and folds and
 * compares Windows-1252 names byte by byte; the functions share no state.
 */
#include "container/dir_entry.h"

#include <optional>

#include "platform/system_clock.h"

namespace hf {

uint64_t CfsFileTimeNow() {
  // 1601 lies an even number of seconds before 1970, and local and UTC seconds
  // share their parity, so whole FILETIME seconds cut to even stay even locally.
  constexpr uint64_t kTwoSeconds = 20000000;
  uint64_t now = FileTimeNow();
  return now - now % kTwoSeconds;
}

int32_t FileTimeToLocalDosDateTime(uint64_t fileTime) {
  std::optional<CalendarDateTime> local = FileTimeToLocalTime(fileTime);
  // 0x00210000 is month 1 << 5 | day 1 in the high word, 1980-01-01; a failed conversion gets it
  // too. 2107 is the last year because 2107 - 1980 = 127 fills the seven year bits.
  if (!local || local->year < 1980 || local->year > 2107) return 0x00210000;
  uint32_t date = uint32_t((local->year - 1980) << 9 | local->month << 5 | local->day);
  uint32_t timeOfDay = uint32_t(local->hour << 11 | local->minute << 5 | local->second / 2);
  return int32_t(date << 16 | timeOfDay);
}

uint8_t AnsiLowerByte(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return uint8_t(c + 32);
  // 0xD7 is the multiplication sign, which has no lower case.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return uint8_t(c + 32);
  switch (c) {
    case 0x8A:
      return 0x9A;
    case 0x8C:
      return 0x9C;
    case 0x8E:
      return 0x9E;
    case 0x9F:
      return 0xFF;
    default:
      return c;
  }
}

std::string AnsiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(AnsiLowerByte(uint8_t(c)));
  return out;
}

int AnsiCompareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Bytes compare unsigned, so 0xE9 sorts after 'z'.
    uint8_t x = AnsiLowerByte(uint8_t(a[i])), y = AnsiLowerByte(uint8_t(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace hf
