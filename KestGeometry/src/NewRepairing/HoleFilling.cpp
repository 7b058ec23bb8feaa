/*
 * Closes a boundary loop by giving it a loop of twins, laying a new face on that loop and cutting
 * the face into triangles along diagonals. repair_loop drives the steps: add_twin_loop, then the
 * triangulation, then fill_loop_with_triangles, which calls add_loop_face once and
 * insert_triangle_by_diagonals for each triangle. The triangulation supplies only vertex ids; the
 * set of known edges, passed from triangle to triangle, decides which sides still have to be cut.
 * When no triangulation is found, the twins are taken out again.
 */
#include "KestGeometry/src/NewRepairing/HoleFilling.h"

#include <iostream>

#include "KestGeometry/src/NewRepairing/PolygonTriangulation.h"
#include "KestGeometry/src/NewRepairing/RepairModules.h"

namespace KestGeometry {

namespace {

constexpr std::size_t kWalkCap = 1000000;
const MeshRepairContext::Color kFillColor{1.0f, 1.0f, 0.2f};

void grow_colors(MeshRepairContext& context, const MeshRepairContext::Color& c) {
  // Only added entries get the colour c; elements that already have a colour keep it.
  context.face_colors.resize(context.mesh.m_faces.size(), c);
  context.halfedge_colors.resize(context.mesh.m_halfedges.size(),
                                 MeshRepairContext::ColorPair{c, c});
}

KestUtil::SmallIdSet& outgoing_set(DequeMesh& mesh, int vertex_id) {
  const auto index = static_cast<std::size_t>(vertex_id);
  if (mesh.m_vertex_outgoing.size() <= index) mesh.m_vertex_outgoing.resize(index + 1);
  return mesh.m_vertex_outgoing[index];
}

// The half-edges of h's loop along next; empty when it does not close within `cap`.
std::vector<DequeHalfedge*> loop_of(DequeHalfedge* h, std::size_t cap) {
  std::vector<DequeHalfedge*> loop;
  DequeHalfedge* s = h;
  do {
    if (s == nullptr || loop.size() >= cap) return {};
    loop.push_back(s);
    s = s->next;
  } while (s != h);
  return loop;
}

// Takes the half-edges out again, leaving their twins on the boundary.
void remove_loop_halfedges(MeshRepairContext& context, const std::vector<DequeHalfedge*>& loop) {
  for (DequeHalfedge* s : loop) {
    context.detach_halfedge(s, true);
    context.remove_halfedge(s);
  }
}

}  // namespace

DequeHalfedge* add_twin_loop(MeshRepairContext& context, const std::vector<DequeHalfedge*>& loop) {
  DequeMesh& mesh = context.mesh;
  // The whole loop is checked before the first copy is made, so a refusal leaves the mesh
  // untouched.
  for (const DequeHalfedge* h : loop) {
    // Only boundary half-edges get a twin; a linked one would lose its partner.
    if (h == nullptr || h->target_vertex() == nullptr || h->twin != nullptr) return nullptr;
  }
  std::vector<DequeHalfedge*> twins;
  twins.reserve(loop.size());
  for (DequeHalfedge* h : loop) {
    DequeHalfedge* t = mesh.copy_halfedge(h->id);
    DequeVertex* start = h->target_vertex();
    t->face = nullptr;
    // The twin runs the other way, so it starts where h ends.
    t->origin = start;
    outgoing_set(mesh, start->id).insert(t->id);
    start->halfedge = t;
    t->twin = h;
    h->twin = t;
    twins.push_back(t);
  }
  const std::size_t n = twins.size();
  for (std::size_t i = 0; i < n; ++i) {
    DequeHalfedge* before = twins[(i + n - 1) % n];
    // The twins are linked in reverse order. For A->B, B->C, C->A the twins are B->A, C->B, A->C,
    // and B->A must be followed by A->C, the twin of the half-edge before it.
    twins[i]->next = before;
    before->prev = twins[i];
  }
  const MeshRepairContext::Color c{1.0f, 0.2f, 0.2f};
  context.halfedge_colors.resize(mesh.m_halfedges.size(), MeshRepairContext::ColorPair{c, c});
  return twins.empty() ? nullptr : twins[0];
}

DequeFace* add_loop_face(MeshRepairContext& context, DequeHalfedge* h, const Vec3& N) {
  DequeMesh& mesh = context.mesh;
  // The new face starts as a copy of the face across h, so h needs a twin that has a face.
  DequeFace* F = mesh.copy_face(h->twin->face->id);
  F->normal = N;
  F->surface_type = Freeform;
  F->inner_loops.clear();
  F->partner = -1;
  BrepSurfaceData surface;
  surface.type = Freeform;
  surface.axis = N;
  surface.faces = {F->id};
  // Taken before the push_back, so the index equals the position the surface gets in the list.
  surface.index = static_cast<int>(mesh.m_surfaces.size());
  surface.attribute = -1;
  // Must come before F->surface is overwritten, because that field still names the surface the
  // copy came from, whose face list must not contain F.
  if (BrepSurfaceData* old = mesh.surface_at(F->surface)) old->faces.erase(F->id);
  F->surface = surface.index;
  mesh.m_surfaces.push_back(std::move(surface));
  F->first = h;
  mesh.assign_loop_to_face(h, F);
  return F;
}

bool insert_triangle_by_diagonals(MeshRepairContext& context, const std::array<int, 3>& triangle,
                                  std::set<EdgeKey>& edges) {
  DequeMesh& mesh = context.mesh;
  for (int k = 0; k < 3; ++k) {
    const int a = triangle[static_cast<std::size_t>(k)];
    const int b = triangle[static_cast<std::size_t>((k + 1) % 3)];
    const EdgeKey key(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b));
    // Loop sides and diagonals already cut are skipped. A loop of four vertices split into two
    // triangles needs a single cut.
    if (edges.count(key) != 0) continue;
    const int u_id = std::min(a, b);
    const int w_id = std::max(a, b);
    if (u_id < 0 || static_cast<std::size_t>(w_id) >= mesh.m_vertices.size()) return false;
    DequeVertex* U = &mesh.m_vertices[static_cast<std::size_t>(u_id)];
    DequeVertex* W = &mesh.m_vertices[static_cast<std::size_t>(w_id)];
    // The search begins at the half-edge stored in U, which fill_loop_with_triangles has set to
    // one on the new loop.
    DequeHalfedge* d = U->halfedge;
    if (d == nullptr) return false;
    bool added = false;
    for (std::size_t turns = 0; !added; ++turns) {
      if (turns > kWalkCap) return false;
      std::size_t steps = 0;
      // Looks through the face loop containing d for a half-edge that leaves W; a diagonal can
      // only join two corners of the same loop.
      for (DequeHalfedge* e = d->next; e != nullptr && e != d; e = e->next) {
        if (++steps > kWalkCap) {
          std::cout << " ERROR! std::endles loop in getting next for " << W->id << std::endl;
          break;
        }
        if (e->origin != W) continue;
        if (e->next != nullptr && e->next->origin != U) {
          // A face loop that does not close cannot be split: the fill gives up.
          if (mesh.add_diagonal(U, d->prev, W, e) == nullptr) return false;
          edges.insert(key);
          added = true;
        } else {
          std::cout << " this cannot happen!!!!!!" << std::endl;
        }
        break;
      }
      if (added) break;
      // The half-edge before d ends at U, so its twin leaves U again in the neighbouring face. A
      // missing twin ends the turn at the boundary, and coming back to the first half-edge means
      // that no face around U contains W; both count as failure.
      d = d->prev != nullptr ? d->prev->twin : nullptr;
      if (d == nullptr) return false;
      if (d == U->halfedge) {
        std::cout << " ERROR could not find a diagonal between vertices " << U->id << " and "
                  << W->id << std::endl;
        return false;
      }
    }
  }
  return true;
}

