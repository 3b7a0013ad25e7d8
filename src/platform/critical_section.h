// A re-entrant lock: the same thread may enter again, and must leave as
// often as it entered. Other threads wait in Enter.
//
//   CriticalSection cs;
//   { CriticalSectionLock lock(cs); ... cs.Enter(); ... cs.Leave(); }
//
// EntryCount tells the owning thread how deeply it has entered (0 for any
// other thread), which the plain file system manager reports. Leave by a
// thread that does not own the lock is a caller error and does nothing.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace hf {

class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() {
    mutex_.lock();
    Entered();
  }
  bool TryEnter() {
    if (!mutex_.try_lock()) return false;
    Entered();
    return true;
  }
  void Leave() {
    if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
    if (--count_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
  }
  // The calling thread's depth of entry.
  int EntryCount() const {
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id() ? count_ : 0;
  }

 private:
  void Entered() {
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    ++count_;
  }

  std::recursive_mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  int count_ = 0;  // guarded by mutex_
};

class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~CriticalSectionLock() { cs_.Leave(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& cs_;
};

}  // namespace hf
