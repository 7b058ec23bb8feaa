// The clearance engine's conductor stages: conductor nodes and the pair table, the maximum
// distance and the reach of each conductor, and the pre-computed conductor-to-conductor
// connections (overlaps, visible distances, secondaries), also across thread counts.

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "electrics/src/Clearance/ClearanceImpl.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "electrics/tests/ClearanceFixtures.h"
#include "electrics/tests/VirtualNetFixtures.h"
#include "electrics/tests/support/ClearanceNetsModel.h"
#include "electrics/tests/support/SilentObserver.h"
#include "foundation/progress/ProgressObserver.h"

using namespace KestElectrics;
using KestGeometry::Vec3;
using KestGeometryTest::FaceStyle;
using KestGeometryTest::make_box;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Runs the conductor stages on their own, in the order of the pre-computation.
class StageEngine : public ClearanceImpl {
 public:
  using ClearanceImpl::ClearanceImpl;
  using ClearanceImpl::computeMaximumDistance;
  using ClearanceImpl::dedupeSecondaries;
  using ClearanceImpl::initializeConductorNodes;
  using ClearanceImpl::precomputeConductorToConductorDistances;
  using ClearanceImpl::precomputeConductorToConductorOverlaps;
  using ClearanceImpl::precomputeMaximumDistances;
  using ClearanceImpl::refineOnCylinders;
  using ClearanceImpl::sameSecondary;
  using ClearanceImpl::shortestConductorDistances;
  using ClearanceImpl::sourceMaximumDistance;

  // Takes the requests; all sources together, or one source.
  void prepare(const std::vector<ComputationRequest>& requests, int source = -1) {
    reset();
    config->set_requests(requests);
    results->begin(requests);
    sources = config->source_entities();
    severalSources = source < 0 && sources.size() > 1;
    if (severalSources) {
      m_graph.currentSource = -1;
    } else if (source >= 0) {
      m_graph.currentSource = source;
    } else {
      m_graph.currentSource = sources.empty() ? -1 : int(*sources.begin());
    }
  }
  // The reaches of several sources as the plain rule gives them: for every source entity in
  // turn, its distances from scratch, then every entity.
  std::vector<double> reachesFromScratch() const {
    const std::uint32_t n = config->entity_count();
    std::vector<double> reach(n, 0.0), d;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (!is_source_capable(i)) continue;
      double a = 0.0;
      shortestConductorDistances(i, d, a);
      for (std::uint32_t j = 0; j < n; ++j) {
        if (j == i) {
          reach[i] = std::max(reach[i], a);
          continue;
        }
        if (is_floating(j) && a > d[j]) reach[j] = std::max(reach[j], a);
        const std::optional<double> limit = is_target_capable(j) ? pair_distance_limit(i, j, galopPass) : std::nullopt;
        if (!limit) continue;
        const double b = search_radius(*limit);
        if (d[j] < b && b > reach[j]) reach[j] = b;
      }
    }
    return reach;
  }
  void nodesAndVoxels() {
    maximumDistance = computeMaximumDistance();
    initializeConductorNodes(false);
    KestMath::BoundingBox box;
    for (const auto& v : mesh.m_vertices) box.extend(v.position);
    for (const ConductorNode& node : m_graph.ConductorNodes) {
      if (node.box.xmin > node.box.xmax) continue;
      box.extend(Vec3(node.box.xmin, node.box.ymin, node.box.zmin));
      box.extend(Vec3(node.box.xmax, node.box.ymax, node.box.zmax));
    }
    voxels.reset();
    voxels.initialize(box, 20);
    voxels.initializeConductors(m_graph.ConductorNodes, conductorsToPrecompute);
  }
  void conductorStages() {
    nodesAndVoxels();
    precomputeConductorToConductorOverlaps();
    precomputeConductorToConductorDistances();
  }
  ClearanceGraph& graphRecords() { return m_graph; }
  const std::vector<bool>& toPrecompute() const { return conductorsToPrecompute; }
  double& maximum() { return maximumDistance; }
  void setGlobalDomain(bool global) { isGlobalDomain = global; }
  void setGalopPass(bool galop) { galopPass = galop; }
  void selectContext(int context) { ecadContext.select(context); }
  const ClearanceVoxels& voxelGrid() const { return voxels; }
};

ComputationRequest clearance(ElectricEntityId s, ElectricEntityId t, double limit) {
  return ComputationRequest{{s, t}, kInf, limit, 0.0, limit};
}

using Box = std::pair<Vec3, Vec3>;
const Box kCubeA{{0, 0, 0}, {1, 1, 1}};
const Box kCubeB{{3, 0, 0}, {4, 1, 1}};
const Box kWall{{1.8, -1, -1}, {2.2, 2, 2}};

// Boxes as parts 0, 1, ...; the first `conductors` carry nets 0, 1, ... (the rest insulate).
struct StageFixture : KestElectricsTest::ClearanceNetsModel<StageEngine> {
  StageFixture(const std::vector<Box>& boxes, int conductors,
               std::vector<std::uint8_t> flags = {}, FaceStyle style = FaceStyle::Polygons)
      : StageFixture(make(boxes, style), conductors, std::move(flags)) {}
  // Net k holds the faces of parts[k] (parts 0 .. conductors - 1 when none are given).
  StageFixture(KestGeometry::KestMesh model, int conductors, std::vector<std::uint8_t> flags = {},
               std::vector<int> parts = {})
      : ClearanceNetsModel(std::move(model)) {
    if (parts.empty()) {
      for (int part = 0; part < conductors; ++part) parts.push_back(part);
    }
    elements.reserve(parts.size());
    for (std::size_t k = 0; k < parts.size(); ++k) {
      add_net(int(k), ClearanceTest::faces_of_part(mesh, parts[k]),
              k < flags.size() ? flags[k] : std::uint8_t(Potential));
    }
    finish();
  }
  static KestGeometry::KestMesh make(const std::vector<Box>& boxes, FaceStyle style) {
    std::vector<KestGeometryTest::TestSolid> solids;
    for (const auto& [lo, hi] : boxes) solids.push_back(make_box(lo, hi, style));
    return KestGeometryTest::make_compact_mesh(solids);
  }
  const ConductorPrecomputation& pair(int i, int j) const {
    return engine->graph().precomputation_of(i, j);
  }
};

bool on_face_x(const Vec3& p, double x) {
  return std::fabs(p.x - x) < 1e-9 && p.y >= -1e-9 && p.y <= 1 + 1e-9 && p.z >= -1e-9 &&
         p.z <= 1 + 1e-9;
}

std::uint64_t bits_of(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof(b));
  return b;
}
bool same_bits(const Vec3& a, const Vec3& b) {
  return bits_of(a.x) == bits_of(b.x) && bits_of(a.y) == bits_of(b.y) && bits_of(a.z) == bits_of(b.z);
}
// Every field of every record and of its secondaries, bit for bit; the number of records that
// differ.
int differing_records(const std::vector<ConductorPrecomputation>& a, const std::vector<ConductorPrecomputation>& b) {
  if (a.size() != b.size()) return int(std::max(a.size(), b.size()));
  int differ = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const ConductorPrecomputation& x = a[k];
    const ConductorPrecomputation& y = b[k];
    bool same = bits_of(x.distance) == bits_of(y.distance) &&
                bits_of(x.unobstructed_minimum) == bits_of(y.unobstructed_minimum) &&
                bits_of(x.minimum_distance_to_consider) == bits_of(y.minimum_distance_to_consider) &&
                same_bits(x.first_point, y.first_point) && same_bits(x.second_point, y.second_point) &&
                x.first_element == y.first_element && x.second_element == y.second_element &&
                x.secondaries.size() == y.secondaries.size();
    for (std::size_t i = 0; same && i < x.secondaries.size(); ++i) {
      const ConductorSecondary& s = x.secondaries[i];
      const ConductorSecondary& t = y.secondaries[i];
      same = bits_of(s.distance) == bits_of(t.distance) && same_bits(s.first_point, t.first_point) &&
             same_bits(s.second_point, t.second_point) && s.first_element == t.first_element &&
             s.second_element == t.second_element;
    }
    if (!same) ++differ;
  }
  return differ;
}

}  // namespace

// --- conductor nodes and pair table ---

TEST(ClearanceConductorNodes, ElementListsOfABox) {
  struct Case {
    const char* what;
    FaceStyle style;
    std::size_t faces, edges;
  };
  // Flat diagonals of a triangulated side are convex-or-flat: entered once, from one side.
  const std::vector<Case> cases = {
      {"quad faces", FaceStyle::Polygons, 6, 12},
      {"triangles", FaceStyle::Triangles, 12, 18},
  };
  for (const Case& c : cases) {
    StageFixture f({kCubeA, kCubeB}, 2, {}, c.style);
    StageEngine& e = f.make_engine();
    e.prepare({clearance(0, 1, 5.0)});
    e.nodesAndVoxels();
    const ConductorNode& node = e.graph().ConductorNodes[0];
    EXPECT_EQ(node.faces.size(), c.faces) << c.what;
    EXPECT_EQ(node.vertices.size(), 8u) << c.what;
    ASSERT_EQ(node.edges.size(), c.edges) << c.what;
    for (const ConductorEdge& edge : node.edges) {
      EXPECT_TRUE(edge.convex) << c.what;
      EXPECT_LT(edge.halfedge->id, edge.halfedge->twin->id) << c.what;
    }
    EXPECT_NEAR(node.box.xmax, 1.0001, 1e-6) << c.what;
  }
}

TEST(ClearanceConductorNodes, ConcaveEdgeBetweenPlanesIsLeftOut) {
  StageFixture f(KestGeometryTest::make_compact_mesh({ClearanceTest::l_prism(), make_box(
                                                         Vec3(4, 0, 0), Vec3(5, 1, 1))}),
                 2);
  StageEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 5.0)}, 0);
  e.nodesAndVoxels();
  const ConductorNode& node = e.graph().ConductorNodes[0];
  EXPECT_EQ(node.faces.size(), 8u);
  EXPECT_EQ(node.vertices.size(), 12u);
  EXPECT_EQ(node.edges.size(), 17u);  // 18 edges of the prism without the concave one
  for (const ConductorEdge& edge : node.edges) {
    const Vec3 a = edge.halfedge->origin->position;
    const Vec3 b = edge.halfedge->twin->origin->position;
    EXPECT_FALSE(a.x == 1 && a.z == 1 && b.x == 1 && b.z == 1);
  }
}

TEST(ClearanceConductorNodes, BorderEdgesAndSelfPartneredFaces) {
  StageFixture f({kCubeA, kCubeB}, 2);
  // Cube B's top face belongs to cube A's net: B's top border edges are entered from both
  // sides; a face partnered with itself contributes nothing.
  for (auto& face : f.mesh.m_faces) {
    if (face.part == 1 && face.normal.z > 0.5) face.partner_key = 0;
    if (face.part == 0 && face.normal.x < -0.5) face.partner = face.id;
  }
  for (const int face : ClearanceTest::faces_of_part(f.mesh, 1)) {
    if (f.mesh.m_faces[std::size_t(face)].normal.z > 0.5) {
      f.elements[0].faces().insert(face);
      f.elements[1].faces().erase(face);
    }
  }
  StageEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 5.0)});
  e.nodesAndVoxels();
  const ConductorNode& a = e.graph().ConductorNodes[0];
  const ConductorNode& b = e.graph().ConductorNodes[1];
  EXPECT_EQ(b.faces.size(), 5u);
  EXPECT_EQ(b.edges.size(), 12u);  // its 12 edges, the top four as border edges
  // A: five of its own faces and B's top face.
  EXPECT_EQ(a.faces.size(), 6u);
  std::size_t borderOnB = 0;
  for (const ConductorEdge& edge : a.edges) borderOnB += edge.halfedge->face->part == 1;
  EXPECT_EQ(borderOnB, 4u);
}

