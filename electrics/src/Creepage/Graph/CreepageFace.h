#pragma once
// Surface-graph record of one mesh face for the creepage propagation, with the face's planar
// frame: where a straight walk leaves the face and across which edge, which stretches of a
// line lie inside the face, and whether a point lies inside it.

#include <array>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/CompactMesh.h"
#include "electrics/src/Creepage/Graph/IdBitMemo.h"
#include "foundation/math/BoundingBox.h"

namespace KestGeometry {
class KestMesh;
}

namespace KestElectrics {

class CreepageEdge;

// Rows of a planar frame: (r x n, r, n).
using FaceAxes = std::array<KestGeometry::Vec3, 3>;

struct LoopPoint {
  double u = 0.0;
  double v = 0.0;
  KestGeometry::Vec3 position;
  const KestGeometry::kest_Halfedge* half_edge = nullptr;  // leaves this corner along the loop
};

// One crossing of a loop with the query line u = uq. Kinds: 0 a crossing (also through a
// vertex), 1 and 2 the ends of a stretch along the line (by the side the boundary comes from
// or goes to), 3 and 4 a vertex the line only touches.
struct LineCrossing {
  int kind = 0;
  double offset = 0.0;  // v of the crossing minus vq
  const KestGeometry::kest_Halfedge* half_edge = nullptr;
  double fraction = 0.0;  // on half_edge from its origin
  double direction_v = 0.0;
  double start_side = 0.0;
  double end_side = 0.0;
  bool side_flag = false;
};

struct FaceExit {
  int kind = 1;  // 0 leaves across half_edge, 1 none (or enters from outside), 2 / 3 along an edge
  double distance = -1.0;
  const KestGeometry::kest_Halfedge* half_edge = nullptr;
  double fraction = 0.0;
  double direction_v = 0.0;
  double start_side = 1e10;
  double end_side = 1e10;
};

using Interval = std::pair<double, double>;

class FaceFrame {
 public:
  FaceFrame(const KestGeometry::kest_Face& face, const KestGeometry::KestMesh& mesh);

  // New axes for a unit in-plane direction r, unless r is within 0.9999999999 (cosine) of
  // the current reference direction.
  void set_reference_direction(const KestGeometry::Vec3& r);
  // Offsets (along direction, from point) of the stretches of the line inside the face.
  std::vector<Interval> line_intervals(const KestGeometry::Vec3& point,
                                       const KestGeometry::Vec3& direction);
  // Where a walk from point along direction leaves the face. `halfedge` names the mesh
  // half-edge the point lies on at `parameter`, -1 for a point inside the face.
  FaceExit exit(const KestGeometry::Vec3& point, const KestGeometry::Vec3& direction, int halfedge,
                double parameter, const KestGeometry::KestMesh& mesh);
  // Loop parity test with the current axes. A point on the outer boundary is inside, one on
  // a hole's boundary outside; NaN coordinates are never inside.
  bool contains(const KestGeometry::Vec3& point) const;

  std::vector<LineCrossing> loop_line_crossings(const std::vector<LoopPoint>& loop, double uq,
                                                double vq) const;
  std::vector<Interval> inside_intervals(double uq, double vq) const;
  FaceExit nearest_crossing_ahead(double uq, double vq, int excluded_first,
                                  int excluded_second) const;
  bool loops_contain(double uq, double vq) const;

  const KestGeometry::kest_Face* face() const { return m_face; }
  const KestGeometry::Vec3& reference_direction() const { return m_reference_direction; }
  const FaceAxes& axes() const { return m_axes; }
  // The loops with u and v for the current axes.
  const std::vector<std::vector<LoopPoint>>& loops() const;

 private:
  std::pair<double, double> project(const KestGeometry::Vec3& p) const {
    return {KestGeometry::Vec3::dot(m_axes[0], p), KestGeometry::Vec3::dot(m_axes[1], p)};
  }
  // Whether every point of loop li lies strictly on one side of the line u = uq: such a loop
  // has no crossing with it. Decided by the loop's bounding sphere when that is clear of the
  // line, else by the loop's projected points.
  bool loop_misses_line(std::size_t li, double uq) const;
  // Loop li with u and v for the current axes: a loop is projected when it is first needed
  // after the axes changed (the frame serves one caller at a time, as `exit` already needs).
  const std::vector<LoopPoint>& projected(std::size_t li) const;

