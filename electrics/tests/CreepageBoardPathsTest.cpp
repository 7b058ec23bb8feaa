// Whole creepage runs over insulating boards: fronts emitted from a conductor's rim, carried
// across faces and edges, arriving at the facing conductor and handed out as paths.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/tests/support/BoardFixtures.h"

namespace {

using namespace KestElectrics;
using KestElectricsTest::BoardRun;
using KestElectricsTest::BoardSpec;

double shortest(const ComputationResult& r) {
  double best = -1.0;
  for (const ContextPath& p : r.paths) {
    if (best < 0.0 || p.length < best) best = p.length;
  }
  return best;
}

// The path's own polyline length.
double polyline_length(const ContextPath& p) {
  double sum = 0.0;
  for (const PathSegment& s : p.segments) sum += (s.end - s.start).length();
  return sum;
}

struct BoardCase {
  std::string name;
  BoardSpec spec;
  double limit;
  double expected;  // < 0: no path
};

BoardSpec two_patches(std::vector<BoardSpec::Slot> slots = {}) {
  BoardSpec s;
  s.patches = {{2.0, 6.0, 3.0, 7.0}, {10.0, 14.0, 3.0, 7.0}};
  s.slots = std::move(slots);
  return s;
}

BoardSpec two_patches_at(const BoardSpec::Patch& a, const BoardSpec::Patch& b) {
  BoardSpec s;
  s.patches = {a, b};
  return s;
}

TEST(CreepageBoardPaths, DistanceBetweenFacingPatches) {
  const std::vector<BoardCase> cases = {
      {"flat top", two_patches(), 20.0, 4.0},
      {"slot between", two_patches({{7.75, 8.25, 1.0}}), 20.0, 6.0},
      {"shallow slot", two_patches({{7.0, 9.0, 0.3}}), 20.0, 4.6},
      {"two slots", two_patches({{6.5, 7.0, 0.5}, {9.0, 9.5, 0.25}}), 20.0, 5.5},
      {"corner to corner", two_patches_at({2, 6, 1, 3}, {10, 14, 6, 8}), 20.0, 5.0},
      {"corner to edge", two_patches_at({2, 6, 1, 3}, {10, 14, 2, 8}), 20.0, 4.0},
      {"patches almost touching", two_patches_at({2, 6, 3, 7}, {6.000001, 10, 3, 7}), 20.0,
       0.000001},
      // Arrivals within the resolution (0.4) beyond the limit still count.
      {"limit within the resolution", two_patches(), 3.9, 4.0},
      {"limit below the gap", two_patches(), 3.5, -1.0},
      {"limit below the slot path", two_patches({{7.75, 8.25, 1.0}}), 5.5, -1.0},
  };
  for (const BoardCase& c : cases) {
    SCOPED_TRACE(c.name);
    BoardRun board(c.spec);
    const ComputationResult r = board.run(0, 1, 0.0, c.limit);
    if (c.expected < 0.0) {
      EXPECT_TRUE(r.paths.empty());
      continue;
    }
    ASSERT_EQ(r.paths.size(), 1u);
    EXPECT_NEAR(r.paths[0].length, c.expected, 0.05);
    EXPECT_NEAR(polyline_length(r.paths[0]), r.paths[0].length, 1e-6);
    EXPECT_EQ(r.paths[0].groove_width, 0.0);
  }
}

TEST(CreepageBoardPaths, PathRunsFromSourceRimToTargetRim) {
  BoardRun board(two_patches());
  const ComputationResult r = board.run(0, 1, 0.0, 20.0);
  ASSERT_EQ(r.paths.size(), 1u);
  const std::vector<PathSegment>& s = r.paths[0].segments;
  ASSERT_FALSE(s.empty());
  EXPECT_NEAR(s.front().start.x, 6.0, 1e-9);
  EXPECT_NEAR(s.back().end.x, 10.0, 1e-9);
  EXPECT_NEAR(s.front().start.z, 1.6, 1e-9);
}

TEST(CreepageBoardPaths, RunsBothWaysAlike) {
  BoardRun board(two_patches({{7.75, 8.25, 1.0}}));
  EXPECT_NEAR(shortest(board.run(1, 0, 0.0, 20.0)), 6.0, 0.05);
}

}  // namespace

namespace {

// A third net without conductive faces whose virtual net covers the board's right side
// (x = 20): fronts reach it where they start on that side.
TEST(CreepageBoardPaths, SurfaceCoverReachedWhereFrontsStartOnIt) {
  BoardSpec spec;
  spec.patches = {{2, 6, 3, 7}};
  BoardRun board(spec);
  int side = -1;
  for (const auto& f : board.mesh.m_faces) {
    if (f.normal.x > 0.999) side = f.id;
  }
  ASSERT_GE(side, 0);
  ElectricNetVirtualNet cover;
  cover.type = VirtualNetType::SurfaceCover;
  cover.face = side;
  cover.points = {{20, 0, 0}, {20, 10, 0}, {20, 10, 1.6}, {20, 0, 1.6}};
  ElectricNet& net = board.nets->nets().emplace_back(ConductiveElementList{});
  net.set_type_flag(2);
  net.virtual_net_list().push_back(cover);
  const ComputationResult r = board.run(0, 1, 0.0, 20.0);
  ASSERT_EQ(r.paths.size(), 1u);
  EXPECT_NEAR(r.paths[0].length, 14.0, 0.05);
  EXPECT_NEAR(r.paths[0].segments.back().end.x, 20.0, 1e-9);
}

}  // namespace

namespace {

// Fronts that die beyond the limit are counted for the path-point collector; with the target
// out of reach from the start no front is emitted at all.
TEST(CreepageBoardPaths, FrontsDyingBeyondTheLimitAreCounted) {
  struct Case {
    double limit;
    bool released;
  };
  for (const Case c : {Case{3.5, true}, Case{0.5, false}}) {
    SCOPED_TRACE(c.limit);
    BoardRun board(two_patches());
    auto engine = std::unique_ptr<CreepageImpl>(
        new CreepageImpl(board.mesh, board.scene, *board.domain, *board.nets, nullptr,
                         std::make_unique<CreepageConfigAdapterDummy>(&board.nets->nets()),
                         board.options, board.progress, nullptr, board.classes));
    ComputationRequest r;
    r.pair = {0, 1};
    r.groove_width = 0.0;
    r.limit = c.limit;
    r.required = c.limit;
    EXPECT_TRUE(engine->run({r}, DistanceFactors{1, 1, 1, 1, 1, 1}).paths.empty());
    EXPECT_EQ(engine->released_paths() > 0, c.released);
  }
}

}  // namespace

namespace {

// A pass-through patch between source and target: the target's path is traced back over it
// to the source rim.
TEST(CreepageBoardPaths, PathRunsOverAPassThroughPatch) {
  BoardSpec spec;
  spec.patches = {{2, 6, 3, 7}, {8, 9, 3, 7}, {11, 15, 3, 7}};
  BoardRun board(spec);
  board.nets->nets()[1].set_type_flag(4);
  const ComputationResult r = board.run(0, 2, 0.0, 20.0);
  ASSERT_EQ(r.paths.size(), 1u);
  EXPECT_NEAR(r.paths[0].length, 4.0, 0.05);
  ASSERT_FALSE(r.paths[0].segments.empty());
  EXPECT_NEAR(r.paths[0].segments.front().start.x, 6.0, 1e-6);
  EXPECT_NEAR(r.paths[0].segments.back().end.x, 11.0, 1e-6);
}

}  // namespace
