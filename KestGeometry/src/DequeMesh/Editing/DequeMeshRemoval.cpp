// Removal of part mesh elements and the re-linking of the survivors. Nothing is erased:
// removed elements are recorded in the deleted-id sets.

#include <atomic>
#include <cstddef>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/BlockWalk.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "foundation/math/IndexRange.h"
#include "foundation/threads/ParallelFor.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

// Erases h's id from the `related` set of every half-edge that h lists; h keeps its own set.
void unlink_relations(DequeMesh& mesh, const DequeHalfedge& h) {
  // Skipping h's own id matters: erasing it would change the very set this loop is iterating over.
  for (int a : h.related) {
    if (a == h.id || !in_range(a, mesh.m_halfedges.size())) continue;
    mesh.m_halfedges[static_cast<std::size_t>(a)].related.erase(h.id);
  }
}

// Walks the loop of h along `next` with a cap of the half-edge count + 1 steps; false when
// it does not come back to h.
template <class Visit>
bool walk_capped_loop(const DequeMesh& mesh, DequeHalfedge* h, Visit&& visit) {
  // A loop that closes visits each half-edge at most once, so the cap is only reached when the
  // `next` chain runs into a cycle that leaves h out.
  return walk_loop(h, mesh.m_halfedges.size() + 1, std::forward<Visit>(visit)) == WalkEnd::Closed;
}

}  // namespace

// An inner loop is listed by one start half-edge, which may be any on the loop, so the ids of the
// whole loop are gathered first and each listed start is looked up among them. No mesh is at hand
// here to size the step cap, hence the fixed one.
bool DequeHalfedge::is_on_inner_loop() const {
  if (face == nullptr || face->inner_loops.empty()) return false;
  std::set<int> loop;
  walk_loop(this, kLoneLoopStepCap, [&](const DequeHalfedge& h) { loop.insert(h.id); });
  for (const DequeHalfedge* start : face->inner_loops) {
    if (start != nullptr && loop.count(start->id) != 0) return true;
  }
  return false;
}

// Marks h deleted and keeps its origin pointing at a live half-edge. From m_state 1 on, the
// replacement is found by walking the ring around the vertex; below that it comes from the id sets
// in m_vertex_outgoing. In both cases h's own links stay readable, which callers such as
// dissolve_triangle depend on.
void DequeMesh::remove_halfedge(DequeHalfedge* h) {
  if (h == nullptr) return;
  m_deleted_halfedges.insert(h->id);
  if (m_state >= 1) {
    unlink_relations(*this, *h);
    reseat_outgoing_halfedge(h);
    return;
  }
  DequeVertex* origin = h->origin;
  if (origin == nullptr || !in_range(origin->id, m_vertex_outgoing.size())) return;
  KestUtil::SmallIdSet& outgoing = m_vertex_outgoing[static_cast<std::size_t>(origin->id)];
  outgoing.erase(h->id);
  // Another half-edge already represents the vertex, so losing h changes nothing more for it.
  if (origin->halfedge != h) return;
  for (int id : outgoing) {
    // A listed half-edge that was moved to another vertex does not leave this one.
    if (in_range(id, m_halfedges.size()) && !is_halfedge_id_deleted(id) &&
        m_halfedges[static_cast<std::size_t>(id)].origin == origin) {
      origin->halfedge = &m_halfedges[static_cast<std::size_t>(id)];
      return;
    }
  }
  // No live half-edge leaves the vertex any more, so it goes too; its halfedge pointer still names
  // h.
  m_deleted_vertices.insert(origin->id);
}

// Turns around the origin by twin->next, starting one step past h, until a live half-edge is
// found. Coming back to h proves that none is left, and only then is the vertex deleted. An open
// ring, a foreign origin or too many steps proves nothing, so those exits leave the vertex as it
// was.
void DequeMesh::reseat_outgoing_halfedge(DequeHalfedge* h) {
  if (h == nullptr || h->origin == nullptr) return;
  DequeVertex* v = h->origin;
  if (v->halfedge != h || is_vertex_id_deleted(v->id)) return;
  if (h->twin == nullptr) return;
  DequeHalfedge* c = h->twin->next;
  for (int count = 0; c != nullptr && c->id != h->id; ++count) {
    if (c->origin != v) return;
    if (!is_halfedge_deleted(c)) {
      v->halfedge = c;
      return;
    }
    if (count > 200) return;
    if (c->twin == nullptr) return;
    c = c->twin->next;
  }
  if (c == nullptr) return;
  m_deleted_vertices.insert(v->id);
  unlink_partners_of(*v);
}

