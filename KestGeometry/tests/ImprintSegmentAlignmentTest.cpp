// Aligning the span ends of imprint segments: the pair registry, the gap limits, the choice of
// the partner slot, collapses, restored pairs and a ring of segments of a turned pin.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "KestGeometry/src/BodyContact/ImprintSegment.h"
#include "KestGeometry/src/BodyContact/ImprintSegmentAlignment.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/ImprintSegmentFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

constexpr double kStep = 6.283185307179586 / 16;

double distance(const Vec3& a, const Vec3& b) { return (a - b).length(); }

// The live vertex of `component` at p (within 1e-9); null if none.
DequeVertex* vertex_at(DequeMesh& mesh, const Vec3& p, int component) {
  for (DequeVertex& v : mesh.m_vertices) {
    if (mesh.is_vertex_id_deleted(v.id) || v.halfedge == nullptr) continue;
    if (v.halfedge->face == nullptr || v.halfedge->face->component != component) continue;
    if (distance(v.position, p) < 1e-9) return &v;
  }
  return nullptr;
}

struct RegistryCase {
  const char* name;
  Vec3 a, b;          // positions of the vertices with ids 1 and 2
  bool first_recorded;  // (1, 1) recorded before (1, 2) is offered
  bool second_recorded;  // (2, 2) recorded before
  std::size_t pairs;   // pairs after offering (1, 2)
  int pair_of_two;     // index of the pair that names vertex 2 (-1: none)
};

class RegistryRule : public ::testing::TestWithParam<RegistryCase> {};

