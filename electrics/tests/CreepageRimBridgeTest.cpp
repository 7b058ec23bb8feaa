// Bridges over grooves that start from rims and corners: rim-to-rim bridges along a slot,
// bridges from a deep concave corner to a conductor edge, a crossing bridge that lands inside
// the far wall of a step, and the sweep from a stopped front point to an edge.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"
#include "electrics/tests/support/BoardFixtures.h"
#include "electrics/tests/support/CreepageCubeFixture.h"

namespace {

using namespace KestElectrics;
using KestElectricsTest::BoardRun;
using KestElectricsTest::BoardSpec;
using KestGeometry::kest_Halfedge;
using KestGeometry::Vec3;

// Runs `probe` once, right after the first source is expanded, inside a real pass.
struct HandlerProbe : CreepageImpl {
  using CreepageImpl::bridge_groove_along_rim;
  using CreepageImpl::bridge_groove_at_crossing;
  using CreepageImpl::concave_vertex_bridges;
  using CreepageImpl::CreepageImpl;
  using CreepageImpl::cross_cap;
  using CreepageImpl::mutable_state;
  using CreepageImpl::sweep_edge;

  using CreepageImpl::turn_around_vertex;

  std::function<void(HandlerProbe&)> probe;
  using CreepageImpl::fan_edge;

  // When set, fronts are recorded here, with their distances, instead of traced.
  std::vector<std::pair<CreepageFront, double>>* traced = nullptr;

  void trace_front(const CreepageFront& front, double distance, const PathPoint* path) override {
    if (traced != nullptr) {
      traced->emplace_back(front, distance);
      return;
    }
    CreepageImpl::trace_front(front, distance, path);
  }

  bool expand_entity(int entity, double distance) override {
    const bool done = CreepageImpl::expand_entity(entity, distance);
    if (probe) {
      const auto once = std::move(probe);
      probe = nullptr;
      once(*this);
    }
    return done;
  }
};

struct ProbeRun {
  explicit ProbeRun(const BoardSpec& spec) : board(spec) {}

  // A pass from net `source` to net `target` that calls `probe` after the first expansion.
  ComputationResult run(int source, int target, double groove, double limit,
                        std::function<void(HandlerProbe&)> probe) {
    auto engine = std::make_unique<HandlerProbe>(
        board.mesh, board.scene, *board.domain, *board.nets,
        std::make_unique<KestElectricsTest::AcceptAllPaths>(),
        std::make_unique<CreepageConfigAdapterDummy>(&board.nets->nets()), board.options,
        board.progress, nullptr, board.classes);
    engine->probe = std::move(probe);
    ComputationRequest r;
    r.pair = {source, target};
    r.groove_width = groove;
    r.limit = limit;
    r.required = limit;
    return engine->run({r}, DistanceFactors{1, 1, 1, 1, 1, 1});
  }