// A whole build after earlier builds of the same computation (again in the base context, in a
// group context, after a group context's own lists) gives every node as the first whole build
// did, bit for bit; a group context's own lists leave the two conductors off its component out.
TEST(ClearanceConductorNodes, LaterWholeBuildsGiveTheFirstBuildsNodes) {
  enum Step { Base, Group, GroupLists };
  struct Case {
    const char* what;
    int threads;
    std::vector<Step> before;  // builds between the first and the one compared
    Step last;
  };
  const std::vector<Case> cases = {
      {"again in the base context", 1, {}, Base},
      {"in a group context", 1, {}, Group},
      {"in a group context after its own lists", 1, {GroupLists}, Group},
      {"in the base context after a group's lists", 4, {Group, GroupLists}, Base},
      {"in a group context after two groups' lists", 4, {GroupLists, GroupLists}, Group},
  };
  // The ids and box of each node's elements.
  struct Lists {
    std::vector<int> vertices, edges, faces;
    std::array<float, 6> box;
    bool operator==(const Lists&) const = default;
  };
  const auto lists = [](const ClearanceGraph& g) {
    std::vector<Lists> out;
    for (const ConductorNode& node : g.ConductorNodes) {
      Lists l{{}, {}, {}, {node.box.xmin, node.box.ymin, node.box.zmin, node.box.xmax, node.box.ymax, node.box.zmax}};
      for (const auto* v : node.vertices) l.vertices.push_back(v->id);
      for (const ConductorEdge& edge : node.edges) l.edges.push_back(2 * edge.halfedge->id + (edge.convex ? 1 : 0));
      for (const auto* face : node.faces) l.faces.push_back(face->id);
      out.push_back(std::move(l));
    }
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = omp_get_max_threads();
    omp_set_num_threads(c.threads);
    // Cubes A and B (nets 0, 1), a component of group 7 (net 2) on a board.
    KestGeometry::KestMesh mesh = StageFixture::make(
        {kCubeA, kCubeB, {{6, 6, -1.5}, {7, 7, -0.5}}, {{-1, -1, -3}, {10, 10, -2}}}, FaceStyle::Polygons);
    mesh.m_parts[2].type = KestGeometry::KestPartType::EcadComponent;
    mesh.m_parts[2].tag = ClearanceTest::kEcadGroup;
    mesh.m_parts[3].type = KestGeometry::KestPartType::Ecad;
    mesh.m_parts[3].tag = ClearanceTest::kEcadGroup;
    StageFixture f(std::move(mesh), 3);
    StageEngine& e = f.make_engine();
    const auto build = [&](Step step) {
      e.prepare({clearance(0, 1, 5.0)});
      e.selectContext(step == Base ? e.ecad_context().baseContext() : ClearanceTest::kEcadGroup);
      e.maximum() = e.computeMaximumDistance();
      e.initializeConductorNodes(false);
      if (step == GroupLists) e.initializeConductorNodes(true);
    };
    build(Base);
    const std::vector<Lists> first = lists(e.graph());
    ASSERT_EQ(first.size(), 3u);
    for (const Step step : c.before) build(step);
    build(c.last);
    EXPECT_TRUE(lists(e.graph()) == first);
    // The fixture shows the group's own lists apart from the whole build.
    build(GroupLists);
    const std::vector<Lists> own = lists(e.graph());
    EXPECT_FALSE(first[0].faces.empty());
    EXPECT_TRUE(own[0].faces.empty());
    EXPECT_EQ(own[2].faces, first[2].faces);
    omp_set_num_threads(before);
  }
}

TEST(ClearanceConductorNodes, PairTableFollowsTheBoxes) {
  struct Case {
    const char* what;
    std::vector<Box> boxes;
    double limit;
    bool active;
  };
  const std::vector<Case> cases = {
      {"within the maximum distance", {kCubeA, kCubeB}, 5.0, true},
      {"10 apart with m = 5", {kCubeA, {{11, 0, 0}, {12, 1, 1}}}, (5.0 - 0.5) / 1.1, false},
  };
  for (const Case& c : cases) {
    StageFixture f(c.boxes, 2);
    StageEngine& e = f.make_engine();
    e.prepare({clearance(0, 1, c.limit)});
    e.nodesAndVoxels();
    EXPECT_NEAR(e.maximum(), 1.1 * c.limit + 0.5, 1e-12) << c.what;
    ASSERT_EQ(e.graph().ConductorPrecomputations.size(), 1u) << c.what;
    const double expected = c.active ? e.maximum() : kLargestDistance;
    EXPECT_EQ(f.pair(0, 1).distance, expected) << c.what;
    EXPECT_EQ(e.toPrecompute(), std::vector<bool>(2, c.active)) << c.what;
  }
  // One entity: no pair record.
  StageFixture single({kCubeA, kCubeB}, 1);
  StageEngine& e = single.make_engine();
  e.prepare({});
  e.nodesAndVoxels();
  EXPECT_TRUE(e.graph().ConductorPrecomputations.empty());
  EXPECT_EQ(e.graph().ConductorNodes.size(), 1u);
}

// Only pairs whose record some stage reads are measured: both conductors with requirements,
// or one of them floating. A third conductor near both ends of the one requirement is
// measured against them only when it relays.
TEST(ClearanceConductorNodes, PairsWithoutRequirementOrRelayAreNotMeasured) {
  const Box cubeC{{6, 0, 0}, {7, 1, 1}};
  struct Case {
    const char* what;
    std::uint8_t third;
    bool third_required;  // a requirement between the first and the third as well
    bool measured;        // the pairs of the third conductor
  };
  const std::vector<Case> cases = {
      {"a third conductor without requirement", Potential, false, false},
      {"a floating third conductor", PotentialFree, false, true},
      {"a third conductor with a requirement of its own", Potential, true, true},
  };
  for (const Case& c : cases) {
    StageFixture f({kCubeA, kCubeB, cubeC}, 3, {Potential, Potential, c.third});
    StageEngine& e = f.make_engine();
    const auto entity = [&](int net) { return *e.configuration().entity_of_net(net); };
    std::vector<ComputationRequest> requests = {clearance(entity(0), entity(1), 5.0)};
    if (c.third_required) requests.push_back(clearance(entity(0), entity(2), 5.0));
    e.prepare(requests);
    e.conductorStages();
    const auto distance = [&](int a, int b) {
      return f.pair(int(std::min(entity(a), entity(b))), int(std::max(entity(a), entity(b)))).distance;
    };
    EXPECT_NEAR(distance(0, 1), 2.0, 1e-9) << c.what;
    // Measured: 3 apart from the second, 5 from the first; unmeasured: never computed.
    EXPECT_EQ(distance(1, 2) != kLargestDistance, c.measured) << c.what;
    EXPECT_EQ(distance(0, 2) != kLargestDistance, c.measured) << c.what;
    if (c.measured) EXPECT_NEAR(distance(1, 2), 2.0, 1e-9) << c.what;
    EXPECT_EQ(e.toPrecompute()[std::size_t(entity(2))], c.measured) << c.what;
  }
}

// --- maximum distances and reach ---

TEST(ClearanceReach, MaximumDistancesFromTheLimits) {
  StageFixture f({kCubeA, kCubeB, {{6, 0, 0}, {7, 1, 1}}}, 3,
                 {Potential, Potential, Grounded});
  StageEngine& e = f.make_engine();
  const std::vector<ComputationRequest> requests = {clearance(0, 1, 2.0), clearance(0, 2, 3.0),
                                                    clearance(1, 2, 2.0)};
  e.prepare(requests, 0);
  EXPECT_NEAR(e.computeMaximumDistance(), 3.8, 1e-12);
  EXPECT_NEAR(e.sourceMaximumDistance(), 3.8, 1e-12);
  // Entity 1 as the source: its limit towards 2 (limits go from source to target).
  e.prepare(requests, 1);
  EXPECT_NEAR(e.sourceMaximumDistance(), 2.7, 1e-12);
  EXPECT_NEAR(e.computeMaximumDistance(), 2.7, 1e-12);
  // Both sources: the largest limit of either.
  e.prepare(requests);
  ASSERT_TRUE(e.has_several_sources());
  EXPECT_NEAR(e.computeMaximumDistance(), 3.8, 1e-12);
  // A source without a limit towards any target: nothing to search.
  e.prepare({clearance(1, 0, 0.0)}, 1);
  EXPECT_EQ(e.sourceMaximumDistance(), 0.0);
}

TEST(ClearanceReach, UnobstructedDistancesPassFloatingEntities) {
  // Source S (net 0), floating F (net 1, potential-free), target T (net 2).
  StageFixture f({kCubeA, kCubeB, {{6, 0, 0}, {7, 1, 1}}}, 3,
                 {Potential, PotentialFree, Potential});
  StageEngine& e = f.make_engine();
  const auto index = [&](int net) { return std::uint32_t(*e.configuration().entity_of_net(net)); };
  const std::uint32_t S = index(0), F = index(1), T = index(2);
  struct Case {
    const char* what;
    double limit;  // S-T
    double reachT;
    std::uint32_t generationT;
  };
  const std::vector<Case> cases = {
      {"reached through F within the padded limit", 3.0, 3.8, 1},
      {"unobstructed distance beyond the padded limit", 1.5, 0.0, 0},
  };
  for (const Case& c : cases) {
    e.prepare({clearance(0, 2, c.limit)}, int(S));
    e.nodesAndVoxels();
    auto& g = e.graphRecords();
    const auto minimum = [&](std::uint32_t i, std::uint32_t j) -> double& {
      return g.ConductorPrecomputations[std::size_t(g.ConductorPrecomputationsIndices[i][j])]
          .unobstructed_minimum;
    };
    minimum(S, F) = 1.0;
    minimum(F, T) = 1.5;
    minimum(S, T) = 10.0;
    std::vector<double> d;
    double a = 0.0;
    e.shortestConductorDistances(S, d, a);
    EXPECT_EQ(d[S], 0.0) << c.what;
    EXPECT_EQ(d[F], 1.0) << c.what;
    EXPECT_EQ(d[T], 2.5) << c.what;
    EXPECT_NEAR(a, 1.1 * c.limit + 0.5, 1e-12) << c.what;
    e.precomputeMaximumDistances();
    const auto& nodes = e.graph().ConductorNodes;
    EXPECT_EQ(nodes[S].generation, 1u) << c.what;
    EXPECT_NEAR(nodes[S].reach, a, 1e-12) << c.what;
    EXPECT_EQ(nodes[F].generation, 1u) << c.what;  // a > 1.0 in both cases
    EXPECT_NEAR(nodes[F].reach, a, 1e-12) << c.what;
    EXPECT_NEAR(nodes[T].reach, c.reachT, 1e-12) << c.what;
    EXPECT_EQ(nodes[T].generation, c.generationT) << c.what;
  }
}

TEST(ClearanceReach, SeveralSourcesTakeTheLargerPaddedLimit) {
  StageFixture f({kCubeA, kCubeB, {{6, 0, 0}, {7, 1, 1}}}, 3);
  StageEngine& e = f.make_engine();
  e.prepare({clearance(0, 2, 1.0), clearance(1, 2, 2.0)});
  ASSERT_TRUE(e.has_several_sources());
  e.nodesAndVoxels();
  for (auto& r : e.graphRecords().ConductorPrecomputations) r.unobstructed_minimum = 0.5;
  e.precomputeMaximumDistances();
  EXPECT_NEAR(e.graph().ConductorNodes[2].reach, 2.7, 1e-12);
  EXPECT_EQ(e.graph().ConductorNodes[2].generation, 1u);
}

