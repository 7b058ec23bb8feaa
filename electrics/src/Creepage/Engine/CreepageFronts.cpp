// Fronts of the propagation: emission from a settled conductor's rim, the walk of a front to
// the edge where it leaves its face, the arrivals on conductor edges met there and the window
// that carries the front on into the next face.

#include <algorithm>
#include <cmath>
#include <limits>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Creepage/Graph/CreepageFace.h"
#include "electrics/src/Domains/Domain.h"

namespace KestElectrics {

namespace {

using KestGeometry::Vec3;

// Rays of a straight emission along an edge of length `length`: one per 0.3 resolution,
// at least one, bounded so that a tiny or missing resolution cannot flood the queue.
constexpr double kMaxEmissionRays = 100000.0;

}  // namespace

double face_distance_factor(const CreepageParameters& parameters, int face) {
  if (parameters.factor_classes == nullptr || face < 0) return 1.0;
  const std::vector<std::uint32_t>& classes = parameters.factor_classes->faces;
  if (static_cast<std::size_t>(face) >= classes.size()) return 1.0;
  return parameters.factor_of_class(classes[static_cast<std::size_t>(face)]);
}

int emission_ray_count(double length, double resolution) {
  if (!(length > 0.0)) return 0;
  const double step = 0.3 * resolution;
  if (!(step > 0.0) || !std::isfinite(step)) return 1;
  const double c = std::ceil(length / step);
  return static_cast<int>(std::clamp(c, 1.0, kMaxEmissionRays));
}

bool is_excluded_from_creepage(const KestGeometry::KestMesh& mesh,
                               const KestGeometry::kest_Face& face, bool board_mode) {
  if (!face.has_partner()) return false;
  if (face.partner < 0 || static_cast<std::size_t>(face.partner) >= mesh.m_faces.size())
    return false;
  const KestGeometry::kest_Face& other = mesh.m_faces[static_cast<std::size_t>(face.partner)];
  if (other.attribute < 1) return true;
  if (!board_mode) return false;
  const auto board_part = [&mesh](int part) {
    if (part < 0 || static_cast<std::size_t>(part) >= mesh.m_parts.size()) return false;
    const int type = static_cast<int>(mesh.m_parts[static_cast<std::size_t>(part)].type);
    return type == 5 || type == 7;
  };
  return board_part(face.part) && board_part(other.part);
}

void CreepageImpl::launch_entity_fronts(int entity, double distance) {
  if (entity < 0 || static_cast<std::size_t>(entity) >= m_state.terminals().size()) return;
  // Copied: tracing may add records to the graph but never changes the seeds.
  const std::set<int> seeds = m_state.terminal(entity).seed_halfedges();
  for (const int id : seeds) {
    if (cancelled()) return;
    emit_from_conductor_edge(m_state.edge(id), distance);
  }
}

void CreepageImpl::emit_from_conductor_edge(const CreepageEdge& edge, double distance) {
  const KestGeometry::kest_Halfedge& h = *edge.half_edge();
  const double remaining = m_parameters.maximum_distance - distance;
  if (!m_state.segment_near_reachable_entity(edge.start(), edge.end_point(), remaining,
                                             m_parameters.maximum_distance)) {
    return;
  }
  if (!m_domain->intersects_edge(h)) return;
  const int c = emission_ray_count(edge.length(), m_parameters.creepage_error);
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  for (int i = 1; i <= c; ++i) {
    const double t = static_cast<double>(i) / (c + 1);
    const Vec3 p = h.point_at(t);
    if (!m_domain->contains_point(p)) continue;
    const PathPoint* anchor =
        m_state.path_points().make_anchor(SurfacePoint::on_edge(mesh, h.twin->id, p), nullptr);
    trace_front(CreepageFront::from_half_edge_parameter(h, t, 0.0), distance, anchor);
  }
}

bool CreepageImpl::exit_edge_arrivals(const CreepageEdge& edge, const Vec3& exit_point,
                                      const CreepageFront& front, double travel, double cap,
                                      double distance, double cosine, const PathPoint* path) {
  if (edge.adjacent_nets().empty()) return false;
  const double f = face_distance_factor(m_parameters, front.face->id);
  const double limit = travel < 0.015 ? 0.5 : 0.1;
  if (travel < cap && std::fabs(cosine) < limit) {
    const SurfacePoint at =
        SurfacePoint::on_edge(m_state.mesh(), edge.half_edge()->twin->id, exit_point);
    for (const int net : edge.adjacent_nets()) {
      register_arrival(net, f * travel + distance, path, at, nullptr);
    }
  }
  return true;
}

void CreepageImpl::carry_front_to_exit(const CreepageFront& front, double distance,
                                       const PathPoint* path, double /*reach*/) {
  if (front.face == nullptr || distance < 0.0) return;
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const FaceExit exit =
      m_state.face(front.face->id)
          .frame()
          .exit(front.origin, front.direction, front.halfedge, front.edge_parameter, mesh);
  if (exit.kind != 0 || exit.half_edge == nullptr || !(exit.distance >= 1e-10)) return;

  const KestGeometry::kest_Halfedge& h = *exit.half_edge;
  CreepageEdge& exit_edge = m_state.edge(h.id);
  const double t = exit.fraction;
  const Vec3 q = h.point_at(t);
  const double w = (q - front.origin).length();
  const double reached = face_distance_factor(m_parameters, front.face->id) * w + distance;

  if (exit_edge_arrivals(exit_edge, q, front, w, std::numeric_limits<double>::max(), distance,
                         exit.direction_v, path)) {
    return;
  }
  if (reached > m_parameters.maximum_distance || !m_domain->contains_point(q) ||
      !m_state.near_reachable_entity(q, m_parameters.maximum_distance - reached,
                                     m_parameters.creepage_error)) {
    return;
  }
  if (!m_state.offer_mirrored(exit_edge, t, reached, m_parameters)) return;

  for (const int id : exit_edge.neighbour_half_edges()) {
    CreepageEdge& n = m_state.edge(id);
    for (const int net : n.adjacent_nets()) {
      if (m_state.is_source(net)) continue;
      register_arrival(net, reached, path, SurfacePoint::on_edge(mesh, n.half_edge()->id, q),
                       nullptr);
    }
    if (n.adjacent_nets().empty() && std::fabs(n.length() - exit_edge.length()) <= 1e-5) {
      const double tn = Vec3::dot(exit_edge.direction(), n.direction()) > 0.0 ? t : 1.0 - t;
      m_state.offer_edge_arrival(n, tn, reached, path, m_parameters, nullptr);
    }
  }
  // A front must not turn back over a thin sheet.
  if (Vec3::dot(front.face->normal, h.twin->face->normal) < -0.99999 || w < 1e-5) return;
  m_state.offer_edge_arrival(m_state.edge(h.twin->id), 1.0 - t, reached, path, m_parameters,
                             nullptr);
}

}  // namespace KestElectrics
