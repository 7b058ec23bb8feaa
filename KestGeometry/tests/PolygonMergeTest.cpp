// Polygon operator merge: crossing resolution, union and subtraction, route mode, hole
// placement and the polygon lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/Planar/PolygonOperator.h"
#include "KestGeometry/tests/support/PolygonLoops.h"

namespace {

using KestECAD::ContourRecord;
using KestECAD::PolygonOperator;
using KestECAD::PolygonRecord;
using Edge = PolygonOperator::Edge;
using Vec2 = KestMath::Vec2d;
using KestGeometryTest::loop_of;
using KestGeometryTest::signed_area;

ContourRecord contour(std::vector<Vec2> pts, std::uint32_t tag = 7) {
  ContourRecord c;
  pts.push_back(pts.front());
  c.points = pts;
  c.segment_tags.assign(pts.size(), {1, 0});
  c.tag = tag;
  c.tag2 = tag + 1;
  return c;
}

// Clockwise, as the board builder delivers islands.
ContourRecord square_cw(double x0, double y0, double x1, double y1) {
  return contour({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
}

// The same square, clockwise from its top left corner.
ContourRecord square_cw_from_top(double x0, double y0, double x1, double y1) {
  return contour({{x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}});
}

// Net area of all regions: outer loops count positive, holes negative.
double total_area(const PolygonOperator& op) {
  double a = 0.0;
  for (const auto& r : op.regions) {
    a += signed_area(r.outer);
    for (const auto& h : r.holes) a += signed_area(h.loop);
  }
  return a;
}

// Keeps the contours alive for the polygon records that point at them.
struct Polygons {
  std::deque<ContourRecord> contours;
  std::vector<PolygonRecord> list;

  PolygonRecord& add(ContourRecord outer, bool negative = false,
                     std::vector<ContourRecord> holes = {}) {
    PolygonRecord p;
    p.outer = &contours.emplace_back(std::move(outer));
    for (ContourRecord& h : holes) p.holes.push_back(&contours.emplace_back(std::move(h)));
    p.negative = negative;
    return list.emplace_back(p);
  }
};

KestMath::BoundingBox2D board_box() { return {-10.0, -10.0, 20.0, 20.0}; }

// ---- crossing resolution ----

// The new square's loop with its crossings found and split against the operator's regions.
struct PendingMerge {
  PolygonOperator op;
  PolygonOperator::Region added;
  PolygonOperator::CrossingMap map;
  PolygonOperator::CandidateSet candidates;

  PendingMerge(const ContourRecord& existing, const ContourRecord& incoming, bool negative,
               std::int16_t kind = 0) {
    PolygonRecord p;
    p.outer = &existing;
    op.insert_polygon(p, {}, -1);
    PolygonOperator::LoopSource source;
    source.kind = kind;
    added.outer = op.make_edges(incoming, source, negative, &added.box);
    op.find_crossings_region(op.regions.front(), added, map);
    op.apply_splits(map);
  }
};

TEST(PolygonMergeResolve, TrivialAndCornerNodes) {
  const ContourRecord a = square_cw(0, 0, 2, 2);
  {
    PendingMerge same(a, square_cw(0, 0, 2, 2), false);
    ASSERT_EQ(same.map.nodes.size(), 4u);
    EXPECT_EQ(same.op.resolve_crossings(same.map, same.candidates, false), 1);
    EXPECT_TRUE(same.candidates.empty());
    EXPECT_EQ(loop_of(same.op.regions.front().outer).size(), 4u);
  }
  {
    PendingMerge apart(a, square_cw(5, 5, 6, 6), false);
    EXPECT_TRUE(apart.map.nodes.empty());
    EXPECT_EQ(apart.op.resolve_crossings(apart.map, apart.candidates, false), 0);
  }
  // Shared corner at (2, 2). A union leaves both loops alone. A subtracted loop that keeps
  // the other square outside its corner too (all four sides -1) consumes both outgoing edges;
  // a clockwise cut-out only drops its own loop and keeps the region's as a candidate.
  struct CornerCase {
    const char* name;
    bool negative;
    std::int16_t kind;
    bool new_out_consumed;
    bool old_out_consumed;
    std::size_t candidates;
  };
  for (const CornerCase& c : {CornerCase{"union", false, 0, false, false, 0},
                              CornerCase{"outside-facing cut", true, 2, true, true, 0},
                              CornerCase{"clockwise cut", true, 0, true, false, 1}}) {
    SCOPED_TRACE(c.name);
    PendingMerge corner(a, square_cw(2, 2, 3, 3), c.negative, c.kind);
    ASSERT_EQ(corner.map.nodes.size(), 1u);
    const auto& passes = corner.map.nodes.begin()->second;
    ASSERT_EQ(passes.size(), 2u);
    const auto& added = passes[0].from_new ? passes[0] : passes[1];
    const auto& old = passes[0].from_new ? passes[1] : passes[0];
    EXPECT_EQ(corner.op.resolve_crossings(corner.map, corner.candidates, c.negative), 0);
    EXPECT_EQ(added.out->consumed, c.new_out_consumed);
    EXPECT_EQ(old.out->consumed, c.old_out_consumed);
    EXPECT_EQ(corner.candidates.size(), c.candidates);
    if (c.candidates) {
      EXPECT_EQ(*corner.candidates.begin(), old.out);
    }
    EXPECT_EQ(added.in->next, added.out);
    EXPECT_EQ(old.in->next, old.out);
  }
}

TEST(PolygonMergeResolve, ProperCrossingRelinksOutgoingEdges) {
  PendingMerge m(square_cw(0, 0, 2, 2), square_cw(1, 1, 3, 3), false);
  ASSERT_EQ(m.map.nodes.size(), 2u);
  std::vector<PolygonOperator::Crossing> before;
  for (const auto& [v, passes] : m.map.nodes) {
    ASSERT_EQ(passes.size(), 2u);
    before.push_back(passes[0]);
    before.push_back(passes[1]);
  }
  EXPECT_EQ(m.op.resolve_crossings(m.map, m.candidates, false), 0);
  for (std::size_t i = 0; i < before.size(); i += 2) {
    EXPECT_EQ(before[i].in->next, before[i + 1].out);
    EXPECT_EQ(before[i + 1].in->next, before[i].out);
    // One incoming edge lies inside the other square and is consumed, the other is kept.
    EXPECT_NE(before[i].in->consumed, before[i + 1].in->consumed);
  }
  EXPECT_EQ(m.candidates.size(), 2u);
  for (const Edge* c : m.candidates) EXPECT_FALSE(c->consumed);
}

TEST(PolygonMergeResolve, DropCollectedLoopsNeedsWholeLoop) {
  PolygonOperator op;
  Edge* a = op.make_edges(square_cw(0, 0, 1, 1), {}, false);
  Edge* b = op.make_edges(square_cw(3, 0, 4, 1), {}, false);
  std::set<int> collected;
  for (const Edge* e : loop_of(a)) collected.insert(e->id);
  collected.insert(b->id);
  collected.insert(b->next->id);
  op.drop_collected_loops(collected);
  EXPECT_TRUE(collected.empty());
  for (const Edge* e : loop_of(a)) EXPECT_TRUE(e->consumed);
  for (const Edge* e : loop_of(b)) EXPECT_FALSE(e->consumed);
}

// ---- union and subtraction ----

TEST(PolygonMerge, FirstPolygonIsStoredUnmergedAndSetsTags) {
  for (const bool negative : {false, true}) {
    PolygonOperator op(board_box());
    Polygons p;
    p.add(square_cw(0, 0, 2, 2), negative).outer = &p.contours.front();
    p.contours.front().tag = 41;
    p.contours.front().tag2 = 42;
    EXPECT_EQ(op.add_polygon(p.list.front(), {}), 0);
    EXPECT_TRUE(op.has_content);
    EXPECT_EQ(op.tag(), 41u);
    EXPECT_EQ(op.tag2(), 42u);
    ASSERT_EQ(op.regions.size(), 1u);
  }
}

// Expected outcome of merging the polygons in order into an operator.
struct MergeCase {
  std::string name;
  std::vector<std::pair<ContourRecord, bool>> polygons;
  std::size_t regions;
  std::size_t holes;
  double area;
  std::size_t outer_vertices;  // of the first region; 0 skips the check
};

std::vector<MergeCase> merge_cases() {
  return {
      {"overlapping squares", {{square_cw(0, 0, 2, 2), false}, {square_cw(1, 1, 3, 3), false}},
       1, 0, 7.0, 8},
      {"cut-out inside",
       {{square_cw(0, 0, 2, 2), false},
        {square_cw(1, 1, 3, 3), false},
        {square_cw(0.2, 0.2, 0.8, 0.8), true}},
       1, 1, 7.0 - 0.36, 8},
      {"apart", {{square_cw(0, 0, 1, 1), false}, {square_cw(5, 5, 6, 6), false}}, 2, 0, 2.0, 4},
      {"corner touch", {{square_cw(0, 0, 1, 1), false}, {square_cw(1, 1, 2, 2), false}}, 2, 0,
       2.0, 4},
      {"inside", {{square_cw(0, 0, 4, 4), false}, {square_cw(1, 1, 2, 2), false}}, 1, 0, 16.0,
       4},
      {"same square twice", {{square_cw(0, 0, 2, 2), false}, {square_cw(0, 0, 2, 2), false}}, 1,
       0, 4.0, 4},
      {"side by side", {{square_cw(0, 0, 2, 2), false}, {square_cw(2, 0, 4, 2), false}}, 1, 0,
       8.0, 0},
      {"shared bottom run", {{square_cw(0, 0, 2, 2), false}, {square_cw(1, 0, 3, 1), false}},
       1, 0, 5.0, 0},
      {"shared run both ends", {{square_cw(0, 0, 4, 2), false}, {square_cw(1, 0, 2, 3), false}},
       1, 0, 9.0, 0},
      {"cut-out along a side", {{square_cw(0, 0, 4, 4), false}, {square_cw(1, 0, 2, 1), true}},
       1, 0, 15.0, 0},
      {"cut-out half off a side",
       {{square_cw(0, 0, 4, 4), false}, {square_cw(0, 1, 1, 2), true}}, 1, 0, 15.0, 0},
      {"cut-out at a corner", {{square_cw(0, 0, 1, 1), false}, {square_cw(1, 1, 2, 2), true}},
       1, 0, 1.0, 4},
      {"cut-out apart", {{square_cw(0, 0, 1, 1), false}, {square_cw(5, 5, 6, 6), true}}, 1, 0,
       1.0, 4},
      {"cut-out over a corner",
       {{square_cw(0, 0, 2, 2), false}, {square_cw(1, 1, 3, 3), true}}, 1, 0, 3.0, 6},
      {"cut-out splits a bar",
       {{square_cw(0, 0, 10, 2), false}, {square_cw(3, -1, 4, 3), true}}, 2, 0, 18.0, 0},
      {"cut-out covers all", {{square_cw(0, 0, 1, 1), false}, {square_cw(-1, -1, 2, 2), true}},
       0, 0, 0.0, 0},
      // Three loops meet at the corner (1, 2): the repeated square runs along its copy.
      {"square again beside a corner neighbour",
       {{square_cw_from_top(1, 2, 3, 4), false},
        {square_cw_from_top(0, 1, 1, 2), false},
        {square_cw_from_top(0, 1, 1, 2), false},
        {square_cw_from_top(0, 2, 1, 3), false}},
       1, 0, 6.0, 0},
      // The outer loop touches itself at (3, 2) around a unit gap, which the last square fills.
      {"square fills a gap pinched at a corner",
       {{square_cw_from_top(1, 2, 2, 4), false},
        {square_cw_from_top(1, 3, 3, 4), false},
        {square_cw_from_top(1, 0, 3, 2), false},
        {square_cw_from_top(3, 2, 5, 4), false},
        {square_cw_from_top(2, 2, 3, 3), false}},
       1, 0, 12.0, 0},
      // Two L-shaped regions touch at the corners (2, 1) and (1, 2) and close off the unit
      // gap (1, 1)-(2, 2); the last square runs only along their edges.
      {"square fills a gap closed by two corner contacts",
       {{contour({{0, 0}, {0, 2}, {1, 2}, {1, 1}, {2, 1}, {2, 0}}), false},
        {contour({{2, 1}, {2, 2}, {1, 2}, {1, 3}, {3, 3}, {3, 1}}), false},
        {square_cw_from_top(1, 1, 2, 2), false}},
       1, 0, 7.0, 0},
      // The union of the first two L-shapes touches itself at (3, 2) around the gap
      // (2, 1)-(3, 2); the third overlaps both and runs along the gap through that corner.
      {"L-shape runs through a pinched corner",
       {{contour({{3, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 3}, {3, 3}}), false},
        {contour({{0, 1}, {3, 1}, {3, 2}, {4, 2}, {4, 0}, {0, 0}}), false},
        {contour({{3, 2}, {2, 2}, {2, 3}, {4, 3}, {4, 1}, {3, 1}}), false}},
       1, 1, 9.0, 0},
      {"bars make a ring",
       {{square_cw(0, 0, 3, 1), false},
        {square_cw(0, 2, 3, 3), false},
        {square_cw(0, 0, 1, 3), false},
        {square_cw(2, 0, 3, 3), false}},
       1, 1, 8.0, 0},
  };
}

TEST(PolygonMerge, UnionAndSubtractionCases) {
  for (const bool grid : {true, false}) {
    for (const MergeCase& c : merge_cases()) {
      SCOPED_TRACE(c.name + (grid ? " with grid" : " without grid"));
      PolygonOperator op = grid ? PolygonOperator(board_box(), 1, 1) : PolygonOperator();
      if (!grid) op.set_tags(1, 1);
      Polygons p;
      for (const auto& [outer, negative] : c.polygons) p.add(outer, negative);
      ASSERT_EQ(op.add_polygons(p.list, 5, 0), 0);
      ASSERT_EQ(op.regions.size(), c.regions);
      std::size_t holes = 0;
      for (const auto& r : op.regions) {
        EXPECT_GT(signed_area(r.outer), 0.0);  // counter-clockwise
        for (const auto& h : r.holes) EXPECT_LT(signed_area(h.loop), 0.0);  // clockwise
        holes += r.holes.size();
      }
      EXPECT_EQ(holes, c.holes);
      EXPECT_NEAR(total_area(op), c.area, 1e-9);
      if (c.outer_vertices) {
        EXPECT_EQ(loop_of(op.regions.front().outer).size(), c.outer_vertices);
      }
    }
  }
}

TEST(PolygonMerge, UnionOfOverlappingSquaresHasEightCorners) {
  PolygonOperator op(board_box(), 1, 1);
  Polygons p;
  p.add(square_cw(0, 0, 2, 2));
  p.add(square_cw(1, 1, 3, 3));
  ASSERT_EQ(op.add_polygons(p.list, 0, 0), 0);
  ASSERT_EQ(op.regions.size(), 1u);
  const auto loop = loop_of(op.regions.front().outer);
  std::set<std::pair<double, double>> corners;
  for (const Edge* e : loop) corners.insert({e->start_point().x, e->start_point().y});
  const std::set<std::pair<double, double>> expected{{0, 0}, {2, 0}, {2, 1}, {3, 1},
                                                     {3, 3}, {1, 3}, {1, 2}, {0, 2}};
  EXPECT_EQ(corners, expected);
  for (const Edge* e : loop) {
    EXPECT_FALSE(e->consumed);
    EXPECT_EQ(e->next->prev, e);
  }
}

TEST(PolygonMerge, CutOutRingLeavesIslandInside) {
  PolygonOperator op(board_box(), 1, 1);
  Polygons p;
  p.add(square_cw(0, 0, 10, 10));
  // Ring: cut-out (2,2)-(8,8) whose own hole (4,4)-(6,6) stays as an island.
  p.add(square_cw(2, 2, 8, 8), true, {contour({{4, 4}, {6, 4}, {6, 6}, {4, 6}})});
  ASSERT_EQ(op.add_polygons(p.list, 0, 0), 0);
  ASSERT_EQ(op.regions.size(), 2u);
  EXPECT_EQ(op.regions.front().holes.size(), 1u);
  EXPECT_NEAR(signed_area(op.regions.back().outer), 4.0, 1e-12);
  EXPECT_NEAR(total_area(op), 100.0 - 36.0 + 4.0, 1e-9);
}

TEST(PolygonMerge, HoleFilledByIdenticalSquare) {
  PolygonOperator op(board_box(), 1, 1);
  Polygons p;
  p.add(square_cw(0, 0, 4, 4), false, {contour({{1, 1}, {3, 1}, {3, 3}, {1, 3}})});
  p.add(square_cw(1, 1, 3, 3));
  ASSERT_EQ(op.add_polygons(p.list, 0, 0), 0);
  ASSERT_EQ(op.regions.size(), 1u);
  EXPECT_TRUE(op.regions.front().holes.empty());
  EXPECT_NEAR(total_area(op), 16.0, 1e-9);
}

TEST(PolygonMerge, HolesOfReplacedRegionMoveToNewRegion) {
  PolygonOperator op(board_box(), 1, 1);
  Polygons p;
  p.add(square_cw(0, 0, 4, 4), false, {contour({{1, 1}, {2, 1}, {2, 2}, {1, 2}})});
  p.add(square_cw(3, 3, 6, 6));
  ASSERT_EQ(op.add_polygons(p.list, 0, 0), 0);
  ASSERT_EQ(op.regions.size(), 1u);
  ASSERT_EQ(op.regions.front().holes.size(), 1u);
  EXPECT_NEAR(total_area(op), 16.0 + 9.0 - 1.0 - 1.0, 1e-9);
}

TEST(PolygonMerge, HoleOutsideEveryRegionFailsTheMerge) {
  PolygonOperator op(board_box(), 1, 1);
  Polygons p;
  // An L whose box holds the square (2,2)-(3,3) although its loop does not.
  p.add(contour({{0, 0}, {0, 4}, {1, 4}, {1, 1}, {4, 1}, {4, 0}}));
  ASSERT_EQ(op.add_polygons(p.list, 0, 0), 0);
  ASSERT_EQ(op.regions.size(), 1u);
  const ContourRecord stray = square_cw(2, 2, 3, 3);
  Edge* hole = op.make_edges(stray, {}, true);
  op.register_loop(hole);
  op.regions.front().add_hole(hole);
  // Subtracting exactly that square sends the hole to be placed again, and no region takes it.
  Polygons cut;
  cut.add(square_cw(2, 2, 3, 3), true);
  EXPECT_EQ(op.add_polygon(cut.list.front(), {}), -1);
}

TEST(PolygonMerge, AbandonedCrossingSearchFailsTheMerge) {
  PolygonOperator op(board_box(), 1, 1);
  Polygons p;
  p.add(square_cw(0, 0, 2, 2));
  ASSERT_EQ(op.add_polygons(p.list, 0, 0), 0);
  // A polygon of more corners than the search walks before it gives up.
  std::vector<Vec2> pts;
  const int n = static_cast<int>(PolygonOperator::kStepLimit) + 8;
  pts.reserve(n);
  for (int i = 0; i < n; ++i) {
    const double a = -2.0 * 3.141592653589793 * i / n;
    pts.push_back({1.0 + 0.5 * std::cos(a), 1.0 + 0.5 * std::sin(a)});
  }
  Polygons big;
  big.add(contour(pts));
  testing::internal::CaptureStderr();
  EXPECT_EQ(op.add_polygon(big.list.front(), {}), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ENDLESS LOOP"), std::string::npos);
}

// Cut-out contours of kind 2 arrive counter-clockwise and are reversed like islands.
TEST(PolygonMerge, RouteModeSkipsSmallerOuterLoop) {
  struct Case {
    bool route_off;
    std::int16_t kind;
    std::size_t regions;
  };
  for (const Case& c : {Case{false, 2, 1}, Case{true, 2, 2}, Case{false, 0, 2}}) {
    SCOPED_TRACE(std::to_string(c.kind) + (c.route_off ? " route mode off" : ""));
    PolygonOperator op(board_box(), 1, 1);
    if (c.route_off) op.disable_route_mode();
    Polygons bar;
    bar.add(square_cw(0, 0, 10, 2));
    ASSERT_EQ(op.add_polygons(bar.list, 0, 0), 0);
    Polygons cut;
    cut.add(c.kind == 2 ? contour({{3, -1}, {4, -1}, {4, 3}, {3, 3}}) : square_cw(3, -1, 4, 3),
            true);
    ASSERT_EQ(op.add_polygons(cut.list, 0, c.kind), 0);
    ASSERT_EQ(op.regions.size(), c.regions);
    if (c.regions == 1) {
      EXPECT_NEAR(op.regions.front().box.xmin, 4.0, 1e-12);  // the wider piece stays
      EXPECT_NEAR(total_area(op), 12.0, 1e-9);
    } else {
      EXPECT_NEAR(total_area(op), 18.0, 1e-9);
    }
  }
}

TEST(PolygonMerge, AddPolygonsStopsAtFirstFailure) {
  PolygonOperator op(board_box(), 1, 1);
  Polygons p;
  p.add(contour({{0, 0}, {0, 4}, {1, 4}, {1, 1}, {4, 1}, {4, 0}}));
  ASSERT_EQ(op.add_polygons(p.list, 0, 0), 0);
  Edge* hole = op.make_edges(square_cw(2, 2, 3, 3), {}, true);
  op.register_loop(hole);
  op.regions.front().add_hole(hole);
  Polygons more;
  more.add(square_cw(2, 2, 3, 3), true);
  more.add(square_cw(8, 8, 9, 9));
  EXPECT_EQ(op.add_polygons(more.list, 0, 0), -1);
  for (const auto& r : op.regions) EXPECT_LT(r.box.xmax, 8.0);  // the second was not merged
}

}  // namespace

namespace {

// The last polygon covers the hole that the first three enclose; the region it merges with
// has its outer loop starting at a crossing node, and its hole must still be classified.
TEST(PolygonMerge, HoleCoveredWhenOuterStartsAtNode) {
  for (const bool grid : {false, true}) {
    PolygonOperator op = grid ? PolygonOperator(board_box()) : PolygonOperator();
    Polygons p;
    p.add(contour({{4.5, 1}, {4.5, 0}, {0, 0}}));
    p.add(contour({{7.5, 7.5}, {1, 0}, {0.5, 0}}));
    p.add(contour({{4.5, 7}, {4.5, 0}, {1, 3}}));
    ASSERT_EQ(op.add_polygons(p.list, 0, 0), 0);
    ASSERT_EQ(op.regions.size(), 1u);
    Polygons cover;
    cover.add(contour({{0, 7}, {7.5, 7.5}, {4.5, 0}, {1, 0}}));
    ASSERT_EQ(op.add_polygons(cover.list, 0, 0), 0);
    ASSERT_EQ(op.regions.size(), 1u);
    EXPECT_TRUE(op.regions.front().holes.empty());
    EXPECT_GE(total_area(op), 39.625);
  }
}

}  // namespace

namespace {

// Three passes through one corner (0, 0): each loop runs prev -> (0, 0) -> next.
struct ThreePassNode {
  PolygonOperator op;
  std::deque<ContourRecord> contours;

  PolygonOperator::Crossing pass(Vec2 prev, Vec2 next, bool from_new) {
    ContourRecord& c = contours.emplace_back(contour({prev, {0, 0}, next}));
    Edge* in = op.make_edges(c, {}, true);  // kept in input order: prev -> corner -> next
    return {in, in->next, from_new};
  }
};

TEST(PolygonMergeResolve, ReduceCrossingsOfThreePasses) {
  // The new pass comes from (2, 0) and leaves towards (-2, 0).
  struct Case {
    const char* name;
    Vec2 other_prev, other_next;
    bool changed, ok;
  };
  for (const Case& c : {
           // A reflex corner that holds (2, 0) too: two passes see the new pass's incoming side.
           Case{"two see the incoming side", {-1, 1}, {-1, -1}, false, false},
           // A corner pointing to +y sees neither end: the node reduces to the first corner.
           Case{"one sees the incoming side", {-1, 2}, {1, 2}, true, true},
       }) {
    SCOPED_TRACE(c.name);
    ThreePassNode node;
    const auto first = node.pass({1, 1}, {1, -1}, false);  // corner opening to +x
    const auto second = node.pass(c.other_prev, c.other_next, false);
    const auto added = node.pass({2, 0}, {-2, 0}, true);
    std::vector<PolygonOperator::Crossing> list{first, second, added};
    const auto [changed, ok] = PolygonOperator::reduce_crossings(list);
    EXPECT_EQ(ok, c.ok);
    if (!ok) continue;
    EXPECT_EQ(changed, c.changed);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].in, added.in);
    EXPECT_EQ(list[1].in, first.in);
  }
}

// One other corner sees where the new pass comes from, another where it goes: the two are
// relinked into one pass, and both pairs of links stay consistent.
TEST(PolygonMergeResolve, ReduceCrossingsJoinsTwoOtherPasses) {
  ThreePassNode node;
  const auto p = node.pass({1, 1}, {1, -1}, false);    // opens to +x, holds (2, 0)
  const auto s = node.pass({-1, -1}, {-1, 1}, false);  // opens to -x, holds (-2, 0)
  const auto added = node.pass({2, 0}, {-2, 0}, true);
  std::vector<PolygonOperator::Crossing> list{p, s, added};
  const auto [changed, ok] = PolygonOperator::reduce_crossings(list);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(changed);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].in, s.in);
  EXPECT_EQ(list[1].out, p.out);
  EXPECT_EQ(p.in->next, s.out);
  EXPECT_EQ(s.out->prev, p.in);
  EXPECT_EQ(s.in->next, p.out);
  EXPECT_EQ(p.out->prev, s.in);
}

}  // namespace

