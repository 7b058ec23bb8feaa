#pragma once
// Threads kept for the whole process that run work handed to them. A thread started for one
// piece of work and ended after it gets some heap arena of an ended thread, often the one a
// long job just warmed, which the next such job then misses and fills with fresh pages; the
// helpers keep theirs. Every piece of work gets a thread at once (an idle helper, else a new
// one), so work may hand out more work and wait for it.

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <utility>

namespace KestUtil {

// Runs `work` on a helper thread; the future gives its end and its exception.
std::future<void> run_on_helper(std::function<void()> work);

// Leaves `work` for the next helper that ends a job, without waking one: for work that the
// caller does itself when no helper has begun it by then (the work claims itself, from an
// atomic flag say, so that the one coming second does nothing). It may run late, or not before
// some helper ends a job: it holds nothing it cannot outlive.
void offer_to_helpers(std::function<void()> work);

// Destroys `object` on a helper thread and returns at once: for a large structure whose freeing
// nothing waits for. Should no thread (or no memory for the hand-over) be found, it is destroyed
// here: freeing never fails the caller.
template <class T>
void destroy_on_helper(T object) noexcept {
  try {
    // The job holds the only owner; a helper drops the job's work before telling its end.
    run_on_helper([owned = std::make_shared<T>(std::move(object))] {});
  } catch (...) {
    // Already gone with the job that was not handed out, or still in `object`, which goes now.
  }
}

// Makes helpers until there are `count`, and returns once each has started: for the start of
// a program, so that helpers made later do not take over the heap arenas of ended threads.
void start_helper_threads(std::size_t count);
// The program's helpers: one per processor, at least four (the side-by-side work of a load
// and of the 3D view).
void start_helper_threads();

// The helpers made so far (none end before the process).
std::size_t helper_thread_count();

}  // namespace KestUtil
