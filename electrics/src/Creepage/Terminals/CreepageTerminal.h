#pragma once
// One terminal per electric entity of the domain. As a source it lists where fronts start on
// the insulating surface around the conductor (half-edges, vertices with angular ranges,
// corner and pin vertices); as a target it keeps the paths that reached it and the best one.

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "electrics/src/Creepage/Points/PathPoint.h"
#include "foundation/math/BoundingBox.h"

namespace KestGeometry {
struct kest_Halfedge;
}  // namespace KestGeometry

namespace KestElectrics {

class CreepageVertex;
class ElectricEntity;
class ElectricEntityAccess;

// Where fronts start around a vertex: angles are start angles of sectors of the vertex ring,
// measured from the vertex's outgoing half-edge.
struct SeedRange {
  std::int32_t surface = -1;
  std::int32_t face = -1;
  double from_angle = 0.0;
  double to_angle = 0.0;

  friend bool operator==(const SeedRange&, const SeedRange&) = default;
};

// A half-edge whose faces open away from each other: a convex edge, or faces whose normals
// lean the same way, but not two faces folded back onto each other.
bool is_open_edge(const KestGeometry::kest_Halfedge& k);

class CreepageTerminal {
 public:
  static constexpr std::uint64_t kNoBest = ~std::uint64_t{0};

  CreepageTerminal(std::int32_t entity_index, std::int32_t element_index, std::uint8_t entity_flags)
      : m_element_index(element_index), m_entity_flags(entity_flags), m_entity_index(entity_index) {}

  // Borders of the net's conductive faces: fills the seed half-edges, conductor edges, net
  // contacts and the box; returns the vertex ids of the faces' loops.
  std::set<int> collect_face_seeds(const KestGeometry::KestMesh& mesh, const std::vector<int>& faces);
  std::set<int> collect_face_seeds(const KestGeometry::KestMesh& mesh,
                                   const ElectricEntityAccess& access, const ElectricEntity& net);
  // Both half-edges of every electric edge become seed half-edges; returns their end vertices.
  std::set<int> collect_edge_seeds(const KestGeometry::KestMesh& mesh, const std::vector<int>& edges);
  std::set<int> collect_edge_seeds(const KestGeometry::KestMesh& mesh,
                                   const ElectricEntityAccess& access, const ElectricEntity& net);

  // Seed, pin and apex entries of a vertex on the border of the conductor, from the
  // conductor / insulation transitions of its ring.
  void add_vertex_seeds(const KestGeometry::KestMesh& mesh, const CreepageVertex& vertex);
  // Seed entry of a vertex coincident with a border vertex (where bodies touch), from the
  // transitions between faces with and without a partner face.
  void add_coincident_vertex_seed(const CreepageVertex& vertex);

  // Appends {point, link, not an anchor}; it becomes the best when strictly shorter.
  void add_reached_path(const PathPoint* link, const SurfacePoint& point, double distance);
  double best_distance() const { return m_best_distance; }
  std::uint64_t best_index() const { return m_best_index; }
  // None when nothing reached the terminal.
  const PathPoint* best_path() const;
  // Records keep their addresses while paths are added: path points may link to them.
  const std::deque<PathPoint>& reached_paths() const { return m_reached; }
  // Empties the reached paths; the seeds stay.
  void reset();

  std::int32_t element_index() const { return m_element_index; }
  std::int32_t entity_index() const { return m_entity_index; }
  std::uint8_t entity_flags() const { return m_entity_flags; }
  // An entity that is not evaluated: paths may pass through it.
  bool is_intermediate() const { return (m_entity_flags & 4) != 0; }
  const KestMath::BoundingBox& bounding_box() const { return m_box; }
  KestMath::BoundingBox& bounding_box() { return m_box; }

  const std::set<int>& seed_halfedges() const { return m_seed_halfedges; }
  const std::map<int, SeedRange>& seed_vertices() const { return m_seed_vertices; }
  const std::map<int, SeedRange>& apex_vertices() const { return m_apex_vertices; }
  const std::map<int, SeedRange>& pin_vertices() const { return m_pin_vertices; }
  const std::set<int>& conductor_edges() const { return m_conductor_edges; }
  const std::set<int>& net_contacts() const { return m_net_contacts; }
  // Adds a seed vertex entry unless the vertex has one.
  void add_seed_vertex(int vertex, const SeedRange& range) { m_seed_vertices.emplace(vertex, range); }

 private:
  void walk_face_loop(const KestGeometry::KestMesh& mesh, const KestGeometry::kest_Halfedge* start,
                      std::set<int>& vertices);

  std::int32_t m_element_index;
  std::set<int> m_seed_halfedges;
  std::map<int, SeedRange> m_seed_vertices;
  std::map<int, SeedRange> m_apex_vertices;
  std::map<int, SeedRange> m_pin_vertices;
  std::set<int> m_conductor_edges;
  std::set<int> m_net_contacts;
  KestMath::BoundingBox m_box;
  std::uint8_t m_entity_flags;
  std::deque<PathPoint> m_reached;
  std::int32_t m_entity_index;
  double m_best_distance = 1.7976931348623157e308;
  std::uint64_t m_best_index = kNoBest;
};

}  // namespace KestElectrics
