// Imprint segments: span pairs of the two touching cylinder regions and their queries.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "KestGeometry/src/BodyContact/ImprintSegment.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/ImprintSegmentFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

EdgeSpan span(double a, double b, int reversed = 0) {
  EdgeSpan s;
  s.param = {a, b};
  s.reversed = reversed;
  return s;
}

// A segment over a bare mesh whose spans are set by hand (no half-edges).
ImprintSegment bare_segment(DequeMesh& mesh, EdgeSpan s00, EdgeSpan s01, EdgeSpan s10,
                            EdgeSpan s11) {
  ImprintSegment seg(mesh, KestMath::Matrix4x4(), Vec3(0, 0, 1));
  seg.side(0).at(0) = s00;
  seg.side(0).at(1) = s01;
  seg.side(1).at(0) = s10;
  seg.side(1).at(1) = s11;
  return seg;
}

TEST(EdgeSpan, MeasuresAlongTheFrameAxisAfterTheShift) {
  DequeMesh mesh;
  QuadLoop quad(mesh, {Vec3(0, 0, 1), Vec3(1, 0, 1), Vec3(1, 0, 4), Vec3(0, 0, 4)});
  KestMath::Matrix4x4 frame;  // axis z, shifted by -2
  frame[11] = -2.0;
  const EdgeSpan forward(quad.edge(1), 0, frame);  // (1,0,1) -> (1,0,4)
  const EdgeSpan backward(quad.edge(1), 1, frame);
  EXPECT_DOUBLE_EQ(forward.param[0], -1.0);
  EXPECT_DOUBLE_EQ(forward.param[1], 2.0);
  EXPECT_DOUBLE_EQ(backward.param[0], 2.0);
  EXPECT_DOUBLE_EQ(backward.param[1], -1.0);
  EXPECT_EQ(forward.end(0).first, quad.vertex(1));
  EXPECT_EQ(forward.end(1).first, quad.vertex(2));
  EXPECT_EQ(backward.end(0).first, quad.vertex(2));
  EXPECT_EQ(backward.end(1).first, quad.vertex(1));
  EXPECT_DOUBLE_EQ(backward.end(1).second, -1.0);
  EXPECT_EQ(forward.face(), quad.face);
  const EdgeSpan none;
  EXPECT_EQ(none.reversed, 1);
  EXPECT_EQ(none.halfedge, nullptr);
}

struct PairCase {
  const char* name;
  EdgeSpan a, b;
  bool a_in_slot_0;
};

class SpanPairRule : public ::testing::TestWithParam<PairCase> {};

