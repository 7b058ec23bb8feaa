// Straight jumps through air from a settled conductor: from the corners where its plane faces
// meet its cylinder faces down onto conductive faces within the groove width.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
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

// Collects the corners of the entity's faces and lets those on a plane-cylinder seam jump. It
// needs a positive groove width and a built voxel grid, which supplies the targets nearby.
void CreepageImpl::corner_gap_bridges(int entity, double distance) {
  if (!(m_parameters.groove_width >= 1e-20) || !m_voxel_grid.built() || entity < 0 ||
      static_cast<std::size_t>(entity) >= m_nets->nets().size()) {
    return;
  }
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  // A set, because neighbouring faces share corners and a corner should jump once.
  std::set<int> corners;
  for (const int id : m_nets->nets()[static_cast<std::size_t>(entity)].KestFaces()) {
    if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_faces.size()) continue;
    const KestGeometry::kest_Halfedge* first = mesh.m_faces[static_cast<std::size_t>(id)].halfedge;
    const KestGeometry::kest_Halfedge* h = first;
    int steps = 0;
    do {
      if (h == nullptr || h->origin == nullptr) break;
      corners.insert(h->origin->id);
      // The walk should return to its first half-edge; the step limit and the null test end it on
      // a loop that does not close.
      h = h->next;
    } while (h != first && ++steps < KestGeometry::kCompactLoopStepLimit);
  }
  for (const int id : corners) {
    if (cancelled()) return;
    CreepageVertex& v = m_state.vertex(id);
    if (v.plane_cylinder_seam()) vertex_gap_bridges(v, distance);
  }
}

