/*
 * Checks the bucket index of boxes against plain scans over the same boxes, for point queries, box
 * queries and the one-sided rejection of segments. expectSuperset makes the comparison for points,
 * first on hand-made cases and then on random boxes, while the box queries bring their own meeting
 * test. Builds are repeated with several perSide values, because the division into buckets must
 * not change which boxes are found. The random generators have fixed seeds, so the data stays the
 * same from run to run of one build.
 */
#include "electrics/src/Clearance/BoxBuckets.h"
#include "foundation/math/BoundingBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using KestElectrics::BoxBuckets;
using V = KestMath::Vec3d;

// Closed on all six sides: the point (1, 0.5, 0.5) is held by both a box ending at x = 1 and one
// starting there. An inverted box or a NaN coordinate fails a comparison and gives false.
bool holds(const BoxBuckets::Box& b, const V& p) {
  return b.lo.x <= p.x && p.x <= b.hi.x && b.lo.y <= p.y && p.y <= b.hi.y && b.lo.z <= p.z &&
         p.z <= b.hi.z;
}

// The candidates must contain every box holding p, ascending and without repeats; `holding`
// must answer exactly the holding boxes, ascending.
void expectSuperset(const std::vector<BoxBuckets::Box>& boxes, const BoxBuckets& index, const V& p) {
  std::vector<std::uint32_t> got;
  index.candidates(p, got);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  // In ascending order repeats would stand side by side, so looking at neighbours is enough.
  EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());
  std::vector<std::uint32_t> exact;
  for (const BoxBuckets::Box& b : boxes) {
    if (holds(b, p)) {
      exact.push_back(b.id);
      // Only this direction is required of the candidates; extra ids are allowed. The binary
      // search depends on the order checked above.
      EXPECT_TRUE(std::binary_search(got.begin(), got.end(), b.id))
          << "box " << b.id << " at " << p.x << " " << p.y << " " << p.z;
    }
  }
  // Boxes may be handed in with ids out of order, such as 7, 0, 3, while the answer is expected
  // ascending.
  std::sort(exact.begin(), exact.end());
  // The stale entry shows that holding replaces the contents of its output instead of appending to
  // them.
  std::vector<std::uint32_t> held{99};
  index.holding(p, held);
  EXPECT_EQ(held, exact) << "at " << p.x << " " << p.y << " " << p.z;
}

TEST(BoxBuckets, PointQueriesFindEveryHoldingBoxInIdOrder) {
  struct Case {
    const char* name;
    std::vector<BoxBuckets::Box> boxes;
    std::vector<V> points;
    std::size_t held;  // boxes the buckets keep
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In the third case the inverted box 0 and the NaN box 1 are dropped by build, which leaves a
  // size of 1. The first point of the first case, (1, 1, 1), lies on the boundary of all three
  // boxes, so all three ids must come back.
  const std::vector<Case> cases = {
      {"touching unit boxes, points on shared faces and corners",
       {{0, V(0, 0, 0), V(1, 1, 1)}, {1, V(1, 0, 0), V(2, 1, 1)}, {2, V(0, 1, 0), V(1, 2, 1)}},
       {V(1, 1, 1), V(1, 0.5, 0.5), V(0, 0, 0), V(2, 2, 1), V(0.5, 1, 0)},
       3},
      {"one large box over many small ones, handed in out of order",
       {{7, V(0.5, 0.5, 0), V(1.5, 1.5, 1)}, {0, V(-100, -100, -1), V(100, 100, 1)},
        {3, V(10, 10, 0), V(11, 11, 1)}},
       {V(1, 1, 0.5), V(10.5, 10.5, 0.5), V(-99, 99, 0), V(50, 50, 1)},
       3},
      {"inverted and NaN boxes are never answered",
       {{0, V(1, 1, 1), V(0, 0, 0)}, {1, V(nan, 0, 0), V(1, 1, 1)}, {2, V(0, 0, 0), V(1, 1, 1)}},
       {V(0.5, 0.5, 0.5), V(nan, 0.5, 0.5)},
       1},
      {"points far outside every box",
       {{0, V(0, 0, 0), V(1, 1, 1)}, {1, V(3, 3, 3), V(4, 4, 4)}},
       {V(-1e9, 0, 0), V(1e9, 1e9, 1e9), V(2, 2, 2)},
       2},
      {"flat boxes of zero thickness", {{0, V(0, 0, 0), V(5, 5, 0)}, {1, V(0, 0, 0), V(0, 5, 5)}},
       {V(2, 2, 0), V(0, 2, 2), V(0, 0, 0)},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int perSide : {1, 2, 3}) {
      BoxBuckets index;
      index.build(c.boxes, perSide);
      EXPECT_EQ(index.size(), c.held);
      for (const V& p : c.points) expectSuperset(c.boxes, index, p);
    }
  }
  BoxBuckets index;
  index.build({{0, V(1, 1, 1), V(0, 0, 0)}});
  EXPECT_TRUE(index.empty());
  EXPECT_EQ(index.size(), 0u);
  // Old contents must be cleared on an empty index too, where a query has no buckets to visit.
  std::vector<std::uint32_t> got{5};
  index.candidates(V(0.5, 0.5, 0.5), got);
  EXPECT_TRUE(got.empty());
  got = {5};
  index.holding(V(0.5, 0.5, 0.5), got);
  EXPECT_TRUE(got.empty());
}

// `count` boxes with ids 0, 1, ... in a flat slab, sides up to `side`; every `every`th box
// stretched by `stretch` on each axis.
std::vector<BoxBuckets::Box> randomBoxes(unsigned seed, std::uint32_t count, double side, const V& stretch,
                                         std::uint32_t every) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> where(-50.0, 50.0), size(0.0, side);
  std::vector<BoxBuckets::Box> boxes;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Lower corners spread over -50 to 50 on x and y but only -5 to 5 on z, which makes the slab
    // flat.
    const V lo(where(random), where(random), where(random) * 0.1);
    const V k = i % every == 0 ? stretch : V(1, 1, 1);
    // The compiler may choose the order of the draws within an argument list, so one seed can give
    // other boxes elsewhere. The tests compare with a scan and do not count on particular boxes.
    boxes.push_back({i, lo, lo + V(size(random) * k.x, size(random) * k.y, size(random) * k.z)});
  }
  return boxes;
}

