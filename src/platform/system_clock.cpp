/*
 * Converts the kernel's clock and memory figures into the units callers expect. FileTimeNow and
 * FileTimeToLocalTime go through the FILETIME conversions, while Now reads the wall clock directly
 * to keep its milliseconds. Now and FileTimeToLocalTime share LocalTime for the time zone step.
 */
#include "platform/system_clock.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

namespace hf {
namespace {

int64_t MonotonicNanoseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

uint64_t GetTickCount64() {
  // A tick count only needs millisecond steps (Windows advances it every
  // 10-16 ms); the coarse clock gives them without reading the time source.
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}
uint32_t GetTickCount() {
  return uint32_t(GetTickCount64());
}
int64_t QueryPerformanceCounter() {
  return MonotonicNanoseconds();
}
int64_t QueryPerformanceFrequency() {
  return 1000000000;
}

uint64_t UnixToFileTime(int64_t seconds, int64_t nanoseconds) {
  return uint64_t(kFileTimeUnixEpoch + seconds * 10000000 + nanoseconds / 100);
}

void FileTimeToUnix(uint64_t fileTime, int64_t& seconds, int64_t& nanoseconds) {
  int64_t ticks = int64_t(fileTime) - kFileTimeUnixEpoch;
  seconds = ticks / 10000000;
  int64_t rest = ticks % 10000000;
  // Division truncates toward zero, so times before 1970 are corrected to the floor: -1 tick gives
  // second 0 and rest -1, which becomes second -1 and 999999900 ns.
  if (rest < 0) {
    rest += 10000000;
    --seconds;
  }
  nanoseconds = rest * 100;
}

uint64_t FileTimeNow() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return UnixToFileTime(ts.tv_sec, ts.tv_nsec);
}

namespace {

std::optional<CalendarDateTime> LocalTime(int64_t unixSeconds, int millisecond) {
  time_t t = time_t(unixSeconds);
  tm local{};
  if (localtime_r(&t, &local) == nullptr) return std::nullopt;
  // A leap second reads as the last second of its minute.
  return CalendarDateTime{local.tm_year + 1900, local.tm_mon + 1,           local.tm_mday, local.tm_hour,
                          local.tm_min,         std::min(local.tm_sec, 59), millisecond};
}

}  // namespace

std::optional<CalendarDateTime> FileTimeToLocalTime(uint64_t fileTime) {
  int64_t seconds = 0, nanoseconds = 0;
  FileTimeToUnix(fileTime, seconds, nanoseconds);
  return LocalTime(seconds, 0);
}

TDateTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::optional<CalendarDateTime> c = LocalTime(ts.tv_sec, int(ts.tv_nsec / 1'000'000));
  return c ? EncodeDateTime(*c) : 0;
}

TDateTime Today() {
  // The whole part of the value is the day and the fraction is the time of day, so truncating
  // leaves midnight.
  return std::trunc(Now());
}

uint64_t AvailablePhysicalMemory() {
  std::ifstream in("/proc/meminfo");
  std::string name;
  uint64_t kib = 0;
  std::string unit;
  // The unit is read off with the rest of the line. A line without a number after its name ends
  // the loop and leads to the sysconf fallback.
  while (in >> name >> kib) {
    std::getline(in, unit);
    if (name == "MemAvailable:") return kib * 1024;
  }
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long size = sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) : 0;
}

uint32_t AvailablePhysicalMemory32() {
  // The cap is applied in 64 bits before the cast; casting 4 GiB first would give 0.
  return uint32_t(std::min<uint64_t>(AvailablePhysicalMemory(), 0x7FFFFFFF));
}

}  // namespace hf