namespace {

// A triangle laid over a region whose outer loop touches itself at (6.5, 1.5) around a
// small hole: the merge must not store a result with less area than it started with. It
// either keeps the region or reports the merge as failed.
TEST(PolygonMerge, MergeThatWouldLoseAreaIsReported) {
  PolygonOperator op;
  Polygons p;
  p.add(contour({{0, 2}, {6.5, 1.5}, {0, 0}}));
  p.add(contour({{7, 3.5}, {6.5, 1.5}, {2.5, 3}}));
  p.add(contour({{4, 5}, {5.5, 0}, {0, 2}}));
  ASSERT_EQ(op.add_polygons(p.list, 0, 0), 0);
  ASSERT_EQ(op.regions.size(), 1u);
  const double before = total_area(op);
  Polygons over;
  over.add(contour({{2.5, 3}, {6.5, 1.5}, {0, 2}}));
  testing::internal::CaptureStderr();
  const int rc = op.add_polygons(over.list, 0, 0);
  const std::string err = testing::internal::GetCapturedStderr();
  if (rc == 0) {
    EXPECT_GE(total_area(op), before - 1e-6);
  } else {
    EXPECT_EQ(rc, -1);
    EXPECT_NE(err.find("POLYGON MERGE CHANGED THE AREA"), std::string::npos);
  }
}

}  // namespace

