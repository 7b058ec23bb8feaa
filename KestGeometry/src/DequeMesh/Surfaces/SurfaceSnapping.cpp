// Snapping a vertex onto a surface. Kept apart from the other surface tests: it is the only
// one that moves vertices, through the partner-group move.

#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

double DequeMesh::snap_vertex_to_surface(DequeVertex& v, const AnalyticalSurfaceData& surface) {
  const double d = distance_to_surface(v.position, surface);
  if (d > 1e-5) {
    const Vec3 q = surface.project_point(v.position);
    if (move_partner_group(v, q, 1e-5)) return 0.0;
  }
  return d;
}

}  // namespace KestGeometry
