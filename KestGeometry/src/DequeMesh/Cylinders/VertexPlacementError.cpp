// How well a vertex moved along a line can land on its neighbouring cylinders.

#include <algorithm>
#include <cmath>
#include <limits>

#include "KestGeometry/src/DequeMesh/Cylinders/LineCylinderCrossings.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "foundation/math/Geometry.h"

namespace KestGeometry {

namespace {

int surface_index_of(const DequeFace* face) { return face == nullptr ? -1 : face->surface; }

}  // namespace

// On success R moves to the chosen crossing; on false it keeps its value. d should be unit length,
// because line_cylinder_crossings compares its dot product with the axis to 0.9999 as a cosine.
bool intersect_line_with_cylinder(const Vec3& P, const Vec3& d, bool convex,
                                  const AnalyticalSurfaceData& S, Vec3& R, double m) {
  const LineCylinderCrossings x = line_cylinder_crossings(P, d, S.origin, S.axis, S.radius);
  if (x.count == 0) return false;
  Vec3 Q = x.first;
  if (x.count == 2) {
    // The edge's convexity picks between two crossings: s must be positive for a convex edge and
    // negative otherwise, and zero suits neither. If both agree, the one lower along d wins. A
    // touching point skips this test.
    auto agrees = [&](const Vec3& q) {
      const double s = Vec3::dot(KestMath::DirectionToLine(q, S), d);
      return convex ? s > 0.0 : s < 0.0;
    };
    if (agrees(x.first)) {
      Q = x.first;
    } else if (agrees(x.second)) {
      Q = x.second;
    } else {
      return false;
    }
  }
  // The negated less-than also rejects a NaN distance.
  if (!((Q - R).length() < m)) return false;
  R = Q;
  return true;
}

// A cylinder becomes a candidate only if its axis is more than about 41 degrees (cosine 0.75) away
// from d. For each surface bordering `key`, border keeps the half-edge between the two, whichever
// side `key` is on; a later one replaces an earlier one.
void DequeMesh::cylinders_around_vertex(const DequeHalfedge& start, int key, const Vec3& d,
                                        std::set<int>& candidates,
                                        std::map<int, const DequeHalfedge*>& border) const {
  const auto count = static_cast<int>(m_surfaces.size());
  walk_ring(&start, kLoneRingStepCap, [&](const DequeHalfedge& h) {
    const int b = surface_index_of(h.face);
    const int c = h.twin == nullptr ? -1 : surface_index_of(h.twin->face);
    if (b != key) {
      if (is_cylinder_face(h.face) && b >= 0 && b < count &&
          std::fabs(Vec3::dot(m_surfaces[b].axis, d)) < 0.75)
        candidates.insert(b);
      if (c == key) border[b] = &h;
    } else if (c != key) {
      border[c] = &h;
    }
  });
}

// Tries landing on each candidate that has a border edge and takes the worst distance to the other
// candidates; the smallest such worst wins. If landing on one misses the others by 0.02 and 0.05,
// and landing on another misses by 0.01 and 0.03, the result is 0.03 unless a third does better.
// The largest double means no landing worked.
double DequeMesh::best_intersection_error(const std::set<int>& candidates,
                                          const std::map<int, const DequeHalfedge*>& border,
                                          const Vec3& position, const Vec3& P,
                                          const Vec3& d) const {
  double result = std::numeric_limits<double>::max();
  const auto count = static_cast<int>(m_surfaces.size());
  for (const int a : candidates) {
    const auto it = border.find(a);
    if (it == border.end() || it->second == nullptr || a < 0 || a >= count) continue;
    const AnalyticalSurfaceData& S = m_surfaces[a];
    Vec3 R = position;
    // R starts at the vertex, so a crossing one radius of S or more away from it is refused.
    if (!intersect_line_with_cylinder(P, d, it->second->is_convex_edge(), S, R, S.radius))
      continue;
    double e = 0.0;
    for (const int l : candidates) {
      if (l == a || l < 0 || l >= count) continue;
      const AnalyticalSurfaceData& T = m_surfaces[l];
      double dist = 0.0;
      if (T.type == Plane) {
        dist = std::fabs(Vec3::dot(R - T.origin, T.axis));
      } else if (T.type == Cylinder) {
        const Vec3 F = T.origin + T.axis * Vec3::dot(R - T.origin, T.axis);
        dist = std::fabs((R - F).length() - T.radius);
      }
      e = std::max(e, dist);
    }
    result = std::min(result, e);
  }
  return result;
}

double DequeMesh::vertex_placement_error(const DequeVertex& V, int key, const Vec3& P,
                                         Vec3& d) const {
  if (V.halfedge == nullptr) return 0.0;
  std::set<int> candidates;
  std::map<int, const DequeHalfedge*> border;
  cylinders_around_vertex(*V.halfedge, key, d, candidates, border);
  if (candidates.size() < 2) return 0.0;
  // The caller's d is turned to point from P towards V, since its sign decides which crossing
  // comes first and which one passes the convexity test.
  if (Vec3::dot(V.position - P, d) < 0.0) d = d * -1.0;
  return best_intersection_error(candidates, border, V.position, P, d);
}

}  // namespace KestGeometry
