// Bridges through air from the surface the front has reached: from a convex rim to the other
// rims within the groove width, from a deep concave vertex to conductor edges, and the point
// virtual nets a front passes on its face.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Clearance/ClearanceGraph.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Creepage/Graph/CreepageFace.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Kernels/FacePolygon.h"
#include "electrics/src/Primitives/MeshElementQueries.h"
#include "electrics/src/RayScene/MeshRayScene.h"

namespace KestElectrics {

namespace {

using KestGeometry::Vec3;

// Carries a front that has reached a rim, a vertex or a face on to what lies near it, as queued
// events or registered arrivals. bridge_groove_along_rim and concave_vertex_bridges take their
// candidates from the voxel grid and do nothing until it is built; point_net_arrivals goes through
// the target points instead. They add lengths weighted by distance factors to the distance already
// reached. The class lookups and pair_factor supply those factors, an index outside its table
// giving kNone, and segment_is_free and segment_in_body answer whether a straight line stays in
// air.
std::uint32_t class_at(const std::vector<std::uint32_t>& classes, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= classes.size()) return FactorClasses::kNone;
  return classes[static_cast<std::size_t>(index)];
}

// A concave vertex this far beyond a flat ring bridges to conductor edges.
constexpr double kDeepConcaveAngle = 6.533185307179586;

}  // namespace

std::uint32_t CreepageImpl::face_class(int face) const {
  const FactorClasses* c = m_parameters.factor_classes;
  return c == nullptr ? FactorClasses::kNone : class_at(c->faces, face);
}

std::uint32_t CreepageImpl::halfedge_class(int halfedge) const {
  const FactorClasses* c = m_parameters.factor_classes;
  return c == nullptr ? FactorClasses::kNone : class_at(c->halfedges, halfedge);
}

std::uint32_t CreepageImpl::vertex_class(int vertex) const {
  const FactorClasses* c = m_parameters.factor_classes;
  return c == nullptr ? FactorClasses::kNone : class_at(c->vertices, vertex);
}

// Scaling a length of 1 yields the bare factor, which callers multiply by the length of their
// bridge.
double CreepageImpl::pair_factor(std::uint32_t a, std::uint32_t b) const {
  return scaled_distance(1.0, a, b, m_parameters.distance_factors);
}

// `trim` shortens the ray so that the surface at b does not count as an obstacle. The second test
// is for a segment that meets no face but runs inside the solid.
bool CreepageImpl::segment_is_free(const Vec3& a, const Vec3& b, double trim,
                                   double tolerance) const {
  const Vec3 d = b - a;
  const double length = d.length();
  // Coincident points have no direction to cast along and count as free.
  if (length < 1e-10) return true;
  if (m_scene->occluded(a, d * (1.0 / length), length - trim, tolerance)) return false;
  return !segment_in_body(a, b);
}

bool CreepageImpl::segment_in_body(const Vec3& a, const Vec3& b) const {
  // The cast has no range limit: the helper gets the first face along the whole ray, even one
  // beyond the segment.
  const FirstHitCast cast = [this](const Vec3& origin,
                                   const Vec3& direction) -> std::optional<int> {
    const std::optional<RayHit> hit =
        m_scene->intersect(origin, direction, 0.0f, std::numeric_limits<float>::infinity());
    if (!hit) return std::nullopt;
    return hit->face;
  };
  return segment_inside_body(m_state.mesh(), cast, a, b);
}

// The helper may replace the tangent, which starts as the rim's straight direction. With v of unit
// length, 0 means crossing the rim square and 1 or -1 running along it.
double rim_crossing_cosine(const CreepageEdge& rim, const KestGeometry::KestMesh& mesh,
                           const Vec3& x, const Vec3& v) {
  Vec3 tangent = rim.direction();
  plane_cylinder_edge_tangent(tangent, mesh, *rim.half_edge(), x);
  return Vec3::dot(tangent, v);
}

