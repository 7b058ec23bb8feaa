// Straight jumps through air from a settled conductor: from the corners where its plane faces
// meet its cylinder faces down onto conductive faces within the groove width.

#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Creepage/Graph/CreepageFace.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/RayScene/MeshRayScene.h"

namespace KestElectrics {

using KestGeometry::Vec3;

void CreepageImpl::corner_gap_bridges(int entity, double distance) {
  if (!(m_parameters.groove_width >= 1e-20) || !m_voxel_grid.built() || entity < 0 ||
      static_cast<std::size_t>(entity) >= m_nets->nets().size()) {
    return;
  }
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  std::set<int> corners;
  for (const int id : m_nets->nets()[static_cast<std::size_t>(entity)].KestFaces()) {
    if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_faces.size()) continue;
    const KestGeometry::kest_Halfedge* first = mesh.m_faces[static_cast<std::size_t>(id)].halfedge;
    const KestGeometry::kest_Halfedge* h = first;
    int steps = 0;
    do {
      if (h == nullptr || h->origin == nullptr) break;
      corners.insert(h->origin->id);
      h = h->next;
    } while (h != first && ++steps < KestGeometry::kCompactLoopStepLimit);
  }
  for (const int id : corners) {
    if (cancelled()) return;
    CreepageVertex& v = m_state.vertex(id);
    if (v.plane_cylinder_seam()) vertex_gap_bridges(v, distance);
  }
}

void CreepageImpl::vertex_gap_bridges(CreepageVertex& vertex, double distance) {
  const double groove = m_parameters.groove_width;
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const Vec3& p = vertex.position();
  const int vertex_id = vertex.vertex()->id;
  const std::uint32_t kv = vertex_class(vertex_id);
  const VoxelQueryResult near = m_voxel_grid.query_point(p, groove);
  const PathPoint* anchor = nullptr;
  auto start = [&]() {
    if (anchor == nullptr) {
      anchor = m_state.path_points().make_anchor(SurfacePoint::at_vertex(mesh, vertex_id), nullptr);
    }
    return anchor;
  };
  // Conductive faces straight below the corner.
  for (const int id : near.conductive_faces) {
    if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_faces.size()) continue;
    const KestGeometry::kest_Face& mf = mesh.m_faces[static_cast<std::size_t>(id)];
    const int net = mf.net_index();
    if (mf.attribute >= 1 || net < 0 || m_settled_entities.count(net) != 0) continue;
    CreepageFace& face = m_state.face(id);
    const Vec3& n = face.normal();
    const double h = Vec3::dot(p - face.centroid(), n);
    const Vec3 q = p - n * h;
    if (std::fabs(h) < 1e-5) {
      if (face.contains_point(q)) {
        register_arrival(net, distance, start(), SurfacePoint::on_face(mesh, id, q), nullptr);
      }
      continue;
    }
    if (!(h > 0.0 && h <= groove)) continue;
    const std::optional<RayHit> hit = m_scene->intersect(
        p - n * 1e-10, n * -1.0, 0.001f, std::numeric_limits<float>::max());
    if (!hit || hit->face != id) continue;
    register_arrival(net, distance + h * pair_factor(kv, face_class(id)), start(),
                     SurfacePoint::on_face(mesh, id, q), nullptr);
  }
}

}  // namespace KestElectrics
