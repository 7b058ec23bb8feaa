#pragma once
// The stages behind the replacement geometry of screws, springs and convex parts: the voxel
// distance field and rotation transforms of the axis search, the welding pool of profile
// points, and the profile stages (face projection, segment splitting, loop tracing and
// simplification). Used by the replacement drivers and their tests.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "foundation/math/Vector.h"

namespace KestGeometry {

class DequeMesh;
class KestPart;
struct DequeFace;

// ---------------------------------------------------------------------------------------
// Rotation axis search

// p -> R p + t.
struct RotationTransform {
  double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  KestMath::Vec3d t;

  KestMath::Vec3d apply(const KestMath::Vec3d& p) const {
    return {r[0][0] * p.x + r[0][1] * p.y + r[0][2] * p.z + t.x,
            r[1][0] * p.x + r[1][1] * p.y + r[1][2] * p.z + t.y,
            r[2][0] * p.x + r[2][1] * p.y + r[2][2] * p.z + t.z};
  }
};

// Right-handed rotation by `angle` (radians) about the line through `point` along the unit
// `direction`; points on the line stay fixed.
RotationTransform rotation_about_axis(const KestMath::Vec3d& point,
                                      const KestMath::Vec3d& direction, double angle);

struct PrincipalAxis {
  KestMath::Vec3d centroid;
  KestMath::Vec3d axis;
  bool valid = false;
};

// Principal direction of the vertex cloud (every vertex entry, deleted ones included): the
// normal of a flat cloud or the long axis of an elongated one; not valid without a distinct
// direction (largest eigenvalue below 1.1 times the smallest) or without vertices.
PrincipalAxis principal_axis(const DequeMesh& mesh);

// Cubic voxel grid over a part mesh (about 96 cells per axis); each cell holds the number of
// axis-parallel steps to the nearest cell the surface passes through (0 on the surface, 255
// unknown or farther than 254).
class DistanceField2D {
 public:
  // Grid, voxelisation by occlusion rays against the mesh, distribution. Throws what the ray
  // scene throws. The mesh needs at least one vertex.
  explicit DistanceField2D(const DequeMesh& mesh);

  // Line sweeps along x, y and z until an iteration changes nothing, at most 255 iterations;
  // returns the number of iterations run.
  int DistributeDistanceValues();
  // Sum of the values of the cells holding R v + t for every vertex entry of the mesh;
  // positions outside the grid count the nearest border cell.
  uint64_t sum_of_values(const DequeMesh& mesh, const RotationTransform& transform) const;

  const KestMath::Vec3d& origin() const { return origin_; }
  const KestMath::Vec3d& size() const { return size_; }
  const KestMath::Vec3d& cell_size() const { return cell_size_; }
  int cell_count(int axis) const { return count_[axis]; }
  uint8_t value(int x, int y, int z) const {
    return cells_[static_cast<std::size_t>(x) * static_cast<std::size_t>(x_stride_) +
                  static_cast<std::size_t>(y) * static_cast<std::size_t>(count_[2]) +
                  static_cast<std::size_t>(z)];
  }
  uint8_t& value(int x, int y, int z) {
    return cells_[static_cast<std::size_t>(x) * static_cast<std::size_t>(x_stride_) +
                  static_cast<std::size_t>(y) * static_cast<std::size_t>(count_[2]) +
                  static_cast<std::size_t>(z)];
  }
  // A field of the given cells per axis, all 255, over [0, n] per axis (for sweeps alone).
  DistanceField2D(int nx, int ny, int nz);

 private:
  void init_grid(const DequeMesh& mesh);
  void allocate();
  void voxelize(const DequeMesh& mesh);
  template <class Address>
  bool sweep_lines(int outer_count, int middle_count, int length, const Address& address);