// Cuts the edge's line with the sphere of `radius` about q and keeps the parameters on the edge,
// ends included. Example: q is 3 from the line with its foot at 2 and the radius is 5, so r = 4
// and the cuts are -2 and 6; only 6 is kept. A line out of reach gives an empty list.
std::vector<double> groove_landing_parameters(const Vec3& q, const CreepageEdge& g, double radius) {
  const Vec3 d = q - g.start();
  const double b = Vec3::dot(d, g.direction());
  const double c = radius * radius - (Vec3::dot(d, d) - b * b);
  std::vector<double> out;
  if (c < 0.0 || !std::isfinite(c)) return out;
  const double r = std::sqrt(c);
  for (const double s : {b - r, b + r}) {
    // When the sphere just touches the line both cuts coincide and are reported once.
    if (s >= 0.0 && s <= g.length() && (out.empty() || s != out.back())) out.push_back(s);
  }
  return out;
}

// `distance` is the distance reached at the rim's start, and both parts below add f times the way
// along the rim. `path` may be null for the wall events, which then carry an invalid root
// primitive.
void CreepageImpl::bridge_groove_along_rim(CreepageEdge& rim, double distance,
                                           const PathPoint* path) {
  const double groove = m_parameters.groove_width;
  if (!rim.is_convex() || !(groove > 1e-20) || !m_voxel_grid.built()) return;
  const KestGeometry::kest_Halfedge& h = *rim.half_edge();
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const std::uint32_t k = halfedge_class(h.id);
  const double f = m_parameters.factor_of_class(k);
  const VoxelQueryResult near = m_voxel_grid.query_box(rim.bounding_box(), groove);
  std::vector<std::int32_t> edges = near.conductive_edges;
  edges.insert(edges.end(), near.other_edges.begin(), near.other_edges.end());
  std::vector<std::int32_t> faces = near.conductive_faces;
  faces.insert(faces.end(), near.other_faces.begin(), near.other_faces.end());

  // Walls standing across the rim's line: a cap crossing half a groove diagonal before each.
  const Vec3& o = rim.start();
  const Vec3& e = rim.direction();
  // Starting with the rim's own two surfaces keeps them from counting as walls. The insertion
  // below then lets a surface made of many mesh faces yield one event at most.
  std::set<int> walls{h.face->surface, h.twin->face->surface};
  for (const int id : faces) {
    if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_faces.size()) continue;
    const KestGeometry::kest_Face& wall = mesh.m_faces[static_cast<std::size_t>(id)];
    // Only planes facing back against the rim's direction count, to within about 2.6 degrees.
    if (wall.type > KestGeometry::Plane || Vec3::dot(wall.normal, e) > -0.999) continue;
    if (wall.surface < 0 || static_cast<std::size_t>(wall.surface) >= mesh.m_surfaces.size() ||
        !walls.insert(wall.surface).second) {
      continue;
    }
    const KestGeometry::BrepSurfaceData& plane =
        mesh.m_surfaces[static_cast<std::size_t>(wall.surface)];
    // The rim parameter where the line meets the wall, less the half diagonal: a wall met at 10
    // with a half diagonal of 1.5 gives 8.5. The value must fall on the rim itself.
    const double t = Vec3::dot(plane.origin - o, plane.axis) / Vec3::dot(plane.axis, e) -
                     m_parameters.groove_half_diagonal;
    if (!(t >= 0.0 && t <= rim.length())) continue;
    const Vec3 x = o + e * t;
    const PathPoint* at =
        m_state.path_points().make_linked(SurfacePoint::on_edge(mesh, h.id, x), path);
    const EncodedPrimitive first = path != nullptr ? path->root_primitive() : kInvalidPrimitive;
    m_state.events().push_kind6(full_key(h.id, wall.surface, first, 0), f * t + distance, 0.0, 1.0,
                                x, 1, h.face->normal, at, h.id, m_parameters);
  }

  // Bridges to the rims across the groove.
  const double step = 0.5 * m_parameters.creepage_error;
  // A rim no longer than one step gets no bridges, though its wall events are already queued.
  if (!(step > 0.0) || !(rim.length() > step)) return;
  for (const int id : edges) {
    if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_halfedges.size()) continue;
    CreepageEdge& g = m_state.edge(id);
    if (!g.is_convex() || rim.excludes_edge(mesh, g, groove)) continue;
    const double c = pair_factor(k, halfedge_class(id));
    for (double a = step; a < rim.length(); a += step) {
      // Landings are sought at exactly the groove width, so the bridge's cost is known before one
      // is found. Example: f = c = 1, distance 3, groove 1 and a = 0.2 give 4.2.
      const double reached = f * a + distance + c * groove;
      // Later samples lie further along the rim and would cost more still, so this target is
      // finished.
      if (reached > m_parameters.maximum_distance) break;
      const Vec3 q = rim.point_at_distance(a);
      std::optional<Vec3> landing;
      // Of the two possible landings the one pointing furthest forward along the rim wins;
      // starting from the lowest value lets a backward one count when it is alone.
      double best = -std::numeric_limits<double>::max();
      double r = 0.0;
      for (const double s : groove_landing_parameters(q, g, groove)) {
        const Vec3 l = g.point_at_distance(s);
        const Vec3 v = l - q;
        const double len = v.length();
        if (!(len > 1e-10)) continue;
        const double along = Vec3::dot(v * (1.0 / len), e);
        if (along > best) {
          best = along;
          landing = l;
          r = s;
        }
      }
      if (!landing) continue;
      const Vec3 v = *landing - q;
      const double gap = v.length();
      const Vec3 u = v * (1.0 / gap);
      if (!m_state.edges_pass_pair(rim, g, u, e) || m_scene->occluded(q, u, gap, 0.01)) continue;
      // The path point is made only after the bridge has passed its tests, so refused samples
      // leave none behind.
      const PathPoint* from =
          m_state.path_points().make_linked(SurfacePoint::on_edge(mesh, h.id, q), path);
      const double fraction = r / g.length();
      const auto [into_face, into_twin] = g.inward_normals();
      // The bridge can run on into either face at the landing, or both. The twin runs the other
      // way, so its fraction is mirrored: 0.25 becomes 0.75.
      if (Vec3::dot(into_face, u) > 0.0) {
        m_state.offer_edge_arrival(g, fraction, reached, from, m_parameters,
                                   m_garbage_collector.get());
      }
      if (Vec3::dot(into_twin, u) > 0.0) {
        m_state.offer_edge_arrival(m_state.edge(g.half_edge()->twin->id), 1.0 - fraction, reached,
                                   from, m_parameters, m_garbage_collector.get());
      }
      // The sign goes into the key, so bridges arriving forward and backward along the same edge
      // from the same anchor are told apart.
      const double gd = Vec3::dot(u, g.direction());
      const EventKey key =
          element_key(id, from->anchor_primitive(), static_cast<std::uint8_t>(gd > 0.0 ? 1 : 0));
      m_state.events().push_kind3(key, reached,
                                  std::fabs(std::fabs(Vec3::dot(u, e)) - std::fabs(gd)), u,
                                  fraction, *landing, from, id, m_parameters, 0);
    }
  }
}