namespace {

// The regions a plain scan of the list finds for `box` (touching counts), in list order.
std::vector<const PolygonOperator::Region*> scan_near(const PolygonOperator& op,
                                                      const KestMath::BoundingBox2D& box) {
  std::vector<const PolygonOperator::Region*> out;
  for (const auto& r : op.regions)
    if (!(r.box.xmax < box.xmin || box.xmax < r.box.xmin || r.box.ymax < box.ymin ||
          box.ymax < r.box.ymin))
      out.push_back(&r);
  return out;
}

std::vector<const PolygonOperator::Region*> index_near(PolygonOperator& op,
                                                       const KestMath::BoundingBox2D& box) {
  std::vector<const PolygonOperator::Region*> out;
  for (auto it : op.regions_near(box)) out.push_back(&*it);
  return out;
}

// The region index answers what a scan of the region list answers, in the same order, after
// merges that join, split and drop regions, and after the list was changed from outside.
TEST(PolygonMerge, RegionIndexAgreesWithListScan) {
  for (const bool grid : {true, false}) {
    SCOPED_TRACE(grid ? "with grid" : "without grid");
    PolygonOperator op = grid ? PolygonOperator(board_box(), 1, 1) : PolygonOperator();
    if (!grid) op.set_tags(1, 1);
    Polygons p;
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) p.add(square_cw(2.0 * i, 2.0 * j, 2.0 * i + 1, 2.0 * j + 1));
    p.add(square_cw(0.5, 0.2, 8.5, 0.8));              // joins the bottom row
    p.add(square_cw(3, -1, 3.5, 12), true);            // splits it again, cuts a column
    p.add(square_cw(-5, -5, 1.5, 1.5));                // a large region over a corner
    p.add(square_cw(9.2, 9.2, 9.8, 9.8), true);        // a hole
    ASSERT_EQ(op.add_polygons(p.list, 0, 0), 0);
    const std::vector<KestMath::BoundingBox2D> boxes{
        {0, 0, 1, 1},      {1, 1, 2, 2},   {-9, -9, 30, 30}, {3.2, 0, 3.3, 12},
        {9.5, 9.5, 9.5, 9.5}, {20, 20, 21, 21}, {4, 4, 6.5, 4.5}};
    for (const auto& b : boxes) EXPECT_EQ(index_near(op, b), scan_near(op, b));
    // A region stored from outside is found after the index catches up.
    ContourRecord extra = square_cw(15, 15, 16, 16);
    op.regions.emplace_back(op.make_edges(extra, {}, false));
    for (const auto& b : boxes) EXPECT_EQ(index_near(op, b), scan_near(op, b));
    EXPECT_EQ(index_near(op, {15.5, 15.5, 15.5, 15.5}).size(), 1u);
  }
}