// Tries the targets around one corner in four groups: conductive faces, insulating faces,
// conductor edges and free edges. The first and third give arrivals at once, the others seed new
// fronts. A jump costs its length in air times the factor for the pair of classes.
void CreepageImpl::vertex_gap_bridges(CreepageVertex& vertex, double distance) {
  const double groove = m_parameters.groove_width;
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const Vec3& p = vertex.position();
  const int vertex_id = vertex.vertex()->id;
  const std::uint32_t kv = vertex_class(vertex_id);
  const VoxelQueryResult near = m_voxel_grid.query_point(p, groove);
  const PathPoint* anchor = nullptr;
  // Makes the anchor at the first call and returns the same one afterwards, so the jumps of this
  // corner share a single starting point.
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
    // Skips faces that are not conductive, carry no net or belong to an entity already settled,
    // whose distance is final.
    if (mf.attribute >= 1 || net < 0 || m_settled_entities.count(net) != 0) continue;
    CreepageFace& face = m_state.face(id);
    const Vec3& n = face.normal();
    // The signed height of the corner over the face's plane; q is its foot there.
    const double h = Vec3::dot(p - face.centroid(), n);
    const Vec3 q = p - n * h;
    // A corner lying in the plane touches the conductor if the foot is inside the face. The
    // arrival then costs nothing beyond the distance so far.
    if (std::fabs(h) < 1e-5) {
      if (face.contains_point(q)) {
        register_arrival(net, distance, start(), SurfacePoint::on_face(mesh, id, q), nullptr);
      }
      continue;
    }
    // The corner must be in front of the face and no higher than the groove width.
    if (!(h > 0.0 && h <= groove)) continue;
    const std::optional<RayHit> hit = m_scene->intersect(
        p - n * 1e-10, n * -1.0, 0.001f, std::numeric_limits<float>::max());
    // The first thing hit must be this very face. That shows at once that the foot lies on it and
    // that nothing stands between.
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
      // A face looking the same way as one of the corner's own faces, to within about 2.6 degrees,
      // is left out.
      if (sector.half_edge != nullptr &&
          Vec3::dot(sector.half_edge->face->normal, mf.normal) > 0.999) {
        parallel = true;
        break;
      }
    }
    if (parallel) continue;
    // The landing points lie one groove width from the corner, so the same cost holds for the
    // whole ring.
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
    // Skips the entity's own edges and creases inside one surface.
    if (!g.has_adjacent_nets() || n1 == m_current_entity || n2 == m_current_entity ||
        h.face->surface == h.twin->face->surface) {
      continue;
    }
    // Stands ahead of the tests on the foot, so the edge's origin is tried even when the foot
    // falls beyond the edge.
    vertex_bridge(vertex_id, h.origin->id, distance);
    // a is the position of the foot along the edge. Outside 0 to the length there is no square
    // jump, and the edge is left.
    const double a = Vec3::dot(p - g.start(), g.direction());
    const Vec3 z = g.start() + g.direction() * a;
    const double c = (z - p).length();
    if (c > groove + 1e-10 || a < 0.0 || a > g.length() || !(c > 0.0)) continue;
    const Vec3 l = (z - p) * (1.0 / c);
    if (!g.bridge_direction_allowed(l, 0.2) || !segment_is_free(p, z)) continue;
    // A side without a net has a negative index, so the larger one names the conductor.
    register_arrival(std::max(n1, n2), distance + c * pair_factor(kv, halfedge_class(id)),
                     start(), SurfacePoint::on_edge(mesh, id, z), nullptr);
  }
  // Free edges within the groove width: jumps onto them, and on to saddle vertices at their
  // ends.
  JumpRules rules;
  // Switches on the tests against bodies in free_edge_jumps, and lets a sphere that just touches
  // an edge's end count that end.
  rules.corner = true;
  for (const RingSector& sector : ring.sectors) {
    if (sector.half_edge == nullptr) continue;
    rules.ring_faces.push_back(sector.half_edge->face);
    // Directions of the corner's edges between two planes; free_edge_jumps rejects jumps that lean
    // along one of them.
    if (sector.half_edge->face->type == KestGeometry::Plane &&
        sector.half_edge->twin->face->type == KestGeometry::Plane) {
      rules.flat_rims.push_back(sector.direction);
    }
  }
  // Keyed by vertex, so one shared by several edges is kept once, with its length and direction.
  std::map<int, std::pair<double, Vec3>> candidates;
  for (const int id : near.other_edges) {
    if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_halfedges.size()) continue;
    CreepageEdge& g = m_state.edge(id);
    const KestGeometry::kest_Halfedge& h = *g.half_edge();
    if (g.has_adjacent_nets() || h.face->net_index() == m_current_entity ||
        h.twin->face->net_index() == m_current_entity || h.face->surface == h.twin->face->surface) {
      continue;
    }
    free_edge_jumps(p, kv, g, distance, start(), rules, candidates);
  }
  // Runs after the loop, when the edges have delivered their end vertices.
  saddle_jumps(p, kv, candidates, distance, start(), rules);
}

// Queues fronts around the circle where jumps of one groove width land on the face. The distance
// passed in already contains the jump.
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
  // The corner's conductor edges; a jump with a component along one of them is dropped below.
  std::vector<const CreepageEdge*> electric;
  for (const RingSector& sector : vertex.primary_ring().sectors) {
    if (sector.half_edge == nullptr) continue;
    const CreepageEdge& e = m_state.edge(sector.half_edge->id);
    if (e.has_adjacent_nets()) electric.push_back(&e);
  }
  const int count = m_parameters.fan_ray_count(kTwoPi, distance);
  // At least two rays are needed, as the step divides by count - 1.
  if (count < 2) return;
  // The last ray closes the circle on the first: five rays stand at 0, 90, 180, 270 and 360
  // degrees.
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
    // Another face in front, or a landing point beside the face, gives a different hit or none.
    if (!hit || hit->face != face.id) continue;
    // The front moves on radially, away from the foot of the corner.
    m_state.events().push_launch(CreepageFront::from_face_point(face, t, r), distance, path);
  }
}