// Returns 1 when the front is dominated, otherwise 0. On 1 the search stops at once, and arrivals
// registered for earlier edges or nets stay registered. m_current_entity and m_current_distance
// must describe the entity under expansion when this is called.
int CreepageImpl::concave_vertex_bridges(CreepageVertex& vertex, const Vec3& r, const Vec3& origin,
                                         double distance, const PathPoint* path) {
  const double groove = m_parameters.groove_width;
  // The threshold equals 2 pi + 0.25 radians, so a flat ring, whose angles sum to 2 pi, does not
  // qualify.
  if (vertex.total_angle() < kDeepConcaveAngle || !m_voxel_grid.built()) return 0;
  const Vec3& v = vertex.position();
  const VoxelQueryResult near = m_voxel_grid.query_point(v, groove);
  Vec3 w = v - origin;
  const double wl = w.length();
  // Too close to the origin, the front has no usable direction, which the forward test below
  // needs.
  if (wl < 1e-5) return 0;
  w = w * (1.0 / wl);
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const EntityOffset current{m_current_entity, m_current_distance};
  for (const int id : near.conductive_edges) {
    if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_halfedges.size()) continue;
    CreepageEdge& edge = m_state.edge(id);
    if (!m_domain->intersects_edge(*edge.half_edge())) continue;
    // Keeps edges within about 53 degrees of r, in either sense.
    if (std::fabs(Vec3::dot(edge.direction(), r)) < 0.6) continue;
    const double a = Vec3::dot(v - edge.start(), edge.direction());
    Vec3 foot = edge.start() + edge.direction() * a;
    // Measured to the edge's infinite line, before the foot is moved onto the edge.
    const double across = (foot - v).length();
    if (!(across >= 0.01 && across <= groove)) continue;
    if (a > edge.length()) foot = edge.end_point();
    if (a < 0.0) foot = edge.start();
    if (!m_domain->contains_point(foot)) continue;
    const Vec3 to = foot - v;
    const double gap = to.length();
    if (!(gap < groove) || !(gap > 0.0)) continue;
    const Vec3 d = to * (1.0 / gap);
    const double dist = pair_factor(halfedge_class(id), vertex_class(vertex.vertex()->id)) * gap;
    const std::vector<int> nets = edge.adjacent_nets();
    for (const int net : nets) {
      // 1: a source bridges here directly for less (the front is dominated); 2: a source or
      // the entity under expansion, not dominated; 0: a target to reach.
      const int verdict = m_state.classify_arrival(net, dist, distance, current);
      if (verdict == 2) continue;
      // The bridge must carry the front forward, leave the vertex in an accepted direction and be
      // unobstructed. This precedes the test for verdict 1, so a blocked bridge cannot declare the
      // front dominated.
      if (Vec3::dot(d, w) <= 0.0 || !m_state.vertex_accepts_direction(vertex, d) ||
          m_scene->occluded(v, d, gap, 0.01)) {
        continue;
      }
      if (verdict == 1) return 1;
      // The vertex goes along as the corner where the path turns from the surface into the air.
      const SurfacePoint corner = SurfacePoint::at_vertex(mesh, vertex.vertex()->id);
      register_arrival(net, dist + distance, path, SurfacePoint::on_edge(mesh, id, foot), &corner);
    }
  }
  return 0;
}

