/*
 * Resolves the graph's flat node ids and walks chains of predecessors. An id is decoded to a kind
 * and an index into one of four record vectors; the position query and the three chain walks build
 * on that step. Ids are offsets by vector sizes, so a changed count of slots, vertex nodes or
 * conductors shifts the ids of the kinds behind it, and predecessors stored before then decode to
 * other records. Two of the walks also depend on `currentSource`, which must be set before they
 * run.
 */
#include "electrics/src/Clearance/ClearanceGraph.h"

#include <utility>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Primitives/MeshElementQueries.h"

namespace KestElectrics {

namespace {

// Swaps with an empty temporary, whose destructor then frees the storage; a plain clear() would
// keep the capacity.
template <class T>
void release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

}  // namespace

// The ends are cumulative, so a net without edges repeats the previous end and is skipped: with
// ends 4, 4, 9, edge 3 gives 0 and edge 4 gives 2. An edge at or past the last end gives -1.
int ConductorNode::virtualNetOfEdge(std::uint32_t j) const {
  for (std::size_t k = 0; k < element_ranges.size(); ++k) {
    if (element_ranges[k].edges > j) return int(k);
  }
  return -1;
}

int ConductorNode::virtualNetOfFace(std::uint32_t j) const {
  for (std::size_t k = 0; k < element_ranges.size(); ++k) {
    if (element_ranges[k].faces > j) return int(k);
  }
  return -1;
}

void ClearanceGraph::clear() {
  release(ConductorNodes);
  release(SlotNodes);
  release(EdgeGroups);
  release(KestToEdgeGroups);
  release(VertexNodes);
  release(KestToVertexNodes);
  release(ConductorPrecomputations);
  PairIndexTable().swap(ConductorPrecomputationsIndices);
  release(ConductorLinks);
  currentSource = -1;
}

// With 10 slots, 4 vertex nodes, 3 conductors and 2 links, id 12 is vertex node 2, id 15 conductor
// 1, id 18 link 1, and id 19 decodes to none.
DecodedNode ClearanceGraph::decodeNodeId(std::int32_t id) const {
  if (id == -1) return {};
  // Other negative ids wrap to values above 2 billion and fall past the counts; the 64-bit sums
  // below cannot overflow.
  const std::uint64_t u = std::uint32_t(id);
  const std::uint64_t counts[4] = {SlotNodes.size(), VertexNodes.size(), ConductorNodes.size(),
                                   ConductorLinks.size()};
  // Must keep the order of `counts` and of the id builders: conductors come before links, unlike
  // in the enum's values.
  const NodeKind kinds[4] = {NodeKind::Slot, NodeKind::Vertex, NodeKind::Conductor, NodeKind::Link};
  std::uint64_t first = 0;
  for (int k = 0; k < 4; ++k) {
    if (u < first + counts[k]) return {kinds[k], std::int32_t(u - first)};
    first += counts[k];
  }
  return {};
}

bool ClearanceGraph::nodePosition(std::int32_t id, const KestGeometry::KestMesh& mesh,
                                  const VirtualNetRanges& nets, KestGeometry::Vec3& out) const {
  const DecodedNode node = decodeNodeId(id);
  switch (node.kind) {
    case NodeKind::Slot: {
      const SlotNode& s = SlotNodes[std::size_t(node.index)];
      const DecodedPrimitive p = primitive_kind(s.element, mesh, nets);
      // The kind decides which mesh array `p.index` refers to, so it is checked before indexing.
      if (p.kind != PrimitiveKind::Edge) return false;
      out = point_on_edge(mesh.m_halfedges[p.index], s.t());
      return true;
    }
    case NodeKind::Vertex: {
      const VertexNode& v = VertexNodes[std::size_t(node.index)];
      const DecodedPrimitive p = primitive_kind(v.element, mesh, nets);
      if (p.kind != PrimitiveKind::Vertex) return false;
      out = mesh.m_vertices[p.index].position;
      return true;
    }
    case NodeKind::Link:
      out = ConductorLinks[std::size_t(node.index)].point;
      return true;
    default:
      return false;
  }
}

// Stops at the first link, without following that conductor's own predecessor; a conductor id or a
// broken chain gives -1.
int ClearanceGraph::upstreamConductor(std::int32_t id) const {
  // Each step moves to a predecessor; a chain longer than all nodes has a cycle.
  const std::size_t limit = SlotNodes.size() + VertexNodes.size() + 1;
  for (std::size_t step = 0; step <= limit; ++step) {
    const DecodedNode node = decodeNodeId(id);
    switch (node.kind) {
      case NodeKind::Slot:
        id = SlotNodes[std::size_t(node.index)].predecessor;
        break;
      case NodeKind::Vertex:
        id = VertexNodes[std::size_t(node.index)].predecessor;
        break;
      case NodeKind::Link:
        return int(ConductorLinks[std::size_t(node.index)].conductor);
      default:
        return -1;
    }
  }
  return -1;
}

bool ClearanceGraph::isChainCurrent(std::int32_t id, std::uint32_t g) const {
  const std::size_t limit = SlotNodes.size() + VertexNodes.size() + ConductorLinks.size() + 1;
  for (std::size_t step = 0; step <= limit; ++step) {
    const DecodedNode node = decodeNodeId(id);
    if (node.kind == NodeKind::Slot || node.kind == NodeKind::Vertex) {
      const std::uint32_t generation = node.kind == NodeKind::Slot
                                           ? SlotNodes[std::size_t(node.index)].generation
                                           : VertexNodes[std::size_t(node.index)].generation;
      // The bound tightens at each step: generations 5, 4, 4 pass, while 5, 3, 4 fail at the last.
      if (generation > g) return false;
      g = generation;
      id = node.kind == NodeKind::Slot ? SlotNodes[std::size_t(node.index)].predecessor
                                       : VertexNodes[std::size_t(node.index)].predecessor;
    } else if (node.kind == NodeKind::Link) {
      const std::uint32_t c = ConductorLinks[std::size_t(node.index)].conductor;
      // Tested first, so the source's own generation doesn't matter.
      if (int(c) == currentSource) return true;
      if (c >= ConductorNodes.size()) return false;
      const ConductorNode& conductor = ConductorNodes[c];
      if (conductor.generation > g) return false;
      g = conductor.generation;
      id = conductor.predecessor;
    } else {
      return false;
    }
  }
  return false;  // a cycle never reaches the source
}

bool ClearanceGraph::chainPassesConductor(std::int32_t id, int k) const {
  const std::size_t limit = SlotNodes.size() + VertexNodes.size() + ConductorLinks.size() + 1;
  for (std::size_t step = 0; step <= limit; ++step) {
    const DecodedNode node = decodeNodeId(id);
    if (node.kind == NodeKind::Slot) {
      id = SlotNodes[std::size_t(node.index)].predecessor;
    } else if (node.kind == NodeKind::Vertex) {
      id = VertexNodes[std::size_t(node.index)].predecessor;
    } else if (node.kind == NodeKind::Link) {
      const std::uint32_t c = ConductorLinks[std::size_t(node.index)].conductor;
      // Tested before `k`, so asking for the source itself answers false once the chain arrives
      // there.
      if (int(c) == currentSource) return false;
      if (int(c) == k) return true;
      if (c >= ConductorNodes.size()) return true;
      id = ConductorNodes[c].predecessor;
    } else {
      return true;
    }
  }
  return true;  // a cycle counts as broken
}

double scaled_distance(double x, std::uint32_t a, std::uint32_t b,
                       const std::array<double, 6>& factors) {
  constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // A class without a factor counts as none rather than reading past the factors.
  if (a >= factors.size()) a = kNone;
  if (b >= factors.size()) b = kNone;
  // None is the largest unsigned value, so a plain maximum would rank it highest; it is handled
  // apart. Classes 1 and 3 use factors[3], none and 2 use factors[2].
  if (a == kNone) return b == kNone ? x : factors[b] * x;
  if (b != kNone && b >= a) return factors[b] * x;
  return factors[a] * x;
}

}  // namespace KestElectrics
