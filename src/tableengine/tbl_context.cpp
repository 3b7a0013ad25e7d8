/*
 * Builds the process-wide default context once, on first use, and hands the same read-only object
 * to every caller.
 */
#include "tableengine/tbl_context.h"

#include <mutex>
#include <random>

#include "platform/system_clock.h"

namespace hf {

namespace {

// One generator for every user of the system context.
class RandomSource {
 public:
  int32_t Next() {
    std::lock_guard lock(mutex_);
    // Both bounds are inclusive, and the lock is needed because drawing a number changes rng_.
    return int32_t(std::uniform_int_distribution<int32_t>(0, 2147483646)(rng_));
  }

 private:
  std::mutex mutex_;
  std::mt19937 rng_{std::random_device{}()};
};

}  // namespace

std::shared_ptr<const TblContext> SystemTblContext() {
  static const std::shared_ptr<const TblContext> context = [] {
    auto random = std::make_shared<RandomSource>();
    auto c = std::make_shared<TblContext>();
    c->tickCount = [] { return GetTickCount64(); };
    c->availableMemory = [] { return AvailablePhysicalMemory32(); };
    // The captured shared pointer keeps the generator alive as long as any copy of this function,
    // even in a context copied from this one.
    c->randomNumber = [random] { return random->Next(); };
    return c;
  }();
  return context;
}

}  // namespace hf
