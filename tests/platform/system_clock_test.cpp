/*
 * Checks the tick counters, the conversions between Unix time, file time and local time, the
 * memory figures and the CriticalSection lock. The clock and memory checks run against the live
 * system, so their limits leave room for coarse steps and for change between two calls. The lock
 * test sets a second thread against the main one.
 */
#include "platform/system_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "platform/critical_section.h"
#include "platform/file.h"

namespace hf {
namespace {

TEST(SystemClock, TicksAdvanceWithTimeAndFileTimesConvert) {
  uint64_t t0 = GetTickCount64();
  int64_t p0 = QueryPerformanceCounter();
  SleepMilliseconds(30);
  timespec step{};
  clock_getres(CLOCK_MONOTONIC_COARSE, &step);  // the tick count moves in these steps
  // With a step of 4 ms the limit is 29 - 4 = 25 ms, since a coarse count may lag by up to one
  // step.
  EXPECT_GE(GetTickCount64() - t0, 29u - uint64_t(step.tv_nsec / 1000000));
  EXPECT_GE(QueryPerformanceCounter() - p0, 29 * QueryPerformanceFrequency() / 1000);
  EXPECT_EQ(GetTickCount(), uint32_t(GetTickCount64())) << "the 32-bit count is the low half";

  // 2010-02-01 00:00:00 UTC.
  EXPECT_EQ(UnixToFileTime(1264982400, 0), 129094560000000000u);
  int64_t s = 0, ns = 0;
  // File times count units of 100 ns, so the extra 1234567 units are 123456700 ns.
  FileTimeToUnix(129094560000000000u + 1234567, s, ns);
  EXPECT_EQ(s, 1264982400);
  EXPECT_EQ(ns, 123456700);
  FileTimeToUnix(kFileTimeUnixEpoch - 1, s, ns);  // just before 1970
  // Seconds round down, not towards zero, so that the nanoseconds stay positive: -1 s + 999999900
  // ns is 100 ns before the epoch.
  EXPECT_EQ(s, -1);
  EXPECT_EQ(ns, 999999900);
  int64_t now = int64_t(std::time(nullptr));
  FileTimeToUnix(FileTimeNow(), s, ns);
  EXPECT_LE(std::abs(s - now), 2);
}

TEST(SystemClock, LocalTimeFollowsTheTimeZone) {
  const char* saved = std::getenv("TZ");
  std::string savedZone = saved ? saved : "";
  struct Case {
    const char* zone;
    CalendarDateTime expected;
  };
  // 2010-02-01 00:00:00 UTC plus 1.5 seconds: the local time drops the fraction.
  for (const Case& c : {Case{"UTC0", {2010, 2, 1, 0, 0, 1, 0}}, Case{"CET-1", {2010, 2, 1, 1, 0, 1, 0}},
                        Case{"EST5", {2010, 1, 31, 19, 0, 1, 0}}}) {
    setenv("TZ", c.zone, 1);
    // The C library has to read the changed TZ again. In this notation the sign is reversed: CET-1
    // is one hour ahead of UTC, and EST5 is five behind, which falls on the day before.
    tzset();
    EXPECT_EQ(FileTimeToLocalTime(129094560000000000u + 15000000), c.expected) << c.zone;
  }
  if (saved)
    setenv("TZ", savedZone.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();

  // Today is read before Now, so Now cannot come out smaller even if midnight passes in between.
  double today = Today();
  double now = Now();
  EXPECT_EQ(today, double(int64_t(today)));
  EXPECT_GE(now, today);
  EXPECT_LT(now - today, 1.0);
}

TEST(SystemClock, AvailableMemoryIsPlausible) {
  uint64_t available = AvailablePhysicalMemory();
  EXPECT_GT(available, 1u << 20);
  EXPECT_LE(AvailablePhysicalMemory32(), 0x7FFFFFFFu);
  // The two figures are read at different moments, so 64 MiB of drift is allowed.
  EXPECT_LE(uint64_t(AvailablePhysicalMemory32()), available + (64u << 20));
}

TEST(CriticalSection, ReentersOnOneThreadAndExcludesOthers) {
  CriticalSection cs;
  cs.Enter();
  cs.Enter();
  EXPECT_EQ(cs.EntryCount(), 2);
  std::atomic<bool> otherGotIn{false};
  std::atomic<int> otherCount{-1};
  std::thread other([&] {
    // The count is that of the calling thread: it is 0 here although the main thread holds two
    // entries.
    otherCount = cs.EntryCount();
    EXPECT_FALSE(cs.TryEnter());
    cs.Enter();  // waits until both entries are left
    otherGotIn = true;
    cs.Leave();
  });
  SleepMilliseconds(50);
  EXPECT_EQ(otherCount, 0);
  EXPECT_FALSE(otherGotIn);
  cs.Leave();
  SleepMilliseconds(50);
  EXPECT_FALSE(otherGotIn) << "one entry is still held";
  cs.Leave();
  // After the join the other thread has surely left the lock, so the count below cannot race with
  // it.
  other.join();
  EXPECT_TRUE(otherGotIn);
  EXPECT_EQ(cs.EntryCount(), 0);
  cs.Leave();  // not the owner: nothing happens
  {
    CriticalSectionLock lock(cs);
    EXPECT_EQ(cs.EntryCount(), 1);
  }
  EXPECT_TRUE(cs.TryEnter());
  cs.Leave();
}

}  // namespace
}  // namespace hf
