/*
 * Measures the fan of faces around one mesh vertex and answers questions about it for path
 * propagation. The constructor runs build, which walks the outgoing half-edges once, sums the
 * sector angles and gathers nets, seams and free directions. If coincident vertices exist,
 * build_volume_rings then adds rings that pass between two bodies. The later queries read these
 * stored sums, except saddle_passage, which rebuilds the primary ring on each call. Records and
 * rings hold pointers into the mesh, so the mesh must outlive them and its arrays must not move.
 */
#include "electrics/src/Creepage/Graph/CreepageVertex.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>

#include "KestGeometry/src/Core/KestMesh.h"
#include "foundation/events/ScopeGuard.h"

namespace KestElectrics {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::Vec3;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

int volume_of(const kest_Face& face) { return face.component; }

// The next outgoing half-edge around h's origin; null where the mesh has no link.
const kest_Halfedge* next_outgoing(const kest_Halfedge& h) {
  // prev runs into the origin of h, so its twin runs out of it again along the far side of h's
  // face.
  return h.prev != nullptr ? h.prev->twin : nullptr;
}

void report_missing_edge(const kest_Halfedge& h) {
  std::cout << " ERROR! Could not find edge " << h.id << " in the ring of vertex "
            << (h.origin != nullptr ? h.origin->id : -1) << std::endl;
}

RingSector make_sector(const kest_Halfedge& h, double start, double angle) {
  RingSector sector;
  sector.half_edge = &h;
  sector.start_angle = start;
  sector.angle = angle;
  sector.direction = h.direction();
  sector.in_face_normal = Vec3::cross(h.face->normal, sector.direction);
  return sector;
}

}  // namespace

// Measured from h towards next about the face normal, so reflex corners come out above pi. With
// normal z, h along +x and next along -y, the cosine is 0 and acos gives pi/2; normal x direction
// is +y, its product with next is -1, and the result becomes 3 pi/2.
double ring_sector_angle(const kest_Halfedge& h, const kest_Halfedge& next) {
  const Vec3 d = h.direction();
  const Vec3 e = next.direction();
  const double c = Vec3::dot(d, e);
  double angle = 0.0;
  // Rounding can push the product of two unit vectors just past 1 or -1, where acos would return
  // NaN.
  if (c >= 1.0) {
    angle = 0.0;
  } else if (c <= -1.0) {
    angle = std::numbers::pi;
  } else {
    angle = std::acos(c);
  }
  if (Vec3::dot(Vec3::cross(h.face->normal, d), e) < 0.0) angle = kTwoPi - angle;
  return angle;
}

// --- rings ---

double VertexRing::start_angle_of_edge(const kest_Halfedge& h) const {
  for (const RingSector& s : sectors) {
    // An edge seen from its other side still matches through the twin; the first matching sector
    // in ring order wins.
    if (s.half_edge->id == h.id || (h.twin != nullptr && s.half_edge->id == h.twin->id)) {
      return s.start_angle;
    }
  }
  report_missing_edge(h);
  return -1.0;
}

double VertexRing::angle_from_edge(const kest_Halfedge& h, double x) const {
  for (const RingSector& s : sectors) {
    if (s.half_edge->id == h.id) return x + s.start_angle;
  }
  report_missing_edge(h);
  return -1.0;
}

double VertexRing::sector_angle_of_edge(const kest_Halfedge& h) const {
  for (const RingSector& s : sectors) {
    if (s.half_edge->id == h.id || (h.twin != nullptr && s.half_edge->id == h.twin->id)) {
      return s.angle;
    }
  }
  report_missing_edge(h);
  return -1.0;
}

// With starts 0, 1.5, 3.0 and total 4.5, x = 5.0 reduces to 0.5 in sector 0, and x = -1.0 becomes
// 3.5, which is 0.5 into sector 2.
std::pair<const kest_Face*, double> VertexRing::sector_at_angle(double x) const {
  if (sectors.empty()) return {nullptr, x};
  if (total_angle > 0.0 && std::isfinite(total_angle) && std::isfinite(x)) {
    // The remainder of repeated subtraction, without looping over huge angles.
    x = std::fmod(x, total_angle);
    if (x < 0.0) x += total_angle;
    // Adding the total to a tiny negative remainder can round to the total itself, which belongs
    // at 0.
    if (x >= total_angle) x -= total_angle;
  }
  std::size_t k = 0;
  for (std::size_t i = 1; i < sectors.size(); ++i) {
    // The strict comparison gives an angle exactly on a boundary to the sector that ends there: in
    // the example above, x = 3.0 yields sector 1 with offset 1.5.
    if (sectors[i].start_angle < x) k = i;
  }
  return {sectors[k].half_edge->face, x - sectors[k].start_angle};
}

