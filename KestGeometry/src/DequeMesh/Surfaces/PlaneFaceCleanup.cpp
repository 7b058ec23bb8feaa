// Clean-up of plane surfaces before their faces are partitioned: fans of degenerate faces
// and triangles turned against the plane.

#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {

// Faces around v by prev-twin; false when the ring is broken or longer than `cap`.
bool faces_around(const DequeVertex& v, std::size_t cap, std::vector<DequeFace*>& faces) {
  faces.clear();
  DequeHalfedge* start = v.halfedge;
  if (start == nullptr) return false;
  DequeHalfedge* h = start;
  std::size_t steps = 0;
  do {
    if (h->face != nullptr) faces.push_back(h->face);
    // The edge before h ends at v, so its twin starts at v again and the walk turns about v. On
    // failure `faces` holds only part of the ring.
    if (h->prev == nullptr || h->prev->twin == nullptr || ++steps > cap) return false;
    h = h->prev->twin;
  } while (h != start);
  return true;
}

}  // namespace

// An edge with no twin, or whose twin has no face, counts as foreign too. A loop that breaks off
// or reaches the cap still yields the edges gathered up to there.
std::vector<DequeHalfedge*> DequeFace::foreign_boundary_halfedges() const {
  std::vector<DequeHalfedge*> result;
  DequeHalfedge* h = first;
  if (h == nullptr) return result;
  std::size_t steps = 0;
  do {
    const DequeFace* across = h->twin != nullptr ? h->twin->face : nullptr;
    if (across == nullptr || across->surface != surface) result.push_back(h);
    h = h->next;
  } while (h != nullptr && h != first && ++steps < kLoopWalkCap);
  return result;
}

// Works in two passes: the vertices whose whole ring is degenerate and on this surface are
// collected first, and their faces detached afterwards. Detaching takes faces out of the set being
// iterated and changes the surface index that the ring test compares.
void BrepSurfaceData::detach_degenerate_fans(DequeMesh& mesh) {
  const std::size_t cap = mesh.m_halfedges.size() + 1;
  std::set<int> seen;
  std::vector<DequeVertex*> listed;
  std::vector<DequeFace*> ring;
  for (int f : faces) {
    const DequeFace* face = mesh.face_at(f);
    if (face == nullptr || mesh.is_face_deleted(face) || face->first == nullptr) continue;
    if (!face->is_degenerate(1e-5)) continue;
    DequeHalfedge* h = face->first;
    std::size_t steps = 0;
    do {
      DequeVertex* v = h->origin;
      // Neighbouring degenerate faces share corners; the insert into `seen` comes first, so a
      // vertex has its ring walked once, even when that walk fails.
      if (v != nullptr && seen.insert(v->id).second && faces_around(*v, cap, ring)) {
        bool all = !ring.empty();
        for (const DequeFace* r : ring) {
          if (r->surface != index || !r->is_degenerate(1e-5)) {
            all = false;
            break;
          }
        }
        if (all) listed.push_back(v);
      }
      h = h->next;
    } while (h != nullptr && h != face->first && ++steps < cap);
  }
  for (DequeVertex* v : listed) {
    faces_around(*v, cap, ring);
    for (DequeFace* r : ring) r->detach_to_free_form_surface(mesh);
  }
}

