/*
 * Turns free-form surfaces of a mesh into cylinders where their corner points support it. The
 * sharpest fold between two triangles of a surface gives the axis direction; the distinct corners
 * are then flattened onto a plane across that axis, where a least-squares circle gives a point on
 * the axis and the radius. The candidate is measured against the same corners, and the mesh
 * surface is overwritten only if it is accepted. A failed fold search or circle fit returns an
 * unaccepted candidate, which leaves the surface as it was.
 */
#include "KestGeometry/src/NewRepairing/SurfaceRecognition.h"

#include <cmath>
#include <cstddef>

#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "foundation/math/Matrix.h"

namespace KestGeometry {

namespace {

// The sharpest fold between two triangles of the surface: the first half-edge, in face-id and
// loop order, whose faces meet at the smallest normal dot product below 0.9999. Null when
// there is none or the surface cannot be fitted (a face that is not a triangle, an edge whose
// twin has no face, a face that is not in the mesh).
const DequeHalfedge* sharpest_inner_fold(const AnalyticalSurfaceData& surface,
                                         const DequeMesh& mesh) {
  const DequeHalfedge* fold = nullptr;
  // The start value doubles as the threshold: normals less than about 0.81 degrees apart do not
  // count as a fold.
  double smallest = 0.9999;
  for (int face_id : surface.faces) {
    const DequeFace* face = mesh.face_at(face_id);
    if (face == nullptr || face->first == nullptr) return nullptr;
    const DequeHalfedge* h = face->first;
    for (int step = 0; step < 3; ++step) {
      if (h->origin == nullptr) return nullptr;
      if (h->twin != nullptr) {
        const DequeFace* across = h->twin->face;
        if (across == nullptr) return nullptr;
        // An edge towards another surface is skipped, since its fold says nothing about the shape
        // of this one.
        if (across->surface == face->surface) {
          const double c = Vec3::dot(face->normal, across->normal);
          // The strict comparison keeps the first of equal folds, so the second visit to an edge,
          // from its twin's side, does not replace the first.
          if (c < smallest) {
            smallest = c;
            fold = h;
          }
        }
      }
      h = h->next;
      if (h == nullptr) return nullptr;
    }
    // Three steps must lead back to the start. One face with another loop length rejects the whole
    // surface, even if a fold was already found.
    if (h != face->first) return nullptr;
  }
  return fold;
}

}  // namespace

AnalyticalSurfaceData CylinderCandidate::as_surface() const {
  AnalyticalSurfaceData s;
  s.type = type;
  s.origin = origin;
  s.axis = axis;
  s.radius = radius;
  s.second_radius = second_radius;
  s.reversed = reversed;
  return s;
}

// Sums powers of the coordinates once and solves a 2x2 system for the centre. For (2,0), (0,0),
// (1,1) and (1,-1): a = c = 8, b = 0, d = 128, e = 16 and g = 0, so cx = 16 * 8 / 128 = 1, cy = 0
// and the radius is 1.
CircleFit2D fit_circle_2d(const std::vector<KestMath::Vec2d>& points) {
  CircleFit2D fit;
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, sxxx = 0, syyy = 0, sxxy = 0, sxyy = 0;
  for (const KestMath::Vec2d& p : points) {
    const double x = p.x;
    const double y = p.y;
    sx += x;
    sy += y;
    sxx += x * x;
    syy += y * y;
    sxy += x * y;
    sxxx += x * x * x;
    syyy += y * y * y;
    sxxy += x * x * y;
    sxyy += x * y * y;
  }
  const double n = static_cast<double>(points.size());
  const double a = n * sxx - sx * sx;
  const double b = n * sxy - sx * sy;
  const double c = n * syy - sy * sy;
  const double d = 2.0 * (a * c - b * b);
  // d vanishes for points on one line. With no points it is zero as well, so this return also
  // guards the division by n below.
  if (-1e-9 < d && d < 1e-9) return fit;
  const double e = n * sxyy - syy * sx + n * sxxx - sxx * sx;
  const double g = n * sxxy - sy * sxx + n * syyy - syy * sy;
  fit.cy = (g * a - e * b) / d;
  fit.cx = (e * c - g * b) / d;
  // The mean squared distance of the points from the centre, expanded so that the sums suffice.
  const double r2 =
      (sxx + syy - 2.0 * (fit.cx * sx + fit.cy * sy)) / n + fit.cx * fit.cx + fit.cy * fit.cy;
  if (r2 < 0.0) return fit;
  fit.radius = std::sqrt(r2);
  fit.ok = true;
  return fit;
}

std::pair<Vec3, Vec3> plane_basis_for_axis(const std::vector<Vec3>& points, const Vec3& centroid,
                                           const Vec3& axis) {
  double s[3][3] = {};
  for (const Vec3& p : points) {
    const Vec3 d = p - centroid;
    // Removes the part of d along the axis, which takes the whole length out only if `axis` is a
    // unit vector.
    const Vec3 q = d - axis * Vec3::dot(d, axis);
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j < 3; ++j) s[i][j] += q[i] * q[j];
    }
  }
  const KestMath::Matrix3x3 scatter(s[0][0], s[0][1], s[0][2], s[1][0], s[1][1], s[1][2], s[2][0],
                                    s[2][1], s[2][2]);
  KestMath::Matrix3x3 vectors;
  KestMath::Matrix3x3 values;
  KestMath::symmetric_eigen_decomposition(scatter, vectors, values);
  const Vec3 e0(vectors(0, 0), vectors(1, 0), vectors(2, 0));
  // v is built from the axis and e0, then u from v and the axis, so both stay perpendicular to the
  // axis even if rounding has tilted e0.
  const Vec3 v = Vec3::cross(axis, e0).normalized();
  const Vec3 u = Vec3::cross(v, axis);
  return {u, v};
}

