#pragma once
// Busy-wait lock for short updates inside parallel loops. One 32-bit word: 0 free, 1 held.
// Not recursive; no owner is recorded. Works with std::lock_guard.

#include <atomic>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace KestUtil {

class SpinLock {
 public:
  SpinLock() = default;
  // A copy is a new, free lock (so records holding a lock can live in containers).
  SpinLock(const SpinLock&) {}
  SpinLock& operator=(const SpinLock&) { return *this; }

  void lock() {
    while (word_.exchange(1, std::memory_order_acquire) != 0) {
#if defined(__x86_64__) || defined(__i386__)
      _mm_pause();
#endif
    }
  }

  void unlock() { word_.store(0, std::memory_order_release); }

 private:
  std::atomic<int32_t> word_{0};
};

}  // namespace KestUtil
