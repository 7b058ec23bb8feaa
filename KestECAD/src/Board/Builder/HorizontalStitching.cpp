/*
 * Joins horizontal faces that meet at layer interfaces, guided by the related sets of their
 * half-edges. An up-facing face with attribute 0 is removed together with its counterparts, so
 * that the faces around them connect directly; a face with another attribute stays and gets
 * partner links. Merging marks half-edges, vertices and faces as deleted but only notes which
 * outer half-edges belong together. These become twins after the scan, because the walks still
 * depend on the old twin links.
 */
#include "KestECAD/src/Board/Builder/BoardBuilderImpl.h"
#include <cmath>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/IndexRange.h"

namespace KestECAD {

using KestGeometry::DequeFace;
using KestGeometry::DequeHalfedge;
using KestGeometry::DequeMesh;
using KestGeometry::DequeVertex;

namespace {

// Takes the first related half-edge; further entries are ignored by the callers here.
DequeHalfedge* first_related(DequeMesh& mesh, const DequeHalfedge& h) {
  return h.related.empty() ? nullptr : mesh.halfedge_at(*h.related.begin());
}

int surface_tag(const DequeMesh& mesh, const DequeFace& face) {
  const KestGeometry::BrepSurfaceData* s = mesh.surface_at(face.surface);
  return s != nullptr ? s->net : -1;
}

int surface_brep_index(const DequeMesh& mesh, const DequeFace& face) {
  const KestGeometry::BrepSurfaceData* s = mesh.surface_at(face.surface);
  return s != nullptr ? s->local_index : -1;
}

void make_partners(DequeFace& a, DequeFace& b) {
  a.partner = b.id;
  b.partner = a.id;
}

// Marks the vertex deleted and takes it out of the partner sets of its partners.
void retire_vertex(DequeMesh& mesh, DequeVertex& v) {
  mesh.m_deleted_vertices.insert(v.id);
  for (int p : v.partners) {
    if (DequeVertex* w = KestUtil::element_at(mesh.m_vertices, p)) w->partners.erase(v.id);
  }
}

}  // namespace

bool PcbBoardBuilderImpl::link_horizontal_faces() {
  std::set<std::pair<int, int>> pairs;
  const std::size_t count = board_mesh.m_faces.size();
  for (std::size_t i = 0; i < count; ++i) {
    DequeFace& f = board_mesh.m_faces[i];
    // Merging deletes faces that the scan may reach later, hence the deletion test. Accepting only
    // normals close to +z handles a coincident pair once, from its up-facing side.
    if (board_mesh.is_face_deleted(&f) || f.normal.z < 0.9999 || f.first == nullptr) continue;
    if (f.attribute == 0) {
      // link_partner_faces relates the twins of positive-attribute faces, so a first half-edge and
      // twin that both have related edges mark a face that needs no further linking.
      if (!merge_coincident_face(f, pairs)) return false;
    } else if (f.first->related.empty() || f.first->twin == nullptr ||
               f.first->twin->related.empty()) {
      link_partner_faces(f.first);
      for (DequeHalfedge* hole : f.inner_loops) link_partner_faces(hole);
    }
  }
  for (const auto& [a, b] : pairs) {
    DequeHalfedge* ha = board_mesh.halfedge_at(a);
    DequeHalfedge* hb = board_mesh.halfedge_at(b);
    if (ha == nullptr || hb == nullptr) continue;
    ha->twin = hb;
    hb->twin = ha;
  }
  return true;
}

bool PcbBoardBuilderImpl::merge_coincident_face(DequeFace& face,
                                                std::set<std::pair<int, int>>& pairs) {
  // Looks for a half-edge related to one of a horizontal face. If the loop has none, nothing lies
  // against this face, and it stays as it is without an error.
  DequeHalfedge* start = nullptr;
  {
    DequeHalfedge* h = face.first;
    std::size_t steps = 0;
    do {
      for (int r : h->related) {
        const DequeHalfedge* rh = board_mesh.halfedge_at(r);
        if (rh != nullptr && rh->face != nullptr && std::fabs(rh->face->normal.z) > 0.9) {
          start = h;
          break;
        }
      }
      h = h->next;
    } while (start == nullptr && h != nullptr && h != face.first &&
             ++steps < DequeFace::kLoopWalkCap);
  }
  if (start == nullptr) return true;

  std::set<int> merged_faces;
  DequeHalfedge* h = start;
  std::size_t steps = 0;
  do {
    // The successor is read before h is merged and marked deleted.
    DequeHalfedge* next = h->next;
    if (DequeHalfedge* r = first_related(board_mesh, *h)) {
      if (r->face != nullptr) merged_faces.insert(r->face->id);
    } else {
      // No counterpart is known for h, which happens where this side is split and the other is not
      // related along the same edge. The way round goes from h to its twin t, on to t's related r2
      // and to that one's twin p, which then becomes h's counterpart. Each face on the way must
      // have attribute 0 and the same tag where checked, or the merge fails.
      DequeHalfedge* t = h->twin;
      if (t == nullptr || t->face == nullptr || t->face->attribute != 0 || t->related.empty())
        return false;
      // Copper of another tag right across the edge: the regions touch.
      if (surface_tag(board_mesh, *t->face) != surface_tag(board_mesh, *h->face)) return false;
      DequeHalfedge* r2 = first_related(board_mesh, *t);
      DequeHalfedge* p = r2 != nullptr ? r2->twin : nullptr;
      if (p == nullptr || p->face == nullptr || p->face->attribute != 0 ||
          surface_tag(board_mesh, *p->face) != surface_tag(board_mesh, *h->face))
        return false;
      DequeHalfedge::link_related(*h, *p);
    }
    merged_faces.insert(h->face->id);
    if (!merge_related_halfedge(*h, pairs)) return false;
    h = next;
  } while (h != nullptr && h != start && ++steps < DequeFace::kLoopWalkCap);

  // Faces are removed after the outer walk, since each step still reads the face of h and of its
  // related half-edge.
  for (int id : merged_faces) {
    if (DequeFace* f = board_mesh.face_at(id)) board_mesh.remove_face(f);
  }
  for (DequeHalfedge* hole : face.inner_loops) {
    DequeHalfedge* e = hole;
    std::size_t n = 0;
    // A hole loop is merged up to its first half-edge without a related one; unlike on the outer
    // loop, this is no failure.
    while (e != nullptr && !e->related.empty()) {
      DequeHalfedge* next = e->next;
      if (!merge_related_halfedge(*e, pairs)) return false;
      e = next;
      if (e == hole || ++n >= DequeFace::kLoopWalkCap) break;
    }
  }
  return true;
}

bool PcbBoardBuilderImpl::merge_related_halfedge(DequeHalfedge& h,
                                                 std::set<std::pair<int, int>>& pairs) {
  DequeHalfedge* r = first_related(board_mesh, h);
  if (r == nullptr || h.next == nullptr) return false;
  board_mesh.m_deleted_halfedges.insert(h.id);
  board_mesh.m_deleted_halfedges.insert(r->id);
  // h and r run in opposite directions, so r's origin lies where h ends. The two vertices become
  // one, with r's outgoing half-edges moved to h's end vertex.
  DequeVertex* end = h.next->origin;
  DequeVertex* v = r->origin;
  if (v != nullptr && end != nullptr && v != end) {
    retire_vertex(board_mesh, *v);
    if (!board_mesh.move_outgoing_halfedges(v, end)) return false;
  }
  // A vertex must not keep a deleted half-edge as its entry point.
  if (h.origin != nullptr && h.origin->halfedge == &h) reassign_vertex_halfedge(h);
  DequeHalfedge* t = h.twin;
  if (t == nullptr || t->face == nullptr || r->twin == nullptr || r->twin->face == nullptr)
    return false;
  if (!t->related.empty() && t->face->attribute == 0) return true;
  DequeHalfedge* rt = r->twin;
  // If h is 10 with twin 11, and r is 20 with twin 21, then 10 and 20 are deleted and the pair
  // (11, 21) is noted; link_horizontal_faces later makes those two each other's twins.
  pairs.emplace(t->id, rt->id);
  if (t->face->attribute > 0) {
    // Component and surface are saved now because the faces of h and r are about to be removed; -1
    // stands for a missing face.
    board_mesh.m_special_electric_edges.emplace(t->id, h.face->component,
                                                surface_brep_index(board_mesh, *h.face));
    board_mesh.m_special_electric_edges.emplace(rt->id, r->face != nullptr ? r->face->component : -1,
                                                r->face != nullptr
                                                    ? surface_brep_index(board_mesh, *r->face)
                                                    : -1);
  }
  if (KestMath::Vec3d::dot(t->face->normal, rt->face->normal) < -0.9999999) make_partners(*t->face, *rt->face);
  return true;
}

void PcbBoardBuilderImpl::link_partner_faces(DequeHalfedge* loop) {
  if (loop == nullptr) return;
  DequeHalfedge* h = loop;
  std::size_t steps = 0;
  do {
    DequeHalfedge* r = first_related(board_mesh, *h);
    // A positive attribute across the edge also relates the two twins, and faces with opposite
    // normals become partners.
    if (r != nullptr && h->twin != nullptr && h->twin->face != nullptr) {
      if (h->twin->face->attribute > 0 && r->twin != nullptr)
        DequeHalfedge::link_related(*h->twin, *r->twin);
      if (h->face != nullptr && r->face != nullptr &&
          KestMath::Vec3d::dot(h->face->normal, r->face->normal) < -0.999)
        make_partners(*h->face, *r->face);
    }
    h = h->next;
  } while (h != nullptr && h != loop && ++steps < DequeFace::kLoopWalkCap);
}

// Turns around h's origin: the twin of a half-edge's predecessor starts at the same vertex. The
// first one not deleted becomes the vertex's entry. If the turn closes, hits an open edge or
// reaches the cap without finding one, the vertex is retired. h must already be marked deleted.
void PcbBoardBuilderImpl::reassign_vertex_halfedge(DequeHalfedge& h) {
  DequeVertex* v = h.origin;
  if (v == nullptr) return;
  DequeHalfedge* q = h.prev != nullptr ? h.prev->twin : nullptr;
  std::size_t steps = 0;
  while (q != nullptr && q != &h && ++steps < 100000) {
    if (!board_mesh.is_halfedge_deleted(q)) {
      v->halfedge = q;
      return;
    }
    q = q->prev != nullptr ? q->prev->twin : nullptr;
  }
  retire_vertex(board_mesh, *v);
}

}  // namespace KestECAD
