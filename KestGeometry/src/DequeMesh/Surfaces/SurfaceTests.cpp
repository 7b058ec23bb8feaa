// Comparison, distance and projection of analytic surfaces, and the surface tests of mesh
// elements that build on them.

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <deque>
#include <utility>

#include "KestGeometry/src/DequeMesh/Cylinders/LineCylinderCrossings.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "foundation/containers/SmallIdSet.h"
#include "foundation/math/Geometry.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

constexpr double kSameTolerance = 0.00099999999;
// Loops of faces reached without their mesh are walked at most this far.
constexpr std::size_t kFaceLoopCap = 1000000;

// Distance of `q` from the axis line of `s`.
double axis_distance(const Vec3& q, const AnalyticalSurfaceData& s) {
  return KestMath::point_line_distance(s.origin, s.axis, q);
}

// The absolute value lets axes of opposite sense describe the same line.
double abs_axis_dot(const AnalyticalSurfaceData& a, const AnalyticalSurfaceData& b) {
  return std::fabs(Vec3::dot(a.axis, b.axis));
}

// Shape tests shared by equals and matches_within_tolerance: radii, axis direction and
// position for the kind of `a` (both records of that kind). Orientation is left to the caller.
bool same_curved_shape(const AnalyticalSurfaceData& a, const AnalyticalSurfaceData& b) {
  switch (a.type) {
    case Sphere:
      return std::fabs(a.radius - b.radius) <= kSameTolerance &&
             (a.origin - b.origin).length() <= kSameTolerance;
    case Cylinder:
    case Cone:
      // Only the distance of one origin from the other's axis counts, so origins may sit anywhere
      // along it: radius 2 about z from (0,0,0) and from (0,0,5) are the same cylinder. The dot
      // limit allows about 0.08 degrees of tilt.
      return abs_axis_dot(a, b) >= 0.999999 && std::fabs(a.radius - b.radius) <= kSameTolerance &&
             axis_distance(a.origin, b) <= kSameTolerance;
    case Torus:
      return abs_axis_dot(a, b) >= 0.999999 && std::fabs(a.radius - b.radius) <= kSameTolerance &&
             std::fabs(a.second_radius - b.second_radius) <= kSameTolerance &&
             axis_distance(a.origin, b) <= kSameTolerance;
    default:
      return false;
  }
}

// farthest_surface over any list of surface indices, in its order.
template <class Ids>
std::pair<int, double> farthest_of(const Vec3& p, const Ids& surfaces, const DequeMesh& mesh) {
  // Without a usable index the result is -1 with distance 0, which keeps the projection loop from
  // starting and from using the index.
  int best = -1;
  double best_distance = 0.0;
  for (int index : surfaces) {
    const BrepSurfaceData* s = mesh.surface_at(index);
    if (s == nullptr) continue;
    const double d = distance_to_surface(p, *s);
    // On equal distances the later index wins: 0.2, 0.5 and 0.5 for surfaces 3, 7 and 9 give 9.
    if (best < 0 || d >= best_distance) {
      best = index;
      best_distance = d;
    }
  }
  return {best, best_distance};
}

