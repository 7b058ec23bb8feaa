#pragma once
// The search graph of the clearance engine: one conductor node per adapter entity, slot nodes
// along insulator edges, vertex nodes at their ends, links where a path leg leaves a
// conductor, and the pre-computed connections between conductors and from nodes to
// conductors. Every node keeps its best distance from the source, its predecessor's node id
// and the generation in which it was last improved.
//
// Node ids, with S slots, V vertex nodes, C conductor nodes and L links: slot i -> i,
// vertex node i -> S + i, conductor node i -> S + V + i, link i -> S + V + C + i; -1 none.
//
// Generations: 0 inactive, 1 active and unreached, 2 reached directly from the source,
// u >= 3 improved in distribution iteration u.

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/CompactMesh.h"
#include "electrics/src/Primitives/EncodedPrimitive.h"
#include "foundation/math/BoundingBox.h"

namespace KestElectrics {

inline constexpr double kLargestDistance = std::numeric_limits<double>::max();
inline const KestGeometry::Vec3 kUnsetPoint{kLargestDistance, kLargestDistance, kLargestDistance};

struct ConductorEdge {
  const KestGeometry::kest_Halfedge* halfedge = nullptr;
  bool convex = false;  // on the entity's border, or convex or flat
};

// Lengths of the vertex, edge and face lists after one virtual net's mesh was appended.
struct ElementRangeEnd {
  std::uint32_t vertices = 0;
  std::uint32_t edges = 0;
  std::uint32_t faces = 0;
};

struct ConductorNode {
  KestMath::BoundingBoxF box;
  double minimum_distance = 0.0;
  double reach = 0.0;
  std::vector<const KestGeometry::kest_Vertex*> vertices;
  std::vector<ConductorEdge> edges;
  std::vector<const KestGeometry::kest_Face*> faces;
  std::vector<ElementRangeEnd> element_ranges;  // one per virtual net; empty for others
  KestGeometry::Vec3 reach_point = kUnsetPoint;
  EncodedPrimitive reach_element = kInvalidPrimitive;
  std::uint32_t generation = 0;
  double distance = kLargestDistance;
  std::int32_t predecessor = -1;

  bool hasGeometry() const {
    return !vertices.empty() || !edges.empty() || !faces.empty() || !element_ranges.empty();
  }
  // The virtual net whose range holds edge (face) j: the first entry whose end lies above j.
  int virtualNetOfEdge(std::uint32_t j) const;
  int virtualNetOfFace(std::uint32_t j) const;
};

// The visible closest point of one conductor seen from a slot or vertex node. The top two
// bits of the first word hold the state, the low 30 the conductor's entity index.
struct SlotPrecomputation {
  static constexpr std::uint32_t kStateMask = 0xC0000000u;
  static constexpr std::uint32_t kConductorMask = 0x3FFFFFFFu;
  static constexpr std::uint32_t kNotComputed = 0x80000000u;  // binary 10
  static constexpr std::uint32_t kFound = 0x40000000u;        // binary 01
  static constexpr std::uint32_t kNoneFound = 0u;             // binary 00

  std::uint32_t state_and_conductor = 0xBFFFFFFFu;
  EncodedPrimitive element = kInvalidPrimitive;
  double distance = kLargestDistance;
  KestGeometry::Vec3 point = kUnsetPoint;

  std::uint32_t state() const { return state_and_conductor & kStateMask; }
  std::uint32_t conductor() const { return state_and_conductor & kConductorMask; }
  void set_state(std::uint32_t state) {
    state_and_conductor = (state_and_conductor & kConductorMask) | (state & kStateMask);
  }
  void set_conductor(std::uint32_t conductor) {
    state_and_conductor = (state_and_conductor & kStateMask) | (conductor & kConductorMask);
  }
};

// The first entry of `entries` for the conductor; null when there is none.
inline const SlotPrecomputation* findEntry(const std::vector<SlotPrecomputation>& entries,
                                           std::uint32_t conductor) {
  for (const SlotPrecomputation& p : entries) {
    if (p.conductor() == (conductor & SlotPrecomputation::kConductorMask)) return &p;
  }
  return nullptr;
}
inline SlotPrecomputation* findEntry(std::vector<SlotPrecomputation>& entries, std::uint32_t conductor) {
  return const_cast<SlotPrecomputation*>(findEntry(std::as_const(entries), conductor));
}

// The common layout of slot and vertex nodes. A slot's second field is its parameter t along
// its half-edge; a vertex node's is the edge group that updates it. Copies are deep.
template <class Second>
struct GraphNode {
  EncodedPrimitive element = kInvalidPrimitive;
  Second second{};
  double distance = kLargestDistance;
  std::int32_t predecessor = -1;
  std::uint16_t generation = 1;
  std::vector<SlotPrecomputation> precomputations;  // ascending conductor order

