#pragma once
// Surface-graph record of one mesh half-edge for the creepage propagation: its geometry and
// convexity, the nets it touches, the other half-edges on the same geometric edge, and its
// equal-length segments. Each segment keeps the best distance reached in it and the arrivals
// ("windows") of the wavefront that no other arrival of the segment dominates.

#include <cstddef>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/CompactMesh.h"
#include "electrics/src/Creepage/Graph/IdBitMemo.h"
#include "foundation/math/BoundingBox.h"

namespace KestGeometry {
class KestMesh;
}

namespace KestElectrics {

struct PathPoint;
class GarbageCollector;
struct CreepageParameters;
class CreepageEdge;

inline constexpr double kUnreachedDistance = std::numeric_limits<double>::max();

// One arrival of the wavefront on the edge.
struct EdgeWindow {
  double parameter = 0.0;                 // position along the edge, 0..1
  double distance = 0.0;                  // creepage distance of the path to this position
  const PathPoint* path_point = nullptr;  // last point before the edge; not owned

  // 3 duplicate, 0 candidate dominated, 1 existing dominated, 2 both stay.
  static int compare(const EdgeWindow& existing, const EdgeWindow& candidate,
                     const CreepageEdge& edge, const CreepageParameters& parameters);
  // existing.distance < candidate.distance + edge distance between them (strictly).
  static bool survives(const EdgeWindow& existing, const EdgeWindow& candidate,
                       const CreepageEdge& edge, const CreepageParameters& parameters);
  // Direction in which the path continues into the face of the edge's half-edge: the arrival
  // direction keeps its component along the edge and turns into the face plane.
  KestGeometry::Vec3 unfolded_direction(const CreepageEdge& edge,
                                        const KestGeometry::KestMesh& mesh) const;
};

struct EdgeWindowOrder {
  bool operator()(const EdgeWindow& a, const EdgeWindow& b) const {
    return a.parameter < b.parameter;
  }
};

class EdgeSegment {
 public:
  // Equal parameters keep insertion order (a multiset inserts after equal keys).
  using Windows = std::multiset<EdgeWindow, EdgeWindowOrder>;

  // Inserts the candidate unless a neighbour dominates or duplicates it, erasing the
  // neighbours it dominates. Every erased window drops one path-point reference, reported to
  // the collector (when given).
  bool insert_window(const EdgeWindow& candidate, const CreepageEdge& edge,
                     const CreepageParameters& parameters, GarbageCollector* collector);
  // Drops every window without notifying the collector.
  void clear_windows() { Windows().swap(m_windows); }
  void reset_best() {
    m_best_distance = kUnreachedDistance;
    m_best_parameter = -1.0;
  }
  // Three-way comparison of distance with the best (-1 less, 0 equal, 1 greater, 2
  // unordered); stores both values only when less.
  int update_best(double distance, double parameter);

  double best_distance() const { return m_best_distance; }
  double best_parameter() const { return m_best_parameter; }
  const Windows& windows() const { return m_windows; }

 private:
  double m_best_distance = kUnreachedDistance;
  double m_best_parameter = -1.0;
  Windows m_windows;
};

class CreepageEdge {
 public:
  // Builds the record of half-edge `halfedge` of the mesh. `segment_width` is the creepage
  // sampling distance; `electric_edge_map` maps half-edge ids to the net of their electric
  // edge.
  CreepageEdge(const KestGeometry::KestMesh& mesh, int halfedge, double segment_width,
               const std::map<int, int>& electric_edge_map);

  // Segment index of a parameter: trunc(t / segment_step), at most segment_count - 1. The
  // parameter must lie in [0, 1].
  int segment_index(double t) const;

  // Inserts an arrival whose path ends at `path_point`; the index of the segment that took
  // it, -1 for a parameter outside [0, 1] or a rejected window. Erased windows are reported
  // to the collector as in EdgeSegment::insert_window.
  int add_window(double parameter, double distance, const PathPoint* path_point,
                 const CreepageParameters& parameters, GarbageCollector* collector);
  // Best distance of the segment of t; +infinity outside [0, 1].
  double best_distance_at(double t) const;

  // Edge distance between two parameters: factor * length * |t1 - t2|.
  double edge_distance(double t1, double t2, const CreepageParameters& parameters) const;

