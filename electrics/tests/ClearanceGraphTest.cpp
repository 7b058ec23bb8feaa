// The clearance search graph: record defaults, node ids, node positions and the walks along
// predecessor chains, and the scaling of distances by factor class.

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "electrics/src/Clearance/ClearanceGraph.h"
#include "electrics/tests/support/CompactLookup.h"

using namespace KestElectrics;
using KestGeometry::Vec3;

namespace {

// The tests build a small graph by hand, where one integer id space covers slots, vertex nodes,
// conductors and links in that order, and check the answers read from it. Predecessors hold such
// ids, so a walk decodes each id, steps to the node's predecessor and, at a link, goes over to the
// link's conductor. Generations along the way decide whether a chain still counts as current. The
// record tests pin the defaults a search starts from, with kMax as the distance not yet set.
constexpr double kMax = std::numeric_limits<double>::max();

// S = 2 slots, V = 1 vertex node, C = 3 conductors, L = 1 link: ids 0-1 slots, 2 vertex
// node, 3-5 conductors, 6 the link.
ClearanceGraph small_graph() {
  // Resizing leaves default records, so the ids decode while elements and predecessors are still
  // unset; each test fills in just what it needs.
  ClearanceGraph g;
  g.SlotNodes.resize(2);
  g.VertexNodes.resize(1);
  g.ConductorNodes.resize(3);
  g.ConductorLinks.resize(1);
  return g;
}

// A chain back from slot 0: the vertex node (id 2), slot 1, then link 0 of conductor 1. The
// conductor's own predecessor is set per case.
struct ChainFixture {
  ClearanceGraph g = small_graph();
  ChainFixture() {
    g.currentSource = 0;
    g.SlotNodes[0].predecessor = 2;  // the vertex node
    g.VertexNodes[0].predecessor = 1;
    g.SlotNodes[1].predecessor = 6;  // the link
    // A link names its conductor by index, not by node id: 1 here is the conductor whose node id
    // is 4.
    g.ConductorLinks[0].conductor = 1;
    g.ConductorNodes[1].predecessor = -1;
    // Equal generations keep the chain current at first, so a case that changes one of them shows
    // the effect of that value alone.
    for (auto* n : {&g.SlotNodes[0], &g.SlotNodes[1]}) n->generation = 3;
    g.VertexNodes[0].generation = 3;
    g.ConductorNodes[1].generation = 3;
  }
};

}  // namespace

TEST(ClearanceGraphRecords, Defaults) {
  const ConductorNode c;
  EXPECT_EQ(c.box, KestMath::BoundingBoxF());
  // The default box is inverted, its minimum at the largest float, so the first point added sets
  // the bounds.
  EXPECT_EQ(c.box.xmin, std::numeric_limits<float>::max());
  EXPECT_EQ(c.minimum_distance, 0.0);
  EXPECT_EQ(c.reach, 0.0);
  EXPECT_EQ(c.reach_point, Vec3(kMax, kMax, kMax));
  EXPECT_EQ(c.reach_element, 0xFFFFFFFFu);
  // A new conductor starts at generation 0, while slots and vertex nodes start at 1.
  EXPECT_EQ(c.generation, 0u);
  EXPECT_EQ(c.distance, kMax);
  EXPECT_EQ(c.predecessor, -1);
  EXPECT_FALSE(c.hasGeometry());

  const SlotNode s;
  const VertexNode v;
  EXPECT_EQ(s.element, 0xFFFFFFFFu);
  EXPECT_EQ(s.t(), 0.0);
  EXPECT_EQ(v.owner(), 0);
  EXPECT_EQ(s.distance, kMax);
  EXPECT_EQ(v.distance, kMax);
  EXPECT_EQ(s.predecessor, -1);
  EXPECT_EQ(s.generation, 1);
  EXPECT_EQ(v.generation, 1);
  EXPECT_EQ(s.precomputation_count(), 0);
  EXPECT_EQ(s.findPrecomputation(0), nullptr);

  const SlotPrecomputation p;
  // The top two bits hold the state, binary 10 for not computed, and the lower 30 the conductor,
  // all ones while unset: 0x80000000 + 0x3FFFFFFF = 0xBFFFFFFF.
  EXPECT_EQ(p.state_and_conductor, 0xBFFFFFFFu);
  EXPECT_EQ(p.state(), SlotPrecomputation::kNotComputed);
  EXPECT_EQ(p.element, 0xFFFFFFFFu);
  EXPECT_EQ(p.distance, kMax);

  const EdgeGroup e;
  EXPECT_EQ(e.edge, nullptr);
  EXPECT_EQ(e.first_slot, -1);
  EXPECT_EQ(e.slot_count, 0);
  EXPECT_FALSE(e.updated);
  // The lowest and highest distance start at the opposite ends of the float range, so the first
  // value folded in by minimum or maximum replaces either.
  EXPECT_EQ(e.lowest_updated_distance, 3.4028235e38f);
  EXPECT_EQ(e.highest_distance, -3.4028235e38f);

  const ConductorPrecomputation cp;
  EXPECT_EQ(cp.unobstructed_minimum, kMax);
  EXPECT_EQ(cp.distance, kMax);
  EXPECT_EQ(cp.first_element, 0xFFFFFFFFu);
  EXPECT_EQ(cp.second_element, 0xFFFFFFFFu);
  EXPECT_EQ(cp.minimum_distance_to_consider, 0.0);
  EXPECT_TRUE(cp.secondaries.empty());
}

