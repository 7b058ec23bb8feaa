// Zipping of spikes in face loops, the slit test for planar corners next to cylinders, and
// the hand-out of the loops of a face that was cut into several.

#include <cmath>
#include <cstddef>
#include <iostream>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

constexpr double kTol = 0.00099999999;

bool is_cylinder_across(const DequeHalfedge* h) {
  return h != nullptr && is_cylinder_face(h->face_across());
}

// The planar segments of a and b meet with both parameters in [0, 1].
bool planar_segments_meet(const DequeHalfedge& a, const DequeHalfedge& b) {
  if (a.origin == nullptr || b.origin == nullptr || a.next == nullptr || b.next == nullptr) {
    return false;
  }
  // Works on u and v, so the face must have been projected to its local frame. Example:
  // (0,0)-(2,0) against (1,-1)-(1,1) gives den 4 and s = t = 0.5, a hit. Parallel segments count
  // as not meeting, even when they overlap.
  const KestMath::Vec2d p(a.origin->u, a.origin->v);
  const KestMath::Vec2d r(a.next->origin->u - p.x, a.next->origin->v - p.y);
  const KestMath::Vec2d q(b.origin->u, b.origin->v);
  const KestMath::Vec2d w(b.next->origin->u - q.x, b.next->origin->v - q.y);
  const double den = r.x * w.y - r.y * w.x;
  if (std::fabs(den) < 1e-10) return false;
  const double s = ((q.x - p.x) * w.y - (q.y - p.y) * w.x) / den;
  const double t = ((q.x - p.x) * r.y - (q.y - p.y) * r.x) / den;
  return s >= 0.0 && s <= 1.0 && t >= 0.0 && t <= 1.0;
}

}  // namespace

void DequeMesh::cleanup_removed_halfedge(DequeHalfedge* h) {
  if (h == nullptr) return;
  // Needs the origin, so the outgoing set is updated before the half-edge is dropped.
  if (m_state <= 0 && h->origin != nullptr && in_range(h->origin->id, m_vertex_outgoing.size())) {
    m_vertex_outgoing[static_cast<std::size_t>(h->origin->id)].erase(h->id);
  }
  drop_halfedge(h);
}

// Tests whether h.prev and h form a spike at h's origin that fragment_face can zip. This is not a
// pure query: it can move the two outer vertices onto a cylinder and rewrites the local
// coordinates of the face, even when the answer is false.
bool DequeMesh::is_fragmentable_corner(DequeHalfedge* h) {
  if (h == nullptr || h->prev == nullptr || h->next == nullptr || h->face == nullptr) return false;
  DequeHalfedge* p = h->prev;
  DequeHalfedge* n = h->next;
  if (!has_ends(p) || !has_ends(h) || !has_ends(n)) return false;
  // The two edges already end at the same vertex, so there is no open slit.
  if (p->origin == n->origin) return false;
  DequeFace* F = h->face;
  if (std::fabs(F->normal.squared_length() - 1.0) >= 1.0000000000000002e-10) return false;
  const bool planar = F->surface_type == Plane;
  const double dot = Vec3::dot(p->direction(), h->direction());
  if (planar && is_cylinder_across(h) && is_cylinder_across(p) && dot < -0.99) {
    const BrepSurfaceData* a = surface_of(h->face_across());
    const BrepSurfaceData* b = surface_of(p->face_across());
    // With the same cylinder surface across both edges, the corner is accepted without measuring
    // the gap, provided the twins do not already follow each other and the loop has more than four
    // edges.
    if (a != nullptr && b != nullptr && a->equals(*b) && h->twin->next != p->twin &&
        F->loop_length() > 4) {
      return true;
    }
  }
  if (!planar || !(dot < -0.9)) return false;

  // At least one of the two edges must border a cylinder. The outer ends are projected first so
  // that the lengths and the gap below use the moved positions.
  if (is_cylinder_across(h)) {
    if (const BrepSurfaceData* s = surface_of(h->face_across())) n->origin->project_onto_surface(*s);
  } else if (!is_cylinder_across(p)) {
    return false;
  }
  if (is_cylinder_across(p)) {
    if (const BrepSurfaceData* s = surface_of(p->face_across())) p->origin->project_onto_surface(*s);
  }

  const double e = h->length();
  const double f = p->length();
  Vec3 line;
  Vec3 far_point;
  // The longer edge serves as the base line, and the gap is measured at the outer end of the
  // shorter one.
  if (e > 1e-10 && e >= f) {
    line = h->direction();
    far_point = p->origin->position;
  } else if (f > 1e-10) {
    line = p->direction();
    far_point = n->origin->position;
  } else {
    return false;
  }
  Vec3 m = Vec3::cross(F->normal, line);
  const double m_length = m.length();
  if (m_length > 0.0) m = m / m_length;
  // C is a signed in-plane distance. With normal (0,0,1), line (1,0,0) and an offset of
  // (0.5,0.0004,0), m is (0,1,0) and C is 0.0004. Negative values pass this check too, but then
  // only a crossing found below can make the corner fragmentable.
  const double C = Vec3::dot(far_point - h->origin->position, m);
  if (!(C < 0.00499999995)) return false;

  F->project_to_local_frame();

  // The shorter spike edge is left out: H walks backwards from before the corner and J forwards
  // after it, five edges at most each, looking for places where the two sides cross.
  DequeHalfedge* H = e > f ? p->prev : p;
  DequeHalfedge* G = e > f ? h : n;
  for (int i = 0; i < 5 && H != nullptr && H != n; ++i) {
    DequeHalfedge* J = G;
    for (int j = 0; j < 5 && J != nullptr; ++j) {
      // Neighbouring edges meet at their shared vertex anyway, which would be a false hit. In a
      // short loop the walks come together here, and the result is false without reaching the
      // final gap test.
      if (J->prev == H || J->next == H) return false;
      if (planar_segments_meet(*H, *J)) return true;
      if (J->next == p) break;
      J = J->next;
    }
    H = H->prev;
  }
  return C >= 0.0 && C < kTol;
}