CircleFit3D fit_cylinder_circle(const std::vector<Vec3>& points, const Vec3& axis) {
  CircleFit3D fit;
  if (points.empty()) return fit;
  Vec3 centroid;
  for (const Vec3& p : points) centroid += p;
  centroid = centroid / static_cast<double>(points.size());
  const auto [u, v] = plane_basis_for_axis(points, centroid, axis);
  std::vector<KestMath::Vec2d> flat;
  flat.reserve(points.size());
  for (const Vec3& p : points) {
    // Coordinates relative to the centroid keep the cubed sums in fit_circle_2d small, which
    // limits cancellation.
    const Vec3 d = p - centroid;
    flat.emplace_back(Vec3::dot(d, u), Vec3::dot(d, v));
  }
  const CircleFit2D circle = fit_circle_2d(flat);
  if (!circle.ok) return fit;
  // u and v have no part along the axis, so the centre stays level with the centroid.
  fit.centre = centroid + u * circle.cx + v * circle.cy;
  fit.radius = circle.radius;
  fit.ok = true;
  return fit;
}

std::vector<Vec3> collect_surface_points(const AnalyticalSurfaceData& surface,
                                         const DequeMesh& mesh) {
  std::vector<Vec3> points;
  // A corner shared by several triangles must count once, or it would weigh more in the fit. The
  // set only filters; the order of the points comes from the walk, not from pointer values.
  std::set<const DequeVertex*> seen;
  for (int face_id : surface.faces) {
    const DequeFace* face = mesh.face_at(face_id);
    if (face == nullptr) continue;
    walk_loop(face->first, mesh.m_halfedges.size(), [&](const DequeHalfedge& h) {
      if (h.origin != nullptr && seen.insert(h.origin).second) {
        points.push_back(h.origin->position);
      }
    });
  }
  return points;
}

bool candidate_fits_points(const CylinderCandidate& candidate, const std::vector<Vec3>& points) {
  if (points.empty()) return false;
  const AnalyticalSurfaceData cylinder = candidate.as_surface();
  double largest = 0.0;
  double sum = 0.0;
  for (const Vec3& p : points) {
    const double d = (cylinder.project_point(p) - p).length();
    // fmax ignores a NaN, so without this test a failed projection could leave `largest` small and
    // pass.
    if (!std::isfinite(d)) return false;
    largest = std::fmax(largest, d);
    sum += d;
  }
  // Either limit is enough. Of 100 points, one 5e-5 off and the rest exact fail the first limit,
  // but their mean of 5e-7 passes the second.
  return largest < 1e-5 || sum / static_cast<double>(points.size()) < 1e-6;
}

CylinderCandidate fit_cylinder_to_surface(const AnalyticalSurfaceData& surface,
                                          const DequeMesh& mesh) {
  CylinderCandidate candidate;
  if (surface.type >= Plane && surface.type <= Sphere) return candidate;
  const DequeHalfedge* fold = sharpest_inner_fold(surface, mesh);
  if (fold == nullptr) return candidate;
  const Vec3 axis = fold->direction();
  // A fold along an edge of no length gives no axis.
  if (axis.squared_length() == 0.0) return candidate;

  const std::vector<Vec3> points = collect_surface_points(surface, mesh);
  const CircleFit3D circle = fit_cylinder_circle(points, axis);
  if (!circle.ok) return candidate;

  // A fold was found, so the surface has at least one face, and the search has checked that its
  // faces exist with a first half-edge and an origin.
  const DequeFace& first = mesh.m_faces[static_cast<std::size_t>(*surface.faces.begin())];
  const Vec3 g = first.first->origin->position;
  candidate.origin = circle.centre;
  candidate.axis = axis;
  candidate.radius = circle.radius;
  candidate.second_radius = 0.0;
  // One corner and its face's normal decide for the whole surface. With the centre at the origin,
  // the axis along z, a corner at (2,0,5) and the normal (1,0,0), the product is 2: the face
  // points outwards.
  candidate.reversed = Vec3::dot(g - circle.centre, first.normal) > 0.0;
  candidate.accepted = candidate_fits_points(candidate, points);
  return candidate;
}

void DequeMesh::recognize_analytic_surfaces() {
  for (BrepSurfaceData& surface : m_surfaces) {
    // A surface already turned into a cylinder is no longer Freeform, so a second run does not fit
    // it again. Fewer than five faces are left as they are.
    if (surface.type != Freeform || surface.faces.size() < 5) continue;
    const CylinderCandidate candidate = fit_cylinder_to_surface(surface, *this);
    if (!candidate.accepted) continue;
    // Copied field by field so that the surface keeps its own faces and index.
    surface.type = candidate.type;
    surface.origin = candidate.origin;
    surface.axis = candidate.axis;
    surface.radius = candidate.radius;
    surface.second_radius = candidate.second_radius;
    surface.reversed = candidate.reversed;
    // Only the index is passed on, so the type and geometry must be stored before this call.
    if (surface.type == Cylinder) add_surface_frame(surface.index);
  }
}

}  // namespace KestGeometry
