/*
 * Keeps a mesh repair object and its two member engines tied to each other and to one mesh while
 * the object is copied, moved, cleared or handed another mesh. The engines are held by value and
 * point back at their owner, so each constructor, and each assignment from another object, ends in
 * adopt_engines; a copied back pointer would otherwise still name the source. The mesh pointer is
 * merely carried over, so a copy refers to its source's mesh until rebind_to is called. That call
 * sets the mesh first and then re-points the fan entries; lists that hold plain ids stay as they
 * are.
 */
#include "KestGeometry/src/Repairing/MeshDoctor.h"

#include <cstddef>
#include <utility>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

void EdgeZipper::clear() {
  m_open_edges.clear();
  m_open_vertices.clear();
  m_spike_vertices.clear();
}

void MultiFoldEdgeResolver::clear() {
  m_three_fold_edges.clear();
  m_four_fold_edges.clear();
  m_high_fold_edges.clear();
  m_two_fold_pairs.clear();
  m_unpaired_halfedges.clear();
  m_resolved_four_fold.clear();
  m_sheet_halfedges.clear();
}

// Matches by id alone, so `mesh` must number its half-edges as the old mesh did. The ids are read
// through the old pointers, which means the old half-edges must still exist during the call.
void MultiFoldEdgeResolver::rebind_to(DequeMesh& mesh) {
  auto rebind = [&mesh](std::vector<FoldFan>& fans) {
    for (FoldFan& fan : fans) {
      // Elements of a multiset are const, so the fan is built anew and swapped in. Inserting at
      // the end hint keeps entries of equal height in their former order.
      FoldFan rebound;
      for (FoldFanEntry entry : fan) {
        const DequeHalfedge* old = entry.halfedge;
        // With 40 half-edges in `mesh`, ids 0 to 39 are found and id 40 gives null. The entry
        // itself stays, so the fan keeps its size.
        const bool valid = old != nullptr && old->id >= 0 &&
                           static_cast<std::size_t>(old->id) < mesh.m_halfedges.size();
        entry.halfedge = valid ? &mesh.m_halfedges[static_cast<std::size_t>(old->id)] : nullptr;
        rebound.insert(rebound.end(), entry);
      }
      fan.swap(rebound);
    }
  };
  rebind(m_three_fold_edges);
  rebind(m_four_fold_edges);
  rebind(m_high_fold_edges);
}

MeshDoctor::MeshDoctor() {
  adopt_engines();
  m_multi_fold_resolver.set_sheet_edges_as_folds(true);
}

MeshDoctor::MeshDoctor(const MeshDoctor& other)
    : m_overfold_regions(other.m_overfold_regions),
      m_overfold_faces(other.m_overfold_faces),
      m_suspect_surfaces(other.m_suspect_surfaces),
      m_rejected_surfaces(other.m_rejected_surfaces),
      m_multi_fold_resolver(other.m_multi_fold_resolver),
      m_edge_zipper(other.m_edge_zipper),
      m_mesh(other.m_mesh),
      open_loop_count(other.open_loop_count),
      loop_closing_failures{other.loop_closing_failures[0], other.loop_closing_failures[1]} {
  adopt_engines();
}

MeshDoctor& MeshDoctor::operator=(const MeshDoctor& other) {
  if (this != &other) {
    m_overfold_regions = other.m_overfold_regions;
    m_overfold_faces = other.m_overfold_faces;
    m_suspect_surfaces = other.m_suspect_surfaces;
    m_rejected_surfaces = other.m_rejected_surfaces;
    m_multi_fold_resolver = other.m_multi_fold_resolver;
    m_edge_zipper = other.m_edge_zipper;
    m_mesh = other.m_mesh;
    open_loop_count = other.open_loop_count;
    loop_closing_failures[0] = other.loop_closing_failures[0];
    loop_closing_failures[1] = other.loop_closing_failures[1];
    adopt_engines();
  }
  return *this;
}

// The mesh pointer and open_loop_count are plain values, so the source still has them after the
// move.
MeshDoctor::MeshDoctor(MeshDoctor&& other) noexcept
    : m_overfold_regions(std::move(other.m_overfold_regions)),
      m_overfold_faces(std::move(other.m_overfold_faces)),
      m_suspect_surfaces(std::move(other.m_suspect_surfaces)),
      m_rejected_surfaces(std::move(other.m_rejected_surfaces)),
      m_multi_fold_resolver(std::move(other.m_multi_fold_resolver)),
      m_edge_zipper(std::move(other.m_edge_zipper)),
      m_mesh(other.m_mesh),
      open_loop_count(other.open_loop_count),
      loop_closing_failures{std::move(other.loop_closing_failures[0]),
                            std::move(other.loop_closing_failures[1])} {
  adopt_engines();
}

MeshDoctor& MeshDoctor::operator=(MeshDoctor&& other) noexcept {
  if (this != &other) {
    m_overfold_regions = std::move(other.m_overfold_regions);
    m_overfold_faces = std::move(other.m_overfold_faces);
    m_suspect_surfaces = std::move(other.m_suspect_surfaces);
    m_rejected_surfaces = std::move(other.m_rejected_surfaces);
    m_multi_fold_resolver = std::move(other.m_multi_fold_resolver);
    m_edge_zipper = std::move(other.m_edge_zipper);
    m_mesh = other.m_mesh;
    open_loop_count = other.open_loop_count;
    loop_closing_failures[0] = std::move(other.loop_closing_failures[0]);
    loop_closing_failures[1] = std::move(other.loop_closing_failures[1]);
    adopt_engines();
  }
  return *this;
}

void MeshDoctor::adopt_engines() {
  m_multi_fold_resolver.m_doctor = this;
  m_edge_zipper.m_doctor = this;
}

// The zipper holds a mesh pointer of its own; setting m_mesh alone would leave it on the previous
// mesh.
void MeshDoctor::set_mesh(DequeMesh* mesh) {
  m_mesh = mesh;
  m_edge_zipper.m_mesh = mesh;
}

// The mesh pointers, open_loop_count and loop_closing_failures survive as well.
void MeshDoctor::reset() {
  m_edge_zipper.clear();
  m_multi_fold_resolver.clear();
  m_overfold_regions.clear();
  m_overfold_faces.clear();
}

void MeshDoctor::rebind_to(DequeMesh& mesh) {
  set_mesh(&mesh);
  m_multi_fold_resolver.rebind_to(mesh);
}

}  // namespace KestGeometry