// --- vertex record ---

CreepageVertex::CreepageVertex(const KestGeometry::KestMesh& mesh, int vertex,
                               const std::map<int, int>& electric_edge_map)
    : m_direction_polygon(mesh.m_vertices[static_cast<std::size_t>(vertex)]),
      m_vertex(&mesh.m_vertices[static_cast<std::size_t>(vertex)]),
      m_walk_limit(mesh.m_halfedges.size()) {
  // Set up before build so that the nets are sorted and made unique after it, whichever of the
  // early returns ends the work.
  KestUtil::ScopeGuard finish_nets([this] {
    std::sort(m_adjacent_nets.begin(), m_adjacent_nets.end());
    m_adjacent_nets.erase(std::unique(m_adjacent_nets.begin(), m_adjacent_nets.end()),
                          m_adjacent_nets.end());
  });
  build(mesh, electric_edge_map);
}

void CreepageVertex::build(const KestGeometry::KestMesh& mesh,
                           const std::map<int, int>& electric_edge_map) {
  const kest_Halfedge* start = m_vertex->halfedge;
  // An isolated vertex keeps the default values. Its angles stay 0, so both cone apex tests answer
  // true for it.
  if (start == nullptr) return;
  Vec3 normal_sum;
  Vec3 direction_sum;
  std::vector<const kest_Halfedge*> seams;
  const kest_Halfedge* h = start;
  // A loop that does not close (a broken mesh) ends the walk after as many steps as the
  // mesh has half-edges.
  for (std::size_t step = 0; step < m_walk_limit; ++step) {
    const kest_Halfedge* next = next_outgoing(*h);
    // An open fan stops here before its last half-edge contributes anything.
    if (next == nullptr) break;
    normal_sum += h->face->normal;
    direction_sum += h->direction();
    if (h->face->surface != h->twin->face->surface) {
      seams.push_back(h);
      m_single_surface = false;
    }
    // Attribute 0 marks a conductive face, whose net counts as adjacent. One such face is enough
    // to make this a conductor vertex, while a single other face clears m_all_faces_conductive.
    if (h->face->attribute == 0) {
      m_adjacent_nets.push_back(h->face->net_index());
      m_conductor_vertex = m_vertex;
    } else {
      m_all_faces_conductive = false;
    }
    // Half-edges can also carry a net through the map, which makes the vertex a conductor vertex
    // even if no face around it is conductive.
    const auto mapped = electric_edge_map.find(h->id);
    if (mapped != electric_edge_map.end()) {
      m_adjacent_nets.push_back(mapped->second);
      m_conductor_vertex = h->origin;
    }
    const double angle = ring_sector_angle(*h, *next);
    m_total_angle += angle;
    // A negative partner means that the face is in contact with no other face, so its sector
    // counts as free.
    if (h->face->partner < 0) {
      m_free_angle += angle;
      m_free_directions.push_back(h->direction());
    }
    // Tested after the sector has been added, so the closing sector is part of the sums.
    if (next->id == start->id) break;
    h = next;
  }
  // At a cube corner the three edges sum to (1,1,1) and the outward normals to (-1,-1,-1); the
  // product is -3, hence convex.
  m_is_convex = Vec3::dot(normal_sum, direction_sum) <= 0.0;
  const auto plane_and_cylinder = [](const kest_Halfedge* s) {
    const int a = s->face->type;
    const int b = s->twin->face->type;
    return (a == KestGeometry::Plane && b == KestGeometry::Cylinder) ||
           (a == KestGeometry::Cylinder && b == KestGeometry::Plane);
  };
  m_plane_cylinder_seam =
      seams.size() == 2 && plane_and_cylinder(seams[0]) && plane_and_cylinder(seams[1]);
  if (m_vertex->has_related_vertices()) build_volume_rings(mesh, electric_edge_map);
}

