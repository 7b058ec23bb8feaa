// Straight bridges through air, shorter than the groove width, from the rim of a reached
// entity to the conductors of other entities.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Engine/BridgeLandings.h"
#include "electrics/src/Creepage/Engine/BridgeTests.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Creepage/Graph/CreepageFace.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
#include "electrics/src/Creepage/Propagation/CreepageFront.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Primitives/MeshElementQueries.h"
#include "electrics/src/RayScene/MeshRayScene.h"

namespace KestElectrics {

using KestGeometry::kest_Halfedge;
using KestGeometry::Vec3;

namespace {

// Serves both as the distance a bridge foot keeps from an edge's ends and as the shortest edge
// considered. Feet nearer to an end are left to the vertex loops, which handle corners as points
// of their own.
constexpr double kEndMargin = 0.001;
// Slack for directions that run almost square to a face's `along`: a blocking face refuses a
// direction only if it leans over the face by more than this.
constexpr double kConeTolerance = 1e-4;

ConeFace cone_face(const kest_Halfedge& h, const Vec3& along) {
  // `along` comes from the caller: the in-face normal for an edge's faces, the sector direction
  // for a vertex. Only faces with attribute 0 can block.
  return {along, h.face->normal, h.face->attribute == 0};
}

// Moves to `targets` the vertices of `others` that touch a conductor; sorts both and keeps
// each vertex once: `others` keeps the insulating vertices.
void add_conductor_vertices(std::vector<int>& targets, std::vector<int>& others,
                            CreepageState& state) {
  // Duplicates go before the loop, so each vertex is asked once whether it touches a conductor.
  std::sort(others.begin(), others.end());
  others.erase(std::unique(others.begin(), others.end()), others.end());
  std::vector<int> insulating;
  for (const int id : others) {
    (state.vertex(id).touches_conductor() ? targets : insulating).push_back(id);
  }
  others.swap(insulating);
  // `targets` arrives with repeated origins from the conductive edges and may just have received
  // the same ids again. With targets {5} and others {7, 5, 7}, both conductive, it becomes {5, 5,
  // 7} and then {5, 7}.
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
}

}  // namespace

DirectionCone edge_cone(const KestGeometry::KestMesh& mesh, const CreepageEdge& edge) {
  DirectionCone cone;
  const kest_Halfedge& h = *edge.half_edge();
  // The edge's own two faces always take part, so the edge needs a twin. Coincident edges add
  // their faces below, and the test on ids keeps these two from being entered again.
  cone.push_back(cone_face(h, h.in_face_normal()));
  cone.push_back(cone_face(*h.twin, h.twin->in_face_normal()));
  for (const int id : edge.neighbour_half_edges()) {
    if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_halfedges.size()) continue;
    const kest_Halfedge& k = mesh.m_halfedges[static_cast<std::size_t>(id)];
    if (k.id == h.id || k.id == h.twin->id) continue;
    cone.push_back(cone_face(k, k.in_face_normal()));
  }
  return cone;
}

DirectionCone vertex_cone(const CreepageVertex& vertex) {
  DirectionCone cone;
  for (const RingSector& s : vertex.primary_ring().sectors) {
    if (s.half_edge == nullptr) continue;
    // A sector's half-edge borders two faces, so both are entered with the same direction but
    // their own normals. A ring without half-edges gives an empty cone, which accepts every
    // direction.
    cone.push_back(cone_face(*s.half_edge, s.direction));
    cone.push_back(cone_face(*s.half_edge->twin, s.direction));
  }
  return cone;
}

bool cone_accepts(const DirectionCone& cone, const Vec3& q, double tolerance) {
  // A direction fails in two ways: it rises over a blocking face, or it runs behind every face at
  // once and so into the body. Take a convex edge with faces of normal (0, 0, 1) along (-1, 0, 0)
  // and normal (1, 0, 0) along (0, 0, -1). The direction (-0.7, 0, -0.7) has d = -0.7 and e = 0.7
  // for both and is refused, while (1, 0, 0) passes.
  if (cone.empty()) return true;
  bool below_all = true;
  for (const ConeFace& f : cone) {
    const double e = Vec3::dot(q, f.along);
    const double d = Vec3::dot(q, f.normal);
    if (f.blocking && e > tolerance && d > 0.0) return false;
    if (!(d <= 0.0 && e > 0.0)) below_all = false;
  }
  return !below_all;
}

