/*
 * Provides the basic edits that the repair steps share: pairing half-edges, removing triangles and
 * recording colours. Removal first detaches the links and then hands the elements to the mesh.
 * Where a removed side has a substitute, its id goes into replacement_map, so that holders of the
 * old half-edge can be led to the new one. The colour tables are indexed by element id and grow on
 * demand.
 */
#include "KestGeometry/src/NewRepairing/MeshRepairContext.h"

#include <cstddef>
#include <stdexcept>

namespace KestGeometry {

MeshRepairContext::MeshRepairContext(DequeMesh& mesh_)
    : face_colors(mesh_.m_faces.size(), kGrey),
      halfedge_colors(mesh_.m_halfedges.size(), ColorPair{kGrey, kGrey}),
      mesh(mesh_) {}

// The reference lasts only until the table grows again, so it should not be kept across calls. New
// slots start grey.
MeshRepairContext::Color& MeshRepairContext::face_color(int face_id) {
  if (face_id < 0) throw std::out_of_range("negative face id");
  const auto index = static_cast<std::size_t>(face_id);
  if (index >= face_colors.size()) face_colors.resize(index + 1, kGrey);
  return face_colors[index];
}

MeshRepairContext::ColorPair& MeshRepairContext::halfedge_color(int halfedge_id) {
  if (halfedge_id < 0) throw std::out_of_range("negative half-edge id");
  const auto index = static_cast<std::size_t>(halfedge_id);
  if (index >= halfedge_colors.size()) halfedge_colors.resize(index + 1, ColorPair{kGrey, kGrey});
  return halfedge_colors[index];
}

DequeHalfedge* MeshRepairContext::halfedge_by_id(int id) const { return mesh.halfedge_at(id); }

// If one side is deleted, the live side ends without a twin and so becomes boundary. If both are
// deleted, nothing changes, not even the colours.
void MeshRepairContext::make_twins(int a, int b, const Color& c) {
  DequeHalfedge* ha = halfedge_by_id(a);
  DequeHalfedge* hb = halfedge_by_id(b);
  if (ha == nullptr || hb == nullptr) return;
  const bool a_deleted = mesh.is_halfedge_id_deleted(a);
  const bool b_deleted = mesh.is_halfedge_id_deleted(b);
  if (a_deleted && b_deleted) return;
  hb->twin = a_deleted ? nullptr : ha;
  ha->twin = b_deleted ? nullptr : hb;
  halfedge_color(a) = ColorPair{c, c};
  halfedge_color(b) = ColorPair{c, c};
}

// With clear_back_link false the former twin still points to h, so the caller must already have
// relinked it or must do so afterwards.
void MeshRepairContext::detach_halfedge(DequeHalfedge* h, bool clear_back_link) {
  if (h == nullptr) return;
  if (clear_back_link && h->twin != nullptr) h->twin->twin = nullptr;
  h->twin = nullptr;
  h->face = nullptr;
}

void MeshRepairContext::remove_halfedge(DequeHalfedge* h) {
  if (h != nullptr) mesh.remove_halfedge(h);
}

void MeshRepairContext::remove_face(DequeFace* face) {
  if (face != nullptr) mesh.remove_face(face);
}

void MeshRepairContext::remove_triangle(DequeHalfedge* h, bool clear_back_links) {
  if (h == nullptr) return;
  // Face and sides are read first, because detaching h clears its face and the sides are removed
  // one by one.
  DequeFace* face = h->face;
  DequeHalfedge* const sides[3] = {h, h->next, h->prev};
  for (DequeHalfedge* e : sides) {
    if (e == nullptr) continue;
    detach_halfedge(e, clear_back_links);
    remove_halfedge(e);
  }
  if (face != nullptr) {
    face->first = nullptr;
    remove_face(face);
  }
}

// Removes the triangle of h and closes the gap by pairing the half-edges across its other two
// sides. The half-edge across h is left as boundary.
void MeshRepairContext::remove_triangle_and_join(DequeHalfedge* h, const Color& c) {
  if (h == nullptr || mesh.is_halfedge_deleted(h)) return;
  DequeHalfedge* q = h->next;
  DequeHalfedge* s = h->prev;
  auto live_twin = [this](const DequeHalfedge* e) -> DequeHalfedge* {
    if (e == nullptr || e->twin == nullptr || mesh.is_halfedge_deleted(e->twin)) return nullptr;
    return e->twin;
  };
  DequeHalfedge* P = live_twin(q);
  DequeHalfedge* Q = live_twin(s);
  DequeHalfedge* B = live_twin(h);

  if (P != nullptr && Q != nullptr) {
    make_twins(P->id, Q->id, c);
  } else if (P != nullptr || Q != nullptr) {
    DequeHalfedge* T = P != nullptr ? P : Q;
    T->twin = nullptr;
    // Only one neighbour exists, so it becomes boundary and stands in for both removed sides.
    // emplace keeps a replacement that was recorded earlier.
    if (q != nullptr) replacement_map.emplace(q->id, T->id);
    if (s != nullptr) replacement_map.emplace(s->id, T->id);
  }

  DequeFace* face = h->face;
  for (DequeHalfedge* e : {q, s}) {
    if (e == nullptr) continue;
    // Back links must not be cleared here: the neighbours across q and s may already be twins of
    // each other, and clearing would cut that new link.
    detach_halfedge(e, false);
    remove_halfedge(e);
  }
  detach_halfedge(h, false);
  remove_halfedge(h);
  if (face != nullptr) {
    face->first = nullptr;
    remove_face(face);
  }
  if (B != nullptr) B->twin = nullptr;
}

DequeHalfedge* MeshRepairContext::set_longest_edge_first(DequeFace* face) {
  if (face == nullptr) return nullptr;
  DequeHalfedge* longest = face->longest_triangle_edge();
  if (longest != nullptr) face->first = longest;
  return longest;
}

// Gives the first half-edge unchanged, possibly null, if the links are incomplete. On ties prev
// loses to the others and first wins over next: lengths 3, 4, 5 give prev, 3, 5, 5 give next and
// 5, 3, 5 give first.
DequeHalfedge* DequeFace::longest_triangle_edge() const {
  DequeHalfedge* f = first;
  if (f == nullptr || f->next == nullptr || f->prev == nullptr || f->next->next == nullptr) {
    return f;
  }
  const double a = f->length();
  const double b = f->next->length();
  const double c = f->prev->length();
  if (c > a && c > b) return f->prev;
  if (a < b) return f->next;
  return f;
}

}  // namespace KestGeometry
