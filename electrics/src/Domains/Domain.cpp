/*
 * Decides whether points, mesh edges, faces and virtual nets touch a domain's region, and edits
 * the shape of that region. The point test is the base: the edge and net tests use it for end
 * points and corners, then turn to closest-point, slab or face-crossing geometry when no corner
 * settles the answer. A domain that is neither sphere nor box accepts whatever it is asked about.
 * The radius and its square are both stored and read by different tests, so they have to change
 * together. Entity rebuilding and context binding also live here, in that fixed order.
 */
#include "electrics/src/Domains/Domain.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "electrics/src/Configurations/Config.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"
#include "electrics/src/VirtualNets/VirtualNetMesh.h"
#include "electrics/src/VirtualNets/VirtualNetQueries.h"
#include "electrics/src/VirtualNets/VirtualNetRayTracer.h"
#include "foundation/math/BoundingBox.h"

namespace KestElectrics {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;

namespace {

constexpr double kOnFaceTolerance = 0.01;

// End of the edge of h: its twin's origin, else its next's origin; null when neither exists.
const KestGeometry::kest_Vertex* edge_end(const kest_Halfedge& h) {
  if (h.twin != nullptr && h.twin->origin != nullptr) return h.twin->origin;
  if (h.next != nullptr && h.next->origin != nullptr) return h.next->origin;
  return nullptr;
}

// Squared distance from c to segment ab, measured to the end nearer along the segment
// when the foot falls outside it.
double squared_distance_to_segment(const Vec3& a, const Vec3& b, const Vec3& c) {
  return (closest_point_on_segment(a, b, c) - c).squared_length();
}

// The foot of c on segment ab lies within it (m in [0, L]) and within `radius_squared`.
bool foot_within(const Vec3& a, const Vec3& b, const Vec3& c, double radius_squared) {
  const Vec3 e = b - a;
  const double length = e.length();
  // Written as a negation so that a NaN length is rejected along with zero, before the division
  // below.
  if (!(length > 0.0)) return false;
  const Vec3 d = e / length;
  // d has unit length, so m is a distance along the segment. With a = (0,0,0), b = (10,0,0) and c
  // = (4,3,0), m is 4, the foot is (4,0,0) and the squared distance is 9, which passes for a
  // radius of 3 or more.
  const double m = Vec3::dot(c - a, d);
  if (!(m >= 0.0 && m <= length)) return false;
  return (a + d * m - c).squared_length() <= radius_squared;
}

// The twelve edges of the box [low, high].
std::array<std::array<Vec3, 2>, 12> box_edges(const Vec3& lo, const Vec3& hi) {
  // Corners 0 to 3 run round the low z face and 4 to 7 repeat them at high z, so corner i and
  // corner i + 4 always share a vertical edge. The edge table below relies on this order.
  const Vec3 c[8] = {Vec3(lo.x, lo.y, lo.z), Vec3(hi.x, lo.y, lo.z), Vec3(hi.x, hi.y, lo.z),
                     Vec3(lo.x, hi.y, lo.z), Vec3(lo.x, lo.y, hi.z), Vec3(hi.x, lo.y, hi.z),
                     Vec3(hi.x, hi.y, hi.z), Vec3(lo.x, hi.y, hi.z)};
  return {{{c[0], c[1]}, {c[1], c[2]}, {c[2], c[3]}, {c[3], c[0]},
           {c[4], c[5]}, {c[5], c[6]}, {c[6], c[7]}, {c[7], c[4]},
           {c[0], c[4]}, {c[1], c[5]}, {c[2], c[6]}, {c[3], c[7]}}};
}

// Calls f(start, end) for every edge of the solid net's mesh faces until f answers true.
template <class F>
bool any_mesh_edge(const VirtualNetMesh& mesh, F&& f) {
  // An edge between two faces is seen once from each side. That costs a repeated test but cannot
  // change the answer, since f only has to succeed once.
  for (const kest_Halfedge& h : mesh.halfedges) {
    if (h.face == nullptr || h.origin == nullptr) continue;
    const KestGeometry::kest_Vertex* end = edge_end(h);
    if (end != nullptr && f(h.origin->position, end->position)) return true;
  }
  return false;
}

}  // namespace

bool segment_crosses_box_face(const Vec3& p, const Vec3& e, const Vec3& low, const Vec3& high) {
  constexpr double kGrow = 0.01;
  for (int j = 0; j < 3; ++j) {
    // Skips axes along which the segment barely moves, where dividing by e would blow up. The same
    // segment can still be caught on another axis.
    if (!(std::fabs(e[static_cast<std::size_t>(j)]) >= 1e-4)) continue;
    for (const double face : {low[static_cast<std::size_t>(j)], high[static_cast<std::size_t>(j)]}) {
      // e is not normalised, so t is a fraction of the segment: from p.x = 0 with e.x = 10, a face
      // at x = 4 gives t = 0.4. The slack on t therefore grows with the segment's length, while
      // kGrow is an absolute distance.
      const double t = (face - p[static_cast<std::size_t>(j)]) / e[static_cast<std::size_t>(j)];
      if (!(t >= -0.01 && t <= 1.01)) continue;
      const Vec3 q = p + e * t;
      bool within = true;
      for (int k = 0; k < 3 && within; ++k) {
        if (k == j) continue;
        const std::size_t a = static_cast<std::size_t>(k);
        within = q[a] >= low[a] - kGrow && q[a] <= high[a] + kGrow;
      }
      if (within) return true;
    }
  }
  return false;
}

Domain::Domain(KestGeometry::KestMesh& mesh) : m_nets(mesh), m_uid(take_domain_uid()) {}
Domain::Domain(KestGeometry::KestMesh& mesh, DomainUid uid) : m_nets(mesh), m_uid(uid) {}
// The moves and the destructor are defined here because the header only forward-declares Config,
// and the list member needs the complete type to destroy its elements.
Domain::Domain(Domain&&) noexcept = default;
Domain& Domain::operator=(Domain&&) noexcept = default;
Domain::~Domain() = default;

void Domain::rebind_contexts() {
  if (m_configs.empty()) {
    if (m_has_valid_nets) m_nets.rebuild_entities();
    return;
  }
  // The entity list has to be rebuilt before the loop, because each context binds itself to what
  // m_nets holds at that moment.
  m_nets.rebuild_entities();
  for (Config& config : m_configs)
    for (Context& context : config.contexts()) context.rebind_entities(m_nets);
}

void Domain::set_sphere_radius(double radius) {
  m_sphere_radius = radius;
  m_sphere_radius_squared = radius * radius;
}

void Domain::assign_shape(const Domain& other) {
  if (&other == this) return;
  m_name = other.m_name;
  m_type = other.m_type;
  m_uses_global_nets = other.m_uses_global_nets;
  m_exclude = other.m_exclude;
  m_sphere_center = other.m_sphere_center;
  m_sphere_radius = other.m_sphere_radius;
  // The square is copied rather than recomputed, so a value set through set_stored_sphere carries
  // over unchanged.
  m_sphere_radius_squared = other.m_sphere_radius_squared;
  m_box_min = other.m_box_min;
  m_box_max = other.m_box_max;
}

bool Domain::inside_box(const Vec3& p) const {
  return !(p.x < m_box_min.x || p.y < m_box_min.y || p.z < m_box_min.z || p.x > m_box_max.x ||
           p.y > m_box_max.y || p.z > m_box_max.z);
}

bool Domain::contains_point(const Vec3& p) const {
  bool inside = true;
  switch (m_type) {
    case DomainType::Sphere:
      inside = m_sphere_radius_squared >= (p - m_sphere_center).squared_length();
      break;
    case DomainType::Box:
      inside = inside_box(p);
      break;
    // Returns before the exclude flag is looked at, so inverting a whole-model domain has no
    // effect here.
    default:
      return true;
  }
  // The tests above count the boundary as inside, so for an inverted domain a point exactly on the
  // boundary is not contained.
  return m_exclude ? !inside : inside;
}

bool Domain::intersects_edge(const kest_Halfedge& h) const {
  if (m_type != DomainType::Sphere && m_type != DomainType::Box) return true;
  if (h.origin == nullptr) return false;
  const KestGeometry::kest_Vertex* end_vertex = edge_end(h);
  const Vec3& start = h.origin->position;
  if (end_vertex == nullptr) return contains_point(start);
  const Vec3& end = end_vertex->position;

  // Sphere and box are convex: if both ends are inside, the whole edge is. Testing the ends is
  // therefore enough to know whether any part lies outside.
  if (m_exclude) return contains_point(start) || contains_point(end);
  if (m_type == DomainType::Sphere)
    return squared_distance_to_segment(start, end, m_sphere_center) <= m_sphere_radius_squared;

  const Vec3 e = end - start;
  const double length = e.length();
  // An edge of no length is its start point.
  if (!(length > 0.0)) return inside_box(start);
  const Vec3 d = e / length;
  // Slab method: [tmin, tmax] is the stretch of the edge's line lying between the box planes of
  // all axes handled so far. It starts unbounded and shrinks with each axis.
  double tmin = kLowest;
  double tmax = kLargest;
  for (std::size_t a = 0; a < 3; ++a) {
    // An edge parallel to these planes never crosses them, and dividing by 0 would give no usable
    // parameter. It either lies between them all along or misses the box.
    if (d[a] == 0.0) {
      if (start[a] < m_box_min[a] || start[a] > m_box_max[a]) return false;
      continue;
    }
    const double t1 = (m_box_min[a] - start[a]) / d[a];
    const double t2 = (m_box_max[a] - start[a]) / d[a];
    // A negative direction component reaches the maximum plane first, so the two parameters are
    // sorted before use. An edge from x = -5 to x = 5 against a box from 0 to 2 enters at 5 and
    // leaves at 7, within its length of 10.
    tmin = std::max(tmin, std::min(t1, t2));
    tmax = std::min(tmax, std::max(t1, t2));
  }
  // Misses when the slabs share no stretch, when the box begins beyond the edge's end, or when it
  // ends before the edge's start.
  return !(tmax < tmin || tmin > length || tmax < 0.0);
}

bool Domain::intersects_face_box(const kest_Face& f) const {
  if (m_type != DomainType::Sphere && m_type != DomainType::Box) return true;
  KestMath::BoundingBox box;
  const kest_Halfedge* h = f.halfedge;
  // The step limit ends the walk even if the next pointers never lead back to the first half-edge.
  for (int step = 0; h != nullptr && step < KestGeometry::kCompactLoopStepLimit; ++step) {
    if (h->origin != nullptr) box.extend(h->origin->position);
    h = h->next;
    if (h == f.halfedge) break;
  }
  if (box.xmin > box.xmax) return false;  // a face without corners
  if (m_type == DomainType::Sphere) {
    // Per axis the gap between the centre and the box (0 when the centre lies between its
    // planes); the largest gap against the radius. A face larger than the sphere that passes
    // through it counts.
    const auto gap = [](double c, double lo, double hi) {
      if (c < lo) return lo - c;
      if (c > hi) return c - hi;
      return 0.0;
    };
    const Vec3& c = m_sphere_center;
    // The largest gap never exceeds the true distance, so this can accept a face slightly out of
    // reach but not lose one within it. Gaps of 3 and 4 give 4, which passes for a radius of 4.5
    // although the box is 5 away.
    const double distance = std::max({gap(c.x, box.xmin, box.xmax), gap(c.y, box.ymin, box.ymax),
                                      gap(c.z, box.zmin, box.zmax)});
    return distance <= m_sphere_radius;
  }
  return !(box.xmin > m_box_max.x || m_box_min.x > box.xmax || box.ymin > m_box_max.y ||
           m_box_min.y > box.ymax || box.zmin > m_box_max.z || m_box_min.z > box.zmax);
}

bool Domain::intersects_virtual_net(const ElectricNetVirtualNet& net) const {
  if (m_type != DomainType::Sphere && m_type != DomainType::Box) return true;
  switch (net.type) {
    case VirtualNetType::Point:
      return contains_point(point_position(net));
    case VirtualNetType::Plane:
      for (const Vec3& corner : net.polygon)
        if (contains_point(corner)) return true;
      break;
    case VirtualNetType::SurfaceCover:
    case VirtualNetType::Object:
      for (const KestGeometry::kest_Vertex& v : net.mesh().vertices)
        if (contains_point(v.position)) return true;
      break;
    default:
      return false;
  }
  // Reaching this point with exclude set means that every corner lies inside the convex shape, so
  // nothing spanned between the corners can stick out of it.
  if (m_exclude) return false;
  return m_type == DomainType::Sphere ? intersects_virtual_net_sphere(net)
                                      : intersects_virtual_net_box(net);
}

// Expects the corner test of intersects_virtual_net to have failed already, which is why
// foot_within may ignore feet that fall beyond the ends of an edge.
bool Domain::intersects_virtual_net_sphere(const ElectricNetVirtualNet& net) const {
  const Vec3& c = m_sphere_center;
  const double r2 = m_sphere_radius_squared;
  if (net.type == VirtualNetType::Plane) {
    const std::vector<Vec3>& corners = net.polygon;
    if (corners.empty()) return false;
    for (std::size_t i = 0; i < corners.size(); ++i) {
      const Vec3& prev = corners[i == 0 ? corners.size() - 1 : i - 1];
      if (foot_within(prev, corners[i], c, r2)) return true;
    }
    // With no corner or edge in reach, the sphere can only meet the polygon's interior. The
    // closest point of the plane to the centre then decides: it must be nearer than the radius and
    // lie within the polygon.
    const Vec3 z = project_to_plane(net, c);
    return (z - c).squared_length() < r2 && plane_contains(net, z);
  }
  const VirtualNetMesh& mesh = net.mesh();
  if (any_mesh_edge(mesh, [&](const Vec3& a, const Vec3& b) { return foot_within(a, b, c, r2); }))
    return true;
  for (const kest_Face& f : mesh.faces) {
    if (f.halfedge == nullptr || f.halfedge->origin == nullptr) continue;
    const Vec3 z = KestElectrics::project_point_to_plane(c, f.halfedge->origin->position, f.normal);
    // The distance is compared first, so the ray tracer is asked only about faces whose plane cuts
    // the sphere.
    if ((z - c).squared_length() < r2 && net.ray_tracer().intersect(z, f, kOnFaceTolerance)) return true;
  }
  return false;
}

bool Domain::intersects_virtual_net_box(const ElectricNetVirtualNet& net) const {
  const auto crosses = [&](const Vec3& a, const Vec3& b) {
    return segment_crosses_box_face(a, b - a, m_box_min, m_box_max);
  };
  // Both directions are needed. Net edges against box faces miss a large face pierced only in its
  // middle by a box edge, so the box edges are also tested against the net.
  const auto edges = box_edges(m_box_min, m_box_max);
  if (net.type == VirtualNetType::Plane) {
    const std::vector<Vec3>& corners = net.polygon;
    for (std::size_t i = 0; i < corners.size(); ++i) {
      if (crosses(corners[i == 0 ? corners.size() - 1 : i - 1], corners[i])) return true;
    }
    for (const auto& edge : edges)
      if (plane_hit(net, edge[0], edge[1])) return true;
    return false;
  }
  const VirtualNetMesh& mesh = net.mesh();
  if (any_mesh_edge(mesh, crosses)) return true;
  for (const auto& edge : edges) {
    for (std::size_t k = 0; k < mesh.faces.size(); ++k)
      if (face_hit(net, edge[0], edge[1], static_cast<int>(k))) return true;
  }
  return false;
}

// Goes through set_sphere_radius so that the squared radius follows.
void Domain::scale_sphere(double f) { set_sphere_radius(std::max(1.0, m_sphere_radius * f)); }

void Domain::set_box_face(int face, const Vec3& d) {
  switch (face) {
    // The opposite face stays put and limits the move: with a minimum of 0 and a maximum of 5, a
    // shift of -10 stops at 1.
    case 1: m_box_max.x = std::max(m_box_min.x + 1.0, m_box_max.x + d.x); break;
    case 2: m_box_max.y = std::max(m_box_min.y + 1.0, m_box_max.y + d.y); break;
    case 3: m_box_max.z = std::max(m_box_min.z + 1.0, m_box_max.z + d.z); break;
    case 4: m_box_min.x = std::min(m_box_max.x - 1.0, m_box_min.x + d.x); break;
    case 5: m_box_min.y = std::min(m_box_max.y - 1.0, m_box_min.y + d.y); break;
    case 6: m_box_min.z = std::min(m_box_max.z - 1.0, m_box_min.z + d.z); break;
    default: break;
  }
}

void Domain::scale_box(double f) {
  const Vec3 c = box_center();
  Vec3 h = (m_box_max - c) * f;
  const double smallest = std::min({h.x, h.y, h.z});
  // A flat box or a factor of 0 has no proportions to keep: left as it is.
  if (!(std::fabs(smallest) > 0.0)) return;
  // All three half extents grow by the same factor. Half extents (2, 4, 10) scaled by 0.25 become
  // (0.5, 1, 2.5), then double to (1, 2, 5).
  if (smallest < 1.0) h = h * (1.0 / smallest);
  m_box_min = c - h;
  m_box_max = c + h;
}

void Domain::move_box_to(const Vec3& p) {
  // Taken before either corner moves, since box_center is computed from both. Adding the same
  // shift to each keeps the size.
  const Vec3 shift = p - box_center();
  m_box_min += shift;
  m_box_max += shift;
}

}  // namespace KestElectrics
