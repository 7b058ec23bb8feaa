// Emission from conductors standing on an insulating plate: whole runs between round pins,
// square blocks and blocks of their own standing on the plate, and the fronts a pin's rim
// sends out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
#include "electrics/tests/support/BoardFixtures.h"
#include "electrics/tests/support/PlateFixtures.h"

namespace {

using namespace KestElectricsTest;
using KestElectrics::CreepageFront;
using KestGeometry::Vec3;

constexpr double kPi = 3.141592653589793;

struct PlateCase {
  const char* name;
  PlateSpec spec;
  double expected;
  double tolerance;
};

class CreepagePlateEmission : public ::testing::TestWithParam<PlateCase> {};

TEST_P(CreepagePlateEmission, ShortestPathBetweenConductors) {
  const PlateCase& c = GetParam();
  PlateRun plate(c.spec);
  const KestElectrics::ComputationResult r = plate.run(0, 1, 0.0, 20.0);
  ASSERT_FALSE(r.paths.empty());
  EXPECT_NEAR(shortest_distance(r), c.expected, c.tolerance);
  // Either way round.
  EXPECT_NEAR(shortest_distance(plate.run(1, 0, 0.0, 20.0)), c.expected, 0.05);
}

// Two pins 4.0 apart; the second at `angle` degrees from +x of the first.
PlateSpec pins(double r0, double r1, int segments, double angle) {
  const double a = angle * kPi / 180.0;
  PlateSpec s;
  s.pins = {{6.0, 5.0, r0, 2.0, segments},
            {6.0 + 4.0 * std::cos(a), 5.0 + 4.0 * std::sin(a), r1, 2.0, segments}};
  return s;
}

PlateSpec pin_and_block() {
  PlateSpec s;
  s.pins = {{6.0, 5.0, 0.5}};
  s.blocks = {{9.0, 11.0, 4.0, 6.0}};
  return s;
}

PlateSpec blocks() {
  PlateSpec s;
  s.blocks = {{4.0, 6.0, 4.0, 6.0}, {10.0, 12.0, 4.0, 6.0}};
  return s;
}

PlateSpec standing_blocks() {
  PlateSpec s;
  s.standing = {{4.0, 6.0, 4.0, 6.0, 2.0}, {10.0, 12.0, 4.0, 6.0, 2.0}};
  return s;
}

PlateSpec pin_and_standing_block() {
  PlateSpec s;
  s.pins = {{2.0, 5.0, 0.5}};
  s.standing = {{4.0, 6.0, 4.0, 6.0, 2.0}};
  return s;
}

// With eight facets a pin's facet midpoint lies 0.5 cos(pi / 8) from its axis: a path from
// the true circle of one pin to a facet of the other; fronts sent square off the source's
// facets would arrive 0.5 (1 - cos(pi / 8)) later.
const double kFacetMidpoint = 0.5 * std::cos(kPi / 8.0);

INSTANTIATE_TEST_SUITE_P(
    Plates, CreepagePlateEmission,
    ::testing::Values(PlateCase{"pins_facet_to_facet", pins(0.5, 0.5, 8, 22.5),
                                3.5 - kFacetMidpoint, 0.005},
                      PlateCase{"pins_corner_to_corner", pins(0.5, 0.5, 8, 0.0), 3.0, 0.005},
                      PlateCase{"fine_pins_diagonal", pins(0.5, 0.5, 24, 37.0), 3.0, 0.02},
                      PlateCase{"thin_and_thick_pin", pins(0.3, 0.8, 24, 0.0), 2.9, 0.02},
                      PlateCase{"pin_and_block", pin_and_block(), 2.5, 0.02},
                      PlateCase{"blocks", blocks(), 4.0, 0.01},
                      PlateCase{"standing_blocks", standing_blocks(), 4.0, 0.01},
                      PlateCase{"pin_and_standing_block", pin_and_standing_block(), 1.5, 0.01}),
    [](const ::testing::TestParamInfo<PlateCase>& i) { return i.param.name; });

// Conductors clear of the plate reach it, or each other, only across the air within the
// groove width: the same distance from either end.
struct BridgeCase {
  const char* name;
  PlateSpec spec;
  int conductor;  // the net clear of the plate; the pin is net 0
  double groove;
  double expected;  // < 0: no path
};

class CreepageConductorBridges : public ::testing::TestWithParam<BridgeCase> {};

TEST_P(CreepageConductorBridges, SameDistanceEitherWay) {
  const BridgeCase& c = GetParam();
  PlateRun plate(c.spec);
  for (const bool from_conductor : {true, false}) {
    SCOPED_TRACE(from_conductor ? "from the conductor" : "to the conductor");
    const KestElectrics::ComputationResult r = from_conductor
                                                   ? plate.run(c.conductor, 0, c.groove, 20.0)
                                                   : plate.run(0, c.conductor, c.groove, 20.0);
    if (c.expected < 0.0) {
      EXPECT_TRUE(r.paths.empty());
      continue;
    }
    ASSERT_FALSE(r.paths.empty());
    EXPECT_NEAR(shortest_distance(r), c.expected, 0.01);
  }
}

constexpr double kTop = 1.6;

// A box hovering 0.5 above an insulating step 0.5 high from x = 9: its lower edge at x = 9.5
// lies sqrt(0.5) from the step's top edge, which a jump of w = 0.8 reaches from the plate
// sqrt(0.8^2 - 0.5^2) before the step.
PlateSpec box_over_step() {
  PlateSpec s;
  s.pins = {{6.0, 5.0, 0.5}};
  s.blocks = {{9.0, 13.0, 3.0, 7.0, 0.5, false}};
  s.boxes = {{Vec3(9.5, 4.0, kTop + 1.0), Vec3(11.5, 6.0, kTop + 2.0)}};
  return s;
}

// A pin 1.7 high under a box hovering 2.0 above the plate: 0.3 of air between its cap and
// the box.
PlateSpec pin_under_box() {
  PlateSpec s;
  s.pins = {{6.0, 5.0, 0.5, 1.7, 24}};
  s.boxes = {{Vec3(5, 4, kTop + 2.0), Vec3(7, 6, kTop + 3.0)}};
  return s;
}

// Two boxes hovering side by side, 0.3 apart.
PlateSpec boxes_side_by_side() {
  PlateSpec s;
  s.boxes = {{Vec3(5, 4, kTop + 0.5), Vec3(7, 6, kTop + 1.5)},
             {Vec3(7.3, 4, kTop + 0.5), Vec3(9, 6, kTop + 1.5)}};
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Plates, CreepageConductorBridges,
    ::testing::Values(BridgeCase{"box_without_groove", hovering_box(), 1, 0.0, -1.0},
                      BridgeCase{"box_groove_below_gap", hovering_box(), 1, 0.4, -1.0},
                      BridgeCase{"box", hovering_box(), 1, 1.0, 2.5 - std::sqrt(0.75) + 1.0},
                      BridgeCase{"rod", rod_across(), 1, 1.0, 3.5 - std::sqrt(1.25) + 1.0},
                      BridgeCase{"box_over_step", box_over_step(), 2, 0.8,
                                 2.5 - std::sqrt(0.39) + 0.8 + std::sqrt(0.5)},
                      BridgeCase{"pin_under_box", pin_under_box(), 1, 0.4, 0.3},
                      BridgeCase{"pin_under_box_groove_below_gap", pin_under_box(), 1, 0.2, -1.0},
                      BridgeCase{"boxes_side_by_side", boxes_side_by_side(), 1, 0.4, 0.3}),
    [](const ::testing::TestParamInfo<BridgeCase>& i) { return i.param.name; });

// A conductor that is only a line on the board's top (electric edges, no faces) emits from
// both sides of the line and is reached like a patch's rim.
TEST(CreepageEdgeConductor, LineOnTheBoardEmitsAndIsReached) {
  BoardSpec spec;
  spec.patches = {{2.0, 6.0, 3.0, 7.0}, {10.0, 14.0, 3.0, 7.0}};
  BoardRun board(spec);
  // The first patch becomes insulation; its right border x = 6 stays as the conductor.
  for (KestGeometry::kest_Face& f : board.mesh.m_faces) {
    if (f.attribute == 0 && f.partner_key == 0) {
      f.attribute = 1;
      f.partner_key = -1;
    }
  }
  board.elements[0] = KestElectrics::ConductiveElement({}, {});
  for (const KestGeometry::kest_Halfedge& h : board.mesh.m_halfedges) {
    const Vec3 a = h.origin->position;
    const Vec3 b = h.next->origin->position;
    if (a.x == 6.0 && b.x == 6.0 && a.z == 1.6 && b.z == 1.6 && h.face->normal.z > 0.99 &&
        std::min(a.y, b.y) >= 3.0 && std::max(a.y, b.y) <= 7.0) {
      board.elements[0].add_electric_edge(h.id);
    }
  }
  ASSERT_FALSE(board.elements[0].electric_edges().empty());
  for (const auto& [source, target] : {std::pair{0, 1}, std::pair{1, 0}}) {
    const KestElectrics::ComputationResult r = board.run(source, target, 0.0, 20.0);
    ASSERT_EQ(r.paths.size(), 1u);
    EXPECT_NEAR(r.paths[0].length, 4.0, 0.01);
  }
}

// Records the fronts handed to the tracer instead of tracing them.
class FrontRecorder : public KestElectrics::CreepageImpl {
 public:
  using CreepageImpl::CreepageImpl;
  using CreepageImpl::emit_from_pin_rim;
  using CreepageImpl::emit_from_pin_vertices;
  using CreepageImpl::mutable_state;
  using CreepageImpl::set_maximum_distance;
  void trace_front(const CreepageFront& front, double distance,
                   const KestElectrics::PathPoint* path) override {
    fronts.push_back({front, distance, path});
  }
  struct Traced {
    CreepageFront front;
    double distance;
    const KestElectrics::PathPoint* path;
  };
  std::vector<Traced> fronts;
};

struct PinRecorder {
  explicit PinRecorder(int segments) {
    spec.pins = {{6.0, 5.0, 0.5, 2.0, segments}, {10.0, 5.0, 0.5, 2.0, segments}};
    plate = std::make_unique<PlateRun>(spec);
    engine = std::make_unique<FrontRecorder>(
        plate->mesh, plate->scene, *plate->domain, *plate->nets, nullptr,
        std::make_unique<KestElectrics::CreepageConfigAdapterDummy>(&plate->nets->nets()),
        plate->options, plate->progress, nullptr, plate->classes);
    KestElectrics::CreepageState& state = engine->mutable_state();
    state.map_electric_edges(plate->nets->nets());
    state.build_terminals(plate->nets->nets());
    state.add_source(0);
    state.set_targets({{1, 20.0}});
    engine->set_maximum_distance(20.0);
  }
  // Distance of p from the first pin's axis, in the plate's top.
  double radius_of(const Vec3& p) const { return std::hypot(p.x - 6.0, p.y - 5.0); }
  // Cosine between the front's direction and the way out from the first pin's axis.
  static double outward(const CreepageFront& f) {
    const Vec3 r = Vec3(f.origin.x - 6.0, f.origin.y - 5.0, 0.0).normalized();
    return Vec3::dot(r, f.direction);
  }