std::pair<double, double> closest_line_parameters(const Vec3& a1, const Vec3& d1, const Vec3& a2,
                                                  const Vec3& d2) {
  const Vec3 delta = a2 - a1;
  const double a = Vec3::dot(d1, d1);
  const double b = Vec3::dot(d1, d2);
  const double c = Vec3::dot(d2, d2);
  const double e1 = Vec3::dot(d1, delta);
  const double e2 = Vec3::dot(d2, delta);
  // For unit directions r is minus the squared sine of the angle between the lines, so the
  // parallel case takes over below about 0.001 rad. It pins the first parameter to 0 and projects
  // that point onto the second line.
  const double r = b * b - a * c;
  if (std::fabs(r) < 1e-6) return {0.0, b != 0.0 ? -e1 / b : 0.0};
  // Solves for the points where the connecting line is square to both directions. For a1 = (0, 0,
  // 0), d1 = (1, 0, 0), a2 = (3, -2, 1), d2 = (0, 1, 0): r = -1, e1 = 3, e2 = -2, giving
  // parameters 3 and 2, the points (3, 0, 0) and (3, 0, 1).
  return {(b * e2 - c * e1) / r, (a * e2 - b * e1) / r};
}

void CreepageImpl::append_bridge_arrivals(std::vector<BridgeArrival>& result, BridgeEnd& start,
                                          const SurfacePoint& end, double length,
                                          const std::vector<int>& entities, double distance) {
  // The anchor is made for the first bridge that succeeds and kept in `start`, so later bridges
  // from the same end share it and failed attempts cost no path point.
  if (start.path == nullptr) start.path = m_state.path_points().make_anchor(start.point, nullptr);
  // The list is not filtered: if a target net and a source net meet at the landing, both get an
  // arrival.
  for (const int e : entities) result.push_back({e, distance + length, 0.0, {end}, start.path});
}

void CreepageImpl::straight_bridge(std::vector<BridgeArrival>& result, BridgeEnd& start,
                                   const BridgeEnd& target, const std::vector<int>& entities,
                                   double distance) {
  const Vec3& p = start.point.position;
  const Vec3& t = target.point.position;
  const Vec3 v = t - p;
  const double c = v.length();
  // The bare length is held against the groove width; factors do not count here. The negated form
  // also turns away a length that is not a number, and zero length would leave no direction.
  if (!(c > 0.0 && c < m_parameters.groove_width)) return;
  const Vec3 q = v * (1.0 / c);
  // Each cone is asked about the direction leaving its own end, hence the sign change for the
  // target. The cheap cone tests come before the test of the segment against the scene. A null
  // cone sets no limit.
  if (start.cone != nullptr && !cone_accepts(*start.cone, q, kConeTolerance)) return;
  if (target.cone != nullptr && !cone_accepts(*target.cone, q * -1.0, kConeTolerance)) return;
  if (!segment_is_free(p, t, 0.001, 0.001)) return;
  // Only the cost is weighted by the pair factor: a bridge of 0.8 with factor 1.5, begun at
  // distance 3, arrives at 3 + 1.2 = 4.2.
  append_bridge_arrivals(result, start, target.point,
                         c * pair_factor(start.factor_class, target.factor_class), entities,
                         distance);
}

