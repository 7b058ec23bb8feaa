#pragma once
// The creepage engine's working set for its whole life: the surface graph over the combined
// mesh (built lazily, records never move), one terminal per net of the domain, the targets
// that virtual nets contribute, the electric-edge map, the factor tables, the sources and
// targets of the current source group, the event queue and the path-point pool.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "electrics/src/Creepage/Engine/CreepageParameters.h"
#include "electrics/src/Creepage/Graph/CreepageEdge.h"
#include "electrics/src/Creepage/Graph/CreepageFace.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
#include "electrics/src/Creepage/Points/PathPointPool.h"
#include "electrics/src/Creepage/Propagation/CreepageEventQueue.h"
#include "electrics/src/Creepage/Terminals/CreepageTerminal.h"
#include "electrics/src/Primitives/EncodedPrimitive.h"

namespace KestElectrics {

class ElectricNet;
class ElectricNetVirtualNet;
struct CreepageFront;
class GarbageCollector;

// Targets contributed by virtual nets.
struct VirtualNetTargets {
  struct TargetPoint {
    std::int32_t entity = -1;
    const KestGeometry::kest_Face* face = nullptr;  // the face the point lies on
    KestGeometry::Vec3 point;
    int element = -1;  // position of the virtual net in its net's list
    double line_parameter = 0.0;  // offset of the point from the net's origin along its line
  };
  struct TargetPlane {
    std::int32_t entity = -1;
    KestGeometry::Vec3 point;
    KestGeometry::Vec3 normal;  // unit
    // Per polygon side: a point of it and the unit normal pointing into the polygon.
    std::vector<std::pair<KestGeometry::Vec3, KestGeometry::Vec3>> boundary;
  };

  std::vector<TargetPoint> points;
  std::vector<TargetPlane> planes;
  std::unordered_map<int, std::vector<int>> surfaces;  // mesh surface -> entities
};

// {entity, offset} of the entity whose expansion is under way.
struct EntityOffset {
  std::int32_t entity = -1;
  double offset = 0.0;
};

// Faces whose outline is measured along a direction from an origin.
struct FaceSetRecord {
  KestGeometry::Vec3 origin;
  KestGeometry::Vec3 direction;  // unit
  std::set<int> faces;
};

class CreepageState {
 public:
  CreepageState(const KestGeometry::KestMesh& mesh, const FactorClasses& factor_tables,
                double front_resolution);
  CreepageState(const CreepageState&) = delete;
  CreepageState& operator=(const CreepageState&) = delete;

  // --- per run, over the domain's net vector (net index = entity index = terminal index) ---
  // Both half-edges of every electric edge of net n map to n; a later net wins.
  void map_electric_edges(const std::vector<ElectricNet>& nets);
  // One terminal per net with its seeds, virtual nets registered, not-evaluated nets as
  // intermediates. Replaces the terminals, virtual-net targets and intermediates of an
  // earlier run.
  void build_terminals(const std::vector<ElectricNet>& nets);

  // --- per source group ---
  void clear_sources() { m_sources.clear(); }
  void add_source(int entity) { m_sources.insert(entity); }
  // Every graph record and terminal back to its fresh per-propagation state, queue and pool
  // emptied; records, terminals, maps, sources and targets stay.
  void reset();
  void set_targets(const std::map<int, double>& targets);
  // The first largest limit in key order; 0 for no targets.
  double largest_target_limit() const;

  // --- graph access: lazily built, stable references ---
  CreepageFace& face(int index);
  CreepageEdge& edge(int halfedge);
  CreepageVertex& vertex(int index);
  CreepageTerminal& terminal(int index) { return m_terminals[static_cast<std::size_t>(index)]; }
  const CreepageTerminal& terminal(int index) const {
    return m_terminals[static_cast<std::size_t>(index)];
  }

  // --- queries ---
  bool is_source(int entity) const { return m_sources.count(entity) != 0; }
  // First element of the list that is a source; -1 when none.
  std::int32_t first_source(const std::vector<int>& entities) const;
  std::optional<double> target_limit(int entity) const;
  // 0 when the entity is neither a source nor the offset record's entity; else 1 when the
  // distance exceeds the reference (start, plus the record's offset for its entity) by more
  // than 0.01, 2 otherwise.
  int classify_arrival(int entity, double start, double distance, const EntityOffset& offset) const;
  // The point (segment) comes within remaining + margin of the box of a target or an
  // intermediate entity.
  bool near_reachable_entity(const KestGeometry::Vec3& point, double remaining,
                             double margin) const;
  bool segment_near_reachable_entity(const KestGeometry::Vec3& a, const KestGeometry::Vec3& b,
                                     double remaining, double margin) const;
  bool is_electric_halfedge(const KestGeometry::kest_Halfedge& h) const;
  // The direction passes the edge and every coincident half-edge of it.
  bool edge_passes_direction(const CreepageEdge& edge, const KestGeometry::Vec3& v);
  // A path leaving e1 in -v and arriving at e2 in v (v and w not opposed).
  bool edges_pass_pair(const CreepageEdge& e1, const CreepageEdge& e2, const KestGeometry::Vec3& v,
                       const KestGeometry::Vec3& w);
  // The vertex's direction polygon, and that of every coincident vertex, holds v.
  bool vertex_accepts_direction(const CreepageVertex& vertex, const KestGeometry::Vec3& v);
  bool same_surface(const KestGeometry::kest_Face& a, const KestGeometry::kest_Face& b) const;
  bool halfedge_surface_usable(const KestGeometry::kest_Halfedge& h) const;
  // Smallest and largest (p - origin) . direction over the outer-loop vertices of the faces.
  std::pair<double, double> face_set_extent(const FaceSetRecord& record) const;
  // The entities touching a primitive: a vertex's or edge's nets, a face's net (maybe -1), a
  // virtual net's owner; nothing for an invalid primitive.
  std::vector<int> entities_of_primitive(EncodedPrimitive primitive,
                                         const VirtualNetRanges& virtual_nets);
  // Elements of an ascending list that are intermediates.
  std::set<int> intermediates_among(const std::vector<int>& sorted_entities) const;

