#pragma once
// Distances between pairs of conductive elements up to 1.01 mm: -1 intersecting, 0 touching,
// else the smallest distance found. Pairs farther apart are absent.

#include <algorithm>
#include <cmath>
#include <compare>
#include <functional>
#include <limits>
#include <map>
#include <vector>

#include "KestGeometry/src/Core/CompactMesh.h"
#include "QuorlitexCore/src/Meta/ConductiveElementData.h"
#include "QuorlitexCore/src/Meta/PrimitiveGrid.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/SpinLock.h"

namespace KestGeometry {
class KestMesh;
}
namespace KestElectrics {
class MeshRayScene;
}
namespace KestUtil {
class ProgressObserver;
}

namespace QuorlitexCore::Meta {

class EcadElementMerger;

using PairDistanceMap = std::map<ConductiveElementPair, ConductiveElementPairDistance>;

// Combined primitive ids (vertex, vertex count + half-edge, or vertex and half-edge counts +
// face) of the closest primitives of a pair, the first on the key's first element.
struct ClosestPrimitives {
  int first = -1;
  int second = -1;
};

// Where a measurement stands in the element-by-element order: the element whose primitives
// are walked, the stage (0 vertex-face, 1 edge-edge), the walked primitive's index and the
// candidate's index. Among equal distances the earliest measurement keeps its primitives, so
// the records do not depend on the thread count.
struct MeasurementOrder {
  int element = 0;
  int stage = 0;
  int primitive = 0;
  int candidate = 0;
  auto operator<=>(const MeasurementOrder&) const = default;
};

// Closest primitives of a candidate pair and the measurement that found them.
struct ClosestRecord {
  ClosestPrimitives primitives;
  MeasurementOrder order;
  bool measured = false;
};

// Vertices and edges of one element, each sorted by index.
struct ElementPrimitives {
  std::vector<const KestGeometry::kest_Vertex*> vertices;
  std::vector<const KestGeometry::kest_Halfedge*> edges;
};

// Euclidean gap between the axis-aligned boxes of the segments a0-a1 and b0-b1: never more
// than the segments' distance. NaN when a coordinate is not finite.
inline double segment_box_gap(const KestGeometry::Vec3& a0, const KestGeometry::Vec3& a1,
                              const KestGeometry::Vec3& b0, const KestGeometry::Vec3& b1) {
  double sum = 0.0;
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(a0[k] + a1[k] + b0[k] + b1[k])) return std::numeric_limits<double>::quiet_NaN();
    const double d = std::max({std::min(b0[k], b1[k]) - std::max(a0[k], a1[k]),
                               std::min(a0[k], a1[k]) - std::max(b0[k], b1[k]), 0.0});
    sum += d * d;
  }
  return std::sqrt(sum);
}

// The mesh's faces carry their element index in their net field; bits are indexed by part.
// Runs its parallel regions with the calling thread's OpenMP thread count. An empty map when
// the observer finishes.
PairDistanceMap compute_pair_distances(const KestGeometry::KestMesh& mesh,
                                       const KestElectrics::MeshRayScene& scene,
                                       const KestUtil::ProgressObserver& observer,
                                       const std::vector<KestElectrics::ConductiveElement>& elements,
                                       const std::vector<bool>& conductor_parts,
                                       const std::vector<bool>& single_body_parts,
                                       const EcadElementMerger& merger);

// Wall-clock seconds of the stages of the last run (for benchmarks).
struct PairDistanceStageSeconds {
  double grids = 0.0;         // both primitive grids
  double candidates = 0.0;    // element boxes, candidate pairs and touching pairs
  double measurement = 0.0;   // per-element intersection and distance regions
  double finalisation = 0.0;  // cylinder refinement and the final map
};

class PairDistanceComputation {
 public:
  PairDistanceComputation(const KestGeometry::KestMesh& mesh,
                          const KestElectrics::MeshRayScene& scene,
                          const KestUtil::ProgressObserver& observer,
                          const std::vector<KestElectrics::ConductiveElement>& elements,
                          const std::vector<bool>& conductor_parts,
                          const std::vector<bool>& single_body_parts,
                          const EcadElementMerger& merger);