  std::uint16_t precomputation_count() const { return std::uint16_t(precomputations.size()); }
  const SlotPrecomputation* findPrecomputation(std::uint32_t conductor) const {
    return findEntry(precomputations, conductor);
  }
  SlotPrecomputation* findPrecomputation(std::uint32_t conductor) { return findEntry(precomputations, conductor); }
};

struct SlotNode : GraphNode<double> {
  double t() const { return second; }
};
struct VertexNode : GraphNode<std::int32_t> {
  std::int32_t owner() const { return second; }
};

// One insulator edge that carries nodes: its vertex node at the origin, its slots, its
// vertex node at the twin's origin.
struct EdgeGroup {
  const KestGeometry::kest_Halfedge* edge = nullptr;  // the half-edge with the smaller id
  std::int32_t first_slot = -1;
  std::int32_t slot_count = 0;
  KestMath::BoundingBoxF box;
  bool updated = false;
  float lowest_updated_distance = std::numeric_limits<float>::max();
  float highest_distance = -std::numeric_limits<float>::max();
};

struct ConductorSecondary {
  double distance = kLargestDistance;
  KestGeometry::Vec3 first_point = kUnsetPoint;   // on the entity with the lower index
  KestGeometry::Vec3 second_point = kUnsetPoint;
  EncodedPrimitive first_element = kInvalidPrimitive;
  EncodedPrimitive second_element = kInvalidPrimitive;
};

// The shortest visible straight connection between two entities.
struct ConductorPrecomputation {
  double unobstructed_minimum = kLargestDistance;
  double distance = kLargestDistance;  // largest: not computed or dropped
  KestGeometry::Vec3 first_point = kUnsetPoint;
  KestGeometry::Vec3 second_point = kUnsetPoint;
  EncodedPrimitive first_element = kInvalidPrimitive;
  EncodedPrimitive second_element = kInvalidPrimitive;
  double minimum_distance_to_consider = 0.0;
  std::vector<ConductorSecondary> secondaries;
};

// A departure point on a conductor, recorded when a path leg leaves it.
struct ConductorLink {
  std::uint32_t conductor = 0;
  KestGeometry::Vec3 point = kUnsetPoint;
  EncodedPrimitive element = kInvalidPrimitive;
};

// Record indices of entity pairs, kept only for the pairs that have a record: one sorted row
// of (partner, record index) per entity. Reads as an n x n table that holds -1 where a pair
// has no record (always on the diagonal).
class PairIndexTable {
 public:
  using Entry = std::pair<std::uint32_t, int>;  // partner, record index

  class Row {
   public:
    Row(const std::vector<Entry>* entries, std::size_t n) : m_entries(entries), m_n(n) {}
    int operator[](std::size_t j) const {
      const auto it = std::lower_bound(m_entries->begin(), m_entries->end(), j,
                                       [](const Entry& e, std::size_t k) { return e.first < k; });
      return it != m_entries->end() && it->first == j ? it->second : -1;
    }
    std::size_t size() const { return m_n; }

   private:
    const std::vector<Entry>* m_entries;
    std::size_t m_n;
  };

  PairIndexTable() = default;
  // From a full table; entries below 0 are no record.
  PairIndexTable(std::initializer_list<std::initializer_list<int>> table) {
    reset(table.size());
    std::uint32_t i = 0;
    for (const auto& row : table) {
      std::uint32_t j = 0;
      for (const int index : row) {
        if (index >= 0 && i != j) m_rows[i].emplace_back(j, index);
        ++j;
      }
      ++i;
    }
  }
  // n entities; every pair given `row`'s entry of its second entity (-1: no record).
  void assign(std::size_t n, const std::vector<int>& row) {
    reset(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      for (std::uint32_t j = 0; j < row.size() && j < n; ++j) {
        if (row[j] >= 0 && i != j) m_rows[i].emplace_back(j, row[j]);
      }
    }
  }
  // n entities without any record.
  void reset(std::size_t n) {
    m_rows.assign(n, {});
  }
  // Room for `count` partners of i.
  void reserve_row(std::size_t i, std::size_t count) { m_rows[i].reserve(count); }
  // Record `index` for (i, j) and (j, i).
  void set(std::uint32_t i, std::uint32_t j, int index) {
    insert(m_rows[i], j, index);
    insert(m_rows[j], i, index);
  }
  Row operator[](std::size_t i) const { return Row(&m_rows[i], m_rows.size()); }
  int at(std::size_t i, std::size_t j) const {
    return i < m_rows.size() ? (*this)[i][j] : -1;
  }
  // The partners of i with their record indices, ascending by partner.
  const std::vector<Entry>& partners(std::size_t i) const { return m_rows[i]; }
  std::size_t size() const { return m_rows.size(); }
  bool empty() const { return m_rows.empty(); }
  std::size_t entry_count() const {
    std::size_t k = 0;
    for (const auto& row : m_rows) k += row.size();
    return k;
  }
  void swap(PairIndexTable& other) noexcept { m_rows.swap(other.m_rows); }

