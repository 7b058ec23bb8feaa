#pragma once
// Chunked work on helper threads, joined before return: chunk 0 runs on the calling thread.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/threads/HelperThreads.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace KestUtil {

// [begin, end) of chunk c when `count` items are split into `chunks` near-equal ranges.
inline std::pair<std::size_t, std::size_t> chunk_range(std::size_t count, std::size_t chunks,
                                                       std::size_t c) {
  return {count * c / chunks, count * (c + 1) / chunks};
}

// Runs `work` on a helper thread (run_on_helper) with this thread's floating-point control word
// (flush-to-zero, denormals-are-zero, rounding), as if this thread ran it.
template <class Work>
std::future<void> run_on_helper_as_this_thread(Work work) {
#if defined(__x86_64__) || defined(__i386__)
  const unsigned control = _mm_getcsr();
  return run_on_helper([work = std::move(work), control]() mutable {
    _mm_setcsr(control);
    work();
  });
#else
  return run_on_helper(std::move(work));
#endif
}

// Runs work(c) for every chunk c < chunks: chunk 0 on this thread, the others on helper threads
// (run_on_helper) with this thread's floating-point control word (flush-to-zero,
// denormals-are-zero, rounding). Returns when every chunk has ended; the first exception
// (chunk 0's, else the lowest chunk's) leaves after all of them. Should a chunk find no
// thread, the chunks already handed out end before that error leaves.
template <class Work>
void side_by_side(std::size_t chunks, const Work& work) {
  std::vector<std::future<void>> others;
  others.reserve(chunks);
  std::exception_ptr error;
  try {
    for (std::size_t c = 1; c < chunks; ++c) {
      others.push_back(run_on_helper_as_this_thread([&work, c] { work(c); }));
    }
    if (chunks > 0) work(0);
  } catch (...) {
    error = std::current_exception();
  }
  for (std::future<void>& f : others) {
    try {
      f.get();
    } catch (...) {
      if (!error) error = std::current_exception();
    }
  }
  if (error) std::rethrow_exception(error);
}

namespace detail {

// What the calls of share_with_helpers have in common; held by every helper asked, so that one
// coming after the caller has returned finds it closed.
struct SharedCalls {
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t running = 0;
  bool closed = false;
  const void* work = nullptr;
  void (*call)(const void*) = nullptr;
  std::exception_ptr error;

  // A helper's call begins unless the caller has returned and every call begun has ended.
  bool begin() {
    const std::lock_guard<std::mutex> lock(mutex);
    if (closed) return false;
    ++running;
    return true;
  }

  // A begun helper call: works, keeps the first error, tells the caller when it is the last.
  void work_and_end() {
    std::exception_ptr failure;
    try {
      call(work);
    } catch (...) {
      failure = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(mutex);
    if (failure && !error) error = failure;
    if (--running == 0) ended.notify_all();
  }

  // The caller's own call, then the wait for every helper call begun; the first exception, the
  // caller's else a helper's, leaves after them.
  template <class Work>
  void caller_work_and_wait(const Work& own) {
    std::exception_ptr failure;
    try {
      own();
    } catch (...) {
      failure = std::current_exception();
    }
    std::unique_lock<std::mutex> lock(mutex);
    closed = true;
    ended.wait(lock, [this] { return running == 0; });
    if (!failure) failure = error;
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
  }
};

}  // namespace detail

// Runs work() on this thread and on up to `helpers` helper threads at once, each call taking
// pieces of one job until none is left (the work claims its pieces itself, from an atomic
// counter say, and returns when none is left). Returns once this thread's call has returned and
// every helper call begun has ended; a helper that comes only after that begins nothing, so a
// busy machine never holds this thread for a helper not yet running. The calls run with this
// thread's floating-point control word. The first exception (this thread's, else a helper's)
// leaves after every call begun has ended; should no thread be found, this thread's call does
// what is left.
template <class Work>
void share_with_helpers(std::size_t helpers, const Work& work) {
  const auto shared = std::make_shared<detail::SharedCalls>();
  shared->work = &work;
  shared->call = [](const void* w) { (*static_cast<const Work*>(w))(); };
  for (std::size_t k = 0; k < helpers; ++k) {
    try {
      run_on_helper_as_this_thread([shared] {
        if (shared->begin()) shared->work_and_end();
      });
    } catch (...) {
      break;
    }
  }
  shared->caller_work_and_wait(work);
}

namespace detail {

// A helper's call of share_with_helpers_handed_on: it begins unless the caller has returned,
// hands the next helper out while some are still to come, then works.
struct HandedOnCall {
  std::shared_ptr<SharedCalls> shared;
  std::shared_ptr<std::atomic<std::size_t>> to_come;

  void operator()() const {
    if (!shared->begin()) return;
    std::size_t left = to_come->load(std::memory_order_relaxed);
    while (left != 0 && !to_come->compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
    }
    if (left != 0) {
      try {
        run_on_helper_as_this_thread(*this);
      } catch (...) {
        // No thread: the calls begun share the pieces.
      }
    }
    shared->work_and_end();
  }
};

}  // namespace detail

// share_with_helpers, with this thread handing out one helper only: each helper that begins
// hands out the next, up to `helpers`, so that a busy thread pays for one hand-over however
// many help. The same rules: a helper that comes after this thread's call has returned and
// every call begun has ended begins nothing (nor hands out another); the first exception, this
// thread's else a helper's, leaves after every call begun has ended.
template <class Work>
void share_with_helpers_handed_on(std::size_t helpers, const Work& work) {
  const auto shared = std::make_shared<detail::SharedCalls>();
  shared->work = &work;
  shared->call = [](const void* w) { (*static_cast<const Work*>(w))(); };
  if (helpers != 0) {
    try {
      run_on_helper_as_this_thread(detail::HandedOnCall{
          shared, std::make_shared<std::atomic<std::size_t>>(helpers - 1)});
    } catch (...) {
      // No thread: this thread's call does it all.
    }
  }
  shared->caller_work_and_wait(work);
}

}  // namespace KestUtil
