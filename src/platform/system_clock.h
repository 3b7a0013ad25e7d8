// Time and memory as the engines ask for them: the millisecond tick count,
// the performance counter, FILETIME values, and available physical memory.
//
// - GetTickCount: milliseconds of the coarse monotonic clock
//   (CLOCK_MONOTONIC_COARSE: it does not jump with the wall clock and steps
//   every few milliseconds, as Windows' tick count does, for a fraction of
//   the cost of a precise reading), cut to 32 bits so it wraps after 49.7
//   days as Windows' tick count does; compare ticks by subtraction.
//   GetTickCount64 does not wrap.
// - QueryPerformanceCounter counts nanoseconds of the precise monotonic clock;
//   QueryPerformanceFrequency is therefore 1 000 000 000.
// - FILETIME: 100-nanosecond intervals since 1 January 1601, UTC.
// - Local time: the calendar date and time of the machine's time zone, as the
//   date-time values of the engines and the program hold them (Now, Today).
// - AvailablePhysicalMemory: what the kernel estimates can be taken without
//   swapping ("MemAvailable" in /proc/meminfo; free pages where that line is
//   missing). AvailablePhysicalMemory32 caps it at 2 GiB - 1, the most a
//   32-bit program was told, for sizing rules written with that in mind.
// All functions are thread-safe.
#pragma once

#include <cstdint>
#include <optional>

#include "common/date_time.h"

namespace hf {

uint32_t GetTickCount();
uint64_t GetTickCount64();
int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();

constexpr int64_t kFileTimeUnixEpoch = 116444736000000000;  // 1970-01-01 as a FILETIME
uint64_t FileTimeNow();
uint64_t UnixToFileTime(int64_t seconds, int64_t nanoseconds);
// Seconds since 1970 (floor) and the remaining nanoseconds.
void FileTimeToUnix(uint64_t fileTime, int64_t& seconds, int64_t& nanoseconds);

// A UTC FILETIME as the local calendar date and time (seconds truncated, no
// milliseconds); nothing when the time zone cannot place it.
std::optional<CalendarDateTime> FileTimeToLocalTime(uint64_t fileTime);
// The local date and time now, to the millisecond, and today's local date at
// midnight.
TDateTime Now();
TDateTime Today();

uint64_t AvailablePhysicalMemory();
uint32_t AvailablePhysicalMemory32();

}  // namespace hf
