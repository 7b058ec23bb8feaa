// Groove events at edges (sweeps from a stopped front to an edge, fans across V-shaped
// grooves, crossings from a rim down onto a parallel plane) and the turn of the front onto
// other bodies that meet at a vertex.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Creepage/Graph/CreepageFace.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/RayScene/MeshRayScene.h"

namespace KestElectrics {

namespace {

using KestGeometry::Vec3;

constexpr double kPi = 3.141592653589793;
constexpr double kQuarterPi = 0.7853981633974483;

Vec3 unit_or_zero(const Vec3& v) {
  const double l = v.length();
  // Returning the zero vector for tiny lengths avoids dividing by almost nothing; dot products
  // with the result are then simply zero.
  return l > 1e-12 ? v * (1.0 / l) : Vec3(0, 0, 0);
}

// The face `u` enters at the edge of direction e whose face has normal n: into the face's
// side of its plane, or along it inward.
bool enters_face(const Vec3& u, const Vec3& n, const Vec3& e) {
  return Vec3::dot(u, n) > 0.0 || Vec3::dot(Vec3::cross(n, e), u) > 0.0;
}

// The first face a scene ray meets, or -1.
int first_face_hit(const MeshRayScene& scene, const Vec3& from, const Vec3& direction, double far) {
  // Hits within 0.001 of the start are ignored, so a ray may begin on a face without meeting that
  // face at once.
  const std::optional<RayHit> hit =
      scene.intersect(from, direction, 0.001f, static_cast<float>(far));
  return hit ? hit->face : -1;
}

}  // namespace

// Tells how far from the front's edge point, measured along the edge direction v, the groove
// towards `face` begins. The result is -1 when there is no such offset and 0 when u runs
// practically within the face's plane.
double groove_start_offset(double groove_width, const Vec3& point, const Vec3& u, const Vec3& v,
                           const KestGeometry::kest_Face& face) {
  const Vec3& n = face.normal;
  const double nu = Vec3::dot(n, u);
  // An edge nearly along the normal does not lie in the face, and a direction that does not head
  // into the plane will not meet it.
  if (std::fabs(Vec3::dot(v, n)) > 0.9 || nu >= 0.0) return -1.0;
  if (std::fabs(nu) < 1e-10) return 0.0;
  // The quotient is the distance along u from the point to the face's plane. Less than a hundredth
  // of the groove leaves too little run-up.
  if (groove_width / 100.0 > Vec3::dot(face.first_vertex_position() - point, n) / nu) return -1.0;
  const Vec3 m = unit_or_zero(Vec3::cross(v, n));
  const double mu = Vec3::dot(m, u);
  // With mu = 0, s is 1 and the result is the groove over the root of 2, about 1.414 for a groove
  // of 2. With mu squared at 0.5, s is 0.5 and the result falls to 2 over the root of 3, about
  // 1.155. A zero s is rejected before the division.
  const double s = 1.0 - mu * mu;
  if (!(s > 0.0)) return -1.0;
  const double d = 1.0 / s + 1.0;
  return d > 0.0 ? groove_width / std::sqrt(d) : -1.0;
}

// Keeps the point P fixed and walks along one edge, offering a straight bridge from P to each
// step. Bridges that are free and short enough become front arrivals on both faces of the edge.
void CreepageImpl::sweep_edge(const EventKey& key, const Kind4Payload& item) {
  if (item.distance > m_parameters.maximum_distance || item.face == nullptr) return;
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  if (key.primary < 0 || static_cast<std::size_t>(key.primary) >= mesh.m_halfedges.size()) return;
  const KestGeometry::kest_Halfedge& keyed =
      mesh.m_halfedges[static_cast<std::size_t>(key.primary)];
  // The flag selects which of the two half-edges sets the direction of the walk: the keyed one
  // when set, its twin otherwise.
  const KestGeometry::kest_Halfedge& h = key.flag != 0 ? keyed : *keyed.twin;
  const double f = pair_factor(halfedge_class(keyed.id), halfedge_class(h.id));
  CreepageEdge& edge = m_state.edge(h.id);
  CreepageEdge& twin = m_state.edge(h.twin->id);
  const double s0 = f * item.first_extra + item.distance;
  // Tested before any stepping, so an event overtaken by a shorter arrival at this place costs
  // almost nothing.
  if (edge.is_dominated_at(item.edge_parameter, s0, m_parameters)) return;

  const Vec3 p = item.point;
  const Vec3& n = item.face->normal;
  const double across = Vec3::dot(edge.direction(), n);
  const double t = std::fabs(across) < 1e-10 ? s0 : Vec3::dot(p - edge.start(), n) / across;
  if (t > edge.length()) return;
  const double room = m_parameters.maximum_distance - item.distance;
  // The less distance remains, the coarser the step may be. Error 0.1, groove 2 and room 10 give
  // 0.01; room 5 gives 0.02. The check below also stops a zero or NaN step, with which the loop
  // would make no progress.
  const double step = m_parameters.creepage_error * m_parameters.groove_width / (2.0 * room);
  if (!(step >= 1e-10)) return;
  // The bridges leave from P; a path that already ends there is not extended again.
  const PathPoint* from = item.path != nullptr && (item.path->position() - p).length() < 1e-9
                              ? item.path
                              : m_state.path_points().make_linked(
                                    SurfacePoint::on_face(mesh, item.face->id, p), item.path);
  const double groove = m_parameters.groove_width;
  const Vec3 arriving = item.direction;
  for (double b = t < 1e-10 ? 0.0 : t; b < edge.length(); b += step) {
    const Vec3 s = edge.point_at_distance(b);
    const Vec3 l = s - p;
    const double m = l.length();
    const double reached = f * m + item.distance;
    if (reached > m_parameters.maximum_distance) break;
    // Too long a bridge ends the walk only once the edge leads away from P. While it still
    // approaches, later steps may come within reach.
    if (m > groove + 0.001) {
      if (Vec3::dot(l, edge.direction()) > 0.0) break;
      continue;
    }
    if (!segment_is_free(p, s)) continue;
    const Vec3 u = unit_or_zero(l);
    const double c = Vec3::dot(u, edge.direction());
    const double fraction = b / edge.length();
    for (CreepageEdge* side : {&edge, &twin}) {
      const bool own = side == &edge;
      // A face whose normal points against the arriving direction is not entered from this side.
      if (Vec3::dot(side->half_edge()->face->normal, arriving) <= -0.001) continue;
      // Both sides share the point s, but the twin counts from its own start, so a fraction of
      // 0.25 becomes 0.75 and the cosine changes sign.
      const double at = own ? fraction : 1.0 - fraction;
      // The window's onward direction follows from the bridge's start point.
      m_state.offer_front_arrival(CreepageFront::from_edge_point(*side, s, own ? c : -c), reached,
                                  from, m_parameters, m_garbage_collector.get());
      // A bridge that nearly fills the groove leaves a small remainder, 0.1 for a groove of 2 and
      // a length of 1.9, and this is passed on as a further event at the landing. The flag in the
      // key keeps the two directions along the edge apart.
      if (m > 0.9 * groove) {
        const double sd = Vec3::dot(u, side->direction());
        const EventKey landing = element_key(side->half_edge()->id, from->anchor_primitive(),
                                             static_cast<std::uint8_t>(sd > 0.0 ? 1 : 0));
        m_state.events().push_kind3(landing, reached, groove - m, u, at, s, from,
                                    side->half_edge()->id, m_parameters, 0);
      }
    }
  }
}

// Handles a front that runs towards an edge over a narrowing groove. Instead of following the
// surface down to s, the path leaves the front's face early at q and jumps to the edge: first at a
// single corner point, then at steps along the edge.
void CreepageImpl::fan_edge(const EventKey& key, const Kind5Payload& item) {
  if (item.distance > m_parameters.maximum_distance || item.front.face == nullptr) return;
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  if (key.primary < 0 || static_cast<std::size_t>(key.primary) >= mesh.m_halfedges.size()) return;
  const KestGeometry::kest_Halfedge& keyed =
      mesh.m_halfedges[static_cast<std::size_t>(key.primary)];
  const bool own = key.flag != 0;
  const KestGeometry::kest_Halfedge& h = own ? keyed : *keyed.twin;
  CreepageEdge& edge = m_state.edge(h.id);
  CreepageEdge& twin = m_state.edge(h.twin->id);
  const double length = edge.length();
  if (!(length > 0.0)) return;
  // The position of s along the chosen half-edge. It may be negative, which means s lies before
  // the edge's start; the stepping below relies on that sign.
  const double a = own ? item.value : length - item.value;
  const KestGeometry::kest_Face& face = *item.front.face;
  const std::uint32_t kf = face_class(face.id);
  const std::uint32_t ke = halfedge_class(h.id);
  const double face_factor = m_parameters.factor_of_class(kf);
  const double cross_factor = pair_factor(kf, ke);
  const double groove = m_parameters.groove_width;
  const double half = m_parameters.groove_half_diagonal;
  const int n = m_parameters.fan_ray_count(kQuarterPi, item.distance);
  const Vec3 e = edge.direction();
  const Vec3 u = item.front.direction;
  const Vec3 s = item.point;
  const Vec3 start = item.front.origin;
  // The corner point lies half a diagonal along the edge from s, and q lies the same length back
  // along the front. For an edge square to the front these form a right-angled corner with equal
  // legs.
  const Vec3 d = s + e * half;
  const double f = Vec3::dot(d - edge.start(), e) / length;
  const bool side1 = enters_face(u, h.face->normal, e);
  const bool side2 = enters_face(u, h.twin->face->normal, e * -1.0);
  CreepageFace& record = m_state.face(face.id);

  // Across the corner where the groove begins.
  if (f >= 0.0 && f < 1.0) {
    const Vec3 q = s - u * half;
    const Vec3 w = q - start;
    // If q lies behind the front's origin the front never passed it. This ends the whole handler,
    // so the stepping along the edge is skipped as well.
    if (Vec3::dot(u, w) < 0.0) return;
    // Looking back from q, the front's origin must come before the face's boundary; otherwise the
    // stretch between them is not entirely on the face.
    const FaceExit back = record.frame().exit(q, u * -1.0, -1, 0.0, mesh);
    if (w.length() > back.distance) return;
    const Vec3 toward = unit_or_zero(q - d);
    const int hit = first_face_hit(*m_scene, d + toward * 0.001, toward, groove + 0.1);
    if (hit == face.id && segment_is_free(q, d)) {
      // The stretch from q to s is no longer travelled, so its cost is taken back before the jump
      // is added. Distance 10, half 1.4, groove 2 and factors of 1 give 10.6.
      const double g = item.distance - face_factor * half + cross_factor * groove;
      if (g < m_parameters.maximum_distance && m_state.offer_mirrored(edge, f, g, m_parameters)) {
        const PathPoint* path = m_state.path_points().make_linked(
            SurfacePoint::on_edge(mesh, h.id, d),
            m_state.path_points().make_linked(SurfacePoint::on_face(mesh, face.id, q), item.path));
        // Divides 45 degrees so that neither limit is used: two rays run at 15 and 30 degrees. On
        // the twin they are measured from 180 degrees, because its direction is opposite.
        const double turn = kQuarterPi / (n + 1);
        for (int i = 1; i <= n; ++i) {
          if (side1)
            trace_front(CreepageFront::from_edge_point(edge, d, std::cos(i * turn)), g, path);
          if (side2) {
            trace_front(CreepageFront::from_edge_point(twin, d, std::cos(kPi - i * turn)), g, path);
          }
        }
      }
    }
  }

  // Along the groove, where it is exactly the groove width wide.
  const double d1 = groove_start_offset(groove, start, u, e, *h.face);
  const double d2 = groove_start_offset(groove, start, u, e, *h.twin->face);
  // The groove width in the denominator keeps it positive even when no distance remains. Groove 2,
  // error 0.1 and 8 remaining give 0.2 / 20 = 0.01.
  const double step = groove * m_parameters.creepage_error /
                      (2.0 * (groove + m_parameters.maximum_distance - item.distance));
  if (!(step >= 1e-10)) return;
  // `along` counts from the edge's start and `j` from s, and j = along - a holds throughout. With
  // a smaller offset of 0.8, a = 3 starts at along 3.8 and j 0.8, while a = -0.5 starts at along
  // 0.3 and j 0.8. If either offset is not positive, the walk begins one step in.
  double along =
      d1 > 0.0 && d2 > 0.0 ? std::max(0.0, std::min(d1, d2) + (a < 0.0 ? a : 0.0)) : step;
  double j = a < 0.0 ? along - a : along;
  if (a >= 0.0) along += a;
  const double remaining = m_parameters.maximum_distance - item.distance;
  for (; along < length; along += step, j += step) {
    if (j >= half || remaining < along) break;
    // When the edge is square to the front, a bridge one groove long with j along the edge has
    // this much along the front: groove 2 and j 1.2 give 1.6. At other angles the span differs, so
    // the length is checked separately below.
    const double gap = std::sqrt(std::max(0.0, groove * groove - j * j));
    const double g = item.distance - face_factor * gap + cross_factor * groove;
    const Vec3 ph = edge.point_at_distance(along);
    const Vec3 q = s - u * gap;
    const double span = (ph - q).length();
    if (Vec3::dot(q - start, u) < 0.0 || !(span < groove + 1e-5) || !(span > 0.0)) continue;
    const Vec3 back = (q - ph) * (1.0 / span);
    // Looking back from the edge, the front's own face must be the first one met, or something
    // else stands in the groove.
    if (first_face_hit(*m_scene, ph + back * 0.001, back, span + 0.1) != face.id) continue;
    if (!segment_is_free(q, ph) || !m_state.offer_mirrored(edge, along / length, g, m_parameters)) {
      continue;
    }
    const PathPoint* path = m_state.path_points().make_linked(
        SurfacePoint::on_edge(mesh, h.id, ph),
        m_state.path_points().make_linked(SurfacePoint::on_face(mesh, face.id, q), item.path));
    const double c = Vec3::dot(back * -1.0, e);
    // Each side fans only from its own starting offset, so between the smaller and the larger
    // offset just one side is fed. An offset of -1 sets no lower limit.
    if (j >= d2 && side2) trace_front(CreepageFront::from_edge_point(twin, ph, -c), g, path);
    if (d1 <= j && side1) trace_front(CreepageFront::from_edge_point(edge, ph, c), g, path);
  }
}

// Drops from a point on the edge onto the plane named by the key's secondary index. The points at
// groove width from P form a circle on that plane around P's foot, and a front is launched
// outwards from several points of an arc of it.
void CreepageImpl::cross_cap(const EventKey& key, const Kind6Payload& item) {
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  if (key.primary < 0 || static_cast<std::size_t>(key.primary) >= mesh.m_halfedges.size()) return;
  if (key.secondary < 0 || static_cast<std::size_t>(key.secondary) >= mesh.m_surfaces.size()) {
    return;
  }
  CreepageEdge& edge = m_state.edge(key.primary);
  const KestGeometry::kest_Halfedge& h = *edge.half_edge();
  const Vec3 p = item.point;
  if (!(edge.length() > 0.0)) return;
  const double t = (p - edge.start()).length() / edge.length();
  // The edge is offered the distance first; when it declines, no crossing is computed.
  if (!m_state.offer_mirrored(edge, t, item.distance, m_parameters)) return;

  const KestGeometry::BrepSurfaceData& plane =
      mesh.m_surfaces[static_cast<std::size_t>(key.secondary)];
  const double groove = m_parameters.groove_width;
  const Vec3 normal = plane.axis;
  const double height = Vec3::dot(p - plane.origin, normal);
  const Vec3 foot = p - normal * height;
  // The usable heights run from a twentieth of the groove to the whole of it, for a groove of 2
  // from 0.1 to 2. Points below the plane fall out here too, as their height is negative.
  if (height < 0.05 * groove || height > groove) return;
  // The plane's normal is turned to agree with the edge's direction, so that the sense of rotation
  // in `side` follows the half-edge.
  const Vec3 nn = Vec3::dot(normal, edge.direction()) < 0.0 ? normal * -1.0 : normal;
  const Vec3& ne = h.face->normal;
  const Vec3& nt = h.twin->face->normal;
  const Vec3 o = item.flag != 0 ? Vec3(item.direction) : ne;
  const Vec3 r = unit_or_zero(o - normal * Vec3::dot(o, normal));
  const Vec3 side = Vec3::cross(nn, r);
  const double x =
      item.flag != 0 ? Vec3::dot(r, nt) : Vec3::dot(Vec3::cross(nn, nt), Vec3::cross(nn, ne));
  // The cosine must be clear of both limits, where the arc would have no width or no definite
  // side. Written this way, the test also rejects NaN.
  if (!(x <= 0.9999999 && x >= -0.9999999)) return;
  const double angle = std::acos(x);
  if (!(angle > 0.0)) return;
  const int n = m_parameters.fan_ray_count(angle, item.distance);
  const double r2 = groove * groove - height * height;
  if (r2 < 0.0) return;
  // Right triangle with the bridge as its long side: groove 2.5 and height 1.5 give a radius of 2
  // on the plane.
  const double reach = std::sqrt(r2);
  const double a2 = clamped_acos(item.value);
  const double turn = key.flag != 0 ? kPi - a2 : a2;
  const std::uint32_t k = halfedge_class(h.id);
  for (int i = 0; i < n; ++i) {
    // Both ends of the arc are included: three rays over 90 degrees stand at 0, 45 and 90. A
    // single ray takes the start, which also avoids dividing by zero.
    const double l = n > 1 ? i * angle / (n - 1) : 0.0;
    const double m = std::cos(l + turn);
    if (1.0 - m * m < 0.0) continue;
    const Vec3 q = r * m + side * std::sqrt(1.0 - m * m);
    const Vec3 g = foot + q * reach;
    const Vec3 v = g - p;
    const double length = v.length();
    if (length < 0.001 || length > groove + 1e-5) continue;
    const Vec3 dir = v * (1.0 / length);
    const int hit = first_face_hit(*m_scene, p, dir, length + 0.1);
    if (hit < 0 || static_cast<std::size_t>(hit) >= mesh.m_faces.size()) continue;
    const KestGeometry::kest_Face& landed = mesh.m_faces[static_cast<std::size_t>(hit)];
    // Any face of the target surface will do, but the first hit must be on it; another body in
    // between cancels this ray alone.
    if (landed.surface != key.secondary || !segment_is_free(p, g)) continue;
    // The landing point already lies on the circle, so q, the direction from the foot, is also the
    // direction in which the new front spreads. The actual length is charged with the factor of
    // edge and landed face.
    m_state.events().push_launch(CreepageFront::from_face_point(landed, g, q),
                                 pair_factor(k, face_class(hit)) * length + item.distance,
                                 item.path);
  }
}

// Carries the arrival from the ring of faces around the vertex it was found on to the rings of
// other bodies that share the same face there, and fans onward where those rings have more than a
// full turn.
void CreepageImpl::turn_onto_other_bodies(CreepageVertex& vertex, const VertexRing& primary,
                                          const VertexPayload& payload) {
  if (vertex.volume_rings().empty()) return;
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const auto [f0, offset] = primary.sector_at_angle(payload.window_start - kPi);
  if (f0 == nullptr) return;
  const auto related = mesh.m_related_vertices.find(vertex.vertex()->id);
  if (related == mesh.m_related_vertices.end()) return;
  // The body on the other side of the shared face, or -1 when there is none. It is passed over in
  // the loop below.
  const int partner_volume =
      f0->partner >= 0 && static_cast<std::size_t>(f0->partner) < mesh.m_faces.size()
          ? mesh.m_faces[static_cast<std::size_t>(f0->partner)].component
          : -1;
  for (const KestGeometry::kest_Vertex* other : related->second) {
    if (other == nullptr || other == vertex.vertex() || other->halfedge == nullptr) continue;
    const int volume = other->halfedge->face->component;
    if (f0->partner >= 0 && volume == partner_volume) continue;
    const auto ring = vertex.volume_rings().find(volume);
    if (ring == vertex.volume_rings().end()) continue;
    for (const RingSector& s : ring->second.sectors) {
      if (s.half_edge == nullptr || s.half_edge->face != f0) continue;
      // Angles in the two rings start at different places. Adding the offset within the sector to
      // that sector's start in the other ring gives the same direction measured there.
      const double from = offset + s.start_angle;
      // Straight paths through the vertex leave a gap only where the ring exceeds a full turn. A
      // total of 450 degrees leaves a fan of 90, which begins 180 degrees past the arriving
      // direction.
      const double extent = ring->second.total_angle - 2.0 * kPi;
      if (extent > 0.001 && from >= 0.0) {
        fan_from_vertex(vertex, ring->second, from + kPi, extent, payload.path, payload.distance);
      }
      // The shared face is looked up once per ring, so the search ends here whether or not a fan
      // was started.
      break;
    }
  }
}

}  // namespace KestElectrics
