/*
 * Gives vertices, half-edges, faces and surfaces a status and turns the statuses into yes-or-no
 * answers about the mesh. The checks climb from vertices to surfaces, and a fault found low down
 * spreads upwards because an element is valid only if the elements it relies on are. Edges with
 * both ends at one vertex and faces without a usable normal are collected in sets of their own;
 * they do not make an element invalid, and only ValidTriangleMesh_State1 fails on them. That
 * method builds on ValidTriangleMesh_State0, which switches both options on, whereas
 * MeshRepair::validate_state1 takes them from its caller.
 */
#include "KestGeometry/src/NewRepairing/TriangleMeshValidator.h"

#include <cmath>
#include <cstddef>
#include <iostream>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

// The status of the element with `id`; an id outside the list counts as undecided, so a link
// to an element that does not exist never passes as valid.
std::uint8_t status_of(const std::vector<std::uint8_t>& statuses, int id) {
  if (!in_range(id, statuses.size())) {
    return TriangleMeshValidator::Undecided;
  }
  return statuses[static_cast<std::size_t>(id)];
}

void start_statuses(std::vector<std::uint8_t>& statuses, std::size_t count,
                    const std::set<int>& deleted) {
  // assign drops the results of an earlier run. Deleted ids outside the list are ignored.
  statuses.assign(count, TriangleMeshValidator::Undecided);
  for (int id : deleted) {
    if (in_range(id, count)) {
      statuses[static_cast<std::size_t>(id)] = TriangleMeshValidator::Deleted;
    }
  }
}

// An empty list passes, which is how a surface check that is switched off does no harm to the
// result.
bool all_valid_or_deleted(const std::vector<std::uint8_t>& statuses) {
  for (std::uint8_t s : statuses) {
    if (s != TriangleMeshValidator::Valid && s != TriangleMeshValidator::Deleted) return false;
  }
  return true;
}

}  // namespace

// Only a reference is kept, so the mesh must outlive the validator.
TriangleMeshValidator::TriangleMeshValidator(const DequeMesh& mesh_) : mesh(mesh_) {}

void TriangleMeshValidator::check_vertices() {
  start_statuses(vertex_status, mesh.m_vertices.size(), mesh.m_deleted_vertices);
  for (std::size_t i = 0; i < mesh.m_vertices.size(); ++i) {
    if (vertex_status[i] != Undecided) continue;
    const Vec3& p = mesh.m_vertices[i].position;
    const bool nan = std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z);
    vertex_status[i] = nan ? Invalid : Valid;
  }
}

void TriangleMeshValidator::check_halfedges() {
  start_statuses(halfedge_status, mesh.m_halfedges.size(), mesh.m_deleted_halfedges);
  same_vertex_edges.clear();

  for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
    if (halfedge_status[i] != Undecided) continue;
    const DequeHalfedge& h = mesh.m_halfedges[i];
    // The tests are chained so that a failed one stops the later ones from following a null
    // pointer.
    bool ok = h.origin != nullptr && status_of(vertex_status, h.origin->id) == Valid;
    if (ok && check_vertex_rings) {
      const int origin = h.origin->id;
      // The half-edge must be listed at its own origin. The cast is sound because a Valid status
      // already rules out a negative id.
      ok = static_cast<std::size_t>(origin) < mesh.m_vertex_outgoing.size() &&
           mesh.m_vertex_outgoing[static_cast<std::size_t>(origin)].count(h.id) != 0;
    }
    ok = ok && h.face != nullptr;
    // Links must be mutual and stay in one face. Comparing with &h also requires that the
    // neighbours point at the mesh's own element and not at a copy of it.
    ok = ok && h.next != nullptr && h.next->prev == &h && h.next->face == h.face;
    ok = ok && h.prev != nullptr && h.prev->next == &h && h.prev->face == h.face;
    halfedge_status[i] = ok ? Valid : Invalid;
  }

  // Second pass in place: a half-edge visited later sees the updated status of its
  // neighbours visited earlier.
  for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
    if (halfedge_status[i] != Valid) continue;
    const DequeHalfedge& h = mesh.m_halfedges[i];
    // The first pass has shown origin, next and prev to be non-null for a Valid half-edge, so they
    // are followed unchecked. In a loop 0, 1, 2 with only 1 invalid, 0 fails through its next and
    // 2 through its prev.
    bool ok = status_of(halfedge_status, h.next->id) == Valid &&
              status_of(halfedge_status, h.prev->id) == Valid;
    if (const DequeHalfedge* t = h.twin) {
      // The twin must run the other way: for h from A to B, it starts at B and its next starts at
      // A. A missing twin is accepted here and shows up in boundary_halfedges.
      const bool consistent = t->twin == &h && t->next != nullptr && t->next->origin == h.origin &&
                              t->origin == h.next->origin;
      ok = ok && consistent;
    }
    if (!ok) halfedge_status[i] = Invalid;
    if (h.next->origin != nullptr && h.next->origin->id == h.origin->id) {
      same_vertex_edges.insert(static_cast<int>(i));
    }
  }
}

