#pragma once
// Chunked work on helper threads, joined before return: chunk 0 runs on the calling thread.

#include <cstddef>
#include <exception>
#include <future>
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

}  // namespace KestUtil