// The projection loop of project_onto_surfaces; `settle_early` returns a residual within 1e-5
// as soon as a projection reaches it.
template <class Ids>
double project_iteratively(Vec3& p, const Ids& surfaces, const DequeMesh& mesh,
                           bool settle_early) {
  // Projects p onto whichever surface is farthest and measures again, since landing on one surface
  // can move p off another.
  auto [index, residual] = farthest_of(p, surfaces, mesh);
  int projections = 0;
  while (residual > 1e-5) {
    // Tested before counting, so up to 101 projections are made.
    if (projections > 100) break;
    ++projections;
    p = mesh.m_surfaces[static_cast<std::size_t>(index)].project_point(p);
    const auto [next_index, next_residual] = farthest_of(p, surfaces, mesh);
    if (settle_early && next_residual <= 1e-5) return next_residual;
    // Stops when a step gains less than 1e-10, which includes a residual that grows: 0.3 followed
    // by 0.4 gives -0.1. The value handed back is then the one measured before that last
    // projection.
    if (residual - next_residual < 1e-10) break;
    index = next_index;
    residual = next_residual;
  }
  return residual;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Surface records

bool AnalyticalSurfaceData::equals(const AnalyticalSurfaceData& other) const {
  // A free-form surface equals nothing, not even itself.
  if (type == Freeform || type != other.type) return false;
  if (type == Plane) {
    // The dot product keeps its sign, so planes facing opposite ways differ. The offset is taken
    // along the normal only; origins may lie far apart within the plane.
    return Vec3::dot(axis, other.axis) >= 0.999999 &&
           std::fabs(Vec3::dot(other.origin - origin, axis)) <= kSameTolerance;
  }
  return same_curved_shape(*this, other) && reversed == other.reversed;
}

// The counterpart of equals for curved surfaces: the same shape with the opposite `reversed` flag.
// The two can therefore not both hold for one pair.
bool AnalyticalSurfaceData::matches_within_tolerance(const AnalyticalSurfaceData& other) const {
  if (type == Plane || type == Freeform || type != other.type) return false;
  return same_curved_shape(*this, other) && reversed != other.reversed;
}

// Wants opposite `reversed` flags, unlike is_same_cylinder, and is looser on position: axes may
// tilt by about 8 degrees and lie 0.005 apart.
bool AnalyticalSurfaceData::is_coaxial_cylinder(const AnalyticalSurfaceData& other) const {
  return type == Cylinder && other.type == Cylinder && reversed != other.reversed &&
         abs_axis_dot(*this, other) >= 0.99 && std::fabs(radius - other.radius) <= 0.001 &&
         axis_distance(other.origin, *this) <= 0.005;
}

bool AnalyticalSurfaceData::is_same_cylinder(const AnalyticalSurfaceData& other) const {
  return type == Cylinder && other.type == Cylinder && reversed == other.reversed &&
         abs_axis_dot(*this, other) >= 0.99 &&
         axis_distance(other.origin, *this) <= kSameTolerance &&
         std::fabs(radius - other.radius) < kSameTolerance;
}

// True when one origin lies straight above the other along the normal. From (0,0,0) with axis z,
// an origin at (0,0,5) gives h = 5 and a remainder of 0, while (1,0,5) leaves a remainder of 1 and
// fails.
bool AnalyticalSurfaceData::plane_origins_aligned(const AnalyticalSurfaceData& other) const {
  if (type != Plane || other.type != Plane) return false;
  if (Vec3::dot(axis, other.axis) < 0.999999) return false;
  const double h = Vec3::dot(other.origin - origin, axis);
  return (origin + axis * h - other.origin).length() <= 1e-10;
}

bool AnalyticalSurfaceData::lists_as(const AnalyticalSurfaceData& entry) const {
  if (entry.index == index) return true;
  if (entry.type != type) return false;
  // Planes match on direction alone, in either sense, so parallel planes at different heights list
  // as one.
  if (type == Plane) return abs_axis_dot(*this, entry) > 0.999;
  if (type == Cylinder) {
    return abs_axis_dot(*this, entry) >= 0.999 && std::fabs(radius - entry.radius) <= 0.01 &&
           axis_distance(origin, entry) < 0.01;
  }
  return false;
}

// Relies on a unit-length axis. For a cylinder of radius 2 about z through the origin, p = (3,4,7)
// has its foot at (0,0,7) and a radial part of length 5; scaling that by 2/5 gives (1.2,1.6,7).
Vec3 AnalyticalSurfaceData::project_point(const Vec3& p) const {
  switch (type) {
    case Plane:
      return p - axis * Vec3::dot(p - origin, axis);
    case Cylinder: {
      const Vec3 foot = origin + axis * Vec3::dot(p - origin, axis);
      const Vec3 radial = p - foot;
      const double length = radial.length();
      // A point on the axis has no nearest side; it stays put, and the division by zero is
      // avoided.
      if (length == 0.0) return p;
      return foot + radial * (radius / length);
    }
    case Sphere: {
      const Vec3 radial = p - origin;
      const double length = radial.length();
      if (length == 0.0) return p;
      return origin + radial * (radius / length);
    }
    default:
      return p;
  }
}

double distance_to_surface(const Vec3& p, const AnalyticalSurfaceData& surface) {
  switch (surface.type) {
    case Plane:
      return std::fabs(Vec3::dot(p - surface.origin, surface.axis));
    case Cylinder:
      return std::fabs(axis_distance(p, surface) - surface.radius);
    // All other kinds, spheres included, measure 0. They add nothing to maxima and are not chosen
    // for projection, which needs a residual above 1e-5.
    default:
      return 0.0;
  }
}

std::pair<int, double> farthest_surface(const Vec3& p, const std::set<int>& surfaces,
                                        const DequeMesh& mesh) {
  return farthest_of(p, surfaces, mesh);
}

double project_onto_surfaces(Vec3& p, const std::set<int>& surfaces, const DequeMesh& mesh) {
  return project_iteratively(p, surfaces, mesh, false);
}

// R is read as well as written: with two crossings, the one nearer to the incoming R replaces it,
// so the caller must set R beforehand. With no crossing R keeps its value.
bool nearest_line_cylinder_intersection(const Vec3& P, const Vec3& D, const Vec3& C, const Vec3& A,
                                        double r, Vec3& R) {
  const LineCylinderCrossings x = line_cylinder_crossings(P, D, C, A, r);
  if (x.count == 0) return false;
  if (x.count == 1) {
    R = x.first;
    return true;
  }
  R = (x.first - R).length() < (x.second - R).length() ? x.first : x.second;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Mesh elements

double DequeVertex::max_adjacent_surface_distance(const Vec3& p, const DequeMesh& mesh) const {
  const std::optional<std::set<int>> ids = adjacent_surface_ids();
  // When the adjacent ids can't be had, the largest double makes any comparison with a tolerance
  // fail, while an empty set gives 0.
  if (!ids) return DBL_MAX;
  double largest = 0.0;
  for (int index : *ids) {
    const BrepSurfaceData* s = mesh.surface_at(index);
    if (s != nullptr) largest = std::fmax(largest, distance_to_surface(p, *s));
  }
  return largest;
}

double DequeVertex::project_onto_adjacent_surfaces(Vec3& p, const DequeMesh& mesh) const {
  // The ids of adjacent_simple_surface_ids, ascending, held without a node per id.
  KestUtil::SmallIdSet surfaces;
  // Neighbouring faces of the ring mostly share their surface, which is then in the set.
  const DequeFace* last = nullptr;
  // The outcome of the walk is not looked at: p is projected onto whatever surfaces were gathered,
  // and with none it stays and the result is 0.
  walk_ring(halfedge, kLoneRingStepCap, [&](const DequeHalfedge& h) {
    if (h.face == nullptr || h.face->surface_type > 2) return;
    if (last == nullptr || h.face->surface != last->surface) surfaces.insert(h.face->surface);
    last = h.face;
  });
  return project_iteratively(p, surfaces, mesh, true);
}

// Prefers the exact normal of the surface to that of the face. On a cylinder it follows the
// origin, so corners of one face can get different normals; other surfaces fall back to the face
// normal.
Vec3 DequeHalfedge::surface_normal_at_origin(const DequeMesh& mesh) const {
  if (face == nullptr) return Vec3();
  const BrepSurfaceData* s = mesh.surface_of(face);
  if (s != nullptr && s->type == Plane) return s->axis;
  if (s != nullptr && s->type == Cylinder && origin != nullptr) {
    return KestMath::DirectionToLine(origin->position, s->origin, s->axis, s->reversed);
  }
  return face->normal;
}

bool DequeHalfedge::cylinder_axes_dot_below(const DequeMesh& mesh, double x) const {
  if (twin == nullptr || face == nullptr || twin->face == nullptr) return false;
  if (face->surface_type != Cylinder || twin->face->surface_type != Cylinder) return false;
  const BrepSurfaceData* a = mesh.surface_of(face);
  const BrepSurfaceData* b = mesh.surface_of(twin->face);
  if (a == nullptr || b == nullptr) return false;
  // x is offset by one: x = 0.01 asks for a dot product below -0.99, that is, axes of nearly
  // opposite sense.
  return (x - 1.0) > Vec3::dot(a->axis, b->axis);
}

// Measures only corners where a generator edge starts. A loop without any leaves `largest` at 0
// and `smallest` at its maximum, and so does not deviate.
bool DequeFace::deviates_from_cylinder(const DequeHalfedge* loop_start,
                                       const AnalyticalSurfaceData& cylinder) {
  double largest = 0.0;
  double smallest = DBL_MAX;
  int inner_edges = 0;
  const WalkEnd end = walk_loop(loop_start, kFaceLoopCap, [&](const DequeHalfedge& h) {
    if (h.generator && h.origin != nullptr) {
      const double d = distance_to_surface(h.origin->position, cylinder);
      largest = std::fmax(largest, d);
      smallest = std::fmin(smallest, d);
    }
    if (h.face != nullptr && h.twin != nullptr && h.twin->face != nullptr &&
        h.twin->face->surface == h.face->surface) {
      ++inner_edges;
    }
  });
  // Measurements from a loop that does not close are discarded.
  if (end != WalkEnd::Closed) return false;
  // A corner farther from the surface than the radius must lie more than two radii from the axis:
  // with radius 2, one at 4.5 measures 2.5.
  if (largest > cylinder.radius) return true;
  // Catches a face that touches the cylinder at one corner and leaves it at another: with radius
  // 2, one corner on the surface and one 0.3 off exceed the limit of 0.2. Two or more edges shared
  // with the same surface keep the face on it.
  return smallest < 1e-5 && 0.1 * cylinder.radius < largest && inner_edges < 2;
}

// Averages the radial directions at the corners and gives nothing when the loop is broken or turns
// against the surface. The mean is not normalized, so the more the directions fan out, the shorter
// it gets.
std::optional<Vec3> DequeFace::mean_radial_direction(const AnalyticalSurfaceData& cylinder) const {
  Vec3 sum;
  int corners = 0;
  bool turned_against = false;
  // The direction of the corner's outgoing edge is the next corner's incoming one, and the
  // first corner's incoming one is the last corner's outgoing one.
  Vec3 carried;
  const DequeHalfedge* carried_for = nullptr;
  Vec3 opening;
  const DequeHalfedge* opening_for = nullptr;
  const WalkEnd end = walk_loop(first, kFaceLoopCap, [&](const DequeHalfedge& h) {
    if (!has_ends(&h) || !has_ends(h.next)) {
      turned_against = true;
      return false;
    }
    const Vec3 x = h.origin->position;
    Vec3 r = KestMath::DirectionToLine(x, cylinder.origin, cylinder.axis, cylinder.reversed);
    // A corner on the axis has no radial direction.
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z)) r = Vec3();
    // Reusing directions means a triangle computes three of them instead of six.
    const Vec3 d1 = carried_for == &h ? carried : h.direction();
    if (opening_for == nullptr) {
      opening = d1;
      opening_for = &h;
    }
    const Vec3 d2 = h.next == opening_for ? opening : h.next->direction();
    carried = d2;
    carried_for = h.next;
    // Very short or nearly collinear edges give no dependable cross product, so such a corner is
    // not tested for its turn but still counts in the mean.
    if (d1.squared_length() >= 1e-20 && d2.squared_length() >= 1e-20 &&
        std::fabs(Vec3::dot(d1, d2)) < 0.99999999) {
      const Vec3 c = Vec3::cross(d1, d2).normalized();
      // A turn that is clockwise about the radial direction, from a concave corner or a loop wound
      // the other way, rejects the whole face.
      if (Vec3::dot(c, r) < 0.0) {
        turned_against = true;
        return false;
      }
    }
    sum += r;
    ++corners;
    return true;
  });
  if (turned_against || end != WalkEnd::Closed || corners == 0) return std::nullopt;
  return sum / static_cast<double>(corners);
}

