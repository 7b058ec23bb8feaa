#include "KestGeometry/src/DequeMesh/Building/CombinationPreparation.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/BlockWalk.h"
#include "foundation/memory/RecyclingAllocator.h"
#include "foundation/threads/ParallelFor.h"

namespace KestGeometry {

namespace {

// Fewer new frames are made on the calling thread only.
constexpr std::size_t kFramesSideBySide = 1024;

// A frame (coordinate frame only) for every cylinder surface that has none. A frame reads the
// mesh and its own surface alone, so many are entered first, in ascending index as one
// after another would enter them, and then made in their places on all threads.
void add_missing_cylinder_frames(DequeMesh& mesh) {
  SurfaceFrameMap& frames = mesh.m_surface_frames;
  KestUtil::RecycledVector<int> wanted;
  auto known = frames.begin();
  for (std::size_t i = 0; i < mesh.m_surfaces.size(); ++i) {
    if (mesh.m_surfaces[i].type != Cylinder) continue;
    const int index = static_cast<int>(i);
    while (known != frames.end() && known->first < index) ++known;
    if (known == frames.end() || known->first != index) wanted.push_back(index);
  }
  if (wanted.size() < kFramesSideBySide || !KestUtil::parallel_region_has_team()) {
    for (const int index : wanted) mesh.add_surface_frame_marked(index);
    return;
  }
  // The places are taken in the map's own nodes, so that no list of frames is made beside it.
  KestUtil::RecycledVector<SurfaceFrame*> places(wanted.size(), nullptr);
  auto at = frames.begin();
  for (std::size_t n = 0; n < wanted.size(); ++n) {
    while (at != frames.end() && at->first < wanted[n]) ++at;
    places[n] = &frames.emplace_hint(at, wanted[n], SurfaceFrame())->second;
  }
  KestUtil::dynamic_for(static_cast<std::ptrdiff_t>(wanted.size()), 512, true,
                        [&](std::ptrdiff_t k) {
                          const auto n = static_cast<std::size_t>(k);
                          *places[n] = SurfaceFrame(mesh, wanted[n], 2);
                        });
}

}  // namespace

int prepare_cylinder_surfaces(DequeMesh& mesh) {
  mesh.demote_marked_cylinders();
  if (!mesh.check_cylinder_surfaces()) return 1;
  // Framing adds no surface.
  add_missing_cylinder_frames(mesh);
  if (!mesh.process_cylinder_regions() || !mesh.cut_all_cylinder_levels() ||
      !mesh.process_cylinder_regions() || !mesh.resolve_inconsistent_generators() ||
      !mesh.detach_tiny_cylinder_triangles()) {
    return -1;
  }
  mesh.update_cylinder_face_normals();
  return 0;
}

int prepare_for_combination(DequeMesh& mesh) {
  mesh.delete_orphan_faces();
  if (!mesh.collapse_short_edges()) return -1;
  if (const int r = prepare_cylinder_surfaces(mesh); r != 0) return r;
  if (!mesh.collapse_short_edges()) return -1;
  if (mesh.m_deleted_halfedges.empty() && mesh.m_deleted_faces.empty() &&
      !mesh.m_deleted_vertices.empty()) {
    return 0;
  }
  remove_two_edge_faces(mesh);
  return mesh.internal_consolidation(1, 1) != 0 ? -1 : 0;
}

namespace {

// Meshes of fewer faces are told their two-edge faces on the calling thread only.
constexpr std::size_t kTwoEdgeTestsSideBySide = 8192;

// Whether f is a live face whose outer loop is two half-edges long. Reads only.
bool is_two_edge_face(const DequeMesh& mesh, const DequeFace& f) {
  if (mesh.is_face_deleted(&f)) return false;
  const DequeHalfedge* p = f.first;
  return p != nullptr && p->next != nullptr && p->next->next == p;
}

void remove_two_edge_face_at(DequeMesh& mesh, DequeFace& f) {
  DequeHalfedge* p = f.first;
  DequeHalfedge* n = p->next;
  mesh.remove_face(&f);
  mesh.remove_halfedge(p);
  mesh.remove_halfedge(n);
  DequeHalfedge* a = p->twin;
  DequeHalfedge* b = n->twin;
  if (a != nullptr) a->twin = b;
  if (b != nullptr) b->twin = a;
}

}  // namespace

void remove_two_edge_faces(DequeMesh& mesh) {
  // A removal deletes its own face and its two half-edges and joins their twins: no other
  // face's test reads what it changes. A large mesh's faces are therefore told on all threads
  // first and removed after in deque order.
  const std::size_t count = mesh.m_faces.size();
  if (count >= kTwoEdgeTestsSideBySide && KestUtil::parallel_region_has_team()) {
    KestUtil::RecycledVector<std::uint8_t> two_edge(count, 0);
    KestUtil::dynamic_for(static_cast<std::ptrdiff_t>(count), 8192, true, [&](std::ptrdiff_t k) {
      const auto i = static_cast<std::size_t>(k);
      two_edge[i] = is_two_edge_face(mesh, mesh.m_faces[i]) ? 1 : 0;
    });
    for (std::size_t k = 0; k < count; ++k) {
      if (two_edge[k] != 0) remove_two_edge_face_at(mesh, mesh.m_faces[k]);
    }
    return;
  }
  for_each_in_blocks(mesh.m_faces, [&](DequeFace& f) {
    if (is_two_edge_face(mesh, f)) remove_two_edge_face_at(mesh, f);
  });
}

}  // namespace KestGeometry
