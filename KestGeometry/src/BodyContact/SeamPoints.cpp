// New points on the seams between planes and cylinders around one or two edges.

#include <cmath>

#include "KestGeometry/src/BodyContact/CylinderServices.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {

// Computes points that lie on the surfaces meeting around an edge or a pair of edges. Neighbouring
// surfaces are gathered from an edge's twin and its related halfedges, then a line through the
// given point along a surface axis is intersected with them. Results that stray from the edges are
// refused: the two-edge functions then fall back to the point they started from, while the
// one-edge functions return no value. The surface lists hold pointers into the mesh, so they are
// valid only as long as its surfaces stay in place.
bool is_simple(const BrepSurfaceData* s) { return s != nullptr && s->type <= Cylinder; }

// Returns -1 when there is no twin or the twin has no face, so callers must allow for that value.
int twin_surface(const DequeHalfedge& h) {
  return h.twin != nullptr && h.twin->face != nullptr ? h.twin->face->surface : -1;
}

}  // namespace

// The set keeps a surface shared by several related edges only once. Related ids that the mesh
// cannot resolve are skipped.
void collect_related_surface_indices(const DequeHalfedge& h, const DequeMesh& mesh,
                                     std::set<int>& indices) {
  for (int id : h.related) {
    const DequeHalfedge* r = mesh.halfedge_at(id);
    if (r == nullptr) continue;
    if (r->face != nullptr) indices.insert(r->face->surface);
    if (twin_surface(*r) >= 0) indices.insert(twin_surface(*r));
  }
}

// Unlike the index collector, this skips a related halfedge without a face even if its twin has
// one, and keeps only surface types up to Cylinder. The test t != f avoids a double entry within
// one edge, but two related edges can still add the same surface twice.
void append_related_surfaces(const DequeHalfedge& h, const DequeMesh& mesh, SurfaceList& list) {
  for (int id : h.related) {
    const DequeHalfedge* r = mesh.halfedge_at(id);
    if (r == nullptr || r->face == nullptr) continue;
    const int f = r->face->surface;
    const int t = twin_surface(*r);
    if (is_simple(mesh.surface_at(f))) list.push_back(mesh.surface_at(f));
    if (t != f && is_simple(mesh.surface_at(t))) list.push_back(mesh.surface_at(t));
  }
}

// Starts with the surface on the side of the edge that is not to be avoided: with 3 on the face
// and 7 on the twin, avoiding 3 gives 7 and avoiding 7 gives 3. The related surfaces are not
// filtered by avoid.
SurfaceList surface_list_for_edge(const DequeHalfedge& h, const DequeMesh& mesh, int avoid) {
  SurfaceList list;
  int first = h.face != nullptr ? h.face->surface : -1;
  if (first == avoid) first = twin_surface(h);
  if (const BrepSurfaceData* s = mesh.surface_at(first)) list.push_back(s);
  append_related_surfaces(h, mesh, list);
  return list;
}

SurfaceList surface_list_from_indices(const std::set<int>& indices, const DequeMesh& mesh) {
  SurfaceList list;
  for (int index : indices) {
    if (const BrepSurfaceData* s = mesh.surface_at(index)) list.push_back(s);
  }
  return list;
}

// Tests only the position along the edge, not the distance to its side. For an edge from (0,0,0)
// to (10,0,0), (5,4,0) is inside and (12,3,0) outside. A point exactly on an end gives a zero
// vector and counts as inside, and an edge lacking an end counts every point as outside.
bool point_outside_edge_span(const Vec3& P, const DequeHalfedge& h) {
  const DequeVertex* target = h.target_vertex();
  if (h.origin == nullptr || target == nullptr) return true;
  const Vec3 d = h.direction();
  return Vec3::dot(d, (P - h.origin->position).normalized_or_zero()) < 0.0 ||
         Vec3::dot(d, (target->position - P).normalized_or_zero()) < 0.0;
}

// Tries the direct line intersection first and the projection onto all gathered surfaces second;
// either result must lie within the span of both edges. X comes back unchanged if both fail, so
// the return value alone does not report failure.
Vec3 seam_point_between(const DequeHalfedge& a, const DequeHalfedge& b, const Vec3& X,
                        const DequeMesh& mesh, [[maybe_unused]] int mode) {
  std::set<int> indices;
  if (twin_surface(a) >= 0) indices.insert(twin_surface(a));
  collect_related_surface_indices(a, mesh, indices);
  if (twin_surface(b) >= 0) indices.insert(twin_surface(b));
  collect_related_surface_indices(b, mesh, indices);
  const BrepSurfaceData* own = mesh.surface_of(a.face);
  if (own != nullptr) {
    const SurfaceLocus result = intersect_locus_with_surfaces(
        SurfaceLocus::line(X, own->axis), surface_list_from_indices(indices, mesh));
    if (!result.is_empty() && !point_outside_edge_span(result.point, a) &&
        !point_outside_edge_span(result.point, b)) {
      return result.point;
    }
  }
  // The projection works on a copy, which keeps X intact for the last return.
  Vec3 copy = X;
  const double remaining = project_onto_surfaces(copy, indices, mesh);
  if (remaining <= 1e-5 && !point_outside_edge_span(copy, a) &&
      !point_outside_edge_span(copy, b)) {
    return copy;
  }
  return X;
}

std::optional<Vec3> project_onto_seam(const DequeHalfedge& e, const Vec3& X,
                                      const AnalyticalSurfaceData& S, const DequeMesh& mesh,
                                      [[maybe_unused]] int mode) {
  const double off = mesh.max_edge_surface_distance(e, X);
  // A point already on the edge's surfaces is kept as it is, which avoids needless drift.
  if (off < 1e-10) return X;
  const SurfaceLocus result = intersect_locus_with_surfaces(
      SurfaceLocus::line(X, S.axis), surface_list_for_edge(e, mesh, S.index));
  if (result.is_empty()) return std::nullopt;
  const DequeVertex* target = e.target_vertex();
  if (e.origin != nullptr && target != nullptr && e.cylinder_axes_dot_below(mesh, 0.01)) {
    const double moved = (result.point - X).length();
    const double nearer_end =
        std::fmin((e.origin->position - X).length(), (target->position - X).length());
    // Refuses a large jump: moving 0.2 with the nearer end 0.15 away is rejected when off is above
    // 1e-5, while a move of 0.04 passes whatever the edge length.
    if (moved > nearer_end && moved > 0.05 && off > 1e-5) return std::nullopt;
  }
  return result.point;
}

Vec3 seam_point_from_projection(const DequeHalfedge& a, const DequeHalfedge& b, const Vec3& X,
                                const DequeMesh& mesh) {
  const BrepSurfaceData* own = mesh.surface_of(a.face);
  // Since the projected point is what gets passed on, it is also the fallback result, not the
  // original X.
  const Vec3 projected = own != nullptr ? own->project_point(X) : X;
  return seam_point_between(a, b, projected, mesh);
}

// Slides along the edge's line first, then moves that point onto the seam; a failure in either
// step gives no value.
std::optional<Vec3> seam_point_along_edge(const DequeHalfedge& h, const Vec3& T,
                                          const AnalyticalSurfaceData& S, const DequeMesh& mesh) {
  if (h.origin == nullptr) return std::nullopt;
  const std::optional<Vec3> p1 = slide_target_on_line(h.origin->position, h.direction(), T, S);
  if (!p1) return std::nullopt;
  return project_onto_seam(h, *p1, S, mesh);
}

}  // namespace KestGeometry
