#pragma once
// Services of the contact imprint that the cylinder passes of the part mesh kernel call back:
// surface loci (the set of points a boundary vertex may still take), the observer of
// cylinder-region splits, generator edge resolution and narrow strip collapse.
//
// The kernel passes call them under these names:
//   intersect_surface_with_cylinder  -> intersect_locus_with_surface
//   refine_point_on_surfaces         -> intersect_locus_with_surfaces
//   ContactSurfaceContext::note_surface_split -> add_sibling_surface
//   ContactSurfaceContext::note_surface_done  -> refresh_surface
//   resolve_fan_edge                 -> collapse_narrow_strip

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"

namespace KestGeometry {

class DequeMesh;
struct DequeHalfedge;
struct DequeVertex;

// ---------------------------------------------------------------------------------------
// Surface loci

struct SurfaceLocus {
  static constexpr int kPlane = 1;  // point of the plane, its normal
  static constexpr int kLine = 2;   // point of the line, its unit direction
  static constexpr int kPoint = 3;  // the point, zero direction
  static constexpr int kEmpty = 4;  // an intersection failed: the last point, direction kept

  int kind = kEmpty;
  Vec3 point;
  Vec3 direction;

  static SurfaceLocus plane(const Vec3& point, const Vec3& normal) { return {kPlane, point, normal}; }
  static SurfaceLocus line(const Vec3& point, const Vec3& direction) {
    return {kLine, point, direction};
  }
  static SurfaceLocus single_point(const Vec3& point) { return {kPoint, point, Vec3()}; }
  bool is_empty() const { return kind == kEmpty; }
};

// One intersection step of `locus` with `surface` (planes and cylinders; other kinds keep the
// locus). False when the step failed: the locus is then empty, except for two parallel
// planes, which keep the plane and report whether they coincide within 1e-5.
bool intersect_locus_in_place(SurfaceLocus& locus, const AnalyticalSurfaceData& surface);
// Exactly one step.
SurfaceLocus intersect_locus_with_surface(const SurfaceLocus& locus,
                                          const AnalyticalSurfaceData& surface);
// One step per surface in order, stopping after the first failed step. Null entries are
// skipped.
SurfaceLocus intersect_locus_with_surfaces(const SurfaceLocus& locus,
                                           const std::vector<const AnalyticalSurfaceData*>& surfaces);

inline SurfaceLocus intersect_surface_with_cylinder(const SurfaceLocus& record,
                                                    const AnalyticalSurfaceData& cylinder) {
  return intersect_locus_with_surface(record, cylinder);
}
inline SurfaceLocus refine_point_on_surfaces(
    const SurfaceLocus& line, const std::vector<const AnalyticalSurfaceData*>& surfaces) {
  return intersect_locus_with_surfaces(line, surfaces);
}

// (unit vector from the axis towards p, |distance of p from the axis - radius|). The unit
// vector is zero for a point on the axis.
std::pair<Vec3, double> radial_offset(const Vec3& p, const AnalyticalSurfaceData& cylinder);
// (distance of x from the line, the line's point nearest to x); `direction` is a unit vector.
std::pair<double, Vec3> closest_point_on_line(const Vec3& point, const Vec3& direction,
                                              const Vec3& x);

// ---------------------------------------------------------------------------------------
// Sliding boundary vertices of a cylinder surface along the cylinder while they stay on their
// other surfaces.

// Direction in which the vertex may slide on the border of cylinder S: along a border that
// runs straight through it (unless that is nearly axial), else along the circle.
Vec3 boundary_slide_direction(const DequeVertex& v, const AnalyticalSurfaceData& S);
// Where the line through T along S's axis meets the plane through p0 spanned by d and the
// radial direction (the plane normal to unit(unit(A x d) x d)); none for a zero d or a line
// parallel to that plane.
std::optional<Vec3> slide_target_on_line(const Vec3& p0, const Vec3& d, const Vec3& T,
                                         const AnalyticalSurfaceData& S);
// Plane surfaces, then cylinder surfaces, of the faces around v and around the other
// vertices of its partner group; each once, ascending index within a kind.
std::vector<const AnalyticalSurfaceData*> adjacent_surfaces_planes_first(DequeMesh& mesh,
                                                                         DequeVertex& v);
// p is farther than 0.0014142135 from a plane or 1e-5 from a cylinder around v, or the walk
// around v failed.
bool leaves_adjacent_surfaces(const DequeMesh& mesh, const DequeVertex& v, const Vec3& p);
// The point where v slides to on the generator line of S through T, kept on v's other
// surfaces; none when there is no such point.
std::optional<Vec3> boundary_vertex_target(DequeMesh& mesh, DequeVertex& v, const Vec3& T,
                                           const AnalyticalSurfaceData& S);
// Moves h's origin (with its partner group) to its boundary target for T when the move is
// admitted; true when moved.
bool slide_origin_to_line(DequeMesh& mesh, DequeHalfedge& h, const Vec3& T,
                          const AnalyticalSurfaceData& S);
// Project h's far end, resp. h's origin, along d onto the plane of the face across h when that
// face is planar, |d . n| > 0.2 and no face around the vertex has a partner face. True when
// the vertex moved.
bool project_far_end_on_plane(DequeMesh& mesh, DequeHalfedge& h, const Vec3& d);
bool project_origin_on_plane(DequeMesh& mesh, DequeHalfedge& h, const Vec3& d);

// ---------------------------------------------------------------------------------------
// Points on the seams between surfaces: a new vertex on or between edges must lie on every
// plane and cylinder that meets there.

using SurfaceList = std::vector<const AnalyticalSurfaceData*>;

// Surface indices of the faces on both sides of every half-edge in h's related set.
void collect_related_surface_indices(const DequeHalfedge& h, const DequeMesh& mesh,
                                     std::set<int>& indices);
// For every half-edge in h's related set: its face's surface, then its twin's face's surface
// when that is another one; planes and cylinders only.
void append_related_surfaces(const DequeHalfedge& h, const DequeMesh& mesh, SurfaceList& list);
// The surface of h's face (of its twin's face when h's face lies on `avoid`), then the
// related surfaces.
SurfaceList surface_list_for_edge(const DequeHalfedge& h, const DequeMesh& mesh, int avoid);
// In ascending index order; indices that name no surface are skipped.
SurfaceList surface_list_from_indices(const std::set<int>& indices, const DequeMesh& mesh);
// P lies before h's origin or beyond its target along h.
bool point_outside_edge_span(const Vec3& P, const DequeHalfedge& h);
// The point near X on the surfaces around a and b within both edges' spans; X when none is
// found.
Vec3 seam_point_between(const DequeHalfedge& a, const DequeHalfedge& b, const Vec3& X,
                        const DequeMesh& mesh, int mode = 0);
// The point where the line through X along S's direction meets the surfaces around e; none
// when they do not meet, or when across two opposed coaxial cylinders the point lies far
// (beyond 0.05 and beyond e's nearer end) from an X that was off e's surfaces.
std::optional<Vec3> project_onto_seam(const DequeHalfedge& e, const Vec3& X,
                                      const AnalyticalSurfaceData& S, const DequeMesh& mesh,
                                      int mode = 0);
// X projected onto the surface of a's face, then moved onto the seam between a and b.
Vec3 seam_point_from_projection(const DequeHalfedge& a, const DequeHalfedge& b, const Vec3& X,
                                const DequeMesh& mesh);
// The slide target of h's origin along h towards the generator line of S through T, moved
// onto the seam at h; none when there is none.
std::optional<Vec3> seam_point_along_edge(const DequeHalfedge& h, const Vec3& T,
                                          const AnalyticalSurfaceData& S, const DequeMesh& mesh);

// ---------------------------------------------------------------------------------------
// Observer of cylinder-region splits. The contact imprint hands one to the cylinder passes
// so that its cylinder pair table follows faces that move to new surface records.

class ContactSurfaceContext {
 public:
  virtual ~ContactSurfaceContext() = default;
  // Faces of surface `existing_id` were moved onto the new record `surface`.
  virtual void add_sibling_surface(const AnalyticalSurfaceData& surface, int existing_id) = 0;
  // `surface` lost faces (possibly all of them).
  virtual void refresh_surface(const AnalyticalSurfaceData& surface) = 0;