TEST(ClearanceReach, ManySourcesGiveTheSameReachesOnAnyThreadCount) {
  // A row of cubes, each a source with a limit towards the next: enough sources to run them
  // side by side. Every record's list gets near repeats to thin out as well.
  constexpr int kCubes = 300;
  std::vector<Box> boxes;
  for (int i = 0; i < kCubes; ++i) boxes.push_back({{3.0 * i, 0, 0}, {3.0 * i + 1, 1, 1}});
  std::vector<ComputationRequest> requests;
  const auto limit = [](int i) { return 1.0 + 0.5 * (i % 7); };
  for (int i = 0; i + 1 < kCubes; ++i) requests.push_back(clearance(i, i + 1, limit(i)));
  struct Run {
    std::vector<double> reach;
    std::vector<std::uint32_t> generation;
    std::vector<std::size_t> kept;
  } runs[2];
  const int threads[2] = {1, 4};
  const int before = omp_get_max_threads();
  StageFixture f(boxes, kCubes);
  for (int t = 0; t < 2; ++t) {
    omp_set_num_threads(threads[t]);
    StageEngine& e = f.make_engine();
    e.prepare(requests);
    ASSERT_TRUE(e.has_several_sources());
    e.nodesAndVoxels();
    std::size_t k = 0;
    for (auto& r : e.graphRecords().ConductorPrecomputations) {
      r.unobstructed_minimum = 0.5;
      const double x = double(k++ % 5);
      r.secondaries = {{2.0, {x, 0, 0}, {x, 1, 0}, 1, 2},
                       {2.0, {x + 0.005, 0, 0}, {x, 1, 0}, 1, 2},
                       {2.0, {x + 1.0, 0, 0}, {x, 1, 0}, 1, 2}};
    }
    e.dedupeSecondaries();
    for (const auto& r : e.graph().ConductorPrecomputations) runs[t].kept.push_back(r.secondaries.size());
    e.precomputeMaximumDistances();
    for (const ConductorNode& node : e.graph().ConductorNodes) {
      runs[t].reach.push_back(node.reach);
      runs[t].generation.push_back(node.generation);
    }
  }
  omp_set_num_threads(before);
  ASSERT_GE(runs[0].kept.size(), 256u);
  EXPECT_EQ(runs[0].kept, std::vector<std::size_t>(runs[0].kept.size(), 2u));
  EXPECT_EQ(runs[0].kept, runs[1].kept);
  EXPECT_EQ(runs[0].reach, runs[1].reach);
  EXPECT_EQ(runs[0].generation, runs[1].generation);
  ASSERT_EQ(runs[0].reach.size(), std::size_t(kCubes));
  // A middle cube: the larger of its own padded limit and the one from its predecessor.
  EXPECT_NEAR(runs[0].reach[6], 1.1 * std::max(limit(5), limit(6)) + 0.5, 1e-12);
  // The last cube is only a target.
  EXPECT_NEAR(runs[0].reach[kCubes - 1], 1.1 * limit(kCubes - 2) + 0.5, 1e-12);
}

TEST(ClearanceReach, SeveralSourcesAnswerAsEachSourceFromScratch) {
  // Sources with partners on both sides and unobstructed minima below and above the padded
  // limits: what one source's distances set must not leak into the next source's.
  // A row of sources, and a second row of cubes that are only targets, each of two sources.
  constexpr int kSources = 12, kCubes = 2 * kSources;
  std::vector<Box> boxes;
  for (int i = 0; i < kCubes; ++i) {
    const double y = i < kSources ? 0.0 : 3.0;
    boxes.push_back({{3.0 * (i % kSources), y, 0}, {3.0 * (i % kSources) + 1, y + 1, 1}});
  }
  std::vector<ComputationRequest> requests;
  for (int i = 0; i + 1 < kSources; ++i) requests.push_back(clearance(i, i + 1, 1.0 + 0.5 * (i % 3)));
  for (int i = 0; i < kSources; ++i) {
    requests.push_back(clearance(i, kSources + i, 1.5));
    if (i + 1 < kSources) requests.push_back(clearance(i, kSources + i + 1, 2.5));
  }
  StageFixture f(boxes, kCubes);
  StageEngine& e = f.make_engine();
  e.prepare(requests);
  ASSERT_TRUE(e.has_several_sources());
  e.nodesAndVoxels();
  for (auto& r : e.graphRecords().ConductorPrecomputations) r.unobstructed_minimum = 0.0;
  const std::vector<double> allReached = e.reachesFromScratch();
  std::size_t k = 0;
  for (auto& r : e.graphRecords().ConductorPrecomputations) r.unobstructed_minimum = 0.8 * double(k++ % 9);
  const std::vector<double> expected = e.reachesFromScratch();
  // The minima decide some reaches.
  EXPECT_NE(expected, allReached);
  e.precomputeMaximumDistances();
  std::vector<double> reach;
  for (const ConductorNode& node : e.graph().ConductorNodes) {
    reach.push_back(node.reach);
    EXPECT_EQ(node.generation, node.reach > 0.0 ? 1u : 0u);
  }
  EXPECT_EQ(reach, expected);
}

TEST(ClearanceReach, PairRecordsWithoutAVisibleConnectionAreDropped) {
  StageFixture f({kCubeA, kCubeB, {{6, 0, 0}, {7, 1, 1}}}, 3);
  StageEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 5.0), clearance(0, 2, 5.0)}, 0);
  e.nodesAndVoxels();
  auto& g = e.graphRecords();
  ConductorPrecomputation& kept = g.ConductorPrecomputations[std::size_t(g.ConductorPrecomputationsIndices[0][1])];
  ConductorPrecomputation& dropped = g.ConductorPrecomputations[std::size_t(g.ConductorPrecomputationsIndices[0][2])];
  kept.distance = e.maximum();  // exactly m: stays
  kept.first_element = kept.second_element = 3;
  dropped.unobstructed_minimum = 4.0;  // distance still m, but no element
  e.precomputeMaximumDistances();
  EXPECT_EQ(kept.distance, e.maximum());
  ASSERT_EQ(kept.secondaries.size(), 1u);
  EXPECT_EQ(kept.secondaries[0].distance, e.maximum());
  EXPECT_EQ(dropped.distance, kLargestDistance);
  EXPECT_EQ(dropped.first_point, kUnsetPoint);
  EXPECT_EQ(dropped.unobstructed_minimum, 4.0);
}

// --- conductor-to-conductor connections ---

TEST(ClearanceConductorPairs, FacingCubesAndAWallBetween) {
  struct Case {
    const char* what;
    std::vector<Box> boxes;
    bool visible;
  };
  const std::vector<Case> cases = {
      {"free air", {kCubeA, kCubeB}, true},
      {"insulating wall between", {kCubeA, kCubeB, kWall}, false},
  };
  for (const Case& c : cases) {
    StageFixture f(c.boxes, 2);
    StageEngine& e = f.make_engine();
    e.prepare({clearance(0, 1, 5.0)}, 0);
    e.conductorStages();
    const ConductorPrecomputation& r = f.pair(0, 1);
    EXPECT_NEAR(r.unobstructed_minimum, 2.0, 1e-12) << c.what;
    if (c.visible) {
      EXPECT_NEAR(r.distance, 2.0, 1e-12) << c.what;
      EXPECT_TRUE(on_face_x(r.first_point, 1.0)) << c.what;
      EXPECT_TRUE(on_face_x(r.second_point, 3.0)) << c.what;
      EXPECT_NE(r.first_element, kInvalidPrimitive) << c.what;
      EXPECT_FALSE(r.secondaries.empty()) << c.what;
      for (std::size_t i = 1; i < r.secondaries.size(); ++i) {
        EXPECT_FALSE(StageEngine::sameSecondary(r.secondaries[i - 1], r.secondaries[i])) << c.what;
      }
    } else {
      EXPECT_EQ(r.first_element, kInvalidPrimitive) << c.what;
      EXPECT_TRUE(r.secondaries.empty()) << c.what;
      e.precomputeMaximumDistances();
      EXPECT_EQ(r.distance, kLargestDistance) << c.what;
    }
  }
}

TEST(ClearanceConductorPairs, SameDistancesWithOneAndEightThreads) {
  const std::vector<Box> boxes = {kCubeA, kCubeB, {{0, 3, 0}, {1, 4, 2}}, {{3.5, 3, 0.5}, {4.5, 4, 1.5}}};
  std::vector<std::pair<double, double>> runs[2];
  const int threads[2] = {1, 8};
  const int before = omp_get_max_threads();
  for (int t = 0; t < 2; ++t) {
    omp_set_num_threads(threads[t]);
    StageFixture f(boxes, 4, {}, FaceStyle::Triangles);
    StageEngine& e = f.make_engine();
    e.prepare({clearance(0, 1, 5.0), clearance(0, 2, 5.0), clearance(0, 3, 5.0),
               clearance(1, 2, 5.0), clearance(1, 3, 5.0), clearance(2, 3, 5.0)});
    e.conductorStages();
    for (const auto& r : e.graph().ConductorPrecomputations)
      runs[t].push_back({r.distance, r.unobstructed_minimum});
  }
  omp_set_num_threads(before);
  EXPECT_EQ(runs[0], runs[1]);
  ASSERT_EQ(runs[0].size(), 6u);
  EXPECT_NEAR(runs[0][0].first, 2.0, 1e-12);
}

TEST(ClearanceConductorPairs, EdgeThroughAFaceIsAnOverlap) {
  StageFixture f({kCubeA, {{0.5, 0.2, 0.2}, {1.5, 0.8, 0.8}}}, 2);
  f.domain.set_uses_global_nets(false);
  StageEngine& e = f.make_engine();
  e.setGlobalDomain(false);
  e.prepare({clearance(0, 1, 5.0)}, 0);
  e.conductorStages();
  const ConductorPrecomputation& r = f.pair(0, 1);
  EXPECT_EQ(r.distance, 0.0);
  EXPECT_EQ(r.unobstructed_minimum, 0.0);
  EXPECT_NEAR(r.first_point.x, 1.0, 1e-9);
  EXPECT_EQ(r.first_point, r.second_point);
  // Nudged off the surface of the piercing edge's body.
  EXPECT_TRUE(std::fabs(r.first_point.y - 0.2) < 2e-5 || std::fabs(r.first_point.y - 0.8) < 2e-5);
  // Cube A's face first (lower entity), cube B's edge second.
  EXPECT_EQ(primitive_kind_of_mesh(r.first_element, f.mesh).kind, PrimitiveKind::Face);
  EXPECT_EQ(primitive_kind_of_mesh(r.second_element, f.mesh).kind, PrimitiveKind::Edge);
}

// A comb of fingers (one net, enough edges for the edges to run side by side) through a plate
// (the other net): every finger's edges pierce the plate, and the record must hold the crossing
// of the first edge in order, with one secondary, whatever the threads' timing.
TEST(ClearanceConductorPairs, OverlapOfManyCrossingEdgesIsTheFirstOnAnyThreadCount) {
  constexpr int kFingers = 40;
  std::vector<KestGeometryTest::TestSolid> solids;
  for (int i = 0; i < kFingers; ++i) {
    solids.push_back(make_box({1.0 * i, 0, 0}, {1.0 * i + 0.3, 0.3, 1}, FaceStyle::Polygons));
  }
  solids.push_back(make_box({-1, -1, 0.4}, {1.0 * kFingers, 2, 0.6}, FaceStyle::Polygons));
  struct Comb : KestElectricsTest::ClearanceNetsModel<StageEngine> {
    explicit Comb(KestGeometry::KestMesh model) : ClearanceNetsModel(std::move(model)) {
      elements.reserve(2);
      std::vector<int> fingers;
      for (int part = 0; part < kFingers; ++part) {
        const std::vector<int> faces = ClearanceTest::faces_of_part(mesh, part);
        fingers.insert(fingers.end(), faces.begin(), faces.end());
      }
      add_net(0, fingers, std::uint8_t(Potential));
      add_net(1, ClearanceTest::faces_of_part(mesh, kFingers), std::uint8_t(Potential));
      finish();
    }
  };
  struct Held {
    Vec3 point;
    EncodedPrimitive first = 0, second = 0;
    std::size_t secondaries = 0;
    bool operator==(const Held&) const = default;
  };
  const auto run = [&](int threads) {
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    Comb f(KestGeometryTest::make_compact_mesh(solids));
    f.domain.set_uses_global_nets(false);
    StageEngine& e = f.make_engine();
    e.setGlobalDomain(false);
    e.prepare({clearance(0, 1, 5.0)}, 0);
    e.nodesAndVoxels();
    EXPECT_GE(e.graph().ConductorNodes[0].edges.size(), 256u);
    e.precomputeConductorToConductorOverlaps();
    omp_set_num_threads(before);
    const ConductorPrecomputation& r = e.graph().precomputation_of(0, 1);
    return Held{r.first_point, r.first_element, r.second_element, r.secondaries.size()};
  };
  const Held serial = run(1);
  EXPECT_EQ(serial.secondaries, 1u);
  EXPECT_TRUE(std::fabs(serial.point.z - 0.4) < 1e-4 || std::fabs(serial.point.z - 0.6) < 1e-4);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(run(4), serial);
  }
}

