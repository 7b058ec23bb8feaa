// How well a vertex moved along a line can land on its neighbouring cylinders.

#include <algorithm>
#include <cmath>
#include <limits>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/RingWalk.h"
#include "foundation/math/Geometry.h"

namespace KestGeometry {

namespace {

int surface_of(const DequeFace* face) { return face == nullptr ? -1 : face->surface; }

}  // namespace

// R is both input and output: it brings the position to stay near and receives the intersection if
// that lies closer than m. On false it is unchanged.
bool intersect_line_with_cylinder(const Vec3& P, const Vec3& d, bool convex,
                                  const AnalyticalSurfaceData& S, Vec3& R, double m) {
  const Vec3& O = S.origin;
  const Vec3& a = S.axis;
  const double l = Vec3::dot(a, d);
  // For unit vectors A below equals 1 - l*l, so a line almost parallel to the axis would make the
  // divisions by A unstable.
  if (std::fabs(l) > 0.9999) return false;
  const Vec3 po = P - O;
  // Removing the parts along the axis leaves a line against a circle. With radius 1, the z axis, P
  // = (-3,0,0) and d = (1,0,0): A = 1, B = -6, C = 8, D = 4, and the hits are at 2 and 4 along d.
  const Vec3 w = po - a * Vec3::dot(po, a);
  const Vec3 e = d - a * l;
  const double A = Vec3::dot(e, e);
  const double B = 2.0 * Vec3::dot(w, e);
  const double C = Vec3::dot(w, w) - S.radius * S.radius;
  const double D = B * B - 4.0 * A * C;
  if (D < -1e-5) return false;
  Vec3 Q;
  // Within rounding of a touching line the two hits merge into one, and convex plays no part.
  if (D < 1e-10) {
    Q = P + d * (-B / (2.0 * A));
  } else {
    const Vec3 Q1 = P + d * ((-B - std::sqrt(D)) / (2.0 * A));
    const Vec3 Q2 = P + d * ((-B + std::sqrt(D)) / (2.0 * A));
    // The two hits face the axis from opposite sides along d, so the sign picks one of them;
    // reversing d would pick the other.
    auto agrees = [&](const Vec3& q) {
      const double s = Vec3::dot(KestMath::DirectionToLine(q, S), d);
      return convex ? s > 0.0 : s < 0.0;
    };
    if (agrees(Q1)) {
      Q = Q1;
    } else if (agrees(Q2)) {
      Q = Q2;
    } else {
      return false;
    }
  }
  if (!((Q - R).length() < m)) return false;
  R = Q;
  return true;
}

void DequeMesh::cylinders_around_vertex(const DequeHalfedge& start, int key, const Vec3& d,
                                        std::set<int>& candidates,
                                        std::map<int, const DequeHalfedge*>& border) const {
  const auto count = static_cast<int>(m_surfaces.size());
  walk_ring(&start, kLoneRingStepCap, [&](const DequeHalfedge& h) {
    const int b = surface_of(h.face);
    const int c = h.twin == nullptr ? -1 : surface_of(h.twin->face);
    // border keeps, for each surface that meets the key surface here, a half-edge between the two,
    // whichever side it belongs to. -1 stands for no face.
    if (b != key) {
      if (h.face != nullptr && h.face->surface_type == Cylinder && b >= 0 && b < count &&
          std::fabs(Vec3::dot(m_surfaces[b].axis, d)) < 0.75)
        candidates.insert(b);
      if (c == key) border[b] = &h;
    } else if (c != key) {
      border[c] = &h;
    }
  });
}

double DequeMesh::best_intersection_error(const std::set<int>& candidates,
                                          const std::map<int, const DequeHalfedge*>& border,
                                          const Vec3& position, const Vec3& P,
                                          const Vec3& d) const {
  // For each cylinder the line hits, the error is the largest distance of that hit from the other
  // candidates, and the smallest such error wins. With no usable hit the maximum double is
  // returned.
  double result = std::numeric_limits<double>::max();
  const auto count = static_cast<int>(m_surfaces.size());
  for (const int a : candidates) {
    const auto it = border.find(a);
    if (it == border.end() || it->second == nullptr || a < 0 || a >= count) continue;
    const AnalyticalSurfaceData& S = m_surfaces[a];
    Vec3 R = position;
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
        // Distance from the axis against the radius: a point 5.2 from the axis of a cylinder of
        // radius 5 is off by 0.2.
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
  // Makes d point from P towards the vertex, since the choice between two hits depends on its
  // direction. The caller receives the turned d.
  if (Vec3::dot(V.position - P, d) < 0.0) d = d * -1.0;
  return best_intersection_error(candidates, border, V.position, P, d);
}

}  // namespace KestGeometry