void CreepageImpl::point_net_arrivals(CreepageFace& face, const CreepageFront& front,
                                      double distance, double travel, const PathPoint* path) {
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const int face_id = face.face()->id;
  const double f = face_distance_factor(m_parameters, face_id);
  for (const VirtualNetTargets::TargetPoint& target : m_state.target_points()) {
    // Target points without a face, or on another face, are passed over.
    if (target.face == nullptr || target.face->id != face_id) continue;
    const Vec3& p = target.point;
    const Vec3 to = p - front.origin;
    // Only a point on the face itself; one lifted off it is reached by a bridge.
    if (std::fabs(Vec3::dot(to, face.normal())) >= 1e-10) continue;
    const double m = Vec3::dot(to, front.direction);
    const Vec3 foot = front.origin + front.direction * m;
    // The front stands for a strip around its ray: with an error of 0.4, points less than 0.8
    // aside are caught.
    if ((foot - p).length() >= 2.0 * m_parameters.creepage_error) continue;
    const double v = to.length();
    // The straight distance counts, not the way along the ray. A point 4 ahead and 0.6 aside has v
    // = 4.04, so a front travelling 4.02 misses it.
    if (travel < v || m < 0.0) continue;
    if (v > 1e-10) {
      // Looks back from the point to the front's origin within the face; leaving the face earlier
      // means a hole or notch lies between. A point at the origin has no direction to look along
      // and skips this.
      const FaceExit back = face.frame().exit(p, to * (-1.0 / v), -1, 0.0, mesh);
      if (!(back.distance > v - 0.001)) continue;
    }
    const SurfacePoint at = SurfacePoint::with_primitive(
        p, virtual_net_primitive(mesh, m_virtual_net_ranges, target.entity));
    // The cost uses the straight line from the origin to the point, weighted by the face's factor.
    register_arrival(target.entity, f * v + distance, path, at, nullptr);
  }
}

}  // namespace KestElectrics
