#include "electrics/src/Creepage/Propagation/CreepageFront.h"

#include <cmath>

#include "KestGeometry/src/Core/KestMesh.h"

namespace KestElectrics {

using Vec3 = CreepageFront::Vec3;

Vec3 in_face_direction(const Vec3& n, const Vec3& d, double cosine) {
  const Vec3 v = cosine * d + std::sqrt(1.0 - cosine * cosine) * Vec3::cross(n, d);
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