// Unlike remove_halfedge, this cuts the relations whatever m_state is and does not touch the
// origin, so the caller has to see to a vertex that still points at h.
void DequeMesh::drop_halfedge(DequeHalfedge* h) {
  if (h == nullptr) return;
  unlink_relations(*this, *h);
  m_deleted_halfedges.insert(h->id);
}

void DequeMesh::remove_face(DequeFace* face) {
  if (face == nullptr) return;
  remove_face_only(face);
  // Only the partner's link back is cleared; the removed face keeps its own partner index.
  if (in_range(face->partner, m_faces.size())) {
    m_faces[static_cast<std::size_t>(face->partner)].partner = -1;
  }
}

void DequeMesh::remove_face_only(DequeFace* face) {
  if (face == nullptr) return;
  m_deleted_faces.insert(face->id);
  if (in_range(face->surface, m_surfaces.size())) {
    m_surfaces[static_cast<std::size_t>(face->surface)].faces.erase(face->id);
  }
}

void DequeMesh::remove_vertex(DequeVertex* vertex) {
  if (vertex != nullptr) m_deleted_vertices.insert(vertex->id);
}

// Rotates around v by prev->twin and hands each half-edge to w. An open ring gives false, with the
// half-edges passed so far already moved. w->halfedge is not set here.
bool DequeMesh::move_outgoing_halfedges(DequeVertex* v, DequeVertex* w) {
  if (v == nullptr || w == nullptr) return false;
  DequeHalfedge* p = v->halfedge;
  for (int count = 0;; ++count) {
    if (p == nullptr || p->origin != v) return false;
    if (count > 100000) return false;
    p->origin = w;
    // Ids are added to w's set but not taken out of v's, which is why remove_halfedge compares the
    // origin before it trusts an entry.
    if (m_state == 0 && in_range(w->id, m_vertex_outgoing.size())) {
      m_vertex_outgoing[static_cast<std::size_t>(w->id)].insert(p->id);
    }
    if (p->prev == nullptr || p->prev->twin == nullptr) return false;
    p = p->prev->twin;
    if (p == v->halfedge) return true;
  }
}

// Same rotation as move_outgoing_halfedges, but it starts at h, accepts whatever origin it finds,
// and does not update m_vertex_outgoing.
bool DequeMesh::set_ring_origin(DequeVertex* w, DequeHalfedge* h) {
  if (w == nullptr || h == nullptr) return false;
  DequeHalfedge* p = h;
  for (int count = 0; count <= 100000;) {
    p->origin = w;
    if (p->prev == nullptr || p->prev->twin == nullptr) return false;
    p = p->prev->twin;
    ++count;
    if (p == h) return true;
  }
  return false;
}

// Passes v's partner links and outgoing half-edges on to w. With v = 5, w = 7 and partners {7, 9},
// vertex 7 just loses 5, while 9 swaps 5 for 7 and 7 gains 9. The result reports only the ring
// move: v is marked deleted and its partners are relinked even when that fails.
bool DequeMesh::merge_vertex_into(DequeVertex* v, DequeVertex* w) {
  if (v == nullptr || w == nullptr) return false;
  m_deleted_vertices.insert(v->id);
  // The loop edits partner sets, and w's could be this same set if v and w were one vertex, so it
  // runs over a copy.
  const std::set<int> partners = v->partners;
  for (int a : partners) {
    if (a == v->id || !in_range(a, m_vertices.size())) continue;
    DequeVertex& partner = m_vertices[static_cast<std::size_t>(a)];
    partner.partners.erase(v->id);
    if (a != w->id) {
      w->partners.insert(a);
      partner.partners.insert(w->id);
    }
  }
  v->partners.clear();
  return move_outgoing_halfedges(v, w);
}

// Puts `to` in the place of `from` in the symmetric relation. With from = 4 related to {6, 8} and
// to = 6, half-edge 6 drops 4, and 8 and 6 become related. The set of `from` itself is left alone,
// and a null argument counts as nothing to do.
bool DequeMesh::transfer_related(DequeHalfedge* from, DequeHalfedge* to) {
  if (from == nullptr || to == nullptr || from == to) return true;
  for (int a : from->related) {
    if (a == from->id || !in_range(a, m_halfedges.size())) continue;
    DequeHalfedge& other = m_halfedges[static_cast<std::size_t>(a)];
    other.related.erase(from->id);
    // A half-edge is never related to itself.
    if (a == to->id) continue;
    other.related.insert(to->id);
    to->related.insert(a);
  }
  return true;
}