void CreepageImpl::rim_bridges(int entity, double distance) {
  // The negated comparison also rejects a groove width that is not a number. Without a built voxel
  // grid there is nothing to query for neighbours.
  if (!(m_parameters.groove_width >= 1e-20) || !m_voxel_grid.built() || entity < 0 ||
      static_cast<std::size_t>(entity) >= m_state.terminals().size()) {
    return;
  }
  std::vector<BridgeArrival> arrivals;
  // Each bridges_from_ method clears the list before filling it, so handing on right after each
  // call registers every arrival once. Moving this to the end of a loop would lose all but the
  // last batch.
  auto hand_on = [&]() {
    for (const BridgeArrival& a : arrivals) {
      register_arrival(a.entity, a.distance, a.start, a.tail.front(), nullptr);
    }
  };
  // Copied: registering arrivals may settle nothing here, but keeps the loops independent.
  const std::set<int> edges = m_state.terminal(entity).seed_halfedges();
  for (const int id : edges) {
    if (cancelled()) return;
    const CreepageEdge& edge = m_state.edge(id);
    // Elements outside the domain start no bridge; corners are tested in the same way further
    // down.
    if (!m_domain->intersects_edge(*edge.half_edge())) continue;
    bridges_from_edge(arrivals, edge, distance);
    hand_on();
    plane_net_bridges(edge, distance);
  }
  if (entity < static_cast<int>(m_nets->nets().size())) {
    for (const int id : m_nets->nets()[static_cast<std::size_t>(entity)].KestFaces()) {
      if (cancelled()) return;
      if (id < 0 || static_cast<std::size_t>(id) >= m_state.mesh().m_faces.size()) continue;
      bridges_from_face(arrivals, m_state.face(id), distance);
      hand_on();
    }
  }
  const std::map<int, SeedRange> corners = m_state.terminal(entity).seed_vertices();
  for (const auto& [id, range] : corners) {
    if (cancelled()) return;
    CreepageVertex& vertex = m_state.vertex(id);
    if (!m_domain->contains_point(vertex.position())) continue;
    bridges_from_vertex(arrivals, vertex, distance);
    hand_on();
  }
}

namespace {

bool has_target_entity(const std::vector<int>& nets, const CreepageState& state) {
  // A negative id stands for no net and does not count, nor does an entity that is already a
  // source.
  return std::any_of(nets.begin(), nets.end(),
                     [&](int e) { return e >= 0 && !state.is_source(e); });
}

// The conductive edge `id` when a bridge may end on it: convex, not too short, next to a
// target net and not the twin of one `seen`; else null. Adds its origin to `vertices`.
const CreepageEdge* bridge_target_edge(CreepageState& state, int id, std::set<int>& seen,
                                       std::vector<int>& vertices) {
  if (id < 0 || static_cast<std::size_t>(id) >= state.mesh().m_halfedges.size()) return nullptr;
  const CreepageEdge& ce = state.edge(id);
  // The origin is recorded before any of the tests, so corners of edges that are too short, not
  // convex or already seen still reach the caller's vertex loop.
  vertices.push_back(ce.half_edge()->origin->id);
  if (seen.count(id) != 0) return nullptr;
  // Marks the twin and not the edge itself, so the same geometric edge is not tried again from its
  // other side. This holds even if the edge fails the tests below.
  seen.insert(ce.half_edge()->twin->id);
  if (!ce.is_convex() || ce.length() < kEndMargin) return nullptr;
  if (!has_target_entity(ce.adjacent_nets(), state)) return nullptr;
  return &ce;
}

}  // namespace