// Distance 0 only where the conductors meet: edges of B that cross the plane of a face of A
// beside that face (B not touching A) give the gap, never an overlap.
TEST(ClearanceConductorPairs, EdgesCrossingAFacePlaneBesideTheFaceAreNoOverlap) {
  struct Case {
    const char* what;
    Box b;
    double distance;
  };
  const Case cases[] = {
      {"0.02 beside the face", {{0.5, 1.02, 0.2}, {1.5, 1.5, 0.8}}, 0.02},
      {"0.5 beside the face", {{0.5, 1.5, 0.2}, {1.5, 2.0, 0.8}}, 0.5},
      {"0.02 above, across two face planes", {{0.5, 0.5, 1.02}, {1.5, 1.5, 1.5}}, 0.02},
      {"through the face", {{0.5, 0.2, 0.2}, {1.5, 0.8, 0.8}}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StageFixture f({kCubeA, c.b}, 2);
    f.domain.set_uses_global_nets(false);  // every partner is tested for overlaps
    StageEngine& e = f.make_engine();
    e.setGlobalDomain(false);
    e.prepare({clearance(0, 1, 5.0)}, 0);
    e.conductorStages();
    const ConductorPrecomputation& r = f.pair(0, 1);
    EXPECT_NEAR(r.distance, c.distance, 1e-9);
    EXPECT_NEAR(r.unobstructed_minimum, c.distance, 1e-9);
  }
}

TEST(ClearanceConductorPairs, SecondariesOnlyWhenKept) {
  StageFixture f({kCubeA, kCubeB}, 2);
  f.options.collect_secondary = false;
  StageEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 5.0)}, 0);
  e.conductorStages();
  EXPECT_NEAR(f.pair(0, 1).distance, 2.0, 1e-12);
  EXPECT_TRUE(f.pair(0, 1).secondaries.empty());
}

// The fields of two pair records, bit for bit; their secondaries too when `with_secondaries`.
static void expect_same_record(const ConductorPrecomputation& a, const ConductorPrecomputation& b,
                        const std::string& where, bool with_secondaries) {
  const auto bits = [](const Vec3& p) { return std::array<double, 3>{p.x, p.y, p.z}; };
  EXPECT_EQ(a.distance, b.distance) << where;
  EXPECT_EQ(a.unobstructed_minimum, b.unobstructed_minimum) << where;
  EXPECT_EQ(bits(a.first_point), bits(b.first_point)) << where;
  EXPECT_EQ(bits(a.second_point), bits(b.second_point)) << where;
  EXPECT_EQ(a.first_element, b.first_element) << where;
  EXPECT_EQ(a.second_element, b.second_element) << where;
  if (!with_secondaries) return;
  ASSERT_EQ(a.secondaries.size(), b.secondaries.size()) << where;
  for (std::size_t i = 0; i < a.secondaries.size(); ++i)
    EXPECT_TRUE(SecondaryTally::identical(a.secondaries[i], b.secondaries[i]))
        << where << " entry " << i;
}

// Without secondaries the stages pass over connections that cannot lower either distance;
// the records must come out exactly as when every connection is measured.
TEST(ClearanceConductorPairs, RecordsTheSameWithoutSecondaries) {
  struct Case {
    const char* what;
    std::vector<Box> boxes;
    int conductors;
    FaceStyle style;
  };
  const std::vector<Case> cases = {
      {"free air", {kCubeA, kCubeB}, 2, FaceStyle::Polygons},
      {"insulating wall between", {kCubeA, kCubeB, kWall}, 2, FaceStyle::Polygons},
      {"four boxes, triangles",
       {kCubeA, kCubeB, {{0, 3, 0}, {1, 4, 2}}, {{3.5, 3, 0.5}, {4.5, 4, 1.5}}},
       4,
       FaceStyle::Triangles},
  };
  for (const Case& c : cases) {
    std::vector<ComputationRequest> requests;
    for (int i = 0; i < c.conductors; ++i) {
      for (int j = i + 1; j < c.conductors; ++j) requests.push_back(clearance(i, j, 5.0));
    }
    std::vector<ConductorPrecomputation> runs[2];
    for (const bool keep : {true, false}) {
      StageFixture f(c.boxes, c.conductors, {}, c.style);
      f.options.collect_secondary = keep;
      StageEngine& e = f.make_engine();
      e.prepare(requests);
      e.conductorStages();
      runs[keep ? 0 : 1] = e.graph().ConductorPrecomputations;
    }
    ASSERT_EQ(runs[0].size(), runs[1].size()) << c.what;
    for (std::size_t k = 0; k < runs[0].size(); ++k) {
      const ConductorPrecomputation& a = runs[0][k];
      const ConductorPrecomputation& b = runs[1][k];
      expect_same_record(a, b, std::string(c.what) + " record " + std::to_string(k), false);
      EXPECT_FALSE(a.secondaries.empty() && a.first_element != kInvalidPrimitive) << c.what;
      EXPECT_TRUE(b.secondaries.empty()) << c.what;
    }
  }
}

// Repeats counted while gathering must thin out exactly like the same copies stored one by
// one: the tolerant order is not transitive, so what survives depends on every copy.
TEST(ClearanceConductorPairs, CountedSecondariesThinOutLikeStoredCopies) {
  struct Case {
    const char* what;
    int distinct;  // a chain of connections 0.006 apart
    int stored;    // entries in the list before counting starts, stored once each
    int copies;    // most arrivals of one connection
  };
  const std::vector<Case> cases = {
      {"few, searched one by one", 12, 0, 3},
      {"many, searched through the index", 300, 0, 9},
      {"entries stored before counting", 60, 7, 5},
      {"one connection arriving many times", 1, 0, 40},
  };
  const auto same = [](const std::vector<ConductorSecondary>& a, const std::vector<ConductorSecondary>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!SecondaryTally::identical(a[i], b[i])) return false;
    return true;
  };
  for (const Case& c : cases) {
    StageFixture f({kCubeA, kCubeB}, 2);
    StageEngine& e = f.make_engine();
    e.prepare({clearance(0, 1, 5.0)}, 0);
    e.nodesAndVoxels();
    ConductorPrecomputation& r = e.graphRecords().ConductorPrecomputations[0];
    // Arrivals in scrambled order; connection i arrives 1 + i % copies times.
    std::vector<ConductorSecondary> arrivals;
    for (int i = 0; i < c.distinct; ++i) {
      const double d = 2.0 + 0.001 * (i % 3);
      for (int k = 0; k <= i % c.copies; ++k)
        arrivals.push_back({d, {1, 0.006 * i, 0.5}, {3, 0.006 * i, 0.5}, 1, EncodedPrimitive(2 + i % 2)});
    }
    for (std::size_t k = 0; k < arrivals.size(); ++k)
      std::swap(arrivals[k], arrivals[(k * 7919) % arrivals.size()]);
    std::vector<ConductorSecondary> before;
    for (int i = 0; i < c.stored; ++i) before.push_back(arrivals[std::size_t(i)]);

    r.secondaries = before;
    for (std::size_t k = std::size_t(c.stored); k < arrivals.size(); ++k) r.secondaries.push_back(arrivals[k]);
    e.dedupeSecondaries();
    const std::vector<ConductorSecondary> expected = r.secondaries;

    std::vector<SecondaryTally> tallies(e.graphRecords().ConductorPrecomputations.size());
    r.secondaries = before;
    for (std::size_t k = std::size_t(c.stored); k < arrivals.size(); ++k) tallies[0].add(r.secondaries, arrivals[k]);
    EXPECT_LE(r.secondaries.size(), std::size_t(c.distinct + c.stored)) << c.what;
    e.dedupeSecondaries(&tallies);
    EXPECT_TRUE(same(r.secondaries, expected)) << c.what;
  }

  // Counting keeps first arrivals in order; only bit-identical connections are merged.
  SecondaryTally tally;
  std::vector<ConductorSecondary> list;
  const ConductorSecondary a{1.0, {0, 0, 0}, {1, 0, 0}, 1, 2};
  ConductorSecondary b = a;
  b.first_point.z = -0.0;
  ConductorSecondary other = a;
  other.second_element = 3;
  for (const ConductorSecondary& s : {a, b, a, other, b, a}) tally.add(list, s);
  ASSERT_EQ(list.size(), 3u);
  std::vector<ConductorSecondary> out;
  tally.expand(list, out);
  EXPECT_TRUE(same(out, {a, a, a, b, b, other}));

  // An emptied tally counts the next list from scratch, also past the size where it searches
  // through its hash index: nothing of the earlier list's counts or positions stays.
  const auto nth = [](int i, double z) {
    return ConductorSecondary{1.0, {double(i), 0, z}, {double(i), 1, z}, 1, 2};
  };
  SecondaryTally reused;
  std::vector<ConductorSecondary> earlier;
  for (int i = 0; i < 40; ++i) {
    for (int k = 0; k < 2; ++k) reused.add(earlier, nth(i, 0.0));
  }
  reused.clear();
  // Forty new connections, the fifth from last three times in a row; then the first again,
  // which only the index finds by now.
  std::vector<ConductorSecondary> next, expected;
  for (int i = 39; i >= 0; --i) {
    for (int k = 0; k < (i == 5 ? 3 : 1); ++k) {
      EXPECT_EQ(reused.add(next, nth(i, 0.5)), std::size_t(39 - i));
      expected.push_back(nth(i, 0.5));
    }
  }
  EXPECT_EQ(reused.add(next, nth(39, 0.5)), 0u);
  expected.insert(expected.begin(), nth(39, 0.5));
  ASSERT_EQ(next.size(), 40u);
  reused.expand(next, out);
  EXPECT_TRUE(same(out, expected));
}

// The arrivals, shuffled, thinned once as stored copies and once as counted ones: the counted
// thinning must keep the same entries, bit for bit.
void expect_counted_thinning_like_stored(const char* what, std::vector<ConductorSecondary> arrivals) {
  StageFixture f({kCubeA, kCubeB}, 2);
  StageEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 5.0)}, 0);
  e.nodesAndVoxels();
  ConductorPrecomputation& r = e.graphRecords().ConductorPrecomputations[0];
  for (std::size_t k = 0; k < arrivals.size(); ++k)
    std::swap(arrivals[k], arrivals[(k * 7919) % arrivals.size()]);

  r.secondaries = arrivals;
  e.dedupeSecondaries();
  const std::vector<ConductorSecondary> expected = r.secondaries;

  std::vector<SecondaryTally> tallies(e.graphRecords().ConductorPrecomputations.size());
  r.secondaries.clear();
  for (const ConductorSecondary& s : arrivals) tallies[0].add(r.secondaries, s);
  e.dedupeSecondaries(&tallies);
  ASSERT_EQ(r.secondaries.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(SecondaryTally::identical(r.secondaries[i], expected[i])) << what << " entry " << i;
}

