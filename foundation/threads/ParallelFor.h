#pragma once
// Loops that open an OpenMP region only where it gets more than one thread. A region opened
// anyway (an `if` clause that is false, a nested region, one thread allowed) still builds its
// team and passes its barriers, each of which wakes the team through a system call.
//
// Inside an active region these loops never open a nested one, whatever the environment allows:
// the outer team already has the processors, and the body may rely on state that the calling
// thread keeps in thread-local storage, which a nested team's other threads would not see.

#include <omp.h>

#include <exception>

namespace KestUtil {

// True when more than one thread is allowed and no parallel region is active on this thread.
inline bool parallel_region_has_team() {
  return omp_get_max_threads() > 1 && omp_get_active_level() == 0;
}

// body(i) for every i in [0, n): shared out in chunks of `chunk` (dynamic schedule) when
// `wanted` and a region would have a team, else one after another on this thread.
template <class Index, class Body>
void dynamic_for(Index n, int chunk, bool wanted, const Body& body) {
  if (n <= Index(0)) return;
  if (wanted && n > Index(1) && parallel_region_has_team()) {
#pragma omp parallel for schedule(dynamic, chunk)
    for (Index i = 0; i < n; ++i) body(i);
  } else {
    for (Index i = 0; i < n; ++i) body(i);
  }
}

// As dynamic_for, but the calling thread takes the chunks by itself, in order, while `alone()`
// answers true (asked before each chunk); the chunks left once it answers false are shared out.
template <class Index, class Body, class Alone>
void dynamic_for_once_not_alone(Index n, int chunk, bool wanted, const Alone& alone, const Body& body) {
  Index i = 0;
  while (i < n && alone()) {
    const Index end = n - i > Index(chunk) ? i + Index(chunk) : n;
    for (; i < end; ++i) body(i);
  }
  const Index from = i;
  dynamic_for(n - from, chunk, wanted, [&](Index j) { body(from + j); });
}

// As dynamic_for, for a body that may throw: every index still runs, and the exception of the
// lowest failing index leaves after the loop.
template <class Index, class Body>
void dynamic_for_rethrowing(Index n, int chunk, bool wanted, const Body& body) {
  std::exception_ptr failure;
  Index failedAt = n;
  dynamic_for(n, chunk, wanted, [&](Index i) {
    try {
      body(i);
    } catch (...) {
#pragma omp critical(kestutil_dynamic_for_failure)
      if (i < failedAt) {
        failedAt = i;
        failure = std::current_exception();
      }
    }
  });
  if (failure) std::rethrow_exception(failure);
}

// Items [0, count) cut into `parts` runs of equal length (the last may be shorter), taken in
// turn: turn t gives item (t % parts) * run + t / parts. Turns taken at the same time give items
// a run apart, so that neighbouring items, which often share work kept for one another (memos,
// records), rarely run at once, while each run still goes in order.
class InterleavedRuns {
 public:
  InterleavedRuns(int count, int parts)
      : m_count(count < 0 ? 0 : count),
        m_parts(parts < 1 ? 1 : parts),
        m_run(m_count == 0 ? 0 : (m_count + m_parts - 1) / m_parts) {}
  // The number of turns; some of the last ones give no item.
  int turns() const { return m_parts * m_run; }
  // The item of turn `t`, or -1 past the end.
  int item(int t) const {
    const int i = (t % m_parts) * m_run + t / m_parts;
    return i < m_count ? i : -1;
  }

 private:
  int m_count;
  int m_parts;
  int m_run;
};

}  // namespace KestUtil
