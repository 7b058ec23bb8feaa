// Compound edits that take edges out of the part mesh: joining the faces on both sides of
// an edge, re-splitting quadrilaterals into triangles and dropping faces that have shrunk
// to two edges.

#include <cstddef>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/Geometry.h"

namespace KestGeometry {

namespace {

// The end of a half-edge is the origin of the next one, so it is unknown (null) when that link is
// missing.
DequeVertex* end_of(const DequeHalfedge& h) { return h.next != nullptr ? h.next->origin : nullptr; }

bool has_ends(const DequeHalfedge* h) {
  return h != nullptr && h->origin != nullptr && end_of(*h) != nullptr;
}

// Distance below which p's end counts as lying on a far side of the quadrilateral: a tenth
// of 0.00099999999.
constexpr double kSideContact = 9.999999900000001e-05;
// Distance below which a corner lies on the diagonal.
constexpr double kCornerOnDiagonal = 0.00099999999;

}  // namespace

// Takes out h and its twin; where two faces meet at the edge, their loops become one that belongs
// to h's face, and the twin's face is removed. A null or already deleted h counts as done. A
// missing link returns false before anything has changed, but a false from the closing walk comes
// after the edge is gone.
bool DequeMesh::remove_edge_and_merge_faces(DequeHalfedge* h) {
  if (h == nullptr || is_halfedge_deleted(h)) return true;
  DequeHalfedge* t = h->twin;
  if (t == nullptr || h->next == nullptr || h->prev == nullptr || t->next == nullptr ||
      t->prev == nullptr || h->face == nullptr) {
    return false;
  }
  DequeFace* face = h->face;
  DequeHalfedge* start = h->next;
  if (face->first == h || face->first == t) face->first = start;
  // The joined loop runs h->prev, t->next, on to t->prev, then h->next.
  h->next->prev = t->prev;
  t->prev->next = h->next;
  t->next->prev = h->prev;
  h->prev->next = t->next;
  remove_halfedge(h);
  remove_halfedge(t);
  if (t->face != nullptr && t->face->id != face->id) remove_face(t->face);
  if (is_halfedge_deleted(start)) return true;
  DequeHalfedge* e = start;
  // Gives the half-edges taken over from the twin's loop their new face. The step limit ends the
  // walk if the next links circle without coming back to start.
  for (std::size_t steps = 0;; ++steps) {
    if (steps > m_halfedges.size() || e == nullptr) return false;
    e->face = face;
    e = e->next;
    if (e == start) return true;
  }
}

// Works on a four-sided loop A, B, C, D with p running from A to B. If B touches one of the two
// far sides, the face is merged across that side and cut again; otherwise it is split from B to D.
// A touched side without a twin gives -1; 0 stands for a split as well as for no change.
int DequeMesh::split_quad(DequeHalfedge* p) {
  if (p == nullptr || p->face == nullptr || p->face->partner >= 0) return 0;
  if (p->next == nullptr || p->next->next == nullptr || p->prev == nullptr ||
      p->next->next->next != p->prev) {
    return 0;
  }
  DequeHalfedge* const loop[4] = {p, p->next, p->next->next, p->prev};
  for (const DequeHalfedge* e : loop) {
    if (!has_ends(e)) return 0;
  }
  const Vec3 A = p->origin->position;
  const Vec3 B = end_of(*p)->position;
  const Vec3 C = end_of(*p->next)->position;
  DequeVertex* d_vertex = p->prev->origin;
  const Vec3 D = d_vertex->position;
  const int surface = p->face->surface;

  // split_face_with_edge from x's end to x.prev's origin.
  auto cut = [&](DequeHalfedge* x) -> DequeHalfedge* {
    if (!has_ends(x) || x->prev == nullptr || x->prev->origin == nullptr) return nullptr;
    return split_face_with_edge(end_of(*x), x, x->prev->origin, x->prev);
  };
  for (DequeHalfedge* e : {p->next->next, p->prev}) {
    const Vec3 dir = e->direction();
    const double along = Vec3::dot(B - e->origin->position, dir);
    // B must project strictly between the side's ends: on a side of length 2, positions 0 and 2 do
    // not count.
    if (!(along > 0.0 && along < e->length())) continue;
    if (KestMath::point_line_distance(e->origin->position, dir, B) >= kSideContact) continue;
    // p's end touches the far side e.
    if (e->twin == nullptr) return -1;
    if (e->twin->face == nullptr || e->twin->face->surface != surface) return 0;
    if (e->next != nullptr && Vec3::dot(e->next->direction(), dir) < -0.9) {
      DequeHalfedge* n = e->next;
      // After the merge n->prev is the last half-edge of the neighbour's old loop, so cut(n)
      // reaches to a corner of the neighbour. A quadrilateral and a triangle merge to 4 + 3 - 2 =
      // 5 sides, which two cuts can turn into three triangles.
      remove_edge_and_merge_faces(e);
      if (DequeHalfedge* h = cut(n)) cut(h);
    } else if (e->prev != nullptr && Vec3::dot(e->prev->direction(), dir) < -0.9) {
      DequeHalfedge* m = e->prev;
      remove_edge_and_merge_faces(e);
      DequeHalfedge* h = cut(m->next);
      if (h != nullptr) cut(h->next);
    }
    return 0;
  }
  Vec3 d = D - B;
  if (d.squared_length() < 1e-20) return 0;
  d = d * (1.0 / d.length());
  // A corner this close to the diagonal would leave a triangle with almost no area.
  if (KestMath::point_line_distance(B, d, A) < kCornerOnDiagonal ||
      KestMath::point_line_distance(B, d, C) < kCornerOnDiagonal) {
    return 0;
  }
  if (end_of(*p) != d_vertex) split_face_with_edge(end_of(*p), p, d_vertex, p->prev);
  return 0;
}

// Acts only on a live face without inner loops whose outer loop is two half-edges, p and n. Their
// twins become each other's twins, which closes the gap; if one is null, the other ends with a
// null twin.
void DequeMesh::remove_two_edge_face(DequeFace& face) {
  DequeHalfedge* p = face.first;
  if (p == nullptr || p->next == nullptr || p->next->next != p || !face.inner_loops.empty() ||
      is_face_deleted(&face)) {
    return;
  }
  DequeHalfedge* n = p->next;
  remove_face(&face);
  m_deleted_halfedges.insert(p->id);
  m_deleted_halfedges.insert(n->id);
  if (p->twin != nullptr) p->twin->twin = n->twin;
  if (n->twin != nullptr) n->twin->twin = p->twin;
  // p->twin ends at p's origin, so p->twin->next starts there and can replace the deleted p as the
  // vertex's half-edge.
  if (p->origin != nullptr && p->origin->halfedge == p && p->twin != nullptr) {
    p->origin->halfedge = p->twin->next;
  }
  if (n->origin != nullptr && n->origin->halfedge == n && n->twin != nullptr) {
    n->origin->halfedge = n->twin->next;
  }
}

}  // namespace KestGeometry