TEST(BoxBuckets, RandomBoxesAgreeWithAScan) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> where(-50.0, 50.0);
  const std::vector<BoxBuckets::Box> boxes = randomBoxes(7, 2000, 6.0, V(1, 1, 40), 50);
  // Buckets as wide as a typical box, and finer ones that the larger boxes cover many of.
  for (const int perSide : {1, 2, 3}) {
    SCOPED_TRACE(perSide);
    BoxBuckets index;
    index.build(boxes, perSide);
    for (int k = 0; k < 3000; ++k) {
      // Half of the points on box corners, where rounding decides.
      const BoxBuckets::Box& b = boxes[std::size_t(k) % boxes.size()];
      // Even k draws a free point, k % 4 == 1 takes a lower corner and k % 4 == 3 an upper one: k
      // = 5 gives the lo of box 5, k = 7 the hi of box 7. A corner lies on its own box's closed
      // boundary, so that box must be answered.
      const V p = k % 2 == 0 ? V(where(random), where(random), where(random) * 0.1)
                             : (k % 4 == 1 ? b.lo : b.hi);
      expectSuperset(boxes, index, p);
    }
  }
}

// A box query answers every box meeting the query box (touching faces included), ascending and
// each once; inverted and NaN query boxes answer nothing.
TEST(BoxBuckets, BoxQueriesFindEveryMeetingBoxInIdOrder) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> where(-50.0, 50.0), size(0.0, 4.0);
  // Every 40th box long enough to go to the shared list.
  const std::vector<BoxBuckets::Box> boxes = randomBoxes(5, 1500, 4.0, V(30, 1, 1), 40);
  const auto meets = [](const BoxBuckets::Box& b, const V& lo, const V& hi) {
    return b.lo.x <= hi.x && lo.x <= b.hi.x && b.lo.y <= hi.y && lo.y <= b.hi.y && b.lo.z <= hi.z &&
           lo.z <= b.hi.z;
  };
  for (const int perSide : {1, 3}) {
    SCOPED_TRACE(perSide);
    BoxBuckets index;
    index.build(boxes, perSide);
    for (int k = 0; k < 600; ++k) {
      // Queries of every size, some touching a box's face exactly, some beyond the grid.
      const BoxBuckets::Box& b = boxes[std::size_t(k * 7) % boxes.size()];
      V lo(where(random), where(random), where(random) * 0.1);
      // The factor k % 3 makes every third drawn query flat on x: k = 3 has width 0, k = 4 up to 4
      // and k = 5 up to 8.
      V hi = lo + V(size(random) * (k % 3), size(random), size(random) * 0.5);
      // The first branch starts the query at b's upper corner and the second ends it at b's lower
      // corner, so each meets b in exactly one point. The second also begins far below all boxes.
      if (k % 5 == 1) {
        lo = b.hi;
        hi = b.hi + V(1, 1, 1);
      } else if (k % 5 == 2) {
        lo = V(-1e6, -1e6, -1e6);
        hi = b.lo;
      }
      std::vector<std::uint32_t> got{99999};
      index.overlapping(lo, hi, got);
      EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
      EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());
      for (const BoxBuckets::Box& c : boxes) {
        if (meets(c, lo, hi)) EXPECT_TRUE(std::binary_search(got.begin(), got.end(), c.id)) << "box " << c.id;
      }
      // The visit without a stop calls on exactly those ids; it stops at the first true answer.
      std::vector<std::uint32_t> visited;
      EXPECT_FALSE(index.anyOverlapping(lo, hi, [&](std::uint32_t id) {
        visited.push_back(id);
        return false;
      }));
      // The visit is held to neither an order nor single calls per id, so both are evened out
      // before the comparison.
      std::sort(visited.begin(), visited.end());
      visited.erase(std::unique(visited.begin(), visited.end()), visited.end());
      EXPECT_EQ(visited, got);
      if (!got.empty()) {
        std::size_t calls = 0;
        // Stopping at the highest id means the visit must get that far, wherever it comes in the
        // visiting order, and must pass the true answer on.
        EXPECT_TRUE(index.anyOverlapping(lo, hi, [&](std::uint32_t id) {
          ++calls;
          return id == got.back();
        }));
        EXPECT_GE(calls, 1u);
      }
    }
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  BoxBuckets index;
  index.build(boxes);
  // One box is inverted on x (1 > 0), the other has a NaN corner. The callback accepts any id, so
  // a false result shows it was not called at all.
  for (const auto& [lo, hi] : {std::pair<V, V>{V(1, 1, 1), V(0, 2, 2)}, std::pair<V, V>{V(nan, 0, 0), V(1, 1, 1)}}) {
    std::vector<std::uint32_t> got{1};
    index.overlapping(lo, hi, got);
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(index.anyOverlapping(lo, hi, [](std::uint32_t) { return true; }));
  }
}

