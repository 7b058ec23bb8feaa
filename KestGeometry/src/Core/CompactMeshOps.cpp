// Face visitors of the compact mesh elements. They read the mesh only, allocate nothing and
// pass every face they reach to the callback (repeats included).

#include <cstddef>

#include "KestGeometry/src/Core/CompactMesh.h"
#include "KestGeometry/src/Core/KestMesh.h"

namespace KestGeometry {

namespace {

// Faces around `w`, walking h -> h.twin.next from its outgoing half-edge. The walk stops at a
// missing link and after as many steps as the mesh has half-edges.
void visit_vertex_ring(const kest_Vertex& w, std::size_t step_limit, const FaceCallback& callback) {
  const kest_Halfedge* start = w.halfedge;
  if (start == nullptr) return;
  const kest_Halfedge* h = start;
  for (std::size_t step = 0; step < step_limit; ++step) {
    if (h->face != nullptr) callback(*h->face);
    if (h->twin == nullptr || h->twin->next == nullptr) return;
    h = h->twin->next;
    if (h == start) return;
  }
}

void visit_edge_side(const kest_Halfedge& h, const KestMesh& mesh, const FaceCallback& callback) {
  if (h.face != nullptr) callback(*h.face);
  if (h.edge_fan == -1) return;
  const EdgeFan* fan = mesh.edge_fan(h.edge_fan);
  if (fan == nullptr) return;
  for (const kest_Halfedge* g : *fan) {
    if (g != nullptr && g->face != nullptr) callback(*g->face);
  }
}

}  // namespace

void kest_Vertex::for_each_adjacent_face(const KestMesh& mesh, const FaceCallback& callback) const {
  const std::size_t step_limit = mesh.m_halfedges.size();
  visit_vertex_ring(*this, step_limit, callback);
  if (!has_related_vertices()) return;
  const auto it = mesh.m_related_vertices.find(id);
  if (it == mesh.m_related_vertices.end()) return;
  for (const kest_Vertex* w : it->second) {
    if (w != nullptr) visit_vertex_ring(*w, step_limit, callback);
  }
}

void kest_Halfedge::for_each_adjacent_face(const KestMesh& mesh,
                                           const FaceCallback& callback) const {
  visit_edge_side(*this, mesh, callback);
  if (twin != nullptr) visit_edge_side(*twin, mesh, callback);
}

void kest_Face::for_face_and_partner(const KestMesh& mesh, const FaceCallback& callback) const {
  callback(*this);
  if (partner == -1) return;
  if (partner < 0 || static_cast<std::size_t>(partner) >= mesh.m_faces.size()) return;
  callback(mesh.m_faces[static_cast<std::size_t>(partner)]);
}

}  // namespace KestGeometry