// Where every coordinate's values fall into runs far apart, the copies cannot move anything
// and the distinct connections alone are thinned; where they cannot be told apart that way
// (a chain, two connections that tie in the exact order), every copy takes part again. Either
// way the result must be the one of the copies stored one by one.
TEST(ClearanceConductorPairs, CountedSecondariesThinOutLikeStoredCopiesInEveryLayout) {
  struct Case {
    const char* what;
    std::vector<ConductorSecondary> distinct;
    std::vector<int> copies;  // arrivals of entry i: copies[i % size]
  };
  const auto at = [](double d, double y, double z, EncodedPrimitive second) {
    return ConductorSecondary{d, {1, y, z}, {3, y, 0.5}, 1, second};
  };
  std::vector<ConductorSecondary> runs, close, chain, ties;
  for (int i = 0; i < 40; ++i) {
    // Runs 0.5 apart; inside a run the connections lie within 0.004 of each other.
    runs.push_back(at(2.0 + 0.001 * (i % 4), 0.5 * (i / 4) + 0.001 * (i % 4), 0.5, EncodedPrimitive(2 + i % 3)));
    close.push_back(at(2.0, 0.5 * (i / 8), 0.5 + 0.001 * (i % 8), 2));
    chain.push_back(at(2.0 + 0.001 * (i % 3), 0.006 * i, 0.5, 2));
  }
  ties = {at(2.0, 0.5, 0.5, 2), at(2.0, 0.5, -0.0, 2), at(2.0, 0.5, 0.0, 2), at(2.0, 1.5, 0.5, 2)};
  // A chain whose thinning keeps other connections with these copies than with one of each.
  const std::vector<ConductorSecondary> chainWithCopies = {
      at(2.001, 0.036, 0.5, 2), at(2.000, 0.042, 0.5, 3), at(2.001, 0.054, 0.5, 4),
      at(2.000, 0.054, 0.5, 5), at(2.002, 0.030, 0.5, 6), at(2.001, 0.006, 0.5, 7),
      at(2.001, 0.066, 0.5, 8), at(2.000, 0.048, 0.5, 9), at(2.000, 0.024, 0.5, 10)};
  const std::vector<Case> cases = {
      {"runs far apart", runs, {1, 2, 3, 4, 5, 6}},
      {"runs far apart, spread on a second coordinate", close, {1, 2, 3, 4}},
      {"a chain 0.006 apart", chain, {1, 2, 3, 4, 5}},
      {"a chain where the copies decide", chainWithCopies, {9, 1, 7, 2, 3, 9, 11, 9, 9}},
      {"two connections that tie in the exact order", ties, {1, 2, 3}},
      {"one connection", {runs.front()}, {7}},
  };
  for (const Case& c : cases) {
    std::vector<ConductorSecondary> arrivals;
    for (std::size_t i = 0; i < c.distinct.size(); ++i) {
      for (int k = 0; k < c.copies[i % c.copies.size()]; ++k) arrivals.push_back(c.distinct[i]);
    }
    expect_counted_thinning_like_stored(c.what, arrivals);
  }
}

// The runs of a coordinate are found among its distinct values while there are few of them and
// among all values past that; lists too long for the packed run keys, infinite values and zeros
// of either sign must thin out like the copies stored one by one as well.
TEST(ClearanceConductorPairs, CountedSecondariesThinOutLikeStoredCopiesForEveryValueCount) {
  struct Case {
    const char* what;
    std::vector<ConductorSecondary> distinct;
  };
  const auto at = [](double d, double x, double y, double z, EncodedPrimitive second) {
    return ConductorSecondary{d, {x, y, 0.5}, {3, y, z}, 1, second};
  };
  const auto grid = [&](int values, int count) {
    std::vector<ConductorSecondary> list;
    for (int i = 0; i < count; ++i) {
      const int v = (i * 7) % values;
      list.push_back(at(2.0 + 0.001 * (i % 5), 0.25 * v, 0.5 * (i % 3) + 0.002 * (i % 2),
                        0.125 * ((i / 3) % 4), EncodedPrimitive(2 + i)));
    }
    return list;
  };
  std::vector<ConductorSecondary> zeros = {at(2.0, 0.0, 0.5, 0.0, 2), at(2.0, -0.0, 0.5, 0.0, 3),
                                           at(2.0, 0.0, 0.5, -0.0, 4), at(2.0, 1.0, 0.5, 0.0, 5),
                                           at(2.0, -0.0, 0.5, -0.0, 2)};
  std::vector<ConductorSecondary> infinite = grid(4, 12);
  infinite[7].first_point.y = std::numeric_limits<double>::infinity();
  // Long lists: with a team their entries are ordered in parts, one per thread, then merged.
  std::vector<ConductorSecondary> longZeros = grid(50, 1100), longInfinite = grid(50, 1100), longChain;
  longZeros.insert(longZeros.end(), zeros.begin(), zeros.end());
  longInfinite[700].second_point.z = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < 1100; ++i) longChain.push_back(at(2.0 + 0.001 * (i % 3), 1.0, 0.006 * i, 0.5, EncodedPrimitive(2 + i)));
  const std::vector<Case> cases = {
      {"fifteen values", grid(15, 45)},
      {"sixteen values", grid(16, 48)},
      {"seventeen values", grid(17, 51)},
      {"every value once", grid(60, 60)},
      {"longer than the run keys hold", grid(50, 1100)},
      {"zeros of either sign", zeros},
      {"an infinite coordinate", infinite},
      {"long, ordered in three parts", grid(50, 13000)},
      {"long, ordered in four parts", grid(40, 17000)},
      {"long, zeros of either sign", longZeros},
      {"long, an infinite coordinate", longInfinite},
      {"long, a chain 0.006 apart", longChain},
  };
  const int before = omp_get_max_threads();
  for (const int threads : {1, 4}) {
    omp_set_num_threads(threads);
    for (const Case& c : cases) {
      std::vector<ConductorSecondary> arrivals;
      for (std::size_t i = 0; i < c.distinct.size(); ++i) {
        for (std::size_t k = 0; k < 1 + i % 3; ++k) arrivals.push_back(c.distinct[i]);
      }
      expect_counted_thinning_like_stored(c.what, arrivals);
    }
  }
  omp_set_num_threads(before);
}

// A row of conductors with triangulated faces: a vertex's connections arrive once from each of
// its edges. Entities taken one per thread in order and entities taken one after another must
// leave the same records, secondaries and all, bit for bit.
TEST(ClearanceConductorPairs, RepeatedVertexConnectionsGiveTheSameRecordsOnAnyThreadCount) {
  std::vector<Box> boxes;
  for (int i = 0; i < 6; ++i) {
    const double x = 1.7 * i;
    boxes.push_back({{x, 0.1 * (i % 2), 0}, {x + 1, 1 + 0.1 * (i % 2), 1 + 0.2 * (i % 3)}});
  }
  std::vector<ComputationRequest> requests;
  for (int i = 0; i < 6; ++i) {
    for (int j = i + 1; j < 6; ++j) requests.push_back(clearance(i, j, 3.0));
  }
  std::vector<ConductorPrecomputation> runs[2];
  const int threads[2] = {1, 8};  // six entities: side by side with one thread only
  const int before = omp_get_max_threads();
  for (int t = 0; t < 2; ++t) {
    omp_set_num_threads(threads[t]);
    StageFixture f(boxes, 6, {}, FaceStyle::Triangles);
    StageEngine& e = f.make_engine();
    e.prepare(requests);
    e.conductorStages();
    runs[t] = e.graph().ConductorPrecomputations;
  }
  omp_set_num_threads(before);
  ASSERT_EQ(runs[0].size(), runs[1].size());
  std::size_t secondaries = 0;
  for (std::size_t k = 0; k < runs[0].size(); ++k) {
    const ConductorPrecomputation& a = runs[0][k];
    const ConductorPrecomputation& b = runs[1][k];
    expect_same_record(a, b, "record " + std::to_string(k), true);
    secondaries += a.secondaries.size();
  }
  // Neighbours 0.7 apart see each other corner to corner.
  EXPECT_NEAR(runs[0][0].distance, 0.7, 1e-12);
  EXPECT_GT(secondaries, runs[0].size());
}

// Entities run side by side, taken from parts of the list far apart: with entity counts that
// the thread count does not divide, every entity must still be measured once, and the records
// must be those of one thread bit for bit.
TEST(ClearanceConductorPairs, EntitiesTakenFromFarApartGiveTheSameRecords) {
  struct Case {
    int entities;
    int threads;
  };
  const Case cases[] = {{14, 3}, {17, 4}, {16, 4}};
  const int before = omp_get_max_threads();
  for (const Case& c : cases) {
    std::vector<Box> boxes;
    for (int i = 0; i < c.entities; ++i) {
      const double x = 1.7 * i;
      boxes.push_back({{x, 0.1 * (i % 2), 0}, {x + 1, 1 + 0.1 * (i % 2), 1 + 0.2 * (i % 3)}});
    }
    std::vector<ComputationRequest> requests;
    for (int i = 0; i + 1 < c.entities; ++i) requests.push_back(clearance(i, i + 1, 3.0));
    std::vector<ConductorPrecomputation> runs[2];
    const int threads[2] = {1, c.threads};
    for (int t = 0; t < 2; ++t) {
      omp_set_num_threads(threads[t]);
      StageFixture f(boxes, c.entities, {}, FaceStyle::Triangles);
      StageEngine& e = f.make_engine();
      e.prepare(requests);
      e.conductorStages();
      runs[t] = e.graph().ConductorPrecomputations;
    }
    ASSERT_EQ(runs[0].size(), runs[1].size()) << c.entities;
    std::size_t measured = 0;
    for (std::size_t k = 0; k < runs[0].size(); ++k) {
      const ConductorPrecomputation& a = runs[0][k];
      const ConductorPrecomputation& b = runs[1][k];
      expect_same_record(a, b, std::to_string(c.entities) + " record " + std::to_string(k), true);
      if (b.first_element != kInvalidPrimitive) ++measured;
    }
    // Every pair of neighbours (0.7 apart) is measured, the first one included.
    EXPECT_GE(measured, std::size_t(c.entities - 1)) << c.entities;
    EXPECT_NEAR(runs[1][0].distance, 0.7, 1e-12) << c.entities;
  }
  omp_set_num_threads(before);
}

// A conductor's near and far corners lie in line along the normal of the facing face and drop
// the same foot on it; the surface test near the face (gap below 0.01) also looks beside the
// foot, farther away it does not. Two such pairs, so that one thread takes the entities side
// by side and eight threads take their vertices in parallel: the same records bit for bit.
TEST(ClearanceConductorPairs, CornersInLineAlongAFaceNormalGiveTheSameRecordsOnAnyThreadCount) {
  struct Case {
    const char* what;
    double gap;
    double overhang;  // how far the facing face reaches beyond the corners' feet
    double distance;
  };
  const std::vector<Case> cases = {
      {"feet on the facing face's corners", 0.5, 0.0, 0.5},
      {"feet inside the facing face", 0.5, 1.0, 0.5},
      {"feet inside, gap below the retry gap", 0.005, 1.0, 0.005},
      {"feet inside, gap at the retry gap", 0.01, 1.0, 0.01},
      // Edges ending 0.005 beside a face are on it for the overlap test: the cubes touch.
      {"feet on the corners, gap below the retry gap", 0.005, 0.0, 0.0},
  };
  const int before = omp_get_max_threads();
  for (const Case& c : cases) {
    std::vector<Box> boxes;
    for (const double y : {0.0, 10.0}) {
      boxes.push_back({{0, y, 0}, {1, y + 1, 1}});
      boxes.push_back({{1 + c.gap, y - c.overhang, -c.overhang},
                       {2 + c.gap, y + 1 + c.overhang, 1 + c.overhang}});
    }
    std::vector<ConductorPrecomputation> runs[2];
    const int threads[2] = {1, 8};
    for (int t = 0; t < 2; ++t) {
      omp_set_num_threads(threads[t]);
      StageFixture f(boxes, 4);
      StageEngine& e = f.make_engine();
      e.prepare({clearance(0, 1, 2.0), clearance(2, 3, 2.0)});
      e.conductorStages();
      runs[t] = e.graph().ConductorPrecomputations;
      for (const auto& [a, b] : {std::pair{0, 1}, std::pair{2, 3}}) {
        const ConductorPrecomputation& r = f.pair(a, b);
        EXPECT_NEAR(r.distance, c.distance, 1e-12) << c.what;
        EXPECT_NEAR(r.unobstructed_minimum, c.distance, 1e-12) << c.what;
        EXPECT_FALSE(r.secondaries.empty()) << c.what;
        if (c.distance == 0.0) continue;
        EXPECT_NEAR(r.first_point.x, 1.0, 1e-12) << c.what;
        EXPECT_NEAR(r.second_point.x, 1.0 + c.gap, 1e-12) << c.what;
      }
    }
    ASSERT_EQ(runs[0].size(), runs[1].size()) << c.what;
    for (std::size_t k = 0; k < runs[0].size(); ++k) {
      expect_same_record(runs[0][k], runs[1][k], std::string(c.what) + " record " + std::to_string(k),
                         true);
    }
  }
  omp_set_num_threads(before);
}