TEST(ClearanceGraphRecords, SlotPrecomputationKeepsStateAndConductorApart) {
  SlotPrecomputation p;
  p.set_conductor(5);
  EXPECT_EQ(p.state_and_conductor, 0x80000005u);
  EXPECT_EQ(p.state(), SlotPrecomputation::kNotComputed);
  // Changing the state rewrites just the top two bits, from 10 to 01, and conductor 5 stays in the
  // lower ones.
  p.set_state(SlotPrecomputation::kFound);
  EXPECT_EQ(p.state_and_conductor, 0x40000005u);
  EXPECT_EQ(p.conductor(), 5u);
  p.set_conductor(0xFFFFFFFFu);  // only 30 bits of it
  EXPECT_EQ(p.state_and_conductor, 0x7FFFFFFFu);
  p.set_state(SlotPrecomputation::kNoneFound);
  EXPECT_EQ(p.state_and_conductor, 0x3FFFFFFFu);
}

TEST(ClearanceGraphRecords, SlotCopiesOwnTheirEntries) {
  SlotNode original;
  for (std::uint32_t c : {1u, 4u, 7u}) {
    SlotPrecomputation p;
    p.set_conductor(c);
    p.distance = double(c);
    original.precomputations.push_back(p);
  }
  SlotNode copy = original;
  ASSERT_EQ(copy.precomputation_count(), 3);
  // The lookup goes by conductor number, not by position, and returns a pointer into the slot's
  // own entries. Writing through it would show up in the original if the copy shared storage.
  copy.findPrecomputation(4)->distance = 99.0;
  EXPECT_EQ(original.findPrecomputation(4)->distance, 4.0);
  EXPECT_EQ(copy.findPrecomputation(4)->distance, 99.0);
  EXPECT_EQ(original.findPrecomputation(5), nullptr);
}

TEST(ClearanceGraphRecords, VirtualNetOfAnElementByRangeEnds) {
  ConductorNode c;
  // In each range the second value is the end of the edges and the third the end of the faces,
  // both exclusive. Edge 5 is below 6 and falls in net 0, edge 6 goes on to net 1, and edge 10 is
  // past the last end, giving -1. Faces end at 2 and 5 in the same way.
  c.element_ranges = {{4, 6, 2}, {9, 10, 5}};
  EXPECT_TRUE(c.hasGeometry());
  const std::vector<std::pair<std::uint32_t, int>> edges = {{0, 0}, {5, 0}, {6, 1}, {9, 1}, {10, -1}};
  for (const auto& [j, k] : edges) EXPECT_EQ(c.virtualNetOfEdge(j), k) << "edge " << j;
  const std::vector<std::pair<std::uint32_t, int>> faces = {{1, 0}, {2, 1}, {4, 1}, {5, -1}};
  for (const auto& [j, k] : faces) EXPECT_EQ(c.virtualNetOfFace(j), k) << "face " << j;
}