// Closes the spike X to Y to Z around h's origin Y and returns the vertex kept at its open end.
// Null can also come after the mesh has been changed, so it does not mean that nothing happened.
DequeVertex* DequeMesh::fragment_face(DequeHalfedge* h, bool follow_up) {
  if (h == nullptr || h->prev == nullptr || h->next == nullptr || h->twin == nullptr ||
      h->prev->twin == nullptr || !has_ends(h) || !has_ends(h->prev)) {
    return nullptr;
  }
  DequeHalfedge* p = h->prev;
  DequeHalfedge* n = h->next;
  DequeVertex* X = p->origin;
  DequeVertex* Z = n->origin;
  std::set<int> follow_faces;
  DequeVertex* result = nullptr;
  DequeHalfedge* q = nullptr;
  const double lh = h->length();
  const double lp = p->length();
  auto error_exit = [&]() -> DequeVertex* {
    std::cerr << " error in removing edge " << (h->next != nullptr ? h->next->id : -1)
              << " in stichting " << h->id << "\n";
    return nullptr;
  };

  // The longer edge is cut at the outer end of the shorter one, leaving an out-and-back pair. With
  // p of length 2 and h of length 5, h becomes a piece of about 2 back to X, and the remaining 3
  // stays in the loop. Nearly equal lengths merge Z into X instead.
  if (lh > lp + kTol) {
    if (follow_up && is_cylinder_across(h)) follow_faces.insert(h->face_across()->id);
    insert_vertex_on_edge(h, X);
    result = X;
    q = p->prev;
  } else if (lh < lp - kTol) {
    if (follow_up && is_cylinder_across(p)) follow_faces.insert(p->face_across()->id);
    insert_vertex_on_edge(p, Z);
    result = Z;
    q = p;
  } else {
    if (X != Z) {
      remove_vertex(Z);
      if (!move_outgoing_halfedges(Z, X)) return error_exit();
    }
    result = X;
  }

  // Zip the spike h.prev -> h.
  DequeHalfedge* pp = h->prev;
  if (pp->twin == nullptr || h->twin == nullptr) return nullptr;
  DequeHalfedge::link_twin(*pp->twin, *h->twin);
  // Both vertices must leave the spike before its half-edges are removed; the twin of pp starts at
  // h's origin, and its successor starts at pp's origin.
  h->origin->halfedge = pp->twin;
  pp->origin->halfedge = pp->twin->next;
  DequeHalfedge* s = pp->prev;
  DequeHalfedge* r = h->next;
  DequeFace* face = h->face;
  remove_halfedge(pp);
  remove_halfedge(h);

  // A triangle ends here after a split: two of its four half-edges are zipped, and r and s enclose
  // nothing, so their outer twins become one edge and the face goes.
  if (q != nullptr && s->id == r->next->id) {
    if (q->twin != nullptr && r->twin != nullptr) DequeHalfedge::link_twin(*q->twin, *r->twin);
    remove_halfedge(r);
    remove_halfedge(q);
    if (r->twin != nullptr) q->origin->halfedge = r->twin;
    remove_face(face);
  } else if (q == nullptr && s->id == r->id) {
    // One loop edge from X to X is left.
    DequeVertex* o = r->origin;
    DequeVertex* kept = pp->origin;
    if (o != kept) remove_vertex(o);
    remove_halfedge(r);
    remove_halfedge(r->twin);
    if (o != kept && !move_outgoing_halfedges(o, kept)) return error_exit();
    // The twin of the closed edge still sits in the neighbouring loop and has to be bridged there.
    if (DequeHalfedge* t = r->twin; t != nullptr && t->prev != nullptr && t->next != nullptr) {
      DequeHalfedge::link_next(*t->prev, *t->next);
      if (t->face != nullptr) t->face->replace_loop_start(t, t->next);
      if (t->origin != nullptr && t->origin->halfedge == t) t->origin->halfedge = t->next;
    }
    remove_face(face);
  } else {
    DequeHalfedge::link_next(*s, *r);
    if (face != nullptr) {
      // The face may have started its loop at either removed half-edge.
      face->replace_loop_start(h, s);
      face->replace_loop_start(pp, s);
    }
  }

  if (follow_up) {
    for (int d : follow_faces) {
      // The split also put a vertex on the cylinder's loop, so that face is processed in turn. On
      // failure its surface is recorded as demoted, while the zip already made stays in place.
      if (process_connected_faces(d, true)) continue;
      const DequeFace* failed = face_at(d);
      const int surface = failed != nullptr ? failed->surface : -1;
      const BrepSurfaceData* record = surface_at(surface);
      std::cout << " COULD NOT PERFORM FRAGMENTATION FROM FACE " << d << " brep: " << surface
                << " org brep : " << (record != nullptr ? record->local_index : -1) << "\n";
      m_demoted_cylinders.insert(surface);
      return nullptr;
    }
  }
  return result;
}

