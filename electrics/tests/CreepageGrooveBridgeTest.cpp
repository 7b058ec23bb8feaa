// Grooves narrower than the groove width are bridged straight over the air; wider ones are
// crept through, their floors cut at the corners or bridged when at most twice as wide.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/tests/support/BoardFixtures.h"
#include "electrics/tests/support/CreepageCubeFixture.h"

namespace {

using namespace KestElectrics;
using KestElectricsTest::BoardRun;
using KestElectricsTest::BoardSpec;

BoardSpec patches_with_slots(std::vector<BoardSpec::Slot> slots) {
  BoardSpec s;
  s.patches = {{2.0, 6.0, 3.0, 7.0}, {10.0, 14.0, 3.0, 7.0}};
  s.slots = std::move(slots);
  return s;
}

double path_length(const ContextPath& p) {
  double sum = 0.0;
  for (const PathSegment& s : p.segments) sum += (s.end - s.start).length();
  return sum;
}

// A right-angle concave corner is cut by a chord of w from w / sqrt(2) before it to
// w / sqrt(2) past it: w (sqrt(2) - 1) shorter than creeping round it.
double corner_cut(double w) { return w * (std::sqrt(2.0) - 1.0); }

// Down a wall, across the floor of a slot `width` wide and up the far wall, against the two
// legs of w from k up the near wall to the middle of the floor and on to k up the far wall,
// k = sqrt(w^2 - width^2 / 4): what the slot bridge saves.
double slot_bridge_saving(double width, double w) {
  const double k = std::sqrt(w * w - 0.25 * width * width);
  return width + 2.0 * k - 2.0 * w;
}

TEST(CreepageGrooveBridge, SlotsNarrowerThanTheGrooveWidthAreBridged) {
  struct Case {
    std::string name;
    std::vector<BoardSpec::Slot> slots;
    double groove;
    double expected;  // < 0: no path
    double limit = 20.0;
  };
  const std::vector<Case> cases = {
      {"narrow slot bridged", {{7.75, 8.25, 1.0}}, 1.0, 4.0},
      // Both corners of the floor cut; the far wall is beyond the slot bridge's reach from
      // the first landing (0.5 - 0.25 / sqrt(2) > 0.25 / sqrt(2)).
      {"slot wider than the groove", {{7.75, 8.25, 1.0}}, 0.25, 6.0 - 2.0 * corner_cut(0.25)},
      {"slot exactly the groove width", {{7.75, 8.25, 1.0}}, 0.5, 4.0},
      {"two slots, both bridged", {{6.5, 7.0, 0.5}, {9.0, 9.5, 0.25}}, 1.0, 4.0},
      // The 0.3 slot bridged at the top; the 0.5 slot, at most 2 w wide, bridged at its floor.
      {"two slots, groove between their widths",
       {{6.5, 7.0, 0.5}, {9.0, 9.3, 0.25}},
       0.4,
       5.0 - slot_bridge_saving(0.5, 0.4)},
      {"flat board with a groove width", {}, 1.0, 4.0},
      // Only the bridge comes within the limit.
      {"limit below the path through the slot", {{7.75, 8.25, 1.0}}, 1.0, 4.0, 5.0},
      {"limit below the bridge", {{7.75, 8.25, 1.0}}, 1.0, -1.0, 3.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardRun board(patches_with_slots(c.slots));
    const ComputationResult r = board.run(0, 1, c.groove, c.limit);
    if (c.expected < 0.0) {
      EXPECT_TRUE(r.paths.empty());
      continue;
    }
    ASSERT_EQ(r.paths.size(), 1u);
    EXPECT_NEAR(r.paths[0].length, c.expected, 0.05);
    EXPECT_NEAR(path_length(r.paths[0]), r.paths[0].length, 1e-6);
    EXPECT_EQ(r.paths[0].groove_width, c.groove);
  }
}

// The target patch begins at the slot's far rim: the bridge reaches it there.
TEST(CreepageGrooveBridge, BridgeLandsOnAConductorRim) {
  struct Case {
    double groove;
    double expected;
  };
  // With w = 0.25 through the slot, both corners of its floor cut.
  for (const Case c : {Case{1.0, 2.25}, Case{0.25, 4.25 - 2.0 * corner_cut(0.25)}}) {
    SCOPED_TRACE(c.groove);
    BoardSpec spec;
    spec.patches = {{2.0, 6.0, 3.0, 7.0}, {8.25, 12.0, 3.0, 7.0}};
    spec.slots = {{7.75, 8.25, 1.0}};
    BoardRun board(spec);
    const ComputationResult r = board.run(0, 1, c.groove, 20.0);
    ASSERT_EQ(r.paths.size(), 1u);
    EXPECT_NEAR(r.paths[0].length, c.expected, 0.05);
    EXPECT_NEAR(path_length(r.paths[0]), r.paths[0].length, 1e-6);
  }
}

TEST(CreepageGrooveBridge, BridgedPathStaysOnTheTopLevel) {
  BoardRun board(patches_with_slots({{7.75, 8.25, 1.0}}));
  const ComputationResult r = board.run(1, 0, 1.0, 20.0);
  ASSERT_EQ(r.paths.size(), 1u);
  EXPECT_NEAR(r.paths[0].length, 4.0, 0.05);
  for (const PathSegment& s : r.paths[0].segments) {
    EXPECT_NEAR(s.start.z, 1.6, 1e-3);
    EXPECT_NEAR(s.end.z, 1.6, 1e-3);
  }
}

}  // namespace

namespace {

// A long board: the source patch ends at x = 6, the target patch begins `path` further on,
// and one slot 0.5 wide and 1.0 deep lies across the way, 1.0 from the source patch, in the
// middle or 1.0 before the target patch.
BoardSpec long_board(double path, double slot_start) {
  BoardSpec s;
  s.width = path + 12.0;
  s.patches = {{2.0, 6.0, 3.0, 7.0}, {6.0 + path, 10.0 + path, 3.0, 7.0}};
  s.slots = {{slot_start, slot_start + 0.5, 1.0}};
  return s;
}

// The slot is bridged straight over its top (the path keeps its length) however far it lies
// from the source, so both nets give the same length as the source.
TEST(CreepageGrooveBridge, SlotIsBridgedWhereverItLiesWhicheverNetIsTheSource) {
  struct Case {
    std::string name;
    double path;
    double slot_start;
  };
  std::vector<Case> cases;
  for (const double path : {10.0, 100.0, 300.0}) {
    const std::string length = std::to_string(static_cast<int>(path)) + " mm";
    cases.push_back({"near the source, " + length, path, 7.0});
    cases.push_back({"in the middle, " + length, path, 6.0 + 0.5 * path - 0.25});
    cases.push_back({"near the target, " + length, path, 6.0 + path - 1.5});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardRun board(long_board(c.path, c.slot_start));
    const ComputationResult forward = board.run(0, 1, 1.0, c.path + 5.0);
    const ComputationResult backward = board.run(1, 0, 1.0, c.path + 5.0);
    ASSERT_EQ(forward.paths.size(), 1u);
    ASSERT_EQ(backward.paths.size(), 1u);
    EXPECT_NEAR(forward.paths[0].length, c.path, 0.05);
    EXPECT_NEAR(backward.paths[0].length, c.path, 0.05);
    EXPECT_NEAR(forward.paths[0].length, backward.paths[0].length, 0.01);
  }
}

// The search of a GALOP-tagged pair past its limit bridges the far slot too.
TEST(CreepageGrooveBridge, GalopSearchBridgesAFarSlot) {
  BoardRun board(long_board(300.0, 304.5));
  for (const int source : {0, 1}) {
    SCOPED_TRACE(source);
    ComputationRequest r;
    r.pair = {source, 1 - source};
    r.groove_width = 1.0;
    r.required = r.limit = 5.0;
    r.galop_distance = 310.0;
    const ComputationPtr engine =
        create_creepage(board.mesh, board.scene, *board.domain,
                        std::make_unique<KestElectricsTest::AcceptAllPaths>(), *board.nets,
                        board.options, board.progress, nullptr, board.classes);
    const ComputationResult result = engine->run({r}, DistanceFactors{1, 1, 1, 1, 1, 1});
    ASSERT_EQ(result.paths.size(), 1u);
    EXPECT_NEAR(result.paths[0].length, 300.0, 0.05);
  }
}

}  // namespace