  BoardRun board;
};

bool near(const Vec3& a, const Vec3& b, double tolerance = 1e-6) {
  return (a - b).length() <= tolerance;
}

// The half-edge from a to b, or null.
const kest_Halfedge* half_edge_between(const KestGeometry::KestMesh& mesh, const Vec3& a,
                                       const Vec3& b) {
  for (const kest_Halfedge& h : mesh.m_halfedges) {
    if (h.origin == nullptr || h.next == nullptr) continue;
    if (near(h.origin->position, a) && near(h.next->origin->position, b)) return &h;
  }
  return nullptr;
}

// The half-edge between a and b (either way) whose face has normal `n`.
const kest_Halfedge* half_edge_on_face(const KestGeometry::KestMesh& mesh, const Vec3& a,
                                       const Vec3& b, const Vec3& n) {
  for (const kest_Halfedge* h : {half_edge_between(mesh, a, b), half_edge_between(mesh, b, a)}) {
    if (h != nullptr && near(h->face->normal, n, 1e-9)) return h;
  }
  return nullptr;
}

int vertex_at(const KestGeometry::KestMesh& mesh, const Vec3& p) {
  for (const KestGeometry::kest_Vertex& v : mesh.m_vertices) {
    if (near(v.position, p)) return v.id;
  }
  return -1;
}

double path_length(const ContextPath& p) {
  double sum = 0.0;
  for (const PathSegment& s : p.segments) sum += (s.end - s.start).length();
  return sum;
}

TEST(CreepageRimBridge, LandingPointsAtTheGrooveWidth) {
  // Edge from (0, 0, 0) to (4, 0, 0).
  BoardSpec spec;
  const KestGeometry::KestMesh mesh = KestElectricsTest::make_board(spec);
  const kest_Halfedge* h = half_edge_between(mesh, Vec3(0, 0, 0), Vec3(20, 0, 0));
  if (h == nullptr) h = half_edge_between(mesh, Vec3(20, 0, 0), Vec3(0, 0, 0));
  ASSERT_NE(h, nullptr);
  const CreepageEdge edge(mesh, h->id, 0.4, {});
  const Vec3 s = edge.start();
  const Vec3 e = edge.direction();
  const Vec3 side(0, 0.6, 0);
  struct Case {
    std::string name;
    Vec3 q;
    double radius;
    std::vector<double> expected;
  };
  const std::vector<Case> cases = {
      {"both sides", s + e * 5.0 + side, 1.0, {4.2, 5.8}},
      {"touching", s + e * 5.0 + Vec3(0, 0.5, 0), 0.5, {5.0}},
      {"too far", s + e * 5.0 + side, 0.5, {}},
      {"beyond the start", s - e * 0.5 + side, 1.0, {0.3}},
      {"beyond the end", s + e * 20.5 + side, 1.0, {19.7}},
      {"past the end", s + e * 21.0 + side, 0.9, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> got = groove_landing_parameters(c.q, edge, c.radius);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-6);
    for (const double t : got) {
      EXPECT_NEAR((edge.point_at_distance(t) - c.q).length(), c.radius, 1e-9);
    }
  }
}

TEST(CreepageRimBridge, GrooveStartOffset) {
  BoardSpec spec;
  const KestGeometry::KestMesh mesh = KestElectricsTest::make_board(spec);
  // The bottom face (normal -z, plane z = 0).
  const KestGeometry::kest_Face* bottom = nullptr;
  for (const KestGeometry::kest_Face& f : mesh.m_faces) {
    if (f.normal.z < -0.999) bottom = &f;
  }
  ASSERT_NE(bottom, nullptr);
  const double s = std::sqrt(0.5);
  struct Case {
    std::string name;
    Vec3 point;
    Vec3 u;
    Vec3 v;
    double expected;
  };
  const std::vector<Case> cases = {
      // The bottom faces down: the groove is entered from below it.
      {"edge along the normal", Vec3(1, 1, -1), Vec3(0, 0, 1), Vec3(0, 0, 1), -1.0},
      {"leaving the face", Vec3(1, 1, -1), Vec3(0, 0, -1), Vec3(1, 0, 0), -1.0},
      {"face too close", Vec3(1, 1, -0.001), Vec3(0, 0, 1), Vec3(1, 0, 0), -1.0},
      // m = unit(v x n) = (0, 1, 0), m . u = 0: D = 2.
      {"square approach", Vec3(1, 1, -1), Vec3(0, 0, 1), Vec3(1, 0, 0), 1.0 / std::sqrt(2.0)},
      // m . u = s: D = 1 / (1 - 0.5) + 1 = 3.
      {"slanted approach", Vec3(1, 1, -1), Vec3(0, s, s), Vec3(1, 0, 0), 1.0 / std::sqrt(3.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(groove_start_offset(1.0, c.point, c.u, c.v, *bottom), c.expected, 1e-12);
  }
}

BoardSpec slot_board(std::vector<BoardSpec::Patch> patches, double depth = 1.0) {
  BoardSpec s;
  s.patches = std::move(patches);
  s.slots = {{7.75, 8.25, depth}};
  return s;
}

// From the near rim of a 0.5 slot every bridge lands on the far rim exactly one groove width
// away and costs the groove width; none is made for a narrower groove width or beyond the
// maximum distance.
TEST(CreepageRimBridge, RimBridgesLandOnTheFarRim) {
  struct Case {
    std::string name;
    double groove;
    double limit;
    bool bridges;
  };
  const std::vector<Case> cases = {
      {"groove wider than the slot", 1.0, 20.0, true},
      {"groove narrower than the slot", 0.4, 20.0, false},
      {"limit below the first sample", 1.0, 2.1, false},
  };
  const Vec3 a(7.75, 0.0, 1.6);
  const Vec3 b(7.75, 3.0, 1.6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeRun run(slot_board({{2, 6, 3, 7}, {10, 14, 3, 7}}));
    const kest_Halfedge* rim_h = half_edge_on_face(run.board.mesh, a, b, Vec3(0, 0, 1));
    ASSERT_NE(rim_h, nullptr);
    int landings = 0;
    run.run(0, 1, c.groove, c.limit, [&](HandlerProbe& engine) {
      CreepageState& state = engine.mutable_state();
      CreepageEdge& rim = state.edge(rim_h->id);
      ASSERT_TRUE(rim.is_convex());
      const double start = 1.0;
      std::set<std::pair<double, int>> before;
      for (const CreepageEvent& ev : state.events().events()) before.insert({ev.distance, ev.kind});
      engine.bridge_groove_along_rim(rim, start, nullptr);
      for (const CreepageEvent& ev : state.events().events()) {
        if (ev.kind != EventKind::kKind3 || before.count({ev.distance, ev.kind}) != 0) continue;
        const Kind3Payload* p = state.events().find_kind3(ev.key);
        ASSERT_NE(p, nullptr);
        ++landings;
        const Vec3 l = p->point;
        EXPECT_NEAR(l.x, 8.25, 1e-9);
        EXPECT_NEAR(l.z, 1.6, 1e-9);
        // The sample the bridge left from: the rim point at the distance travelled along it.
        const double along = p->distance - start - c.groove;
        EXPECT_GT(along, 0.0);
        EXPECT_LT(along, rim.length());
        const Vec3 q = rim.point_at_distance(along);
        EXPECT_NEAR((l - q).length(), c.groove, 1e-9);
        EXPECT_LE(p->distance, c.limit);
        // The far rim's face holds the arrival.
        CreepageEdge& far = state.edge(ev.key.primary);
        EXPECT_LE(far.best_distance_at(p->edge_parameter), p->distance + 1e-9);
      }
    });
    EXPECT_EQ(landings > 0, c.bridges) << landings;
  }
}

// The corner of a slot's bottom at the board's front is deeply concave: from it the front
// bridges to the conductor edge on the far rim when that is within the groove width, and a
// source edge there, bridged directly for less, stops the front.
TEST(CreepageRimBridge, ConcaveCornerBridgesToConductorEdge) {
  // Slot 0.5 wide and 0.3 deep; patch 1 begins at the far rim and runs to the front.
  const BoardSpec spec = slot_board({{2, 6, 3, 7}, {8.25, 12, 0, 7}}, 0.3);
  const Vec3 corner(7.75, 0.0, 1.3);
  const Vec3 foot(8.25, 0.0, 1.6);
  const double gap = (foot - corner).length();
  struct Case {
    std::string name;
    int source;
    double groove;
    double distance;
    int result;
    bool reached;
  };
  const std::vector<Case> cases = {
      {"target rim within the groove", 0, 1.0, 2.0, 0, true},
      {"groove narrower than the gap", 0, 0.5, 2.0, 0, false},
      {"source rim, front longer than the bridge", 1, 1.0, 2.0, 1, false},
      {"source rim, front as short as the bridge", 1, 1.0, gap, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeRun run(spec);
    const int v = vertex_at(run.board.mesh, corner);
    ASSERT_GE(v, 0);
    run.run(c.source, 1 - c.source, c.groove, 20.0, [&](HandlerProbe& engine) {
      CreepageState& state = engine.mutable_state();
      CreepageVertex& vertex = state.vertex(v);
      EXPECT_GT(vertex.total_angle(), 6.533185307179586);
      const int target = 1 - c.source;
      const std::size_t before = state.terminal(1).reached_paths().size();
      const int got = engine.concave_vertex_bridges(vertex, Vec3(0, -1, 0), Vec3(7.0, 0.0, 1.0),
                                                    c.distance, nullptr);
      EXPECT_EQ(got, c.result);
      const CreepageTerminal& t = state.terminal(1);
      const bool reached = target == 1 && t.reached_paths().size() > before;
      EXPECT_EQ(reached, c.reached);
      if (reached) {
        EXPECT_NEAR(t.best_distance(), c.distance + gap, 1e-9);
      }
    });
  }
}

// A convex corner never bridges to edges.
TEST(CreepageRimBridge, ConvexCornerDoesNotBridge) {
  ProbeRun run(slot_board({{2, 6, 3, 7}, {8.25, 12, 0, 7}}, 0.3));
  const int v = vertex_at(run.board.mesh, Vec3(7.75, 0.0, 1.6));
  ASSERT_GE(v, 0);
  run.run(0, 1, 1.0, 20.0, [&](HandlerProbe& engine) {
    CreepageState& state = engine.mutable_state();
    EXPECT_EQ(
        engine.concave_vertex_bridges(state.vertex(v), Vec3(0, -1, 0), Vec3(7, 0, 1), 2.0, nullptr),
        0);
    EXPECT_TRUE(state.terminal(1).reached_paths().empty());
  });
}

// A board whose top steps down inside a slot: the right (lower) side at 1.1, the left at 1.6.
BoardSpec step_board() {
  BoardSpec s;
  s.patches = {{2, 6, 3, 7}, {10, 14, 3, 7}};
  s.slots = {{7.75, 8.25, 1.0}};
  s.steps = {{8.0, 0.5}};
  return s;
}

// Crossing the lower rim, the front expands from the edge point only: the higher far wall
// half a millimetre straight ahead (below its rim) gets no fronts started at the point the
// straight line meets it (an air bridge charged 0.5 there is no rule of the rim crossing),
// and the crossing does not end the front.
TEST(CreepageRimBridge, CrossingStartsNoFrontsStraightAheadInTheFarWall) {
  ProbeRun run(step_board());
  const Vec3 a(8.25, 3.0, 1.1);
  const Vec3 b(8.25, 7.0, 1.1);
  // Seen from the lower top, the side the front comes from.
  const kest_Halfedge* h = half_edge_on_face(run.board.mesh, a, b, Vec3(0, 0, 1));
  ASSERT_NE(h, nullptr);
  bool probed = false;
  run.run(1, 0, 1.0, 20.0, [&](HandlerProbe& engine) {
    CreepageState& state = engine.mutable_state();
    CreepageEdge& rim = state.edge(h->id);
    ASSERT_TRUE(rim.is_convex());
    const auto straight_ahead = [&state]() {
      int n = 0;
      for (const LaunchEvent& l : state.events().launches()) {
        n += near(l.front.origin, Vec3(7.75, 5.0, 1.1), 1e-6) ? 1 : 0;
      }
      return n;
    };
    const int before = straight_ahead();
    const Vec3 x(8.25, 5.0, 1.1);
    const Vec3 v(-1, 0, 0);
    EXPECT_EQ(engine.bridge_groove_at_crossing(rim, rim.direction(), v, x,
                                               Vec3::dot(rim.direction(), v), 1.75, nullptr),
              0);
    EXPECT_EQ(straight_ahead(), before);
    probed = true;
  });
  EXPECT_TRUE(probed);
}

// The whole run over the step: across the slot by a groove-width chord onto the higher wall
// (and up the wall from where it lands) when the slot is narrower, through the slot otherwise.
TEST(CreepageRimBridge, StepBoardPaths) {
  struct Case {
    std::string name;
    int source;
    double groove;
    double expected;
    bool via_wall;  // a path point on the higher wall where a groove-width chord lands
  };
  // The chord from the lower rim (x 7.25, z 1.1) to the higher wall (x 7.75) is one groove
  // width long when it lands sqrt(0.6^2 - 0.5^2) up the wall; from there 0.5 - that to the rim.
  const double landing = std::sqrt(0.6 * 0.6 - 0.5 * 0.5);
  const double bridged = 1.75 + 0.6 + (0.5 - landing) + 1.75;
  const double k = std::sqrt(0.4 * 0.4 - 0.25 * 0.25);
  const double through_floor = 1.75 + (1.0 - k) + 0.8 + (1.5 - k) + 1.75;
  const std::vector<Case> cases = {
      {"from the lower side, bridged", 1, 0.6, bridged, true},
      // The slot floor lies 1.0 below the lower side and 1.5 below the higher: it is bridged
      // from k = sqrt(0.4^2 - 0.25^2) up the lower wall to its middle and on to k up the
      // higher wall, legs of 0.4.
      {"from the lower side, groove too narrow", 1, 0.4, through_floor, false},
      // The same chord from the other end: both directions agree.
      {"from the higher side, bridged", 0, 0.6, bridged, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardRun board(step_board());
    const ComputationResult r = board.run(c.source, 1 - c.source, c.groove, 20.0);
    ASSERT_EQ(r.paths.size(), 1u);
    EXPECT_NEAR(r.paths[0].length, c.expected, 0.05);
    EXPECT_NEAR(path_length(r.paths[0]), r.paths[0].length, 1e-6);
    bool wall = false;
    for (const PathSegment& s : r.paths[0].segments) {
      for (const Vec3& p : {s.start, s.end}) {
        if (std::fabs(p.x - 7.75) < 1e-6 && std::fabs(p.z - (1.1 + landing)) < 0.01) wall = true;
      }
    }
    EXPECT_EQ(wall, c.via_wall);
  }
}

// A front point 0.25 before the near rim sweeps the far rim from where the plane of its face
// (here the board's front, y = const) meets it: windows only where the far rim lies within the
// groove width, each at the straight distance from the point.
TEST(CreepageRimBridge, SweepToAnEdgeWithinTheGrooveWidth) {
  ProbeRun run(slot_board({{2, 6, 3, 7}, {10, 14, 3, 7}}));
  const KestGeometry::KestMesh& mesh = run.board.mesh;
  const kest_Halfedge* h =
      half_edge_on_face(mesh, Vec3(8.25, 3.0, 1.6), Vec3(8.25, 7.0, 1.6), Vec3(0, 0, 1));
  ASSERT_NE(h, nullptr);
  const KestGeometry::kest_Face* front = nullptr;
  for (const KestGeometry::kest_Face& f : mesh.m_faces) {
    if (f.normal.y < -0.999) front = &f;
  }
  ASSERT_NE(front, nullptr);
  struct Case {
    std::string name;
    double groove;
    double limit;
    int windows;  // segments reached: -1 some, 0 none
  };
  const std::vector<Case> cases = {
      {"far rim within the groove", 1.0, 20.0, -1},
      {"groove narrower than the gap", 0.7, 20.0, 0},
      {"limit below the gap", 1.0, 1.7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run.run(0, 1, c.groove, c.limit, [&](HandlerProbe& engine) {
      CreepageState& state = engine.mutable_state();
      CreepageEdge& far = state.edge(h->id);
      Kind4Payload item;
      item.point = Vec3(7.5, 5.0, 1.6);
      item.direction = Vec3(1, 0, 0);
      item.edge_parameter = 0.5;
      item.first_extra = 0.0;
      item.face = front;
      item.distance = 1.0;
      std::set<std::tuple<double, int, EventKey>> before;
      for (const CreepageEvent& ev : state.events().events()) {
        before.insert({ev.distance, ev.kind, ev.key});
      }
      engine.sweep_edge(element_key(h->id, 0, 1), item);
      // Bridges longer than 0.9 of the groove width also land on the rim; shorter ones only
      // seed it.
      int landings = 0;
      for (const CreepageEvent& ev : state.events().events()) {
        if (ev.kind != EventKind::kKind3 || before.count({ev.distance, ev.kind, ev.key}) != 0) {
          continue;
        }
        const Kind3Payload* p = state.events().find_kind3(ev.key);
        ASSERT_NE(p, nullptr);
        ++landings;
        const double bridge = (Vec3(p->point) - item.point).length();
        EXPECT_GT(bridge, 0.9 * c.groove);
        EXPECT_LE(bridge, c.groove + 0.001);
        EXPECT_NEAR(p->distance, item.distance + bridge, 1e-9);
      }
      EXPECT_EQ(landings > 0, c.windows != 0);
      int reached = 0;
      for (const EdgeSegment& segment : far.segments()) {
        if (segment.best_distance() > 1e300) continue;
        ++reached;
        const Vec3 s = far.point_at_parameter(segment.best_parameter());
        const double straight = (s - item.point).length();
        EXPECT_LE(straight, c.groove + 0.001);
        EXPECT_NEAR(segment.best_distance(), item.distance + straight, 1e-9);
        // From where the front's plane meets the rim on, along the rim.
        EXPECT_GE(KestGeometry::Vec3::dot(s - far.start(), far.direction()),
                  std::fabs(5.0 - far.start().y) - 1e-9);
      }
      if (c.windows == 0) {
        EXPECT_EQ(reached, 0);
      } else {
        EXPECT_GT(reached, 0);
      }
    });
  }
}

}  // namespace

namespace {

// Fronts go on over faces that touch other bodies and over the last stretch of the budget
// where no groove can be bridged any more; only the search for conductors across the face is
// left out there.
TEST(CreepageRimBridge, FrontsCarryOnWhenLessThanAGrooveWidthRemains) {
  struct Case {
    std::string name;
    double groove;
    double limit;
    double expected;
  };
  // A third patch between the two splits the top they face each other across into three
  // faces: the front enters the last one 2.1 from the source.
  BoardSpec spec;
  spec.patches = {{2.0, 6.0, 3.0, 7.0}, {10.0, 14.0, 3.0, 7.0}, {7.9, 8.1, 8.0, 9.0}};
  const std::vector<Case> cases = {
      {"no groove", 0.0, 4.5, 4.0},
      {"groove narrower than the rest", 1.0, 4.5, 4.0},
      {"groove wider than the rest", 3.0, 4.5, 4.0},
      {"groove wider than the limit", 5.0, 4.5, 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardRun board(spec);
    const ComputationResult r = board.run(0, 1, c.groove, c.limit);
    ASSERT_EQ(r.paths.size(), 1u);
    EXPECT_NEAR(r.paths[0].length, c.expected, 0.05);
  }
}

}  // namespace

namespace {

// The top steps down 1.0 at x = 8: a wall x = 8, z 0.6 .. 1.6, facing the lower side.
BoardSpec wall_board() {
  BoardSpec s;
  s.patches = {{2, 6, 3, 7}, {10, 14, 3, 7}};
  s.steps = {{8.0, 1.0}};
  return s;
}

// From a point of the lower top's back rim in front of the wall, the front crosses onto the
// wall where the groove width reaches it: launches on the wall, each at the straight distance
// from the point; none from a point too close to the wall or beyond the groove width.
TEST(CreepageRimBridge, CapCrossingOntoAWallAhead) {
  struct Case {
    std::string name;
    double x;  // of the point on the rim
    bool crosses;
  };
  const std::vector<Case> cases = {
      {"wall 0.4 ahead", 8.4, true},
      {"wall closer than a twentieth of the groove", 8.02, false},
      {"wall beyond the groove width", 9.2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeRun run(wall_board());
    const KestGeometry::KestMesh& mesh = run.board.mesh;
    // The lower top's half-edge along the back (y = 10), running toward the wall.
    const kest_Halfedge* h =
        half_edge_on_face(mesh, Vec3(10, 10, 0.6), Vec3(8, 10, 0.6), Vec3(0, 0, 1));
    ASSERT_NE(h, nullptr);
    ASSERT_LT(h->direction().x, 0.0);
    int wall_surface = -1;
    for (const KestGeometry::kest_Face& f : mesh.m_faces) {
      if (f.normal.x > 0.999 && std::fabs(f.halfedge->origin->position.x - 8.0) < 1e-9) {
        wall_surface = f.surface;
      }
    }
    ASSERT_GE(wall_surface, 0);
    run.run(0, 1, 1.0, 20.0, [&](HandlerProbe& engine) {
      CreepageState& state = engine.mutable_state();
      const std::size_t before = state.events().launches().size();
      Kind6Payload item;
      item.distance = 1.0;
      item.point = Vec3(c.x, 10.0, 0.6);
      item.flag = 1;
      item.direction = Vec3(0, -0.3, 1);  // tilted off the back face, over the board
      item.value = 1.0;
      engine.cross_cap(full_key(h->id, wall_surface, 0, 0), item);
      int launched = 0;
      for (const LaunchEvent& l : state.events().launches()) {
        if (l.front.face == nullptr || l.front.face->surface != wall_surface) continue;
        ++launched;
        const double gap = (l.front.origin - item.point).length();
        EXPECT_NEAR(l.front.origin.x, 8.0, 1e-9);
        EXPECT_LE(l.front.origin.y, 10.0 + 1e-9);
        EXPECT_LE(gap, 1.0 + 1e-5);
        EXPECT_NEAR(l.distance, item.distance + gap, 1e-9);
      }
      EXPECT_EQ(launched > 0, c.crosses) << launched;
      EXPECT_EQ(state.events().launches().size() - before, static_cast<std::size_t>(launched));
    });
  }
}

// A point virtual net on the top is reached by the front passing it, also where the face
// search for conductors is left out (less than a groove width of the budget left).
TEST(CreepageRimBridge, PointVirtualNetOnTheFrontsFace) {
  struct Lifted {
    std::string name;
    double groove;
    double offset;
    double expected;
  };
  const std::vector<Lifted> cases = {
      {"face searched", 0.0, 0.0, 2.0},
      {"groove wider than the budget", 6.0, 0.0, 2.0},
      // Lifted 0.3 off the face and no groove to bridge: only the patch is reached.
      {"lifted point, groove wider than the budget", 6.0, 0.3, 4.0},
  };
  for (const Lifted& c : cases) {
    SCOPED_TRACE(c.name);
    BoardSpec spec;
    spec.patches = {{2, 6, 3, 7}, {10, 14, 3, 7}};
    BoardRun board(spec);
    const KestGeometry::kest_Face* top = nullptr;
    for (const KestGeometry::kest_Face& f : board.mesh.m_faces) {
      if (f.normal.z < 0.999 || f.attribute == 0) continue;
      double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
      const kest_Halfedge* k = f.halfedge;
      do {
        x0 = std::min(x0, k->origin->position.x);
        x1 = std::max(x1, k->origin->position.x);
        y0 = std::min(y0, k->origin->position.y);
        y1 = std::max(y1, k->origin->position.y);
        k = k->next;
      } while (k != f.halfedge);
      if (x0 < 8.0 && 8.0 < x1 && y0 < 5.0 && 5.0 < y1) top = &f;
    }
    ASSERT_NE(top, nullptr);
    ElectricNetVirtualNet vn;
    vn.type = VirtualNetType::Point;
    vn.face = top->id;
    vn.origin = Vec3(8.0, 5.0, 1.6);
    vn.direction = Vec3(0, 0, 1);
    vn.offset = c.offset;
    board.nets->nets()[1].virtual_net_list().push_back(vn);
    const ComputationResult r = board.run(0, 1, c.groove, 5.0);
    double best = -1.0;
    for (const ContextPath& p : r.paths) {
      if (best < 0.0 || p.length < best) best = p.length;
    }
    EXPECT_NEAR(best, c.expected, 0.05);
  }
}

}  // namespace

namespace {

// A box standing on a plate; the plate's side x = 0 conducts (net 0), the box's top too
// (net 1). The corner (3, 3, 1) of the box's footprint is a vertex of both bodies.
struct BoxOnPlate {
  explicit BoxOnPlate(bool related)
      : mesh(KestGeometryTest::compact_box_on_plate(KestGeometryTest::FaceStyle::Polygons)) {
    std::set<int> side, top;
    for (KestGeometry::kest_Face& f : mesh.m_faces) {
      f.attribute = 1;
      f.partner_key = -1;
      const Vec3 p = f.halfedge->origin->position;
      if (f.part == 0 && f.normal.x < -0.999 && std::fabs(p.x) < 1e-9) side.insert(f.id);
      if (f.part == 1 && f.normal.z > 0.999) top.insert(f.id);
    }
    for (const int id : side) mesh.m_faces[static_cast<std::size_t>(id)].attribute = 0;
    for (const int id : top) {
      mesh.m_faces[static_cast<std::size_t>(id)].attribute = 0;
      mesh.m_faces[static_cast<std::size_t>(id)].partner_key = 1;
    }
    for (const int id : side) mesh.m_faces[static_cast<std::size_t>(id)].partner_key = 0;
    plate_corner = corner_of(0);
    box_corner = corner_of(1);
    if (related) {
      KestGeometry::kest_Vertex& a = mesh.m_vertices[static_cast<std::size_t>(plate_corner)];
      KestGeometry::kest_Vertex& b = mesh.m_vertices[static_cast<std::size_t>(box_corner)];
      a.flag = 1;
      b.flag = 1;
      mesh.m_related_vertices[a.id] = {&b};
      mesh.m_related_vertices[b.id] = {&a};
    }
    scene.build(mesh, true);
    domain = std::make_unique<Domain>(mesh);
    nets = std::make_unique<DomainElectricNets>(mesh);
    elements.emplace_back(side, std::set<int>{});
    elements.emplace_back(top, std::set<int>{});
    for (const ConductiveElement& e : elements) {
      nets->nets().emplace_back(ConductiveElementList{std::cref(e)}).set_type_flag(2);
    }
    options.creepage_error = 0.4;
  }

  int corner_of(int part) const {
    for (const KestGeometry::kest_Vertex& v : mesh.m_vertices) {
      if (near(v.position, Vec3(3, 3, 1)) && v.halfedge != nullptr &&
          v.halfedge->face->part == part) {
        return v.id;
      }
    }
    return -1;
  }

  void run(double groove, std::function<void(HandlerProbe&)> probe) {
    HandlerProbe engine(mesh, scene, *domain, *nets,
                        std::make_unique<KestElectricsTest::AcceptAllPaths>(),
                        std::make_unique<CreepageConfigAdapterDummy>(&nets->nets()), options,
                        progress, nullptr, classes);
    engine.probe = std::move(probe);
    ComputationRequest r;
    r.pair = {0, 1};
    r.groove_width = groove;
    r.limit = 20.0;
    r.required = 20.0;
    engine.run({r}, DistanceFactors{1, 1, 1, 1, 1, 1});
  }

  KestGeometry::KestMesh mesh;
  MeshRayScene scene;
  std::unique_ptr<Domain> domain;
  std::unique_ptr<DomainElectricNets> nets;
  std::vector<ConductiveElement> elements;
  FactorClasses classes;
  CreepageOptions options;
  KestElectricsTest::SilentObserver progress;
  int plate_corner = -1;
  int box_corner = -1;
};

// A front turning around the footprint's corner on the plate turns on up the box's walls
// when the two bodies share the corner, and stays on the plate otherwise.
TEST(CreepageRimBridge, TurnAroundACornerWhereBodiesMeet) {
  for (const bool related : {true, false}) {
    SCOPED_TRACE(related ? "shared corner" : "corners apart");
    BoxOnPlate fx(related);
    ASSERT_GE(fx.plate_corner, 0);
    ASSERT_GE(fx.box_corner, 0);
    std::vector<std::pair<CreepageFront, double>> fronts;
    fx.run(0.0, [&](HandlerProbe& engine) {
      CreepageVertex& v = engine.mutable_state().vertex(fx.plate_corner);
      EXPECT_EQ(v.volume_rings().empty(), !related);
      v.record_arrival(1.0, 0.0);
      engine.traced = &fronts;
      for (int k = 0; k < 8; ++k) {
        VertexPayload turn;
        turn.vertex = fx.plate_corner;
        turn.distance = 1.0;
        turn.window_start = 3.141592653589793 * (1.0 + k / 4.0) + 0.05;
        turn.window_end = 0.0;  // nothing left to turn on the plate itself
        engine.turn_around_vertex(turn);
      }
      engine.traced = nullptr;
    });
    int on_box = 0;
    for (const auto& [f, distance] : fronts) {
      ASSERT_NE(f.face, nullptr);
      if (f.face->part != 1) continue;
      ++on_box;
      EXPECT_TRUE(near(f.origin, Vec3(3, 3, 1)));
      EXPECT_LT(f.face->partner, 0);    // a free wall, not the footprint
      EXPECT_GE(f.direction.z, -1e-9);  // up the wall, away from the plate
    }
    EXPECT_EQ(on_box > 0, related) << on_box;
  }
}

// The box's vertical corner edge stands on the plate: a front on the plate heading for it
// crosses the V between plate and box walls where the V is exactly the groove width wide,
// first at the corner (half a groove diagonal up the edge), then lower on the edge from
// farther back on the front's line. Every front leaves the edge one groove width from a
// point of that line, at the distance of that point plus the groove width.
TEST(CreepageRimBridge, EdgeFanAcrossTheCornerOfAWall) {
  struct Case {
    std::string name;
    double distance;  // at the corner
    bool fans;
  };
  const std::vector<Case> cases = {
      {"well within the limit", 3.0, true},
      {"beyond the limit", 20.5, false},
  };
  const double groove = 1.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxOnPlate fx(false);
    const KestGeometry::KestMesh& mesh = fx.mesh;
    const kest_Halfedge* up = half_edge_between(mesh, Vec3(3, 3, 1), Vec3(3, 3, 4));
    ASSERT_NE(up, nullptr);
    const KestGeometry::kest_Face* plate = nullptr;
    for (const KestGeometry::kest_Face& f : mesh.m_faces) {
      if (f.part == 0 && f.normal.z > 0.999 && f.partner < 0) plate = &f;
    }
    ASSERT_NE(plate, nullptr);
    const Vec3 s(3, 3, 1);
    const Vec3 u = Vec3(1, 1, 0) * (1.0 / std::sqrt(2.0));
    std::vector<std::pair<CreepageFront, double>> fronts;
    fx.run(groove, [&](HandlerProbe& engine) {
      Kind5Payload item;
      item.front = CreepageFront::from_face_point(*plate, Vec3(1, 1, 1), u);
      item.value = 0.0;
      item.distance = c.distance;
      item.point = s;
      engine.traced = &fronts;
      engine.fan_edge(element_key(up->id, 0, 1), item);
      engine.traced = nullptr;
    });
    EXPECT_EQ(!fronts.empty(), c.fans) << fronts.size();
    bool corner = false;
    bool lower = false;
    for (const auto& [f, distance] : fronts) {
      ASSERT_NE(f.face, nullptr);
      EXPECT_EQ(f.face->part, 1);
      EXPECT_NEAR(f.origin.x, 3.0, 1e-9);
      EXPECT_NEAR(f.origin.y, 3.0, 1e-9);
      const double height = f.origin.z - 1.0;
      EXPECT_GT(height, 0.0);
      EXPECT_LE(height, groove / std::sqrt(2.0) + 1e-9);
      // Back along the front's line from the corner by what the distance falls short of the
      // corner's plus the groove width.
      const double back = c.distance + groove - distance;
      EXPECT_GE(back, -1e-9);
      EXPECT_NEAR((f.origin - (s - u * back)).length(), groove, 1e-9);
      if (std::fabs(height - groove / std::sqrt(2.0)) < 1e-9) corner = true;
      if (height < groove / std::sqrt(2.0) - 1e-3) lower = true;
    }
    EXPECT_EQ(corner, c.fans);
    EXPECT_EQ(lower, c.fans);
  }
}

// A front crossing the top rim of a faceted cylinder meets the rim along the circle's tangent
// at the crossing point, not along the facet's chord: only a front running along that tangent
// counts as not crossing. On a rim between two planes the edge's own direction counts.
TEST(CreepageRimBridge, RimCrossingCosineFollowsTheCylinderSection) {
  const KestGeometry::KestMesh cylinder =
      KestGeometryTest::compact_faceted_cylinder(16, KestGeometryTest::FaceStyle::Polygons);
  const double theta = 3.141592653589793 / 8.0;
  const Vec3 a(5, 0, 10);
  const Vec3 b(5 * std::cos(theta), 5 * std::sin(theta), 10);
  const kest_Halfedge* h = half_edge_between(cylinder, a, b);
  if (h == nullptr) h = half_edge_between(cylinder, b, a);
  ASSERT_NE(h, nullptr);
  const CreepageEdge rim(cylinder, h->id, 0.4, {});
  const Vec3 chord = rim.direction();
  const auto direction_at = [](double angle) {
    return Vec3(std::cos(angle), std::sin(angle), 0.0);
  };
  // The rim's sense: +1 when it runs from a to b (counter-clockwise about z).
  const double sense = Vec3::dot(chord, b - a) > 0.0 ? 1.0 : -1.0;
  const Vec3 quarter = a + (b - a) * 0.25;
  const double alpha = std::atan2(quarter.y, quarter.x);
  const Vec3 tangent = direction_at(alpha + 3.141592653589793 / 2) * sense;
  struct Case {
    std::string name;
    Vec3 x;
    Vec3 v;
    double expected;
  };
  const std::vector<Case> cases = {
      {"along the chord off its middle", quarter, chord, std::cos(theta / 2 - alpha)},
      {"along the tangent off the chord's middle", quarter, tangent, 1.0},
      {"along the chord at its middle", (a + b) * 0.5, chord, 1.0},
      {"straight over the rim", quarter, direction_at(alpha), 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(rim_crossing_cosine(rim, cylinder, c.x, c.v), c.expected, 1e-12);
  }
  EXPECT_LT(std::fabs(rim_crossing_cosine(rim, cylinder, quarter, chord)), 1.0 - 1e-4);

  // A rim of the board: two planes.
  BoardSpec spec;
  const KestGeometry::KestMesh board = KestElectricsTest::make_board(spec);
  const kest_Halfedge* k =
      half_edge_on_face(board, Vec3(0, 0, 1.6), Vec3(20, 0, 1.6), Vec3(0, 0, 1));
  ASSERT_NE(k, nullptr);
  const CreepageEdge edge(board, k->id, 0.4, {});
  const Vec3 at(5, 0, 1.6);
  EXPECT_NEAR(rim_crossing_cosine(edge, board, at, edge.direction()), 1.0, 1e-12);
  const Vec3 slant = edge.direction() * 0.5 + Vec3(0, -std::sqrt(0.75), 0);
  EXPECT_NEAR(rim_crossing_cosine(edge, board, at, slant), 0.5, 1e-12);
}

// Groove events whose key names no half-edge (or, for a cap crossing, no surface) of the mesh
// are dropped without touching the queue.
TEST(CreepageRimBridge, GrooveEventsWithKeysOutsideTheMeshAreDropped) {
  ProbeRun run(slot_board({{2, 6, 3, 7}, {10, 14, 3, 7}}));
  const KestGeometry::KestMesh& mesh = run.board.mesh;
  const int past = static_cast<int>(mesh.m_halfedges.size());
  run.run(0, 1, 1.0, 20.0, [&](HandlerProbe& engine) {
    CreepageState& state = engine.mutable_state();
    const std::size_t events = state.events().events().size();
    const std::size_t launches = state.events().launches().size();
    Kind4Payload sweep;
    sweep.face = &mesh.m_faces.front();
    sweep.distance = 1.0;
    Kind5Payload fan;
    fan.front = CreepageFront::from_face_point(mesh.m_faces.front(), Vec3(1, 1, 0), Vec3(1, 0, 0));
    fan.distance = 1.0;
    Kind6Payload cap;
    cap.distance = 1.0;
    for (const int id : {-1, past, past + 1000}) {
      SCOPED_TRACE(id);
      engine.sweep_edge(element_key(id, 0, 1), sweep);
      engine.fan_edge(element_key(id, 0, 0), fan);
      engine.cross_cap(full_key(id, 0, 0, 0), cap);
      engine.cross_cap(full_key(0, static_cast<int>(mesh.m_surfaces.size()), 0, 0), cap);
      engine.cross_cap(full_key(0, -1, 0, 0), cap);
    }
    EXPECT_EQ(state.events().events().size(), events);
    EXPECT_EQ(state.events().launches().size(), launches);
  });
}

}  // namespace
