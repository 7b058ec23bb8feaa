// Two-fold pairs: two half-edges of one edge that run the same way. Each pair is twinned once
// it runs opposite ways, merged when very short, or reconciled by reversing a wrongly turned
// closed surface, removing a stray island or, last, removing a surface patch.

#include <iostream>
#include <set>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "KestGeometry/src/Repairing/MultiFoldEdgeResolver.h"

namespace KestGeometry {

namespace {

bool runs_opposite(const DequeHalfedge& a, const DequeHalfedge& b) {
  return Vec3::dot(b.direction(), a.direction()) < 0.0;
}

bool starts_with(const DequeHalfedge* a, const DequeHalfedge* b) {
  return a->origin != nullptr && b->origin != nullptr && a->origin->id == b->origin->id;
}

}  // namespace

int MultiFoldEdgeResolver::resolve_two_fold_pairs() {
  // The list grows while it is worked through.
  for (std::size_t i = 0; i < m_two_fold_pairs.size(); ++i) {
    if (const int code = resolve_two_fold_pair(i); code != 0) return code;
  }
  return 0;
}

int MultiFoldEdgeResolver::resolve_two_fold_pair(std::size_t index) {
  DequeMesh& m = mesh();
  const auto [ia, ib] = m_two_fold_pairs[index];
  DequeHalfedge* a = halfedge(ia);
  DequeHalfedge* b = halfedge(ib);
  if (a == nullptr || b == nullptr) return 0;
  if (a->twin != nullptr && a->twin->id != ib) return 0;

  const bool a_deleted = m.is_halfedge_deleted(a);
  const bool b_deleted = m.is_halfedge_deleted(b);
  if (a_deleted || b_deleted) {
    if (!a_deleted) open(a);
    if (!b_deleted) open(b);
    return 0;
  }

  // Two loops at one vertex: the zero-length edge goes.
  if (starts_with(a, b) && a->next != nullptr && b->next != nullptr &&
      a->next->origin == a->origin && b->next->origin == b->origin) {
    twin(a, b);
    DequeVertex* v = a->origin;
    int keeper = v->id;
    m_doctor->merge_edge_into_keeper(a, keeper);
    if (m.is_live(v->halfedge)) m.m_deleted_vertices.erase(v->id);
    return 0;
  }
  if (runs_opposite(*a, *b)) {
    twin(a, b);
    return 0;
  }

  // A very short edge merges into its end.
  if (a->length() < 0.00099999999) {
    if (a->twin == nullptr || b->twin == nullptr) {
      std::cout << " WATCH OUT THIS! TFE edge " << a->id << " has no twin! TWIN IT WITH " << b->id
                << std::endl;
      twin(a, b);
    }
    DequeHalfedge* pa = a->prev != nullptr ? a->prev->twin : nullptr;
    DequeHalfedge* pb = b->prev != nullptr ? b->prev->twin : nullptr;
    int keeper = a->target_vertex()->id;
    m_doctor->merge_edge_into_keeper(a, keeper);
    for (DequeHalfedge* p : {pa, pb}) {
      if (p == nullptr) continue;
      DequeHalfedge* q = p->twin;
      if (q == nullptr) return 99999;
      if (starts_with(p, q)) file_pair(p, q);
    }
    return 0;
  }

  // A closed set of surfaces turned inside out is reversed.
  std::set<int> ra;
  std::set<int> rb;
  const bool closed_a = collect_closed_surfaces(a, ra);
  const bool closed_b = collect_closed_surfaces(b, rb);
  if (closed_a || closed_b) {
    for (int s : closed_a ? ra : rb) m.reverse_surface_faces(s);
    if (runs_opposite(*a, *b)) {
      twin(a, b);
      return 0;
    }
  }

  // A stray island of one surface goes.
  FaceIds island;
  if (collect_single_surface_island(a, island) || collect_single_surface_island(b, island)) {
    for (int id : island) {
      DequeFace* face = m.face_at(id);
      if (face == nullptr) continue;
      m.remove_face(face);
      walk_loop(face->first, kLoneLoopStepCap, [&](DequeHalfedge& e) {
        m_doctor->remove_halfedge(&e);
        if (m_unpaired_halfedges.erase(e.id) == 0) return;
        if (e.twin != nullptr) {
          open(e.twin);
        } else {
          open_edges().erase(e.id);
        }
      });
    }
    return 0;
  }

  // Planes and cylinders are trusted over other kinds.
  DequeFace* fa = a->face;
  DequeFace* fb = b->face;
  const bool simple_a = fa->surface_type < 3;
  const bool simple_b = fb->surface_type < 3;
  if (simple_a != simple_b) {
    m.reverse_surface_faces(simple_a ? fb->surface : fa->surface);
    return 0;
  }
  const int na = classify_surface_region(a);
  const int nb = classify_surface_region(b);
  if (na == 0 && nb == 0) {
    if (fa->surface_type == Plane) {
      std::cout << " PERFORM ACT OF DESPERATION TO REMOVE INVALID 2-fold edge! Kill surface  "
                << fa->surface << std::endl;
      remove_surface_patch(a);
    } else if (fb->surface_type == Plane) {
      std::cout << " PERFORM ACT OF DESPERATION TO REMOVE INVALID 2-fold edge! Kill surfce  "
                << fb->surface << std::endl;
      remove_surface_patch(b);
    } else {
      open(a);
      open(b);
      remove_surface_patch(a);
    }
    return 0;
  }
  remove_surface_patch(nb <= na ? a : b);
  return 0;
}

}  // namespace KestGeometry
