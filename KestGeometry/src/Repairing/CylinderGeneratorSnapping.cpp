// Nearly axial boundary edges along free-form neighbours become exact generators; generators
// whose ends are off one axis-parallel line are straightened.

#include <cmath>

#include "KestGeometry/src/BodyContact/GeneratorLineMoves.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "KestGeometry/src/Repairing/CylinderOptimizer.h"

namespace KestGeometry {
namespace {

// Turns boundary edges that are almost axial into exact generators before new ones are inserted.
// snap_generator_edges visits each live half-edge once; edges beside free-form faces go to
// snap_edge_to_generator, which slides one end around the cylinder if nothing is in the way. Edges
// already flagged but inconsistent are straightened. Cached cylinder coordinates are renewed after
// each of these moves.
bool across_is_cylinder(const DequeHalfedge* h) {
  return h != nullptr && h->face_across() != nullptr &&
         h->face_across()->surface_type == Cylinder;
}

void settle_vertex(SurfaceFrame& frame, DequeVertex& v, const Vec3& position) {
  DequeMesh& mesh = *frame.mesh;
  mesh.move_vertex(v, position);
  // A tangent step leaves the curved surface, so the vertex is projected back before its
  // coordinates are computed.
  mesh.project_vertex_to_surface(v, *frame.surface);
  v.update_cylinder_coordinates(frame.transform);
}

}  // namespace

// Returns 1 when snapped, 0 when the edge is left alone and -1 when the ring around the end does
// not close. On success h advances to the neighbouring edge.
int CylinderOptimizer::snap_edge_to_generator(SurfaceFrame& frame, DequeHalfedge*& h) {
  const Vec3& axis = frame.surface->axis;
  const Vec3 w = Vec3::cross(axis, surface_normal(frame, h->origin->position));
  const double e = Vec3::dot(w, w);
  // A vertex on the axis has no tangent direction to slide along.
  if (!(e >= 1e-10)) return 0;
  if (h->next->generator) {
    if (h->prev->generator || across_is_cylinder(h->prev)) return 0;
    const Vec3 g = h->origin->position;
    const Vec3 o = h->target_vertex()->position;
    // Takes over only the sideways part. With w = (1,0,0), origin (0,0,0) and target (0.02,0,5),
    // the origin goes to (0.02,0,0) before projection.
    settle_vertex(frame, *h->origin, g + w * (Vec3::dot(o - g, w) / e));
    h->generator = true;
    h = h->prev;
    return 1;
  }
  if (across_is_cylinder(h->next)) return 0;
  DequeVertex& end = *h->target_vertex();
  const Vec3 g = end.position;
  const Vec3 f = h->origin->position;
  const Vec3 t = g + w * (Vec3::dot(f - g, w) / e);
  Vec3 D = t - g;
  double L = D.length();
  if (L < 1e-5) {
    // A zero direction makes both obstacle tests below fail, so a negligible move is always
    // accepted.
    D = Vec3();
    L = 0.0;
  } else {
    D = D / L;
  }
  bool blocked = false;
  const WalkEnd fan = walk_ring(h->next, 1001, [&](const DequeHalfedge& out) {
    // An edge leaving on the same side and shorter than the move would be overrun and its face
    // folded.
    if (Vec3::dot(D, out.direction()) > 0.0 && L > out.length()) {
      blocked = true;
      return false;
    }
    return true;
  });
  if (blocked) return 0;
  if (fan != WalkEnd::Closed) return -1;
  std::size_t steps = 0;
  for (const DequeHalfedge* c = h->next->next; c != nullptr && c != h; c = c->next) {
    if (++steps > frame.mesh->m_halfedges.size()) break;
    const Vec3 u = c->direction();
    const double ua = Vec3::dot(u, axis);
    if (std::fabs(ua) < 1e-10) continue;
    const Vec3& p = c->origin->position;
    // Finds where the loop passes the target's height. If that point is on the same side and more
    // than 0.01 nearer, as with L = 0.5 and R = 0.3, the move would cross the boundary.
    const double s = Vec3::dot(t - p, axis) / ua;
    if (!(s >= 0.0 && s < c->length())) continue;
    const Vec3 v = p + u * s - g;
    double R = v.length();
    if (R < 1e-5) R = 0.0;
    if (Vec3::dot(v, D) > 0.0 && L - R > 0.0099999999) return 0;
  }
  settle_vertex(frame, end, t);
  h->generator = true;
  h = h->next;
  return 1;
}

bool CylinderOptimizer::snap_generator_edges(SurfaceFrame& frame,
                                             const std::vector<DequeHalfedge*>& loops) {
  DequeMesh& mesh = *frame.mesh;
  const Vec3& axis = frame.surface->axis;
  std::set<int> handled;
  for (DequeHalfedge* h : loops) {
    if (handled.count(h->id) != 0 || mesh.is_halfedge_deleted(h)) continue;
    handled.insert(h->id);
    const Vec3 d = h->direction();
    const DequeFace* across = h->face_across();
    // Near-reversals at either end are excluded, as spikes have no usable neighbour direction.
    if (!h->generator && std::fabs(Vec3::dot(d, axis)) > 0.999 && across != nullptr &&
        across->surface_type == Freeform && Vec3::dot(d, h->prev->direction()) > -0.999 &&
        Vec3::dot(d, h->next->direction()) > -0.999) {
      DequeHalfedge* snapped = h;
      const int result = snap_edge_to_generator(frame, snapped);
      if (result < 0) return false;
      if (result == 1) continue;
    }
    if (!h->generator) continue;
    if (!mesh.is_consistent_cylinder_edge(*h)) {
      straighten_edge_chain(mesh, h);
      h->origin->update_cylinder_coordinates(frame.transform);
      h->target_vertex()->update_cylinder_coordinates(frame.transform);
    }
  }
  return true;
}

}  // namespace KestGeometry