  // --- queries of the propagation ---
  // A candidate distance at t exceeds the segment's best plus the edge distance from the
  // best's parameter (strictly); false outside [0, 1].
  bool is_dominated_at(double t, double candidate, const CreepageParameters& parameters) const;
  // Against segment 0: candidate > f (p0 * length + resolution / 2) + d0.
  bool is_dominated_at_start(double candidate, double resolution,
                             const CreepageParameters& parameters) const;
  // Improves the segment of t here and the mirrored segment of `twin` (parameter 1 - t) when
  // the candidate beats the segment's best; otherwise whether it comes within 1e-10 of the
  // best's cone. False outside [0, 1].
  bool record_arrival(CreepageEdge& twin, double t, double candidate,
                      const CreepageParameters& parameters);
  // id is this half-edge, its twin or one of the neighbour half-edges; false for negatives.
  bool shares_half_edge(int id) const;
  // Both faces lie on the same surface index.
  bool is_inside_surface() const;
  // Whether a crossing of the edge in direction v runs under another body: for a face without
  // partner, some related half-edge's face has normal . v below 0.001; for a face with a
  // partner, the twin's face has one too.
  bool crossing_is_covered(const KestGeometry::Vec3& v, const KestGeometry::KestMesh& mesh) const;
  // A bridge leaving the edge in direction l: refused when l . (inward perpendicular of a
  // conductive face of the edge) is below `threshold`; otherwise allowed only nearly
  // perpendicular to the edge (|l . direction| < 1 - cos 5 degrees).
  bool bridge_direction_allowed(const KestGeometry::Vec3& l, double threshold) const;

  // Back to the fresh per-computation state: segments reset, both memos released (windows
  // are left to their events).
  void reset();

  KestGeometry::Vec3 point_at_parameter(double t) const { return start() + t * m_edge_vector; }
  KestGeometry::Vec3 point_at_distance(double s) const { return start() + s * m_direction; }
  const KestGeometry::Vec3& start() const { return m_half_edge->origin->position; }
  const KestGeometry::Vec3& end_point() const { return m_half_edge->next->origin->position; }
  // n_a x d in the own face, n_b x (-d) in the twin's face.
  std::pair<KestGeometry::Vec3, KestGeometry::Vec3> inward_normals() const;
  KestMath::BoundingBox bounding_box() const;

  // Whether a path leaving the edge in unit direction v passes it by its own faces: behind
  // both faces (behind either for a concave edge) without grazing one.
  bool passes_direction(const KestGeometry::Vec3& v) const;

  // Whether the pair with another edge can be skipped when looking for short-cuts across a
  // gap no wider than the groove width; remembered in this edge's half-edge verdicts.
  bool excludes_edge(const KestGeometry::KestMesh& mesh, const CreepageEdge& other,
                     double groove_width);

  IdBitMemo& memo_first() { return m_memo_first; }
  IdBitMemo& memo_second() { return m_memo_second; }
  const KestGeometry::kest_Halfedge* half_edge() const { return m_half_edge; }
  const std::vector<int>& neighbour_half_edges() const { return m_neighbour_half_edges; }
  double segment_length() const { return m_segment_length; }
  double segment_step() const { return m_segment_step; }
  const std::vector<int>& adjacent_nets() const { return m_adjacent_nets; }
  std::vector<EdgeSegment>& segments() { return m_segments; }
  const std::vector<EdgeSegment>& segments() const { return m_segments; }
  int segment_count() const { return m_segment_count; }
  bool is_convex() const { return m_is_convex; }
  bool has_adjacent_nets() const { return m_has_adjacent_nets; }
  bool inside_conductor() const { return m_inside_conductor; }
  bool touches_analytic_surface() const { return m_touches_analytic_surface; }
  double convexity() const { return m_convexity; }
  double length() const { return m_length; }
  const KestGeometry::Vec3& direction() const { return m_direction; }
  const KestGeometry::Vec3& edge_vector() const { return m_edge_vector; }

 private:
  void collect_neighbours(const KestGeometry::KestMesh& mesh);

  IdBitMemo m_memo_first;   // faces
  IdBitMemo m_memo_second;  // half-edges
  const KestGeometry::kest_Halfedge* m_half_edge = nullptr;
  std::vector<int> m_neighbour_half_edges;
  double m_segment_length = 0.0;
  double m_segment_step = 1.0;
  std::vector<int> m_adjacent_nets;
  std::vector<EdgeSegment> m_segments;
  int m_segment_count = 1;
  bool m_is_convex = false;
  bool m_has_adjacent_nets = false;
  bool m_inside_conductor = false;
  bool m_touches_analytic_surface = false;
  double m_convexity = 0.0;
  double m_length = 0.0;
  KestGeometry::Vec3 m_direction;
  KestGeometry::Vec3 m_edge_vector;
};

}  // namespace KestElectrics