TEST_P(SpanPairRule, PutsTheHigherSpanIntoSlotZero) {
  const PairCase& c = GetParam();
  const EdgeSpanPair pair(c.a, c.b);
  const EdgeSpan& expect0 = c.a_in_slot_0 ? c.a : c.b;
  const EdgeSpan& expect1 = c.a_in_slot_0 ? c.b : c.a;
  EXPECT_EQ(pair[0].param, expect0.param);
  EXPECT_EQ(pair[0].reversed, expect0.reversed);
  EXPECT_EQ(pair[1].param, expect1.param);
  EXPECT_EQ(pair[1].reversed, expect1.reversed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpanPairRule,
    ::testing::Values(PairCase{"a_lower", span(0, 1), span(2, 3), false},
                      PairCase{"a_higher", span(2, 3), span(0, 1), true},
                      PairCase{"equal_start_a_ends_higher", span(1, 5), span(1 + 5e-11, 4), true},
                      PairCase{"equal_start_b_ends_higher", span(1, 4), span(1, 5), false},
                      PairCase{"identical_keep_first", span(1, 4, 0), span(1, 4, 1), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EdgeSpanPair, IndexOutsideTheTwoSlotsThrows) {
  EdgeSpanPair pair;
  EXPECT_NO_THROW(pair.at(0));
  EXPECT_NO_THROW(pair.at(1));
  EXPECT_THROW(pair.at(2), std::out_of_range);
  EXPECT_THROW(pair.at(-1), std::out_of_range);
  const EdgeSpanPair& cpair = pair;
  EXPECT_THROW(cpair[2], std::out_of_range);
  DequeMesh mesh;
  ImprintSegment seg(mesh, KestMath::Matrix4x4(), Vec3(0, 0, 1));
  EXPECT_THROW(seg.side(2), std::out_of_range);
  EXPECT_THROW(seg.classify_end(0, 0, 2), std::out_of_range);
}

// Queries on the loop of one quad: edges 0 bottom (-> +x), 1 right (up), 2 top, 3 left.
class SpanPairOnLoop : public ::testing::Test {
 protected:
  DequeMesh mesh;
  QuadLoop quad{mesh, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 0, 3), Vec3(0, 0, 3)}};
  KestMath::Matrix4x4 frame;
};

TEST_F(SpanPairOnLoop, AroundAnEdgeTakesItsNeighbours) {
  // Around the right edge: top (forward, 3..3) in slot 0, bottom (reversed, 0..0) in slot 1.
  EdgeSpanPair pair = EdgeSpanPair::around(quad.edge(1), frame);
  EXPECT_EQ(pair[0].halfedge, quad.edge(2));
  EXPECT_EQ(pair[0].reversed, 0);
  EXPECT_EQ(pair[1].halfedge, quad.edge(0));
  EXPECT_EQ(pair[1].reversed, 1);
  // Slot 0 forward: logical 1 is slot 0's partner slot 1.
  EXPECT_EQ(pair.logical(1).halfedge, quad.edge(2));
  EXPECT_EQ(pair.logical(0).halfedge, quad.edge(0));
  // end_halfedge: the half-edge itself when its flag matches, else its next.
  EXPECT_EQ(pair.end_halfedge(0, 0), quad.edge(2));
  EXPECT_EQ(pair.end_halfedge(0, 1), quad.edge(3));
  EXPECT_EQ(pair.end_halfedge(1, 1), quad.edge(0));
  EXPECT_EQ(pair.end_halfedge(1, 0), quad.edge(1));
  EXPECT_EQ(pair.neighbour_halfedge(0, 0), quad.edge(1));
  EXPECT_EQ(pair.neighbour_halfedge(1, 0), quad.edge(3));
  EXPECT_EQ(pair.neighbour_halfedge(1, 1), quad.edge(3));
  // Slot 0 is edge 2, slot 1 edge 0: they are not neighbours in the loop.
  EXPECT_FALSE(pair.adjacent(0));
  EXPECT_FALSE(pair.adjacent(1));
  EXPECT_FALSE(pair.ordered_along_loop().has_value());
  // Mode 0: from slot 1's (r0 clear) successor up to slot 0: the twin of edge 1.
  EXPECT_EQ(pair.twin_ids_between(0), std::set<int>{quad.edge(1)->twin->id});
  EXPECT_EQ(pair.twin_ids_between(1), std::set<int>{quad.edge(3)->twin->id});
  EXPECT_EQ(pair.twin_ids_between(5).size(), 3u);
}

TEST_F(SpanPairOnLoop, CornerSpansFollowEachOtherAlongTheLoop) {
  // Corner at the top right vertex: right edge comes in (reversed), top edge goes out.
  EdgeSpanPair pair = EdgeSpanPair::from_halfedges(quad.edge(1), quad.edge(2), frame);
  // right edge reversed: (3, 0); top edge forward: (3, 3): the top ends higher -> slot 0.
  EXPECT_EQ(pair[0].halfedge, quad.edge(2));
  EXPECT_EQ(pair[1].halfedge, quad.edge(1));
  EXPECT_TRUE(pair.adjacent(0));   // direction equals r0: H1 is H0.prev
  EXPECT_FALSE(pair.adjacent(1));  // direction differs: H1 would have to be H0.next
  std::optional<SpanOrder> order = pair.ordered_along_loop();
  ASSERT_TRUE(order.has_value());
  EXPECT_EQ(order->first->halfedge, quad.edge(1));
  EXPECT_EQ(order->second->halfedge, quad.edge(2));
  EXPECT_FALSE(order->second_reversed());
  order->set_shared_param(7.0);
  EXPECT_DOUBLE_EQ(pair[0].param[0], 7.0);
  EXPECT_DOUBLE_EQ(pair[1].param[0], 7.0);
  EXPECT_DOUBLE_EQ(pair[0].param[1], 3.0);
}

TEST_F(SpanPairOnLoop, EndPointsNeedAGeneratorBeforeTheSelectedSpan) {
  EdgeSpanPair pair = EdgeSpanPair::around(quad.edge(1), frame);
  // r0 clear: end 0 selects slot 0 (top edge), whose predecessor is the right edge.
  quad.edge(1)->generator = false;
  EXPECT_FALSE(pair.end_points(0).has_value());
  quad.edge(1)->generator = true;
  const auto points = pair.end_points(0);
  ASSERT_TRUE(points.has_value());
  EXPECT_EQ(points->first.position, quad.vertex(2)->position);
  EXPECT_DOUBLE_EQ(points->first.param, 3.0);
  EXPECT_EQ(points->second.position, quad.vertex(1)->position);  // bottom edge's target
  EXPECT_DOUBLE_EQ(points->second.param, 0.0);
}

TEST_F(SpanPairOnLoop, RefreshFollowsMovesAndClearsGeneratorFlags) {
  ImprintSegment seg(mesh, frame, Vec3(0, 0, 1));
  seg.set_side_spans(0, quad.edge(1));
  seg.set_side_spans(1, quad.edge(3));
  quad.edge(0)->generator = true;
  quad.edge(2)->generator = true;
  quad.vertex(2)->position.z = 3.5;
  const DequeHalfedge* last = seg.refresh_spans();
  EXPECT_EQ(last, seg.halfedge(1, 1));
  EXPECT_FALSE(quad.edge(0)->generator);
  EXPECT_FALSE(quad.edge(2)->generator);
  // Top edge from (1,0,3.5) to (0,0,3).
  EXPECT_DOUBLE_EQ(seg.side(0)[0].param[0], 3.5);
  EXPECT_DOUBLE_EQ(seg.side(0)[0].param[1], 3.0);
}

struct EndCase {
  const char* name;
  double b;             // the tested end
  double upper, lower;  // the other side's spans at that end
  int expected;
};

class ClassifyEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ClassifyEnd, AgainstTheOtherSide) {
  const EndCase& c = GetParam();
  DequeMesh mesh;
  const ImprintSegment seg =
      bare_segment(mesh, span(c.b, 0), span(-50, 0), span(c.upper, 0), span(c.lower, 0));
  EXPECT_EQ(seg.classify_end(0, 0, 0), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClassifyEnd,
                         ::testing::Values(EndCase{"inside", 5, 8, 2, 0},
                                           EndCase{"above", 9, 8, 2, 1},
                                           EndCase{"below", 1, 8, 2, 1},
                                           EndCase{"at_upper", 8 + 9e-6, 8, 2, 2},
                                           EndCase{"at_lower", 2 - 9e-6, 8, 2, 3},
                                           EndCase{"zero_length_span_prefers_upper", 4, 4, 4, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

struct OverlapCase {
  const char* name;
  double upper0, lower0, upper1, lower1;  // both ends alike
  bool overlap;
};

class SidesOverlap : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(SidesOverlap, Cases) {
  const OverlapCase& c = GetParam();
  DequeMesh mesh;
  const ImprintSegment seg = bare_segment(mesh, span(c.upper0, c.upper0), span(c.lower0, c.lower0),
                                          span(c.upper1, c.upper1), span(c.lower1, c.lower1));
  EXPECT_EQ(seg.sides_overlap(), c.overlap);
}

INSTANTIATE_TEST_SUITE_P(Cases, SidesOverlap,
                         ::testing::Values(OverlapCase{"pin_over_bore", 10, 0, 8, 2, true},
                                           OverlapCase{"side1_above", 4, 0, 9, 4, false},
                                           OverlapCase{"side1_above_within_tolerance", 4, 0, 9,
                                                       4 - 9e-6, false},
                                           OverlapCase{"side1_reaches_in", 4, 0, 9, 4 - 2e-5, true},
                                           OverlapCase{"side0_above", 9, 4, 4, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImprintSegment, GapsCrossingAndAboveTests) {
  DequeMesh mesh;
  // Side 0 upper 10 -> 6, lower 0 -> 1; side 1 upper 8 -> 8, lower 2 -> 2.
  const ImprintSegment seg = bare_segment(mesh, span(10, 6), span(0, 1), span(8, 8), span(2, 2));
  EXPECT_DOUBLE_EQ(seg.param_gap(0, 0), 2.0);
  EXPECT_DOUBLE_EQ(seg.param_gap(0, 1), -2.0);
  EXPECT_DOUBLE_EQ(seg.cross_param_gap(0, 1, 0), 8.0);
  EXPECT_TRUE(seg.spans_cross(0, 0));
  EXPECT_FALSE(seg.spans_cross(1, 1));
  EXPECT_FALSE(seg.first_side_above(0, 0));  // slot 0: gap > 0 -> not above
  EXPECT_TRUE(seg.first_side_above(0, 1));
  EXPECT_FALSE(seg.first_side_above(1, 0));  // slot 1: gap -2 -> not above
  EXPECT_FALSE(seg.ends_coincide(0, 0));
}

TEST(ImprintSegment, EndsCoincideNeedTheNearestPartner) {
  DequeMesh mesh;
  // Slot 0 ends agree within 1e-5; in the second case slot 1 of side 0 lies even closer to
  // slot 0 of side 1.
  const ImprintSegment close =
      bare_segment(mesh, span(5, 5), span(0, 0), span(5 + 8e-6, 5), span(0, 0));
  EXPECT_TRUE(close.ends_coincide(0, 0));
  const ImprintSegment crossed =
      bare_segment(mesh, span(5, 5), span(5 + 1e-6, 0), span(5 + 8e-6, 5), span(0, 0));
  EXPECT_FALSE(crossed.ends_coincide(0, 0));
  const ImprintSegment apart = bare_segment(mesh, span(5, 5), span(0, 0), span(5.1, 5), span(0, 0));
  EXPECT_FALSE(apart.ends_coincide(0, 0));
}

TEST(ImprintSegment, CopiesKeepTheMeshFrameAndAxis) {
  DequeMesh mesh;
  KestMath::Matrix4x4 frame;
  frame[11] = -4.0;
  ImprintSegment seg(mesh, frame, Vec3(0, 0, 1));
  seg.side(1).at(0) = span(1, 2);
  std::vector<ImprintSegment> list{seg, seg};
  list.insert(list.begin() + 1, seg);
  for (const ImprintSegment& s : list) {
    EXPECT_EQ(&s.mesh(), &mesh);
    EXPECT_DOUBLE_EQ(s.frame()[11], -4.0);
    EXPECT_DOUBLE_EQ(s.side(1)[0].param[1], 2.0);
  }
}

// The quad strips of a pin (z 0..10) and its bore (z 2..8) at angle 0.
TEST(ImprintSegment, PinAndBoreStripsOverlap) {
  QuadStrips strips;
  ImprintSegment seg = strips.segment();
  EXPECT_TRUE(seg.sides_overlap());
  EXPECT_DOUBLE_EQ(seg.side(0)[0].param[0], 10.0);
  EXPECT_DOUBLE_EQ(seg.side(0)[1].param[0], 0.0);
  EXPECT_DOUBLE_EQ(seg.side(1)[0].param[0], 8.0);
  EXPECT_DOUBLE_EQ(seg.side(1)[1].param[0], 2.0);
  EXPECT_EQ(seg.classify_end(1, 0, 0), 0);
  EXPECT_TRUE(seg.side_touches_face(0, strips.pin_generator));
  EXPECT_FALSE(seg.side_touches_face(0, strips.bore_generator));
}

TEST(ImprintSegment, EdgeEntrySnapsRimVerticesOntoTheEndPlanes) {
  QuadStrips strips;
  DequeVertex* top = strips.pin_top();  // (1, 0, 10), on the pin's top cap
  top->position.z = 10.0004;
  ImprintSegment seg = strips.segment();
  EXPECT_NEAR(top->position.z, 10.0, 1e-12);
  EXPECT_NEAR(seg.side(0)[0].param[1], 10.0, 1e-12);
  // Not pinned vertices only.
  top->position.z = 10.0004;
  strips.mesh.m_pinned_vertices.insert(top->id);
  seg.set_side_from_edge(strips.pin_generator, 0);
  EXPECT_DOUBLE_EQ(top->position.z, 10.0004);
}

TEST(ImprintSegment, CornerEntrySnapsTheCornerOntoTheEndPlane) {
  QuadStrips strips;
  DequeVertex* top = strips.pin_top();
  // The corner at the pin's top: the rim comes in, the generator goes down.
  DequeHalfedge* h =
      strips.pin_generator->origin == top ? strips.pin_generator : strips.pin_generator->next;
  ASSERT_EQ(h->origin, top);
  DequeHalfedge* prev = h->prev;
  top->position.z = 10.0004;
  ImprintSegment seg(strips.mesh, KestMath::Matrix4x4(), Vec3(0, 0, 1));
  seg.set_side_from_corner(prev, h, 0);
  EXPECT_NEAR(top->position.z, 10.0, 1e-12);
  // prev reversed: (10, 10); h forward from the top: (10, 0). prev ends higher: slot 0.
  EXPECT_EQ(seg.halfedge(0, 0), prev);
  EXPECT_EQ(seg.side(0)[0].reversed, 1);
  EXPECT_EQ(seg.halfedge(0, 1), h);
  EXPECT_NEAR(seg.side(0)[1].param[1], 0.0, 1e-12);
  EXPECT_TRUE(seg.side(0).ordered_along_loop().has_value());
}

TEST(ImprintSegment, TouchingSpansOfStackedPinsAreRelated) {
  StackedPins stack;
  ImprintSegment seg = stack.segment();
  EXPECT_FALSE(seg.sides_overlap());
  DequeHalfedge* r = seg.halfedge(1, 1);  // upper pin's bottom rim
  DequeHalfedge* s = seg.halfedge(0, 0);  // lower pin's top rim
  seg.relate_touching_spans();
  EXPECT_EQ(r->related.count(s->twin->id), 1u);
  EXPECT_EQ(s->twin->related.count(r->id), 1u);
  EXPECT_EQ(s->related.count(r->twin->id), 1u);
  EXPECT_EQ(r->twin->related.count(s->id), 1u);
}

}  // namespace