TEST_P(RegistryRule, RecordsCoincidentNewPairsOnly) {
  const RegistryCase& c = GetParam();
  const DequeVertex one(c.a, 1);
  const DequeVertex two(c.b, 2);
  VertexPairRegistry registry;
  if (c.first_recorded) registry.register_pair(one, one);
  if (c.second_recorded) registry.register_pair(two, two);
  registry.register_pair(one, two);
  ASSERT_EQ(registry.pairs().size(), c.pairs);
  const VertexPairRegistry::Pair* p = registry.pair_of(2);
  if (c.pair_of_two < 0) {
    EXPECT_EQ(p, nullptr);
  } else {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, &registry.pairs()[static_cast<std::size_t>(c.pair_of_two)]);
  }
  EXPECT_EQ(registry.pair_of(7), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryRule,
    ::testing::Values(
        RegistryCase{"Coincident", Vec3(1, 2, 3), Vec3(1, 2, 3), false, false, 1, 0},
        RegistryCase{"WithinTheLimit", Vec3(1, 2, 3), Vec3(1, 2, 3 + 5e-11), false, false, 1, 0},
        RegistryCase{"ApartBeyondTheLimit", Vec3(1, 2, 3), Vec3(1, 2, 3 + 1e-9), false, false, 0,
                     -1},
        RegistryCase{"FirstAlreadyRecorded", Vec3(1, 2, 3), Vec3(1, 2, 3), true, false, 1, -1},
        // The second vertex's entry moves to the new pair.
        RegistryCase{"SecondAlreadyRecorded", Vec3(1, 2, 3), Vec3(1, 2, 3), false, true, 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VertexPairRegistry, KeepsThePositionWhereThePairMet) {
  const DequeVertex a(Vec3(4, 5, 6), 3);
  const DequeVertex b(Vec3(4, 5, 6), 9);
  VertexPairRegistry registry;
  registry.register_pair(a, b);
  ASSERT_EQ(registry.pairs().size(), 1u);
  EXPECT_EQ(registry.pairs()[0].first, 3);
  EXPECT_EQ(registry.pairs()[0].second, 9);
  EXPECT_DOUBLE_EQ(registry.pairs()[0].position.z, 6.0);
  EXPECT_EQ(registry.pair_of(3), registry.pair_of(9));
}

// A pin (side 0) in its bore (side 1); the pin's top vertex at angle 0 is lifted by `gap`
// off its cap plane, so it may move back onto it.
struct GapCase {
  const char* name;
  double pin_top;  // the pin runs from 0 to here, the bore from 2 to 8
  double gap;
  bool moved;       // the lifted vertex ends on `target_z`
  bool recorded;    // its pair is in the registry
  double target_z;  // z of the bore vertex it meets
};

class EndGap : public ::testing::TestWithParam<GapCase> {};

TEST_P(EndGap, MergesEndsCloserThanTheLimit) {
  const GapCase& c = GetParam();
  QuadStrips strips(0.0, c.pin_top, 2.0, 8.0);
  DequeVertex* P = strips.pin_top();
  ASSERT_NE(P, nullptr);
  // Lifted after the segment is built, which snaps rim vertices onto the end planes.
  std::vector<ImprintSegment> segments{strips.segment()};
  const Vec3 start = P->position + Vec3(0, 0, c.gap);
  P->position = start;
  ImprintSegmentAligner aligner(segments, strips.mesh);
  aligner.run();
  DequeVertex* Q = vertex_at(strips.mesh, Vec3(1, 0, c.target_z), 1);
  ASSERT_NE(Q, nullptr);
  if (c.moved) {
    EXPECT_LE(distance(P->position, Q->position), 1e-10);
  } else {
    EXPECT_EQ(P->position, start);
  }
  EXPECT_EQ(aligner.registry().pair_of(P->id) != nullptr, c.recorded);
  // The spans were refreshed after the run.
  const double top = std::fmax(segments[0].side(0)[0].param[0], segments[0].side(0)[0].param[1]);
  EXPECT_DOUBLE_EQ(top, P->position.z);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndGap,
    ::testing::Values(GapCase{"Touching", 8.0, 0.0, false, true, 8.0},
                      // Closer than 1e-10: recorded, never moved.
                      GapCase{"BelowTheCoincidenceLimit", 8.0, 5e-11, false, true, 8.0},
                      GapCase{"ApartBy0004", 8.0, 0.004, true, true, 8.0},
                      GapCase{"JustUnderTheLimit", 8.0, 0.0099, true, true, 8.0},
                      GapCase{"ApartBy0012", 8.0, 0.012, false, false, 8.0},
                      // Each end on its own end plane: moving either costs the same.
                      GapCase{"BothOnTheirOwnEndPlanes", 8.0004, 0.0, false, false, 8.0},
                      // The pin ends where the bore starts: the nearer end is the bore's
                      // lower span.
                      GapCase{"NearerEndOnTheOtherSlot", 2.0, 0.004, true, true, 2.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AlignImprintSegments, SidesThatDoNotOverlapAreLeftAlone) {
  StackedPins stack;  // lower pin 0..5 (side 0), upper pin 5..10 (side 1)
  DequeVertex* top = vertex_at(stack.mesh, Vec3(1, 0, 5), 0);
  ASSERT_NE(top, nullptr);
  top->position.z = 4.996;
  std::vector<ImprintSegment> segments{stack.segment()};
  ASSERT_FALSE(segments[0].sides_overlap());
  EXPECT_TRUE(align_imprint_segments(segments, stack.mesh, 0));
  EXPECT_DOUBLE_EQ(top->position.z, 4.996);
  const EdgeSpan& upper = segments[0].side(0)[0];
  EXPECT_DOUBLE_EQ(std::fmin(upper.param[0], upper.param[1]), 4.996);
}

// The pin's generator at angle 0 is moved through the bore's top vertex turned away by
// 0.002 rad; a recorded pair at the bottom is dragged along and put back.
struct RestoreCase {
  const char* name;
  bool bottom_recorded;
  bool bottom_back;  // the pin's bottom vertex ends at (1, 0, 2)
};

class RestorePair : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestorePair, AfterAGeneratorLineMove) {
  const RestoreCase& c = GetParam();
  QuadStrips strips(2.0, 8.0, 2.0, 8.0);
  DequeVertex* pin_top = vertex_at(strips.mesh, Vec3(1, 0, 8), 0);
  DequeVertex* pin_bottom = vertex_at(strips.mesh, Vec3(1, 0, 2), 0);
  DequeVertex* bore_top = vertex_at(strips.mesh, Vec3(1, 0, 8), 1);
  DequeVertex* bore_bottom = vertex_at(strips.mesh, Vec3(1, 0, 2), 1);
  ASSERT_TRUE(pin_top && pin_bottom && bore_top && bore_bottom);
  const double turn = 0.002;
  bore_top->position = Vec3(std::cos(turn), std::sin(turn), 8.0);
  std::vector<ImprintSegment> none;
  ImprintSegmentAligner aligner(none, strips.mesh);
  if (c.bottom_recorded) aligner.registry().register_pair(*pin_bottom, *bore_bottom);
  ASSERT_TRUE(aligner.try_move_onto(*pin_top, *bore_top));
  EXPECT_LE(distance(pin_top->position, bore_top->position), 1e-10);
  const Vec3 back(1, 0, 2);
  const Vec3 turned(std::cos(turn), std::sin(turn), 2.0);
  EXPECT_LE(distance(pin_bottom->position, c.bottom_back ? back : turned), 1e-9);
  EXPECT_LE(distance(bore_bottom->position, back), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Cases, RestorePair,
                         ::testing::Values(RestoreCase{"Recorded", true, true},
                                           RestoreCase{"NotRecorded", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pin's top corner (side 0: the rim coming in, the generator going down) lifted off its
// cap against the bore's strip at angle 0 (side 1), whose top end lies at (1, 0, 8).
struct FreeEndCase {
  const char* name;
  double lift;
  bool snapped;
};

class SnapFreeEnds : public ::testing::TestWithParam<FreeEndCase> {};

TEST_P(SnapFreeEnds, OntoTheNearerEndOfTheOtherSideWithin005) {
  const FreeEndCase& c = GetParam();
  QuadStrips strips(0.0, 8.0, 2.0, 8.0);
  DequeVertex* top = strips.pin_top();
  DequeHalfedge* h =
      strips.pin_generator->origin == top ? strips.pin_generator : strips.pin_generator->next;
  ASSERT_EQ(h->origin, top);
  ImprintSegment seg(strips.mesh, KestMath::Matrix4x4(), Vec3(0, 0, 1));
  seg.set_side_from_corner(h->prev, h, 0);
  seg.set_side_from_edge(strips.bore_generator, 1);
  top->position.z = 8.0 + c.lift;
  seg.refresh_spans();
  std::vector<ImprintSegment> none;
  ImprintSegmentAligner aligner(none, strips.mesh);
  aligner.snap_free_ends(seg);
  EXPECT_DOUBLE_EQ(top->position.z, c.snapped ? 8.0 : 8.0 + c.lift);
  const std::optional<SpanOrder> order = seg.side(0).ordered_along_loop();
  ASSERT_TRUE(order.has_value());
  const std::size_t k = order->second_reversed() ? 1 : 0;
  EXPECT_DOUBLE_EQ(order->second->param[k], c.snapped ? 8.0 : 8.0 + c.lift);
}

INSTANTIATE_TEST_SUITE_P(Cases, SnapFreeEnds,
                         ::testing::Values(FreeEndCase{"Near", 0.0004, true},
                                           FreeEndCase{"WithinTheLimit", 0.04, true},
                                           FreeEndCase{"BeyondTheLimit", 0.06, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A quad in the plane y = 0 whose edge 1 is 0.004 long.
TEST(MergeEndVertices, OneEdgeBetweenTheEndsIsCollapsedOntoItsOrigin) {
  DequeMesh mesh;
  QuadLoop quad(mesh, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 0, 0.004), Vec3(0, 0, 1)});
  std::vector<ImprintSegment> none;
  ImprintSegmentAligner aligner(none, mesh);
  DequeVertex* P = quad.vertex(1);
  DequeVertex* Q = quad.vertex(2);
  EXPECT_EQ(aligner.merge_end_vertices(*P, *Q, nullptr, nullptr), 1);
  EXPECT_FALSE(mesh.is_vertex_id_deleted(P->id));
  EXPECT_TRUE(mesh.is_vertex_id_deleted(Q->id));
  EXPECT_DOUBLE_EQ(P->position.z, 0.0);
}

// A pin of 16 facets turned by 0.0005 rad in its bore, both at z 2..8, with every pin vertex
// lifted 0.0004 off its cap: every segment's ends are moved onto the bore's along the
// generator lines.
TEST(AlignImprintSegments, RingOfSegmentsOfATurnedPin) {
  QuadStrips strips(2.0, 8.0, 2.0, 8.0);
  std::vector<ImprintSegment> segments;
  for (int slot = 0; slot < 16; ++slot) segments.push_back(strips.segment_at(slot));
  std::vector<DequeVertex*> pin;
  for (DequeVertex& v : strips.mesh.m_vertices) {
    if (v.halfedge != nullptr && v.halfedge->face != nullptr && v.halfedge->face->component == 0) {
      pin.push_back(&v);
    }
  }
  ASSERT_EQ(pin.size(), 32u);
  const double turn = 0.0005;
  for (DequeVertex* v : pin) {
    const Vec3 p = v->position;
    v->position = Vec3(p.x * std::cos(turn) - p.y * std::sin(turn),
                       p.x * std::sin(turn) + p.y * std::cos(turn), p.z + 0.0004);
  }
  EXPECT_TRUE(align_imprint_segments(segments, strips.mesh, 0));
  for (const DequeVertex* v : pin) {
    const double angle = std::atan2(v->position.y, v->position.x);
    const double slot = std::round(angle / kStep);
    const double z = v->position.z < 5.0 ? 2.0 : 8.0;
    const Vec3 bore(std::cos(slot * kStep), std::sin(slot * kStep), z);
    EXPECT_LE(distance(v->position, bore), 1e-10) << "vertex " << v->id;
    EXPECT_NE(vertex_at(strips.mesh, bore, 1), nullptr);
  }
  for (const ImprintSegment& s : segments) {
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(s.param_gap(k, 0), 0.0, 1e-10);
      EXPECT_NEAR(s.param_gap(k, 1), 0.0, 1e-10);
    }
  }
}

TEST(PreviousRingSegment, OnlyANeighbourInTheRing) {
  QuadStrips strips;
  std::vector<ImprintSegment> ring;
  for (int slot = 0; slot < 16; ++slot) ring.push_back(strips.segment_at(slot));
  int neighbours = 0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    if (previous_ring_segment(ring, i) != nullptr) ++neighbours;
  }
  // Either every segment follows its predecessor round the ring or none does.
  EXPECT_TRUE(neighbours == 0 || neighbours == 16) << neighbours;
  std::vector<ImprintSegment> apart{strips.segment_at(0), strips.segment_at(8)};
  EXPECT_EQ(previous_ring_segment(apart, 0), nullptr);
  EXPECT_EQ(previous_ring_segment(apart, 1), nullptr);
  EXPECT_EQ(previous_ring_segment(apart, 5), nullptr);
}

}  // namespace
