#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <vector>

#include "electrics/src/Creepage/Engine/RegionOfInterest.h"
#include "electrics/src/Creepage/Terminals/CreepageTerminal.h"

namespace {

using namespace KestElectrics;
using KestGeometry::Vec3;

constexpr double kMax = std::numeric_limits<double>::max();

// Terminals whose boxes are unit cubes with their low corners at the given x positions.
std::vector<CreepageTerminal> cubes_along_x(const std::vector<double>& xs) {
  std::vector<CreepageTerminal> terminals;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    terminals.emplace_back(static_cast<std::int32_t>(i), -1, 2);
    terminals.back().bounding_box().extend(Vec3(xs[i], 0, 0));
    terminals.back().bounding_box().extend(Vec3(xs[i] + 1, 1, 1));
  }
  return terminals;
}

TEST(ReachExpansion, HopsFromBoxToBox) {
  struct Case {
    const char* name;
    std::vector<double> xs;  // terminal i at x = xs[i]
    std::set<int> sources;
    std::set<int> intermediates;
    double budget;
    std::vector<ReachEntry> expected;
  };
  const Case cases[] = {
      {"no sources", {0, 4}, {}, {1}, 10, {}},
      // Source [0, 1], intermediate [4, 5] (gap 3), second intermediate [13, 14] (gap 8).
      {"second hop out of budget", {0, 4, 13}, {0}, {1, 2}, 10, {{0, 10}, {1, 7}}},
      {"second hop in budget", {0, 4, 11.5}, {0}, {1, 2}, 10, {{0, 10}, {1, 7}, {2, 0.5}}},
      {"reached in the first hop only once",
       {0, 2, 2.5},
       {0},
       {1, 2},
       5,
       {{0, 5}, {1, 4}, {2, 3.5}}},
      {"touching boxes with no budget",
       {0, 1, 0.5, 3},
       {0},
       {1, 2, 3},
       0,
       {{0, 0}, {1, 0}, {2, 0}}},
      {"sources in ascending order", {5, 0}, {1, 0}, {}, 2, {{0, 2}, {1, 2}}},
      // Intermediate 2 at [7, 8]: from source 0 ([6, 7], budget 10, gap 0) with 10 left, from
      // source 1 ([0, 1]) with 4 left; the better way in counts.
      {"best way in", {6, 0, 7}, {0, 1}, {2}, 10, {{0, 10}, {1, 10}, {2, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto terminals = cubes_along_x(c.xs);
    EXPECT_EQ(reach_expansion(terminals, c.sources, c.intermediates, c.budget), c.expected);
  }
}

// An intermediate reached from two frontier entries keeps the larger remaining budget:
// taking the smaller would shrink the region below what the sources can reach.
TEST(ReachExpansion, IntermediateKeepsTheLargestRemainingBudget) {
  // Sources at [0, 1] and [5, 6]; intermediate at [2, 3]: gaps 1 and 2, 9 or 8 left.
  const auto terminals = cubes_along_x({0, 5, 2});
  const std::vector<ReachEntry> r = reach_expansion(terminals, {0, 1}, {2}, 10);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[2], (ReachEntry{2, 9}));
}

TEST(ReachExpansion, EntityWithoutTerminalIsAnError) {
  const auto terminals = cubes_along_x({0});
  EXPECT_THROW(reach_expansion(terminals, {0}, {3}, 1), std::out_of_range);
  EXPECT_THROW(region_of_interest(terminals, {2}, {}, 1, Vec3(), Vec3()), std::out_of_range);
}

TEST(RegionOfInterest, GrownBoxesClippedToTheDomain) {
  const auto terminals = cubes_along_x({0, 4, 13});
  const Vec3 everywhere_low(-kMax, -kMax, -kMax);
  const Vec3 everywhere_high(kMax, kMax, kMax);
  {
    SCOPED_TRACE("source and one reached intermediate");
    const KestMath::BoundingBox b =
        region_of_interest(terminals, {0}, {1, 2}, 10, everywhere_low, everywhere_high);
    EXPECT_EQ(b.xmin, -10);
    EXPECT_EQ(b.xmax, 12);  // [4, 5] grown by 7
    EXPECT_EQ(b.ymin, -10);
    EXPECT_EQ(b.zmax, 11);
  }
  {
    SCOPED_TRACE("clipped");
    const KestMath::BoundingBox b =
        region_of_interest(terminals, {0}, {1, 2}, 10, Vec3(-1, -2, 0), Vec3(3, 4, 5));
    EXPECT_EQ(b.xmin, -1);
    EXPECT_EQ(b.xmax, 3);
    EXPECT_EQ(b.ymin, -2);
    EXPECT_EQ(b.ymax, 4);
    EXPECT_EQ(b.zmin, 0);
    EXPECT_EQ(b.zmax, 5);
  }
  {
    SCOPED_TRACE("no sources: empty even after the clip");
    const KestMath::BoundingBox b =
        region_of_interest(terminals, {}, {1}, 10, Vec3(-1, -1, -1), Vec3(1, 1, 1));
    EXPECT_EQ(b.xmin, kMax);
  }
}

}  // namespace