// Pads of 1 x 1 on a 3 mm pitch in one corner of a large board, every second one joined to
// its left neighbour by a track over both, every 40th with a cut-out in its middle: the fixed
// cells of the grid fill up and it is refined while the layer is merged. The regions are
// those of the merge without a grid.
TEST(PolygonMerge, CrowdedGridIsRefinedAndMergesAlike) {
  Polygons p;
  const int per_row = 110;
  for (int k = 0; k < 12000; ++k) {
    const double x = 3.0 * (k % per_row), y = 3.0 * (k / per_row);
    p.add(square_cw(x, y, x + 1.0, y + 1.0));
    if (k % 2 == 1 && k % per_row != 0) p.add(square_cw(x - 2.5, y + 0.3, x + 0.5, y + 0.7));
    if (k % 40 == 0) p.add(square_cw(x + 0.4, y + 0.4, x + 0.6, y + 0.6), true);
  }
  struct Shape {
    double x0, y0, x1, y1;
    std::size_t edges;
    std::size_t holes;
    auto operator<=>(const Shape&) const = default;
  };
  const auto shapes = [](const PolygonOperator& op) {
    std::vector<Shape> out;
    for (const auto& r : op.regions) {
      out.push_back({r.box.xmin, r.box.ymin, r.box.xmax, r.box.ymax, loop_of(r.outer).size(),
                     r.holes.size()});
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  PolygonOperator gridded({-10.0, -10.0, 1200.0, 1200.0}, 1, 1);
  const std::uint32_t columns = gridded.grid.nx;
  ASSERT_EQ(gridded.add_polygons(p.list, 0, 0), 0);
  EXPECT_GE(gridded.grid.nx, 4 * columns);
  PolygonOperator plain;
  plain.set_tags(1, 1);
  ASSERT_EQ(plain.add_polygons(p.list, 0, 0), 0);
  EXPECT_EQ(gridded.regions.size(), 6000u);
  EXPECT_EQ(shapes(gridded), shapes(plain));
  EXPECT_NEAR(total_area(gridded), total_area(plain), 1e-6);
  // Every pad; of every track (3 x 0.4) the 2 x 0.4 between its pads; less the cut-outs,
  // 0.2 x 0.2 of which the next track fills 0.1 x 0.2.
  const double tracks = 110 / 2 * (12000 / 110) + (12000 % 110) / 2;
  EXPECT_NEAR(total_area(gridded), 12000.0 + tracks * 0.8 - 300 * 0.02, 1e-6);
}

}  // namespace

namespace {

// Three L-shapes (clockwise, as islands arrive) whose last one overlaps the union of the
// first two along runs where both lie on the same side. The merge must store the right area
// with counter-clockwise outer and clockwise hole loops, or report the failure.
//  - The third overlaps the first in the unit cell (2, 1)-(3, 2) and runs along its side
//    x = 3: the traced outer loop went round that cell a second time (area 12, not 11).
//  - The union of the first two touches itself at (3, 2) around the gap (2, 1)-(3, 2); the
//    third overlaps both and runs along that gap: the left-over edges were traced as a hole
//    of positive area over two segments twice (area 11, not 9).
TEST(PolygonMerge, SameSideSharedRunsStoreTheRightAreaOrFail) {
  struct Case {
    const char* name;
    std::vector<std::vector<Vec2>> contours;
    double area;
  };
  const Case cases[] = {
      {"loop over an edge twice",
       {{{3, 1}, {4, 1}, {4, 0}, {2, 0}, {2, 2}, {3, 2}},
        {{2, 3}, {2, 4}, {4, 4}, {4, 2}, {3, 2}, {3, 3}},
        {{3, 1}, {0, 1}, {0, 3}, {4, 3}, {4, 2}, {3, 2}}},
       11.0},
      {"gap pinched at a corner",
       {{{3, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 3}, {3, 3}},
        {{0, 1}, {3, 1}, {3, 2}, {4, 2}, {4, 0}, {0, 0}},
        {{3, 2}, {2, 2}, {2, 3}, {4, 3}, {4, 1}, {3, 1}}},
       9.0},
  };
  for (const Case& c : cases) {
    for (const bool grid : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (grid ? " with grid" : " without grid"));
      PolygonOperator op = grid ? PolygonOperator(board_box(), 1, 1) : PolygonOperator();
      if (!grid) op.set_tags(1, 1);
      Polygons p;
      for (const auto& pts : c.contours) p.add(contour(pts));
      testing::internal::CaptureStderr();
      const int rc = op.add_polygons(p.list, 0, 0);
      const std::string err = testing::internal::GetCapturedStderr();
      if (rc == 0) {
        EXPECT_NEAR(total_area(op), c.area, 1e-9);
        for (const auto& r : op.regions) {
          EXPECT_GT(signed_area(r.outer), 0.0);
          for (const auto& h : r.holes) EXPECT_LT(signed_area(h.loop), 0.0);
        }
      } else {
        EXPECT_EQ(rc, -1);
        EXPECT_NE(err.find("POLYGON MERGE"), std::string::npos);
      }
    }
  }
}

}  // namespace