  void note_surface_split(const AnalyticalSurfaceData& surface, int existing_id) {
    add_sibling_surface(surface, existing_id);
  }
  void note_surface_done(const AnalyticalSurfaceData& surface) { refresh_surface(surface); }
};

// ---------------------------------------------------------------------------------------
// Generator edges and strips of cylinder faces

struct CylinderEdgeResolution {
  bool kept = true;  // the edge still bounds its face on the cylinder
  bool ok = true;    // false: the edge could not be examined (broken links)
};

// Tries to make the generator flag of h agree with its arc length on the cylinder of its face
// (flagged: at most 1e-5, unflagged: at least 1e-10). An unflagged edge without arc gets the
// flag; a flagged edge with arc keeps its face when one of its ends could slide onto the
// generator line through the other (target first). kept false: the edge stays inconsistent.
// Edges off cylinder faces are consistent. ok false for a deleted edge or missing links.
CylinderEdgeResolution resolve_cylinder_edge(DequeHalfedge* h, DequeMesh& mesh,
                                             std::uint8_t mode);

struct StripCollapseResult {
  int side = 2;  // 0 collapsed onto the rungs' origins, 1 onto their targets, 2 nothing
  bool ok = true;
};

// Collapses the strip of cylinder faces crossed by h onto one of its two sides when that
// side is narrow; `preferred_side` (0 or 1) is the side kept when both could go.
StripCollapseResult collapse_narrow_strip(DequeHalfedge* h, DequeMesh& mesh, int preferred_side,
                                          std::uint8_t mode);

inline StripCollapseResult resolve_fan_edge(DequeHalfedge* h, DequeMesh& mesh, int variant,
                                            std::uint8_t mode) {
  return collapse_narrow_strip(h, mesh, variant, mode);
}

}  // namespace KestGeometry