bool DequeFace::is_oriented_like_surface(const AnalyticalSurfaceData& surface) const {
  // Chooses by the face's own type, not the type of `surface`. A plane face may tilt about 8
  // degrees; for a cylinder the limit of 0.7 also has to absorb the shortening of the mean. Other
  // types pass.
  switch (surface_type) {
    case Plane:
      return Vec3::dot(normal, surface.axis) > 0.99;
    case Cylinder: {
      const std::optional<Vec3> radial = mean_radial_direction(surface);
      return radial.has_value() && Vec3::dot(*radial, normal) > 0.7;
    }
    default:
      return true;
  }
}

// ---------------------------------------------------------------------------------------------
// Mesh

std::set<int> DequeMesh::related_halfedge_ids(const DequeHalfedge& h) const {
  std::set<int> found;
  std::deque<int> pending(h.related.begin(), h.related.end());
  while (!pending.empty()) {
    const int id = pending.front();
    pending.pop_front();
    if (id == h.id || !in_range(id, m_halfedges.size())) continue;
    // An id can be queued twice before its first visit; this check handles it once and ends
    // cycles.
    if (!found.insert(id).second) continue;
    for (int next : m_halfedges[static_cast<std::size_t>(id)].related) {
      if (found.count(next) == 0) pending.push_back(next);
    }
  }
  return found;
}

