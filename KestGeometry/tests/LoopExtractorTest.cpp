// Loop extraction after a merge: tracing into outer loops and holes, route mode, overlong loops
// and hole placement.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KestGeometry/src/Planar/PolygonOperator.h"

namespace {

using KestECAD::ContourRecord;
using KestECAD::PolygonOperator;
using Edge = PolygonOperator::Edge;
using Vec2 = KestMath::Vec2d;

// Checks how the edges left by a merge are sorted into outer loops and holes. Contours become
// linked edge loops through make_edges, one edge of a loop goes into the candidate set, and an
// extractor traces the loops from there. Winding decides the list: counter-clockwise loops are
// outers, clockwise ones are holes. Other tests hand over a merged polygon's holes with
// take_new_holes, trim the candidates by loop length, or place holes into regions on the operator
// itself.
ContourRecord contour(std::vector<Vec2> pts) {
  ContourRecord c;
  // The first point is repeated to close the contour, so four corners give five points and five
  // tags. pts must not be empty.
  pts.push_back(pts.front());
  c.points = pts;
  c.segment_tags.assign(pts.size(), {0, 0});
  return c;
}

// Clockwise input; a positive polygon turns it counter-clockwise, a negative one keeps it.
ContourRecord square_cw(double x0, double y0, double x1, double y1) {
  return contour({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
}

// An L-shaped outline whose first traced vertex is not its lowest one.
ContourRecord l_shape_cw() { return contour({{0, 3}, {1, 3}, {1, 1}, {3, 1}, {3, 0}, {0, 0}}); }

// The operator holds the edges and the candidate set only points at them, so the two are kept
// together.
struct Loops {
  PolygonOperator op;
  PolygonOperator::CandidateSet candidates;

  // start walks the candidate along the loop: 2 hands over the third edge, so a trace can begin
  // away from the first one.
  Edge* add(const ContourRecord& c, bool clockwise, int start = 0) {
    Edge* first = op.make_edges(c, {}, clockwise);
    for (int i = 0; i < start; ++i) first = first->next;
    candidates.insert(first);
    return first;
  }
};

TEST(LoopExtractor, SortsTracedLoopsByOrientation) {
  Loops l;
  Edge* big = l.add(square_cw(0, 0, 10, 10), false);
  Edge* hole = l.add(square_cw(2, 2, 3, 3), true);
  Edge* ell = l.add(l_shape_cw(), false, 2);
  l.candidates.insert(big->next);  // a second candidate of a traced loop is skipped
  PolygonOperator::StandardLoopExtractor x(&l.op, l.candidates);
  // The pointers must be the candidates themselves: ell is the third edge of its loop and comes
  // back as such.
  EXPECT_EQ(x.outers, (std::vector<Edge*>{big, ell}));
  ASSERT_EQ(x.holes.size(), 1u);
  EXPECT_EQ(x.holes.front(), hole);
  EXPECT_EQ(x.skipped_outer(), -1);
  for (const Edge& e : l.op.edges) EXPECT_TRUE(e.consumed);
}

TEST(LoopExtractor, RouteModeSkipsSmallestOuter) {
  // The outers have areas 16, 1 and 4, so index 1 is the smallest. It is skipped with 0 or 2 dead
  // regions; with 3, as many as there are outers, the answer is -1 for none.
  struct Case {
    int dead_regions;
    int skipped;
  } cases[] = {{0, 1}, {2, 1}, {3, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dead_regions));
    Loops l;
    l.add(square_cw(0, 0, 4, 4), false);
    l.add(square_cw(5, 0, 6, 1), false);
    l.add(square_cw(7, 0, 9, 2), false);
    l.add(square_cw(1, 1, 2, 2), true);
    PolygonOperator::RouteModeLoopExtractorFactory factory;
    auto x = factory.create(&l.op, l.candidates);
    x->dead_regions = c.dead_regions;
    EXPECT_EQ(x->outers.size(), 3u);
    EXPECT_EQ(x->skipped_outer(), c.skipped);
    // Route mode ignores the merged polygon's holes.
    PolygonOperator::Region added(l.op.edges.front().next);
    added.holes.push_back({&l.op.edges.back(), {}});
    const std::size_t holes = x->holes.size();
    x->take_new_holes(added, false);
    EXPECT_EQ(x->holes.size(), holes);
  }
}

// For a negative polygon the windings swap, so its intact hole is counter-clockwise and lands in
// outers. The extractor gets no candidates, so whatever it lists came from take_new_holes.
TEST(LoopExtractor, StandardTakesIntactNewHoles) {
  for (bool negative : {false, true}) {
    SCOPED_TRACE(negative ? "negative" : "positive");
    PolygonOperator op;
    PolygonOperator::Region added(op.make_edges(square_cw(0, 0, 10, 10), {}, negative));
    Edge* intact = op.make_edges(square_cw(1, 1, 2, 2), {}, !negative);
    Edge* eaten = op.make_edges(square_cw(4, 4, 5, 5), {}, !negative);
    added.add_hole(intact);
    added.add_hole(eaten);
    // The mark sits on the edge after the stored one, so looking at the stored edge alone would
    // take this hole for intact.
    eaten->next->consumed = true;
    PolygonOperator::StandardLoopExtractorFactory factory;
    auto x = factory.create(&op, {});
    x->take_new_holes(added, negative);
    if (negative) {
      EXPECT_EQ(x->outers, std::vector<Edge*>{intact});
      EXPECT_TRUE(x->holes.empty());
    } else {
      EXPECT_EQ(x->holes, std::list<Edge*>{intact});
      EXPECT_TRUE(x->outers.empty());
    }
  }
}

TEST(LoopExtractor, DropOverlongLoops) {
  // The limit is inclusive: at 3 the triangle stays and the square goes, at 4 both stay.
  struct Case {
    long limit;
    std::size_t kept;
  } cases[] = {{3, 1}, {4, 2}, {100, 2}};
  for (const Case& c : cases) {
    Loops l;
    l.add(square_cw(0, 0, 1, 1), false);  // four edges
    l.add(contour({{5, 5}, {6, 5}, {5, 6}}), false);  // three edges
    PolygonOperator::drop_overlong_loops(l.candidates, c.limit);
    EXPECT_EQ(l.candidates.size(), c.kept) << c.limit;
  }
}

// The inner hole lies in both regions and must go to the one of area 16, not the one of area 100.
TEST(LoopExtractor, AssignHoleToSmallestContainingRegion) {
  PolygonOperator op(KestMath::BoundingBox2D{0, 0, 20, 20});
  op.regions.emplace_back(op.make_edges(square_cw(0, 0, 10, 10), {}, false));
  op.regions.emplace_back(op.make_edges(square_cw(2, 2, 6, 6), {}, false));
  Edge* inner = op.make_edges(square_cw(3, 3, 4, 4), {}, true);
  Edge* outer_only = op.make_edges(square_cw(7, 7, 8, 8), {}, true);
  Edge* nowhere = op.make_edges(square_cw(15, 15, 16, 16), {}, true);
  EXPECT_TRUE(op.assign_hole(inner));
  EXPECT_TRUE(op.assign_hole(outer_only));
  EXPECT_FALSE(op.assign_hole(nowhere));
  EXPECT_EQ(op.regions.back().holes.size(), 1u);
  EXPECT_EQ(op.regions.back().holes.front().loop, inner);
  EXPECT_EQ(op.regions.front().holes.size(), 1u);
  EXPECT_EQ(op.regions.front().holes.front().loop, outer_only);
  EXPECT_EQ(op.next_group, 2);  // only placed holes enter the grid
}

}  // namespace