  // --- edge arrivals ---
  // Offers an arrival to the edge; a sample event is queued when a segment took it.
  int offer_edge_arrival(CreepageEdge& edge, double parameter, double distance,
                         const PathPoint* path_point, const CreepageParameters& parameters,
                         GarbageCollector* collector);
  // As offer_edge_arrival at the front's half-edge and edge parameter; nothing (-1) for a
  // front inside its face.
  int offer_front_arrival(const CreepageFront& front, double distance, const PathPoint* path_point,
                          const CreepageParameters& parameters, GarbageCollector* collector);
  // The edge's record_arrival against the record of its twin.
  bool offer_mirrored(CreepageEdge& edge, double parameter, double distance,
                      const CreepageParameters& parameters);

  // --- members ---
  double front_resolution() const { return m_front_resolution; }
  const KestGeometry::KestMesh& mesh() const { return *m_mesh; }
  std::vector<CreepageTerminal>& terminals() { return m_terminals; }
  const std::vector<CreepageTerminal>& terminals() const { return m_terminals; }
  CreepageEventQueue& events() { return m_events; }
  PathPointPool& path_points() { return m_path_points; }
  const std::deque<CreepageEdge>& edges() const { return m_edges; }
  const std::deque<CreepageFace>& faces() const { return m_faces; }
  const std::deque<CreepageVertex>& vertices() const { return m_vertices; }
  const std::set<int>& sources() const { return m_sources; }
  const std::map<int, double>& targets() const { return m_targets; }
  const std::set<int>& intermediates() const { return m_intermediates; }
  const std::map<int, int>& electric_edge_nets() const { return m_electric_edge_nets; }
  const FactorClasses& factor_tables() const { return m_factor_tables; }
  const std::vector<VirtualNetTargets::TargetPoint>& target_points() const {
    return m_virtual_targets.points;
  }
  const std::vector<VirtualNetTargets::TargetPlane>& target_planes() const {
    return m_virtual_targets.planes;
  }
  const std::unordered_map<int, std::vector<int>>& target_surfaces() const {
    return m_virtual_targets.surfaces;
  }

 private:
  void register_virtual_nets(int entity, const ElectricNet& net, CreepageTerminal& terminal);
  // Calls f(box) for the terminal box of every target, then of every intermediate, until f
  // answers true.
  template <class F>
  bool any_reachable_box(F&& f) const;

  double m_front_resolution;
  std::deque<CreepageFace> m_faces;
  std::deque<CreepageEdge> m_edges;
  std::deque<CreepageVertex> m_vertices;
  std::vector<CreepageTerminal> m_terminals;
  const KestGeometry::KestMesh* m_mesh;
  FactorClasses m_factor_tables;  // per face, per half-edge, per vertex
  VirtualNetTargets m_virtual_targets;
  std::map<int, int> m_electric_edge_nets;
  std::set<int> m_sources;
  std::map<int, double> m_targets;
  std::set<int> m_intermediates;
  std::vector<std::int32_t> m_face_slots;
  std::vector<std::int32_t> m_vertex_slots;
  std::vector<std::int32_t> m_halfedge_slots;
  // Records handed out since the last reset, by position: only they can differ from their
  // fresh state.
  struct Touched {
    std::vector<char> flags;
    std::vector<std::int32_t> positions;
    void note(std::int32_t position) {
      const auto p = static_cast<std::size_t>(position);
      if (p >= flags.size()) flags.resize(std::max(p + 1, flags.size() * 2), 0);
      if (flags[p] != 0) return;
      flags[p] = 1;
      positions.push_back(position);
    }
    // Calls f on each noted position in ascending order and forgets them.
    template <class F>
    void drain(F&& f) {
      std::sort(positions.begin(), positions.end());
      for (const std::int32_t p : positions) {
        f(p);
        flags[static_cast<std::size_t>(p)] = 0;
      }
      positions.clear();
    }
  };
  Touched m_touched_faces;
  Touched m_touched_edges;
  Touched m_touched_vertices;
  CreepageEventQueue m_events;
  PathPointPool m_path_points;
};

}  // namespace KestElectrics