// Cuts the sphere of the given radius around p with the face's plane. At radius 5 and height 3 the
// circle has radius 4 around the foot of p. b1 and its cross product with the normal span the
// plane.
std::optional<LandingCircle> landing_circle(const Vec3& p, const KestGeometry::kest_Face& face,
                                            double radius) {
  const Vec3& n = face.normal;
  const double g = Vec3::dot(p - face.halfedge->origin->position, n);
  // p must be in front of the plane and nearer than the radius, with a margin of 0.001 against
  // degenerate circles.
  if (!(g >= 0.001 && g < radius - 0.001)) return std::nullopt;
  const double m = std::sqrt(radius * radius - g * g);
  // The upper bound drops corners almost in the plane: radius 1 and height 0.01 give 0.99995,
  // above the limit of 0.999.
  if (!(m >= 0.001 && m <= radius - 0.001)) return std::nullopt;
  Vec3 b1 = Vec3::cross(face.halfedge->direction(), n);
  b1.normalize_safe();
  return LandingCircle{p - n * g, m, b1, Vec3::cross(n, b1)};
}

}  // namespace KestElectrics

namespace KestElectrics {

namespace {

// Whether a jump from a along d to b on the edge goes on over the face of normal n whose
// in-face direction from the edge is n x e: from behind that face's plane, or entering it.
bool jump_enters_face(const Vec3& a, const Vec3& b, const Vec3& d, const Vec3& n, const Vec3& e) {
  if (Vec3::dot(a - b, n) < -0.001) return true;
  return Vec3::dot(d, Vec3::cross(n, e)) > 0.0;
}

}  // namespace

// Samples the stretch of a free edge within the groove width of p and seeds fronts on the faces
// the jumps lead into. End vertices within reach go to candidates for saddle_jumps.
void CreepageImpl::free_edge_jumps(const Vec3& p, std::uint32_t from_class, CreepageEdge& edge,
                                   double distance, const PathPoint* path, const JumpRules& rules,
                                   std::map<int, std::pair<double, Vec3>>& candidates) {
  const double s = m_parameters.groove_width;
  const KestGeometry::kest_Halfedge& h = *edge.half_edge();
  const Vec3& s0 = edge.start();
  const Vec3& e = edge.direction();
  const double length = edge.length();
  Vec3 w = s0 - p;
  w.normalize_safe();
  // An edge pointing almost straight at p or away from it is seen end on and offers no stretch to
  // sample.
  if (std::fabs(Vec3::dot(w, e)) > 0.9999) return;
  const double a = Vec3::dot(p - s0, e);
  const double q = s * s - ((p - s0).squared_length() - a * a);
  if (!(q > 0.0)) return;
  double t1 = a - std::sqrt(q);
  double t2 = a + std::sqrt(q);
  if (t1 > length || t2 < 0.0) return;
  // An end vertex inside the sphere: a saddle candidate; false when the jump to it runs
  // through a body (the edge is left alone then).
  const auto end_vertex = [&](const KestGeometry::kest_Vertex& v) {
    if (rules.corner && segment_in_body(p, v.position)) return false;
    Vec3 l = v.position - p;
    const double len = l.length();
    if (len > 0.001) {
      l = l * (1.0 / len);
      if (m_state.edge_passes_direction(edge, l) &&
          (!rules.on_face || Vec3::dot(l, rules.normal) > 0.0)) {
        candidates.emplace(v.id, std::pair{len, l});
      }
    }
    return true;
  };
  if (rules.corner ? t1 <= 0.0 : t1 < 0.0) {
    if (!end_vertex(*h.origin)) return;
    t1 = 0.0;
  }
  if (rules.corner ? t2 >= length : t2 > length) {
    if (!end_vertex(*h.next->origin)) return;
    t2 = length;
  }
  Vec3 u1 = s0 + e * t1 - p;
  Vec3 u2 = s0 + e * t2 - p;
  u1.normalize_safe();
  u2.normalize_safe();
  const double k = Vec3::dot(u1, u2);
  // Rejects a stretch that p sees under almost no angle, and one that p practically lies on.
  if (!(k >= -0.99999 && k <= 0.999999)) return;
  // Spaces the samples so that their directions are about one creepage_error apart at the maximum
  // distance: an angle of 0.5, a maximum of 20 and an error of 0.1 give 100.
  const double pieces = std::ceil(std::acos(k) * m_parameters.maximum_distance /
                                  m_parameters.creepage_error);
  const int count = pieces < 100000.0 ? static_cast<int>(pieces) : 100000;
  const double f = pair_factor(from_class, halfedge_class(h.id));
  const Vec3& n1 = h.face->normal;
  const Vec3& n2 = h.twin->face->normal;
  for (int i = 0; i < count; ++i) {
    const double r = t1 + i * (t2 - t1) / count;
    const Vec3 at = s0 + e * r;
    Vec3 l = at - p;
    const double len = l.length();
    if (len < 0.01) continue;
    l = l * (1.0 / len);
    if (rules.on_face && Vec3::dot(l, rules.normal) < 0.0) continue;
    if (std::any_of(rules.flat_rims.begin(), rules.flat_rims.end(),
                    [&](const Vec3& d) { return Vec3::dot(l, d) > 0.1; })) {
      continue;
    }
    // Moving outwards through both faces means that the jump comes from inside the body.
    if (Vec3::dot(l, n1) > 0.0 && Vec3::dot(l, n2) > 0.0) continue;
    if (m_scene->occluded(p, l, len, 0.01) || (rules.corner && segment_in_body(p, at))) continue;
    const double reached = distance + len * f;
    const double along = Vec3::dot(l, e);
    const auto seed = [&](const KestGeometry::kest_Halfedge& side, double fraction, double c) {
      // A slanted jump that uses more than nine tenths of the groove width also queues an event
      // with the width left over; the ordinary front is offered in either case.
      if (len > 0.9 * s && std::fabs(along) > 0.0) {
        m_state.events().push_kind3(
            element_key(side.id, path->anchor_primitive(), static_cast<std::uint8_t>(c > 0.0)),
            reached, s - len, l, fraction, at, path, side.id, m_parameters, 0);
      }
      m_state.offer_front_arrival(CreepageFront::from_edge_point(m_state.edge(side.id), at, c),
                                  reached, path, m_parameters, m_garbage_collector.get());
    };
    // The sides are tested separately, so a jump may seed both. The twin runs the other way, which
    // mirrors the fraction and flips the cosine: 2 along a length of 8 is 0.25 here and 0.75
    // there.
    if (jump_enters_face(p, at, l, n1, e)) seed(h, r / length, along);
    if (jump_enters_face(p, at, l, n2, e * -1.0)) seed(*h.twin, 1.0 - r / length, -along);
  }
}

// Jumps straight to the vertices gathered by free_edge_jumps and offers each an arrival there,
// priced by its own vertex class.
void CreepageImpl::saddle_jumps(const Vec3& p, std::uint32_t from_class,
                                const std::map<int, std::pair<double, Vec3>>& candidates,
                                double distance, const PathPoint* path, const JumpRules& rules) {
  for (const auto& [id, jump] : candidates) {
    const auto& [len, l] = jump;
    CreepageVertex& w = m_state.vertex(id);
    // The limit is a full turn plus 0.01 radians: only with more angle than that is there room for
    // a path to turn.
    if (!(w.total_angle() > 6.293185307179586)) continue;
    // A vertex behind the plane of one of the starting faces is not reached by a straight jump in
    // front of it.
    if (std::any_of(rules.ring_faces.begin(), rules.ring_faces.end(),
                    [&](const KestGeometry::kest_Face* f) {
                      return Vec3::dot(w.position() - f->first_vertex_position(), f->normal) <=
                             -0.001;
                    })) {
      continue;
    }
    if (m_scene->occluded(p, l, len, 0.01) || segment_in_body(p, w.position())) continue;
    // The direction is reversed so that it points from the vertex back to where the jump began.
    m_state.events().offer_vertex_arrival(p, w, l * -1.0, 0.0,
                                          distance + len * pair_factor(from_class, vertex_class(id)),
                                          path);
  }
}

}  // namespace KestElectrics