bool DequeMesh::assign_loop_to_face(DequeHalfedge* h, DequeFace* face) {
  if (h == nullptr) return false;
  return walk_capped_loop(*this, h, [&](DequeHalfedge& p) {
    p.face = face;
    // A vertex on a loop that is being given a face is in use again, so an earlier deletion mark
    // is taken back.
    if (p.origin != nullptr && !m_deleted_vertices.empty()) m_deleted_vertices.erase(p.origin->id);
  });
}

bool DequeMesh::reassign_loop_to_face(DequeHalfedge* h, DequeFace* face) {
  if (h == nullptr) return false;
  const bool to_insulating = face != nullptr && face->attribute > 0;
  // The record needs the face the half-edge is leaving, so it is made before p.face is
  // overwritten. For example, a half-edge going from a face of attribute 0 to one of attribute 2,
  // with attribute 1 across it, is recorded with the old face's component.
  return walk_capped_loop(*this, h, [&](DequeHalfedge& p) {
    const DequeFace* old_face = p.face;
    // The face across is read only when it can matter: a loop staying on its face, or
    // going to a conductive one, records nothing.
    if (to_insulating && old_face != nullptr && old_face != face && old_face->attribute == 0) {
      const DequeFace* across = p.face_across();
      if (across != nullptr && across->attribute > 0) {
        const int tag = in_range(old_face->surface, m_surfaces.size())
                            ? m_surfaces[static_cast<std::size_t>(old_face->surface)].local_index
                            : -1;
        // The set keeps the first record per half-edge id.
        m_special_electric_edges.insert(SpecialElectricEdge(p.id, old_face->component, tag));
      }
    }
    p.face = face;
    if (p.origin != nullptr && !m_deleted_vertices.empty()) m_deleted_vertices.erase(p.origin->id);
  });
}

// Sets the face and nothing else: no vertex is revived, no electric edge recorded, and a loop that
// fails to close is not reported.
void assign_face_to_loop(DequeHalfedge* h, DequeFace* face) {
  walk_loop(h, kLoneLoopStepCap, [&](DequeHalfedge& p) { p.face = face; });
}

// Looks at two neighbours in the ring around h's origin, one step away by prev->twin and two steps
// away in the other direction, instead of walking it all. If neither is live the vertex is marked
// deleted.
void DequeMesh::repair_outgoing_halfedge(DequeHalfedge* h) {
  if (h == nullptr || h->origin == nullptr) return;
  DequeVertex* v = h->origin;
  if (is_live(v->halfedge) || is_vertex_id_deleted(v->id)) return;
  DequeHalfedge* before = h->prev != nullptr ? h->prev->twin : nullptr;
  if (is_live(before)) {
    v->halfedge = before;
    return;
  }
  DequeHalfedge* after = nullptr;  // h.twin.next.twin.next
  if (h->twin != nullptr && h->twin->next != nullptr && h->twin->next->twin != nullptr) {
    after = h->twin->next->twin->next;
  }
  if (is_live(after)) {
    v->halfedge = after;
    return;
  }
  m_deleted_vertices.insert(v->id);
}

void DequeMesh::erase_deleted_halfedge_ids(std::set<int>& ids) const {
  for (auto it = ids.begin(); it != ids.end();) {
    // Erasing invalidates the current iterator, so the walk goes on from the one that erase
    // returns.
    it = is_halfedge_id_deleted(*it) ? ids.erase(it) : std::next(it);
  }
}