void CreepageVertex::build_volume_rings(const KestGeometry::KestMesh& mesh,
                                        const std::map<int, int>& electric_edge_map) {
  // Set before the lookup, so a vertex flagged as having related vertices never counts as
  // single-surface, even if the map lacks it.
  m_single_surface = false;
  const auto related = mesh.m_related_vertices.find(m_vertex->id);
  if (related == mesh.m_related_vertices.end()) return;
  const kest_Halfedge* own = m_vertex->halfedge;
  const int own_volume = volume_of(*own->face);
  const auto face_volume = [&](int face) {
    return volume_of(mesh.m_faces[static_cast<std::size_t>(face)]);
  };
  for (const KestGeometry::kest_Vertex* w : related->second) {
    if (w == nullptr || w->halfedge == nullptr || w->halfedge == own) continue;
    const kest_Halfedge* extra = w->halfedge;
    const int other_volume = volume_of(*extra->face);

    // Start where the own body's face is not in contact with the other body.
    const kest_Halfedge* h = own;
    int steps = 0;
    // Steps past own faces that touch the other body, because those are covered. The ring has to
    // begin on an exposed face, since its closing test waits for this same half-edge to come round
    // again.
    while (h->face->partner >= 0 && face_volume(h->face->partner) == other_volume) {
      if (++steps > kRingStepLimit) return;  // every face in contact: construction ends
      h = next_outgoing(*h);
      if (h == nullptr) return;
    }

    VertexRing ring;
    ring.volume = other_volume;
    ring.start_half_edge = extra->id;
    const int start_id = h->id;
    double running = 0.0;
    int sectors = 0;
    while (true) {
      if (++sectors > kRingStepLimit) return;  // a broken loop: the ring is dropped
      // The body on the far side of a possible crossing: the ring alternates between exactly two
      // volumes, own and other.
      const int across = volume_of(*h->face) == other_volume ? own_volume : other_volume;
      if (h->face->attribute == 0) {
        m_adjacent_nets.push_back(h->face->net_index());
        m_conductor_vertex = h->origin;
      }
      const auto mapped = electric_edge_map.find(h->id);
      if (mapped != electric_edge_map.end()) {
        m_adjacent_nets.push_back(mapped->second);
        m_conductor_vertex = h->origin;
      }
      const kest_Halfedge* p = h->prev;
      const kest_Halfedge* next = p->twin;
      // A flagged half-edge may coincide with edges of other bodies. p runs into the vertex, so a
      // related half-edge of the opposite body pointing against p runs out of it, and the ring
      // continues there. Without such a match the ring stays on the current body through the twin.
      if (p->flag != 0) {
        const auto list = mesh.m_related_halfedges.find(p->id);
        if (list != mesh.m_related_halfedges.end()) {
          const Vec3 pd = p->direction();
          for (const kest_Halfedge* r : list->second) {
            if (r != nullptr && volume_of(*r->face) == across &&
                Vec3::dot(pd, r->direction()) < 0.0) {
              next = r;
              break;
            }
          }
        }
      }
      if (next == nullptr) return;
      const double angle = ring_sector_angle(*h, *next);
      ring.sectors.push_back(make_sector(*h, running, angle));
      running += angle;
      // Free sectors of volume rings add to what the primary walk gathered, whereas m_total_angle
      // remains the sum of the primary walk alone.
      if (h->face->partner < 0) {
        m_free_angle += angle;
        m_free_directions.push_back(h->direction());
      }
      h = next;
      if (h->id == start_id) break;
    }
    ring.total_angle = running;
    m_volume_rings.emplace(other_volume, std::move(ring));  // an existing ring is kept
  }
}

// Repeats the walk of build with the same stop conditions, so total_angle equals m_total_angle.
VertexRing CreepageVertex::primary_ring() const {
  VertexRing ring;
  const kest_Halfedge* start = m_vertex->halfedge;
  if (start == nullptr) return ring;
  const kest_Halfedge* h = start;
  double running = 0.0;
  for (std::size_t step = 0; step < m_walk_limit; ++step) {
    const kest_Halfedge* next = next_outgoing(*h);
    if (next == nullptr) break;
    const double angle = ring_sector_angle(*h, *next);
    ring.sectors.push_back(make_sector(*h, running, angle));
    running += angle;
    if (next->id == start->id) break;
    h = next;
  }
  ring.total_angle = running;
  return ring;
}