void TriangleMeshValidator::check_faces() {
  start_statuses(face_status, mesh.m_faces.size(), mesh.m_deleted_faces);
  degenerate_faces.clear();
  const std::size_t halfedge_count = mesh.m_halfedges.size();

  for (std::size_t i = 0; i < mesh.m_faces.size(); ++i) {
    if (face_status[i] != Undecided) continue;
    const DequeFace& f = mesh.m_faces[i];
    bool ok = in_range(f.surface, mesh.m_surfaces.size());
    // Owning the half-edge matters as much as its status: a face whose first half-edge belongs to
    // another face is invalid.
    ok = ok && f.first != nullptr && status_of(halfedge_status, f.first->id) == Valid &&
         f.first->face == &f;
    for (const DequeHalfedge* start : f.inner_loops) {
      ok = ok && start != nullptr && status_of(halfedge_status, start->id) == Valid &&
           start->face == &f;
    }
    if (f.first != nullptr) {
      // The normal is only measured on a loop that closes within the half-edge count; a
      // loop that does not is a broken face.
      const WalkEnd end = walk_loop(f.first, halfedge_count,
                                    [](const DequeHalfedge& h) { return h.origin != nullptr; });
      if (end != WalkEnd::Closed) {
        // A usable normal has length one, so a shorter one marks a face without a clear plane. The
        // face is recorded but keeps its status.
        ok = false;
      } else if (loop_normal(*f.first).length() < 0.99) {
        degenerate_faces.insert(static_cast<int>(i));
      }
    }
    face_status[i] = ok ? Valid : Invalid;
  }
}

void TriangleMeshValidator::check_surfaces() {
  if (!check_surface_faces) {
    surface_status.clear();
    return;
  }
  surface_status.assign(mesh.m_surfaces.size(), Undecided);
  for (const BrepSurfaceData& s : mesh.m_surfaces) {
    const int b = s.index;
    // The slot is chosen by the surface's stored index, not its place in the list. With two
    // surfaces that both store index 0, the first decides slot 0 and slot 1 stays Undecided, so
    // all_elements_valid fails.
    if (!in_range(b, surface_status.size())) continue;
    if (surface_status[static_cast<std::size_t>(b)] != Undecided) continue;
    bool ok = true;
    for (int face_id : s.faces) {
      // The status comes first because Valid also proves that the id is in range for m_faces. A
      // deleted face still listed by the surface makes the surface invalid.
      ok = status_of(face_status, face_id) == Valid &&
           mesh.m_faces[static_cast<std::size_t>(face_id)].surface == b;
      if (!ok) break;
    }
    surface_status[static_cast<std::size_t>(b)] = ok ? Valid : Invalid;
  }
}

bool TriangleMeshValidator::all_elements_valid() const {
  return all_valid_or_deleted(vertex_status) && all_valid_or_deleted(halfedge_status) &&
         all_valid_or_deleted(face_status) && all_valid_or_deleted(surface_status);
}

// Reads the stored statuses, so it gives an empty set before check_halfedges has run.
std::set<int> TriangleMeshValidator::boundary_halfedges() const {
  std::set<int> ids;
  for (std::size_t i = 0; i < halfedge_status.size(); ++i) {
    if (halfedge_status[i] == Valid && mesh.m_halfedges[i].twin == nullptr) {
      ids.insert(static_cast<int>(i));
    }
  }
  return ids;
}

void TriangleMeshValidator::run_element_checks() {
  check_vertices();
  check_halfedges();
  check_faces();
  check_surfaces();
}

bool TriangleMeshValidator::ValidTriangleMesh_State0() {
  // The options stay on after the call, whatever the caller had set.
  check_vertex_rings = true;
  check_surface_faces = true;
  run_element_checks();
  if (!all_elements_valid()) return false;
  for (std::size_t i = 0; i < mesh.m_faces.size(); ++i) {
    if (face_status[i] != Valid) continue;
    // A valid face has a valid first half-edge, so its next and prev exist.
    const DequeHalfedge* first = mesh.m_faces[i].first;
    const DequeHalfedge* third = first->next->next;
    // Three steps must close the loop: in a quad, third->next is the fourth half-edge and the mesh
    // is refused.
    if (third == nullptr || third->next != first) return false;
  }
  return true;
}

bool TriangleMeshValidator::ValidTriangleMesh_State1(bool print) {
  if (print) std::cout << "Validating TriangleMesh_State1: ";
  // Must come first, since it fills the statuses and the two sets that are read below. r never
  // returns to true, so after a failure the later labels are printed as well; the first label
  // printed names the check that failed.
  bool r = ValidTriangleMesh_State0();
  if (print && !r) std::cout << "\tTriangleOnlyMesh";
  r = r && boundary_halfedges().empty();
  if (print && !r) std::cout << "\tNoBoundary";
  r = r && same_vertex_edges.empty();
  if (print && !r) std::cout << "\tNoDegeneratedEdge";
  r = r && degenerate_faces.empty();
  if (print && !r) std::cout << "\tNoDegeneratedFace";
  if (print) std::cout << (r ? "passed.\n" : "failed.\n") << std::flush;
  return r;
}

namespace MeshRepair {

// Runs the element checks only: triangles, boundary and degenerate elements are not asked about,
// unlike in ValidTriangleMesh_State1.
bool validate_state1(const DequeMesh& mesh, bool check_vertex_rings, bool check_surface_faces) {
  TriangleMeshValidator validator(mesh);
  validator.check_vertex_rings = check_vertex_rings;
  validator.check_surface_faces = check_surface_faces;
  validator.check_vertices();
  validator.check_halfedges();
  validator.check_faces();
  validator.check_surfaces();
  return validator.all_elements_valid();
}

}  // namespace MeshRepair

}  // namespace KestGeometry
