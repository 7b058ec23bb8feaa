// Cutting a face together with its partner face on a touching body, so that the two stay
// copies of each other.

#include <cstddef>
#include <deque>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

// The edge of `partner` lying on the segment of `edge`; failing that, the one lying on the
// segment that `widened` makes with `edge` (one corner of this face missing on the partner
// side). `missing` tells which search found it.
struct PartnerMatch {
  DequeHalfedge* edge = nullptr;
  bool missing = false;
};

PartnerMatch match_on_partner(const DequeFace& partner, const Vec3& from, const Vec3& to,
                              const Vec3& widened_from, const Vec3& widened_to) {
  if (DequeHalfedge* e = partner.closest_edge_to_segment(from, to)) return {e, false};
  if (DequeHalfedge* e = partner.closest_edge_to_segment(widened_from, widened_to)) {
    return {e, true};
  }
  return {};
}

// A face copied by a cut that then failed carries its source's partner link: cleared on
// every face from `first` on.
void clear_partner_links(KestUtil::BlockDeque<DequeFace>& faces, std::size_t first) {
  for (std::size_t i = first; i < faces.size(); ++i) faces[i].partner = -1;
}

// Unrelates `edge` from x and y; true when it was related to either.
bool drop_relations(DequeHalfedge& edge, DequeHalfedge* x, DequeHalfedge* y) {
  bool dropped = false;
  for (DequeHalfedge* mine : {x, y}) {
    if (mine == nullptr || edge.related.count(mine->id) == 0) continue;
    DequeHalfedge::unlink_related(edge, *mine);
    dropped = true;
  }
  return dropped;
}

}  // namespace

DequeHalfedge* DequeMesh::split_face_with_partner(DequeVertex* a, DequeHalfedge* q, DequeVertex* b,
                                                  DequeHalfedge* r, int& partner_halfedge) {
  partner_halfedge = -1;
  if (a == nullptr || b == nullptr || q == nullptr || r == nullptr || q->face == nullptr) {
    return nullptr;
  }
  DequeFace* face = q->face;
  DequeHalfedge* p2 = nullptr;
  const int partner_id = face->partner;
  const bool linked = in_range(partner_id, m_faces.size()) &&
                      partner_id != face->id;
  if (linked) {
    DequeFace& partner = m_faces[static_cast<std::size_t>(partner_id)];
    PartnerMatch at_r;
    PartnerMatch at_q;
    if (has_ends(r) && r->prev != nullptr && r->prev->origin != nullptr && has_ends(q) &&
        has_ends(q->next) && !is_face_deleted(&partner)) {
      // The partner runs the other way: its edge on r ends at b's copy, its edge on q starts
      // at a's copy.
      at_r = match_on_partner(partner, r->origin->position, r->target_vertex()->position,
                              r->prev->origin->position, r->target_vertex()->position);
      at_q = match_on_partner(partner, q->origin->position, q->target_vertex()->position,
                              q->origin->position, q->next->target_vertex()->position);
    }
    if (at_r.edge == nullptr || at_q.edge == nullptr || at_r.edge == at_q.edge) {
      face->partner = -1;
      partner.partner = -1;
      return split_face_with_edge(a, q, b, r);
    }
    DequeHalfedge* edge_r = at_r.edge;
    DequeHalfedge* edge_q = at_q.edge;
    // A partner edge spanning two edges of this face may still be related to one of them:
    // that relation is dropped before the split (so that the insertion does not split this
    // face's edge a second time) and given to the coincident halves afterwards.
    if (at_r.missing) {
      const bool related = drop_relations(*edge_r, r, r->prev);
      DequeVertex* copy = add_vertex(b->position.x, b->position.y, b->position.z);
      insert_vertex_on_edge(edge_r, copy);
      if (related && edge_r->next != nullptr) {
        DequeHalfedge::link_related(*edge_r, *r);
        DequeHalfedge::link_related(*edge_r->next, *r->prev);
      }
    }
    if (at_q.missing) {
      const bool related = drop_relations(*edge_q, q, q->next);
      DequeVertex* copy = add_vertex(a->position.x, a->position.y, a->position.z);
      split_edge_at_vertex(edge_q, copy);
      if (related && edge_q->next != nullptr) {
        DequeHalfedge::link_related(*edge_q, *q->next);
        DequeHalfedge::link_related(*edge_q->next, *q);
      }
      edge_q = edge_q->next;
    }
    DequeVertex* b_copy = edge_r->target_vertex();
    DequeVertex* a_copy = edge_q->origin;
    const std::size_t faces_before = m_faces.size();
    if (b_copy != nullptr && a_copy != nullptr && b_copy != a_copy) {
      p2 = split_face_with_edge(b_copy, edge_r, a_copy, edge_q);
    }
    if (p2 == nullptr) {
      // The partner could not be cut: the two faces no longer cover each other.
      face->partner = -1;
      partner.partner = -1;
      clear_partner_links(m_faces, faces_before);
    }
  }
  const std::size_t faces_before = m_faces.size();
  DequeHalfedge* p1 = split_face_with_edge(a, q, b, r);
  if (p1 == nullptr && p2 != nullptr) {
    // The partner was cut but this face was not: none of these faces covers its partner
    // any more.
    face->partner = -1;
    for (DequeFace* cut : {p2->face, p2->twin != nullptr ? p2->twin->face : nullptr}) {
      if (cut != nullptr) cut->partner = -1;
    }
    clear_partner_links(m_faces, faces_before);
    return nullptr;
  }
  if (p1 == nullptr || p2 == nullptr) return p1;
  if (p1->face != nullptr && p2->face != nullptr) {
    p1->face->partner = p2->face->id;
    p2->face->partner = p1->face->id;
  }
  if (p1->twin != nullptr && p2->twin != nullptr && p1->twin->face != nullptr &&
      p2->twin->face != nullptr) {
    p1->twin->face->partner = p2->twin->face->id;
    p2->twin->face->partner = p1->twin->face->id;
    DequeHalfedge::link_related(*p1->twin, *p2->twin);
  }
  DequeHalfedge::link_related(*p1, *p2);
  partner_halfedge = p2->id;
  return p1;
}

}  // namespace KestGeometry