namespace {

// Meshes of fewer half-edges look for orphan faces on the calling thread only.
constexpr std::size_t kOrphansSideBySide = std::size_t{1} << 15;

// delete_orphan_faces on all threads for a mesh whose live half-edges all name faces with ids
// in the deque's range: the faces are marked side by side, the orphans entered in deque order.
// False, with nothing changed, when a live half-edge names a face outside that range.
bool delete_orphan_faces_side_by_side(DequeMesh& mesh) {
  const std::size_t face_count = mesh.m_faces.size();
  std::vector<char> referenced(face_count, 0);
  std::atomic<bool> elsewhere{false};
  KestUtil::dynamic_for(static_cast<std::ptrdiff_t>(mesh.m_halfedges.size()), 8192, true,
                        [&](std::ptrdiff_t k) {
                          const DequeHalfedge& h = mesh.m_halfedges[static_cast<std::size_t>(k)];
                          if (h.face == nullptr || mesh.is_halfedge_id_deleted(h.id)) return;
                          if (!in_range(h.face->id, face_count)) {
                            elsewhere.store(true, std::memory_order_relaxed);
                            return;
                          }
                          // Half-edges of one face can be handled by different threads and write
                          // the same byte, so the store is atomic. Relaxed order is enough because
                          // 1 is the only value written.
                          std::atomic_ref<char>(referenced[static_cast<std::size_t>(h.face->id)])
                              .store(1, std::memory_order_relaxed);
                        });
  if (elsewhere.load()) return false;
  // By place in the deque: 1 for a live face that no live half-edge names.
  std::vector<char> orphan(face_count, 0);
  KestUtil::dynamic_for(static_cast<std::ptrdiff_t>(face_count), 8192, true,
                        [&](std::ptrdiff_t k) {
                          const DequeFace& f = mesh.m_faces[static_cast<std::size_t>(k)];
                          if (mesh.is_face_id_deleted(f.id)) return;
                          // No live half-edge named an id outside the range, or the function would
                          // have returned above, so a face with such an id is an orphan.
                          const bool used = in_range(f.id, face_count) &&
                                            referenced[static_cast<std::size_t>(f.id)] != 0;
                          orphan[static_cast<std::size_t>(k)] = used ? 0 : 1;
                        });
  // The deleted ids are read by the parallel pass, so they are only added to afterwards, on one
  // thread.
  for (std::size_t k = 0; k < face_count; ++k) {
    if (orphan[k] != 0) mesh.m_deleted_faces.insert(mesh.m_faces[k].id);
  }
  return true;
}

}  // namespace

void DequeMesh::delete_orphan_faces() {
  // A false result has changed nothing, so the single-threaded search below can start afresh.
  if (m_halfedges.size() >= kOrphansSideBySide && KestUtil::parallel_region_has_team() &&
      delete_orphan_faces_side_by_side(*this)) {
    return;
  }
  // Faces are marked by their place in the deque; ids that name no place go into a set.
  std::vector<char> referenced(m_faces.size(), 0);
  std::set<int> referenced_elsewhere;
  for_each_in_blocks(m_halfedges, [&](const DequeHalfedge& h) {
    if (h.face == nullptr || is_halfedge_id_deleted(h.id)) return;
    if (in_range(h.face->id, referenced.size()))
      referenced[static_cast<std::size_t>(h.face->id)] = 1;
    else
      referenced_elsewhere.insert(h.face->id);
  });
  for_each_in_blocks(m_faces, [&](const DequeFace& f) {
    if (is_face_id_deleted(f.id)) return;
    const bool used = in_range(f.id, referenced.size())
                          ? referenced[static_cast<std::size_t>(f.id)] != 0
                          : referenced_elsewhere.count(f.id) != 0;
    if (!used) m_deleted_faces.insert(f.id);
  });
}

void DequeMesh::unlink_partners_of(const DequeVertex& v) {
  for (int p : v.partners) {
    if (p == v.id || !in_range(p, m_vertices.size())) continue;
    m_vertices[static_cast<std::size_t>(p)].partners.erase(v.id);
  }
}

// Removes the triangle of p and joins the twins of its other two sides. For p = A to B with apex
// C, those twins run A to C and C to B, so they only match once A and B coincide. The twin of p is
// not relinked here.
void DequeMesh::dissolve_triangle(DequeHalfedge* p) {
  if (p == nullptr || p->next == nullptr || p->prev == nullptr) return;
  DequeHalfedge* next = p->next;
  DequeHalfedge* prev = p->prev;
  remove_halfedge(p);
  remove_halfedge(next);
  remove_halfedge(prev);
  remove_face(p->face);
  DequeHalfedge* a = prev->twin;
  DequeHalfedge* b = next->twin;
  if (a != nullptr) a->twin = b;
  if (b != nullptr) b->twin = a;
}

