// Straight jumps through air from a settled conductor: from the corners where its plane faces
// meet its cylinder faces down onto conductive faces within the groove width.

#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Engine/BridgeTests.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Creepage/Graph/CreepageFace.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
#include "electrics/src/Creepage/Propagation/CreepageFront.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/RayScene/MeshRayScene.h"

namespace KestElectrics {

using KestGeometry::Vec3;

namespace {
constexpr double kTwoPi = 6.283185307179586;
}  // namespace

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
  // Insulating planes and cylinders in front of the corner: a ring of fronts where the jump
  // of exactly the groove width lands.
  const VertexRing ring = vertex.primary_ring();
  for (const int id : near.other_faces) {
    if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_faces.size()) continue;
    const KestGeometry::kest_Face& mf = mesh.m_faces[static_cast<std::size_t>(id)];
    if (mf.attribute < 1 || mf.type > KestGeometry::Cylinder) continue;
    CreepageFace& face = m_state.face(id);
    if (vertex.excludes_face(face)) continue;
    bool parallel = false;
    for (const RingSector& sector : ring.sectors) {
      if (sector.half_edge != nullptr &&
          Vec3::dot(sector.half_edge->face->normal, mf.normal) > 0.999) {
        parallel = true;
        break;
      }
    }
    if (parallel) continue;
    bridge_vertex_to_face(vertex, mf, start(),
                          distance + groove * pair_factor(kv, face_class(id)));
  }
  // Conductor edges of other entities: square onto the edge within the groove width.
  for (const int id : near.conductive_edges) {
    if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_halfedges.size()) continue;
    CreepageEdge& g = m_state.edge(id);
    const KestGeometry::kest_Halfedge& h = *g.half_edge();
    const int n1 = h.face->net_index();
    const int n2 = h.twin->face->net_index();
    if (!g.has_adjacent_nets() || n1 == m_current_entity || n2 == m_current_entity ||
        h.face->surface == h.twin->face->surface) {
      continue;
    }
    const double a = Vec3::dot(p - g.start(), g.direction());
    const Vec3 z = g.start() + g.direction() * a;
    const double c = (z - p).length();
    if (c > groove + 1e-10 || a < 0.0 || a > g.length() || !(c > 0.0)) continue;
    const Vec3 l = (z - p) * (1.0 / c);
    if (!g.bridge_direction_allowed(l, 0.2) || !segment_is_free(p, z)) continue;
    register_arrival(std::max(n1, n2), distance + c * pair_factor(kv, halfedge_class(id)),
                     start(), SurfacePoint::on_edge(mesh, id, z), nullptr);
  }
}

void CreepageImpl::bridge_vertex_to_face(CreepageVertex& vertex,
                                         const KestGeometry::kest_Face& face,
                                         const PathPoint* path, double distance) {
  const double groove = m_parameters.groove_width;
  const Vec3& p = vertex.position();
  if (!m_state.near_reachable_entity(p, m_parameters.maximum_distance - distance,
                                     m_parameters.creepage_error) ||
      !m_domain->contains_point(p)) {
    return;
  }
  const std::optional<LandingCircle> circle = landing_circle(p, face, groove);
  if (!circle) return;
  std::vector<const CreepageEdge*> electric;
  for (const RingSector& sector : vertex.primary_ring().sectors) {
    if (sector.half_edge == nullptr) continue;
    const CreepageEdge& e = m_state.edge(sector.half_edge->id);
    if (e.has_adjacent_nets()) electric.push_back(&e);
  }
  const int count = m_parameters.fan_ray_count(kTwoPi, distance);
  if (count < 2) return;
  const double step = kTwoPi / (count - 1);
  for (int i = 0; i < count; ++i) {
    const double theta = i * step;
    const Vec3 r = circle->b1 * std::cos(theta) + circle->b2 * std::sin(theta);
    const Vec3 t = circle->centre + r * circle->radius;
    Vec3 l = t - p;
    const double length = l.length();
    if (!(length <= groove + 1e-5)) continue;
    l = l * (1.0 / length);
    bool leaves_along_conductor = false;
    for (const CreepageEdge* e : electric) {
      if (Vec3::dot(l, e->direction()) > 0.0) leaves_along_conductor = true;
    }
    if (leaves_along_conductor) continue;
    const std::optional<RayHit> hit =
        m_scene->intersect(p, l, 0.001f, static_cast<float>(groove + 0.1));
    if (!hit || hit->face != face.id) continue;
    m_state.events().push_launch(CreepageFront::from_face_point(face, t, r), distance, path);
  }
}

std::optional<LandingCircle> landing_circle(const Vec3& p, const KestGeometry::kest_Face& face,
                                            double radius) {
  const Vec3& n = face.normal;
  const double g = Vec3::dot(p - face.halfedge->origin->position, n);
  if (!(g >= 0.001 && g < radius - 0.001)) return std::nullopt;
  const double m = std::sqrt(radius * radius - g * g);
  if (!(m >= 0.001 && m <= radius - 0.001)) return std::nullopt;
  Vec3 b1 = Vec3::cross(face.halfedge->direction(), n);
  b1.normalize_safe();
  return LandingCircle{p - n * g, m, b1, Vec3::cross(n, b1)};
}

}  // namespace KestElectrics
