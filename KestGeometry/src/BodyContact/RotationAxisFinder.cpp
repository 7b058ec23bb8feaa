// Rotation axis of a screw or spring part: a cylinder surface on the principal axis of the
// vertex cloud, else the best of a fixed set of candidate axes scored against the part's
// voxel distance field; accepted when every rotation by a multiple of 30 degrees keeps the
// vertices within 5 cells of the surface on average.

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>

#include "KestGeometry/src/BodyContact/BodyContact.h"
#include "KestGeometry/src/BodyContact/SpecialPartStages.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/Geometry.h"
#include "foundation/math/Matrix.h"
#include "foundation/math/SpinLock.h"

namespace KestGeometry {

using KestMath::Vec3d;

namespace {

// Looks for a line about which a part can be turned without its vertices leaving its surface. The
// finder builds one distance field from the mesh and shares it with the candidate search and the
// final check, which both turn the vertices with rotation_about_axis and sum the field values at
// the new places, so a lower score is better. A cylinder that matches the principal axis skips the
// search but not the final check. An empty mesh returns early with a default result.
constexpr double kPi = 3.14159265358979323846;
// The single-precision 0.1 of the cylinder shortcut, widened.
constexpr double kCylinderAxisDistance = static_cast<double>(0.1f);

// Sum of the scores of the eleven rotations by k * 30 degrees about the line.
uint64_t rotation_score(const DequeMesh& mesh, const DistanceField2D& field, const Vec3d& point,
                        const Vec3d& direction) {
  // Turns by 0 and 360 degrees are left out because they move nothing and tell nothing about
  // symmetry. The scores are integers, so the sum is exact and two candidates can be compared for
  // true equality.
  uint64_t score = 0;
  for (int k = 1; k <= 11; ++k) {
    score += field.sum_of_values(mesh, rotation_about_axis(point, direction, k * kPi / 6.0));
  }
  return score;
}

}  // namespace

// Builds the axis-angle matrix, which is a rotation only if n has unit length, since n is not
// normalised here. With n = (0,0,1) and 90 degrees, c = 0, s = 1 and t = 1, so (1,0,0) goes to
// (0,1,0).
RotationTransform rotation_about_axis(const Vec3d& point, const Vec3d& n, double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double t = 1.0 - c;
  RotationTransform r;
  r.r[0][0] = n.x * n.x * t + c;
  r.r[0][1] = n.x * n.y * t - s * n.z;
  r.r[0][2] = n.x * n.z * t + s * n.y;
  r.r[1][0] = n.x * n.y * t + s * n.z;
  r.r[1][1] = n.y * n.y * t + c;
  r.r[1][2] = n.y * n.z * t - s * n.x;
  r.r[2][0] = n.x * n.z * t - s * n.y;
  r.r[2][1] = n.y * n.z * t + s * n.x;
  r.r[2][2] = n.z * n.z * t + c;
  RotationTransform rotation_only = r;
  // The matrix turns about the coordinate origin, so the shift point - R*point is added to hold
  // the line in place. For the point (1,0,0) and 90 degrees about z, rp is (0,1,0) and the shift
  // (1,-1,0), which brings the point back to (1,0,0).
  const Vec3d rp = rotation_only.apply(point);
  r.t = point - rp;
  return r;
}

PrincipalAxis principal_axis(const DequeMesh& mesh) {
  PrincipalAxis result;
  if (mesh.m_vertices.empty()) return result;
  Vec3d sum;
  for (const DequeVertex& v : mesh.m_vertices) sum += v.position;
  result.centroid = sum / static_cast<double>(mesh.m_vertices.size());
  double m[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  for (const DequeVertex& v : mesh.m_vertices) {
    const Vec3d d = v.position - result.centroid;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j)
        m[i][j] += d[static_cast<std::size_t>(i)] * d[static_cast<std::size_t>(j)];
    }
  }
  // The sums are not divided by the vertex count, because only ratios of the eigenvalues are used
  // below.
  const KestMath::Matrix3x3 scatter(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0],
                                    m[2][1], m[2][2]);
  KestMath::Matrix3x3 vectors;
  KestMath::Matrix3x3 values;
  KestMath::symmetric_eigen_decomposition(scatter, vectors, values);
  const double l1 = values(0, 0);
  const double l2 = values(1, 1);
  const double l3 = values(2, 2);
  // A cloud spread almost equally in all directions has no preferred axis: 10, 9.8 and 9.5 fail
  // because 10 < 10.45. The centroid is still filled in, so callers must test valid before using
  // the axis.
  if (l1 < 1.1 * l3) return result;
  // Picks the eigenvector whose spread differs from the other two, reading the values as
  // descending. A disc with 10, 9, 1 gives 0.9 > 0.11 and takes column 2; a rod with 10, 1, 1
  // gives 0.1 > 1, which is false, and takes column 0.
  const std::size_t column = l2 / l1 > l3 / l2 ? 2 : 0;
  result.axis = Vec3d(vectors(0, column), vectors(1, column), vectors(2, column));
  result.valid = true;
  return result;
}

