// Removal of spikes from face loops: two half-edges that run out and back along one edge.

#include <cstddef>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

void DequeMesh::remove_simple_spike(DequeHalfedge* h) {
  if (h == nullptr || h->next == nullptr || h->prev == nullptr || h->next->next == nullptr) return;
  DequeHalfedge* n = h->next;
  DequeHalfedge* before = h->prev;
  DequeHalfedge* after = n->next;
  DequeVertex* a = h->origin;
  DequeVertex* b = n->origin;
  if (a == nullptr || b == nullptr || after->origin != a) return;
  // A loop made of the spike alone has nothing to link it to.
  if (before == n) return;

  m_deleted_halfedges.insert(h->id);
  m_deleted_halfedges.insert(n->id);
  if (m_state <= 0) {
    for (const DequeHalfedge* e : {h, n}) {
      const int origin = e->origin->id;
      if (in_range(origin, m_vertex_outgoing.size())) {
        m_vertex_outgoing[static_cast<std::size_t>(origin)].erase(e->id);
      }
    }
  }
  before->next = after;
  after->prev = before;
  if (h->face != nullptr) {
    h->face->replace_loop_start(h, before);
    h->face->replace_loop_start(n, before);
  }
  DequeHalfedge* th = h->twin;
  DequeHalfedge* tn = n->twin;
  a->halfedge = th != nullptr && th->next != nullptr ? th->next : after;
  if (th != nullptr) b->halfedge = th;
  if (th != nullptr) th->twin = tn;
  if (tn != nullptr) tn->twin = th;
}

}  // namespace KestGeometry
