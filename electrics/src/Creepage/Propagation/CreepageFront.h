#pragma once
// A ray on the surface: a start point in a mesh face (possibly on one of its half-edges or at a
// corner) and a unit direction in the face plane. Fronts are launched from reached points and
// traced across their face.

#include "electrics/src/Creepage/Points/SurfacePoint.h"

namespace KestGeometry {
struct kest_Face;
struct kest_Halfedge;
}  // namespace KestGeometry

namespace KestElectrics {

class CreepageEdge;
struct VertexRing;

struct CreepageFront {
  using Vec3 = KestMath::Vec3Prototype<double>;

  const KestGeometry::kest_Face* face = nullptr;
  int halfedge = -1;  // the half-edge the start lies on; -1 inside the face
  Vec3 origin{};
  Vec3 direction{};
  double edge_parameter = 0.0;  // 0 at the half-edge's origin vertex, 1 at its end

  static CreepageFront from_face_point(const KestGeometry::kest_Face& face, const Vec3& origin,
                                       const Vec3& direction);
  static CreepageFront make(const KestGeometry::kest_Face& face, int halfedge, double parameter,
                            const Vec3& origin, const Vec3& direction);
  static CreepageFront with_direction(const CreepageFront& front, const Vec3& direction);
  // Start p on half-edge k of length L (> 0), at cosine c (|c| <= 1) from k's direction,
  // turned into k's face.
  static CreepageFront from_half_edge_point(const KestGeometry::kest_Halfedge& k, double length,
                                            const Vec3& p, double cosine);
  // Start p on the edge record's half-edge, parameter |p - start| / length.
  static CreepageFront from_edge_point(const CreepageEdge& edge, const Vec3& p, double cosine);
  // From the ring's vertex at angle x of the ring (reduced into [0, total angle)): in the face
  // of the sector holding x, on the half-edge of that face that ends at the vertex
  // (parameter 1). An angle equal to a sector's start belongs to the sector before. An empty
  // ring gives a front without face.
  static CreepageFront from_vertex_angle(const VertexRing& ring, double x);
  static CreepageFront from_half_edge_parameter(const KestGeometry::kest_Halfedge& k, double t,
                                                double cosine);

  // The start as a surface point: on the face, on the half-edge for a parameter strictly
  // inside (0, 1), else at the origin vertex (parameter 0) or end vertex, with the vertex's
  // own position.
  SurfacePoint origin_point(const KestGeometry::KestMesh& mesh) const;
};

// The unit vector at cosine c from unit d, turned toward n x d.
KestMath::Vec3Prototype<double> in_face_direction(const KestMath::Vec3Prototype<double>& n,
                                                  const KestMath::Vec3Prototype<double>& d,
                                                  double cosine);

}  // namespace KestElectrics