void CreepageImpl::bridges_from_edge(std::vector<BridgeArrival>& result, const CreepageEdge& edge,
                                     double distance) {
  result.clear();
  const double s = m_parameters.groove_width;
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const Vec3& a = edge.start();
  const Vec3& u = edge.direction();
  const double length = edge.length();
  const DirectionCone cone = edge_cone(mesh, edge);
  const std::uint32_t k = halfedge_class(edge.half_edge()->id);
  const int source_halfedge = edge.half_edge()->id;
  const VoxelQueryResult near = m_voxel_grid.query_edge_band(mesh, source_halfedge, s);

  auto try_bridge = [&](double t, const BridgeEnd& target, const std::vector<int>& entities) {
    const Vec3 p = a + u * t;
    // The start point moves with t, so each attempt has its own end and, if it succeeds, its own
    // anchor.
    BridgeEnd start{SurfacePoint::on_edge(mesh, source_halfedge, p), &cone, k};
    straight_bridge(result, start, target, entities, distance);
  };

  for (const int id : bridge_target_faces(near, true)) {
    // Judged by a bridge of full groove width: with factor 1, groove width 1 and distance 9.5, a
    // maximum of 10 skips the face.
    if (pair_factor(k, face_class(id)) * s + distance > m_parameters.maximum_distance) continue;
    edge_to_face_bridges(edge, cone, m_state.face(id), distance);
  }
  std::set<int> seen;
  std::vector<int> v1;
  std::vector<int> v2;
  for (const int id : near.conductive_edges) {
    const CreepageEdge* found = bridge_target_edge(m_state, id, seen, v1);
    if (found == nullptr) continue;
    const CreepageEdge& ce = *found;
    const std::vector<int>& nets = ce.adjacent_nets();
    const auto [t, m] = closest_line_parameters(a, u, ce.start(), ce.direction());
    // Both feet must lie inside their edges. Nearly parallel edges drop out here too, since
    // closest_line_parameters answers 0 for t in that case.
    if (!(t > kEndMargin && t < length - kEndMargin && m > kEndMargin &&
          m < ce.length() - kEndMargin)) {
      continue;
    }
    const DirectionCone target_cone = edge_cone(mesh, ce);
    try_bridge(t,
               {SurfacePoint::on_edge(mesh, id, ce.point_at_distance(m)), &target_cone,
                halfedge_class(id)},
               nets);
  }
  // Edges without a conductor cannot be a final landing but may carry a path further, so they go
  // to edge_to_edge_bridges. `seen` is shared with the loop above, which leaves out twins of
  // conductive edges.
  for (const int id : near.other_edges) {
    if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_halfedges.size()) continue;
    v2.push_back(mesh.m_halfedges[static_cast<std::size_t>(id)].origin->id);
    if (seen.count(id) != 0) continue;
    const CreepageEdge& ce = m_state.edge(id);
    seen.insert(ce.half_edge()->twin->id);
    if (ce.is_convex() && ce.length() >= kEndMargin) {
      edge_to_edge_bridges(edge, cone, ce, distance);
    }
  }
  // Needs both edge loops to be finished, as they collect the corners. Afterwards v1 holds the
  // corners touching a conductor and v2 the insulating ones.
  add_conductor_vertices(v1, v2, m_state);
  for (const int id : v2) {
    CreepageVertex& cv = m_state.vertex(id);
    // Parameter of the corner's foot on the edge, the nearest start for a bridge to it.
    const double t = Vec3::dot(cv.position() - a, u);
    if (!(t > kEndMargin && t < length - kEndMargin)) continue;
    BridgeEnd start{SurfacePoint::on_edge(mesh, source_halfedge, a + u * t), &cone, k};
    vertex_landing(start, cv, distance);
  }
  for (const int id : v1) {
    CreepageVertex& cv = m_state.vertex(id);
    const std::vector<int> nets = cv.adjacent_nets();
    if (!has_target_entity(nets, m_state)) continue;
    const double t = Vec3::dot(cv.position() - a, u);
    if (!(t > kEndMargin && t < length - kEndMargin)) continue;
    const DirectionCone target_cone = vertex_cone(cv);
    try_bridge(t, {SurfacePoint::at_vertex(mesh, id), &target_cone, vertex_class(id)}, nets);
  }
}