namespace {

// Unions of three L-shapes (2 by 2 cells less one, clockwise, from a random corner) on a
// 5 by 5 grid, so that shared runs, pinched corners and overlaps are frequent. Every union
// succeeds with the area of the cells covered.
TEST(PolygonMerge, RandomLShapeUnionsMatchCoveredCells) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 1500; ++trial) {
    bool cells[5][5] = {};
    Polygons p;
    for (int k = 0; k < 3; ++k) {
      const int x0 = static_cast<int>(rng() % 4), y0 = static_cast<int>(rng() % 4);
      const int cx = static_cast<int>(rng() % 2), cy = static_cast<int>(rng() % 2);
      const double xa = x0, ya = y0, xm = x0 + 1, ym = y0 + 1, xb = x0 + 2, yb = y0 + 2;
      // Counter-clockwise round the L without the cell (x0 + cx, y0 + cy).
      std::vector<Vec2> pts;
      if (cx == 0 && cy == 0) pts = {{xm, ya}, {xb, ya}, {xb, yb}, {xa, yb}, {xa, ym}, {xm, ym}};
      if (cx == 1 && cy == 0) pts = {{xa, ya}, {xm, ya}, {xm, ym}, {xb, ym}, {xb, yb}, {xa, yb}};
      if (cx == 1 && cy == 1) pts = {{xa, ya}, {xb, ya}, {xb, ym}, {xm, ym}, {xm, yb}, {xa, yb}};
      if (cx == 0 && cy == 1) pts = {{xa, ya}, {xb, ya}, {xb, yb}, {xm, yb}, {xm, ym}, {xa, ym}};
      std::reverse(pts.begin(), pts.end());
      std::rotate(pts.begin(), pts.begin() + rng() % 6, pts.end());
      p.add(contour(pts));
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
          if (i != cx || j != cy) cells[x0 + i][y0 + j] = true;
    }
    double covered = 0.0;
    for (const auto& column : cells)
      for (const bool c : column) covered += c ? 1.0 : 0.0;
    PolygonOperator op(board_box(), 1, 1);
    const int rc = op.add_polygons(p.list, 0, 0);
    ASSERT_EQ(rc, 0) << "trial " << trial;
    ASSERT_NEAR(total_area(op), covered, 1e-9) << "trial " << trial;
    for (const auto& r : op.regions) {
      ASSERT_GT(signed_area(r.outer), 0.0) << "trial " << trial;
      for (const auto& h : r.holes) ASSERT_LT(signed_area(h.loop), 0.0) << "trial " << trial;
    }
  }
}

}  // namespace

