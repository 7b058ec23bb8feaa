// Pre-processing of a part's working copy before it joins the combined mesh: dangling
// spikes and slivers go, faces that do not fit their plane or cylinder become free-form, and
// vertices move onto the intersections of their surfaces.

#include <cmath>
#include <cstddef>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"

namespace KestGeometry {

namespace {

// The half-edges of the loop from `start` into `loop` (empty when it does not close).
void loop_of(DequeHalfedge* start, std::vector<DequeHalfedge*>& loop) {
  loop.clear();
  if (walk_loop(start, DequeFace::kLoopWalkCap, [&](DequeHalfedge& h) { loop.push_back(&h); }) !=
      WalkEnd::Closed) {
    loop.clear();
  }
}

std::vector<DequeHalfedge*> loop_of(DequeHalfedge* start) {
  std::vector<DequeHalfedge*> loop;
  loop_of(start, loop);
  return loop;
}

void link(DequeHalfedge* a, DequeHalfedge* b) {
  a->next = b;
  b->prev = a;
}

}  // namespace

void DequeMesh::remove_dangling_spikes() {
  for (DequeHalfedge& h : m_halfedges) {
    if (is_halfedge_deleted(&h)) continue;
    DequeHalfedge* n = h.next;
    DequeHalfedge* p = h.prev;
    if (n == nullptr || p == nullptr || n != h.twin || p->origin != h.origin || p->prev != n) {
      continue;
    }
    // The loop is h: A -> B, n: B -> A, p: A -> A.
    DequeHalfedge* d = p->twin;
    if (d == nullptr || d == p || d->next == nullptr || d->prev == nullptr) continue;
    m_deleted_vertices.insert(n->origin->id);
    for (DequeHalfedge* dead : {&h, n, p, d}) m_deleted_halfedges.insert(dead->id);
    remove_face(h.face);
    // d, the zero-length edge at A in the neighbouring loop, leaves that loop.
    link(d->prev, d->next);
    if (h.origin != nullptr) h.origin->halfedge = d->next;
    if (d->face != nullptr) d->face->replace_loop_start(d, d->next);
  }
}

void DequeMesh::classify_face_surfaces() {
  // Detaching may append surfaces; those are free-form and need no visit.
  const std::size_t count = m_surfaces.size();
  for (std::size_t i = 0; i < count; ++i) {
    BrepSurfaceData& S = m_surfaces[i];
    const std::set<int> ids = S.faces;
    for (const int id : ids) {
      DequeFace* F = face_at(id);
      if (F == nullptr || is_face_deleted(F)) continue;
      F->surface_type = S.type;
      if (S.type != Plane || ids.size() != 1 || F->first == nullptr) continue;
      const Vec3 N = loop_normal(*F->first);
      if (F->is_degenerate(0.01)) {
        bool agrees = false;
        walk_loop(F->first, DequeFace::kLoopWalkCap, [&](DequeHalfedge& h) {
          const DequeFace* across = h.face_across();
          agrees = across != nullptr && Vec3::dot(F->normal, across->normal) > -0.99;
          return !agrees;
        });
        // A sliver folded between faces that all face the other way.
        if (!agrees) {
          F->detach_to_free_form_surface(*this);
          continue;
        }
      }
      if (Vec3::dot(N, S.axis) < 0.9) F->detach_to_free_form_surface(*this);
    }
  }
}

void DequeMesh::remove_sliver_faces() {
  for (DequeFace& F : m_faces) {
    // Faces deleted earlier keep stale loops that may share half-edges with live faces.
    if (is_face_deleted(&F) || F.first == nullptr) continue;
    if (F.surface_type > 2 && F.is_bad_triangle(1e-5) && F.has_several_planar_neighbours()) {
      DequeHalfedge* s = F.longest_edge();
      DequeHalfedge* t = s != nullptr ? s->twin : nullptr;
      if (t == nullptr || t->face == nullptr || s->next == nullptr || s->prev == nullptr ||
          t->next == nullptr || t->prev == nullptr) {
        continue;
      }
      remove_face(&F);
      m_deleted_halfedges.insert(s->id);
      m_deleted_halfedges.insert(t->id);
      DequeHalfedge* s_next = s->next;
      DequeHalfedge* s_prev = s->prev;
      link(s_prev, t->next);
      link(t->prev, s_next);
      s_next->face = t->face;
      s_prev->face = t->face;
      s->origin->halfedge = t->next;
      t->origin->halfedge = s_next;
      t->face->replace_loop_start(t, s_next);
    } else if (F.is_bad_triangle(0.001) && F.is_enclosed_by_one_planar_face()) {
      F.remove_island_triangle(*this);
    }
  }
}

void DequeFace::remove_island_triangle(DequeMesh& mesh) {
  if (first == nullptr || first->twin == nullptr) return;
  DequeHalfedge* outer = first->twin;
  DequeFace* around = outer->face;
  mesh.remove_face(this);
  for (DequeHalfedge* h : loop_of(first)) {
    mesh.m_deleted_halfedges.insert(h->id);
    if (h->twin != nullptr) mesh.m_deleted_halfedges.insert(h->twin->id);
    if (h->origin != nullptr) mesh.m_deleted_vertices.insert(h->origin->id);
  }
  if (around == nullptr) return;
  std::set<int> hole;
  outer->collect_loop_ids(hole);
  for (auto it = around->inner_loops.begin(); it != around->inner_loops.end(); ++it) {
    if (*it != nullptr && hole.count((*it)->id) != 0) {
      around->inner_loops.erase(it);
      break;
    }
  }
}

bool DequeMesh::validate_faces_against_surfaces() {
  unify_coplanar_planes();
  std::vector<DequeHalfedge*> loop;
  for (DequeFace& F : m_faces) {
    if (is_face_deleted(&F) || F.first == nullptr) continue;
    const BrepSurfaceData* S = surface_of(&F);
    if (S == nullptr) continue;
    loop_of(F.first, loop);
    bool misfit = false;
    if (F.surface_type == Cylinder && S->type == Cylinder) {
      // A side edge along a generator of a crossing cylinder.
      for (const DequeHalfedge* h : loop) {
        const DequeHalfedge* t = h->twin;
        if (h->generator || t == nullptr || !t->generator || !is_cylinder_face(t->face) ||
            t->face->surface == F.surface) {
          continue;
        }
        const BrepSurfaceData* other = surface_of(t->face);
        if (other != nullptr && std::fabs(Vec3::dot(S->axis, other->axis)) < 0.99) misfit = true;
      }
      if (!misfit) {
        // A misfit when no edge spans an arc; the first one that does settles it.
        misfit = true;
        for (const DequeHalfedge* h : loop) {
          if (edge_arc_surely_above(*h, 1e-5) || edge_arc_length_on_cylinder(*h) > 1e-5) {
            misfit = false;
            break;
          }
        }
      }
    }
    if (!misfit && !F.is_oriented_like_surface(*S)) misfit = true;
    if (!misfit && (S->type == Plane || S->type == Cylinder)) {
      for (const DequeHalfedge* h : loop) {
        if (h->origin != nullptr && distance_to_surface(h->origin->position, *S) > 0.1) {
          misfit = true;
        }
      }
    }
    if (misfit) F.detach_to_free_form_surface(*this);
  }
  place_vertices_on_intersections();
  return true;
}

void DequeMesh::demote_deviating_cylinder_faces() {
  // New planes are appended; the cylinders are all there at the start.
  const std::size_t count = m_surfaces.size();
  for (std::size_t i = 0; i < count; ++i) {
    BrepSurfaceData& S = m_surfaces[i];
    if (S.type != Cylinder) continue;
    std::vector<DequeFace*> deviating;
    for (const int id : S.faces) {
      DequeFace* F = face_at(id);
      if (F != nullptr && DequeFace::deviates_from_cylinder(F->first, S)) deviating.push_back(F);
    }
    for (DequeFace* F : deviating) F->move_to_new_plane(*this);
  }
}

}  // namespace KestGeometry