TEST(ClearanceNodeIds, DecodeAndEncode) {
  const ClearanceGraph g = small_graph();
  struct Case {
    std::int32_t id;
    DecodedNode expected;
  };
  // Each kind starts where the one before ends: vertex nodes at 2, conductors at 2 + 1 = 3, links
  // at 3 + 3 = 6. Id 5 is thus conductor 5 - 3 = 2, and 7 is the first id past the end.
  const std::vector<Case> cases = {
      {-1, {NodeKind::None, -1}},     {0, {NodeKind::Slot, 0}},      {1, {NodeKind::Slot, 1}},
      {2, {NodeKind::Vertex, 0}},     {3, {NodeKind::Conductor, 0}}, {5, {NodeKind::Conductor, 2}},
      {6, {NodeKind::Link, 0}},       {7, {NodeKind::None, -1}},     {-5, {NodeKind::None, -1}},
  };
  for (const Case& c : cases) EXPECT_EQ(g.decodeNodeId(c.id), c.expected) << "id " << c.id;
  EXPECT_EQ(g.slotNodeId(1), 1);
  EXPECT_EQ(g.vertexNodeId(0), 2);
  EXPECT_EQ(g.conductorNodeId(2), 5);
  EXPECT_EQ(g.linkNodeId(0), 6);
}

TEST(ClearanceNodeIds, PositionsOfSlotsVertexNodesAndLinks) {
  const KestGeometry::KestMesh mesh = KestGeometryTest::compact_box();
  const VirtualNetRanges nets;
  const auto& h = ElectricsTest::halfedge_between(mesh, Vec3(0, 0, 0), Vec3(1, 0, 0));
  const auto& corner = ElectricsTest::vertex_at(mesh, Vec3(1, 1, 1));
  ClearanceGraph g = small_graph();
  g.SlotNodes[0].element = edge_primitive(mesh, h.id);
  // A quarter of the way along the edge from (0,0,0) to (1,0,0) gives the expected (0.25, 0, 0).
  g.SlotNodes[0].second = 0.25;
  g.SlotNodes[1].element = vertex_primitive(mesh, corner.id);  // wrong kind for a slot
  g.VertexNodes[0].element = vertex_primitive(mesh, corner.id);
  g.ConductorLinks[0].point = Vec3(7, 8, 9);

  // No node lies at this point, so finding it unchanged after a failed lookup shows that the
  // output was not written.
  const Vec3 untouched(-1, -1, -1);
  struct Case {
    std::int32_t id;
    bool ok;
    Vec3 expected;
  };
  const std::vector<Case> cases = {
      {0, true, Vec3(0.25, 0, 0)}, {1, false, untouched}, {2, true, Vec3(1, 1, 1)},
      {3, false, untouched},       {6, true, Vec3(7, 8, 9)}, {-1, false, untouched},
      {7, false, untouched},
  };
  for (const Case& c : cases) {
    Vec3 out = untouched;
    EXPECT_EQ(g.nodePosition(c.id, mesh, nets, out), c.ok) << "id " << c.id;
    EXPECT_EQ(out, c.expected) << "id " << c.id;
  }
  // A vertex node naming a value past the last virtual net is no position, not an error.
  g.VertexNodes[0].element = 0xFFFFFFF0u;
  Vec3 out = untouched;
  EXPECT_FALSE(g.nodePosition(2, mesh, nets, out));
}

TEST(ClearanceChains, UpstreamConductor) {
  ChainFixture f;
  EXPECT_EQ(f.g.upstreamConductor(0), 1);  // slot -> vertex node -> slot -> link of 1
  // The walk may also start at the link itself, which answers with its own conductor.
  EXPECT_EQ(f.g.upstreamConductor(6), 1);
  f.g.SlotNodes[1].predecessor = -1;
  EXPECT_EQ(f.g.upstreamConductor(0), -1);
  // Id 4 is conductor 1, yet the answer is -1: a conductor counts as upstream only when reached
  // through a link.
  f.g.SlotNodes[1].predecessor = 4;  // a conductor node id on the way
  EXPECT_EQ(f.g.upstreamConductor(0), -1);
  // The walk would go 0, 2, 1 and back to 0 without end, so it has to notice the repeat.
  f.g.SlotNodes[1].predecessor = 0;  // a cycle ends the walk
  EXPECT_EQ(f.g.upstreamConductor(0), -1);
}

