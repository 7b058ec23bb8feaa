#pragma once
// Busy-wait locks for short updates inside parallel loops. One 32-bit word each; not
// recursive; no owner is recorded. SpinLock works with std::lock_guard, SharedSpinLock also
// with std::shared_lock.

#include <atomic>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace KestUtil {

// One pause of a busy wait.
inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

class SpinLock {
 public:
  SpinLock() = default;
  // A copy is a new, free lock (so records holding a lock can live in containers).
  SpinLock(const SpinLock&) {}
  SpinLock& operator=(const SpinLock&) { return *this; }

  void lock() {
    while (word_.exchange(1, std::memory_order_acquire) != 0) cpu_pause();
  }

  void unlock() { word_.store(0, std::memory_order_release); }

 private:
  std::atomic<int32_t> word_{0};
};

// Readers share it (a count), a writer holds it alone (the count lowered by kWriter); a reader
// that comes while a writer holds it steps back and waits, so a reader held up does not hold up
// the others.
class SharedSpinLock {
 public:
  SharedSpinLock() = default;
  SharedSpinLock(const SharedSpinLock&) {}
  SharedSpinLock& operator=(const SharedSpinLock&) { return *this; }

  void lock() {
    for (int32_t s = 0; !state_.compare_exchange_weak(s, -kWriter, std::memory_order_acquire,
                                                       std::memory_order_relaxed);
         s = 0)
      cpu_pause();
  }
  void unlock() { state_.fetch_add(kWriter, std::memory_order_release); }

  void lock_shared() {
    while (state_.fetch_add(1, std::memory_order_acquire) < 0) {
      state_.fetch_sub(1, std::memory_order_relaxed);
      while (state_.load(std::memory_order_relaxed) < 0) cpu_pause();
    }
  }
  void unlock_shared() { state_.fetch_sub(1, std::memory_order_release); }

 private:
  static constexpr int32_t kWriter = int32_t(1) << 30;
  std::atomic<int32_t> state_{0};
};

}  // namespace KestUtil
