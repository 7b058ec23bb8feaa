// The engine's side of the expansion from a point on a convex edge.

#include <cmath>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Creepage/Sweep/EdgePointExpansion.h"

namespace KestElectrics {

// Turns a front that has arrived at a point on an edge into further arrivals. The edge's own face
// must not be excluded, and the incoming direction must not run along the edge. expand_edge_point
// then fills a list of candidates; when it returns 1 the call ends with true and the list is
// dropped, otherwise the candidates within range are registered and the result is false.
bool CreepageImpl::expand_from_edge_point(int rim, const KestGeometry::Vec3& u_in,
                                          const KestGeometry::Vec3& o, double distance,
                                          const PathPoint* path) {
  CreepageEdge& edge = m_state.edge(rim);
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  if (is_excluded_from_creepage(mesh, *edge.half_edge()->face, m_options.board_mode)) return false;
  const KestGeometry::Vec3 k = seam_corrected_direction(edge, o, mesh);
  const double x = KestGeometry::Vec3::dot(k, u_in);
  // Negated so that a NaN is turned away together with values at or beyond 1.
  if (!(std::fabs(x) < 1.0)) return false;
  std::vector<TargetCandidate> found;
  const SweepContext context{m_state,
                             *m_scene,
                             m_voxel_grid,
                             m_parameters,
                             m_virtual_net_ranges,
                             m_domain,
                             {m_current_entity, m_current_distance},
                             nullptr,
                             m_garbage_collector.get()};
  if (expand_edge_point(found, context, edge, k, u_in, o, x, distance, path) == 1) return true;
  for (const TargetCandidate& c : found) {
    // The empty test must come first, because back() below needs a point.
    if (c.points.empty() || !(c.distance < m_parameters.maximum_distance + 1e-10)) continue;
    register_arrival(c.entity, c.distance, path, c.points.back(), nullptr);
  }
  return false;
}

}  // namespace KestElectrics