 private:
  static void insert(std::vector<Entry>& row, std::uint32_t j, int index) {
    if (row.empty() || row.back().first < j) {
      row.emplace_back(j, index);
      return;
    }
    const auto it = std::lower_bound(row.begin(), row.end(), j,
                                     [](const Entry& e, std::uint32_t k) { return e.first < k; });
    if (it != row.end() && it->first == j) {
      it->second = index;
    } else {
      row.insert(it, Entry(j, index));
    }
  }

  std::vector<std::vector<Entry>> m_rows;
};

enum class NodeKind : std::int32_t { None = 0, Slot = 1, Vertex = 2, Link = 3, Conductor = 4 };

struct DecodedNode {
  NodeKind kind = NodeKind::None;
  std::int32_t index = -1;
  friend bool operator==(const DecodedNode&, const DecodedNode&) = default;
};

// The node records of one context pass and the read-only walks over them.
struct ClearanceGraph {
  std::vector<ConductorNode> ConductorNodes;
  std::vector<SlotNode> SlotNodes;
  std::vector<EdgeGroup> EdgeGroups;
  std::vector<int> KestToEdgeGroups;  // per mesh half-edge, -1 none
  std::vector<VertexNode> VertexNodes;
  std::vector<int> KestToVertexNodes;  // per mesh vertex, -1 none
  std::vector<ConductorPrecomputation> ConductorPrecomputations;
  PairIndexTable ConductorPrecomputationsIndices;  // -1 for a pair without a record
  std::vector<ConductorLink> ConductorLinks;
  int currentSource = -1;  // -1: all sources

  // Empties every record and releases its memory.
  void clear();

  DecodedNode decodeNodeId(std::int32_t id) const;
  std::int32_t slotNodeId(std::int32_t i) const { return i; }
  std::int32_t vertexNodeId(std::int32_t i) const { return slot_count() + i; }
  std::int32_t conductorNodeId(std::int32_t i) const { return slot_count() + vertex_count() + i; }
  std::int32_t linkNodeId(std::int32_t i) const {
    return slot_count() + vertex_count() + conductor_count() + i;
  }

  // The position of a slot, vertex node or link; false (out unchanged) for other ids and for a
  // node whose element is not of its kind.
  bool nodePosition(std::int32_t id, const KestGeometry::KestMesh& mesh, const VirtualNetRanges& nets,
                    KestGeometry::Vec3& out) const;
  // The conductor of the link that the chain of slot and vertex nodes from `id` leads to.
  int upstreamConductor(std::int32_t id) const;
  // No node or conductor on the chain back to the current source carries a higher generation
  // than the one after it.
  bool isChainCurrent(std::int32_t id, std::uint32_t generation) const;
  // The chain from `id` passes conductor k before the source; a broken chain answers true.
  bool chainPassesConductor(std::int32_t id, int k) const;

  // The record of (i, j); a pair without one reads as a record never computed.
  const ConductorPrecomputation& precomputation_of(int i, int j) const {
    static const ConductorPrecomputation none;
    const int index = ConductorPrecomputationsIndices.at(std::size_t(i), std::size_t(j));
    return index < 0 ? none : ConductorPrecomputations[std::size_t(index)];
  }
  int edge_group_of(int halfedge) const { return KestToEdgeGroups[std::size_t(halfedge)]; }
  // The entries of the slot or vertex node with this id.
  const std::vector<SlotPrecomputation>& entriesOf(std::int32_t id) const {
    return id < slot_count() ? SlotNodes[std::size_t(id)].precomputations
                             : VertexNodes[std::size_t(id - slot_count())].precomputations;
  }
  std::vector<SlotPrecomputation>& entriesOf(std::int32_t id) {
    return const_cast<std::vector<SlotPrecomputation>&>(std::as_const(*this).entriesOf(id));
  }

 private:
  std::int32_t slot_count() const { return std::int32_t(SlotNodes.size()); }
  std::int32_t vertex_count() const { return std::int32_t(VertexNodes.size()); }
  std::int32_t conductor_count() const { return std::int32_t(ConductorNodes.size()); }
};

// x weighted by the factor of the higher of two factor classes (0xFFFFFFFF none, lowest);
// x unchanged when both are none. A class of 6 or more has no factor and counts as none.
double scaled_distance(double x, std::uint32_t a, std::uint32_t b, const std::array<double, 6>& factors);

}  // namespace KestElectrics