TEST(ClearanceChains, CurrentAndPassedConductors) {
  struct Case {
    const char* what;
    int source;                 // currentSource
    std::int32_t conductor_pred;  // predecessor of conductor 1
    std::uint16_t slot1_gen;
    std::uint32_t conductor_gen;
    std::uint32_t start_gen;
    bool current;
    bool passes1;               // chainPassesConductor(0, 1)
    bool passes2;               // chainPassesConductor(0, 2)
  };
  // Reaching a link of the source ends the chain well, and the source itself does not count as
  // passed. A chain that breaks or loops reports every conductor asked about as passed, even
  // conductor 2, which is not on it. Generations affect only whether the chain is current: going
  // back they may fall or stay equal but not rise. In the last case 5, 3, 3, 2 is current although
  // the source conductor has 3, so its own generation is not compared.
  const std::vector<Case> cases = {
      {"link of the source ends the chain", 1, -1, 3, 3, 3, true, false, false},
      {"conductor 1 passed, its chain broken", 0, -1, 3, 3, 3, false, true, true},
      {"equal generations through a conductor", 0, 6 /* link of 1: cycle */, 3, 3, 3, false, true, true},
      {"a higher generation further back", 1, -1, 4, 3, 3, false, false, false},
      {"a start generation below the chain", 1, -1, 3, 3, 2, false, false, false},
      {"generations falling towards the source", 1, -1, 2, 3, 5, true, false, false},
  };
  for (const Case& c : cases) {
    ChainFixture f;
    f.g.currentSource = c.source;
    f.g.ConductorNodes[1].predecessor = c.conductor_pred;
    f.g.SlotNodes[1].generation = c.slot1_gen;
    f.g.ConductorNodes[1].generation = c.conductor_gen;
    EXPECT_EQ(f.g.isChainCurrent(0, c.start_gen), c.current) << c.what;
    EXPECT_EQ(f.g.chainPassesConductor(0, 1), c.passes1) << c.what;
    EXPECT_EQ(f.g.chainPassesConductor(0, 2), c.passes2) << c.what;
  }
  ChainFixture f;
  EXPECT_FALSE(f.g.isChainCurrent(-1, 5));
  EXPECT_FALSE(f.g.isChainCurrent(3, 5));  // a conductor node id
  // A missing start is treated like a broken chain and counts as passing the conductor.
  EXPECT_TRUE(f.g.chainPassesConductor(-1, 1));
}

TEST(ClearanceGraphRecords, ClearReleasesEverything) {
  ClearanceGraph g = small_graph();
  g.EdgeGroups.resize(2);
  g.KestToEdgeGroups.assign(10, -1);
  g.ConductorPrecomputationsIndices.assign(3, std::vector<int>(3, -1));
  g.currentSource = 2;
  g.clear();
  EXPECT_TRUE(g.SlotNodes.empty());
  // Emptying a vector normally keeps its storage, so zero capacity shows that the memory is given
  // back too.
  EXPECT_EQ(g.SlotNodes.capacity(), 0u);
  EXPECT_EQ(g.KestToEdgeGroups.capacity(), 0u);
  EXPECT_TRUE(g.ConductorPrecomputationsIndices.empty());
  EXPECT_EQ(g.currentSource, -1);
}

TEST(ScaledDistance, HigherClassChoosesTheFactor) {
  const std::array<double, 6> factors = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
  constexpr std::uint32_t none = 0xFFFFFFFFu;
  struct Case {
    std::uint32_t a, b;
    double expected;
  };
  // Class k has factor k + 1, so classes 2 and 5 give 10 * 6 = 60 in either order. The none value
  // is the largest unsigned number and must be dropped before the higher class is taken. With both
  // classes none the distance stays 10.
  const std::vector<Case> cases = {
      {none, none, 10.0}, {2, 5, 60.0}, {5, 2, 60.0}, {3, none, 40.0},
      {none, 1, 20.0},    {0, 0, 10.0}, {4, 4, 50.0},
      // Classes without a factor count as none instead of reading past the table.
      {6, none, 10.0},    {2, 9, 30.0}, {9, 2, 30.0},  {7, 8, 10.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(scaled_distance(10.0, c.a, c.b, factors), c.expected) << c.a << ", " << c.b;
  }
}
