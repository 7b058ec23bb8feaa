/*
 * Keeps the distances that arrive at one mesh edge and decides whether a new arrival is worth
 * following. The edge runs from parameter 0 to 1 and is cut into equal segments, each with an
 * ordered set of windows and, apart from them, a best distance with its parameter. Adding a window
 * works on the set, while record_arrival and the domination tests use the best values alone. The
 * common idea is that an arrival is useless where another one plus the walk along the edge, scaled
 * by the half-edge's factor, is shorter. The mesh must outlive the edge, which keeps a pointer to
 * its half-edge.
 */
#include "electrics/src/Creepage/Graph/CreepageEdge.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Engine/CreepageParameters.h"
#include "electrics/src/Creepage/Points/PathPoint.h"
#include "electrics/src/Creepage/Points/PathPointsGarbageCollector.h"
#include "electrics/src/Kernels/FacePolygon.h"
#include "foundation/events/ScopeGuard.h"

namespace KestElectrics {

using KestGeometry::kest_Halfedge;
using KestGeometry::Vec3;

namespace {

bool is_conductive(const KestGeometry::kest_Face& face) { return face.attribute == 0; }

bool is_plane_or_cylinder(const KestGeometry::kest_Face& face) {
  return face.type == KestGeometry::Plane || face.type == KestGeometry::Cylinder;
}

void sort_unique(std::vector<int>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

constexpr double kMaxSegmentQuotient = 1e6;

Vec3 safe_unit(Vec3 v) {
  v.normalize_safe();
  return v;
}

// Unit vector from a window's path point to its edge point; zero without a path point.
Vec3 arrival_direction(const EdgeWindow& w, const CreepageEdge& edge) {
  if (w.path_point == nullptr) return Vec3();
  return safe_unit(edge.point_at_parameter(w.parameter) - w.path_point->position());
}

}  // namespace

// --- windows ---

int EdgeWindow::compare(const EdgeWindow& existing, const EdgeWindow& candidate,
                        const CreepageEdge& edge, const CreepageParameters& parameters) {
  // The cost c of walking between the two parameters decides: 0 means the existing window makes
  // the candidate useless, 1 the reverse, 2 that both are needed, 3 that they are near duplicates.
  // With c = 2 and an existing distance of 10, a candidate of 13 gives 0, 11 gives 2 and 7 gives
  // 1.
  const double c = edge.edge_distance(existing.parameter, candidate.parameter, parameters);
  if (c < 0.00099999999) {
    const Vec3 ue = arrival_direction(existing, edge);
    const Vec3 uc = arrival_direction(candidate, edge);
    // Place, direction and distance must all agree. A window without a path point has a zero
    // direction, so its dot product is 0 and it does not count as a duplicate.
    if (Vec3::dot(ue, uc) > 0.9999 && std::fabs(candidate.distance - existing.distance) < 0.001) {
      return 3;
    }
  }
  if (candidate.distance > existing.distance + c) return 0;
  if (existing.distance > candidate.distance + c) return 1;
  return 2;
}

bool EdgeWindow::survives(const EdgeWindow& existing, const EdgeWindow& candidate,
                          const CreepageEdge& edge, const CreepageParameters& parameters) {
  // Equality already fails here, whereas compare still answers 2 for it.
  return existing.distance <
         candidate.distance +
             edge.edge_distance(existing.parameter, candidate.parameter, parameters);
}

Vec3 EdgeWindow::unfolded_direction(const CreepageEdge& edge,
                                    const KestGeometry::KestMesh& mesh) const {
  Vec3 e = edge.direction();
  const Vec3 p = edge.point_at_parameter(parameter);
  plane_cylinder_edge_tangent(e, mesh, *edge.half_edge(), p);
  const Vec3& n = edge.half_edge()->face->normal;
  // w lies in the face plane at right angles to the edge, and along is the edge tangent without
  // any part that leaves that plane.
  const Vec3 w = Vec3::cross(n, e).normalized();
  const Vec3 along = Vec3::cross(w, n);
  const Vec3 u = path_point != nullptr ? safe_unit(p - path_point->position()) : Vec3();
  const double v = Vec3::dot(u, along);
  // The share along the edge is kept and the rest is turned into the face plane, so the angle to
  // the edge does not change: v = 0.6 gives a = 0.8. Without a path point v is 0 and the result is
  // w itself.
  const double a = std::sqrt(std::max(0.0, 1.0 - v * v));  // rounding may leave it below 0
  return (w * a + along * v).normalized();
}

// --- segments ---

bool EdgeSegment::insert_window(const EdgeWindow& candidate, const CreepageEdge& edge,
                                const CreepageParameters& parameters, GarbageCollector* collector) {
  const auto released = [collector] {
    if (collector != nullptr) collector->count_release();
  };
  if (!m_windows.empty()) {
    auto upper = m_windows.upper_bound(candidate);
    if (upper != m_windows.end()) {
      const int verdict = EdgeWindow::compare(*upper, candidate, edge, parameters);
      if (verdict == 0 || verdict == 3) return false;
      if (verdict == 1) {
        // The sweep moves away from the candidate and stops at the first window that survives it.
        while (upper != m_windows.end() &&
               !EdgeWindow::survives(*upper, candidate, edge, parameters)) {
          upper = m_windows.erase(upper);
          released();
        }
      }
    }
    // The sweep above may have emptied the set.
    if (!m_windows.empty()) {
      const auto after = m_windows.upper_bound(candidate);
      if (after != m_windows.begin()) {
        auto below = std::prev(after);
        const int verdict = EdgeWindow::compare(*below, candidate, edge, parameters);
        // On verdict 0, windows just erased above are no loss: the window below beats the
        // candidate, which beat them, and walking costs along one edge add up.
        if (verdict == 0 || verdict == 3) return false;
        if (verdict == 1) {
          while (!EdgeWindow::survives(*below, candidate, edge, parameters)) {
            const bool first = below == m_windows.begin();
            // The step down is taken before the erase, which invalidates the iterator. At the
            // first window there is nothing further down, so the flag ends the loop instead.
            const auto next_down = first ? m_windows.end() : std::prev(below);
            m_windows.erase(below);
            released();
            if (first) break;
            below = next_down;
          }
        }
      }
    }
  }
  m_windows.insert(candidate);
  // The best value can also come from update_best, so it need not belong to a stored window.
  if (candidate.distance < m_best_distance) {
    m_best_distance = candidate.distance;
    m_best_parameter = candidate.parameter;
  }
  return true;
}

int EdgeSegment::update_best(double distance, double parameter) {
  if (distance < m_best_distance) {
    m_best_distance = distance;
    m_best_parameter = parameter;
    return -1;
  }
  if (distance == m_best_distance) return 0;
  if (distance > m_best_distance) return 1;
  // Reached only when a NaN makes all three comparisons false.
  return 2;
}

// --- edge record ---

CreepageEdge::CreepageEdge(const KestGeometry::KestMesh& mesh, int halfedge, double segment_width,
                           const std::map<int, int>& electric_edge_map)
    : m_half_edge(&mesh.m_halfedges[static_cast<std::size_t>(halfedge)]) {
  // Runs when the constructor body is left, so the code below may append nets in any order and
  // with duplicates.
  KestUtil::ScopeGuard finish_nets([this] {
    sort_unique(m_adjacent_nets);
    m_has_adjacent_nets = !m_adjacent_nets.empty();
  });
  const kest_Halfedge& h = *m_half_edge;
  const KestGeometry::kest_Face& own = *h.face;
  const KestGeometry::kest_Face& other = *h.twin->face;

  if (is_conductive(own)) m_adjacent_nets.push_back(own.net_index());
  if (is_conductive(other)) m_adjacent_nets.push_back(other.net_index());
  m_inside_conductor = is_conductive(own) && is_conductive(other);
  m_touches_analytic_surface = is_plane_or_cylinder(own) || is_plane_or_cylinder(other);

  m_edge_vector = h.edge_vector();
  m_length = m_edge_vector.length();
  m_direction = safe_unit(m_edge_vector);
  // The cross product points from the edge into the own face. On a cube's edge between the top
  // (+z) and a side (+x) it is -x, which gives -1 and counts as convex; coplanar faces give 0, and
  // the tolerance keeps rounding from making them convex.
  m_convexity = Vec3::dot(Vec3::cross(own.normal, m_direction), other.normal);
  m_is_convex = m_convexity < -1e-5;

  // A width that is not positive (or NaN) gives one segment; an absurdly long edge is capped
  // so that the count stays convertible and the segments fit in memory.
  const double quotient = m_length / segment_width;
  if (!(segment_width > 0.0) || !(quotient >= 0.0)) {
    m_segment_count = 1;
  } else {
    // The added 1 keeps segments shorter than the width below the cap: a length of 10 with width 3
    // gives 4 segments of 2.5, and a length of 9 gives 4 of 2.25.
    m_segment_count = static_cast<int>(std::min(quotient, kMaxSegmentQuotient)) + 1;
  }
  m_segment_length = m_length / m_segment_count;
  m_segment_step = 1.0 / m_segment_count;
  m_segments.resize(static_cast<std::size_t>(m_segment_count));

  collect_neighbours(mesh);

  const auto mapped = electric_edge_map.find(h.id);
  if (mapped != electric_edge_map.end()) m_adjacent_nets.push_back(mapped->second);

  // collect_neighbours leaves out related half-edges whose face was already seen. Here they are
  // added regardless, so their nets also reach the loop below.
  if (h.flag != 0) {
    const auto related = mesh.m_related_halfedges.find(h.id);
    if (related != mesh.m_related_halfedges.end()) {
      for (const kest_Halfedge* k : related->second) {
        if (k != nullptr) m_neighbour_half_edges.push_back(k->id);
      }
    }
  }
  for (const int id : m_neighbour_half_edges) {
    const int net = mesh.m_halfedges[static_cast<std::size_t>(id)].net_index();
    if (net >= 0) m_adjacent_nets.push_back(net);
  }
}

void CreepageEdge::collect_neighbours(const KestGeometry::KestMesh& mesh) {
  const kest_Halfedge& h = *m_half_edge;
  // Starting with the edge's own two faces lets only further faces contribute, each through one
  // half-edge. A face whose partner was already seen is skipped as well.
  std::set<int> faces{h.face->id, h.twin->face->id};
  const auto visit = [&](const kest_Halfedge* k) {
    if (k == nullptr || k->face == nullptr) return;
    if (faces.count(k->face->id) != 0 || faces.count(k->face->partner) != 0) return;
    faces.insert(k->face->id);
    m_neighbour_half_edges.push_back(k->id);
  };
  if (h.edge_fan != -1) {
    if (const KestGeometry::EdgeFan* fan = mesh.edge_fan(h.edge_fan)) {
      for (const kest_Halfedge* k : *fan) visit(k);
    }
  }
  if (h.flag != 0) {
    const auto related = mesh.m_related_halfedges.find(h.id);
    if (related != mesh.m_related_halfedges.end()) {
      for (const kest_Halfedge* k : related->second) visit(k);
    }
  }
  sort_unique(m_neighbour_half_edges);
}

int CreepageEdge::segment_index(double t) const {
  const int i = static_cast<int>(t / m_segment_step);
  // With 4 segments t = 0.6 falls into segment 2, while t = 1 would give 4 and is moved back to 3.
  // Callers check the range of t first.
  return std::min(i, m_segment_count - 1);
}

double CreepageEdge::edge_distance(double t1, double t2,
                                   const CreepageParameters& parameters) const {
  return parameters.halfedge_factor(m_half_edge->id) * m_length * std::fabs(t1 - t2);
}

int CreepageEdge::add_window(double parameter, double distance, const PathPoint* path_point,
                             const CreepageParameters& parameters, GarbageCollector* collector) {
  // Written as a negated range test so that NaN is refused too.
  if (!(parameter >= 0.0 && parameter <= 1.0)) return -1;
  const int index = segment_index(parameter);
  const EdgeWindow candidate{parameter, distance, path_point};
  if (!m_segments[static_cast<std::size_t>(index)].insert_window(candidate, *this, parameters,
                                                                 collector)) {
    return -1;
  }
  return index;
}

double CreepageEdge::best_distance_at(double t) const {
  if (!(t >= 0.0 && t <= 1.0)) return std::numeric_limits<double>::infinity();
  return m_segments[static_cast<std::size_t>(segment_index(t))].best_distance();
}

bool CreepageEdge::is_dominated_at(double t, double candidate,
                                   const CreepageParameters& parameters) const {
  if (!(t >= 0.0 && t <= 1.0)) return false;
  const EdgeSegment& segment = m_segments[static_cast<std::size_t>(segment_index(t))];
  const double bound = parameters.halfedge_factor(m_half_edge->id) *
                           std::fabs(t - segment.best_parameter()) * m_length +
                       segment.best_distance();
  // For length 10, factor 1 and a best of 4 at 0.2, the bound at t = 0.5 is 7: a candidate of 8 is
  // dominated, one of 6 is not.
  return candidate > bound;
}

bool CreepageEdge::is_dominated_at_start(double candidate, double resolution,
                                         const CreepageParameters& parameters) const {
  const EdgeSegment& first = m_segments.front();
  // The start is parameter 0, so the best parameter times the length is the whole walk to it. Half
  // the resolution is added as slack, which makes rejection harder.
  return candidate > parameters.halfedge_factor(m_half_edge->id) *
                             (first.best_parameter() * m_length + resolution * 0.5) +
                         first.best_distance();
}

bool CreepageEdge::record_arrival(CreepageEdge& twin, double t, double candidate,
                                  const CreepageParameters& parameters) {
  if (!(t >= 0.0 && t <= 1.0)) return false;
  const int i = segment_index(t);
  EdgeSegment& segment = m_segments[static_cast<std::size_t>(i)];
  const double best = segment.best_distance();
  if (candidate < best) {
    segment.update_best(candidate, t);
    // The twin runs the other way, so t becomes 1 - t and segment 1 of 4 becomes segment 2. The
    // index is checked because it is computed from the twin's own segment count.
    const int mirrored = twin.m_segment_count - 1 - i;
    if (mirrored >= 0 && mirrored < twin.m_segment_count) {
      twin.m_segments[static_cast<std::size_t>(mirrored)].update_best(candidate, 1.0 - t);
    }
    return true;
  }
  // Not a new best, so nothing is stored, but the arrival still counts when it beats walking over
  // from the best point. The small term lets an equal distance at that very point through.
  return candidate < parameters.halfedge_factor(m_half_edge->id) *
                             (std::fabs(t - segment.best_parameter()) * m_length + 1e-10) +
                         best;
}

bool CreepageEdge::shares_half_edge(int id) const {
  if (id < 0) return false;
  if (id == m_half_edge->id || id == m_half_edge->twin->id) return true;
  // The list may hold the related half-edges twice after construction: search it whole.
  return std::find(m_neighbour_half_edges.begin(), m_neighbour_half_edges.end(), id) !=
         m_neighbour_half_edges.end();
}

bool CreepageEdge::is_inside_surface() const {
  return m_half_edge->face->surface == m_half_edge->twin->face->surface;
}

bool CreepageEdge::crossing_is_covered(const Vec3& v, const KestGeometry::KestMesh& mesh) const {
  const kest_Halfedge& h = *m_half_edge;
  // With a partner on the own face, the twin's face alone decides and the related half-edges are
  // not consulted.
  if (h.face->partner >= 0) return h.twin->face->partner >= 0;
  if (h.flag == 0) return false;
  const auto related = mesh.m_related_halfedges.find(h.id);
  if (related == mesh.m_related_halfedges.end()) return false;
  for (const kest_Halfedge* k : related->second) {
    // One related face is enough if its normal is about perpendicular to v or points against it.
    if (k != nullptr && k->face != nullptr && Vec3::dot(k->face->normal, v) < 0.001) return true;
  }
  return false;
}

bool CreepageEdge::bridge_direction_allowed(const Vec3& l, double threshold) const {
  const auto [own, twin] = inward_normals();
  // Only conductive sides restrict the direction: it needs at least the threshold as its component
  // into that face.
  if (is_conductive(*m_half_edge->face) && Vec3::dot(l, own) < threshold) return false;
  if (is_conductive(*m_half_edge->twin->face) && Vec3::dot(l, twin) < threshold) return false;
  // The direction must also be nearly perpendicular to the edge; which way the edge runs does not
  // matter.
  return std::fabs(Vec3::dot(l, m_direction)) < 0.003805301908254455;
}

void CreepageEdge::reset() {
  // Geometry, nets and neighbours are left as they are, so the record can be used again without
  // rebuilding it from the mesh.
  for (EdgeSegment& segment : m_segments) segment.reset_best();
  m_memo_first.release();
  m_memo_second.release();
}

std::pair<Vec3, Vec3> CreepageEdge::inward_normals() const {
  // Both vectors lie in their face's plane and point away from the edge into the face. The twin
  // runs the opposite way, hence the negated direction.
  return {Vec3::cross(m_half_edge->face->normal, m_direction),
          Vec3::cross(m_half_edge->twin->face->normal, -m_direction)};
}

KestMath::BoundingBox CreepageEdge::bounding_box() const {
  KestMath::BoundingBox box;
  box.extend(start());
  box.extend(end_point());
  return box;
}

}  // namespace KestElectrics
