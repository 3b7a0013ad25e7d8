#include "container/dir_entry.h"

#include <time.h>

namespace hf {

namespace {
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;
constexpr uint64_t kTicksPerSecond = 10000000ULL;
}  // namespace

uint64_t CfsFileTimeNow() {
  time_t now = time(nullptr);
  now -= now % 2;  // local and UTC seconds share their parity
  return uint64_t(now) * kTicksPerSecond + kUnixEpochAsFileTime;
}

int64_t FileTimeToUnix(uint64_t fileTime) {
  return (int64_t(fileTime) - int64_t(kUnixEpochAsFileTime)) / int64_t(kTicksPerSecond);
}

int32_t FileTimeToLocalDosDateTime(uint64_t fileTime) {
  time_t t = time_t(FileTimeToUnix(fileTime));
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr || local.tm_year < 80 || local.tm_year > 207) return 0x00210000;
  uint32_t date = uint32_t((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  uint32_t timeOfDay = uint32_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return int32_t(date << 16 | timeOfDay);
}

uint8_t AnsiLowerByte(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return uint8_t(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return uint8_t(c + 32);
  switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
    default: return c;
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
    uint8_t x = AnsiLowerByte(uint8_t(a[i])), y = AnsiLowerByte(uint8_t(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace hf
