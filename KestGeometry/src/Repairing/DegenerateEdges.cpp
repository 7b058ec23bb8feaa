// Removal of edges shorter than 0.00099999999 and of faces that shrank to two edges. Tiny
// surface borders, lone axis-parallel cylinder edges, settled cylinders, thin features and
// collapses the mesh refuses are kept.

#include <algorithm>
#include <cmath>
#include <set>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"

namespace KestGeometry {

namespace {

constexpr std::size_t kRingCap = 10000;

// Joins the outer twins of a two-edge loop h, h.next; false when one of them is missing.
bool join_outer_twins(DequeHalfedge* h) {
  DequeHalfedge* a = h->twin;
  DequeHalfedge* b = h->next->twin;
  if (a == nullptr || b == nullptr) return false;
  a->twin = b;
  b->twin = a;
  return true;
}

bool is_two_edge_loop(const DequeHalfedge* h) { return h->next != nullptr && h->next->next == h; }

bool along_axis(const DequeHalfedge& h, const Vec3& axis) {
  return std::fabs(Vec3::dot(h.direction(), axis)) > 0.9999;
}

enum class AxisEdge { Lone, Partnered, Broken };

// For an axis-parallel h on the cylinder of `face`: whether another axis-parallel edge of the
// same surface arrives at h's origin or leaves h's end.
AxisEdge axis_partner(const DequeHalfedge& h, const DequeFace& face, const Vec3& axis) {
  const auto search = [&](DequeHalfedge* start, bool arriving) {
    DequeHalfedge* x = start;
    for (std::size_t steps = 0; steps < kRingCap; ++steps) {
      if (x == nullptr || x->face == nullptr || x->face->surface != face.surface) {
        return AxisEdge::Lone;
      }
      if (along_axis(*x, axis)) return AxisEdge::Partnered;
      if (x->twin == nullptr) return AxisEdge::Broken;
      x = arriving ? x->twin->prev : x->twin->next;
      if (x == start) return AxisEdge::Lone;
    }
    return AxisEdge::Broken;
  };
  const AxisEdge before = search(h.prev, true);
  if (before != AxisEdge::Lone) return before;
  return search(h.next, false);
}

}  // namespace

bool MeshDoctor::is_tiny_border_loop(DequeHalfedge* h, std::set<int>& ids) const {
  if (h == nullptr || h->face == nullptr) return false;
  const int b = h->face->surface;
  const DequeHalfedge* start = h;
  for (std::size_t border_steps = 0; border_steps < m_mesh->m_halfedges.size() + 1;
       ++border_steps) {
    if (h->length() > 0.00099999999) return false;
    if (h->twin == nullptr || h->twin->face == nullptr) return false;
    ids.insert(h->id);
    ids.insert(h->twin->id);
    if (h->twin->face->surface == b) return false;
    // Back along the border: round h's origin over the faces of b.
    DequeHalfedge* q = h->prev;
    for (std::size_t steps = 0;; ++steps) {
      if (q == nullptr || q->twin == nullptr || q->twin->face == nullptr || steps > kRingCap) {
        return false;
      }
      if (q->twin->face->surface != b) break;
      q = q->twin->prev;
    }
    if (q == start) return true;
    h = q;
  }
  return false;
}

bool MeshDoctor::remove_degeneracies() {
  DequeMesh& mesh = *m_mesh;
  std::set<int> skip;
  for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
    DequeHalfedge* h = &mesh.m_halfedges[i];
    if (mesh.is_halfedge_deleted(h) || h->face == nullptr || h->next == nullptr ||
        h->prev == nullptr) {
      continue;
    }
    DequeFace* f = h->face;

    // A face of two edges goes; its outer neighbours become twins.
    if (!mesh.is_face_deleted(f) && is_two_edge_loop(h)) {
      DequeHalfedge* n = h->next;
      if (!join_outer_twins(h)) return false;
      mesh.remove_halfedge(h);
      mesh.remove_halfedge(n);
      if (f->first == h || f->first == n) {
        mesh.remove_face(f);
      } else {
        const auto loop = std::find_if(f->inner_loops.begin(), f->inner_loops.end(),
                                       [&](const DequeHalfedge* x) { return x == h || x == n; });
        if (loop != f->inner_loops.end()) f->inner_loops.erase(loop);
      }
      continue;
    }
    if (skip.count(h->id) != 0) continue;
    if (h->twin == nullptr || h->twin->face == nullptr) return false;
    DequeFace* g = h->twin->face;

    // Tiny borders of planes stay for the surface passes.
    if (f->surface_type == Plane) {
      if (g->surface == f->surface) continue;
      std::set<int> ids;
      if (is_tiny_border_loop(h, ids)) {
        skip.insert(ids.begin(), ids.end());
        continue;
      }
    }
    if (g->surface_type == Plane) {
      std::set<int> ids;
      if (is_tiny_border_loop(h->twin, ids)) {
        skip.insert(ids.begin(), ids.end());
        continue;
      }
    }
    // Settled cylinders, and lone axis-parallel cylinder edges, stay.
    bool keep = false;
    for (DequeHalfedge* side : {h, h->twin}) {
      DequeFace* face = side->face;
      if (face->surface_type != Cylinder) continue;
      if (mesh.m_state >= 1 && mesh.find_surface_frame(face->surface)) {
        keep = true;
        break;
      }
      const BrepSurfaceData* cylinder = mesh.surface_of(face);
      if (cylinder == nullptr || !along_axis(*side, cylinder->axis)) continue;
      const AxisEdge partner = axis_partner(*side, *face, cylinder->axis);
      if (partner == AxisEdge::Broken) return false;
      if (partner == AxisEdge::Lone) {
        keep = true;
        break;
      }
    }
    if (keep) continue;

    DequeHalfedge* c = h;
    if (h->length() < 0.00099999999) {
      if (mesh.is_thin_feature_edge(*h)) {
        skip.insert(h->id);
        skip.insert(h->twin->id);
        continue;
      }
      const double m = h->length();
      const double n = h->next->length();
      const double p = h->prev->length();
      if (m > n && p > n) {
        c = h->next;
      } else if (m > p && n > p) {
        c = h->prev;
      }
      if (skip.count(c->id) != 0 || mesh.is_halfedge_deleted(c)) continue;
      if (c->twin != nullptr) {
        DequeVertex* keeper = c->target_vertex();
        const DequeFace* across = c->twin->face;
        const BrepSurfaceData* cylinder = mesh.surface_of(across);
        if (across != nullptr && across->surface_type == Cylinder && cylinder != nullptr &&
            c->twin->next != nullptr && c->twin->prev != nullptr &&
            c->twin->next->abs_direction_dot(cylinder->axis) >
                c->twin->prev->abs_direction_dot(cylinder->axis)) {
          keeper = c->origin;
        }
        if (!mesh.is_collapse_allowed(*c, *keeper)) continue;
        if (!mesh.collapse_edge(c, keeper, true)) return false;
      }
    }
    // A face left with two edges goes.
    if (mesh.is_live(c) && c->face != nullptr && !mesh.is_face_deleted(c->face) &&
        is_two_edge_loop(c)) {
      DequeHalfedge* n = c->next;
      if (c->twin == nullptr || n->twin == nullptr) return false;
      mesh.remove_face(c->face);
      remove_halfedge(c);
      remove_halfedge(n);
      join_outer_twins(c);
    }
  }
  return true;
}

}  // namespace KestGeometry