  const KestGeometry::kest_Face* m_face = nullptr;
  KestGeometry::Vec3 m_reference_direction;
  FaceAxes m_axes;
  mutable std::vector<std::vector<LoopPoint>> m_loops;
  // Per loop: the least and the largest u of its projection (both infinite with a NaN), the
  // axes it was projected for, and a sphere holding its points (centre, radius).
  mutable std::vector<Interval> m_u_ranges;
  mutable std::vector<std::uint64_t> m_projected_for;
  std::vector<std::pair<KestGeometry::Vec3, double>> m_spheres;
  std::uint64_t m_axes_count = 0;
  double m_u_axis_length = 1.0;  // of m_axes[0]
};

// The ascending closed intervals common to both lists; a single touching point is dropped.
std::vector<Interval> intersect_intervals(const std::vector<Interval>& a,
                                          const std::vector<Interval>& b);
// bound exceeds the projections of both points on direction, measured from origin.
bool projections_below(const KestGeometry::Vec3& p1, const KestGeometry::Vec3& p2,
                       const KestGeometry::Vec3& origin, const KestGeometry::Vec3& direction,
                       double bound);
// Closest distance between segments pq and rs (clamped closest points; D below 0.001 counts
// as parallel, parameter numerators below 0.001 as 0).
double segment_segment_distance(const KestGeometry::Vec3& p, const KestGeometry::Vec3& q,
                                const KestGeometry::Vec3& r, const KestGeometry::Vec3& s);

struct PlaneIntersection {
  bool valid = false;  // false for parallel planes
  KestGeometry::Vec3 point;
  KestGeometry::Vec3 direction;  // unit
};

// The line where two planes (point and unit normal each) meet.
PlaneIntersection plane_plane_intersection(const KestGeometry::Vec3& p1,
                                           const KestGeometry::Vec3& n1,
                                           const KestGeometry::Vec3& p2,
                                           const KestGeometry::Vec3& n2);

class CreepageFace {
 public:
  CreepageFace(const KestGeometry::KestMesh& mesh, int face);

  // Inside the plane box grown by 0.001 and inside the frame's loops.
  bool contains_point(const KestGeometry::Vec3& p) const;
  // Plane coordinates within the plane box grown by margin.
  bool plane_box_contains(const KestGeometry::Vec3& p, double margin) const;
  // Both memos released (before every propagation).
  void reset();

  // Whether the pair with an edge (or with another face, symmetric) can be skipped when
  // looking for short-cuts across a gap; remembered in the verdict caches.
  bool excludes_edge(CreepageEdge& edge);
  bool excludes_face(CreepageFace& other);

  IdBitMemo& memo_first() { return m_memo_first; }
  IdBitMemo& memo_second() { return m_memo_second; }
  std::set<int>& point_elements() { return m_point_elements; }
  const std::set<int>& point_elements() const { return m_point_elements; }
  const FaceAxes& plane_axes() const { return m_plane_axes; }
  const KestGeometry::kest_Face* face() const { return m_face; }
  FaceFrame& frame() { return m_frame; }
  const FaceFrame& frame() const { return m_frame; }
  KestMath::BoundingBox bounding_box() const { return m_bounding_box; }
  const KestMath::BoundingBox2D& plane_box() const { return m_plane_box; }
  double box_area() const { return m_box_area; }
  const KestGeometry::Vec3& normal() const { return m_normal; }
  const KestGeometry::Vec3& centroid() const { return m_centroid; }

 private:
  IdBitMemo m_memo_first;   // faces
  IdBitMemo m_memo_second;  // half-edges
  std::set<int> m_point_elements;
  FaceAxes m_plane_axes;
  const KestGeometry::kest_Face* m_face = nullptr;
  FaceFrame m_frame;
  KestMath::BoundingBox m_bounding_box;
  KestMath::BoundingBox2D m_plane_box;
  double m_box_area = 0.0;
  KestGeometry::Vec3 m_normal;
  KestGeometry::Vec3 m_centroid;
};

}  // namespace KestElectrics
