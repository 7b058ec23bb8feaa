// The cylinder optimisation driver: merge, clean, place, equalise, snap, insert generators
// and rebuild the faces of one cylinder surface.

#include "KestGeometry/src/Repairing/CylinderOptimizer.h"

#include <cmath>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/Repairing/CylinderOptimizerSupport.h"
#include "foundation/math/Geometry.h"

namespace KestGeometry {
namespace {

// Rebuilds one cylinder surface as faces bounded by generators. optimize links the boundary loops,
// cleans them, moves their vertices into place and sorts them into fixed and free sets, which
// equalising, snapping and generator insertion then use and change. rebuild_faces finally walks
// the finished loops and makes a face from each. The order matters: collapses leave deleted
// half-edges in the lists, so they are filtered out before the later stages, and the frame status
// is set to 1 only once faces exist.
constexpr std::size_t kFaceLoopCap = 10000;

// Spikes and two-edge loops left on the boundary after the loops were linked.
void clean_spikes_and_two_edge_loops(SurfaceFrame& frame, const std::set<int>& candidates) {
  DequeMesh& mesh = *frame.mesh;
  for (int id : candidates) {
    DequeHalfedge* h = mesh.halfedge_at(id);
    if (h == nullptr || mesh.is_halfedge_deleted(h)) continue;
    DequeHalfedge* n = h->next;
    DequeHalfedge* t = h->twin;
    if (n == nullptr || t == nullptr) continue;
    DequeHalfedge* beyond = t->next;
    // The next edge doubles back on h, which makes a spike. The short edge beyond the twin is
    // collapsed into h's origin first; if h is then followed directly by its own twin, the spike
    // can be cut off.
    if (Vec3::dot(n->direction(), h->direction()) < -0.9999999 && beyond != nullptr &&
        beyond->length() < 0.0099999999 && mesh.is_collapse_allowed(*beyond, *h->origin)) {
      mesh.collapse_edge(beyond, h->origin, false);
      if (h->next == t) h->cut_spike(mesh);
      continue;
    }
    if (n->next == h && candidates.count(n->id) != 0) {
      mesh.m_deleted_halfedges.insert(h->id);
      mesh.m_deleted_halfedges.insert(n->id);
      // The two edges are twins of each other, an isolated edge with nothing around it, so its two
      // vertices go as well.
      if (n == t) {
        mesh.m_deleted_vertices.insert(h->origin->id);
        mesh.m_deleted_vertices.insert(n->origin->id);
      } else if (t != nullptr && n->twin != nullptr) {
        // The loop encloses nothing, so the faces outside it become direct neighbours. Both
        // vertices are anchored on half-edges of the outer faces, as they might otherwise point at
        // the deleted pair.
        DequeHalfedge::link_twin(*t, *n->twin);
        h->origin->halfedge = t->next;
        n->origin->halfedge = n->twin->next;
      }
      continue;
    }
    CylinderOptimizer::remove_zigzag(h, mesh, frame.surface->axis);
  }
}

double apex_distance(const DequeHalfedge& o) {
  return KestMath::point_line_distance(o.origin->position, o.direction(),
                                       o.prev->origin->position);
}

// o is the first strictly longest edge of its triangle face (of type 3 or more), the
// triangle's apex lies closer than length(o) / 10 to o's line.
bool is_thin_triangle_base(const DequeHalfedge& o) {
  const DequeFace* f = o.face;
  if (f == nullptr || f->surface_type <= Cylinder || o.prev != o.next->next) return false;
  const DequeHalfedge* longest = f->first;
  for (const DequeHalfedge* x : {f->first->next, f->first->next->next}) {
    // Only a strictly longer side replaces the current one, so on a tie the side met first from
    // f->first counts and a single half-edge qualifies as base.
    if (x->length() > longest->length()) longest = x;
  }
  return longest == &o && apex_distance(o) < o.length() / 10.0;
}

// Collapses the short sides of thin triangles of other surfaces across h.
void remove_thin_triangles_across(SurfaceFrame& frame, int sid, DequeHalfedge& h,
                                  std::set<int>& fixed, std::set<int>& free) {
  DequeMesh& mesh = *frame.mesh;
  DequeHalfedge* o = h.twin;
  if (o == nullptr || !is_thin_triangle_base(*o)) return;
  // Each round removes one triangle and looks at the one that takes its place across h. It stops
  // when the triangle is not flat enough, touches this cylinder with another side, or its normal
  // is within 60 degrees of the region's.
  for (std::size_t round = 0; round < mesh.m_halfedges.size(); ++round) {
    if (!(apex_distance(*o) < 0.0099999999)) return;
    if (surface_across(o->prev) == sid || surface_across(o->next) == sid) return;
    if (!(std::fabs(Vec3::dot(h.face->normal, o->face->normal)) < 0.5)) return;
    bool removed = false;
    DequeHalfedge* side = o->prev;
    if (side->length() < o->next->length() && mesh.is_collapse_allowed(*side, *o->origin)) {
      // The apex id is saved because the vertex disappears in the collapse. It must leave both
      // sets, or a later stage would visit a vertex that is gone.
      const int apex = side->origin->id;
      if (mesh.collapse_edge(side, o->origin, true)) {
        fixed.erase(apex);
        free.erase(apex);
        removed = true;
      }
    }
    // Read again after the first collapse, which may have removed or replaced this side.
    DequeHalfedge* after = o->next;
    if (after != nullptr && !mesh.is_halfedge_deleted(after) &&
        mesh.is_collapse_allowed(*after, *after->origin)) {
      const int end = after->target_vertex()->id;
      if (mesh.collapse_edge(after, after->origin, true)) {
        fixed.erase(end);
        free.erase(end);
        removed = true;
      }
    }
    if (!removed) return;
    // The collapse may have given h another twin, so the base is fetched and tested anew.
    o = h.twin;
    if (o == nullptr || !is_thin_triangle_base(*o)) return;
  }
}

// Builds one face per loop of the region; 0, or kFailed when a loop does not close.
int rebuild_faces(SurfaceFrame& frame, int sid, const std::vector<DequeHalfedge*>& loops) {
  DequeMesh& mesh = *frame.mesh;
  BrepSurfaceData& cylinder = *frame.surface;
  cylinder.faces.clear();
  std::set<int> remaining;
  std::set<int> cross;
  for (DequeHalfedge* h : loops) {
    if (mesh.is_halfedge_deleted(h)) continue;
    remaining.insert(h->id);
    const DequeFace* across = h->face_across();
    if (h->generator || across == nullptr || across->surface_type != Cylinder ||
        across->surface == sid || frame_lookup(mesh, across->surface).status_is_set()) {
      continue;
    }
    const BrepSurfaceData* S = mesh.surface_at(across->surface);
    if (S == nullptr || !(std::fabs(Vec3::dot(S->axis, frame.axis)) < 0.1)) continue;
    // Selects edges that run along the axis of a neighbouring cylinder lying nearly square to this
    // one, with the far end within 0.002 of that line. They are reconsidered once the faces exist.
    if (KestMath::point_line_distance(h->origin->position, S->axis,
                                      h->target_vertex()->position) < 0.00199999998) {
      cross.insert(h->id);
    }
  }
  std::set<int> new_faces;
  while (!remaining.empty()) {
    // The smallest remaining id starts a loop, and each half-edge walked is struck off, so every
    // loop yields one face.
    DequeHalfedge* h0 = mesh.halfedge_at(*remaining.begin());
    DequeFace* face =
        mesh.add_face(sid, cylinder.component, cylinder.part, Cylinder, cylinder.attribute);
    face->first = h0;
    const DequeVertex* lowest = nullptr;
    const DequeVertex* highest = nullptr;
    bool two_generators = false;
    bool two_others = false;
    std::size_t count = 0;
    DequeHalfedge* h = h0;
    do {
      if (++count > kFaceLoopCap) return CylinderOptimizer::kFailed;
      h->face = face;
      remaining.erase(h->id);
      DequeVertex* v = h->origin;
      v->update_cylinder_coordinates(frame.transform);
      if (lowest == nullptr || v->u < lowest->u) lowest = v;
      if (highest == nullptr || v->u > highest->u) highest = v;
      // The pair formed by the last and first half-edge is not examined, so the result depends on
      // where the loop starts.
      if (h->next != h0) {
        two_generators = two_generators || (h->generator && h->next->generator);
        two_others = two_others || (!h->generator && !h->next->generator);
      }
      h = h->next;
    } while (h != nullptr && h != h0);
    if (h == nullptr) return CylinderOptimizer::kFailed;
    // Averages the normals at the smallest and largest angle. For angles 0.2 and 0.6 the result
    // points along 0.4, the middle of the strip.
    face->normal = (CylinderOptimizer::surface_normal(frame, lowest->position) +
                    CylinderOptimizer::surface_normal(frame, highest->position))
                       .normalized();
    // Only faces with two ordinary edges in a row, more than three edges and no two generators in
    // a row are passed on for further processing.
    if (two_others && count > 3 && !two_generators) new_faces.insert(face->id);
  }
  for (int id : cross) {
    DequeHalfedge* h = mesh.halfedge_at(id);
    // Only quadrilaterals are considered, since the edge opposite h has to be exactly two steps
    // on.
    if (mesh.is_halfedge_deleted(h) || h->prev != h->next->next->next) continue;
    DequeHalfedge* g = h->next->next;
    const DequeFace* beyond = g->face_across();
    if (beyond != nullptr && beyond->surface_type == Cylinder &&
        frame_lookup(mesh, beyond->surface).status_is_set()) {
      continue;
    }
    const int c1 = h->origin->adjacent_surface_count();
    if (c1 < 0) return c1;
    const int c2 = h->target_vertex()->adjacent_surface_count();
    if (c2 < 0) return c2;
    // Vertices where three or more surfaces meet are true corners. If both ends are such corners
    // the strip is needed and stays.
    if (c1 >= 3 && c2 >= 3) continue;
    const BrepSurfaceData* S = mesh.surface_of(h->face_across());
    if (S == nullptr) continue;
    const double J = KestMath::point_line_distance(S->origin, S->axis, h->origin->position);
    const double K =
        KestMath::point_line_distance(S->origin, S->axis, h->target_vertex()->position);
    DequeHalfedge* e = h;
    // J and K are the distances of h's ends from the other cylinder's axis. For J = 4 and K = 5, h
    // is collapsed first on an ordinary cylinder and its opposite g on a reversed one. Equal
    // distances choose g.
    if (cylinder.reversed ? !(J > K) : !(J < K)) e = g;
    // Fetched before the collapse breaks the links. The first edge keeps its origin and the
    // opposite one its target, so the strip closes onto the side that joins those two vertices.
    DequeHalfedge* later = e->next->next;
    if (!mesh.collapse_edge(e, e->origin, true)) continue;
    if (!mesh.is_halfedge_deleted(later) && later->next != nullptr) {
      mesh.collapse_edge(later, later->next->origin, true);
    }
  }
  frame.set_status(1);
  return mesh.process_connected_face_sets(new_faces) ? 0 : CylinderOptimizer::kFailed;
}

}  // namespace

// Returns 0 on success or when there is nothing to do, otherwise an error code. Other cylinders
// bordering the region are added to touched.
int CylinderOptimizer::optimize(SurfaceFrame& frame, std::set<int>& touched, bool equalise) {
  if (frame.mesh == nullptr || frame.surface == nullptr) return kNoMesh;
  DequeMesh& mesh = *frame.mesh;
  BrepSurfaceData& cylinder = *frame.surface;
  const int sid = surface_index_of(mesh, cylinder);

  // A single face with at most four edges is already a finished strip: its generators are flagged
  // and the frame is marked done without changing the mesh.
  if (cylinder.faces.size() == 1) {
    DequeFace& face = mesh.m_faces[static_cast<std::size_t>(*cylinder.faces.begin())];
    if (face.loop_length() <= 4) {
      walk_loop(face.first, 4, [&](DequeHalfedge& h) {
        if (is_generator_edge(frame, h)) h.generator = true;
      });
      frame.set_status(1);
      return 0;
    }
  }
  if (frame.status() != 0) return 0;

  frame.snapped.clear();
  std::set<int> candidates;
  const int loops_built = build_boundary_loops(frame, candidates);
  // A result of 1 means there is nothing to optimise and counts as success; other nonzero results
  // are errors.
  if (loops_built == 1) return 0;
  if (loops_built != 0) return loops_built;

  clean_spikes_and_two_edge_loops(frame, candidates);

  std::vector<DequeHalfedge*> loops;
  for (int id : candidates) {
    if (!mesh.is_halfedge_id_deleted(id)) loops.push_back(mesh.halfedge_at(id));
  }
  if (loops.empty()) return 0;

  std::set<int> fixed;
  std::set<int> free;
  for (std::size_t i = 0; i < loops.size(); ++i) {
    DequeHalfedge* h = loops[i];
    if (mesh.is_halfedge_deleted(h)) continue;
    DequeVertex& v = *h->origin;
    // Moved before classification, so that the generator test and the thin-triangle distances see
    // the final position.
    mesh.move_vertex(v, target_position(frame, *h));
    v.update_cylinder_coordinates(frame.transform);
    if (is_generator_edge(frame, *h)) {
      h->generator = true;
    } else {
      const DequeFace* across = h->face_across();
      if (across != nullptr && across->surface_type == Cylinder && across->surface != sid) {
        touched.insert(across->surface);
      }
      remove_thin_triangles_across(frame, sid, *h, fixed, free);
    }
    // The thin-triangle step can delete h itself, and its origin must not enter a set afterwards.
    if (mesh.is_halfedge_deleted(h)) continue;
    (is_fixed_vertex(frame, *h) ? fixed : free).insert(h->origin->id);
  }
  // The thin-triangle collapses may have taken half-edges out of the list.
  std::erase_if(loops, [&](DequeHalfedge* h) { return mesh.is_halfedge_deleted(h); });

  if (equalise) {
    if (!equalize_runs(frame, fixed, free, loops)) return kFailed;
    // Equalising changes the runs, so vertices no longer on this surface are dropped before the
    // count below and the insertion rely on the sets.
    drop_vertices_off_surface(fixed, sid, mesh);
    drop_vertices_off_surface(free, sid, mesh);
  }
  // Existing near-axial edges are settled first, so that insertion finds them flagged as
  // generators instead of splitting them.
  if (!snap_generator_edges(frame, loops)) return kFailed;

  if (fixed.size() + free.size() <= 2) {
    // No face can be built from two vertices; the merged faces are gone.
    cylinder.faces.clear();
    return kTooFewVertices;
  }
  const int inserted = insert_generators(frame, free, fixed, loops, touched);
  if (inserted != 0) return inserted;
  return rebuild_faces(frame, sid, loops);
}

}  // namespace KestGeometry
