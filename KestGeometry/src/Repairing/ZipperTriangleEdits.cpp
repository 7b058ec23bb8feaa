// Edits on triangles shared by the zipper stages and the fold resolution: edge collapses,
// dangling triangles, vertex merges and the three-fold edges a bridge collapse leaves.

#include <cstddef>
#include <iostream>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"

namespace KestGeometry {

namespace {

// Added to a surface number so that a failure code differs from the success value 0: surface 7
// gives 100000007, and an edge without a face gives the bare base.
constexpr int kSurfaceCodeBase = 100000000;

// Returns null for a null vertex, a negative id or an id past the end of the table, so callers
// test the result rather than the id.
KestUtil::SmallIdSet* outgoing_list(DequeMesh& mesh, const DequeVertex* v) {
  if (v == nullptr || v->id < 0 ||
      static_cast<std::size_t>(v->id) >= mesh.m_vertex_outgoing.size()) {
    return nullptr;
  }
  return &mesh.m_vertex_outgoing[static_cast<std::size_t>(v->id)];
}

// A vertex without a list counts as 0 and so cannot win against its rival in a collapse by count.
std::size_t outgoing_count(DequeMesh& mesh, const DequeVertex* v) {
  const KestUtil::SmallIdSet* list = outgoing_list(mesh, v);
  return list != nullptr ? list->size() : 0;
}

bool is_triangle(const DequeHalfedge* e) {
  return e->next != nullptr && e->prev != nullptr && e->next->next == e->prev;
}

void twin_pair(DequeHalfedge* a, DequeHalfedge* b) {
  a->twin = b;
  b->twin = a;
}

int surface_code(const DequeHalfedge* h) {
  return kSurfaceCodeBase + (h != nullptr && h->face != nullptr ? h->face->surface : 0);
}

}  // namespace

// After the triangle of a half-edge went: n and p are its next and previous.
static void join_triangle_sides(EdgeZipper& zipper, DequeHalfedge* n, DequeHalfedge* p) {
  DequeMesh& mesh = *zipper.m_mesh;
  std::set<int>& open = zipper.m_open_edges;
  // With neighbours on both sides, the gap closes by making them each other's twin, and no edge
  // becomes open.
  if (n->twin != nullptr && p->twin != nullptr) {
    twin_pair(n->twin, p->twin);
  } else if (n->twin != nullptr) {
    // p was a border edge and goes away with the triangle, so the border moves to n's neighbour
    // unless that one is deleted as well.
    open.erase(p->id);
    if (!mesh.is_halfedge_deleted(n->twin)) {
      open.insert(n->twin->id);
      n->twin->twin = nullptr;
    }
  } else {
    open.erase(n->id);
    if (p->twin != nullptr && !mesh.is_halfedge_deleted(p->twin)) {
      open.insert(p->twin->id);
      p->twin->twin = nullptr;
    }
  }
}

// Moves every half-edge listed at `from` to `to` (the list of `from` is kept). A kept vertex
// that lost its last own half-edge on the way is revived by the ones it receives.
static void move_registered(DequeMesh& mesh, DequeVertex* from, DequeVertex* to) {
  const KestUtil::SmallIdSet* moved = outgoing_list(mesh, from);
  KestUtil::SmallIdSet* target = outgoing_list(mesh, to);
  // Equal lists mean the same vertex, and inserting into the list while walking it must be
  // avoided.
  if (moved == nullptr || to == nullptr || moved == target) return;
  for (int id : *moved) {
    DequeHalfedge* h = mesh.halfedge_at(id);
    if (h == nullptr) continue;
    // Deleted half-edges are moved as well, but only a live one may become the vertex's own
    // half-edge or bring the vertex back.
    h->origin = to;
    if (target != nullptr) target->insert(id);
    if (!mesh.is_halfedge_id_deleted(id) && !mesh.is_live(to->halfedge)) {
      to->halfedge = h;
      mesh.m_deleted_vertices.erase(to->id);
    }
  }
}

// Shared body of the two public collapses. It removes the triangle of e, merges the two ends of e
// and closes the gap between the other two sides. Anything that is not a triangle is left
// untouched.
static void collapse_triangle(EdgeZipper& zipper, DequeHalfedge* e, const DequeVertex* keep,
                              bool by_count) {
  if (e == nullptr || !is_triangle(e) || zipper.m_doctor == nullptr || zipper.m_mesh == nullptr) {
    return;
  }
  MeshDoctor& doctor = *zipper.m_doctor;
  DequeMesh& mesh = *zipper.m_mesh;
  DequeHalfedge* n = e->next;
  DequeHalfedge* p = e->prev;
  // No neighbour hangs on the other two sides, so there is nothing to join and no vertex is
  // merged.
  if (n->twin == nullptr && p->twin == nullptr) {
    doctor.remove_halfedge(e);
    doctor.remove_halfedge(n);
    doctor.remove_halfedge(p);
    mesh.remove_face(e->face);
    return;
  }
  DequeVertex* a = e->origin;
  DequeVertex* b = n->origin;
  if (a != b) {
    mesh.remove_face(e->face);
    doctor.remove_halfedge(e);
    doctor.remove_halfedge(p);
    doctor.remove_halfedge(n);
    bool keep_a = false;
    if (by_count) {
      // The vertex with more outgoing half-edges stays, so fewer have to be moved. On a tie b, the
      // target of e, stays.
      keep_a = outgoing_count(mesh, b) < outgoing_count(mesh, a);
    } else {
      // Any keep other than a, null included, leaves b as the survivor.
      keep_a = keep != nullptr && a->id == keep->id;
    }
    DequeVertex* kept = keep_a ? a : b;
    DequeVertex* gone = keep_a ? b : a;
    // The half-edges must move before the vertex is removed, or they would still start at a vertex
    // that is gone.
    move_registered(mesh, gone, kept);
    mesh.remove_vertex(gone);
    join_triangle_sides(zipper, n, p);
    return;
  }
  // Both ends of e are already one vertex, so only the two sides have to be joined.
  doctor.remove_halfedge(e);
  doctor.remove_halfedge(n);
  doctor.remove_halfedge(p);
  mesh.remove_face(e->face);
  zipper.m_open_edges.erase(p->id);
  DequeHalfedge* r = n->twin;
  DequeHalfedge* s = p->twin;
  if (r == nullptr && s == nullptr) return;
  if (r != nullptr && s != nullptr) {
    twin_pair(r, s);
    return;
  }
  // Only one neighbour exists, and it becomes a border edge.
  DequeHalfedge* lone = r != nullptr ? r : s;
  lone->twin = nullptr;
  zipper.m_open_edges.insert(lone->id);
}

// Keeps whichever end of e has more outgoing half-edges.
void EdgeZipper::collapse_triangle_edge(DequeHalfedge* e) {
  collapse_triangle(*this, e, nullptr, true);
}

// Keeps the given vertex if it is the origin of e, and otherwise the target of e.
void EdgeZipper::collapse_triangle_edge_to(DequeHalfedge* e, const DequeVertex* keep) {
  collapse_triangle(*this, e, keep, false);
}

// A face with more than three sides just loses e and its ring closes around the gap. A triangle
// cannot lose a side, so it goes as a whole and its other two sides are joined. The twin of e is
// left to the caller.
void EdgeZipper::remove_halfedge_from_face(DequeHalfedge* e) {
  if (e == nullptr || m_doctor == nullptr || m_mesh == nullptr) return;
  m_doctor->remove_halfedge(e);
  DequeHalfedge* n = e->next;
  DequeHalfedge* p = e->prev;
  if (n == nullptr || p == nullptr) return;
  if (!is_triangle(e)) {
    if (e->face != nullptr && e->face->first == e) e->face->first = n;
    p->next = n;
    n->prev = p;
    return;
  }
  m_mesh->remove_face(e->face);
  m_doctor->remove_halfedge(p);
  m_doctor->remove_halfedge(n);
  join_triangle_sides(*this, n, p);
}

// The tip is the corner between e and its next edge and is removed with the triangle. Only the
// edge opposite the tip can have a surviving neighbour here, and that neighbour becomes open.
void EdgeZipper::remove_dangling_triangle(DequeHalfedge* e) {
  if (e == nullptr || m_doctor == nullptr || m_mesh == nullptr) return;
  DequeHalfedge* n = e->next;
  DequeHalfedge* p = e->prev;
  DequeVertex* tip = e->target_vertex();
  m_doctor->remove_halfedge(e);
  m_doctor->remove_halfedge(p);
  m_doctor->remove_halfedge(n);
  m_mesh->remove_vertex(tip);
  m_mesh->remove_face(e->face);
  if (p != nullptr && p->twin != nullptr) {
    p->twin->twin = nullptr;
    m_open_edges.insert(p->twin->id);
  }
}

void EdgeZipper::merge_vertex_into(DequeVertex* a, DequeVertex* b) {
  if (a == nullptr || b == nullptr || a == b || m_mesh == nullptr) return;
  move_registered(*m_mesh, a, b);
  m_mesh->remove_vertex(a);
}

// Removes e and its twin from their faces, merges the two ends and then lists the places where an
// open edge now lies along an already twinned one. Returns false only when there is nothing to
// collapse; finding no pairs still returns true.
bool EdgeZipper::collapse_twinned_edge(DequeHalfedge* e, const DequeVertex* keep,
                                       std::vector<ThreeFoldPair>& pairs) {
  if (e == nullptr || e->twin == nullptr || m_mesh == nullptr) return false;
  DequeMesh& mesh = *m_mesh;
  DequeHalfedge* r = e->twin;
  // Both ends are read first, because removing e from its face can change the links around it.
  DequeVertex* origin = e->origin;
  DequeVertex* target = r->origin;
  remove_halfedge_from_face(e);
  remove_halfedge_from_face(r);

  const bool keep_origin = keep != nullptr && origin->id == keep->id;
  DequeVertex* k = keep_origin ? origin : target;
  DequeVertex* gone = keep_origin ? target : origin;
  if (k != gone) {
    if (const KestUtil::SmallIdSet* moved = outgoing_list(mesh, gone)) {
      KestUtil::SmallIdSet* kept_list = outgoing_list(mesh, k);
      for (int id : std::set<int>(*moved)) {
        DequeHalfedge* h = mesh.halfedge_at(id);
        if (h == nullptr) continue;
        h->origin = k;
        if (kept_list != nullptr) kept_list->insert(id);
        mesh.m_deleted_vertices.erase(k->id);
        // Unlike move_registered, this replaces the vertex's half-edge even when it was live, so
        // the last live one in id order wins.
        if (!mesh.is_halfedge_id_deleted(id)) k->halfedge = h;
      }
    }
    mesh.m_deleted_vertices.insert(gone->id);
  }

  const KestUtil::SmallIdSet* at_k = outgoing_list(mesh, k);
  if (at_k == nullptr) return true;
  auto is_open = [&mesh](const DequeHalfedge* h) {
    return h != nullptr && h->twin == nullptr && !mesh.is_halfedge_deleted(h);
  };
  std::vector<DequeHalfedge*> open_at_k;
  // Collects the open edges leaving k, and for each also the open edge before it, which runs into
  // k.
  for (int id : *at_k) {
    DequeHalfedge* d = mesh.halfedge_at(id);
    if (!is_open(d)) continue;
    open_at_k.push_back(d);
    if (is_open(d->prev)) open_at_k.push_back(d->prev);
  }
  const std::set<int> ring(*at_k);
  for (DequeHalfedge* a : open_at_k) {
    const DequeVertex* a_target = a->target_vertex();
    for (int id : ring) {
      DequeHalfedge* b = mesh.halfedge_at(id);
      if (b == nullptr || b->twin == nullptr || mesh.is_halfedge_deleted(b)) continue;
      const DequeVertex* b_target = b->target_vertex();
      // The second half-edge of a pair always runs the same way as a, so that its twin can later
      // become a's twin. If a runs from k to v, that is b itself; if a runs from v to k, it is the
      // twin of b. Each open edge gives at most one pair.
      if (a->origin == k && b_target == a_target) {
        pairs.emplace_back(a, b);
        break;
      }
      if (a_target == k && b_target == a->origin) {
        pairs.emplace_back(a, b->twin);
        break;
      }
    }
  }
  return true;
}

// Collapses the bridge, then settles the three-fold edges one by one. Each is settled by removing
// the triangle on one side and giving its place beside r to the open edge a. Returns 0 when all
// are settled, and otherwise the code of the surface where it stopped.
int EdgeZipper::collapse_bridge_edge(DequeHalfedge* e, const DequeVertex* keep) {
  std::vector<ThreeFoldPair> pairs;
  if (e == nullptr) return kSurfaceCodeBase;
  const int bridge_code = surface_code(e);
  if (!collapse_twinned_edge(e, keep, pairs)) return bridge_code;
  // The nested collapses append to pairs, so the size is read anew each round and the pointers are
  // copied out instead of holding a reference into the vector.
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    DequeHalfedge* a = pairs[i].first;
    DequeHalfedge* x = pairs[i].second;
    DequeHalfedge* r = x->twin;
    DequeHalfedge* n = x->next;
    DequeHalfedge* p = x->prev;
    const int code = surface_code(x);
    if (n == nullptr || p == nullptr || p != n->next) {
      std::cout << " ERROR! New 3f edge is not attached to a triangle!" << '\n';
      return code;
    }
    if (n->twin != nullptr) {
      // Neighbours on both remaining sides mean that the triangle cannot simply be folded away.
      if (p->twin != nullptr) return code;
      // Here n, and below p, collapses towards the end it shares with x. The third corner is the
      // vertex that goes, and a still spans the same two vertices.
      if (!collapse_twinned_edge(n, n->origin, pairs)) return code;
    } else if (p->twin == nullptr) {
      m_doctor->remove_halfedge(n);
      m_doctor->remove_halfedge(p);
    } else if (!collapse_twinned_edge(p, x->origin, pairs)) {
      return code;
    }
    if (r != nullptr) {
      // a takes over x's place beside r, so neither of them is open any longer. Without r, a stays
      // open.
      twin_pair(a, r);
      m_open_edges.erase(a->id);
      m_open_edges.erase(r->id);
    }
  }
  return 0;
}

}  // namespace KestGeometry
