#pragma once
// Repair of a plane face whose loops fold over themselves: a reflex corner of the outer loop
// that pokes across another edge of the face, or a hole corner outside the outer loop. Each
// corner is tested by a ray cast in the face plane from the corner along the bisector of its
// edges; the nearest crossed edge tells how far the corner has to move.

#include <cstddef>
#include <set>

#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"

namespace KestGeometry {

class DequeMesh;
struct DequeFace;
struct DequeHalfedge;

// Codes of the repair of one face.
inline constexpr int kOverfoldDone = 0;        // nothing to do, or fixed
inline constexpr int kOverfoldFragmented = 1;  // the face was cut; call again on it
inline constexpr int kOverfoldFailed = -1;     // a fragmentation or quad split failed
// A region step of a cylinder across failed: kOverfoldRegionBase - its surface index.
inline constexpr int kOverfoldRegionBase = -10000000;

// Planar frame of the corner at p's origin in a face with normal n: the ray runs along y.
struct CornerFrame {
  Vec3 x_axis;
  Vec3 y_axis;  // the ray direction, bisecting the corner in the face plane
  KestMath::Vec2d planar(const Vec3& q) const {
    return {Vec3::dot(x_axis, q), Vec3::dot(y_axis, q)};
  }
};
CornerFrame corner_frame(const DequeHalfedge& p, const Vec3& n);

int remove_face_overfoldings(DequeMesh& mesh, DequeFace& face);
// Calls `step` while it answers kOverfoldFragmented, at most `limit` times; its first other
// answer, or kOverfoldFailed when the limit is reached (the face does not settle).
template <class Step>
int repeat_until_settled(Step&& step, std::size_t limit) {
  for (std::size_t round = 0; round < limit; ++round) {
    const int result = step();
    if (result != kOverfoldFragmented) return result;
  }
  return kOverfoldFailed;
}
// One outer-loop corner (p's origin); ids of edges that got a new vertex go into `touched`.
int fix_overfolded_corner(DequeMesh& mesh, DequeHalfedge* p, std::set<int>& touched);
// One corner of the face's first inner loop.
int fix_inner_corner_outside(DequeMesh& mesh, DequeHalfedge* p, std::set<int>& touched);
// Nearest edge of p's own loop that the corner's ray crosses, with its distance along the
// ray in `distance`; -1 when the crossings are even or the nearest is next to the corner,
// -666 when a degenerate walk along the ray's vertical comes back to the corner. A loop vertex
// (not next to the corner) within 0.00099999999 of it is the answer at distance 0.
int find_opposite_edge(const DequeHalfedge& p, const Vec3& P, const CornerFrame& frame,
                       double& distance);

}  // namespace KestGeometry
