// First pass of the cylinder optimisation: the surface's faces become one region whose
// boundary loops are linked and cleaned of tiny edges and straight pass-through vertices.

#include <cmath>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "KestGeometry/src/Repairing/CylinderOptimizer.h"
#include "KestGeometry/src/Repairing/CylinderOptimizerSupport.h"

namespace KestGeometry {
namespace {

// Reduces the faces of one cylinder to border loops that can be walked edge by edge.
// build_boundary_loops takes a single face's own loops as they are; with several faces it first
// absorbs sliver strips, then lets link_region_loops rewrite next and prev so that a border
// half-edge leads to the following one. The cleaning walk then collapses, merges or snaps edges
// and puts the ids of those that stay into the candidates. The steps share the mesh's deleted sets
// and rely on a border vertex pointing at its outgoing border half-edge.
void note_origin(const SurfaceFrame& frame, DequeHalfedge& h) {
  h.origin->halfedge = &h;
  h.origin->update_cylinder_coordinates(frame.transform);
}

// Snaps the nearer end of g onto the plane where a perpendicular cylinder across g meets
// the frame's cylinder.
void snap_to_perpendicular_cylinder(SurfaceFrame& frame, DequeHalfedge& g) {
  DequeMesh& mesh = *frame.mesh;
  const DequeFace* across = g.face_across();
  if (across == nullptr || across->surface_type != Cylinder) return;
  const int s = across->surface;
  if (frame_lookup(mesh, s).status_is_set()) return;
  const BrepSurfaceData* S = mesh.surface_at(s);
  if (S == nullptr || std::fabs(Vec3::dot(frame.axis, S->axis)) >= 0.001) return;
  // Both neighbours must border the same cylinder too, so either end of g lies between two edges
  // shared by the two surfaces.
  if (surface_across(g.next) != s || surface_across(g.prev) != s) return;
  const Vec3 d = g.direction();
  Vec3 plane_point;
  Vec3 plane_normal;
  const BrepSurfaceData* onto = nullptr;
  // An edge along the other cylinder's axis is cut by the plane through this cylinder's origin,
  // square to that axis, and lands on this cylinder; an edge along this axis swaps the two roles.
  // An edge more than about 26 degrees off both axes is left alone.
  if (std::fabs(Vec3::dot(d, S->axis)) > 0.9) {
    plane_point = frame.surface->origin;
    plane_normal = S->axis;
    onto = frame.surface;
  } else if (std::fabs(Vec3::dot(d, frame.axis)) > 0.9) {
    plane_point = S->origin;
    plane_normal = frame.axis;
    onto = S;
  } else {
    return;
  }
  DequeVertex& start = *g.origin;
  DequeVertex& end = *g.target_vertex();
  const double a = Vec3::dot(start.position - plane_point, plane_normal);
  const double b = Vec3::dot(end.position - plane_point, plane_normal);
  if (!(a * b < 0.00099999999)) return;
  // With signed distances a = -1 and b = 3 the fraction is 1 / 4, which is where the edge meets
  // the plane (-1 + 0.25 * 4 = 0); the start is nearer, so it is the end that moves.
  const Vec3 point = g.point_at(std::fabs(a) / (std::fabs(b) + std::fabs(a)));
  DequeVertex& moved = std::fabs(a) < std::fabs(b) ? start : end;
  mesh.move_vertex(moved, point);
  moved.update_cylinder_coordinates(frame.transform);
  moved.project_onto_surface(*onto);
  // The projection can change the position again, which would leave the coordinates taken before
  // it stale.
  moved.update_cylinder_coordinates(frame.transform);
  frame.snapped.insert(moved.id);
}

// The vertex that a collapse of boundary edge g keeps; null when g must stay. A failed
// surface count goes to `count_failure`.
DequeVertex* collapse_keeper(SurfaceFrame& frame, DequeHalfedge& g, int& count_failure) {
  DequeMesh& mesh = *frame.mesh;
  const double R = g.length();
  const Vec3 d = g.direction();
  const Vec3 n = CylinderOptimizer::surface_normal(frame, g.origin->position);
  const Vec3 t = Vec3::cross(n, frame.surface->axis).normalized();
  const Vec3 e = g.edge_vector();
  const bool radial = std::fabs(Vec3::dot(d, n)) > 0.99;
  const double extent = std::fabs(Vec3::dot(t, e));
  // The limit depends on the shape: an axial edge of length 0.004 has no extent around the
  // circumference and qualifies, a circumferential one of the same length does not, and a radial
  // one may be up to 0.05 long.
  const bool candidate = R < 0.00099999999 || (extent < 0.00099999999 && R < 0.00499999995) ||
                         (radial && R < 0.0499999995);
  if (!candidate) return nullptr;
  const bool settled = g.face_across() != nullptr && mesh.find_surface_frame(g.face_across()->surface);
  const int c_end = g.target_vertex()->adjacent_surface_count();
  if (c_end < 0) {
    count_failure = c_end;
    return nullptr;
  }
  const int c_start = g.origin->adjacent_surface_count();
  if (c_start < 0) {
    count_failure = c_start;
    return nullptr;
  }
  // A vertex is pinned where more than two surfaces meet or the loop turns by more than 60 degrees
  // (cosine below 0.5), since its removal would lose a corner. A surface across that already has a
  // frame pins both ends, so such an edge can go only when it is radial.
  const bool end_pinned = c_end > 2 || Vec3::dot(d, g.next->direction()) < 0.5 || settled;
  const bool origin_pinned = c_start > 2 || Vec3::dot(d, g.prev->direction()) < 0.5 || settled;
  if (!end_pinned) return g.origin;
  if (!origin_pinned) return g.target_vertex();
  if (!radial) return nullptr;
  // Both ends are pinned here and the one touching more surfaces wins: counts 2 and 3 keep the
  // target, equal counts keep the origin.
  return c_start < c_end ? g.target_vertex() : g.origin;
}

// A collapse onto `kept` must not fold the face across g.
bool passes_fold_test(const DequeHalfedge& g, const DequeVertex* kept) {
  const DequeHalfedge* J = g.twin;
  const DequeFace* F = J->face;
  if (J == J->next->next->next || F == nullptr || F->surface_type <= Plane) return true;
  const Vec3 q = J->direction();
  const Vec3& m = F->normal;
  Vec3 b;
  const DequeHalfedge* M = nullptr;
  if (kept == g.origin) {  // the end of g, J's origin, goes
    b = (g.origin->position - J->prev->origin->position).normalized();
    M = J->next;
  } else {
    b = (J->next->next->origin->position - J->origin->position).normalized();
    M = J->prev;
  }
  const Vec3 w = M->direction();
  // Compares the turn at the kept vertex before (q) and after (b) the collapse; the signs must
  // agree. With m = z, q = x and w = y the old value is 1: b = (0.6, 0.8, 0) gives 0.6 and passes,
  // b = -x gives -1 and is refused. A straight corner gives 0 and is refused as well.
  return Vec3::dot(Vec3::cross(m, b), w) * Vec3::dot(Vec3::cross(m, q), w) > 0.0;
}

bool continues_straight(SurfaceFrame& frame, const DequeHalfedge& g) {
  DequeMesh& mesh = *frame.mesh;
  if (!(Vec3::dot(g.direction(), g.next->direction()) > 0.9999)) return false;
  const DequeFace* across = g.face_across();
  const DequeFace* across_next = g.next->face_across();
  if (across == nullptr || across_next == nullptr) return false;
  if (across->surface_type == Cylinder && frame_lookup(mesh, across->surface).status_is_set()) {
    return false;
  }
  return across->surface == across_next->surface && g.target_vertex()->valence() == 3 &&
         Vec3::dot(across->normal, across_next->normal) > 0.999;
}

// Links the border half-edges of the merged region into loops; one start per loop.
int link_region_loops(SurfaceFrame& frame, int sid, std::vector<DequeHalfedge*>& starts) {
  DequeMesh& mesh = *frame.mesh;
  std::set<int> boundary;
  const std::set<int> faces = frame.surface->faces;
  for (int id : faces) {
    DequeFace& f = mesh.m_faces[static_cast<std::size_t>(id)];
    mesh.m_deleted_faces.insert(id);
    const WalkEnd end = walk_loop(f.first, kLoneLoopStepCap, [&](DequeHalfedge& h) {
      // Border origins are marked deleted here too; the linking below takes them out again, so
      // just the vertices inside the region stay marked.
      mesh.m_deleted_vertices.insert(h.origin->id);
      if (surface_across(&h) == sid) {
        mesh.m_deleted_halfedges.insert(h.id);
      } else {
        boundary.insert(h.id);
      }
    });
    if (end != WalkEnd::Closed) return CylinderOptimizer::kFailed;
  }
  while (!boundary.empty()) {
    DequeHalfedge* s = mesh.halfedge_at(*boundary.begin());
    starts.push_back(s);
    std::set<int> loop;
    std::size_t count = 0;
    for (DequeHalfedge* g = s;;) {
      if (!loop.insert(g->id).second) return CylinderOptimizer::kLoopMeetsItself;
      mesh.m_deleted_vertices.erase(g->origin->id);
      note_origin(frame, *g);
      DequeHalfedge* first = g->next;
      DequeHalfedge* u = first;
      std::size_t turns = 0;
      // Turns about g's target through the region's inner half-edges until a border one leaves the
      // vertex. Inner half-edges keep their links, so rewriting g->next does not disturb later
      // turns. An open edge, a full circle or too many turns means that the border has no
      // continuation.
      while (boundary.count(u->id) == 0) {
        u = u->twin != nullptr ? u->twin->next : nullptr;
        if (u == nullptr || u == first || ++turns > mesh.m_halfedges.size()) {
          return CylinderOptimizer::kLoopNotContinued;
        }
      }
      g->next = u;
      u->prev = g;
      if (++count > boundary.size()) return CylinderOptimizer::kLoopTooLong;
      if (u == s) break;
      g = u;
    }
    // Erased only once the loop is closed, because the turn must still find s in the set to get
    // back to it.
    for (int id : loop) boundary.erase(id);
  }
  return 0;
}

}  // namespace

// Floods from the face of `across` over degenerate faces of the same surface and succeeds when
// another edge of the strip touches surface c again. For two slivers between two faces of c, the
// flood enters the first, adds the second and meets c behind it, so both ids are returned. A strip
// that ends at other surfaces or open edges yields an empty set.
std::pair<bool, std::set<int>> CylinderOptimizer::collect_degenerate_strip(
    const DequeHalfedge& across, int c) {
  const DequeFace* q = across.face;
  if (q == nullptr || q->surface == c || !q->is_degenerate(1e-5)) return {false, {}};
  const int b = q->surface;
  std::set<int> faces{q->id};
  std::vector<const DequeHalfedge*> stack{across.next->twin, across.prev->twin};
  bool reached = false;
  while (!stack.empty()) {
    const DequeHalfedge* s = stack.back();
    stack.pop_back();
    if (s == nullptr || s->face == nullptr || faces.count(s->face->id) != 0) continue;
    const DequeFace* p = s->face;
    if (p->surface == b && p->is_degenerate(1e-5)) {
      faces.insert(p->id);
      stack.push_back(s->next->twin);
      stack.push_back(s->prev->twin);
    } else if (p->surface == c) {
      reached = true;
    }
  }
  if (!reached) return {false, {}};
  return {true, faces};
}

// Strips are gathered completely before a face changes its surface, so the walks and the flood
// test unchanged surface indices and the face set is not altered while it is iterated.
void CylinderOptimizer::absorb_degenerate_strips(BrepSurfaceData& cylinder, DequeMesh& mesh) {
  const int c = surface_index_of(mesh, cylinder);
  std::set<int> strip;
  for (int id : cylinder.faces) {
    if (mesh.is_face_id_deleted(id)) continue;
    walk_loop(mesh.m_faces[static_cast<std::size_t>(id)].first, kLoneLoopStepCap,
              [&](const DequeHalfedge& h) {
                if (h.twin == nullptr || h.twin->face == nullptr ||
                    strip.count(h.twin->face->id) != 0) {
                  return;
                }
                auto [found, faces] = collect_degenerate_strip(*h.twin, c);
                if (found) strip.insert(faces.begin(), faces.end());
              });
  }
  for (int id : strip) {
    DequeFace& f = mesh.m_faces[static_cast<std::size_t>(id)];
    // The face's surface index and the face sets of both surfaces must change together to stay
    // consistent.
    if (BrepSurfaceData* old = mesh.surface_at(f.surface)) old->faces.erase(id);
    cylinder.faces.insert(id);
    f.surface = c;
    f.surface_type = cylinder.type;
  }
}

// Returns 0 when candidates are left and 1 when there is nothing to work on; other values are
// failures, and by then the mesh may already have been changed.
int CylinderOptimizer::build_boundary_loops(SurfaceFrame& frame, std::set<int>& candidates) {
  DequeMesh& mesh = *frame.mesh;
  BrepSurfaceData& cylinder = *frame.surface;
  if (cylinder.type != Cylinder || cylinder.faces.empty()) return 1;
  const int sid = surface_index_of(mesh, cylinder);
  std::vector<DequeHalfedge*> starts;
  if (cylinder.faces.size() == 1) {
    DequeFace& g = mesh.m_faces[static_cast<std::size_t>(*cylinder.faces.begin())];
    if (g.first == nullptr) return kFailed;
    // The sign of the face normal against the surface normal at one vertex decides whether the
    // cylinder's orientation flag is flipped.
    if (Vec3::dot(surface_normal(frame, g.first->origin->position), g.normal) < 0.0) {
      cylinder.reversed = !cylinder.reversed;
    }
    mesh.m_deleted_faces.insert(g.id);
    starts.push_back(g.first);
    for (DequeHalfedge* hole : g.inner_loops) starts.push_back(hole);
    for (DequeHalfedge* start : starts) {
      walk_loop(start, kLoneLoopStepCap, [&](DequeHalfedge& h) { note_origin(frame, h); });
    }
  } else {
    // Has to precede the linking, which recognises inner edges by the surface across them; an
    // unabsorbed strip would put borders on both of its sides.
    absorb_degenerate_strips(cylinder, mesh);
    // Holes of a region of several faces would be left unlinked inside the merged region.
    for (int id : cylinder.faces) {
      if (!mesh.m_faces[static_cast<std::size_t>(id)].inner_loops.empty()) {
        return kInnerLoopUnlinked;
      }
    }
    const int linked = link_region_loops(frame, sid, starts);
    if (linked != 0) return linked;
  }

  // Collapses and merges take steps without marking an edge visited, so the visited set alone does
  // not bound the walk; 100 half-edges allow 416 steps.
  const std::size_t cap = 4 * mesh.m_halfedges.size() + 16;
  for (DequeHalfedge* start : starts) {
    std::set<int> visited;
    std::size_t steps = 0;
    for (DequeHalfedge* g = start; g != nullptr && visited.count(g->id) == 0;) {
      if (++steps > cap) return kFailed;
      if (mesh.is_halfedge_deleted(g)) {
        visited.insert(g->id);
        g = g->next;
        continue;
      }
      if (g->twin == g->prev) return kFailed;
      int count_failure = 0;
      DequeVertex* kept = collapse_keeper(frame, *g, count_failure);
      if (count_failure < 0) return count_failure;
      if (kept != nullptr && passes_fold_test(*g, kept) && mesh.is_collapse_allowed(*g, *kept)) {
        DequeHalfedge* following = g->next;
        if (!mesh.collapse_edge(g, kept, true)) return kFailed;
        // Whichever end was kept, the following half-edge now starts there, so the vertex points
        // into the loop again.
        kept->halfedge = following;
        g = following;
        continue;
      }
      if (continues_straight(frame, *g)) {
        DequeHalfedge* following = g->next;
        DequeVertex* origin = g->origin;
        if (!mesh.collapse_edge(g, origin, true)) return kFailed;
        origin->halfedge = following;
        g = following;
        continue;
      }
      if (g->can_merge_with_next(1e-10)) {
        const DequeHalfedge* old_next = g->next;
        candidates.erase(old_next->id);
        mesh.dissolve_vertex(g);
        // An unchanged next means that nothing was merged; g then goes on to be recorded, as
        // repeating it would not make progress.
        if (g->next != old_next) continue;  // examine g again
      }
      // Snapping comes last, when g has passed the collapse and merge tests, because it moves an
      // end that those tests measure.
      snap_to_perpendicular_cylinder(frame, *g);
      candidates.insert(g->id);
      visited.insert(g->id);
      g = g->next;
    }
  }
  return candidates.empty() ? 1 : 0;
}

}  // namespace KestGeometry
