// Sliding boundary vertices of cylinder surfaces, and projections of edge ends onto the
// plane across an edge.

#include <cmath>

#include "KestGeometry/src/BodyContact/CylinderServices.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/Geometry.h"

namespace KestGeometry {

namespace {

// The tolerance applies to the squared length, so a zero-length or unnormalised direction fails
// here and cannot steer the slide.
bool is_unit(const Vec3& d) { return std::fabs(d.squared_length() - 1.0) < 1.0000000000000002e-10; }

// The ring of v (twin-next from its outgoing half-edge) has a face with a partner face, or
// cannot be walked.
bool ring_has_partner_face(const DequeVertex& v) { return v.touches_partnered_face(); }

// Moves V along d onto the plane of the face on the other side of h. It refuses when that face or
// its surface is not a plane, or when a face around V has a partner face.
bool project_vertex_on_plane_across(DequeMesh& mesh, DequeHalfedge& h, DequeVertex* V,
                                    const Vec3& d) {
  if (V == nullptr || h.twin == nullptr || h.twin->face == nullptr) return false;
  const DequeFace& across = *h.twin->face;
  if (across.surface_type != Plane) return false;
  const BrepSurfaceData* plane = mesh.surface_at(across.surface);
  if (plane == nullptr || plane->type != Plane) return false;
  const Vec3& n = plane->axis;
  const double k = Vec3::dot(d, n);
  // For unit d and n, 0.2 means d must rise at least about 11.5 degrees out of the plane; a
  // flatter direction would throw the vertex far along the plane.
  if (std::fabs(k) <= 0.2) return false;
  if (ring_has_partner_face(*V)) return false;
  if (std::fabs(k) < 1e-10) return false;
  // Solving (V + t*d - origin)·n = 0 gives t. With V 3 above the plane z = 0 and d = (0, 0.6,
  // 0.8), k is 0.8 and t is -3.75, so V drops to height 0 and shifts by -2.25 in y.
  const Vec3 P = V->position + d * (Vec3::dot(plane->origin - V->position, n) / k);
  const Vec3 before = V->position;
  if (!mesh.move_partner_group(*V, P, 0.00099999999)) return false;
  // An accepted move that leaves V where it was, as when it already lay on the plane, also reports
  // false, so true means the geometry changed.
  return (V->position - before).length() > 0.0;
}

}  // namespace

// Prefers the line of the two border edges at v when they run nearly straight through it, and
// otherwise falls back to the tangent of the cylinder, axis cross R.
Vec3 boundary_slide_direction(const DequeVertex& v, const AnalyticalSurfaceData& S) {
  const std::vector<DequeHalfedge*> border = v.surface_boundary_halfedges(S.index);
  const Vec3 R = KestMath::DirectionToLine(v.position, S.origin, S.axis, S.reversed);
  const Vec3 tangent = Vec3::cross(S.axis, R);
  if (border.size() == 2 &&
      !(border[0]->is_cylinder_generator() && border[1]->is_cylinder_generator())) {
    const Vec3 d1 = border[0]->direction();
    const Vec3 d2 = border[1]->direction();
    // Below -0.9 the edges are more than about 154 degrees apart. Subtracting the opposed
    // directions then averages them into one line: (1,0,0) and (-1,0,0) give (1,0,0).
    if (is_unit(d1) && is_unit(d2) && Vec3::dot(d1, d2) < -0.9) {
      const Vec3 w = (d1 - d2).normalized_or_zero();
      // A direction within about 2.6 degrees of the axis is dropped, because slide_target_on_line
      // crosses it with the axis and would get almost nothing.
      if (std::fabs(Vec3::dot(w, S.axis)) < 0.999) return w;
    }
  }
  return tangent;
}

// Cuts the line through T along the axis with the plane through p0 that contains d and the
// perpendicular to both d and the axis. With the axis along z and d = (0.6, 0, 0.8), a T offset
// from p0 by 3 in x gives a target 4 higher than p0.
std::optional<Vec3> slide_target_on_line(const Vec3& p0, const Vec3& d, const Vec3& T,
                                         const AnalyticalSurfaceData& S) {
  if (d.squared_length() < 1.0000000000000002e-10) return std::nullopt;
  const Vec3 ud = d.normalized_or_zero();
  const Vec3 u = Vec3::cross(S.axis, ud).normalized_or_zero();
  const Vec3 w = Vec3::cross(u, ud).normalized_or_zero();
  return KestMath::line_plane_intersection(T, S.axis, p0, w);
}

// Gathers surfaces from the whole partner group, since moving v concerns its partners too. The set
// merges surfaces shared by several members and fixes the order by id within each kind; surfaces
// other than planes and cylinders are left out.
std::vector<const AnalyticalSurfaceData*> adjacent_surfaces_planes_first(DequeMesh& mesh,
                                                                         DequeVertex& v) {
  std::set<int> ids;
  std::vector<DequeVertex*> group = mesh.partner_group_vertices(v);
  bool has_v = false;
  for (const DequeVertex* member : group) has_v = has_v || member == &v;
  // The group may come back without v itself, whose own surfaces must still count.
  if (!has_v) group.push_back(&v);
  for (const DequeVertex* member : group) {
    const std::optional<std::set<int>> around = member->adjacent_surface_ids();
    if (around) ids.insert(around->begin(), around->end());
  }
  std::vector<const AnalyticalSurfaceData*> planes;
  std::vector<const AnalyticalSurfaceData*> cylinders;
  for (int id : ids) {
    const BrepSurfaceData* s = mesh.surface_at(id);
    if (s == nullptr) continue;
    if (s->type == Plane) planes.push_back(s);
    if (s->type == Cylinder) cylinders.push_back(s);
  }
  planes.insert(planes.end(), cylinders.begin(), cylinders.end());
  return planes;
}

// Looks at the surfaces of v alone, not of its partners. Surroundings that cannot be determined
// count as leaving. A point 0.001 off is still accepted on a plane but not on a cylinder, whose
// limit is 1e-5.
bool leaves_adjacent_surfaces(const DequeMesh& mesh, const DequeVertex& v, const Vec3& p) {
  const std::optional<std::set<int>> around = v.adjacent_surface_ids();
  if (!around) return true;
  for (int id : *around) {
    const BrepSurfaceData* s = mesh.surface_at(id);
    if (s == nullptr) continue;
    const double dist = distance_to_surface(p, *s);
    if (s->type == Plane && dist > 0.0014142135) return true;
    if (s->type == Cylinder && dist > 1e-5) return true;
  }
  return false;
}

namespace {

// Steps 1 and 2 of the boundary target: the narrowed locus, none without a slide target.
std::optional<SurfaceLocus> boundary_locus(DequeMesh& mesh, DequeVertex& v, const Vec3& T,
                                           const AnalyticalSurfaceData& S) {
  const Vec3 d = boundary_slide_direction(v, S);
  const std::optional<Vec3> p1 = slide_target_on_line(v.position, d, T, S);
  if (!p1) return std::nullopt;
  return intersect_locus_with_surfaces(SurfaceLocus::line(*p1, S.axis),
                                       adjacent_surfaces_planes_first(mesh, v));
}

}  // namespace

// Only computes the target; slide_origin_to_line applies the same test and then moves the vertex.
// An empty locus still carries a point, which is accepted as long as it stays within tolerance of
// the surfaces around v.
std::optional<Vec3> boundary_vertex_target(DequeMesh& mesh, DequeVertex& v, const Vec3& T,
                                           const AnalyticalSurfaceData& S) {
  const std::optional<SurfaceLocus> locus = boundary_locus(mesh, v, T, S);
  if (!locus) return std::nullopt;
  if (locus->is_empty() && leaves_adjacent_surfaces(mesh, v, locus->point)) return std::nullopt;
  return locus->point;
}

bool slide_origin_to_line(DequeMesh& mesh, DequeHalfedge& h, const Vec3& T,
                          const AnalyticalSurfaceData& S) {
  DequeVertex* V = h.origin;
  if (V == nullptr || h.next == nullptr || h.next->origin == nullptr) return false;
  const std::optional<SurfaceLocus> locus = boundary_locus(mesh, *V, T, S);
  if (!locus) return false;
  if (locus->is_empty() && leaves_adjacent_surfaces(mesh, *V, locus->point)) return false;
  const Vec3 P = locus->point;
  const double off = closest_point_on_line(P, h.direction(), h.next->origin->position).first;
  if (off > h.next->length()) return false;
  // The move comes last, so a refusal by this or an earlier check returns before V has been moved.
  if (!mesh.is_group_move_valid(*V, P, true, 1e-5)) return false;
  mesh.move_vertex(*V, P);
  return true;
}

// Differs from project_origin_on_plane only in the end of h that moves; the plane comes from the
// twin's face in both.
bool project_far_end_on_plane(DequeMesh& mesh, DequeHalfedge& h, const Vec3& d) {
  return project_vertex_on_plane_across(mesh, h, h.target_vertex(), d);
}

bool project_origin_on_plane(DequeMesh& mesh, DequeHalfedge& h, const Vec3& d) {
  return project_vertex_on_plane_across(mesh, h, h.origin, d);
}

}  // namespace KestGeometry
