/*
 * Tests whether a face's loop edges cross one another in the plane's u, v coordinates, and
 * measures how far vertices lie off a plane or cylinder. Both crossing tests enter edges one after
 * another and compare the new edge with those entered before it, so a pair is met when its later
 * edge arrives. One test lets the Profile2D hold the entered edges, the other uses the grid just
 * to find cells and keeps linked lists of its own. The two share segments_cross, so they agree on
 * what counts as a crossing.
 */
#include "KestGeometry/src/BodyContact/LoopChecks.h"

#include <cmath>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/DequeMesh/Planar/Profile2D.h"

namespace KestGeometry {

namespace {

constexpr double kOnPlane = 0.00099999999;

// Whether the segments of h and s cross properly (ends shared or nearly parallel: no).
bool segments_cross(const DequeHalfedge& h, const DequeHalfedge& s) {
  // Just s is checked for its ends; h must have both before the call, since its target is read
  // below.
  if (!has_ends(&s) || h.shares_endpoint(s)) return false;
  const KestMath::Vec2d P{h.origin->u, h.origin->v};
  const KestMath::Vec2d Q{h.target_vertex()->u, h.target_vertex()->v};
  const KestMath::Vec2d R{s.origin->u, s.origin->v};
  const KestMath::Vec2d S{s.target_vertex()->u, s.target_vertex()->v};
  // c is the cross product of the two directions, so it shrinks with the edges' lengths as well as
  // with the angle between them. The crossing is at P + t(Q - P) = R + u(S - R). For P (0,0), Q
  // (2,0), R (1,-1), S (1,1), c is 4 and both t and u are 0.5, a crossing.
  const double c = (S.y - R.y) * (Q.x - P.x) - (S.x - R.x) * (Q.y - P.y);
  if (std::fabs(c) < 1e-10) return false;
  const double t = ((S.y - R.y) * (R.x - P.x) - (S.x - R.x) * (R.y - P.y)) / c;
  const double u = ((Q.y - P.y) * (R.x - P.x) - (Q.x - P.x) * (R.y - P.y)) / c;
  // The ends are cut off by 1e-10 of the length, so an edge that merely touches another with its
  // end does not count.
  return t >= 1e-10 && t <= 0.9999999999 && u >= 1e-10 && u <= 0.9999999999;
}

}  // namespace

bool edge_crosses_entered(DequeHalfedge& h, DequeHalfedge* loop, Profile2D& grid) {
  for (DequeHalfedge* s : grid.add_edge_and_collect_neighbours(&h, loop, 0)) {
    if (segments_cross(h, *s)) return true;
  }
  return false;
}

bool CellEdgeLists::any_crossing(Profile2D& grid,
                                 const std::vector<std::pair<DequeHalfedge*, DequeHalfedge*>>& edges) {
  const std::size_t cells = static_cast<std::size_t>(grid.cell_count_x) * grid.cell_count_y;
  if (!grid.has_grid()) return false;
  // The heads grow but do not shrink, and they are all 0 between calls, so a face with fewer cells
  // can use them as they are.
  if (m_heads.size() < cells) m_heads.resize(cells, 0);
  bool crossed = false;
  for (const auto& [h, loop] : edges) {
    m_cells.clear();
    grid.edge_cells(h, m_cells);
    // The edges met in h's cells, h itself and its neighbours along the loop excepted.
    for (const std::uint32_t c : m_cells) {
      for (std::uint32_t n = m_heads[c]; n != 0 && !crossed; n = m_nodes[n - 1].next) {
        const DequeHalfedge* s = m_nodes[n - 1].h;
        if (s != h && s != h->next && s != h->prev && segments_cross(*h, *s)) crossed = true;
      }
      if (crossed) break;
    }
    if (crossed) break;
    for (const std::uint32_t c : m_cells) {
      if (m_heads[c] == 0) m_used.push_back(c);
      // The new node points to the old head and becomes the head, stored as index + 1. The first
      // node in a cell gets next 0 and head 1; if the second node goes there too, it gets next 1
      // and head 2.
      m_nodes.push_back({h, m_heads[c]});
      m_heads[c] = static_cast<std::uint32_t>(m_nodes.size());
    }
  }
  // Reached after a crossing too, because the loops above break instead of returning; a head left
  // set would point into the emptied nodes at the next face.
  for (const std::uint32_t c : m_used) m_heads[c] = 0;
  m_used.clear();
  m_nodes.clear();
  return crossed;
}

// Surface types other than plane and cylinder give 0. The axis has to be of unit length for the
// distances to be true ones. The flag behind moved is set but not cleared here, so one flag can
// gather the result over many vertices.
double measure_plane_deviation(DequeHalfedge& h, DequeMesh& mesh,
                               const AnalyticalSurfaceData& surface, bool* moved) {
  if (h.origin == nullptr) return 0.0;
  const Vec3 p = h.origin->position;
  double d = 0.0;
  if (surface.type == Plane) {
    d = std::fabs(Vec3::dot(p - surface.origin, surface.axis));
  } else if (surface.type == Cylinder) {
    const Vec3 rel = p - surface.origin;
    const Vec3 radial = rel - surface.axis * Vec3::dot(rel, surface.axis);
    d = std::fabs(radial.length() - surface.radius);
  }
  if (d > 1e-5 && mesh.move_partner_group(*h.origin, surface.project_point(p), kOnPlane)) {
    d = 0.0;
    if (moved != nullptr) *moved = true;
  }
  return d;
}

bool loop_crosses_entered(DequeHalfedge* h0, Profile2D& grid) {
  bool crossed = false;
  walk_loop(h0, DequeFace::kLoopWalkCap, [&](DequeHalfedge& h) {
    if (!has_ends(&h)) return true;
    crossed = edge_crosses_entered(h, h0, grid);
    // The walk has to end at the first hit, as the next edge would overwrite crossed.
    return !crossed;
  });
  return crossed;
}

// Projects the box's centre and adds the half sizes weighted by the axis's absolute components,
// which avoids visiting eight corners. For the box (0,0,0) to (2,4,6) and axis (1,-1,0), mid is -1
// and reach 3, giving [-4, 2].
void box_range(const Vec3& low, const Vec3& high, const Vec3& axis, double& from, double& to) {
  const Vec3 c = (low + high) * 0.5;
  const Vec3 r = (high - low) * 0.5;
  const double mid = Vec3::dot(c, axis);
  const double reach = std::fabs(axis.x) * r.x + std::fabs(axis.y) * r.y + std::fabs(axis.z) * r.z;
  from = mid - reach;
  to = mid + reach;
}

}  // namespace KestGeometry