// Splits the ring into faces seen from the point and faces turned away from it, widens the hidden
// part to convex edges on both sides, and compares the full angle around the vertex with 2 pi.
SaddlePassage CreepageVertex::saddle_passage(const Vec3& point, const Vec3& direction) const {
  SaddlePassage invalid;
  const VertexRing ring = primary_ring();
  const int n = static_cast<int>(ring.sectors.size());
  if (n == 0) return invalid;
  const Vec3 q = point - m_vertex->position;
  int a = -1;
  int b = -1;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const RingSector& s = ring.sectors[static_cast<std::size_t>(i)];
    const bool front_own = Vec3::dot(q, s.half_edge->face->normal) >= 0.0;
    const bool front_twin = Vec3::dot(q, s.half_edge->twin->face->normal) >= 0.0;
    // The twin's face is the previous sector's face, so b is the edge where hidden faces give way
    // to visible ones and a is the edge where the hidden run starts. If there are several such
    // edges, the last one is used.
    if (front_own && !front_twin) b = i;
    if (!front_own) {
      if (front_twin) a = i;
      sum += s.angle;
    }
  }
  if (a == -1 || b == -1) return invalid;
  const auto sector = [&](int i) -> const RingSector& {
    return ring.sectors[static_cast<std::size_t>(i)];
  };
  int j = a;
  // Moves backwards from a to a convex edge, adding each sector it passes over; a full turn
  // without one means there is no passage.
  while (!sector(j).half_edge->is_convex_edge()) {
    j = j == 0 ? n - 1 : j - 1;
    sum += sector(j).angle;
    if (j == a) return invalid;
  }
  int k = b;
  while (!sector(k).half_edge->is_convex_edge()) {
    // Moving forwards uncovers the sector being left, so its angle must be read before k advances.
    // Afterwards sum spans everything from edge j to edge k.
    const double remembered = sector(k).angle;
    k = k == n - 1 ? 0 : k + 1;
    if (k == b) return invalid;
    sum += remembered;
  }
  const double c1 = Vec3::dot(sector(j).direction, direction);
  const double c2 = Vec3::dot(sector(k).direction, direction);
  // Rejects directions within about 8 degrees of either edge line, which also keeps both acos
  // arguments in range.
  if (c1 < -0.99 || c2 < -0.99 || c1 > 0.99 || c2 > 0.99) return invalid;
  const double theta = std::acos(c1);
  SaddlePassage result;
  // With angles 1.0 and 1.2 to the two edges and a sum of 4.5, the excess is 6.7 - 6.283 = 0.417,
  // so the passage is valid.
  result.excess = std::acos(c2) + theta + sum - kTwoPi;
  if (result.excess < 0.01) return invalid;
  // The exit is placed so that theta plus the angle turned from edge j equals pi: theta = 1.0
  // leaves 2.14 past that edge.
  result.exit_angle = sector(j).start_angle + std::numbers::pi - theta;
  // One subtraction is enough, as the start lies within the ring and less than pi is added.
  if (result.exit_angle > ring.total_angle) result.exit_angle -= ring.total_angle;
  result.valid = true;
  return result;
}

void CreepageVertex::reset() {
  m_arrival_distance = std::numeric_limits<double>::max();
  m_arrival_offset = std::numeric_limits<double>::max();
  m_memo.release();
}

bool CreepageVertex::is_cone_apex() const { return m_total_angle < kTwoPi - 0.01; }

bool CreepageVertex::is_free_cone_apex() const { return m_free_angle < kTwoPi - 0.01; }

// The 0.01 margin keeps flat vertices, whose total is 2 pi up to rounding, from counting as
// saddles.
bool CreepageVertex::is_turning_vertex() const {
  return m_conductor_vertex == nullptr &&
         (m_total_angle > kTwoPi + 0.01 || m_vertex->has_related_vertices());
}

bool CreepageVertex::direction_in_free_sectors(const Vec3& d) const {
  for (const Vec3& e : m_free_directions) {
    // Written as a negated comparison so that a NaN product also answers false.
    if (!(Vec3::dot(d, e) >= 0.0)) return false;
  }
  return true;
}

bool CreepageVertex::has_convex_edge_on_face(int face) const {
  const kest_Halfedge* start = m_vertex->halfedge;
  if (start == nullptr) return false;
  const kest_Halfedge* h = start;
  for (std::size_t step = 0; step < m_walk_limit; ++step) {
    if (h->face->id == face && h->is_convex_edge()) return true;
    h = next_outgoing(*h);
    if (h == nullptr || h == start) return false;
  }
  return false;
}

}  // namespace KestElectrics
