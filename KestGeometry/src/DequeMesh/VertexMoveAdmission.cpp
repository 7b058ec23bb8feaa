// Read-only test whether a vertex, with its copies on touching bodies, may be moved onto a
// point near or on a neighbour without turning any of its edges round.

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/RingWalk.h"

namespace KestGeometry {

bool DequeMesh::can_move_vertex_to(DequeVertex& v, const Vec3& p, double tolerance) {
  for (DequeVertex* member : partner_group_vertices(v)) {
    bool keeps = true;
    const WalkEnd end = walk_ring(member->halfedge, kLoneRingStepCap, [&](DequeHalfedge& h) {
      const DequeVertex* far = h.next != nullptr ? h.next->origin : nullptr;
      if (far == nullptr || h.origin != member) {
        keeps = false;
        return false;
      }
      const Vec3 rest = far->position - p;
      // An edge ending at the point collapses with the move.
      if (rest.length() <= tolerance) return true;
      if (Vec3::dot(rest, h.direction()) <= 0.0) {
        keeps = false;
        return false;
      }
      return true;
    });
    if (!keeps || end != WalkEnd::Closed) return false;
  }
  return true;
}

}  // namespace KestGeometry