void CreepageImpl::bridges_from_face(std::vector<BridgeArrival>& result, CreepageFace& face,
                                     double distance) {
  result.clear();
  const double s = m_parameters.groove_width;
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const int face_id = face.face()->id;
  const Vec3& n = face.normal();
  const Vec3& o = face.face()->halfedge->origin->position;
  const std::uint32_t k = face_class(face_id);
  const VoxelQueryResult near = m_voxel_grid.query_box(face.bounding_box(), s);
  for (const int id : bridge_target_faces(near, false)) {
    if (pair_factor(k, face_class(id)) * s + distance > m_parameters.maximum_distance) continue;
    face_to_face_bridges(face, m_state.face(id), distance);
  }
  std::vector<int> v1;
  std::vector<int> v2;
  std::set<int> seen;
  // No bridge from a face ends inside a conductive edge here. The loop only gathers the corners
  // and marks the twins, so that the next loop passes over them.
  for (const int id : near.conductive_edges) {
    if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_halfedges.size()) continue;
    v1.push_back(mesh.m_halfedges[static_cast<std::size_t>(id)].origin->id);
    if (seen.count(id) == 0) seen.insert(mesh.m_halfedges[static_cast<std::size_t>(id)].twin->id);
  }
  for (const int id : near.other_edges) {
    if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_halfedges.size()) continue;
    v2.push_back(mesh.m_halfedges[static_cast<std::size_t>(id)].origin->id);
    if (seen.count(id) != 0) continue;
    const CreepageEdge& ce = m_state.edge(id);
    seen.insert(ce.half_edge()->twin->id);
    if (ce.is_convex() && ce.length() >= kEndMargin) face_to_edge_bridges(face, ce, distance);
  }
  add_conductor_vertices(v1, v2, m_state);
  for (const int id : v2) {
    CreepageVertex& cv = m_state.vertex(id);
    const Vec3& t = cv.position();
    // The start is the corner's foot on the face's plane: with n = (0, 0, 1), a plane at z = 2 and
    // a corner at z = 2.5, the product is 0.5 and the foot lies at z = 2. Whether the foot is
    // within the outline is not tested here.
    BridgeEnd start{SurfacePoint::on_face(mesh, face_id, t - n * Vec3::dot(t - o, n)), nullptr, k,
                    nullptr, face.face()};
    vertex_landing(start, cv, distance);
  }
  for (const int id : v1) {
    CreepageVertex& cv = m_state.vertex(id);
    const std::vector<int> nets = cv.adjacent_nets();
    if (!has_target_entity(nets, m_state)) continue;
    // From the corner's foot on the face's plane, leaving on the face's front side.
    const Vec3& t = cv.position();
    const Vec3 p = t - n * Vec3::dot(t - o, n);
    const Vec3 v = t - p;
    const double c = v.length();
    if (!(c > 0.0 && c < s)) continue;
    const Vec3 q = v * (1.0 / c);
    // q is either n or its opposite, so this leaves out corners behind the face.
    if (Vec3::dot(q, n) < 0.0) continue;
    const DirectionCone target_cone = vertex_cone(cv);
    if (!cone_accepts(target_cone, q * -1.0, kConeTolerance)) continue;
    // Seen from the corner, the face itself is met first.
    const std::optional<RayHit> hit =
        m_scene->intersect(t, q * -1.0, 0.001f, static_cast<float>(c + 0.1));
    // The foot was computed on the unbounded plane, so a ray that misses the face, or meets
    // another first, drops the corner. The segment is shortened by 1e-4 at both ends to keep its
    // end points off the surfaces they lie on.
    if (!hit || hit->face != face_id || segment_in_body(p + q * 1e-4, t - q * 1e-4)) continue;
    BridgeEnd start{SurfacePoint::on_face(mesh, face_id, p), nullptr, k};
    append_bridge_arrivals(result, start, SurfacePoint::at_vertex(mesh, id),
                           c * pair_factor(k, vertex_class(id)), nets, distance);
  }
}