TEST(BoxBuckets, SegmentsBesideABoxMissIt) {
  // besideSegment must never pass over a segment that the box's segment test accepts; it does
  // pass over the segments wholly to one side.
  const BoxBuckets::Box box{0, V(0, 0, 0), V(1, 2, 3)};
  const double lower[3] = {0, 0, 0}, upper[3] = {1, 2, 3};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    V a, b;
    bool beside;
  };
  // Beside means strictly outside on a single axis: an end at x = 0 touches and is not beside, one
  // at -1e-12 is. The diagonal spans x from -1 to 2 and y from -1 to 2.5 at z = 1, overlapping the
  // box's range on each axis, so no axis separates it.
  const std::vector<Case> cases = {
      {"inside", V(0.5, 1, 1), V(0.6, 1, 2), false},
      {"crossing", V(-5, 1, 1), V(5, 1, 1), false},
      {"touching the lower face", V(-1, 1, 1), V(0, 1, 1), false},
      {"touching the upper corner", V(1, 2, 3), V(4, 5, 6), false},
      {"below on x", V(-2, 1, 1), V(-1e-12, 1, 1), true},
      {"above on y", V(0.5, 2.5, 1), V(0.5, 9, 1), true},
      {"above on z", V(0.5, 1, 3.0001), V(0.5, 1, 4), true},
      {"diagonal past a corner", V(2, -1, 1), V(-1, 2.5, 1), false},
      {"NaN end", V(nan, 1, 1), V(0.5, 1, 1), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(box.besideSegment(c.a, c.b), c.beside) << c.name;
    // The implication runs one way: a segment that is not beside the box may still miss it, so
    // nothing is asked of the segment test then.
    if (box.besideSegment(c.a, c.b)) {
      EXPECT_FALSE(KestMath::detail::segment_hits_box(lower, upper, c.a, c.b, 0.0)) << c.name;
    }
  }
  std::mt19937 random(11);
  // The range reaches past the box on both sides of each axis, so segments on either side and
  // across it can occur.
  std::uniform_real_distribution<double> where(-2.0, 5.0);
  for (int k = 0; k < 20000; ++k) {
    const V a(where(random), where(random), where(random)), b(where(random), where(random), where(random));
    if (box.besideSegment(a, b)) {
      EXPECT_FALSE(KestMath::detail::segment_hits_box(lower, upper, a, b, 0.0));
    }
  }
}

}  // namespace
