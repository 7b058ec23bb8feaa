// The doctor's passes over the compact faces of a part: plane faces fragmented where they
// meet cylinders, faces whose first half-edge went, and planar overfoldings.

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "KestGeometry/src/Repairing/PlanarOverfolding.h"

namespace KestGeometry {
namespace {

constexpr std::size_t kVertexRingCap = 10001;

// The first outgoing half-edge of v whose corner needs fragmenting; null when the ring walk
// ends (back at its start or at the cap) without one.
DequeHalfedge* find_fragmentable_corner(DequeMesh& mesh, DequeVertex& v) {
  DequeHalfedge* found = nullptr;
  walk_ring(v.halfedge, kVertexRingCap, [&](DequeHalfedge& s) {
    if (mesh.is_fragmentable_corner(&s)) {
      found = &s;
      return false;
    }
    return true;
  });
  return found;
}

}  // namespace

bool MeshDoctor::correct_all_plane_cylinder_connections(bool option) {
  DequeMesh& mesh = *m_mesh;
  for (std::size_t i = 0; i < mesh.m_vertices.size(); ++i) {
    if (mesh.is_vertex_id_deleted(static_cast<int>(i))) continue;
    DequeVertex* v = &mesh.m_vertices[i];
    // Every fragmentation zips one spike away; a chain that keeps finding corners after as
    // many steps as the mesh had half-edges is not converging.
    const std::size_t limit = mesh.m_halfedges.size();
    std::size_t steps = 0;
    for (DequeHalfedge* s = find_fragmentable_corner(mesh, *v); s != nullptr;
         s = find_fragmentable_corner(mesh, *v)) {
      if (++steps > limit) return false;
      v = mesh.fragment_face(s, option);
      if (v == nullptr) return false;
    }
  }
  return true;
}

void MeshDoctor::remove_faces_with_deleted_edges() {
  DequeMesh& mesh = *m_mesh;
  const std::size_t count = mesh.m_faces.size();
  for (std::size_t i = 0; i < count; ++i) {
    DequeFace& face = mesh.m_faces[i];
    if (mesh.is_face_deleted(&face) || face.first == nullptr) continue;
    if (mesh.is_halfedge_deleted(face.first)) mesh.remove_face(&face);
  }
}

int MeshDoctor::remove_planar_overfoldings() {
  DequeMesh& mesh = *m_mesh;
  for (std::size_t s = 0; s < mesh.m_surfaces.size(); ++s) {
    const BrepSurfaceData& surface = mesh.m_surfaces[s];
    if (surface.type != Plane || surface.faces.empty()) continue;
    DequeFace* face = mesh.face_at(*surface.faces.begin());
    if (face == nullptr || face->inner_loops.size() >= 2) continue;
    // Every round cuts the face once more; a face that asks for more rounds than the mesh
    // had half-edges is not converging.
    const int result = repeat_until_settled(
        [&] { return remove_face_overfoldings(mesh, *face); }, mesh.m_halfedges.size());
    if (result < 0) return result;
  }
  return 0;
}

}  // namespace KestGeometry