// Conductors of a board's make-up: a grid of small blocks at two heights, close to each other,
// with an insulating wall across the middle, pairs at equal distances (ties) and triangulated
// faces (each vertex pair met from several edges). The pass that keeps sight answers for the
// next edges (and counts a vertex pair's repeats as copies) must leave the records of the plain
// pass that tests every connection, secondaries and all, bit for bit, on one and on four
// threads.
TEST(ClearanceConductorPairs, KeptSightAnswersLeaveTheRecordsOfEveryConnectionTested) {
  std::vector<Box> boxes;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double x = 1.8 * i, y = 1.2 * j;
      boxes.push_back({{x, y, 0}, {x + 1, y + 0.6 + 0.2 * (i % 2), (i + j) % 2 == 0 ? 0.2 : 0.5}});
    }
  }
  const int conductors = int(boxes.size());
  boxes.push_back({{2.9, -1, -0.5}, {3.5, 4, 1}});
  std::vector<ComputationRequest> requests;
  for (int i = 0; i < conductors; ++i) {
    for (int j = i + 1; j < conductors; ++j) requests.push_back(clearance(i, j, 3.0));
  }
  const int before = omp_get_max_threads();
  for (const int threads : {1, 4}) {
    omp_set_num_threads(threads);
    std::vector<ConductorPrecomputation> runs[2];
    for (int kept = 0; kept < 2; ++kept) {
      StageFixture f(boxes, conductors, {}, FaceStyle::Triangles);
      StageEngine& e = f.make_engine();
      if (kept == 0) e.set_sight_memo_limit(1);
      e.prepare(requests);
      e.conductorStages();
      runs[kept] = e.graph().ConductorPrecomputations;
    }
    EXPECT_EQ(differing_records(runs[0], runs[1]), 0) << threads << " threads";
    std::size_t secondaries = 0, measured = 0;
    for (const ConductorPrecomputation& r : runs[0]) {
      secondaries += r.secondaries.size();
      if (r.first_element != kInvalidPrimitive) ++measured;
    }
    EXPECT_GT(measured, std::size_t(conductors)) << threads << " threads";
    EXPECT_GT(secondaries, measured) << threads << " threads";
  }
  omp_set_num_threads(before);
}

// Connections that a run of partner edges shows blocked at this edge's end or inside it, and
// that lie no nearer than the unobstructed minimum, are passed over: a net of slotted plates in
// a row (from a slot's corner most directions run into the plate) and a net of pins below the
// slots, with an insulator between half of them, or one pin through each slot. The records,
// secondaries included, equal those of every connection tested, on one thread and on four.
TEST(ClearanceConductorPairs, BlindPartnerRunsLeaveTheRecordsOfEveryConnectionTested) {
  struct Case {
    const char* what;
    double bottom, height;  // of the pins, faceted cylinders of radius 0.1 below the slots' middles
    bool insulator;
    int pinNets;  // 2: every other pin in a second net, mirrored above the plates
  };
  constexpr int kPlates = 10;
  constexpr double kStep = 1.2;
  const std::vector<Case> cases = {
      {"pins below the slots", -0.5, 0.3, false, 1},
      {"pins below the slots, an insulator between half of them", -0.5, 0.3, true, 1},
      {"pins through the slots", -0.4, 0.9, false, 1},
      // The second net's pins stand above the plates. Neighbouring pins of the two nets have
      // runs of the same numbers, blind from a plate's vertex below and seen above it.
      {"pins below and above the slots, in two nets by turns", -0.5, 0.3, false, 2},
  };
  struct Model : KestElectricsTest::ClearanceNetsModel<StageEngine> {
    Model(const Case& c) : ClearanceNetsModel(make(c)) {
      elements.reserve(std::size_t(1 + c.pinNets));
      for (int k = 0; k <= c.pinNets; ++k) {
        std::vector<int> faces;
        for (int i = 0; i < kPlates; ++i) {
          if (k > 0 && 1 + i % c.pinNets != k) continue;
          const std::vector<int> more = ClearanceTest::faces_of_part(mesh, (k == 0 ? 0 : kPlates) + i);
          faces.insert(faces.end(), more.begin(), more.end());
        }
        add_net(k, faces, std::uint8_t(Potential));
      }
      finish();
    }
    static KestGeometry::KestMesh make(const Case& c) {
      std::vector<KestGeometryTest::HoledTestSolid> solids;
      for (int i = 0; i < kPlates; ++i) {
        solids.push_back(KestGeometryTest::make_slotted_plate(Vec3(kStep * i, 0, 0), 1, 1, 0.1,
                                                              Vec3(kStep * i + 0.3, 0.3, 0),
                                                              Vec3(kStep * i + 0.7, 0.7, 0)));
      }
      for (int i = 0; i < kPlates; ++i) {
        // Mirrored in the plates' middle plane, z = 0.05.
        const double bottom = c.pinNets == 2 && i % 2 == 1 ? 0.1 - c.bottom - c.height : c.bottom;
        solids.emplace_back(
            KestGeometryTest::make_cylinder(0.1, c.height, 16, FaceStyle::Polygons).translated(Vec3(kStep * i + 0.5, 0.5, bottom)));
      }
      if (c.insulator) solids.emplace_back(make_box({-1, -1, -0.15}, {kStep * kPlates / 2, 2, -0.05}, FaceStyle::Polygons));
      return KestGeometryTest::make_compact_mesh(solids);
    }
  };
  const int before = omp_get_max_threads();
  std::size_t passedOver = 0;
  for (const Case& c : cases) {
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
      omp_set_num_threads(threads);
      std::vector<ConductorPrecomputation> runs[2];
      std::size_t passed[2] = {0, 0};
      for (int blind = 0; blind < 2; ++blind) {
        Model f(c);
        StageEngine& e = f.make_engine();
        e.set_blind_partner_runs(blind == 1);
        std::vector<ComputationRequest> requests;
        for (int k = 1; k <= c.pinNets; ++k) requests.push_back(clearance(0, k, 3.0));
        e.prepare(requests);
        e.conductorStages();
        runs[blind] = e.graph().ConductorPrecomputations;
        passed[blind] = e.blindConnectionsLeftOut();
      }
      EXPECT_EQ(differing_records(runs[0], runs[1]), 0);
      EXPECT_EQ(passed[0], 0u);
      passedOver += passed[1];
      if (c.pinNets == 1) {
        ASSERT_EQ(runs[1].size(), 1u);
        EXPECT_GT(runs[1][0].secondaries.size(), 100u);
      } else {
        // A record per pin net, each with connections to its own pins.
        const auto measured = std::count_if(runs[1].begin(), runs[1].end(), [](const ConductorPrecomputation& r) {
          return r.secondaries.size() > 50;
        });
        EXPECT_GE(measured, c.pinNets);
      }
    }
  }
  omp_set_num_threads(before);
  EXPECT_GT(passedOver, 2000u);
}

// Two nets on faces of one body share the faces between them: a connection between their
// vertices may slide over a common face. The records of nets on the top and bottom, or the
// top and one side, of a thin box keep the connections along its faces (the nearest and the
// secondaries), on one thread and on four alike.
TEST(ClearanceConductorPairs, NetsOnOneBodySlideOverTheirCommonFaces) {
  struct Case {
    const char* what;
    Vec3 second;  // the normal of the second net's face
    double distance;
  };
  const std::vector<Case> cases = {
      {"top and bottom", {0, 0, -1}, 0.2},
      {"top and side", {1, 0, 0}, 0.0},
  };
  struct Model : KestElectricsTest::ClearanceNetsModel<StageEngine> {
    Model(FaceStyle style, const Vec3& second)
        : ClearanceNetsModel(KestGeometryTest::make_compact_mesh(
              std::vector<KestGeometryTest::TestSolid>{make_box({0, 0, 0}, {1, 0.5, 0.2}, style)})) {
      std::vector<int> faces[2];
      for (const int f : ClearanceTest::faces_of_part(mesh, 0)) {
        const Vec3& n = mesh.m_faces[std::size_t(f)].normal;
        if (n.z > 0.999) faces[0].push_back(f);
        if (Vec3::dot(n, second) > 0.999) faces[1].push_back(f);
      }
      elements.reserve(2);
      for (int k = 0; k < 2; ++k) add_net(k, faces[k], std::uint8_t(Potential));
      finish();
    }
  };
  const int before = omp_get_max_threads();
  for (const Case& c : cases) {
    for (const FaceStyle style : {FaceStyle::Polygons, FaceStyle::Triangles}) {
      std::vector<ConductorPrecomputation> runs[2];
      for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(std::string(c.what) + (style == FaceStyle::Polygons ? ", polygons, " : ", triangles, ") +
                     (t == 0 ? "1 thread" : "4 threads"));
        omp_set_num_threads(t == 0 ? 1 : 4);
        Model f(style, c.second);
        StageEngine& e = f.make_engine();
        e.prepare({clearance(0, 1, 3.0)});
        e.conductorStages();
        runs[t] = e.graph().ConductorPrecomputations;
        ASSERT_EQ(runs[t].size(), 1u);
        EXPECT_NEAR(runs[t][0].distance, c.distance, 1e-12);
        EXPECT_GE(runs[t][0].secondaries.size(), 6u);
      }
      EXPECT_EQ(differing_records(runs[0], runs[1]), 0);
    }
  }
  omp_set_num_threads(before);
}

TEST(ClearanceConductorPairs, SecondariesMergeWithinTheTolerance) {
  struct Case {
    const char* what;
    double shift;
    std::size_t kept;
  };
  const std::vector<Case> cases = {
      {"0.005 apart: one", 0.005, 1},
      {"0.02 apart: two", 0.02, 2},
  };
  for (const Case& c : cases) {
    StageFixture f({kCubeA, kCubeB}, 2);
    StageEngine& e = f.make_engine();
    e.prepare({clearance(0, 1, 5.0)}, 0);
    e.nodesAndVoxels();
    ConductorPrecomputation& r = e.graphRecords().ConductorPrecomputations[0];
    const ConductorSecondary s{2.0, {1, 0.5, 0.5}, {3, 0.5, 0.5}, 1, 2};
    ConductorSecondary t = s;
    t.second_point.y += c.shift;
    r.secondaries = {t, s, t};
    e.dedupeSecondaries();
    EXPECT_EQ(r.secondaries.size(), c.kept) << c.what;
  }
  // A long chain of secondaries each 0.006 from the next, in scrambled order: the tolerant
  // order is not transitive, yet the sort stays in bounds and what is kept differs.
  StageFixture f({kCubeA, kCubeB}, 2);
  StageEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 5.0)}, 0);
  e.nodesAndVoxels();
  ConductorPrecomputation& r = e.graphRecords().ConductorPrecomputations[0];
  r.secondaries.clear();
  for (int k = 0; k < 500; ++k) {
    const int i = (k * 137) % 500;
    r.secondaries.push_back({2.0, {1, 0.006 * i, 0.5}, {3, 0.006 * i, 0.5}, 1, 2});
  }
  e.dedupeSecondaries();
  ASSERT_FALSE(r.secondaries.empty());
  EXPECT_LT(r.secondaries.size(), 500u);
  for (std::size_t i = 1; i < r.secondaries.size(); ++i) {
    EXPECT_FALSE(StageEngine::sameSecondary(r.secondaries[i - 1], r.secondaries[i]));
  }
}

namespace {

// Two faceted pins of radius 1 (16 facets, height 2) with axes 3 apart on x; pin B turned by
// half a facet so that a facet, not a vertex line, faces pin A.
KestGeometry::KestMesh pins(bool turned, double apart = 3.0) {
  KestGeometryTest::TestSolid a = KestGeometryTest::make_cylinder(1.0, 2.0, 16);
  KestGeometryTest::TestSolid b = a;
  const double angle = turned ? 3.14159265358979323846 / 16.0 : 0.0;
  const Vec3 shift(apart, 0.0, 0.0);
  for (auto& p : b.points) {
    p = Vec3(std::cos(angle) * p.x - std::sin(angle) * p.y,
             std::sin(angle) * p.x + std::cos(angle) * p.y, p.z) +
        shift;
  }
  for (auto& surface : b.surfaces) surface.origin = surface.origin + shift;
  return KestGeometryTest::make_compact_mesh({a, b});
}

}  // namespace