// Hands the loop through half-edge a to the slot whose face it still refers to. Loops already
// visited or deleted count as done, so ids from one loop may be passed repeatedly.
bool DequeMesh::assign_split_loop(int a, std::set<int>& visited, std::set<int>& result,
                                  FaceSlot& first, FaceSlot& second) {
  if (visited.count(a) != 0 || is_halfedge_id_deleted(a)) return true;
  DequeHalfedge* h = halfedge_at(a);
  if (h == nullptr || h->next == nullptr) return false;
  DequeHalfedge* n = h->next;
  // A loop of two edges encloses no area: it is dissolved and its outer twins are joined instead
  // of receiving a face.
  if (n->next == h) {
    m_deleted_halfedges.insert(h->id);
    m_deleted_halfedges.insert(n->id);
    if (h->twin != nullptr && n->twin != nullptr) DequeHalfedge::link_twin(*h->twin, *n->twin);
    if (h->origin != nullptr && h->origin->halfedge == h) h->origin->halfedge = n->twin;
    if (n->origin != nullptr && n->origin->halfedge == n) n->origin->halfedge = h->twin;
    return true;
  }
  const int face_id = h->face != nullptr ? h->face->id : -1;
  bool ok = true;
  if (first.face != nullptr && first.face->id == face_id) {
    ok = assign_loop_to_slot(h, first, visited, result) && ok;
  }
  if (second.face != nullptr && second.face->id == face_id) {
    ok = assign_loop_to_slot(h, second, visited, result) && ok;
  }
  return ok;
}

bool DequeMesh::assign_loop_to_slot(DequeHalfedge* h, FaceSlot& slot, std::set<int>& visited,
                                    std::set<int>& result) {
  if (h == nullptr || slot.face == nullptr) return false;
  // The first loop keeps the existing face and its id, and later ones get copies. A face cut into
  // three loops thus yields itself and two copies, provided the same slot is passed each time,
  // since its used flag carries the state.
  if (!slot.used) {
    slot.used = true;
    slot.face->first = h;
    if (!slot.face->assign_loops_and_collect(visited)) return false;
    result.insert(slot.face->id);
    slot.face->update_normal();
    return true;
  }
  DequeFace* copy = copy_face(slot.face->id);
  if (copy == nullptr) return false;
  copy->first = h;
  // Inner loops and partner belong to the original face and must not be shared by the copy.
  copy->inner_loops.clear();
  copy->partner = -1;
  if (!copy->assign_loops_and_collect(visited)) return false;
  result.insert(copy->id);
  return true;
}

}  // namespace KestGeometry