void CreepageImpl::bridges_from_vertex(std::vector<BridgeArrival>& result, CreepageVertex& vertex,
                                       double distance) {
  result.clear();
  const double s = m_parameters.groove_width;
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const Vec3& p = vertex.position();
  const int vertex_id = vertex.vertex()->id;
  const DirectionCone cone = vertex_cone(vertex);
  // One start serves every bridge from this corner, so the anchor made by the first success is
  // reused by the later ones.
  BridgeEnd start{SurfacePoint::at_vertex(mesh, vertex_id), &cone, vertex_class(vertex_id)};
  const VoxelQueryResult near = m_voxel_grid.query_point(p, s);

  // Conductive faces of other entities: straight down onto their plane.
  std::set<int> skipped_surfaces;
  for (const int id : near.conductive_faces) {
    if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_faces.size()) continue;
    const KestGeometry::kest_Face& f = mesh.m_faces[static_cast<std::size_t>(id)];
    // Once a face of a surface turns out to have no net or a source net, the remaining faces of
    // that surface are skipped unseen. Faces without a surface index are judged one by one.
    if (f.surface >= 0 && skipped_surfaces.count(f.surface) != 0) continue;
    const int owner = f.net_index();
    if (owner < 0 || m_state.is_source(owner)) {
      if (f.surface >= 0) skipped_surfaces.insert(f.surface);
      continue;
    }
    // Signed height of the corner over the face's plane. At h = 0.3 the foot lies 0.3 against the
    // normal and q is the reversed normal; a corner behind the plane gives q along the normal and
    // is refused below.
    const double h = Vec3::dot(p - f.halfedge->origin->position, f.normal);
    const Vec3 foot = p - f.normal * h;
    const Vec3 v = foot - p;
    const double c = v.length();
    if (!(c > 0.0 && c < s)) continue;
    const Vec3 q = v * (1.0 / c);
    if (!cone_accepts(cone, q, kConeTolerance) || Vec3::dot(q, f.normal) > 0.0) continue;
    // The face itself must be what the bridge meets first.
    const std::optional<RayHit> hit =
        m_scene->intersect(p, q, 0.001f, static_cast<float>(c + 0.1));
    // Confirms that the foot is on this face and that nothing stands in between; the ray reaches
    // 0.1 beyond the foot so that a hit at length c is within its range.
    if (!hit || hit->face != id) continue;
    if (segment_in_body(p + q * 1e-4, foot - q * 1e-4)) continue;
    append_bridge_arrivals(result, start, SurfacePoint::on_face(mesh, id, foot),
                           c * pair_factor(start.factor_class, face_class(id)), {owner},
                           distance);
  }

  for (const int id : bridge_target_faces(near, false)) {
    if (pair_factor(start.factor_class, face_class(id)) * s + distance >
        m_parameters.maximum_distance) {
      continue;
    }
    vertex_to_face_bridges(start, vertex, m_state.face(id), distance);
  }
  std::set<int> seen;
  std::vector<int> v1;
  std::vector<int> v2;
  for (const int id : near.conductive_edges) {
    const CreepageEdge* found = bridge_target_edge(m_state, id, seen, v1);
    if (found == nullptr) continue;
    const CreepageEdge& ce = *found;
    const std::vector<int>& nets = ce.adjacent_nets();
    // The corner's foot on the target edge. Feet near the ends are skipped, as the ends come up as
    // vertices in the last loop.
    const double t = Vec3::dot(p - ce.start(), ce.direction());
    if (!(t > kEndMargin && t < ce.length() - kEndMargin)) continue;
    const DirectionCone target_cone = edge_cone(mesh, ce);
    straight_bridge(result, start,
                    {SurfacePoint::on_edge(mesh, id, ce.point_at_distance(t)), &target_cone,
                     halfedge_class(id)},
                    nets, distance);
  }
  for (const int id : near.other_edges) {
    if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_halfedges.size()) continue;
    v2.push_back(mesh.m_halfedges[static_cast<std::size_t>(id)].origin->id);
    if (seen.count(id) != 0) continue;
    const CreepageEdge& ce = m_state.edge(id);
    seen.insert(ce.half_edge()->twin->id);
    if (ce.is_convex() && ce.length() >= kEndMargin) vertex_to_edge_bridges(start, ce, distance);
  }
  add_conductor_vertices(v1, v2, m_state);
  for (const int id : v2) {
    // The query around the corner can return its own edges, and with them the corner itself.
    if (id != vertex_id) vertex_landing(start, m_state.vertex(id), distance);
  }
  for (const int id : v1) {
    if (id == vertex_id) continue;
    CreepageVertex& cv = m_state.vertex(id);
    const std::vector<int> nets = cv.adjacent_nets();
    if (!has_target_entity(nets, m_state)) continue;
    const DirectionCone target_cone = vertex_cone(cv);
    straight_bridge(result, start,
                    {SurfacePoint::at_vertex(mesh, id), &target_cone, vertex_class(id)}, nets,
                    distance);
  }
}