TEST(ClearanceConductorPairs, EndsMoveOntoCylinders) {
  struct Case {
    const char* what;
    bool turned;
  };
  // Faceted, the turned pin lies 1 - cos(pi / 16) closer to its axis than its cylinder.
  const std::vector<Case> cases = {{"vertex lines facing", false}, {"facet facing", true}};
  for (const Case& c : cases) {
    StageFixture f(pins(c.turned), 2);
    StageEngine& e = f.make_engine();
    e.prepare({clearance(0, 1, 5.0)}, 0);
    e.conductorStages();
    const ConductorPrecomputation& r = f.pair(0, 1);
    EXPECT_NEAR(r.distance, 1.0, 1e-9) << c.what;
    EXPECT_NEAR(r.unobstructed_minimum, 1.0, 1e-9) << c.what;
    EXPECT_NEAR(r.first_point.x, 1.0, 1e-9) << c.what;
    EXPECT_NEAR(r.second_point.x, 2.0, 1e-9) << c.what;
    EXPECT_NEAR(r.first_point.y, 0.0, 1e-9) << c.what;
    EXPECT_NEAR(r.second_point.y, 0.0, 1e-9) << c.what;
  }
}

// The connections of a pair of pins, its own and its secondaries, are refined onto the
// cylinders: refining again moves the ends of hardly any (a few, met from facet to facet, go
// over to the connection of the two cylinders), however many the secondaries (a long list is
// refined in runs side by side); on four threads the records are those of one.
TEST(ClearanceConductorPairs, EveryConnectionOfManyIsRefinedOntoTheCylinders) {
  struct Case {
    const char* what;
    int facets;
    std::size_t leastSecondaries;
  };
  const std::vector<Case> cases = {{"16 facets", 16, 100}, {"many facets", 64, 3000}};
  for (const Case& c : cases) {
    ConductorPrecomputation alone;
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
      const int before = omp_get_max_threads();
      omp_set_num_threads(threads);
      KestGeometryTest::TestSolid a = KestGeometryTest::make_cylinder(1.0, 2.0, c.facets);
      KestGeometryTest::TestSolid b = a;
      const double angle = 3.14159265358979323846 / c.facets;
      for (auto& p : b.points) {
        p = Vec3(std::cos(angle) * p.x - std::sin(angle) * p.y + 3.0, std::sin(angle) * p.x + std::cos(angle) * p.y, p.z);
      }
      for (auto& surface : b.surfaces) surface.origin = surface.origin + Vec3(3.0, 0.0, 0.0);
      StageFixture f(KestGeometryTest::make_compact_mesh({a, b}), 2);
      StageEngine& e = f.make_engine();
      e.prepare({clearance(0, 1, 5.0)}, 0);
      e.conductorStages();
      omp_set_num_threads(before);
      const ConductorPrecomputation& r = f.pair(0, 1);
      EXPECT_GE(r.secondaries.size(), c.leastSecondaries);
      const auto moved = [&](EncodedPrimitive x, Vec3 p, EncodedPrimitive y, Vec3 q, double d) {
        const Vec3 p0 = p, q0 = q;
        e.refineOnCylinders(x, p, y, q, d);
        return (p - p0).length() > 1e-9 || (q - q0).length() > 1e-9;
      };
      EXPECT_FALSE(moved(r.first_element, r.first_point, r.second_element, r.second_point, r.distance));
      std::size_t unrefined = 0;
      for (const ConductorSecondary& s : r.secondaries) {
        if (moved(s.first_element, s.first_point, s.second_element, s.second_point, s.distance)) ++unrefined;
      }
      EXPECT_LE(unrefined, r.secondaries.size() / 100) << r.secondaries.size() << " secondaries";
      if (threads == 1) {
        alone = r;
      } else {
        EXPECT_EQ(differing_records({alone}, {r}), 0);
      }
    }
  }
}

TEST(ClearanceConductorPairs, TouchingCylindersMeetAtDistanceZero) {
  StageFixture f(pins(false, 2.0), 2);
  StageEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 5.0)}, 0);
  e.conductorStages();
  const ConductorPrecomputation& r = f.pair(0, 1);
  EXPECT_NEAR(r.distance, 0.0, 1e-9);
  for (const Vec3& p : {r.first_point, r.second_point}) {
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_NEAR(p.x, 1.0, 1e-9);
    EXPECT_NEAR(p.y, 0.0, 1e-9);
  }
}

TEST(ClearanceConductorPairs, DomainLimitsTheConnections) {
  struct Case {
    const char* what;
    Vec3 boxMin, boxMax;
    double distance;
  };
  // A box domain around cube A only: B's points lie outside, so every connection counts as
  // blocked and only the unobstructed minimum is known.
  const std::vector<Case> cases = {
      {"both cubes inside", {-1, -1, -1}, {5, 2, 2}, 2.0},
      {"cube B outside", {-1, -1, -1}, {1.5, 2, 2}, -1.0},
  };
  for (const Case& c : cases) {
    StageFixture f({kCubeA, kCubeB}, 2);
    f.domain.set_type(DomainType::Box);
    f.domain.box_min() = c.boxMin;
    f.domain.box_max() = c.boxMax;
    StageEngine& e = f.make_engine();
    e.prepare({clearance(0, 1, 5.0)}, 0);
    e.conductorStages();
    const ConductorPrecomputation& r = f.pair(0, 1);
    EXPECT_NEAR(r.unobstructed_minimum, 2.0, 1e-12) << c.what;
    if (c.distance > 0) {
      EXPECT_NEAR(r.distance, c.distance, 1e-12) << c.what;
    } else {
      EXPECT_EQ(r.first_element, kInvalidPrimitive) << c.what;
    }
  }
  // An overlap outside the domain: only the unobstructed minimum becomes 0.
  StageFixture f({kCubeA, {{0.5, 0.2, 0.2}, {1.5, 0.8, 0.8}}}, 2);
  f.domain.set_uses_global_nets(false);
  f.domain.set_type(DomainType::Box);
  f.domain.box_min() = Vec3(-1, -1, -1);
  f.domain.box_max() = Vec3(0.9, 2, 2);
  StageEngine& e = f.make_engine();
  e.setGlobalDomain(false);
  e.prepare({clearance(0, 1, 5.0)}, 0);
  e.nodesAndVoxels();
  e.precomputeConductorToConductorOverlaps();
  EXPECT_EQ(f.pair(0, 1).unobstructed_minimum, 0.0);
  EXPECT_NE(f.pair(0, 1).distance, 0.0);
}

// A group pass runs the overlap stage over the same conductor nodes as the base pass: it takes
// the base pass's crossings when everything the stage reads is the same, and runs the stage
// when anything differs, leaving the records bit for bit as the stage run again would.
TEST(ClearanceConductorPairs, GroupPassTakesTheBasePassCrossingsOnlyFromTheSameReads) {
  constexpr int kFingers = 40;
  // Cube A (net 0) pierced by bar B (net 1); a board with one component of group 7 (net 2).
  const auto crossing = [] {
    std::vector<KestGeometryTest::TestSolid> solids = {
        make_box({0, 0, 0}, {1, 1, 1}, FaceStyle::Polygons),
        make_box({0.5, 0.2, 0.2}, {1.5, 0.8, 0.8}, FaceStyle::Polygons),
        make_box({6, 6, -1.5}, {7, 7, -0.5}, FaceStyle::Polygons),
        make_box({-1, -1, -3}, {10, 10, -2}, FaceStyle::Polygons)};
    return solids;
  };
  // Fingers (net 0, enough edges to run side by side) through a plate (net 1), and an
  // insulating component of group 7 beside them.
  const auto comb = [] {
    std::vector<KestGeometryTest::TestSolid> solids;
    for (int i = 0; i < kFingers; ++i) {
      solids.push_back(make_box({1.0 * i, 0, 0}, {1.0 * i + 0.3, 0.3, 1}, FaceStyle::Polygons));
    }
    solids.push_back(make_box({-1, -1, 0.4}, {1.0 * kFingers, 2, 0.6}, FaceStyle::Polygons));
    solids.push_back(make_box({-1, 20, 0}, {0, 21, 1}, FaceStyle::Polygons));
    solids.push_back(make_box({-5, -5, -3}, {50, 30, -2}, FaceStyle::Polygons));
    return solids;
  };
  struct Model : KestElectricsTest::ClearanceNetsModel<StageEngine> {
    Model(std::vector<KestGeometryTest::TestSolid> solids, bool fingers)
        : ClearanceNetsModel(KestGeometryTest::make_compact_mesh(solids)) {
      const int parts = int(mesh.m_parts.size());
      mesh.m_parts[std::size_t(parts - 2)].type = KestGeometry::KestPartType::EcadComponent;
      mesh.m_parts[std::size_t(parts - 2)].tag = ClearanceTest::kEcadGroup;
      mesh.m_parts[std::size_t(parts - 1)].type = KestGeometry::KestPartType::Ecad;
      mesh.m_parts[std::size_t(parts - 1)].tag = ClearanceTest::kEcadGroup;
      elements.reserve(3);
      std::vector<std::vector<int>> nets;
      if (fingers) {
        nets.emplace_back();
        for (int part = 0; part < kFingers; ++part) {
          const std::vector<int> faces = ClearanceTest::faces_of_part(mesh, part);
          nets.back().insert(nets.back().end(), faces.begin(), faces.end());
        }
        nets.push_back(ClearanceTest::faces_of_part(mesh, kFingers));
      } else {
        for (int part = 0; part < 3; ++part) nets.push_back(ClearanceTest::faces_of_part(mesh, part));
      }
      for (std::size_t k = 0; k < nets.size(); ++k) add_net(int(k), nets[k], std::uint8_t(Potential));
      finish();
    }
  };
  struct Case {
    const char* what;
    bool fingers;
    int threads;
    std::vector<ComputationRequest> base, group;
    double domainMaxX;  // a box domain up to this x; infinity for none
    bool crossing;      // the pair (0, 1) holds a crossing
    bool handed;
    bool global = false;  // a global domain: the partners come from the configuration
  };
  const std::vector<ComputationRequest> pair01 = {clearance(0, 1, 5.0)};
  const std::vector<Case> cases = {
      {"a crossing", false, 1, pair01, pair01, kInf, true, true},
      {"a crossing on four threads", false, 4, pair01, pair01, kInf, true, true},
      {"a crossing outside the domain", false, 1, pair01, pair01, 0.9, false, true},
      {"no crossing", false, 1, {clearance(0, 2, 5.0)}, {clearance(0, 2, 5.0)}, kInf, false, true},
      {"many crossing edges on four threads", true, 4, pair01, pair01, kInf, true, true},
      {"another limit in the group pass", false, 1, pair01, {clearance(0, 1, 2.0)}, kInf, true, false},
      {"another pair in the group pass", false, 1, pair01, {clearance(0, 2, 5.0)}, kInf, false, false},
      {"another limit, many edges", true, 4, {clearance(0, 1, 2.0)}, pair01, kInf, true, false},
      {"partners from the configuration", false, 1, pair01, pair01, kInf, false, true, true},
      {"partners from the configuration, many edges", true, 4, pair01, pair01, kInf, false, true, true},
  };
  struct Run {
    std::vector<ConductorPrecomputation> records;
    std::size_t handed = 0;
  };
  const auto run = [&](const Case& c, bool handover) {
    const int before = omp_get_max_threads();
    omp_set_num_threads(c.threads);
    Model f(c.fingers ? comb() : crossing(), c.fingers);
    f.domain.set_uses_global_nets(c.global);
    if (c.domainMaxX < kInf) {
      f.domain.set_type(DomainType::Box);
      f.domain.box_min() = Vec3(-10, -10, -10);
      f.domain.box_max() = Vec3(c.domainMaxX, 30, 30);
    }
    StageEngine& e = f.make_engine();
    e.setGlobalDomain(c.global);
    e.set_overlap_handover(handover);
    e.prepare(c.base, 0);
    e.selectContext(e.ecad_context().baseContext());
    e.nodesAndVoxels();
    e.precomputeConductorToConductorOverlaps();
    e.prepare(c.group, 0);
    e.selectContext(ClearanceTest::kEcadGroup);
    e.nodesAndVoxels();
    if (c.fingers) {
      EXPECT_GE(e.graph().ConductorNodes[0].edges.size(), 256u);
    }
    e.precomputeConductorToConductorOverlaps();
    omp_set_num_threads(before);
    return Run{e.graph().ConductorPrecomputations, e.overlapsHandedOver()};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Run plain = run(c, false);
    const Run taken = run(c, true);
    EXPECT_EQ(plain.handed, 0u);
    EXPECT_EQ(taken.handed, c.handed ? 1u : 0u);
    ASSERT_FALSE(plain.records.empty());
    // The fixture shows a crossing where the case says so (the first record is (0, 1)).
    EXPECT_EQ(plain.records[0].distance == 0.0, c.crossing);
    EXPECT_EQ(differing_records(plain.records, taken.records), 0);
  }
}

