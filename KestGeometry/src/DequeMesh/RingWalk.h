#pragma once
// Capped walks round the ring of half-edges that leave one vertex, by h -> h.prev.twin. Like
// the loop walk, a ring walk never trusts the ring to close: it stops at a missing link or
// after a fixed number of steps.

#include <cstddef>
#include <type_traits>

#include "KestGeometry/src/DequeMesh/LoopWalk.h"

namespace KestGeometry {

// Visits `start` first, then steps h -> h.prev.twin until `start` comes back. At most
// `max_steps` half-edges are visited. A visitor that returns bool stops the walk by
// returning false.
template <class Halfedge, class Visit>
WalkEnd walk_ring(Halfedge* start, std::size_t max_steps, Visit&& visit) {
  if (start == nullptr) return WalkEnd::Broken;
  Halfedge* h = start;
  for (std::size_t steps = 0; steps < max_steps; ++steps) {
    if constexpr (std::is_same_v<std::invoke_result_t<Visit&, Halfedge&>, bool>) {
      if (!visit(*h)) return WalkEnd::Stopped;
    } else {
      visit(*h);
    }
    if (h->prev == nullptr) return WalkEnd::Broken;
    h = h->prev->twin;
    if (h == nullptr) return WalkEnd::Broken;
    if (h == start) return WalkEnd::Closed;
  }
  return WalkEnd::Broken;
}

// Step caps of walks that start from a single element and so cannot take the element count
// of their mesh.
inline constexpr std::size_t kLoneLoopStepCap = 1000001;
inline constexpr std::size_t kLoneRingStepCap = 100000;

}  // namespace KestGeometry
