#pragma once
// Local frames of plane and cylinder surfaces and loop tests of the part mesh that several
// stages share. The member queries on half-edges and on the mesh are declared with their
// classes; these are the free ones.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"
#include "foundation/math/Matrix.h"

namespace KestGeometry {

struct DequeHalfedge;

// Longest loop that the loop queries walk.
constexpr std::size_t kLoopQueryStepCap = 1000001;

// Frames hold the three rotation rows given and -o (o the surface's origin) as translation.
// Rows: u = unit(d x a) with d = unit(reference - o) and a the axis; unit(u x a); a.
KestMath::Matrix4x4 CylinderAngleFrame(const AnalyticalSurfaceData& cylinder,
                                       const Vec3& reference);
// The first two rows of CylinderAngleFrame, without building the matrix.
struct CylinderAngleRows {
  Vec3 u;
  Vec3 v;
};
CylinderAngleRows cylinder_angle_rows(const AnalyticalSurfaceData& cylinder, const Vec3& reference);
// Rows: x = unit(n x (0, 1, 0)) when |n.x| > 0.9, else unit(n x (1, 0, 0)); x x n; n.
KestMath::Matrix4x4 PlaneFrame(const AnalyticalSurfaceData& plane);
// Rows: x = the unit radial direction from the axis to `point`; x x a; a.
KestMath::Matrix4x4 CylinderRadialFrame(const AnalyticalSurfaceData& cylinder, const Vec3& point);

// Position of `point` against the loop from `first` in the frame (x_axis, y_axis), by the
// nearest loop edge above the point: 1 inside, -1 outside, 0 within 1e-5 of a vertex, -2
// when the ray passes too close to a vertex or along a steep edge, and when the loop does not
// close within kLoopQueryStepCap half-edges.
int locate_point_in_loop_2d(const DequeHalfedge& first, const Vec3& point, const Vec3& x_axis,
                            const Vec3& y_axis);

// DequeHalfedge::locate_point_in_loop of many points against one loop that does not change
// meanwhile, with the same answers: the loop is laid out once in each frame the query uses
// (made when first needed) and its edges are filed by their x-span, so that a point looks
// only at the edges its x meets. A loop that does not close, or does not lay out in finite
// numbers, goes to the one-point query.
class LoopPointLocator {
 public:
  explicit LoopPointLocator(const DequeHalfedge& first);
  int locate(const Vec3& point);

 private:
  static constexpr int kNoAnswer = -100;
  struct Layout {
    Vec3 x_axis;
    Vec3 y_axis;
    bool filed = false;
    std::vector<double> ax, ay, bx, by;  // the edges' ends in the frame
    double x0 = 0.0;
    double cells_per_x = 0.0;
    std::size_t cell_count = 0;
    std::vector<std::size_t> cell_start;    // per cell, into cell_edges
    std::vector<std::uint32_t> cell_edges;  // edge indices, ascending within a cell
    void build(const std::vector<const DequeHalfedge*>& edges, const Vec3& x, const Vec3& y);
    std::size_t cell_of(double x) const;
    // The answer in this frame; kNoAnswer for a point that does not lay out.
    int locate(const Vec3& point, const std::vector<const DequeHalfedge*>& edges) const;
  };
  const Layout& layout(int turn);

  const DequeHalfedge* m_first;
  Vec3 m_e;
  Vec3 m_n;
  bool m_closed = false;
  std::vector<const DequeHalfedge*> m_edges;  // in walk order
  std::deque<Layout> m_layouts;               // by turn
};

// True when a half-edge of the loop from `first` has the id; false also when the loop does
// not close within kLoopQueryStepCap half-edges.
bool loop_contains_halfedge_id(int id, const DequeHalfedge& first);

}  // namespace KestGeometry
