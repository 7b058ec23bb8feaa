/*
 * Builds rays that start in a mesh face, on a half-edge or at a corner, and turns such a start
 * back into a surface point. The edge builders take a cosine against the half-edge and get their
 * direction from in_face_direction; the vertex builder picks a ring sector by angle. Each result
 * holds a plain pointer to its face, so the mesh must outlive it.
 */
#include "electrics/src/Creepage/Propagation/CreepageFront.h"

#include <algorithm>
#include <cmath>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Graph/CreepageEdge.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"

namespace KestElectrics {

using Vec3 = CreepageFront::Vec3;

Vec3 in_face_direction(const Vec3& n, const Vec3& d, double cosine) {
  // A cosine pushed past +-1 by rounding must not give a NaN direction.
  const double c = std::clamp(cosine, -1.0, 1.0);
  // With n = z, d = x and c = 0.6 this gives (0.6, 0.8, 0). The root is taken positive, so a
  // negative cosine still leaves the direction on the n x d side.
  const Vec3 v = c * d + std::sqrt(std::max(0.0, 1.0 - c * c)) * Vec3::cross(n, d);
  return v.normalized();
}

CreepageFront CreepageFront::from_face_point(const KestGeometry::kest_Face& face, const Vec3& origin,
                                             const Vec3& direction) {
  return {&face, -1, origin, direction, 0.0};
}

CreepageFront CreepageFront::make(const KestGeometry::kest_Face& face, int halfedge, double parameter,
                                  const Vec3& origin, const Vec3& direction) {
  return {&face, halfedge, origin, direction, parameter};
}

CreepageFront CreepageFront::with_direction(const CreepageFront& front, const Vec3& direction) {
  CreepageFront f = front;
  f.direction = direction;
  return f;
}

CreepageFront CreepageFront::from_half_edge_point(const KestGeometry::kest_Halfedge& k, double length,
                                                  const Vec3& p, double cosine) {
  return {k.face, k.id, p, in_face_direction(k.face->normal, k.direction(), cosine),
          (p - k.origin->position).length() / length};
}

CreepageFront CreepageFront::from_edge_point(const CreepageEdge& edge, const Vec3& p, double cosine) {
  const KestGeometry::kest_Halfedge& k = *edge.half_edge();
  return {k.face, k.id, p, in_face_direction(k.face->normal, edge.direction(), cosine),
          (p - edge.start()).length() / edge.length()};
}

CreepageFront CreepageFront::from_vertex_angle(const VertexRing& ring, double x) {
  if (ring.sectors.empty()) return {};
  const double total = ring.total_angle;
  // A total that is not positive and finite, or an infinite angle, would never come into
  // range: such an angle is left as it is.
  if (total > 0.0 && std::isfinite(total) && std::isfinite(x)) {
    if (x >= total) x = std::fmod(x, total);  // exact: the same as subtracting the total
    if (x < 0.0) {
      // fmod keeps the sign of x, so a negative rest needs one more total: with a total of 4.5, x
      // = -1 stays -1 and becomes 3.5, while x = -4.5 gives zero and is left there.
      x = std::fmod(x, total);
      if (x < 0.0) x += total;
    }
  }
  std::size_t chosen = 0;
  // Needs the sectors sorted by start angle, since the first start not below x ends the scan. With
  // starts 0, 1.5 and 3, x = 3.5 picks the third sector and x = 1.5 the first.
  for (std::size_t k = 1; k < ring.sectors.size(); ++k) {
    if (!(ring.sectors[k].start_angle < x)) break;
    chosen = k;
  }
  const RingSector& s = ring.sectors[chosen];
  const double a = x - s.start_angle;
  const Vec3 direction = std::cos(a) * s.direction + std::sin(a) * s.in_face_normal;
  const KestGeometry::kest_Halfedge& opening = *s.half_edge;
  return {opening.face, opening.prev->id, opening.origin->position, direction, 1.0};
}

CreepageFront CreepageFront::from_half_edge_parameter(const KestGeometry::kest_Halfedge& k, double t,
                                                      double cosine) {
  return {k.face, k.id, k.point_at(t), in_face_direction(k.face->normal, k.direction(), cosine), t};
}

SurfacePoint CreepageFront::origin_point(const KestGeometry::KestMesh& mesh) const {
  if (halfedge == -1) return SurfacePoint::on_face(mesh, face->id, origin);
  if (edge_parameter > 0.0 && edge_parameter < 1.0) return SurfacePoint::on_edge(mesh, halfedge, origin);
  const KestGeometry::kest_Halfedge& h = mesh.m_halfedges[static_cast<std::size_t>(halfedge)];
  const KestGeometry::kest_Vertex* v = edge_parameter == 0.0 ? h.origin : h.next->origin;
  return SurfacePoint::at_vertex(mesh, v->id);
}

}  // namespace KestElectrics
