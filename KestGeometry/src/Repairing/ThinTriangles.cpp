// Removal of slivers, triangles whose apex lies within 0.00099999999 of the opposite edge: the
// apex is collapsed into the near end of the base, the base is flipped or merged away, or two
// slivers lying on each other are deleted together.

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "foundation/math/Geometry.h"

namespace KestGeometry {

namespace {

// Status of the frame of a surface; a surface without a stored frame has the default frame's.
int frame_status(const DequeMesh& mesh, int surface_index) {
  // Callers test this status against 0, so the 3 given for a missing frame counts as non-zero: it
  // bars a collapse towards that cylinder and makes the cylinder count as settled across a base.
  const auto frame = mesh.m_surface_frames.find(surface_index);
  return frame != mesh.m_surface_frames.end() ? frame->second.status() : 3;
}

// The faces round v go back into the work set.
void add_faces_around(const DequeVertex* v, std::set<int>& work) {
  walk_ring(v->halfedge, kLoneRingStepCap, [&](DequeHalfedge& h) {
    if (h.face != nullptr) work.insert(h.face->id);
  });
}

}  // namespace

// Answers false for a loop that is not a triangle. The outputs can be written even when the answer
// is false, so callers must use them only after true. With base (0,0)-(10,0) and apex (4,0.0005),
// t is 4 and m is 0.0005, so the apex is found; from the other two edges the opposite vertex
// projects outside the edge.
bool MeshDoctor::find_sliver_apex(const DequeFace* f, DequeVertex*& apex, DequeHalfedge*& base,
                                  double& distance) const {
  DequeHalfedge* first = f->first;
  if (first == nullptr || first->next == nullptr || first->next->next != first->prev ||
      first->prev == nullptr) {
    return false;
  }
  bool found = false;
  double smallest = 1.0;
  DequeHalfedge* e = first;
  for (int k = 0; k < 3; ++k, e = e->next) {
    const Vec3 d = e->direction();
    const Vec3& o = e->origin->position;
    DequeVertex* q = e->prev->origin;
    const double t = Vec3::dot(q->position - o, d);
    const double m = KestMath::point_line_distance(o, d, q->position);
    // The foot of the perpendicular must lie strictly inside the edge; otherwise the two short
    // sides of a sliver would also qualify as its base.
    if (t > 0.0 && t < e->length() && m < 0.00099999999) {
      apex = q;
      base = e;
      distance = m;
      found = true;
    }
    smallest = std::min(smallest, Vec3::dot(d, e->next->direction()));
  }
  return std::fabs(smallest) >= 0.1 && found;
}

// Refuses a collapse that would bring together two cylinders of opposite `reversed` flags, one
// touching just the origin and the other just the end. On the origin's side the first such
// cylinder in index order is the one compared.
bool MeshDoctor::collapse_keeps_cylinders(const DequeHalfedge* e) const {
  const DequeVertex* origin = e->origin;
  const DequeVertex* end = e->target_vertex();
  const std::optional<std::set<int>> around_origin = origin->adjacent_surface_ids();
  if (!around_origin) {
    std::cout << " ERROR! Infinite loop in vertex " << origin->id << std::endl;
    return false;
  }
  const std::optional<std::set<int>> around_end = end->adjacent_surface_ids();
  if (!around_end) {
    std::cout << " ERROR! Infinite loop in vertex " << end->id << std::endl;
    return false;
  }
  const BrepSurfaceData* c = nullptr;
  for (int s : *around_origin) {
    const BrepSurfaceData* surface = m_mesh->surface_at(s);
    if (around_end->count(s) == 0 && surface != nullptr && surface->type == Cylinder) {
      c = surface;
      break;
    }
  }
  if (c == nullptr) return true;
  for (int s : *around_end) {
    const BrepSurfaceData* surface = m_mesh->surface_at(s);
    if (around_origin->count(s) == 0 && surface != nullptr && surface->type == Cylinder &&
        surface->reversed != c->reversed) {
      return false;
    }
  }
  return true;
}

// e is the base of a sliver and x the distance of its apex from it. Answers 0 when the sliver is
// dealt with or deliberately left, 66 when the face across is a sliver as well and has to wait for
// its neighbours, and another positive code when the base cannot be changed.
int MeshDoctor::resolve_sliver(DequeHalfedge* e, double x) {
  DequeMesh& mesh = *m_mesh;
  DequeHalfedge* t = e->twin;
  if (t == nullptr || t->face == nullptr || t->prev == nullptr || t->next == nullptr) return 1;
  DequeFace* across = t->face;
  DequeVertex* apex = nullptr;
  DequeHalfedge* base = nullptr;
  double distance = 0.0;
  if (find_sliver_apex(across, apex, base, distance)) {
    // Two slivers closing on each other go together.
    if (e->prev == t->next->twin && e->next == t->prev->twin) {
      for (DequeHalfedge* side : {e, t}) {
        mesh.remove_face(side->face);
        mesh.remove_halfedge(side->next);
        mesh.remove_halfedge(side->prev);
        mesh.remove_halfedge(side);
      }
      return 0;
    }
    return 66;
  }
  // A-B is the present edge and C-D the one a flip would put in its place, C being the apex and D
  // the far corner of the face across.
  const Vec3& A = e->origin->position;
  const Vec3& B = e->target_vertex()->position;
  DequeVertex* C = e->prev->origin;
  DequeVertex* D = t->prev->origin;
  const Vec3 cd = D->position - C->position;
  const double g = cd.length();
  int unsafe = 0;
  // Without a distance between C and D there is no line to measure from, and dividing by g would
  // blow up.
  if (g < 0.00099999999) {
    unsafe = 1;
  } else {
    const Vec3 u = cd * (1.0 / g);
    // A flip must not give a thinner triangle than the one it removes. With A (0,0), B (10,0), C
    // (4,0.0005) and D (4,-5), the ends lie 4 and 6 from line C-D, well above x = 0.0005, so the
    // flip goes ahead.
    if (x > KestMath::point_line_distance(C->position, u, A)) {
      unsafe = 2;
    } else if (x > KestMath::point_line_distance(C->position, u, B)) {
      unsafe = 3;
    }
  }
  if (unsafe != 0) return e->face->surface_type > 2 ? unsafe : 0;
  // In this state a plane across absorbs the sliver without a new diagonal, and a cylinder across
  // is left untouched.
  if (mesh.m_state == 1) {
    if (across->surface_type == Plane) {
      mesh.remove_edge_and_merge_faces(t);
      return 0;
    }
    if (across->surface_type == Cylinder) return 1;
  }
  // Flip the base.
  DequeHalfedge* next = e->next;
  DequeHalfedge* twin_prev = t->prev;
  mesh.remove_edge_and_merge_faces(t);
  mesh.add_diagonal(C, next, D, twin_prev);
  return 0;
}

// Tries the remedies in order: degenerate face across, collapse of the apex into a near base end,
// collapse beside a settled cylinder, then flip or merge. Answers 0 when done or left alone, a
// negative value when the whole pass must stop, and passes on the positive codes of
// resolve_sliver.
int MeshDoctor::resolve_thin_triangle(int face_id, std::set<int>& work) {
  DequeMesh& mesh = *m_mesh;
  DequeFace* face = mesh.face_at(face_id);
  if (face == nullptr || mesh.is_face_deleted(face)) return 0;
  if (face->first == nullptr || face->first->prev == nullptr ||
      face->first->prev->next != face->first) {
    return -1;
  }
  DequeVertex* C = nullptr;
  DequeHalfedge* e = nullptr;
  double distance = 0.0;
  if (!find_sliver_apex(face, C, e, distance)) return 0;
  DequeHalfedge* next = e->next;
  DequeHalfedge* prev = e->prev;
  if (e->twin == nullptr || next->twin == nullptr || prev->twin == nullptr ||
      e->twin->face == nullptr || next->twin->face == nullptr || prev->twin->face == nullptr) {
    return -1;
  }
  DequeVertex* A = e->origin;
  DequeVertex* B = e->target_vertex();
  // The base runs from A to B, so c is the apex's distance to A and d its distance to B.
  const double c = prev->length();
  const double d = next->length();
  const double b = e->length();
  DequeFace* across = e->twin->face;

  // A degenerate face across the base takes the apex.
  if (across->is_degenerate(0.005)) {
    if (next->twin->face == across) {
      B->halfedge = next;
      return mesh.collapse_edge(next, C, true) ? 0 : -1;
    }
    if (prev->twin->face == across) {
      C->halfedge = prev;
      return mesh.collapse_edge(prev, C, true) ? 0 : -1;
    }
  }
  if (face->surface_type == Plane && across->surface_type == Plane) return 0;

  // The apex near one end of the base collapses into it.
  const auto collapse_near = [&](DequeHalfedge* side, DequeVertex* keep,
                                 bool keep_must_stay) -> std::optional<int> {
    // A negative count is passed on as a failure. An apex where more than two surfaces meet is not
    // moved. An empty result means that this remedy does not apply and the later ones are tried.
    const int count = C->adjacent_surface_count();
    if (count < 0) return count;
    const DequeFace* beyond = side->twin->face;
    const bool cylinder_free = beyond->surface_type != Cylinder ||
                               (mesh.m_state <= 1 && frame_status(mesh, beyond->surface) == 0);
    if (count > 2 || side->twin->is_longest_in_loop_neighbourhood() || !cylinder_free ||
        mesh.is_thin_feature_edge(*side) || !mesh.is_collapse_allowed(*side, *keep)) {
      return std::nullopt;
    }
    if (!mesh.collapse_edge(side, keep, true)) return -1;
    // After the collapse the kept vertex may have no live half-edge left. That is accepted at A
    // but counts as a failure at B.
    if (!mesh.is_live(keep->halfedge)) return keep_must_stay ? -1 : 0;
    add_faces_around(keep, work);
    return 0;
  };
  // The ratio places the apex along the base: c = 0.5 and d = 9.5 give 0.05, so it collapses into
  // A, while c = 9.5 and d = 0.5 give 0.95 and B. Between 0.1 and 0.9 neither end is near enough.
  const double ratio = c / (c + d);
  if (ratio < 0.1 && collapse_keeps_cylinders(prev)) {
    if (const std::optional<int> result = collapse_near(prev, A, false)) return *result;
  } else if (ratio > 0.9 && collapse_keeps_cylinders(next)) {
    if (const std::optional<int> result = collapse_near(next, B, true)) return *result;
  }

  // A settled cylinder across the base: collapse towards the side that is no cylinder.
  if (across->surface_type == Cylinder && !e->twin->generator &&
      (mesh.m_state > 1 || frame_status(mesh, across->surface) != 0)) {
    if (c < d && prev->twin->face->surface_type != Cylinder) {
      if (B->has_shorter_edge_ahead(*e->twin) || !mesh.is_collapse_allowed(*prev, *A)) return 0;
      return mesh.collapse_edge(prev, A, true) ? 0 : -1;
    }
    if (next->twin->face->surface_type != Cylinder) {
      if (A->has_shorter_edge_ahead(*e)) return 0;
      if (mesh.is_collapse_allowed(*next, *B) && !mesh.collapse_edge(next, B, true)) return -1;
      return 0;
    }
  }

  // Flip or merge the base.
  const double r = b / (c + d);
  if (r > 0.9999999999999) return resolve_sliver(e, distance);
  if (r <= 0.9) return 0;
  if (Vec3::dot(face->normal, across->normal) > 0.95 || face->surface == across->surface) {
    return resolve_sliver(e, distance);
  }
  return 0;
}

// Works on slivers that answered 66. It looks for one whose neighbour across the base is no
// sliver, resolves it and follows the chain through its side neighbours, which may have become
// resolvable. Answers 0 after taking at least one id out of the set, -1 when no start was found.
int MeshDoctor::resolve_pillow_slivers(std::set<int>& pillow) {
  DequeMesh& mesh = *m_mesh;
  const auto beyond = [](const DequeHalfedge* h) {
    return h->twin != nullptr && h->twin->face != nullptr ? h->twin->face->id : -1;
  };
  std::set<int> processed;
  for (int id : pillow) {
    DequeFace* face = mesh.face_at(id);
    if (face == nullptr || mesh.is_face_deleted(face)) continue;
    DequeVertex* apex = nullptr;
    DequeHalfedge* base = nullptr;
    double distance = 0.0;
    if (!find_sliver_apex(face, apex, base, distance)) {
      processed.insert(id);
      continue;
    }
    DequeVertex* other_apex = nullptr;
    DequeHalfedge* other_base = nullptr;
    double other_distance = 0.0;
    if (base->twin == nullptr ||
        find_sliver_apex(base->twin->face, other_apex, other_base, other_distance)) {
      continue;
    }
    // The side neighbours are noted first, because resolve_sliver rewires or removes the
    // half-edges that lead to them.
    const int f = beyond(base->prev);
    const int g = beyond(base->next);
    if (resolve_sliver(base, distance) != 0) continue;
    processed.insert(id);
    std::vector<int> stack;
    for (int n : {f, g}) {
      if (pillow.count(n) != 0) stack.push_back(n);
    }
    while (!stack.empty()) {
      const int popped = stack.back();
      stack.pop_back();
      DequeFace* q = mesh.face_at(popped);
      if (q == nullptr || mesh.is_face_deleted(q)) continue;
      if (find_sliver_apex(q, apex, base, distance) && base->twin != nullptr) {
        const int f2 = beyond(base->prev);
        const int g2 = beyond(base->next);
        if (resolve_sliver(base, distance) == 0) {
          for (int n : {f2, g2}) {
            if (pillow.count(n) != 0 && processed.count(n) == 0) stack.push_back(n);
          }
        }
      }
      // A popped face counts as processed whatever came of it, so it is not pushed again from here
      // and the chain ends.
      processed.insert(popped);
    }
    // Erasing ids invalidates the iterator of the enclosing loop over `pillow`, so the function
    // has to return straight after; the caller starts a new round.
    for (int p : processed) pillow.erase(p);
    return 0;
  }
  return -1;
}

bool MeshDoctor::remove_all_thin_triangles() {
  DequeMesh& mesh = *m_mesh;
  std::set<int> work;
  for (const DequeFace& f : mesh.m_faces) {
    if (!mesh.is_face_deleted(&f)) work.insert(f.id);
  }
  std::set<int> pillow;
  while (!work.empty()) {
    const int a = *work.begin();
    // The id leaves the set before it is worked on, so a collapse that puts the same face back
    // queues it for another visit.
    work.erase(work.begin());
    const int result = resolve_thin_triangle(a, work);
    if (result < 0) return false;
    if (result == 66 && !mesh.is_face_id_deleted(a)) pillow.insert(a);
  }
  // Each successful round shrinks the set, so this ends. Slivers that remain in it do not make the
  // pass fail.
  while (!pillow.empty() && resolve_pillow_slivers(pillow) == 0) {
  }
  return true;
}

}  // namespace KestGeometry