  KestMath::Vec3d origin_;
  KestMath::Vec3d size_;
  int count_[3] = {1, 1, 1};
  KestMath::Vec3d cells_per_unit_;
  KestMath::Vec3d cell_size_;
  int64_t x_stride_ = 1;
  std::vector<uint8_t> cells_;
};

// Best of the 121 x 81 candidate axes through the lattice around `centre` (scores summed
// over the rotations by k * 30 degrees, k = 1..11); ties go to the candidate listed first.
std::pair<KestMath::Vec3d, KestMath::Vec3d> search_axis(const DequeMesh& mesh,
                                                        const KestMath::Vec3d& centre,
                                                        const KestMath::Vec3d& half_sizes,
                                                        const DistanceField2D& field);

// The axis, found, when the largest of the average cell values over the rotations by k * 30
// degrees (k = 1..11) is at most 5; not found otherwise and for a mesh without vertices.
struct RotationAxis verify_axis(const DequeMesh& mesh, const DistanceField2D& field,
                                const KestMath::Vec3d& point, const KestMath::Vec3d& direction);

// ---------------------------------------------------------------------------------------
// Radial profile of screws and springs

// Index of a welded 2D point.
class Point2DPool {
 public:
  virtual ~Point2DPool();
  virtual uint32_t add_point(const KestMath::Vec2d& p) = 0;
  virtual const std::vector<KestMath::Vec2d>& points() const = 0;
  virtual KestMath::Vec2d point(uint32_t index) const = 0;
  virtual void set_point(uint32_t index, const KestMath::Vec2d& p) = 0;
};

// Pool that welds a point to the nearest earlier one closer than the tolerance, through a
// uniform grid over a box known in advance (points outside go to the border cells).
class GridAccelerator2D : public Point2DPool {
 public:
  GridAccelerator2D(const KestMath::Vec2d& min_corner, const KestMath::Vec2d& max_corner,
                    double tolerance);
  uint32_t add_point(const KestMath::Vec2d& p) override;
  const std::vector<KestMath::Vec2d>& points() const override { return point_list_; }
  KestMath::Vec2d point(uint32_t index) const override { return point_list_[index]; }
  void set_point(uint32_t index, const KestMath::Vec2d& p) override { point_list_[index] = p; }

  uint32_t column_count() const { return column_count_; }
  uint32_t row_count() const { return row_count_; }
  int32_t search_columns() const { return search_columns_; }
  int32_t search_rows() const { return search_rows_; }
  // Column and row of a point.
  std::pair<int32_t, int32_t> cell_of(const KestMath::Vec2d& p) const;

 private:
  KestMath::Vec2d min_corner_;
  double cells_per_unit_[2] = {0.0, 0.0};
  uint32_t column_count_ = 1;
  uint32_t row_count_ = 1;
  int32_t search_columns_ = 1;
  int32_t search_rows_ = 1;
  double tolerance_squared_ = 0.0;
  std::vector<std::vector<std::set<uint32_t>>> cells_;
  std::vector<KestMath::Vec2d> point_list_;
};

// Directed segment between two pool points.
using ProfileSegment = std::pair<uint32_t, uint32_t>;

// A point on the rotation axis, the unit axis and two unit vectors completing a right-handed
// frame (u x v = axis).
struct AxisFrame {
  KestMath::Vec3d origin;
  KestMath::Vec3d axis;
  KestMath::Vec3d u;
  KestMath::Vec3d v;
};

// (distance from the axis, position along it) of each point.
std::vector<KestMath::Vec2d> to_profile_points(const std::vector<KestMath::Vec3d>& points,
                                               const AxisFrame& frame);
// Pieces of the outer loop of a face cut by the plane through the axis and the face normal.
std::vector<std::vector<KestMath::Vec3d>> split_at_meridian_plane(
    const std::vector<KestMath::Vec3d>& loop, const KestMath::Vec3d& normal,
    const AxisFrame& frame);
// The face's normal points towards the axis.
bool faces_axis(const DequeFace& face, const AxisFrame& frame);
// Adds the face's segments in the profile half-plane to `segments` (points through `pool`).
void project_face_to_profile(const DequeFace& face, const AxisFrame& frame, Point2DPool& pool,
                             std::vector<ProfileSegment>& segments);
// One pass of cutting the segments at their intersections; true when the pool or the list
// changed.
bool split_profile_segments(Point2DPool& pool, std::vector<ProfileSegment>& segments);
// The outer boundary of every connected piece, each as segments along the traced path. The
// list is sorted and deduplicated in place.
std::vector<std::vector<ProfileSegment>> extract_profile_loops(
    const std::vector<KestMath::Vec2d>& points, std::vector<ProfileSegment>& segments);
// Removes near-duplicate and collinear points; fills notches at most `tolerance` deep of a
// clockwise outline, in at most pass_limit - 1 passes.
void simplify_profile(std::vector<KestMath::Vec2d>& profile, float tolerance, int pass_limit);
void remove_collinear_points(std::vector<KestMath::Vec2d>& profile);
bool fill_notches(std::vector<KestMath::Vec2d>& profile, double tolerance);

// ---------------------------------------------------------------------------------------
// Convex parts

// replace_convex_geometry with the insertion orders drawn from `seed` (attempt k seeds its
// generator with seed + k) instead of the system's random source; none: the random source.
bool replace_convex_geometry_seeded(const KestPart& part, DequeMesh& target,
                                    const std::function<bool()>& cancel,
                                    std::optional<uint32_t> seed);

}  // namespace KestGeometry