  PlateSpec spec;
  std::unique_ptr<PlateRun> plate;
  std::unique_ptr<FrontRecorder> engine;
};

TEST(CreepagePinEmission, RimVerticesSendOneFrontRadiallyOutwards) {
  PinRecorder r(8);
  r.engine->emit_from_pin_vertices(0, 1.5);
  ASSERT_EQ(r.engine->fronts.size(), 8u);
  for (const FrontRecorder::Traced& t : r.engine->fronts) {
    EXPECT_NEAR(r.radius_of(t.front.origin), 0.5, 1e-9);
    EXPECT_NEAR(PinRecorder::outward(t.front), 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(t.distance, 1.5);
    ASSERT_NE(t.front.face, nullptr);
    EXPECT_GT(t.front.face->attribute, 0);  // on the insulating plate
    ASSERT_NE(t.path, nullptr);
    EXPECT_EQ(t.path->link, nullptr);  // a new anchor
  }
}

TEST(CreepagePinEmission, RimArcsSendFrontsFromTheTrueCircle) {
  PinRecorder r(8);
  KestElectrics::CreepageState& state = r.engine->mutable_state();
  const KestElectrics::CreepageTerminal& pin = state.terminal(0);
  int arcs = 0;
  for (const int id : pin.seed_halfedges()) {
    KestElectrics::CreepageEdge& edge = state.edge(id);
    r.engine->fronts.clear();
    ASSERT_TRUE(r.engine->emit_from_pin_rim(edge, 0.0));
    ++arcs;
    const double angle = kPi / 4.0;
    ASSERT_EQ(static_cast<int>(r.engine->fronts.size()),
              r.engine->parameters().fan_ray_count(angle, 0.0));
    for (const FrontRecorder::Traced& t : r.engine->fronts) {
      EXPECT_NEAR(r.radius_of(t.front.origin), 0.5, 1e-9);
      EXPECT_NEAR(PinRecorder::outward(t.front), 1.0, 1e-9);
      EXPECT_EQ(t.front.halfedge, -1);
      // Strictly between the arc's ends.
      for (const Vec3& end : {edge.start(), edge.end_point()}) {
        EXPECT_GT((t.front.origin - end).length(), 1e-6);
      }
    }
  }
  EXPECT_EQ(arcs, 8);
}

TEST(CreepagePinEmission, StraightEdgesAreNoPinRim) {
  PlateSpec spec = blocks();
  PlateRun plate(spec);
  FrontRecorder engine(
      plate.mesh, plate.scene, *plate.domain, *plate.nets, nullptr,
      std::make_unique<KestElectrics::CreepageConfigAdapterDummy>(&plate.nets->nets()),
      plate.options, plate.progress, nullptr, plate.classes);
  KestElectrics::CreepageState& state = engine.mutable_state();
  state.map_electric_edges(plate.nets->nets());
  state.build_terminals(plate.nets->nets());
  ASSERT_FALSE(state.terminal(0).seed_halfedges().empty());
  for (const int id : state.terminal(0).seed_halfedges()) {
    EXPECT_FALSE(engine.emit_from_pin_rim(state.edge(id), 0.0));
  }
  EXPECT_TRUE(state.terminal(0).pin_vertices().empty());
  EXPECT_TRUE(engine.fronts.empty());
}

}  // namespace