namespace {

// Loops sharing one corner and holes touching their own loop. Each case merges the polygons
// in order and gives the regions, their holes and the net area; both with the region grid
// and without it, and with every order of the polygons where the order matters.
struct CornerCase {
  std::string name;
  std::vector<std::pair<ContourRecord, bool>> polygons;
  std::size_t regions;
  std::size_t holes;
  double area;
};

std::vector<CornerCase> corner_cases() {
  // The four unit squares round (1, 1).
  const ContourRecord sw = square_cw(0, 0, 1, 1);
  const ContourRecord se = square_cw(1, 0, 2, 1);
  const ContourRecord ne = square_cw(1, 1, 2, 2);
  const ContourRecord nw = square_cw(0, 1, 1, 2);
  // A diamond of diagonals 1.5 (area 1.125) whose left corner (0, 1.5) lies on the side
  // x = 0 of the square (0, 0)-(3, 3).
  const ContourRecord diamond =
      contour({{0, 1.5}, {0.75, 2.25}, {1.5, 1.5}, {0.75, 0.75}});
  return {
      // Two squares touching at (1, 1) and a third beside both: three loops at the corner.
      {"three loops at a corner", {{sw, false}, {ne, false}, {se, false}}, 1, 0, 3.0},
      {"three loops at a corner, the joining square first",
       {{se, false}, {sw, false}, {ne, false}},
       1, 0, 3.0},
      // The fourth square closes the ring round (1, 1): four loops pass that corner.
      {"four loops at a corner, diagonals first",
       {{sw, false}, {ne, false}, {se, false}, {nw, false}},
       1, 0, 4.0},
      {"four loops at a corner, round the corner",
       {{sw, false}, {se, false}, {ne, false}, {nw, false}},
       1, 0, 4.0},
      {"four loops at a corner, two touching pairs",
       {{sw, false}, {ne, false}, {nw, false}, {se, false}},
       1, 0, 4.0},
      // The two diagonal squares alone, then a cut-out square centred on their shared corner:
      // each keeps an L of 3/4.
      {"cut-out through a shared corner",
       {{sw, false}, {ne, false}, {square_cw(0.5, 0.5, 1.5, 1.5), true}},
       2, 0, 1.5},
      // Three squares at the corner and a cut-out over it: one L-shaped region of 3 - 3/4.
      {"cut-out through a corner of three loops",
       {{sw, false}, {ne, false}, {se, false}, {square_cw(0.5, 0.5, 1.5, 1.5), true}},
       1, 0, 2.25},
      // A cut-out touching the outer loop at one point only: the outer loop runs in round
      // the diamond and touches itself at (0, 1.5), one loop, no hole; area 9 - 1.125.
      {"cut-out touching the outer loop at a corner",
       {{square_cw(0, 0, 3, 3), false}, {diamond, true}},
       1, 0, 9.0 - 1.125},
      // A region whose hole touches its outer loop at (0, 1.5), merged with a square beside
      // it: the hole stays as the outer loop's pinch; area 9 - 1.125 + 1.
      {"region whose hole touches its loop grows",
       {{square_cw(0, 0, 3, 3), false}, {diamond, true}, {square_cw(3, 0, 4, 1), false}},
       1, 0, 9.0 - 1.125 + 1.0},
      // The ring of four bars whose inner corners only touch: the hole (1, 1)-(2, 2) is
      // bounded by all four and touches each of them at a corner.
      {"bars touching at the corners of their hole",
       {{square_cw(0, 0, 2, 1), false},
        {square_cw(2, 0, 3, 2), false},
        {square_cw(1, 2, 3, 3), false},
        {square_cw(0, 1, 1, 3), false}},
       1, 1, 8.0},
  };
}

TEST(PolygonMerge, LoopsSharingACornerAndHolesTouchingTheirLoop) {
  for (const bool grid : {true, false}) {
    for (const CornerCase& c : corner_cases()) {
      SCOPED_TRACE(c.name + (grid ? " with grid" : " without grid"));
      PolygonOperator op = grid ? PolygonOperator(board_box(), 1, 1) : PolygonOperator();
      if (!grid) op.set_tags(1, 1);
      Polygons p;
      for (const auto& [outer, negative] : c.polygons) p.add(outer, negative);
      ASSERT_EQ(op.add_polygons(p.list, 5, 0), 0);
      EXPECT_EQ(op.regions.size(), c.regions);
      std::size_t holes = 0;
      for (const auto& r : op.regions) {
        EXPECT_GT(signed_area(r.outer), 0.0);  // counter-clockwise
        for (const auto& h : r.holes) EXPECT_LT(signed_area(h.loop), 0.0);  // clockwise
        holes += r.holes.size();
      }
      EXPECT_EQ(holes, c.holes);
      EXPECT_NEAR(total_area(op), c.area, 1e-9);
    }
  }
}

}  // namespace

