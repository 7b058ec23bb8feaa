// The small editing operations the doctor's engines call back: removing a half-edge with the
// zipper's bookkeeping, collapsing an edge onto a keeper vertex and two vertex queries.

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <set>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"

namespace KestGeometry {

namespace {

// The outgoing-id list of vertex `id`; null when the mesh keeps none for it.
KestUtil::SmallIdSet* outgoing_list(DequeMesh& mesh, int id) {
  if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_vertex_outgoing.size()) return nullptr;
  return &mesh.m_vertex_outgoing[static_cast<std::size_t>(id)];
}

}  // namespace

void MeshDoctor::remove_halfedge(DequeHalfedge* h) {
  if (h == nullptr || m_mesh == nullptr) return;
  m_mesh->remove_halfedge(h);
  if (m_mesh->m_state > 0) return;
  m_edge_zipper.m_open_edges.erase(h->id);
  if (h->origin == nullptr) return;
  const KestUtil::SmallIdSet* outgoing = outgoing_list(*m_mesh, h->origin->id);
  if (outgoing == nullptr || outgoing->empty()) {
    m_edge_zipper.m_open_vertices.erase(h->origin->id);
  }
}

// Takes `r` (already removed) out of its face: a triangle goes with its other two half-edges
// and their twins are joined; a longer loop closes over the gap.
static void close_face_of(MeshDoctor& doctor, DequeHalfedge* r) {
  if (r == nullptr) return;
  DequeMesh& mesh = *doctor.m_mesh;
  DequeHalfedge* next = r->next;
  DequeHalfedge* prev = r->prev;
  if (next == nullptr || prev == nullptr) return;
  std::set<int>& open = doctor.m_edge_zipper.m_open_edges;
  if (next->next == prev && prev->next == r) {
    mesh.remove_face(r->face);
    mesh.remove_halfedge(next);
    mesh.remove_halfedge(prev);
    open.erase(next->id);
    open.erase(prev->id);
    DequeHalfedge* a = next->twin;
    DequeHalfedge* b = prev->twin;
    if (a != nullptr && b != nullptr) {
      a->twin = b;
      b->twin = a;
    } else if (a != nullptr || b != nullptr) {
      DequeHalfedge* lone = a != nullptr ? a : b;
      lone->twin = nullptr;
      open.insert(lone->id);
    }
    return;
  }
  r->replace_in_face_loops(next);
  prev->next = next;
  next->prev = prev;
}

bool MeshDoctor::merge_edge_into_keeper(DequeHalfedge* h, int& keeper) {
  if (h == nullptr || m_mesh == nullptr) return true;
  DequeVertex* origin = h->origin;
  DequeVertex* end = h->target_vertex();
  DequeHalfedge* r = nullptr;  // leaving vertex -> keeper
  DequeHalfedge* k = nullptr;  // keeper -> leaving vertex
  DequeVertex* keep = nullptr;
  DequeVertex* leaving = nullptr;
  if (origin != nullptr && origin->id == keeper) {
    r = h->twin;
    k = h;
    keep = origin;
    leaving = end;
  } else if (end != nullptr && end->id == keeper) {
    r = h;
    k = h->twin;
    keep = end;
    leaving = origin;
  } else {
    std::cout << " WHAT?? keeper " << keeper << " is no endpoint of edge " << h->id << '\n';
    return true;
  }
  if (leaving == nullptr || leaving == keep) return true;

  DequeMesh& mesh = *m_mesh;
  mesh.remove_halfedge(r);
  mesh.remove_halfedge(k);

  if (KestUtil::SmallIdSet* moved = outgoing_list(mesh, leaving->id)) {
    KestUtil::SmallIdSet* kept_list = outgoing_list(mesh, keep->id);
    for (int id : *moved) {
      DequeHalfedge* e = mesh.halfedge_at(id);
      if (e == nullptr) continue;
      e->origin = keep;
      if (kept_list != nullptr) kept_list->insert(id);
    }
    moved->clear();  // none of them leaves the removed vertex any more
  }
  mesh.remove_vertex(leaving);

  close_face_of(*this, r);
  if (k != nullptr && keep->halfedge == k && k->prev != nullptr && k->prev->twin != nullptr) {
    keep->halfedge = k->prev->twin;
  }
  close_face_of(*this, k);
  return true;
}

int MeshDoctor::vertex_surface_count(int vertex_id) const {
  if (m_mesh == nullptr) return 0;
  const KestUtil::SmallIdSet* outgoing = outgoing_list(*m_mesh, vertex_id);
  if (outgoing == nullptr) return 0;
  std::set<int> surfaces;
  for (int id : *outgoing) {
    const DequeHalfedge* h = m_mesh->halfedge_at(id);
    if (h != nullptr && h->face != nullptr) surfaces.insert(h->face->surface);
  }
  return static_cast<int>(surfaces.size());
}

double MeshDoctor::shortest_edge_at_vertex(int vertex_id) const {
  double shortest = 1000.0;
  if (m_mesh == nullptr) return shortest;
  const KestUtil::SmallIdSet* outgoing = outgoing_list(*m_mesh, vertex_id);
  if (outgoing == nullptr) return shortest;
  for (int id : *outgoing) {
    const DequeHalfedge* h = m_mesh->halfedge_at(id);
    if (h == nullptr || m_mesh->is_halfedge_id_deleted(id) || h->next == nullptr) continue;
    shortest = std::min(shortest, h->length());
  }
  return shortest;
}

}  // namespace KestGeometry
