#pragma once
// Groove bridges: the faces around the two ends of a straight bridge through air, and the
// tests a bridge must pass.
//
//   DirectionCone cone = edge_cone(mesh, edge);
//   if (cone_accepts(cone, q, 1e-4)) ...

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/CompactMesh.h"
#include "electrics/src/Creepage/Points/SurfacePoint.h"

namespace KestElectrics {

class CreepageEdge;
class CreepageVertex;
struct PathPoint;

// One face around an edge or vertex: the direction leaving the element into (or along) the
// face, the face's normal, and whether the face is conductive.
struct ConeFace {
  KestGeometry::Vec3 along;
  KestGeometry::Vec3 normal;
  bool blocking = false;
};
using DirectionCone = std::vector<ConeFace>;

// A bridge that ended on another entity: its distance and the far end; `start` is the path
// point at the near end.
struct BridgeArrival {
  std::int32_t entity = -1;
  double distance = 0.0;
  double aux = 0.0;
  std::vector<SurfacePoint> tail;
  const PathPoint* start = nullptr;
};

// One end of a bridge: where it is, the faces around it (none: any direction), its factor
// class; at the near end, the path point made for the first bridge accepted from it. A start
// on a face (face set, no cone) lets bridges leave on the face's front side only, and each
// must meet that face first when seen from its far end.
struct BridgeEnd {
  SurfacePoint point;
  const DirectionCone* cone = nullptr;
  std::uint32_t factor_class = 0xFFFFFFFFu;
  const PathPoint* path = nullptr;
  const KestGeometry::kest_Face* face = nullptr;
};

// Where the sphere of `radius` about a point cuts the plane of a face: the circle's centre
// (the point's foot), its radius and an in-plane frame (b1 square to the face's first
// half-edge). None unless the point lies 0.001 to radius - 0.001 in front of the plane and
// the circle's radius is within the same bounds.
struct LandingCircle {
  KestGeometry::Vec3 centre;
  double radius = 0.0;
  KestGeometry::Vec3 b1;
  KestGeometry::Vec3 b2;
};
std::optional<LandingCircle> landing_circle(const KestGeometry::Vec3& p,
                                            const KestGeometry::kest_Face& face, double radius);

// The edge's half-edge, its opposite, then its coincident half-edges: each its in-face normal
// and its face's normal.
DirectionCone edge_cone(const KestGeometry::KestMesh& mesh, const CreepageEdge& edge);
// Per sector of the primary ring, the sector's half-edge direction twice: with the normal of
// its face, then with that of the opposite half-edge's face.
DirectionCone vertex_cone(const CreepageVertex& vertex);
// Empty cones accept all. A direction running over a conductive face (along it beyond
// `tolerance` and above it) is refused; so is one below every face into the body.
bool cone_accepts(const DirectionCone& cone, const KestGeometry::Vec3& q, double tolerance);
// Parameters (t1, t2) of the closest points of the lines a1 + t1 d1 and a2 + t2 d2; for
// parallel lines t1 = 0 and t2 the foot of a1 on the second line.
std::pair<double, double> closest_line_parameters(const KestGeometry::Vec3& a1,
                                                  const KestGeometry::Vec3& d1,
                                                  const KestGeometry::Vec3& a2,
                                                  const KestGeometry::Vec3& d2);

}  // namespace KestElectrics