// Tries 121 directions with 81 offsets each, 9801 lines in all, and each costs eleven passes over
// the vertices. The winner is only the best candidate, so it still has to go through verify_axis.
std::pair<Vec3d, Vec3d> search_axis(const DequeMesh& mesh, const Vec3d& centre,
                                    const Vec3d& half_sizes, const DistanceField2D& field) {
  KestUtil::SpinLock lock;
  uint64_t best_score = std::numeric_limits<uint64_t>::max();
  int best_index = std::numeric_limits<int>::max();
  std::pair<Vec3d, Vec3d> best;
#pragma omp parallel for schedule(dynamic)
  for (int b = 0; b < 16; ++b) {
    const double phi = b * kPi / 16.0;
    // At b = 0 the direction is the z axis whatever alpha is, so one step is enough. Alpha stops
    // short of 180 degrees because d and -d describe the same line.
    for (int i = 0; i < (b == 0 ? 1 : 8); ++i) {
      const double alpha = i * kPi / 8.0;
      const Vec3d d =
          Vec3d(std::cos(alpha) * std::sin(phi), std::sin(alpha) * std::sin(phi), std::cos(phi))
              .normalized();
      Vec3d u = KestMath::rotation_axis(d, Vec3d(1, 0, 0));
      Vec3d w = Vec3d::cross(u, d).normalized();
      // Each component is scaled by a fifth of the half size along that coordinate, so four steps
      // reach 0.8 of it. With u = (0,1,0) and a half size of 10 in y, the offsets run from -8 to
      // 8.
      u = Vec3d(u.x * 0.2 * half_sizes.x, u.y * 0.2 * half_sizes.y, u.z * 0.2 * half_sizes.z);
      w = Vec3d(w.x * 0.2 * half_sizes.x, w.y * 0.2 * half_sizes.y, w.z * 0.2 * half_sizes.z);
      for (int a = -4; a <= 4; ++a) {
        for (int e = -4; e <= 4; ++e) {
          const Vec3d point = centre + u * static_cast<double>(a) + w * static_cast<double>(e);
          const uint64_t score = rotation_score(mesh, field, point, d);
          // Candidates in listing order; equal scores keep the earliest one.
          const int index = ((b * 8 + i) * 9 + (a + 4)) * 9 + (e + 4);
          // The costly scoring is done before the lock is taken, so threads wait for each other
          // only during the comparison.
          std::lock_guard<KestUtil::SpinLock> guard(lock);
          // Threads finish in varying order, so the index decides between equal scores and makes
          // the result independent of scheduling.
          if (score < best_score || (score == best_score && index < best_index)) {
            best_score = score;
            best_index = index;
            best = {point, d};
          }
        }
      }
    }
  }
  return best;
}

// Judges the worst single angle, since a low total over eleven turns can hide one bad turn. With
// 200 vertices, a score of 1200 at one angle averages 6 and rejects the axis even if the other ten
// are near zero.
RotationAxis verify_axis(const DequeMesh& mesh, const DistanceField2D& field, const Vec3d& point,
                         const Vec3d& direction) {
  RotationAxis result;
  if (mesh.m_vertices.empty()) return result;
  const double count = static_cast<double>(mesh.m_vertices.size());
  double largest = 0.0;
  for (int k = 1; k <= 11; ++k) {
    const uint64_t score =
        field.sum_of_values(mesh, rotation_about_axis(point, direction, k * kPi / 6.0));
    largest = std::max(largest, static_cast<double>(score) / count);
  }
  if (largest > 5.0) return result;
  result.point = point;
  result.direction = direction;
  result.found = true;
  return result;
}

RotationAxisFinder::~RotationAxisFinder() = default;

RotationAxis RotationAxisFinder::find(const DequeMesh& mesh) {
  RotationAxis result;
  // No vertices: no grid and no average to judge by.
  if (mesh.m_vertices.empty()) return result;
  const DistanceField2D field(mesh);

  Vec3d point;
  Vec3d direction;
  bool have_axis = false;
  const PrincipalAxis principal = principal_axis(mesh);
  if (principal.valid) {
    double best_distance = kCylinderAxisDistance;
    const BrepSurfaceData* best = nullptr;
    for (const BrepSurfaceData& s : mesh.m_surfaces) {
      if (s.type != Cylinder) continue;
      const Vec3d d = s.origin - principal.centroid;
      // Removing the part of d along the axis leaves the perpendicular offset from the line
      // through the centroid. For d = (3,0.05,0) and the axis (1,0,0) that is 0.05, close enough
      // to qualify.
      const double distance = (d - principal.axis * Vec3d::dot(d, principal.axis)).length();
      if (distance <= best_distance) {
        best_distance = distance;
        best = &s;
      }
    }
    // The loop accepts a distance equal to the limit, and this strict test rules it out again.
    if (best != nullptr && best_distance < kCylinderAxisDistance) {
      point = best->origin;
      direction = best->axis;
      have_axis = true;
    }
  }
  if (!have_axis) {
    // The centre of the field's box serves as the middle of the offset grid, and its half size
    // sets the grid's step.
    const Vec3d half = field.size() * 0.5;
    const std::pair<Vec3d, Vec3d> axis = search_axis(mesh, field.origin() + half, half, field);
    point = axis.first;
    direction = axis.second;
  }

  return verify_axis(mesh, field, point, direction);
}

}  // namespace KestGeometry