namespace {

// Five small clockwise triangles on a coarse grid whose corners touch and whose edges
// overlap: every outer loop of their union runs counter-clockwise and the union covers
// each of them.
TEST(PolygonMerge, TouchingTrianglesKeepCounterClockwiseOuterLoops) {
  PolygonOperator op(KestMath::BoundingBox2D{0.0, 0.0, 7.5, 7.5});
  Polygons p;
  const std::vector<std::vector<Vec2>> triangles = {{{7, 4}, {7.5, 0}, {0.5, 0}},
                                                    {{2, 1}, {0.5, 0}, {0, 0}},
                                                    {{7.5, 7.5}, {5.5, 0}, {1.5, 2}},
                                                    {{6, 5.5}, {3.5, 1}, {0, 0}},
                                                    {{1.5, 2}, {5.5, 0}, {0, 0}}};
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    SCOPED_TRACE(i);
    PolygonRecord& record = p.add(contour(triangles[i]));
    PolygonOperator::LoopSource source;
    source.index = static_cast<int>(i);
    ASSERT_EQ(op.add_polygon(record, source), 0);
    for (const auto& r : op.regions) EXPECT_GT(signed_area(r.outer), 0.0);
  }
  // One region, of the union's area (27.2975, counted on a fine grid), without holes.
  ASSERT_EQ(op.regions.size(), 1u);
  EXPECT_TRUE(op.regions.front().holes.empty());
  EXPECT_NEAR(total_area(op), 27.2975, 1e-3);
}

}  // namespace
