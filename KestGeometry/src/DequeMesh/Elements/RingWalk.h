#pragma once
// Capped walks round the ring of half-edges that leave one vertex, by h -> h.prev.twin. Like
// the loop walk, a ring walk never trusts the ring to close: it stops at a missing link or
// after a fixed number of steps.

#include <cstddef>
#include <utility>

#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"

namespace KestGeometry {

// Visits `start` first, then steps h -> h.prev.twin until `start` comes back. At most
// `max_steps` half-edges are visited. A visitor that returns bool stops the walk by
// returning false.
template <class Halfedge, class Visit>
WalkEnd walk_ring(Halfedge* start, std::size_t max_steps, Visit&& visit) {
  return walk_links(
      start, max_steps,
      [](Halfedge* h) -> Halfedge* { return h->prev == nullptr ? nullptr : h->prev->twin; },
      std::forward<Visit>(visit));
}

// Step caps of walks that start from a single element and so cannot take the element count
// of their mesh.
inline constexpr std::size_t kLoneLoopStepCap = 1000001;
inline constexpr std::size_t kLoneRingStepCap = 100000;

}  // namespace KestGeometry