void DequeMesh::unlink_collapsed_halfedge(DequeHalfedge* h) {
  if (h == nullptr || h->next == nullptr || h->prev == nullptr || h->next->next == nullptr) return;
  DequeHalfedge* a = h->next;
  DequeHalfedge* b = h->prev;
  // In a triangle the half-edge after a is b, and the one after that is h again.
  if (a->next == nullptr || a->next->next != h) {
    // Not a triangle: close the loop over h.
    h->replace_in_face_loops(a);
    a->prev = b;
    b->next = a;
    return;
  }

  DequeFace* face = h->face;
  // When the triangle is a hole of the face, the face outlives it. Otherwise the face goes, and a
  // cylinder's frame goes with its last face.
  if (face != nullptr && !h->is_on_inner_loop()) {
    m_deleted_faces.insert(face->id);
    if (in_range(face->surface, m_surfaces.size())) {
      BrepSurfaceData& surface = m_surfaces[static_cast<std::size_t>(face->surface)];
      surface.faces.erase(face->id);
      if (m_state > 1 && surface.type == Cylinder && surface.faces.empty()) {
        m_surface_frames.erase(face->surface);
      }
    }
  }
  m_deleted_halfedges.insert(a->id);
  m_deleted_halfedges.insert(b->id);

  // a and b are each other's twins, so there is no outer pair to join; only a's origin may need
  // another half-edge.
  if (a->twin == b) {
    // The other two edges fold onto each other.
    DequeVertex* v = a->origin;
    if (v == nullptr || v->halfedge != a) return;
    DequeHalfedge* candidates[] = {b->twin, a->twin != nullptr ? a->twin->next : nullptr,
                                   h->twin != nullptr ? h->twin->next : nullptr};
    for (DequeHalfedge* c : candidates) {
      if (is_live(c)) {
        v->halfedge = c;
        return;
      }
    }
    DequeHalfedge* c =
        h->twin != nullptr && h->twin->prev != nullptr ? h->twin->prev->twin : nullptr;
    if (c != nullptr && c->origin == v && is_live(c)) v->halfedge = c;
    return;
  }

  // With h collapsed, a and b->twin run between the same ends in the same direction, so a's
  // relations belong to b->twin, and b's to a->twin.
  transfer_related(a, b->twin);
  transfer_related(b, a->twin);
  if (a->origin != nullptr && a->origin->halfedge == a) {
    if (a->twin != nullptr) {
      a->origin->halfedge = a->twin->next;
    } else {
      // An open side: the joined edge is the other side's twin alone.
      reseat_on_live_outgoing(a->origin, b->twin);
    }
  }
  if (b->origin != nullptr && b->origin->halfedge == b) {
    if (b->twin != nullptr) {
      b->origin->halfedge = b->twin->next;
    } else {
      reseat_on_live_outgoing(b->origin, a->twin);
    }
  }
  // If one side is open, the other side's twin receives a null twin and becomes a border itself.
  if (a->twin != nullptr) a->twin->twin = b->twin;
  if (b->twin != nullptr) b->twin->twin = a->twin;
}

// The preferred half-edge saves a scan over the whole mesh, but it is taken only if it is live and
// already starts at v. If nothing qualifies, v ends with a null halfedge and is not marked
// deleted.
void DequeMesh::reseat_on_live_outgoing(DequeVertex* v, DequeHalfedge* preferred) {
  if (v == nullptr) return;
  auto usable = [&](const DequeHalfedge* c) {
    return c != nullptr && c->origin == v && is_live(c);
  };
  if (usable(preferred)) {
    v->halfedge = preferred;
    return;
  }
  for (DequeHalfedge& h : m_halfedges) {
    if (usable(&h)) {
      v->halfedge = &h;
      return;
    }
  }
  v->halfedge = nullptr;
}

// Closes the hole left by a face, two half-edges per pass. For a loop A, B, C, D with obj = A to
// B, the first pass joins the twins of AB and BC and merges C into A; the second joins those of DA
// and CD and stops, since that pair ends where it starts.
void DequeMesh::zip_collapsed_face(DequeHalfedge* obj) {
  if (obj == nullptr) return;
  remove_face(obj->face);
  DequeHalfedge* l = obj;
  for (std::size_t steps = 0; steps <= m_halfedges.size(); ++steps) {
    DequeHalfedge* n = l->next;
    if (n == nullptr || n->next == nullptr || l->prev == nullptr) return;
    m_deleted_halfedges.insert(l->id);
    m_deleted_halfedges.insert(n->id);
    for (DequeHalfedge* e : {l, n}) {
      // The set has to be read for unlinking before it is cleared.
      unlink_relations(*this, *e);
      e->related.clear();
    }
    // This walk starts from l->twin, so it runs before the twins are joined below.
    reseat_outgoing_halfedge(l);

    if (n->origin != nullptr) n->origin->halfedge = l->twin;
    if (l->twin != nullptr) l->twin->twin = n->twin;
    if (n->twin != nullptr) n->twin->twin = l->twin;

    DequeVertex* j = n->next->origin;
    if (j == l->origin) return;
    if (j != nullptr) {
      m_deleted_vertices.insert(j->id);
      // The partners of j are dropped here, not handed to the surviving vertex as
      // merge_vertex_into does.
      unlink_partners_of(*j);
      move_outgoing_halfedges(j, l->origin);
    }

    // Closing the loop over the pair makes l->prev and n->next neighbours, the pair for the next
    // pass.
    l->prev->next = n->next;
    n->next->prev = l->prev;
    l = l->prev;
    if (l == obj) return;
  }
}

}  // namespace KestGeometry
