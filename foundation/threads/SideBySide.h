#pragma once
// Chunked work on helper threads, joined before return: chunk 0 runs on the calling thread.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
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

// Takes one of the helpers still to come, when there is one, and starts `next` on a helper
// thread; when no thread can be had, those begun share the work.
template <class Next>
void hand_on_to_helper(std::atomic<std::size_t>& to_come, const Next& next) {
  std::size_t left = to_come.load(std::memory_order_relaxed);
  while (left != 0 && !to_come.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
  }
  if (left == 0) return;
  try {
    run_on_helper_as_this_thread(next);
  } catch (...) {
  }
}

// A helper's call of share_with_helpers_handed_on: it begins unless the caller has returned,
// hands the next helper out while some are still to come, then works.
struct HandedOnCall {
  std::shared_ptr<SharedCalls> shared;
  std::shared_ptr<std::atomic<std::size_t>> to_come;

  void operator()() const {
    if (!shared->begin()) return;
    hand_on_to_helper(*to_come, *this);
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

namespace detail {

// What share_pieces_as_made's calls have in common; held by every helper asked, so that one
// coming after the caller has returned finds it closed.
struct PiecesAsMade {
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t running = 0;  // helpers holding a piece, or about to claim one
  bool closed = false;
  std::atomic<bool> closing{false}, all_made{false};
  std::atomic<std::size_t> made{0}, next{0};
  std::atomic<std::size_t> to_come{0};
  const void* work = nullptr;
  void (*call)(const void*, std::size_t) = nullptr;
  std::exception_ptr error;

  // Claims and works on the next piece made; false when none is left to claim now.
  bool work_on_next() {
    std::size_t k = next.load(std::memory_order_relaxed);
    if (k >= made.load(std::memory_order_acquire)) return false;
    if (!next.compare_exchange_strong(k, k + 1, std::memory_order_acq_rel)) return true;
    std::exception_ptr failure;
    try {
      call(work, k);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      const std::lock_guard<std::mutex> lock(mutex);
      if (!error) error = failure;
    }
    return true;
  }

  // A helper's part: waits for pieces without holding the caller, works on them while the
  // caller has not closed, ends once every piece is claimed.
  void help() {
    for (;;) {
      if (closing.load(std::memory_order_acquire)) return;
      const bool last = all_made.load(std::memory_order_acquire);
      if (next.load(std::memory_order_relaxed) < made.load(std::memory_order_acquire)) {
        {
          const std::lock_guard<std::mutex> lock(mutex);
          if (closed) return;
          ++running;
        }
        work_on_next();
        const std::lock_guard<std::mutex> lock(mutex);
        if (--running == 0) ended.notify_all();
      } else if (last) {
        return;
      } else {
        std::this_thread::yield();
      }
    }
  }
};

// A helper of share_pieces_as_made: hands out the next while some are still to come, then helps.
struct PiecesAsMadeCall {
  std::shared_ptr<PiecesAsMade> shared;

  void operator()() const {
    if (shared->closing.load(std::memory_order_acquire)) return;
    hand_on_to_helper(shared->to_come, *this);
    shared->help();
  }
};

}  // namespace detail

// Pieces that this thread makes ready in order while up to `helpers` helper threads work on
// them: produce(made) runs on this thread and calls made(n) once pieces [0, n) may be worked
// on (n never falls); the pieces it has made when it returns are all there are. work(k) works
// on piece k, on a helper or, once produce has returned, on this thread, each piece once. This
// thread hands out one helper before produce begins, each helper that starts the next. Returns
// once every piece made has been worked on: a helper waiting for pieces does not hold this
// thread, nor does one not yet started, which then works on nothing. The calls run with this
// thread's floating-point control word. The first exception, produce's else the first piece's
// to fail, leaves after every piece claimed has ended; after a failure of produce no piece
// further is begun on this thread.
template <class Produce, class Work>
void share_pieces_as_made(std::size_t helpers, const Produce& produce, const Work& work) {
  const auto shared = std::make_shared<detail::PiecesAsMade>();
  shared->work = &work;
  shared->call = [](const void* w, std::size_t k) { (*static_cast<const Work*>(w))(k); };
  if (helpers != 0) {
    shared->to_come.store(helpers - 1, std::memory_order_relaxed);
    try {
      run_on_helper_as_this_thread(detail::PiecesAsMadeCall{shared});
    } catch (...) {
      // No thread: this thread works on every piece.
    }
  }
  std::exception_ptr failure;
  try {
    produce([&shared](std::size_t n) { shared->made.store(n, std::memory_order_release); });
  } catch (...) {
    failure = std::current_exception();
  }
  shared->all_made.store(true, std::memory_order_release);
  if (!failure) {
    while (shared->work_on_next()) {
    }
  }
  shared->closing.store(true, std::memory_order_release);
  std::unique_lock<std::mutex> lock(shared->mutex);
  shared->closed = true;
  shared->ended.wait(lock, [&shared] { return shared->running == 0; });
  if (!failure) failure = shared->error;
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace KestUtil