void BrepSurfaceData::repair_flipped_triangles(DequeMesh& mesh) {
  std::vector<DequeFace*> flipped;
  // Iterates over a copy because removals and moves may alter `faces`. A triangle deleted as the
  // mirror of an earlier one is still listed here and is dropped by the deleted test.
  const std::set<int> ids = faces;
  for (int f : ids) {
    DequeFace* face = mesh.face_at(f);
    if (face == nullptr || mesh.is_face_deleted(face) || face->first == nullptr) continue;
    if (face->is_degenerate(0.001)) continue;
    face->update_normal();
    // Written as a negated comparison so that a NaN dot product skips the face as well.
    if (!(Vec3::dot(face->normal, axis) < 0.0) || !face->is_triangle()) continue;
    const std::vector<DequeHalfedge*> border = face->foreign_boundary_halfedges();
    if (border.size() == 1) {
      bool mirrored = false;
      DequeHalfedge* h = face->first;
      do {
        const DequeHalfedge* t = h->twin;
        // With h running A to B and C as the third corner, t runs B to A; if the corner before t
        // is C too, the neighbour lies folded back on this triangle. Such a pair goes to the
        // free-form list instead of being removed at the border.
        if (t != nullptr && t->face != nullptr && t->face->surface == face->surface &&
            t->prev != nullptr && h->next->next->origin == t->prev->origin) {
          mirrored = true;
          break;
        }
        h = h->next;
      } while (h != face->first);
      if (!mirrored) {
        border.front()->remove_flipped_boundary_triangle(mesh);
        continue;
      }
    }
    if (!face->is_degenerate(1e-5)) flipped.push_back(face);
  }
  mesh.move_faces_to_free_form_surface(flipped);
  prune_face_set(mesh);
}

// Expects a triangle. If its other two sides meet one and the same face, both faces go and the
// outer edges are joined; otherwise it is merged into the neighbour across its longest edge. Every
// check precedes the first change, so false means the mesh is untouched.
bool DequeHalfedge::remove_flipped_boundary_triangle(DequeMesh& mesh) {
  DequeHalfedge* h = this;
  DequeFace* triangle = face;
  if (triangle == nullptr || twin == nullptr || next == nullptr || prev == nullptr) return false;
  DequeHalfedge* tn = next->twin;
  DequeHalfedge* tp = prev->twin;
  if (tn != nullptr && tp != nullptr && tn->face != nullptr && tn->face == tp->face) {
    DequeFace* mirror = tn->face;
    // For a triangle A, B, C with this edge A to B, the mirror holds C to B (tn) and then B to A.
    // The twin of that last one runs A to B and fits this edge's twin, which runs B to A.
    DequeHalfedge* across = tn->next != nullptr ? tn->next->twin : nullptr;
    if (across == nullptr || twin->next == nullptr) return false;
    DequeVertex* tip = prev->origin;
    DequeHalfedge::link_twin(*twin, *across);
    // A and B survive, so they must point at live outgoing edges before both loops are deleted; C
    // goes with them.
    h->origin->halfedge = twin->next;
    next->origin->halfedge = twin;
    mesh.mark_face_and_loop_deleted(*triangle);
    mesh.mark_face_and_loop_deleted(*mirror);
    mesh.m_deleted_vertices.insert(tip->id);
    return true;
  }
  DequeHalfedge* q = longest_in_loop();
  // Merging over this edge itself would hand the triangle to the face on the other side of the
  // border.
  if (q == nullptr || q == this) return false;
  DequeHalfedge* tq = q->twin;
  if (tq == nullptr || tq->face == nullptr || tq->next == nullptr || tq->prev == nullptr) {
    return false;
  }
  // If a side that stays crosses an edge next to tq, seen along the triangle's normal, the merged
  // loop would cut through itself.
  if (DequeHalfedge::crosses_in_projection(*tq->next, *q->next, triangle->normal) ||
      DequeHalfedge::crosses_in_projection(*tq->prev, *q->prev, triangle->normal)) {
    return false;
  }
  DequeFace* keeper = tq->face;
  DequeHalfedge* qn = q->next;
  DequeHalfedge* qp = q->prev;
  // With q from A to B, the keeper's edge B to A is replaced by B to C to A, so the keeper gains
  // corner C.
  DequeHalfedge::link_next(*qp, *tq->next);
  DequeHalfedge::link_next(*tq->prev, *qn);
  qn->face = keeper;
  qp->face = keeper;
  q->origin->halfedge = tq->next;
  // The far end keeps a live outgoing half-edge: next(q) leaves it.
  tq->origin->halfedge = qn;
  mesh.m_deleted_faces.insert(triangle->id);
  mesh.m_deleted_halfedges.insert(q->id);
  mesh.m_deleted_halfedges.insert(tq->id);
  // The keeper may have started its loop at tq, which is now deleted.
  keeper->first = qn;
  return true;
}

}  // namespace KestGeometry
