// A new edge across a cylinder face: a generator when it runs straight along the cylinder,
// otherwise the faces beside it leave the cylinder.

#include <vector>

#include "KestGeometry/src/BodyContact/CylinderServices.h"
#include "KestGeometry/src/BodyContact/CylinderStripWalker.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {

constexpr double kGeneratorArc = 1e-5;

// Both faces of edge e go to a free-form surface; the cylinder region they left is split
// from e's face on.
void free_faces_beside(DequeMesh& mesh, DequeHalfedge& e, ContactSurfaceContext* context) {
  const int s = e.face->surface;
  std::vector<DequeFace*> faces{e.face};
  if (e.twin != nullptr && e.twin->face != nullptr && e.twin->face != e.face) {
    faces.push_back(e.twin->face);
  }
  mesh.move_faces_to_free_form_surface(faces);
  mesh.split_cylinder_region(&e, s, context);
}

}  // namespace

bool insert_generator_edge(DequeMesh& mesh, DequeHalfedge* p, DequeHalfedge* q,
                           ContactSurfaceContext* context, [[maybe_unused]] int mode) {
  if (!has_ends(p) || q == nullptr || q->origin == nullptr || p->face == nullptr) return false;
  DequeVertex* a = p->target_vertex();
  DequeVertex* b = q->origin;
  if (a == b) return false;
  if (p->next->next == q || q == p) {
    // The ends are joined already (by p.next, or by p itself the other way): a second edge
    // would leave a face of two edges. The edge there is a generator when it spans no arc;
    // nothing else changes.
    DequeHalfedge* joined = q == p ? p : p->next;
    if (mesh.edge_arc_length_on_cylinder(*joined) > kGeneratorArc) return false;
    for (DequeHalfedge* e : {joined, joined->twin}) {
      if (e != nullptr && is_cylinder_face(e->face)) e->generator = true;
    }
    return true;
  }
  int partner_id = -1;
  DequeHalfedge* back = mesh.split_face_with_partner(a, p, b, q, partner_id);
  if (back == nullptr || back->twin == nullptr) return false;
  DequeHalfedge* n = back->twin;
  DequeHalfedge* m = mesh.halfedge_at(partner_id);
  if (mesh.edge_arc_length_on_cylinder(*n) <= kGeneratorArc) {
    for (DequeHalfedge* e : {n, m}) {
      if (e == nullptr) continue;
      e->generator = true;
      if (e->twin != nullptr) e->twin->generator = true;
    }
    return true;
  }
  if (n->face == nullptr) return false;
  free_faces_beside(mesh, *n, context);
  if (m != nullptr && m->face != nullptr) {
    free_faces_beside(mesh, *m, context);
    for (DequeHalfedge* e : {m, m->twin, n, n->twin}) {
      if (e != nullptr && e->face != nullptr) e->face->partner = -1;
    }
  }
  return false;
}

}  // namespace KestGeometry
