#pragma once
// Cheap bounds on the arc length that DequeMesh::edge_arc_length_on_cylinder measures, for
// passes that only compare the arc with a limit.

#include <cstddef>
#include <span>
#include <vector>

#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"

namespace KestGeometry {

class DequeMesh;
struct DequeHalfedge;

// What the two ends of an edge tell about its measured arc without measuring it.
struct EdgeArcBounds {
  bool above_known = false;  // the ends are far enough off the axis for the lower bound
  bool below_known = false;  // ... for the upper bound
  double low = 0.0;          // the measured arc is above this (when above_known)
  double high = 0.0;         // ... and below this (when below_known)

  // True only when the measured arc is certainly above (below) `limit`.
  bool above(double limit) const { return above_known && low > limit; }
  bool below(double limit) const { return below_known && high < limit; }
};

// The index of the surface that edge_arc_length_on_cylinder and the bounds measure h on: the
// surface of h's face when that is a cylinder face, else of its twin's; -1 when neither is.
int arc_surface_index(const DequeHalfedge& h);

// The bounds of mesh.edge_arc_length_on_cylinder (h); above (limit) agrees with
// DequeMesh::edge_arc_surely_above (h, limit).
EdgeArcBounds edge_arc_bounds(const DequeMesh& mesh, const DequeHalfedge& h);
// The same bounds with h's ends at `from` and `to` instead of where they stand.
EdgeArcBounds edge_arc_bounds(const DequeMesh& mesh, const DequeHalfedge& h, const Vec3& from,
                              const Vec3& to);
// The bounds of an edge measured on S with its ends at `from` and `to`: edge_arc_bounds of
// any edge with both ends whose arc_surface_index names S.
EdgeArcBounds arc_bounds_on(const AnalyticalSurfaceData& S, const Vec3& from, const Vec3& to);

// True only when mesh.edge_arc_length_on_cylinder (h) is certainly below `limit`: both ends
// lie well off the axis and turn round it by a bounded angle. False says nothing; the
// callers then measure the arc.
inline bool edge_arc_surely_below(const DequeMesh& mesh, const DequeHalfedge& h, double limit) {
  return edge_arc_bounds(mesh, h).below(limit);
}

// edge_arc_bounds of every half-edge of a face loop, each vertex's offset from the axis
// found once and each bound worked out when asked for. Short loops are measured in place;
// longer ones in buffers kept from loop to loop.
class LoopArcBounds {
 public:
  LoopArcBounds() = default;
  // The bounds may point into the object itself.
  LoopArcBounds(const LoopArcBounds&) = delete;
  LoopArcBounds& operator=(const LoopArcBounds&) = delete;

  // `loop` holds the half-edges of one loop in order.
  void measure(const DequeMesh& mesh, std::span<DequeHalfedge* const> loop);
  void measure(const DequeMesh& mesh, const std::vector<DequeHalfedge*>& loop) {
    measure(mesh, std::span<DequeHalfedge* const>(loop));
  }
  // The bounds of loop[k]: edge_arc_bounds (loop[k]).
  EdgeArcBounds operator[](std::size_t k) const;
  // operator[] (k).above (limit) and .below (limit), each working out its own bound only.
  bool above(std::size_t k, double limit) const;
  bool below(std::size_t k, double limit) const;

  // A vertex as seen from a cylinder's axis.
  struct End {
    Vec3 radial;            // offset from the axis
    double radial_length;   // its length
    double offset_length;   // length of the offset from the axis origin
  };

 private:
  static constexpr std::size_t kInPlace = 8;
  End m_ends_in_place[kInPlace];
  EdgeArcBounds m_bounds_in_place[kInPlace];
  std::vector<End> m_ends;
  std::vector<EdgeArcBounds> m_bounds;
  End* m_ends_at = m_ends_in_place;
  EdgeArcBounds* m_bounds_at = m_bounds_in_place;
  std::size_t m_size = 0;
  bool m_from_ends = false;  // the ends were found on one surface: m_axis, m_radius
  Vec3 m_axis;
  double m_radius = 0.0;
};

}  // namespace KestGeometry
