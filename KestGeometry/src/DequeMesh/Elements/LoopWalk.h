#pragma once
// Capped walks along `next` links, shared by the part mesh and the compact mesh. A walk never
// trusts a loop to close: it stops at a missing link or after a fixed number of steps.

#include <cstddef>
#include <type_traits>
#include <utility>

namespace KestGeometry {

enum class WalkEnd {
  Closed,   // came back to the start
  Stopped,  // the visitor asked to stop
  Broken,   // a missing link, or the step cap was reached without closing
};

// Visits `start` first, then follows `step` (a half-edge to the next one, null for a missing
// link) until `start` comes back. At most `max_steps` half-edges are visited. A visitor that
// returns bool stops the walk by returning false.
template <class Halfedge, class Step, class Visit>
WalkEnd walk_links(Halfedge* start, std::size_t max_steps, Step&& step, Visit&& visit) {
  if (start == nullptr) return WalkEnd::Broken;
  Halfedge* h = start;
  for (std::size_t steps = 0; steps < max_steps; ++steps) {
    if constexpr (std::is_same_v<std::invoke_result_t<Visit&, Halfedge&>, bool>) {
      if (!visit(*h)) return WalkEnd::Stopped;
    } else {
      visit(*h);
    }
    h = step(h);
    if (h == nullptr) return WalkEnd::Broken;
    if (h == start) return WalkEnd::Closed;
  }
  return WalkEnd::Broken;
}

// The loop that starts at `start`, along `next`.
template <class Halfedge, class Visit>
WalkEnd walk_loop(Halfedge* start, std::size_t max_steps, Visit&& visit) {
  return walk_links(start, max_steps, [](Halfedge* h) { return h->next; },
                    std::forward<Visit>(visit));
}

}  // namespace KestGeometry
