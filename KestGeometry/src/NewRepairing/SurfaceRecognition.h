#pragma once
// Recognition of cylinders among the free-form surfaces of a part mesh: the faces of a
// free-form surface whose corners all lie on one cylinder get that cylinder as their surface
// (DequeMesh::recognize_analytic_surfaces). The fitting steps are exposed for their own use.

#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/Vector.h"

namespace KestGeometry {

// A fitted cylinder and whether it fits the surface's corners.
struct CylinderCandidate {
  SurfaceType type = Cylinder;
  Vec3 origin;  // fitted centre: a point on the axis
  Vec3 axis;    // unit
  double radius = 0.0;
  double second_radius = 0.0;
  bool reversed = false;  // the faces point away from the axis
  bool accepted = false;

  // The candidate as a surface record (geometry only).
  AnalyticalSurfaceData as_surface() const;
};

struct CircleFit2D {
  double cx = 0.0;
  double cy = 0.0;
  double radius = 0.0;
  bool ok = false;
};

struct CircleFit3D {
  Vec3 centre;
  double radius = 0.0;
  bool ok = false;
};

// Fits a cylinder to the corners of a surface made of triangles: the axis runs along the
// sharpest fold between two of its faces, the circle is fitted in the plane across it.
// Surfaces of kinds 1 to 4 are not fitted. Not accepted when a face is not a triangle, an edge
// borders a missing face, the faces are flat to 0.9999, or the corners do not lie on the
// fitted cylinder (largest distance 1e-5 or more and mean distance 1e-6 or more).
CylinderCandidate fit_cylinder_to_surface(const AnalyticalSurfaceData& surface,
                                          const DequeMesh& mesh);

// Positions of the distinct vertices of the outer loops of the surface's faces, faces in id
// order, each vertex where it is first met. Faces that are not in the mesh are skipped.
std::vector<Vec3> collect_surface_points(const AnalyticalSurfaceData& surface,
                                         const DequeMesh& mesh);

// Unit vectors (u, v) across `axis`: u along the main spread of the points projected onto the
// plane through `centroid` perpendicular to `axis`, v = axis x u.
std::pair<Vec3, Vec3> plane_basis_for_axis(const std::vector<Vec3>& points, const Vec3& centroid,
                                           const Vec3& axis);

// Least-squares circle of the points seen along `axis`: its centre (in the plane of the points'
// centroid) and radius.
CircleFit3D fit_cylinder_circle(const std::vector<Vec3>& points, const Vec3& axis);

// Least-squares circle through 2D points (normal equations); not ok for fewer than three points
// not on one line.
CircleFit2D fit_circle_2d(const std::vector<KestMath::Vec2d>& points);

// True when the points lie on the candidate: every distance from a point to its projection
// onto the cylinder is below 1e-5, or else their mean is below 1e-6.
bool candidate_fits_points(const CylinderCandidate& candidate, const std::vector<Vec3>& points);

}  // namespace KestGeometry
