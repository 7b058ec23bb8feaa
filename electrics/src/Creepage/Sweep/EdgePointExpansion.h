#pragma once
// Expansion from a point O reached on a convex edge e: conductors and virtual-net targets
// within the groove width straight through the air, and fronts on round the edge along the
// cone of directions that make the incoming angle with the edge, onto nearby edges and
// faces. The geometric kernels (cone and sphere against lines and planes) are here too.
//
//   std::vector<TargetCandidate> found;
//   if (expand_edge_point(found, context, edge, k, u_in, o, x, c, path) == 1) drop the front;

#include <cstdint>
#include <optional>
#include <vector>

#include "electrics/src/Creepage/Sweep/FaceSweep.h"

namespace KestElectrics {

// Where a cone or sphere round O meets an edge.
struct EdgeHit {
  KestGeometry::Vec3 point;
  KestGeometry::Vec3 direction;  // unit, from O
  double length = 0.0;           // |point - O|
  double parameter = 0.0;        // along the edge, a length
  bool found = false;
};

struct ConeRay {
  KestGeometry::Vec3 point;
  KestGeometry::Vec3 direction;
  double length = 0.0;
};

// 1 when a source dominates the point (the caller drops the front), else 0. Targets come
// back in `out` (their last point counts); fronts and groove events go to the queue. `k` is
// the edge's tangent at O, `u_in` the unit incoming direction, `x` = k . u_in, `c` the
// distance at O.
int expand_edge_point(std::vector<TargetCandidate>& out, const SweepContext& context,
                      CreepageEdge& e, const KestGeometry::Vec3& k, const KestGeometry::Vec3& u_in,
                      const KestGeometry::Vec3& o, double x, double c, const PathPoint* path);

// Parameters s of the points of the line a + s v on the nappe of the cone (apex, unit axis,
// half-angle cosine) that opens along the axis; none for a line along a generator.
std::vector<double> line_cone(const KestGeometry::Vec3& a, const KestGeometry::Vec3& v,
                              const KestGeometry::Vec3& apex, const KestGeometry::Vec3& axis,
                              double cosine);
// Where the cone round k through u_in meets the edge within reach of w of it (the plane
// through O across k when u_in is square to k); the hit most along u_in.
EdgeHit cone_edge_hit(double w, const KestGeometry::Vec3& k, const CreepageEdge& edge,
                      const KestGeometry::Vec3& u_in, const KestGeometry::Vec3& o);
// Where the sphere of the radius round O meets the edge; the hit most along u_in.
EdgeHit sphere_edge_hit(const KestGeometry::Vec3& o, const KestGeometry::Vec3& u_in,
                        const CreepageEdge& edge, double radius);
// Directions on the cone round k with cosine x that reach the plane (point b, normal n) at
// distance w: two, and 20 more across the plane's near side when they land close to its
// line of steepest descent.
std::vector<ConeRay> cone_plane_directions(double w, const KestGeometry::Vec3& k,
                                           const KestGeometry::Vec3& o, double x,
                                           const KestGeometry::Vec3& n,
                                           const KestGeometry::Vec3& b);
// Length of a groove step from O along u over the face (normal n, a point p) beside an edge
// along v; -1 when there is none.
double groove_step_length(double w, const KestGeometry::Vec3& o, const KestGeometry::Vec3& u,
                          const KestGeometry::Vec3& v, const KestGeometry::Vec3& n,
                          const KestGeometry::Vec3& p);

}  // namespace KestElectrics
