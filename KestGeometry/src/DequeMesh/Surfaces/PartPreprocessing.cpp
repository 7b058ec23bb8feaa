// Pre-processing of a part's working copy before it joins the combined mesh: dangling
// spikes and slivers go, faces that do not fit their plane or cylinder become free-form, and
// vertices move onto the intersections of their surfaces.

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/BlockWalk.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "foundation/math/IndexRange.h"
#include "foundation/threads/ParallelFor.h"

namespace KestGeometry {

using KestUtil::in_range;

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

namespace {

// Meshes of fewer half-edges look for spikes on the calling thread only.
constexpr std::size_t kSpikeTestsSideBySide = std::size_t{1} << 15;

// The spike at h: its loop is h: A -> B, n: B -> A, p: A -> A, and d, p's twin, the zero-length
// edge at A in the neighbouring loop, can leave that loop. Null for none. Reads only.
DequeHalfedge* spike_partner(const DequeMesh& mesh, const DequeHalfedge& h) {
  if (mesh.is_halfedge_deleted(&h)) return nullptr;
  const DequeHalfedge* n = h.next;
  const DequeHalfedge* p = h.prev;
  if (n == nullptr || p == nullptr || n != h.twin || p->origin != h.origin || p->prev != n) {
    return nullptr;
  }
  DequeHalfedge* d = p->twin;
  if (d == nullptr || d == p || d->next == nullptr || d->prev == nullptr) return nullptr;
  return d;
}

}  // namespace

void DequeMesh::remove_dangling_spikes() {
  // Until the first spike is removed the mesh stays as it is: a large mesh finds its first
  // spike on all threads, and the half-edges from there on are tested in turn.
  const std::size_t count = m_halfedges.size();
  std::size_t from = 0;
  if (count >= kSpikeTestsSideBySide && KestUtil::parallel_region_has_team()) {
    std::atomic<std::size_t> first{count};
    KestUtil::dynamic_for(static_cast<std::ptrdiff_t>(count), 8192, true, [&](std::ptrdiff_t k) {
      const auto i = static_cast<std::size_t>(k);
      if (i >= first.load(std::memory_order_relaxed) ||
          spike_partner(*this, m_halfedges[i]) == nullptr) {
        return;
      }
      std::size_t seen = first.load(std::memory_order_relaxed);
      while (i < seen && !first.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
      }
    });
    from = first.load();
  }
  m_halfedges.for_each_run(from, count, [&](DequeHalfedge* run, std::size_t length) {
    for (std::size_t k = 0; k < length; ++k) {
      DequeHalfedge& h = run[k];
      DequeHalfedge* d = spike_partner(*this, h);
      if (d == nullptr) continue;
      DequeHalfedge* n = h.next;
      DequeHalfedge* p = h.prev;
      m_deleted_vertices.insert(n->origin->id);
      for (DequeHalfedge* dead : {&h, n, p, d}) m_deleted_halfedges.insert(dead->id);
      remove_face(h.face);
      // d leaves the neighbouring loop.
      link(d->prev, d->next);
      if (h.origin != nullptr) h.origin->halfedge = d->next;
      if (d->face != nullptr) d->face->replace_loop_start(d, d->next);
    }
  });
}

namespace {

// Face sets from this size on have their faces' types written straight from the set.
constexpr std::size_t kTypesFromTheSet = 4096;

}  // namespace

void DequeMesh::classify_face_surfaces() {
  // Detaching may append surfaces; those are free-form and need no visit.
  const std::size_t count = m_surfaces.size();
  // The face ids of one surface as they stand before its faces are visited (a detached face
  // leaves the set).
  std::vector<int> ids;
  for (std::size_t i = 0; i < count; ++i) {
    BrepSurfaceData& S = m_surfaces[i];
    if (S.faces.size() >= kTypesFromTheSet) {
      // Only a single plane face is ever detached: every other face just takes the type, and
      // the set stays as it is, so it needs no copy.
      const int type = S.type;
      for (const int id : S.faces) {
        DequeFace* F = face_at(id);
        if (F != nullptr && !is_face_deleted(F)) F->surface_type = type;
      }
      continue;
    }
    // One walk through the set (an assign from its iterators would count them first).
    ids.clear();
    ids.reserve(S.faces.size());
    for (const int id : S.faces) ids.push_back(id);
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

namespace {

enum SliverAction : std::uint8_t { kKeepFace, kMergeSliver, kRemoveIsland };

// What remove_sliver_faces does with F as the mesh stands.
SliverAction sliver_action(const DequeMesh& mesh, const DequeFace& F) {
  // Faces deleted earlier keep stale loops that may share half-edges with live faces.
  if (mesh.is_face_deleted(&F) || F.first == nullptr) return kKeepFace;
  if (F.surface_type > 2 && F.is_bad_triangle(1e-5) && F.has_several_planar_neighbours()) {
    return kMergeSliver;
  }
  // Both tests only read the mesh; the walk across the loop mostly stops at its second edge,
  // so it goes before the measures of the triangle.
  if (F.is_enclosed_by_one_planar_face() && F.is_bad_triangle(0.001)) return kRemoveIsland;
  return kKeepFace;
}

}  // namespace

void DequeMesh::remove_sliver_faces() {
  // The tests of a face only read the mesh, and an island removal changes nothing they read
  // (no loop, no face's surface or type): until the first merge every face's action is the
  // one found up front, on all threads. A merge changes the loop of the face across; from
  // then on each face is tested in its turn.
  const std::size_t count = m_faces.size();
  std::vector<std::uint8_t> actions(count, kKeepFace);
  const auto n = static_cast<std::int64_t>(count);
#pragma omp parallel for schedule(dynamic, 256) if (n > 4096)
  for (std::int64_t k = 0; k < n; ++k) {
    actions[static_cast<std::size_t>(k)] =
        sliver_action(*this, m_faces[static_cast<std::size_t>(k)]);
  }
  bool merged = false;
  for (std::size_t k = 0; k < m_faces.size(); ++k) {
    DequeFace& F = m_faces[k];
    const SliverAction action =
        merged || k >= count ? sliver_action(*this, F) : static_cast<SliverAction>(actions[k]);
    if (action == kMergeSliver) {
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
      merged = true;
    } else if (action == kRemoveIsland) {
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

namespace {

// Whether F does not fit its surface S: a cylinder face beside a crossing cylinder's
// generator or spanning no arc, a face not oriented like S, or a plane or cylinder face with
// a corner farther than 0.1 from S. `loop` is F's outer loop.
bool misfits_surface(const DequeMesh& mesh, const DequeFace& F, const BrepSurfaceData& S,
                     const std::vector<DequeHalfedge*>& loop) {
  bool misfit = false;
  if (F.surface_type == Cylinder && S.type == Cylinder) {
    // A side edge along a generator of a crossing cylinder.
    for (const DequeHalfedge* h : loop) {
      const DequeHalfedge* t = h->twin;
      if (h->generator || t == nullptr || !t->generator || !is_cylinder_face(t->face) ||
          t->face->surface == F.surface) {
        continue;
      }
      const BrepSurfaceData* other = mesh.surface_of(t->face);
      if (other != nullptr && std::fabs(Vec3::dot(S.axis, other->axis)) < 0.99) misfit = true;
    }
    if (!misfit) {
      // A misfit when no edge spans an arc; the first one that does settles it.
      misfit = true;
      for (const DequeHalfedge* h : loop) {
        if (mesh.edge_arc_surely_above(*h, 1e-5) || mesh.edge_arc_length_on_cylinder(*h) > 1e-5) {
          misfit = false;
          break;
        }
      }
    }
  }
  if (!misfit && !F.is_oriented_like_surface(S)) misfit = true;
  if (!misfit && (S.type == Plane || S.type == Cylinder)) {
    for (const DequeHalfedge* h : loop) {
      if (h->origin != nullptr && distance_to_surface(h->origin->position, S) > 0.1) {
        misfit = true;
      }
    }
  }
  return misfit;
}

}  // namespace

bool DequeMesh::validate_faces_against_surfaces() {
  unify_coplanar_planes();
  // The verdicts only read the mesh: they are found for all faces up front, on all threads.
  // A detached face changes its own surface and type and, when it was the only face of its
  // surface, that surface's type; a face whose verdict reads either is judged again in its
  // turn.
  enum Verdict : std::uint8_t { kSkip, kFits, kMisfit };
  const std::size_t face_count = m_faces.size();
  const std::size_t surface_count = m_surfaces.size();
  std::vector<std::uint8_t> verdicts(face_count, kSkip);
  const auto n = static_cast<std::int64_t>(face_count);
#pragma omp parallel if (n > 4096)
  {
    std::vector<DequeHalfedge*> loop;
#pragma omp for schedule(dynamic, 256)
    for (std::int64_t k = 0; k < n; ++k) {
      const DequeFace& F = m_faces[static_cast<std::size_t>(k)];
      if (is_face_deleted(&F) || F.first == nullptr) continue;
      const BrepSurfaceData* S = surface_of(&F);
      if (S == nullptr) continue;
      loop_of(F.first, loop);
      verdicts[static_cast<std::size_t>(k)] = misfits_surface(*this, F, *S, loop) ? kMisfit : kFits;
    }
  }
  std::vector<std::uint8_t> detached_face(face_count, 0);
  std::vector<std::uint8_t> touched_surface(surface_count, 0);
  bool any_detached = false;
  auto touched = [&](const DequeFace* f) {
    if (f == nullptr) return false;
    if (in_range(f->id, face_count) && detached_face[static_cast<std::size_t>(f->id)] != 0) {
      return true;
    }
    return !in_range(f->surface, surface_count) ||
           touched_surface[static_cast<std::size_t>(f->surface)] != 0;
  };
  std::vector<DequeHalfedge*> loop;
  for (std::size_t k = 0; k < face_count; ++k) {
    if (verdicts[k] == kSkip) continue;
    DequeFace& F = m_faces[k];
    bool misfit = verdicts[k] == kMisfit;
    if (any_detached) {
      loop_of(F.first, loop);
      bool again = touched(&F);
      for (const DequeHalfedge* h : loop) {
        if (again) break;
        again = touched(h->face) || (h->twin != nullptr && touched(h->twin->face));
      }
      if (again) {
        const BrepSurfaceData* S = surface_of(&F);
        misfit = S != nullptr && misfits_surface(*this, F, *S, loop);
      }
    }
    if (!misfit) continue;
    const int old_surface = F.surface;
    F.detach_to_free_form_surface(*this);
    any_detached = true;
    if (in_range(F.id, face_count)) detached_face[static_cast<std::size_t>(F.id)] = 1;
    if (in_range(old_surface, surface_count)) {
      touched_surface[static_cast<std::size_t>(old_surface)] = 1;
    }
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
