#pragma once
// The fan of faces around one mesh vertex, for telling whether a direction leaving the
// vertex runs in front of the surface, behind it or along it; and the tangent of a curved
// edge where a plane meets a cylinder.

#include <vector>

#include "KestGeometry/src/Core/CompactMesh.h"

namespace KestElectrics {

class FacePolygon {
 public:
  // Sector k lies between corner k and corner k + 1 (corner 0 after the last).
  struct Sector {
    KestGeometry::Vec3 inner;   // unit, in the face plane, into the sector
    KestGeometry::Vec3 normal;  // the face's normal
  };

  static constexpr int kBehind = 0;
  static constexpr int kInFront = 1;
  static constexpr int kAlong = 2;

  // Walks the faces around v (each step to the twin of the previous half-edge). A sector
  // wider than 180 degrees is split in two. A vertex whose walk leaves the mesh (a missing
  // twin) or does not come back gives an empty fan, which holds every direction in front.
  explicit FacePolygon(const KestGeometry::kest_Vertex& v);
  // An empty fan (every direction in front), to be assigned.
  FacePolygon() = default;

  // kInFront (free space), kBehind (into the body) or kAlong (within `tolerance` of the face
  // plane of the sector the direction passes).
  int contains_direction(const KestGeometry::Vec3& x, double tolerance) const;

  const std::vector<KestGeometry::Vec3>& corners() const { return m_corners; }
  const std::vector<Sector>& sectors() const { return m_sectors; }
  // Mean outward normal of the fan.
  const KestGeometry::Vec3& axis() const { return m_axis; }
  bool is_closed() const { return m_closed; }

 private:
  std::vector<KestGeometry::Vec3> m_corners;
  std::vector<Sector> m_sectors;
  KestGeometry::Vec3 m_axis;
  bool m_closed = false;
};

// At an edge between a plane face and a cylinder face whose intersection is curved (|axis .
// normal| >= 0.1), turns `direction` into the tangent of that circle section at `point`,
// keeping its sense. False, with `direction` unchanged, for any other pair of faces.
bool plane_cylinder_edge_tangent(KestGeometry::Vec3& direction, const KestGeometry::KestMesh& mesh,
                                 const KestGeometry::kest_Halfedge& h,
                                 const KestGeometry::Vec3& point);

}  // namespace KestElectrics