void CreepageImpl::parallel_edge_landings(const CreepageEdge& edge, const DirectionCone& cone,
                                          const CreepageEdge& target, double distance) {
  const double s = m_parameters.groove_width;
  const Vec3& a = edge.start();
  const Vec3& u = edge.direction();
  const double length = edge.length();
  const Vec3& c0 = target.start();
  const Vec3& w = target.direction();
  const double lc = target.length();
  // Edges up to about 2.5 degrees apart count as parallel, in either sense of direction. The error
  // must be positive because it sets the number of pieces below.
  if (std::fabs(Vec3::dot(u, w)) < 0.999 || !(m_parameters.creepage_error > 0.0)) return;
  const double l = Vec3::dot(c0 - a, u);
  // Offset from the source line to the target's start, square to the source edge. Its length g is
  // the gap: below 0.02 or beyond the groove width plus 0.001 there is no landing.
  Vec3 q = c0 - (a + u * l);
  const double g = q.length();
  if (g > s + 0.001 || !(g >= 0.02)) return;
  q = q * (1.0 / g);
  if (!cone_accepts(cone, q, 0.0)) return;
  const KestGeometry::kest_Halfedge& h = *target.half_edge();
  // At a gap of full groove width the path may go on over both target faces. For a narrower gap
  // only faces not turned towards the source qualify: with q = (1, 0, 0), a top face of normal (0,
  // 0, 1) gives 0 and passes, a wall of normal (-1, 0, 0) gives -1 and does not.
  const bool full = g > s - 0.001;
  const bool on_a = Vec3::dot(q, h.face->normal) > -0.02;
  const bool on_b = Vec3::dot(q, h.twin->face->normal) > -0.02;
  if (!full && !on_a && !on_b) return;
  // The stretch of the source edge beside the target edge.
  double from = std::max(0.0, std::min(l, Vec3::dot(target.end_point() - a, u)));
  // The target may run against the source, so its two end parameters are ordered by min and max
  // and then cut to the source edge. With length 10, l = 12 and the other end at 4, the stretch is
  // 4 to 10.
  double to = std::min(length, std::max(l, Vec3::dot(target.end_point() - a, u)));
  if (!(to - from > 0.0)) return;
  const int pieces = bridge_piece_count(to - from, m_parameters.creepage_error);
  const double step = (to - from) / pieces;
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const double f = pair_factor(halfedge_class(edge.half_edge()->id), halfedge_class(h.id));
  // Only inner division points launch a bridge: 4 to 10 in 3 pieces has step 2 and starts at 6 and
  // 8. A single piece launches nothing.
  for (int i = 1; i < pieces; ++i) {
    const double x = from + i * step;
    if (!(x > kEndMargin && x < length - kEndMargin)) continue;
    const Vec3 d = a + u * x;
    // Foot of the start point on the target line. As the edges may diverge slightly, the bridge is
    // measured anew for each point instead of using g.
    const double y = Vec3::dot(d - c0, w);
    if (!(y > 0.0 && y < lc)) continue;
    const Vec3 t = c0 + w * y;
    Vec3 p = t - d;
    const double len = p.length();
    if (!(len > 0.0)) continue;
    p = p * (1.0 / len);
    if (!segment_is_free(d, t, 0.001, 0.001)) continue;
    // Made by the first front that is launched and shared with the second, so both faces continue
    // from one anchor.
    const PathPoint* start = nullptr;
    auto push_on = [&](const KestGeometry::kest_Halfedge& k, double parameter) {
      const Vec3& n = k.face->normal;
      Vec3 dir = k.in_face_normal();
      // The front goes on in the bridge's direction projected onto the face: a bridge along (0.6,
      // 0, -0.8) meeting normal (0, 0, 1) continues along (1, 0, 0). When the bridge runs nearly
      // along the normal, the projection vanishes and the in-face normal is used instead.
      if (std::fabs(Vec3::dot(p, n)) < 0.999) {
        const Vec3 foot = d - n * Vec3::dot(d - t, n);
        dir = t - foot;
        if (!(dir.length() > 1e-12)) return;
        dir = dir.normalized();
      }
      if (start == nullptr) {
        start = m_state.path_points().make_anchor(
            SurfacePoint::on_edge(mesh, edge.half_edge()->id, d), nullptr);
      }
      // The front starts at the landing point with the weighted length of the bridge already added
      // to its distance.
      m_state.events().push_launch(CreepageFront::make(*k.face, k.id, parameter, t, dir),
                                   distance + len * f, start);
    };
    if (full || on_a) push_on(h, y / lc);
    // The twin runs the other way, so its parameter is the complement: y = 2 on a length of 8 is
    // 0.25 on the half-edge and 0.75 on its twin.
    if (full || on_b) push_on(*h.twin, 1.0 - y / lc);
  }
}

}  // namespace KestElectrics