bool fill_loop_with_triangles(MeshRepairContext& context, DequeHalfedge* h, const Vec3& N,
                              const std::vector<std::array<int, 3>>& triangles) {
  DequeMesh& mesh = context.mesh;
  DequeFace* F = add_loop_face(context, h, N);
  std::set<EdgeKey> edges;
  // The mesh's half-edge count is a sufficient cap, since a loop cannot hold more distinct
  // half-edges than the mesh does.
  for (DequeHalfedge* s : loop_of(h, mesh.m_halfedges.size())) {
    edges.insert(EdgeKey(static_cast<std::uint32_t>(s->origin->id),
                         static_cast<std::uint32_t>(s->next->origin->id)));
    // Cutting starts from each vertex's stored half-edge, so it is pointed at the new face before
    // the first diagonal.
    s->origin->halfedge = s;
  }
  for (const std::array<int, 3>& t : triangles) {
    if (!insert_triangle_by_diagonals(context, t, edges)) {
      // Elements added before the failure need colours too, so the colour lists grow on this path
      // as well.
      grow_colors(context, kFillColor);
      return false;
    }
  }
  // Normals wait until the cuts are done, because the face was created with the caller's N, which
  // repair_loop passes as zero.
  if (const BrepSurfaceData* surface = mesh.surface_at(F->surface)) {
    for (int id : surface->faces) {
      if (DequeFace* face = mesh.face_at(id)) face->update_normal();
    }
  }
  grow_colors(context, kFillColor);
  return true;
}

bool BoundaryLoopRepairHoleFilling::repair_loop(MeshRepairContext& repair_mesh,
                                                BoundaryLoop& loop) {
  DequeMesh& mesh = repair_mesh.mesh;
  std::vector<DequeHalfedge*> boundary;
  for (const BoundaryLoopEntry& entry : loop.entries) {
    // Cleared entries are left out; if none remain, add_twin_loop returns null and the loop is
    // reported as not repaired.
    if (entry.halfedge != nullptr) boundary.push_back(entry.halfedge);
  }
  DequeHalfedge* r = add_twin_loop(repair_mesh, boundary);
  if (r == nullptr) return false;
  const std::vector<PolygonTriangle> triangles =
      triangulate_boundary_loop(r, mesh.m_halfedges.size());
  if (triangles.empty()) {
    remove_loop_halfedges(repair_mesh, loop_of(r, mesh.m_halfedges.size()));
    return false;
  }
  if (fill_loop_with_triangles(repair_mesh, r, Vec3(0.0, 0.0, 0.0), triangles)) return true;
  DequeFace* face = r->face;
  remove_loop_halfedges(repair_mesh, loop_of(r, mesh.m_halfedges.size()));
  if (face != nullptr) {
    face->first = nullptr;
    repair_mesh.remove_face(face);
  }
  return false;
}

}  // namespace KestGeometry
