// Polygon operator: edge graph, collinear merge, edge grid, crossing search and edge splitting.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "KestGeometry/src/Planar/PolygonOperator.h"
#include "KestGeometry/tests/support/PolygonLoops.h"

namespace {

using KestECAD::ContourRecord;
using KestECAD::PolygonOperator;
using Edge = PolygonOperator::Edge;
using Vec2 = KestMath::Vec2d;
using KestGeometryTest::loop_of;
using KestGeometryTest::signed_area;

// A closed contour through the points; segment j gets the tag 100 + j.
ContourRecord contour(std::vector<Vec2> pts, std::uint32_t tag = 7, std::uint32_t tag2 = 9) {
  // The outline is closed by repeating the first point, so n input points give n + 1 points and n
  // segments. The leading {-1, 0} shifts the tags by one: the tag of segment j sits at
  // segment_tags[j + 1]. The list must hold at least one point, because front() is taken from it.
  ContourRecord c;
  pts.push_back(pts.front());
  c.points = pts;
  c.segment_tags.push_back({-1, 0});
  for (std::size_t j = 0; j + 1 < pts.size(); ++j) c.segment_tags.push_back({100 + int(j), 0});
  c.tag = tag;
  c.tag2 = tag2;
  return c;
}

// Clockwise square, as the board builder delivers islands.
ContourRecord square_cw(double x0, double y0, double x1, double y1) {
  // Given x0 < x1 and y0 < y1, segment 0 is the left side, 1 the top, 2 the right and 3 the
  // bottom. Tests that index op.edges rely on this order.
  return contour({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
}

// The caller picks kind because it affects both the direction of the edges and which collinear
// pieces merge. The tag and index are fixed fillers that no test here reads back.
PolygonOperator::LoopSource source(std::int16_t kind) {
  PolygonOperator::LoopSource s;
  s.kind = kind;
  s.tag = 3;
  s.index = 4;
  return s;
}

KestMath::BoundingBox2D box(double x0, double y0, double x1, double y1) {
  return {x0, y0, x1, y1};
}

// ---- edge graph ----

TEST(PolygonOperatorEdges, ConstructorsSetFlagsAndGrid) {
  // Without a box the operator has no grid, and the cell count holds its largest value as the mark
  // of a grid not laid out. EdgeGrid::reset() goes back to the same mark.
  PolygonOperator plain;
  EXPECT_FALSE(plain.use_grid);
  EXPECT_FALSE(plain.has_content);
  EXPECT_EQ(plain.grid.nx, 0xFFFFFFFFu);
  EXPECT_TRUE(plain.grid.cells.empty());

  PolygonOperator gridded(box(0, 0, 10, 10));
  EXPECT_TRUE(gridded.use_grid);
  EXPECT_FALSE(gridded.has_content);
  // The box 0..10 is first grown by 1 on each side, to -1..11, and the grid then adds a margin of
  // 1% of that width of 12. The origin is therefore -1.12.
  EXPECT_DOUBLE_EQ(gridded.grid.x0, -1.0 - 0.01 * 12.0);
  EXPECT_DOUBLE_EQ(gridded.grid.tolerance, 0.01);

  PolygonOperator tagged(box(0, 0, 10, 10), 5, 6);
  // Passing tags marks the operator as having content even though no edge has been made yet.
  EXPECT_TRUE(tagged.has_content);
  EXPECT_EQ(tagged.tag(), 5u);
  EXPECT_EQ(tagged.tag2(), 6u);
  tagged.disable_route_mode();
  EXPECT_TRUE(tagged.route_mode_off);
}

// The input is clockwise, so a counter-clockwise result means that make_edges reversed it. A
// negative contour of kind 0 or 1 keeps its direction, while kind 2 is reversed whatever the sign.
TEST(PolygonOperatorEdges, MakeEdgesOrientationByKindAndSign) {
  struct Case {
    bool negative;
    std::int16_t kind;
    bool counter_clockwise;
  } cases[] = {{false, 0, true}, {false, 1, true}, {false, 2, true},
               {true, 0, false}, {true, 1, false}, {true, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("negative " + std::to_string(c.negative) + " kind " + std::to_string(c.kind));
    PolygonOperator op;
    KestMath::BoundingBox2D b;
    const ContourRecord sq = square_cw(0, 0, 2, 1);
    Edge* first = op.make_edges(sq, source(c.kind), c.negative, &b);
    ASSERT_EQ(op.vertices.size(), 4u);
    ASSERT_EQ(op.edges.size(), 4u);
    EXPECT_EQ(loop_of(first).size(), 4u);
    EXPECT_EQ(signed_area(first) > 0, c.counter_clockwise);
    EXPECT_EQ(b, box(0, 0, 2, 1));
    for (int j = 0; j < 4; ++j) {
      const Edge& e = op.edges[j];
      EXPECT_EQ(e.id, j);
      EXPECT_EQ(e.next->prev, &e);
      EXPECT_EQ(e.segment_tag, 100 + j);
      EXPECT_EQ(e.source.edge_index, j);
      EXPECT_EQ(e.source.kind, c.kind);
      EXPECT_EQ(e.contour_tag, 7u);
      EXPECT_EQ(e.contour_tag2, 9u);
      EXPECT_EQ(e.negative, c.negative);
      // Before any split, source.start equals the edge's own start. After a split the two differ,
      // since the pieces keep the start of the edge they came from.
      EXPECT_EQ(e.source.start, e.start_point());
      // Edge j lies on input segment j whichever way it runs.
      const Vec2 a = sq.points[j], z = sq.points[j + 1];
      // Reversal flips each edge in place but leaves op.edges in input order. Edge j still covers
      // segment j, and following next then walks down through the indices.
      const bool same = e.start_point() == a && e.end_point() == z;
      const bool flipped = e.start_point() == z && e.end_point() == a;
      EXPECT_TRUE(c.counter_clockwise ? flipped : same);
    }
  }
}

TEST(PolygonOperatorEdges, EdgeGeometry) {
  PolygonOperator op;
  // Passing negative = true with kind 0 keeps the points in the order given, so the returned edge
  // runs from (0,0) to (4,0). Other tests use the same setting when they need a known first edge.
  Edge* e = op.make_edges(contour({{0, 0}, {4, 0}, {4, 3}}), source(0), true);
  EXPECT_EQ(e->start_point(), Vec2(0, 0));
  EXPECT_DOUBLE_EQ(e->length(), 4.0);
  EXPECT_EQ(e->direction(), Vec2(1, 0));
  EXPECT_EQ(e->midpoint(), Vec2(2, 0));
  EXPECT_EQ(e->point_at(0.25), Vec2(1, 0));
  EXPECT_DOUBLE_EQ(e->distance_to({2, 1}), 1.0);
  // Distance is measured to the segment, not to its endless line. The nearest point to (-3,4) is
  // the start (0,0), and to (7,4) the end (4,0); both are 3 across and 4 up, hence 5. The line
  // itself would give 4.
  EXPECT_DOUBLE_EQ(e->distance_to({-3, 4}), 5.0);
  EXPECT_DOUBLE_EQ(e->distance_to({7, 4}), 5.0);
  EXPECT_GT(e->next->corner_cross(), 0.0);  // left turn at (4,0)
  // The clearance is not a distance to the sides: (2,1) lies 0.4 from the side between (4,3) and
  // (0,0) and still counts as clear by 0.5. Both results fit a distance to the corners, as (4.1,0)
  // is 0.1 from (4,0) while (2,1) is more than 2 from each corner.
  EXPECT_FALSE(e->loop_clear_of({4.1, 0}, 0.2));
  EXPECT_TRUE(e->loop_clear_of({2, 1}, 0.5));
}

TEST(PolygonOperatorEdges, RegionFromLoopAndHoles) {
  PolygonOperator op;
  Edge* outer = op.make_edges(square_cw(0, 0, 4, 4), source(0), false);
  // Set by hand so that the check below can show the Region constructor clearing it.
  outer->consumed = true;
  Edge* hole = op.make_edges(contour({{1, 1}, {2, 1}, {2, 2}, {1, 2}}), source(0), true);
  PolygonOperator::Region r(outer);
  EXPECT_EQ(r.edge_count, 4);
  EXPECT_EQ(r.tag(), -1);
  EXPECT_EQ(r.box, box(0, 0, 4, 4));
  EXPECT_FALSE(outer->consumed);
  // add_hole takes the loop over as part of the region and clears negative on each of its edges,
  // although they were made as a subtracted contour.
  r.add_hole(hole);
  ASSERT_EQ(r.holes.size(), 1u);
  EXPECT_EQ(r.holes.front().box, box(1, 1, 2, 2));
  for (const Edge* e : loop_of(hole)) EXPECT_FALSE(e->negative);
  PolygonOperator::Region empty;
  EXPECT_EQ(empty.outer, nullptr);
  EXPECT_EQ(empty.edge_count, 0);
  // A region without a loop has an inverted box, with the minimum above the maximum, so it covers
  // no point.
  EXPECT_GT(empty.box.xmin, empty.box.xmax);
}

// ---- collinear merge ----

// Rectangle (0,0)-(3,1) whose bottom side is cut into the given pieces, counter-clockwise.
struct SplitRectangle {
  // bottom and the region's outer point into op.edges, so a copy of this struct would still refer
  // to the edges of the original.
  PolygonOperator op;
  std::vector<Edge*> bottom;

  // With k pieces the loop has k + 3 edges: top, right, k bottom pieces and left. outer_piece
  // counts the bottom pieces from the left and picks the one the region enters its loop by.
  SplitRectangle(const std::vector<std::int16_t>& kinds, int outer_piece) {
    std::vector<Vec2> pts;
    const double n = static_cast<double>(kinds.size());
    // Clockwise input: top-left, top-right, then the bottom from right to left.
    pts = {{0, 1}, {3, 1}};
    // For three pieces this adds x = 3, 2, 1, 0, all at y = 0. The first of them also closes the
    // right side and the last starts the left side.
    for (std::size_t i = 0; i <= kinds.size(); ++i) pts.push_back({3.0 - 3.0 * i / n, 0.0});
    Edge* first = op.make_edges(contour(pts), source(0), false);
    // Reversed edges: edge j runs from point j+1 to point j; bottom pieces are j = 2 .. 1+k,
    // running left to right as j decreases.
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      // For three pieces, i = 0, 1, 2 picks edges 4, 3, 2, so bottom ends up ordered from left to
      // right.
      Edge* e = &op.edges[1 + kinds.size() - i];
      // The kind is changed after the edges are built, so it affects the merge but not the
      // direction, which was settled with kind 0.
      e->source.kind = kinds[i];
      bottom.push_back(e);
    }
    (void)first;
    op.regions.emplace_back(bottom[outer_piece]);
  }
};

// Two neighbours join when at least one of them is kind 1. {0, 1, 0} drops from 6 edges to 5: the
// middle piece joins one neighbour, and the result no longer joins the remaining kind-0 piece.
// Pieces of kind 0 or 2 alone stay cut.
TEST(PolygonOperatorCollinear, MergesKindOnePiecesOnly) {
  struct Case {
    std::vector<std::int16_t> kinds;
    std::size_t edges_after;
  } cases[] = {{{1, 1, 1}, 4}, {{0, 0, 0}, 6}, {{2, 2, 2}, 6}, {{0, 1, 0}, 5}, {{1, 0}, 4}};
  for (const Case& c : cases) {
    // Each piece takes a turn as the region's entry edge, because the merge may unlink exactly
    // that one and the region must still lead into the live loop.
    for (int outer_piece = 0; outer_piece < int(c.kinds.size()); ++outer_piece) {
      SCOPED_TRACE("pieces " + std::to_string(c.kinds.size()) + " outer " +
                   std::to_string(outer_piece));
      SplitRectangle r(c.kinds, outer_piece);
      r.op.merge_collinear_edges();
      const Edge* outer = r.op.regions.front().outer;
      const auto loop = loop_of(outer);
      EXPECT_EQ(loop.size(), c.edges_after);
      for (const Edge* e : loop) {
        EXPECT_EQ(e->next->prev, e);
        EXPECT_EQ(e->prev->next, e);
      }
      // Merging removes points in the middle of a straight side, so the 3 by 1 area must not
      // change.
      EXPECT_DOUBLE_EQ(signed_area(outer), 3.0);
    }
  }
}

// The region's entry edge is the kind-1 piece after a kind-0 piece: the merge unlinks it.
TEST(PolygonOperatorCollinear, UnlinkedOuterEdgeMovesToLinkedEdge) {
  SplitRectangle r({0, 1}, 1);
  Edge* unlinked = r.bottom[1];
  r.op.merge_collinear_edges();
  const Edge* outer = r.op.regions.front().outer;
  EXPECT_NE(outer, unlinked);
  EXPECT_EQ(outer->next->prev, outer);
  EXPECT_EQ(outer->prev->next, outer);
  EXPECT_EQ(loop_of(outer).size(), 4u);
  // The kind-0 piece from (0,0) to (1.5,0) has taken over the stretch of the unlinked one and now
  // reaches the right corner.
  EXPECT_EQ(outer->end_point(), Vec2(3, 0));
}

// ---- edge grid ----

TEST(PolygonOperatorGrid, InitSizesCells) {
  PolygonOperator::EdgeGrid g;
  // A margin of 1% of each dimension goes on both sides, which makes the grid 102 by 51 from (-1,
  // -0.5). With 182 by 91 cells, each one is about 0.56 in both directions.
  g.init({0, 0}, {100, 50}, 0.01);
  EXPECT_EQ(g.nx, 182u);
  EXPECT_EQ(g.ny, 91u);
  EXPECT_DOUBLE_EQ(g.x0, -1.0);
  EXPECT_DOUBLE_EQ(g.y0, -0.5);
  EXPECT_NEAR(g.cx, 102.0 / 182.0, 1e-12);
  EXPECT_TRUE(g.laid);
  EXPECT_TRUE(g.cells.empty());  // cells are made as edges enter them
  g.reset();
  EXPECT_FALSE(g.laid);
  EXPECT_TRUE(g.cells.empty());
  EXPECT_EQ(g.ny, 0xFFFFFFFFu);
}

TEST(PolygonOperatorGrid, WalkVisitsCellsAlongSegment) {
  PolygonOperator::EdgeGrid g;
  g.init({0, 0}, {100, 50}, 0.01);  // cells of 102/182 x 51/91 mm from (-1, -0.5)
  // ix and iy are cells per unit length. The conversion truncates, which equals rounding down as
  // long as the point is not left of or below the grid origin.
  const auto cell_of = [&](Vec2 p) {
    return std::pair<std::uint32_t, std::uint32_t>(std::uint32_t((p.x - g.x0) * g.ix),
                                                   std::uint32_t((p.y - g.y0) * g.iy));
  };
  // Each segment is walked in both directions, since the order of the cells must follow the
  // direction from a to b.
  struct Case {
    Vec2 a, b;
  } cases[] = {{{10, 10}, {10, 20}}, {{10, 20}, {10, 10}}, {{5, 7}, {40, 7}},
               {{40, 7}, {5, 7}},    {{3, 3}, {60, 41}},   {{60, 41}, {3, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a.x) + "," + std::to_string(c.a.y));
    const auto cells = g.walk(c.a, c.b);
    ASSERT_FALSE(cells.empty());
    EXPECT_EQ(cells.front(), cell_of(c.a));
    EXPECT_EQ(cells.back(), cell_of(c.b));
    for (std::size_t i = 1; i < cells.size(); ++i) {
      // The unsigned cell numbers are converted before subtracting; otherwise a step to a lower
      // column would wrap round to a huge value.
      const int dc = std::abs(int(cells[i].first) - int(cells[i - 1].first));
      const int dr = std::abs(int(cells[i].second) - int(cells[i - 1].second));
      // A sum of exactly 1 rules out both a repeated cell and a diagonal step. A slanted segment
      // must therefore also list the cell it clips between two diagonal neighbours.
      EXPECT_EQ(dc + dr, 1);  // neighbouring cells, no jumps
    }
    for (const auto& cell : cells) {
      if (c.a.x == c.b.x) {
        EXPECT_EQ(cell.first, cell_of(c.a).first);
      }
      if (c.a.y == c.b.y) {
        EXPECT_EQ(cell.second, cell_of(c.a).second);
      }
    }
  }
  // A segment of zero length yields no cells, not even the one its point lies in.
  EXPECT_TRUE(g.walk({10, 10}, {10, 10}).empty());
}

TEST(PolygonOperatorGrid, RegisterQueryAndRemoveLoops) {
  PolygonOperator op(box(0, 0, 20, 20));
  Edge* outer = op.make_edges(square_cw(0, 0, 20, 20), source(0), false);
  Edge* hole = op.make_edges(contour({{5, 5}, {8, 5}, {8, 8}, {5, 8}}), source(0), true);
  op.register_loop(outer);
  op.register_loop(hole);
  // Groups are numbered from 0 in the order of registration, so the outer loop is group 0 and the
  // hole group 1. The checks below depend on this.
  EXPECT_EQ(op.next_group, 2);

  // A short probe just outside the hole's right side, within the 0.01 band.
  PolygonOperator probe_op;
  // The probe comes from another operator and is not registered, so it cannot find itself. Its
  // first edge runs at x = 8.005, which is 0.005 from the hole's side at x = 8.
  Edge* probe = probe_op.make_edges(contour({{8.005, 6}, {8.005, 6.5}, {8.3, 6.2}}), source(0),
                                    true);
  PolygonOperator::EntrySet found;
  op.grid.query(probe, found);
  bool hole_side = false;
  for (const auto& entry : found) {
    EXPECT_NE(entry.group, 0);  // the outer loop is far away
    hole_side |= entry.edge->start_point().x == 8.0 && entry.edge->end_point().x == 8.0;
  }
  EXPECT_TRUE(hole_side);

  // Any edge of the loop will do as the handle: the whole group goes, though the call is given the
  // third edge rather than the registered one.
  EXPECT_TRUE(op.grid.remove_loop(hole->next->next));
  for (const auto& [key, cell] : op.grid.cells) {
    EXPECT_FALSE(cell.empty());  // a cell emptied is given up
    for (const auto& entry : cell) EXPECT_EQ(entry.group, 0);
  }
  EXPECT_EQ(op.grid.group_cells.count(1), 0u);
  EXPECT_EQ(op.grid.group_cells.count(0), 1u);
  // The group is already gone, so a second removal reports false and changes nothing that is
  // checked here.
  EXPECT_FALSE(op.grid.remove_loop(hole));

  PolygonOperator no_grid;
  Edge* loose = no_grid.make_edges(square_cw(0, 0, 1, 1), source(0), false);
  // Without a grid, registering does nothing and uses up no group number.
  no_grid.register_loop(loose);
  EXPECT_EQ(no_grid.next_group, 0);
  EXPECT_TRUE(no_grid.grid.cells.empty());
}

TEST(PolygonOperatorGrid, HoldsOnlyTheCellsItsEdgesCross) {
  // A board-sized grid with one small square: the memory follows the square, not the board.
  PolygonOperator op(box(0, 0, 100, 50));
  EXPECT_TRUE(op.grid.cells.empty());
  Edge* square = op.make_edges(square_cw(10, 10, 10.2, 10.2), source(0), false);
  op.register_loop(square);
  EXPECT_GT(op.grid.cells.size(), 0u);
  EXPECT_LE(op.grid.cells.size(), 8u);
  // occupied_cells must keep step with the size of the cell map, and entry_count must fall back to
  // zero once the loop is removed.
  EXPECT_EQ(op.grid.occupied_cells, op.grid.cells.size());
  PolygonOperator::EntrySet found;
  op.grid.query(square, found);
  // The fourth side lies 0.2 away, far beyond the 0.01 band, and is therefore not reported.
  EXPECT_EQ(found.size(), 3u);  // the edge and the two it meets at its ends
  EXPECT_TRUE(op.grid.remove_loop(square));
  EXPECT_TRUE(op.grid.cells.empty());
  EXPECT_EQ(op.grid.entry_count, 0u);
}

TEST(PolygonOperatorGrid, QueryNearCellCornerReachesNeighbours) {
  PolygonOperator op(box(0, 0, 100, 50));
  const PolygonOperator::EdgeGrid& g = op.grid;
  // 1 / ix is the width of a cell, so this is the corner where columns 49 and 50 meet rows 19 and
  // 20.
  const double cx = g.x0 + 50 / g.ix, cy = g.y0 + 20 / g.iy;  // a cell corner
  // Edge of a loop lying wholly in the cell up and to the right of the corner.
  Edge* e = op.make_edges(contour({{cx + 0.005, cy + 0.005}, {cx + 0.2, cy + 0.005},
                                   {cx + 0.2, cy + 0.2}}),
                          source(0), true);
  op.register_loop(e);
  // Probe in the cell down and to the left, ending 0.007 mm from the corner.
  PolygonOperator other;
  // The probe's end and the registered edge's start are 0.007 apart on each axis, about 0.0099 in
  // a straight line, just inside the 0.01 tolerance. They share no cell, so the query has to look
  // into neighbouring cells to find the edge.
  Edge* probe = other.make_edges(
      contour({{cx - 0.3, cy - 0.002}, {cx - 0.002, cy - 0.002}, {cx - 0.3, cy - 0.3}}),
      source(0), true);
  PolygonOperator::EntrySet found;
  op.grid.query(probe, found);
  ASSERT_FALSE(found.empty());
  // The triangle's closing edge ends at the same corner and is just as near, so it may be found as
  // well. The check relies on the set's order putting the first edge in front.
  EXPECT_EQ(found.begin()->edge->id, e->id);
}

// ---- splitting ----

TEST(PolygonOperatorSplits, TwoSplitsGiveThreePiecesWithTags) {
  for (bool with_grid : {false, true}) {
    SCOPED_TRACE(with_grid ? "grid" : "no grid");
    PolygonOperator op = with_grid ? PolygonOperator(box(0, 0, 4, 4)) : PolygonOperator();
    Edge* first = op.make_edges(square_cw(0, 0, 4, 4), source(1), false);
    op.register_loop(first);
    // Edge 0 runs from (0,4) down to (0,0) after reversal.
    Edge* a = &op.edges[0];
    ASSERT_EQ(a->start_point(), Vec2(0, 4));
    PolygonOperator::CrossingMap map;
    // Edge 0 runs from (0,4) to (0,0), so parameter 0.25 is the point (0,3) and 0.75 is (0,1).
    auto* v1 = op.new_vertex(a->point_at(0.25));
    auto* v2 = op.new_vertex(a->point_at(0.75));
    // The later split is added first on purpose: the pieces must come out in order along the edge,
    // whatever the order of the calls.
    map.add_split(a, {v2, 0.75, true});
    map.add_split(a, {v1, 0.25, false});
    map.add_split(a, {v1, 0.25, true});  // same parameter: ignored
    EXPECT_EQ(map.splits[a].size(), 2u);
    op.apply_splits(map);
    // Two splits on one edge add two edges to the loop's four. The edge itself lives on as the
    // first piece, which is why the walk below can start from a.
    EXPECT_EQ(loop_of(first).size(), 6u);
    const Edge* p = a;
    const std::vector<Vec2> starts{{0, 4}, {0, 3}, {0, 1}};
    for (const Vec2& s : starts) {
      EXPECT_EQ(p->start_point(), s);
      EXPECT_EQ(p->segment_tag, 100);
      EXPECT_EQ(p->contour_tag, 7u);
      EXPECT_EQ(p->source.edge_index, 0);
      EXPECT_EQ(p->source.start, Vec2(0, 4));
      EXPECT_FALSE(p->consumed);
      p = p->next;
    }
    EXPECT_EQ(p->start_point(), Vec2(0, 0));
    // Crossing records name incoming edges that end at their node.
    for (const auto& [v, list] : map.nodes)
      for (const auto& k : list) {
        EXPECT_EQ(k.in->next->origin, v);
        EXPECT_EQ(k.out->origin, v);
      }
    if (with_grid) {
      PolygonOperator::EntrySet all;
      // An edge can be listed in several cells, so the entries are gathered in a set to count each
      // one once. Six shows that the new pieces were entered in the grid too.
      for (const auto& [key, cell] : op.grid.cells) all.insert(cell.begin(), cell.end());
      EXPECT_EQ(all.size(), 6u);
    }
  }
}

// ---- intersections ----

struct TwoLoops {
  PolygonOperator op;
  Edge* existing;
  Edge* added;
  PolygonOperator::CrossingMap map;

  TwoLoops(const ContourRecord& old_loop, const ContourRecord& new_loop, bool with_grid,
           bool new_negative = false)
      : op(box(-5, -5, 10, 10)) {
    // The operator is built with a grid in both modes, so the flag must be set before
    // register_loop, which does nothing when it is off.
    op.use_grid = with_grid;
    existing = op.make_edges(old_loop, source(0), false);
    op.regions.emplace_back(existing);
    op.register_loop(existing);
    // The added loop is not registered. In grid mode the search therefore meets the existing
    // loop's edges but not the added loop's own.
    added = op.make_edges(new_loop, source(0), new_negative);
  }
  bool run() {
    // The region lasts for this call only; what the search finds stays in map for apply_splits.
    PolygonOperator::Region n(added);
    return op.use_grid ? op.find_crossings_grid(n, map)
                       : op.find_crossings_region(op.regions.front(), n, map);
  }
  // Planned splits are counted per edge, so a plain crossing of two edges counts twice, once in
  // each loop.
  std::size_t split_count() const {
    std::size_t k = 0;
    for (const auto& [e, s] : map.splits) k += s.size();
    return k;
  }
};

// The squares cross at (1,2) and (2,1): two new vertices, each splitting one edge of both loops,
// so 4 splits and 2 nodes. Corners snap by axis, as a gap of 0.001 by 0.0009 still joins although
// it is about 0.00135 long. A vertex close to an edge splits that edge at the vertex itself, so no
// vertex is added; the limit lies between 0.0009 and 0.0011.
TEST(PolygonOperatorCrossings, CasesFoundWithAndWithoutGrid) {
  struct Case {
    const char* name;
    ContourRecord added;
    std::size_t new_vertices;  // beyond the two loops' own
    std::size_t splits;
    std::size_t nodes;  // after the splits
  } cases[] = {
      {"overlapping squares cross twice", square_cw(1, 1, 3, 3), 2, 4, 2},
      {"corner snaps within 0.001", square_cw(2.0005, 2.0004, 4, 4), 0, 0, 1},
      {"corner snaps across a gap of 0.001 by 0.0009", square_cw(2.001, 2.0009, 4, 4), 0, 0, 1},
      {"vertex 0.0005 from an edge splits it",
       contour({{2.0005, 1}, {4, 0.5}, {4, 1.5}}), 0, 1, 1},
      {"vertex 0.0009 from an edge splits it",
       contour({{2.0009, 1}, {4, 0.5}, {4, 1.5}}), 0, 1, 1},
      {"vertex 0.0011 from an edge stays", contour({{2.0011, 1}, {4, 0.5}, {4, 1.5}}), 0, 0, 0},
      {"far apart", square_cw(5, 5, 6, 6), 0, 0, 0},
  };
  for (bool with_grid : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (with_grid ? " grid" : ""));
      TwoLoops t(square_cw(0, 0, 2, 2), c.added, with_grid);
      // Taken before the search, so that the difference below counts just the vertices the search
      // made.
      const std::size_t own = t.op.vertices.size();
      EXPECT_EQ(t.run(), c.nodes > 0);
      EXPECT_EQ(t.op.vertices.size() - own, c.new_vertices);
      EXPECT_EQ(t.split_count(), c.splits);
      t.op.apply_splits(t.map);
      EXPECT_EQ(t.map.nodes.size(), c.nodes);
      for (const auto& [v, list] : t.map.nodes) {
        // A node joins both loops, so it holds at least one incoming and outgoing pair from each.
        EXPECT_GE(list.size(), 2u);
        for (const auto& k : list) {
          EXPECT_EQ(k.in->next->origin, v);
          EXPECT_EQ(k.out->origin, v);
        }
      }
    }
  }
}

TEST(PolygonOperatorCrossings, RightAngleCrossingSharesOneVertex) {
  TwoLoops t(contour({{0, 0}, {0, 2}, {2, 1}}), contour({{1, -1}, {1.5, 3}, {3, -1}}), false);
  // This check also guards the loop below, which would pass without testing anything if no node
  // had been found.
  EXPECT_TRUE(t.run());
  t.op.apply_splits(t.map);
  for (const auto& [v, list] : t.map.nodes) {
    bool old_side = false, new_side = false;
    // The conditional chooses which of the two flags is set to true.
    for (const auto& k : list) (k.from_new ? new_side : old_side) = true;
    EXPECT_TRUE(old_side && new_side);
  }
}

TEST(PolygonOperatorCrossings, ParallelOverlapMakesNoCrossingVertex) {
  // The top of the added square lies on the bottom of the existing one, from x = 0.5 to 1.5. Its
  // own corners can serve as the split points, so the shared stretch needs no new vertex.
  TwoLoops t(square_cw(0, 0, 2, 2), square_cw(0.5, -1, 1.5, 0), false);
  const std::size_t own = t.op.vertices.size();
  t.run();
  EXPECT_EQ(t.op.vertices.size(), own);
}

// The point tested is the start of f. The parameter is measured along the line of e without
// clamping, so (5,0) gives 1.25 and still counts as touching, and it is reported even when the
// answer is no. In the last case the point is 0.0005 from e but about 0.00014 from the next edge,
// which wins.
TEST(PolygonOperatorCrossings, TouchesReportsParameterAndTolerance) {
  PolygonOperator op;
  Edge* e = op.make_edges(contour({{0, 0}, {4, 0}, {2, 3}}), source(0), true);
  struct Case {
    Vec2 p;
    bool on;
    double t;
  } cases[] = {{{1, 0.0005}, true, 0.25}, {{1, 0.002}, false, 0.25}, {{3, -0.0009}, true, 0.75},
               {{5, 0}, true, 1.25},
               // Within the tolerance of e, but nearer to the loop's next edge at the corner.
               {{3.9995, 0.0005}, false, 0.999875}};
  for (const Case& c : cases) {
    PolygonOperator other;
    Edge* f = other.make_edges(contour({c.p, {c.p.x, -2}, {c.p.x - 1, -2}}), source(0), true);
    const auto [on, t] = PolygonOperator::touches(e, f, PolygonOperator::kOnEdgeDistance);
    EXPECT_EQ(on, c.on) << c.p.x << "," << c.p.y;
    EXPECT_NEAR(t, c.t, 1e-12);
  }
  // A loop whose links disagree touches nothing, however near the point.
  PolygonOperator broken;
  Edge* b = broken.make_edges(contour({{0, 0}, {4, 0}, {2, 3}}), source(0), true);
  // The third edge's prev should name the second edge but now names the first. The probe point is
  // the same (1, 0.0005) that touches in the table above, so the broken link alone changes the
  // answer.
  b->next->next->prev = b;
  PolygonOperator other;
  Edge* f = other.make_edges(contour({{1, 0.0005}, {1, -2}, {0, -2}}), source(0), true);
  EXPECT_FALSE(PolygonOperator::touches(b, f, PolygonOperator::kOnEdgeDistance).first);
}

TEST(PolygonOperatorCrossings, EndlessLoopIsReportedAndAbandoned) {
  PolygonOperator op(box(0, 0, 4, 4));
  Edge* existing = op.make_edges(square_cw(0, 0, 4, 4), source(0), false);
  op.register_loop(existing);
  Edge* added = op.make_edges(square_cw(10, 10, 11, 11), source(0), false);
  // The region counts its edges by walking the loop, so it must be built before the chain is
  // broken.
  PolygonOperator::Region n(added);
  added->prev->next = added->next;  // the chain now circles without coming back
  testing::internal::CaptureStderr();
  PolygonOperator::CrossingMap map;
  EXPECT_FALSE(op.find_crossings_grid(n, map));
  const std::string err = testing::internal::GetCapturedStderr();
  // The return value alone looks like a search that found no crossing; abandoned is what tells the
  // caller that it gave up.
  EXPECT_TRUE(map.abandoned);
  EXPECT_EQ(err, " ENDLESS LOOP starting from edge " + std::to_string(added->id) + "\n");
}

// ---- classification ----

ContourRecord square_ccw(double x0, double y0, double x1, double y1) {
  // The reverse of square_cw. The holes handed to insert_polygon run this way and come out
  // clockwise.
  return contour({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// Side 1 is the area to the left of the corner, -1 the rest and 0 the legs themselves. At a convex
// corner a point must be left of both legs; at a reflex corner left of one is enough, so
// (0.5,-0.5) is right of the incoming leg and still gives 1.
TEST(PolygonOperatorClassify, CornerSide) {
  PolygonOperator op;
  // Convex corner at the origin: in along +x, out along +y.
  Edge* convex_in = op.make_edges(contour({{-1, 0}, {0, 0}, {0, 1}}), source(0), true);
  // Reflex corner at the origin: in along +x, out along -y.
  Edge* reflex_in = op.make_edges(contour({{-1, 0}, {0, 0}, {0, -1}}), source(0), true);
  struct Case {
    Edge* in;
    Vec2 p;
    int side;
  } cases[] = {
      {convex_in, {-0.5, 0.5}, 1},   {convex_in, {0.5, 0.5}, -1},  {convex_in, {-0.5, -0.5}, -1},
      {convex_in, {-0.5, 0.0}, 0},   {convex_in, {0.0, 0.5}, 0},   {convex_in, {0.000001, 0}, 0},
      {reflex_in, {0.5, 0.5}, 1},    {reflex_in, {0.5, -0.5}, 1},  {reflex_in, {-0.5, -0.5}, -1},
      {reflex_in, {-0.5, 0.0}, 0},   {reflex_in, {0.0, -0.5}, 0},
  };
  for (const Case& c : cases) {
    PolygonOperator::Vertex v{c.p, 999};
    EXPECT_EQ(PolygonOperator::corner_side(c.in, c.in->next, &v), c.side)
        << (c.in == convex_in ? "convex " : "reflex ") << c.p.x << "," << c.p.y;
  }
  // The corner vertex itself and the legs' far ends count as on the boundary.
  EXPECT_EQ(PolygonOperator::corner_side(convex_in, convex_in->next, convex_in->next->origin), 0);
  EXPECT_EQ(PolygonOperator::corner_side(convex_in, convex_in->next, convex_in->origin), 0);
  const std::vector<PolygonOperator::Crossing> ks{{reflex_in, reflex_in->next, false},
                                                  {convex_in, convex_in->next, true}};
  PolygonOperator::Vertex inside_convex{{-0.5, -0.5}, 999};
  // The point has side -1 at both corners, so no corner is open to it and the answer is null.
  EXPECT_EQ(PolygonOperator::first_open_corner(&inside_convex, ks), nullptr);
  PolygonOperator::Vertex right{{0.5, -0.5}, 999};
  // The result points into ks, so the list must outlive it. Here the reflex corner gives side 1
  // and the convex one -1.
  EXPECT_EQ(PolygonOperator::first_open_corner(&right, ks), &ks[0]);
}

// A ray at angle 0 runs along the y axis. The answer is 1 inside, -1 outside, 0 on the boundary,
// and -2 when the ray passes through a vertex and decides nothing. point_in_loop still settles
// that last case as -1. For a point outside the box it answers from outside_is_in directly, which
// is why (3,1) gives 1 there while the ray gives -1.
TEST(PolygonOperatorClassify, CastRayAndPointInLoop) {
  PolygonOperator op;
  Edge* area = op.make_edges(square_cw(0, 0, 2, 2), source(0), false);    // counter-clockwise
  Edge* cut = op.make_edges(square_cw(5, 0, 7, 2), source(0), true);      // clockwise, negative
  const KestMath::BoundingBox2D area_box = box(0, 0, 2, 2);
  struct Case {
    Edge* loop;
    Vec2 p;
    bool outside_is_in;
    bool invert;
    int ray;   // cast at angle 0
    int side;  // point_in_loop
  } cases[] = {
      {area, {1, 1}, false, false, 1, 1},
      {area, {1, 1}, false, true, -1, -1},
      {area, {1.5, -0.5}, false, false, -1, -1},
      {area, {0, -1}, false, false, -2, -1},  // straight below a vertex
      {area, {2.000001, 2}, false, false, 0, 0},
      {area, {3, 1}, false, false, -1, -1},
      {area, {3, 1}, true, false, -1, 1},  // outside the box: no cast
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.p.x) + "," + std::to_string(c.p.y));
    EXPECT_EQ(PolygonOperator::cast_ray({c.loop}, c.p, 0.0, c.outside_is_in, c.invert), c.ray);
    EXPECT_EQ(PolygonOperator::point_in_loop(c.loop, area_box, c.p, c.outside_is_in, c.invert),
              c.side);
  }
  // The same point that was undecided at angle 0 gets a clear answer once the ray is turned off
  // the vertex.
  EXPECT_EQ(PolygonOperator::cast_ray({area}, {0, -1}, 0.157, false, false), -1);
  EXPECT_EQ(PolygonOperator::cast_ray({}, {1, 1}, 0.0, false, false), -1);
  // Inside a subtracted shape is outside the area; with no hit a negative list answers inside.
  EXPECT_EQ(PolygonOperator::cast_ray({cut}, {6, 1}, 0.0, false, false), -1);
  EXPECT_EQ(PolygonOperator::cast_ray({cut}, {6, 5}, 0.0, false, false), 1);
  // outside_is_in turns the no-hit answer of a negative list from inside to outside.
  EXPECT_EQ(PolygonOperator::cast_ray({cut}, {6, 5}, 0.0, true, false), -1);
}

// Beyond 1 for inside and -1 for outside, two loops that coincide give -2 when they run the same
// way and 2 when they run opposite ways. The negative flag in the last case keeps the added square
// clockwise against a counter-clockwise existing one.
TEST(PolygonOperatorClassify, ClassifyLoop) {
  struct Case {
    const char* name;
    ContourRecord added;
    bool negative;
    int side;
  } cases[] = {
      {"inside", square_cw(0.5, 0.5, 1.5, 1.5), false, 1},
      {"outside", square_cw(4, 4, 5, 5), false, -1},
      {"same square, same direction", square_cw(0, 0, 2, 2), false, -2},
      {"same square, opposite direction", square_cw(0, 0, 2, 2), true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoLoops t(square_cw(0, 0, 2, 2), c.added, false, c.negative);
    // The result is ignored because the inside and outside cases have no crossings. The search and
    // the splits must still come first, since classify_loop reads the map they fill.
    t.run();
    t.op.apply_splits(t.map);
    EXPECT_EQ(PolygonOperator::classify_loop(t.map, t.added, {t.existing}, false), c.side);
  }
}

TEST(PolygonOperatorClassify, InsertPolygonKeepsHolesInsideAndDropsNested) {
  PolygonOperator op(box(0, 0, 30, 30));
  const ContourRecord outer = square_cw(0, 0, 10, 10);
  const ContourRecord a = square_ccw(1, 1, 5, 5), nested = square_ccw(2, 2, 3, 3);
  const ContourRecord c = square_ccw(6, 6, 7, 7), away = square_ccw(20, 20, 21, 21);
  // The record holds pointers to the contours, so they have to stay alive until insert_polygon
  // returns.
  KestECAD::PolygonRecord polygon{&outer, {&a, &nested, &c, &away}, false};
  op.insert_polygon(polygon, source(0), 12);
  ASSERT_EQ(op.regions.size(), 1u);
  const PolygonOperator::Region& r = op.regions.front();
  EXPECT_EQ(r.tag(), 12);
  // The count covers the outer loop alone; the eight edges of the two kept holes are not in it.
  EXPECT_EQ(r.edge_count, 4);
  EXPECT_DOUBLE_EQ(signed_area(r.outer), 100.0);
  // The nested square is dropped because it lies within hole a, and the last one because it lies
  // outside the outer loop.
  ASSERT_EQ(r.holes.size(), 2u);
  EXPECT_EQ(r.holes.front().box, box(1, 1, 5, 5));
  EXPECT_EQ(r.holes.back().box, box(6, 6, 7, 7));
  for (const auto& h : r.holes) EXPECT_LT(signed_area(h.loop), 0.0);
  // The nested square takes a group number although it is not kept as a hole, whereas the square
  // outside the outer loop takes none.
  EXPECT_EQ(op.next_group, 4);  // outer and the three holes inside it
}

}  // namespace