  PairDistanceMap run();

  // Per element: it formed at least one candidate pair (kept after run).
  const std::vector<bool>& candidate_elements() const { return m_candidates; }

  // Closest primitives of every candidate pair (kept after run).
  const std::map<ConductiveElementPair, ClosestRecord>& closest_records() const { return m_closest; }

  const PairDistanceStageSeconds& stage_seconds() const { return m_stage_seconds; }

  // Longest run of one element's vertices (and of its edges) measured as one work item, so
  // that a large element is shared out over the threads (at least 1).
  void set_piece_length(std::size_t n) { m_piece_length = std::max<std::size_t>(1, n); }

  // Called at every single-threaded cancellation check, before the observer is read.
  void set_check_hook(std::function<void()> hook) { m_check_hook = std::move(hook); }

 private:
  // The map entries of one pair, found by the other element while one element is measured.
  struct PairSlot {
    PairDistanceMap::value_type* distance = nullptr;
    ClosestRecord* closest = nullptr;
  };
  using PartnerSlots = std::vector<PairSlot>;
  // What one thread reuses from element to element: the grid queries' first-met stamps,
  // face answers and the cells of an edge query.
  struct QueryScratch {
    PrimitiveGrid::FirstMet met;
    std::vector<PrimitiveGrid::FaceEntry> faces;
    std::vector<std::size_t> cells;
  };

  bool finished() const;
  std::vector<KestMath::BoundingBox> compute_element_boxes() const;
  void collect_candidate_pairs();
  void mark_touching_pairs();
  // Lists every pair under both of its elements.
  void index_partners();
  void measure_elements();
  ElementPrimitives collect_element_primitives(int i) const;
  // `slots` holds, by element index, the pairs of element i (null for the others). Each stage
  // measures the primitives first..last-1 of its kind.
  void detect_edge_face_intersections(int i, const ElementPrimitives& primitives,
                                      const PartnerSlots& slots, QueryScratch& scratch, std::size_t first, std::size_t last);
  // Under the pair's stripe: keeps x and its primitives when x is below the current value, or
  // equal to it and measured earlier.
  void record_distance(const PairSlot& pair, double x, const MeasurementOrder& order,
                       const ClosestPrimitives& primitives);
  void measure_vertex_face_distances(int i, const ElementPrimitives& primitives,
                                     const PartnerSlots& slots, QueryScratch& scratch, std::size_t first, std::size_t last);
  void measure_edge_edge_distances(int i, const ElementPrimitives& primitives,
                                   const PartnerSlots& slots, QueryScratch& scratch, std::size_t first, std::size_t last);
  bool finalize();
  double refine_on_cylinders(const ClosestPrimitives& closest, double value) const;
  KestUtil::SpinLock& stripe(const ConductiveElementPair& key) {
    return m_locks[(key.first() + key.second()) % 32];
  }

  const KestGeometry::KestMesh& m_mesh;
  const KestElectrics::MeshRayScene& m_scene;
  const KestUtil::ProgressObserver& m_observer;
  const std::vector<KestElectrics::ConductiveElement>& m_elements;
  int m_count = 0;
  const std::vector<bool>& m_conductor_parts;
  const std::vector<bool>& m_single_body_parts;
  const EcadElementMerger& m_merger;
  PrimitiveGrid m_all_faces;
  PrimitiveGrid m_planar_faces;
  std::vector<bool> m_candidates;
  KestUtil::SpinLock m_locks[32];
  std::map<ConductiveElementPair, ClosestRecord> m_closest;
  PairDistanceMap m_distances;
  // Per element: the other element of each of its pairs and the pair's entries.
  std::vector<std::vector<std::pair<int, PairSlot>>> m_partners;
  int m_threads = 1;
  std::size_t m_piece_length = 256;
  std::function<void()> m_check_hook;
  PairDistanceStageSeconds m_stage_seconds;
};

}  // namespace QuorlitexCore::Meta
