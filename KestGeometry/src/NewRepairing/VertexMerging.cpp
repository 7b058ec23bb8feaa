// Vertex merging, edge collapse into the midpoint, vertex moves and the orientation tests
// that guard them.

#include <set>
#include <vector>

#include "KestGeometry/src/NewRepairing/MeshRepairContext.h"
#include "KestGeometry/src/NewRepairing/RepairGeometry.h"

namespace KestGeometry {

namespace {

// The square of 5e-5, compared with squared distances to save the root.
constexpr double kCascadeDistanceSquared = 2.5e-9;

bool is_unit(const Vec3& n) {
  const double l2 = n.squared_length();
  return l2 > 0.9998000100000001 && l2 < 1.00020001;
}

// Creates an empty list for a vertex that has none yet, so the id must not be negative.
KestUtil::SmallIdSet& outgoing_set(DequeMesh& mesh, int vertex_id) {
  const auto index = static_cast<std::size_t>(vertex_id);
  if (mesh.m_vertex_outgoing.size() <= index) mesh.m_vertex_outgoing.resize(index + 1);
  return mesh.m_vertex_outgoing[index];
}

bool valid_vertex_id(const DequeMesh& mesh, int id) {
  return id >= 0 && static_cast<std::size_t>(id) < mesh.m_vertices.size();
}

}  // namespace

// Newell normal of the loop as if the origin of h were at S, without touching the mesh. S =
// (0,0,0) with the other corners (1,0,0) and (0,1,0) sums to (0,0,1).
Vec3 loop_normal_with_moved_origin(const DequeHalfedge& h, const Vec3& S) {
  const DequeVertex* moved = h.origin;
  auto point_of = [&](const DequeVertex* v) {
    // The vertex is matched by id as well as by address, and S replaces it wherever the loop
    // passes through it.
    return (v == moved || (v != nullptr && moved != nullptr && v->id == moved->id))
               ? S
               : (v != nullptr ? v->position : Vec3());
  };
  Vec3 n;
  const DequeHalfedge* s = &h;
  std::size_t steps = 0;
  do {
    if (s->next == nullptr) break;
    const Vec3 P = point_of(s->origin);
    const Vec3 Q = point_of(s->next->origin);
    n.x += (P.y - Q.y) * (P.z + Q.z);
    n.y += (P.z - Q.z) * (P.x + Q.x);
    n.z += (P.x - Q.x) * (P.y + Q.y);
    s = s->next;
  } while (s != &h && ++steps < DequeFace::kLoopWalkCap);
  if (n.length() == 0.0 && h.next != nullptr && h.next->next != nullptr) {
    const Vec3 A = point_of(h.next->origin);
    const Vec3 B = point_of(h.next->next->origin);
    n = Vec3::cross(A - S, B - S);
  }
  n.normalize();
  return n;
}

bool move_keeps_face_orientation(const DequeHalfedge& h, const Vec3& S) {
  if (h.origin == nullptr) return false;
  // The current normal goes through the same formula instead of being read from the face, so the
  // two are comparable even if the stored normal is out of date.
  const Vec3 current = loop_normal_with_moved_origin(h, h.origin->position);
  const Vec3 moved = loop_normal_with_moved_origin(h, S);
  if (!is_unit(moved) || !is_unit(current)) return false;
  return !(Vec3::dot(current, moved) < 0.001);
}

// Hands the half-edges leaving `dropped` to `kept`, removes the dropped vertex, then clears away
// the triangles that the merge has flattened. With `cascade`, neighbours lying almost on the other
// vertex are merged in as well. Equal or unknown ids count as done.
bool MeshRepairContext::merge_vertices(int kept, int dropped, bool cascade) {
  if (kept == dropped) return true;
  if (!valid_vertex_id(mesh, kept) || !valid_vertex_id(mesh, dropped)) return true;
  DequeVertex& A = mesh.m_vertices[static_cast<std::size_t>(kept)];
  DequeVertex& B = mesh.m_vertices[static_cast<std::size_t>(dropped)];
  // Ids are gathered first and acted on after the merge, because removing triangles changes the
  // lists being walked.
  std::set<int> between;
  std::set<int> on_top;

  auto target_of = [this](int id) -> DequeHalfedge* {
    DequeHalfedge* h = mesh.halfedge_at(id);
    if (h == nullptr || mesh.is_halfedge_id_deleted(id) || h->target_vertex() == nullptr) {
      return nullptr;
    }
    return h;
  };
  for (int id : outgoing_set(mesh, kept)) {
    DequeHalfedge* h = target_of(id);
    if (h == nullptr) continue;
    const DequeVertex* T = h->target_vertex();
    if (T->id == dropped) {
      between.insert(id);
    } else if (cascade && (T->position - B.position).squared_length() < kCascadeDistanceSquared) {
      on_top.insert(id);
    }
  }
  // A copy, since outgoing lists are changed inside the loop.
  const std::set<int> dropped_out = outgoing_set(mesh, dropped);
  for (int id : dropped_out) {
    DequeHalfedge* h = target_of(id);
    if (h == nullptr) continue;
    const DequeVertex* T = h->target_vertex();
    if (T->id == kept) {
      between.insert(id);
    } else if (cascade && (T->position - A.position).squared_length() < kCascadeDistanceSquared) {
      on_top.insert(id);
    }
    h->origin = &A;
    outgoing_set(mesh, kept).insert(id);
  }
  B.halfedge = nullptr;
  outgoing_set(mesh, dropped).clear();
  mesh.remove_vertex(&B);

  // These half-edges now start and end at the kept vertex, so their triangles have no area left.
  for (int id : between) remove_triangle_and_join(mesh.halfedge_at(id), Color{0.0f, 0.0f, 0.0f});
  for (int id : on_top) {
    // An earlier removal or collapse may have deleted this one. The collapse merges without
    // cascade, so the chain stops after one level.
    if (!mesh.is_halfedge_id_deleted(id)) collapse_edge_to_midpoint(id);
  }
  return true;
}

// True also means that there was nothing to collapse; false means that a face beside the edge is
// missing or not a triangle. A missing twin is fine, so boundary edges can be collapsed.
bool MeshRepairContext::collapse_edge_to_midpoint(int halfedge_id) {
  DequeHalfedge* e = mesh.halfedge_at(halfedge_id);
  if (e == nullptr || mesh.is_halfedge_id_deleted(halfedge_id)) return true;
  DequeVertex* A = e->origin;
  DequeVertex* B = e->target_vertex();
  if (A == nullptr || B == nullptr || A->id == B->id) return true;
  if (e->face == nullptr || !e->face->is_triangle()) return false;
  if (e->twin != nullptr && (e->twin->face == nullptr || !e->twin->face->is_triangle())) {
    return false;
  }
  // Taken before the merge, which removes B.
  const Vec3 midpoint = (A->position + B->position) * 0.5;
  if (!merge_vertices(A->id, B->id, false)) return false;
  move_vertex(A, midpoint);
  return true;
}

void MeshRepairContext::move_vertex(DequeVertex* vertex, const Vec3& p) {
  if (vertex == nullptr) return;
  // Stored before the loop, because the edge lengths and normals there depend on it.
  vertex->position = p;
  for (int id : outgoing_set(mesh, vertex->id)) {
    DequeHalfedge* h = mesh.halfedge_at(id);
    if (h == nullptr || mesh.is_halfedge_id_deleted(id) || h->face == nullptr) continue;
    DequeFace* face = h->face;
    if (mesh.is_face_deleted(face)) continue;
    // The move changes lengths, so another edge may now be the longest. A null result leaves the
    // first half-edge as it is.
    DequeHalfedge* longest = face->longest_triangle_edge();
    if (longest != nullptr) face->first = longest;
    face->update_normal();
  }
}

// Changes nothing, so it can be asked before move_vertex. Each outgoing half-edge stands for one
// face corner at the vertex, and one that would flip is enough to refuse. A vertex without a list
// has no face to flip and gives true.
bool MeshRepairContext::vertex_move_keeps_orientation(int vertex_id, const Vec3& p) const {
  if (vertex_id < 0 || static_cast<std::size_t>(vertex_id) >= mesh.m_vertex_outgoing.size()) {
    return true;
  }
  for (int id : mesh.m_vertex_outgoing[static_cast<std::size_t>(vertex_id)]) {
    const DequeHalfedge* h = mesh.halfedge_at(id);
    if (h == nullptr || mesh.is_halfedge_id_deleted(id)) continue;
    if (!move_keeps_face_orientation(*h, p)) return false;
  }
  return true;
}

}  // namespace KestGeometry
