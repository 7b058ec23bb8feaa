#pragma once
// The steps of loop_normal, for a walk that sums a loop's Newell terms along with other work.

#include "KestGeometry/src/DequeMesh/Elements/DequeElements.h"

namespace KestGeometry {

// Adds the Newell terms of the edge from c to m to n, as loop_normal adds them.
inline void add_newell_terms(Vec3& n, const Vec3& c, const Vec3& m) {
  n.x += (c.y - m.y) * (c.z + m.z);
  n.y += (c.z - m.z) * (c.x + m.x);
  n.z += (c.x - m.x) * (c.y + m.y);
}

// loop_normal of the loop at `start`, from the sum `n` of the Newell terms of every edge of
// the loop, met in loop order from `start` with both ends set.
Vec3 finish_loop_normal(const DequeHalfedge& start, Vec3 n);

}  // namespace KestGeometry