// The overlap stage leaves out the edges whose every crossing point lies beyond the surface
// test's reach of every partner face: bars through, just beside and well beside a cube's face,
// a comb of fingers through a plate, a far bar and a cylinder; the records stay bit for bit as
// with every edge searched, on one thread and on four. A margin planted too small loses the
// crossings the surface test finds just beside a face.
TEST(ClearanceConductorPairs, EdgesBeyondEveryPartnerFaceAreLeftOutAlike) {
  constexpr int kFingers = 40;
  struct Layout {
    const char* what;
    std::vector<KestGeometryTest::TestSolid> solids;
    std::vector<std::vector<int>> nets;  // the parts of each net
  };
  const auto bar_beside = [](double gap) {
    // A bar along x through the plane x = 1 of the cube, `gap` beyond its face at y = 1.
    return make_box({0.5, 1.0 + gap, 0.2}, {1.5, 1.3 + gap, 0.8}, FaceStyle::Polygons);
  };
  std::vector<Layout> layouts;
  const KestGeometryTest::TestSolid cube = make_box({0, 0, 0}, {1, 1, 1}, FaceStyle::Polygons);
  layouts.push_back({"a bar through the face", {cube, make_box({0.5, 0.2, 0.2}, {1.5, 0.8, 0.8}, FaceStyle::Polygons)}, {{0}, {1}}});
  for (const double gap : {0.004, 0.008, 0.012, 0.03, 0.2}) {
    layouts.push_back({"a bar beside the face", {cube, bar_beside(gap)}, {{0}, {1}}});
  }
  layouts.push_back({"a far bar", {cube, make_box({5, 0, 0}, {6, 1, 1}, FaceStyle::Polygons)}, {{0}, {1}}});
  layouts.push_back({"a cylinder through a box",
                     {make_box({-1, -1, 0.4}, {1, 1, 0.6}, FaceStyle::Polygons),
                      KestGeometryTest::make_cylinder(0.3, 1.0, 12)},
                     {{0}, {1}}});
  {
    Layout comb{"fingers through a plate", {}, {{}, {kFingers}}};
    for (int i = 0; i < kFingers; ++i) {
      comb.solids.push_back(make_box({1.0 * i, 0, 0}, {1.0 * i + 0.3, 0.3, 1}, FaceStyle::Polygons));
      comb.nets[0].push_back(i);
    }
    comb.solids.push_back(make_box({-1, -1, 0.4}, {1.0 * kFingers, 2, 0.6}, FaceStyle::Polygons));
    layouts.push_back(comb);
  }
  struct Model : KestElectricsTest::ClearanceNetsModel<StageEngine> {
    Model(const Layout& l) : ClearanceNetsModel(KestGeometryTest::make_compact_mesh(l.solids)) {
      elements.reserve(l.nets.size());
      for (std::size_t k = 0; k < l.nets.size(); ++k) {
        std::vector<int> faces;
        for (const int part : l.nets[k]) {
          const std::vector<int> more = ClearanceTest::faces_of_part(mesh, part);
          faces.insert(faces.end(), more.begin(), more.end());
        }
        add_net(int(k), faces, std::uint8_t(Potential));
      }
      finish();
    }
  };
  struct Run {
    std::vector<ConductorPrecomputation> records;
    std::size_t leftOut = 0;
  };
  const auto run = [&](const Layout& l, int threads, bool skip, double factor) {
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    Model f(l);
    f.domain.set_uses_global_nets(false);
    StageEngine& e = f.make_engine();
    e.setGlobalDomain(false);
    e.set_overlap_skip(skip, factor);
    e.prepare({clearance(0, 1, 5.0)}, 0);
    e.nodesAndVoxels();
    e.precomputeConductorToConductorOverlaps();
    omp_set_num_threads(before);
    return Run{e.graph().ConductorPrecomputations, e.overlapEdgesLeftOut()};
  };
  int crossings = 0, lost = 0;
  std::size_t leftOut = 0;
  for (const Layout& l : layouts) {
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(std::string(l.what) + ", " + std::to_string(threads) + " threads, " +
                   std::to_string(l.solids.size()) + " bodies");
      const Run all = run(l, threads, false, 1.0);
      const Run some = run(l, threads, true, 1.0);
      EXPECT_EQ(all.leftOut, 0u);
      ASSERT_FALSE(all.records.empty());
      EXPECT_EQ(differing_records(all.records, some.records), 0);
      leftOut += some.leftOut;
      if (all.records[0].distance == 0.0) ++crossings;
      lost += differing_records(all.records, run(l, threads, true, 0.2).records);
    }
  }
  // Crossings through the face and just beside it; many edges of the far and wide layouts left out.
  EXPECT_GE(crossings, 6);
  EXPECT_GT(leftOut, 200u);
  EXPECT_GT(lost, 0);
}

TEST(ClearanceConductorNodes, GalopPassRevisitsOnlyOpenPairs) {
  struct Case {
    const char* what;
    std::vector<Box> boxes;
    bool visibleFirst;  // the first pass found a visible S-T1 connection
  };
  const Box kCubeC{{0, 3, 0}, {1, 4, 1}};
  const std::vector<Case> cases = {
      {"visible connection known", {kCubeA, kCubeB, kCubeC}, true},
      {"no visible connection yet", {kCubeA, kCubeB, kCubeC, kWall}, false},
  };
  for (const Case& c : cases) {
    StageFixture f(c.boxes, 3);
    StageEngine& e = f.make_engine();
    // S-T1 has a GALOP distance, S-T2 has none.
    e.prepare({ComputationRequest{{0, 1}, kInf, 1.5, 4.0, 1.5}, clearance(0, 2, 2.5)}, 0);
    e.conductorStages();
    e.precomputeMaximumDistances();
    EXPECT_EQ(f.pair(0, 1).distance != kLargestDistance, c.visibleFirst) << c.what;
    const std::size_t faces = e.graph().ConductorNodes[0].faces.size();

    e.setGalopPass(true);
    e.maximum() = e.computeMaximumDistance();
    EXPECT_NEAR(e.maximum(), 4.9, 1e-12) << c.what;
    e.initializeConductorNodes(true);  // nothing to refill in the GALOP pass
    EXPECT_EQ(e.graph().ConductorNodes[0].faces.size(), faces) << c.what;

    e.initializeConductorNodes(false);
    EXPECT_EQ(e.toPrecompute(), (std::vector<bool>{true, true, false})) << c.what;
    const ConductorPrecomputation& open = f.pair(0, 1);
    if (c.visibleFirst) {
      EXPECT_EQ(open.minimum_distance_to_consider, kLargestDistance) << c.what;
    } else {
      EXPECT_NEAR(open.distance, 4.9, 1e-12) << c.what;
      EXPECT_EQ(open.first_element, kInvalidPrimitive) << c.what;
    }
    const ConductorPrecomputation& closed = f.pair(0, 2);
    EXPECT_EQ(closed.minimum_distance_to_consider, kLargestDistance) << c.what;
    EXPECT_EQ(closed.first_element, kInvalidPrimitive) << c.what;
    EXPECT_TRUE(closed.secondaries.empty()) << c.what;
  }
}

TEST(ClearanceConductorNodes, EcadContextRefillsTheElementLists) {
  // Net 0: cube 0; net 1: the board component of ECAD group 7.
  StageFixture f(ClearanceTest::board_model(), 0, {}, {0, 3});
  StageEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 10.0)}, 0);
  e.selectContext(-1);
  e.nodesAndVoxels();
  // Boxes of triangles: 12 faces, 18 edges each.
  ASSERT_EQ(e.graph().ConductorNodes[0].faces.size(), 12u);
  ASSERT_EQ(e.graph().ConductorNodes[1].faces.size(), 12u);
  const double pairDistance = f.pair(0, 1).distance;

  e.selectContext(ClearanceTest::kEcadGroup);
  e.initializeConductorNodes(true);
  const ConductorNode& cube = e.graph().ConductorNodes[0];
  const ConductorNode& component = e.graph().ConductorNodes[1];
  EXPECT_TRUE(cube.faces.empty());
  EXPECT_TRUE(cube.edges.empty());
  EXPECT_TRUE(cube.vertices.empty());
  EXPECT_EQ(cube.box, KestMath::BoundingBoxF());
  EXPECT_EQ(component.faces.size(), 12u);
  EXPECT_EQ(component.edges.size(), 18u);
  // The pair table stays.
  EXPECT_EQ(e.graph().ConductorPrecomputations.size(), 1u);
  EXPECT_EQ(f.pair(0, 1).distance, pairDistance);
}

TEST(ClearanceConductorNodes, VirtualNetEntityTakesItsMeshes) {
  StageFixture f({kCubeA}, 1);
  // Net 1: no conductive elements, two solid virtual nets (cubes of 12 triangles each).
  f.nets.nets().emplace_back(ConductiveElementList{});
  f.nets.nets().back().set_type_flag(Potential);
  for (const Vec3 lo : {Vec3(3, 0, 0), Vec3(3, 3, 0)}) {
    f.nets.nets().back().virtual_net_list().push_back(
        ElectricsTest::solid_net(make_box(lo, lo + Vec3(1, 1, 1))));
  }
  f.nets.rebuild_entities();
  StageEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 5.0)}, 0);
  e.nodesAndVoxels();
  const ConductorNode& node = e.graph().ConductorNodes[1];
  ASSERT_EQ(node.element_ranges.size(), 2u);
  EXPECT_EQ(node.element_ranges[0].vertices, 8u);
  EXPECT_EQ(node.element_ranges[0].faces, 12u);
  EXPECT_EQ(node.element_ranges[1].vertices, 16u);
  EXPECT_EQ(node.element_ranges[1].faces, 24u);
  EXPECT_EQ(node.element_ranges[1].edges, 2 * node.element_ranges[0].edges);
  EXPECT_EQ(node.edges.size(), node.element_ranges[1].edges);
  EXPECT_NEAR(node.box.ymax, 4.0, 1e-3);
  EXPECT_NEAR(node.box.xmin, 3.0, 1e-3);
  EXPECT_EQ(e.toPrecompute(), (std::vector<bool>{true, true}));

  // In the grid the virtual-net edges carry their net's position; no ordinary keys of net 1.
  std::set<std::uint32_t> nets;
  std::size_t conductorKeysOfNet1 = 0;
  const ClearanceVoxels& grid = f.engine->voxelGrid();
  for (int i = 0; i < int(grid.counts()[0]); ++i)
    for (int j = 0; j < int(grid.counts()[1]); ++j)
      for (int k = 0; k < int(grid.counts()[2]); ++k) {
        const ClearanceVoxel& v = grid.cell(i, j, k);
        for (const auto& key : v.virtualNetEdges) {
          EXPECT_EQ(key.conductor, 1u);
          EXPECT_EQ(int(key.virtualNet), node.virtualNetOfEdge(key.element));
          nets.insert(key.virtualNet);
        }
        for (const auto& key : v.conductorEdges) conductorKeysOfNet1 += key.conductor == 1;
      }
  EXPECT_EQ(nets, (std::set<std::uint32_t>{0, 1}));
  EXPECT_EQ(conductorKeysOfNet1, 0u);
}

TEST(ClearanceConductorNodes, GalopPassWithoutAFirstPassDoesNothing) {
  StageFixture f({kCubeA, kCubeB}, 2);
  StageEngine& e = f.make_engine();
  e.prepare({ComputationRequest{{0, 1}, kInf, 1.5, 4.0, 1.5}}, 0);
  e.setGalopPass(true);
  e.maximum() = e.computeMaximumDistance();
  EXPECT_NO_THROW(e.initializeConductorNodes(false));
  EXPECT_TRUE(e.graph().ConductorPrecomputations.empty());
  EXPECT_TRUE(e.toPrecompute().empty());
}