double DequeMesh::max_edge_surface_distance(const DequeHalfedge& h, const Vec3& p) const {
  double largest = 0.0;
  auto measure = [&](const DequeHalfedge& e) {
    for (const DequeFace* f : {e.face, e.face_across()}) {
      const BrepSurfaceData* s = surface_of(f);
      if (s != nullptr) largest = std::fmax(largest, distance_to_surface(p, *s));
    }
  };
  measure(h);
  // The related ids exclude h, which is why h is measured separately first.
  for (int id : related_halfedge_ids(h)) measure(m_halfedges[static_cast<std::size_t>(id)]);
  return largest;
}

// Takes the hit with the plane through V as the default and replaces it only when the face across
// h lies on a cylinder that the line really crosses.
std::optional<Vec3> DequeMesh::line_hit_near_edge(const DequeHalfedge* h, const Vec3& P,
                                                  const Vec3& D, const Vec3& N,
                                                  const DequeVertex& V) const {
  const std::optional<Vec3> plane_hit = KestMath::line_plane_intersection(P, D, V.position, N);
  if (!plane_hit || h == nullptr) return plane_hit;
  if (h->face == nullptr || h->twin == nullptr || h->twin->face == nullptr) return plane_hit;
  const BrepSurfaceData* s = surface_of(h->twin->face);
  if (s == nullptr || s->type != Cylinder) return plane_hit;
  // A line nearly parallel to the axis runs along the cylinder and has no well-defined crossing.
  if (std::fabs(Vec3::dot(s->axis, D)) >= 0.999) return plane_hit;
  // Where the two face normals are within about 2.6 degrees of parallel, in either sense, the
  // plane hit is kept.
  if (std::fabs(Vec3::dot(h->face->normal, h->twin->face->normal)) >= 0.999) return plane_hit;
  // Seeding R with the plane hit makes the intersection pick the crossing closest to it.
  Vec3 R = *plane_hit;
  if (nearest_line_cylinder_intersection(P, D, s->origin, s->axis, s->radius, R) &&
      point_surface_distance_sum(V, R) < DBL_MAX) {
    return R;
  }
  return plane_hit;
}

}  // namespace KestGeometry
