// Region maps of imprint segments: cuts, touching points and the corners recorded where the
// two boundaries meet.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/BodyContact/ImprintRegions.h"
#include "KestGeometry/src/BodyContact/ImprintSegment.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/ImprintSegmentFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// Every live half-edge and its twin point at each other and run between the same vertices.
void expect_mutual_twins(const DequeMesh& mesh) {
  int broken = 0;
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_deleted(&h)) continue;
    if (h.twin == nullptr || h.twin->twin != &h || h.twin->origin != h.target_vertex()) ++broken;
  }
  EXPECT_EQ(broken, 0);
}

// Heights of the vertices met from h's origin along next until a vertex off x = 1, y = 0
// (the generator line at angle 0).
std::vector<double> heights_along_generator(const DequeHalfedge* h) {
  std::vector<double> z{h->origin->position.z};
  for (int i = 0; i < 20 && h != nullptr; ++i, h = h->next) {
    const Vec3& p = h->target_vertex()->position;
    if (std::fabs(p.x - 1.0) > 1e-9 || std::fabs(p.y) > 1e-9) break;
    z.push_back(p.z);
  }
  return z;
}

struct PieceCase {
  const char* name;
  double b, extent, a;
  bool on_new_piece;
  double param;
};

class ParameterAfterCut : public ::testing::TestWithParam<PieceCase> {};

TEST_P(ParameterAfterCut, Cases) {
  const PieceCase& c = GetParam();
  const PieceParameter p = parameter_after_cut(c.b, c.extent, c.a);
  EXPECT_EQ(p.on_new_piece, c.on_new_piece);
  EXPECT_NEAR(p.param, c.param, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterAfterCut,
    ::testing::Values(
        PieceCase{"beyond_the_cut_moves_to_the_new_piece", 0.8, 1.0, 0.5, true, 0.6},
        PieceCase{"before_the_cut_is_rescaled_to_b_over_a", 0.3, 1.0, 0.5, false, 0.6},
        PieceCase{"at_the_cut_stays", 0.5, 1.0, 0.5, false, 1.0},
        // After a first cut at 0.75 the piece covers [0, 0.75]; 2/3 of it is 0.5 of the edge.
        PieceCase{"second_cut_measured_on_the_whole_edge", 2.0 / 3.0, 0.75, 0.25, true, 0.5},
        PieceCase{"second_cut_beyond_the_point", 0.2, 0.75, 0.5, false, 0.3}),
    [](const auto& info) { return std::string(info.param.name); });

// The strips of a pin and its bore between angle 0 and 2 pi / 16.
struct StripCase {
  const char* name;
  double pin_z0, pin_z1, bore_z0, bore_z1;
  std::vector<double> pieces;  // heights along the pin's generator at angle 0, from the top
};

class StripRegions : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripRegions, CutThePinAtTheBoreEndsAndRecordEveryMeetingVertex) {
  const StripCase& c = GetParam();
  QuadStrips strips(c.pin_z0, c.pin_z1, c.bore_z0, c.bore_z1);
  ASSERT_NE(strips.pin_generator, nullptr);
  ASSERT_NE(strips.bore_generator, nullptr);
  ImprintSegment seg = strips.segment();
  ASSERT_TRUE(seg.sides_overlap());
  DequeVertex* pin_top = strips.pin_top();
  std::set<int> ids;
  CylinderMarkSets marks;
  const RegionMap map = build_region_map(seg, ids, marks, 0);
  ASSERT_TRUE(map.valid);

  // The pin's generator at angle 0 now runs through the bore's rim heights.
  const DequeHalfedge* from_top = nullptr;
  const DequeHalfedge* h = pin_top->halfedge;
  for (int i = 0; i < 20 && from_top == nullptr; ++i, h = h->prev->twin) {
    const Vec3& p = h->target_vertex()->position;
    if (std::fabs(p.x - 1.0) < 1e-9 && std::fabs(p.y) < 1e-9 && p.z < c.pin_z1) from_top = h;
  }
  ASSERT_NE(from_top, nullptr);
  EXPECT_EQ(heights_along_generator(from_top), c.pieces);

  // One region per bore rim vertex at both angles, each with one corner per body.
  ASSERT_EQ(map.regions.size(), 4u);
  for (const auto& [id, record] : map.regions) {
    const DequeVertex& v = strips.mesh.m_vertices[static_cast<std::size_t>(id)];
    EXPECT_TRUE(std::fabs(v.position.z - c.bore_z0) < 1e-9 ||
                std::fabs(v.position.z - c.bore_z1) < 1e-9);
    ASSERT_EQ(record.first.size(), 2u);
    ASSERT_EQ(record.second.size(), 2u);
    EXPECT_EQ(record.closed, 0);
    std::set<int> components;
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(record.first[i]->target_vertex(), &v);
      EXPECT_EQ(record.second[i]->origin, &v);
      EXPECT_EQ(record.first[i]->next, record.second[i]);
      components.insert(record.first[i]->face->component);
    }
    EXPECT_EQ(components.size(), 2u);
  }
  expect_mutual_twins(strips.mesh);
  EXPECT_EQ(ids.count(strips.pin_generator->id), 1u);  // the pin's generator bounds the overlap
  EXPECT_TRUE(marks.first.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StripRegions,
    ::testing::Values(StripCase{"pin_0_10_bore_2_8", 0, 10, 2, 8, {10, 8, 2, 0}},
                      // Cuts at 0.25 and 0.75 of the generator: the one at 0.75 goes first,
                      // so the pieces run top, 0.25, 0.75, bottom.
                      StripCase{"cuts_at_quarter_and_three_quarters", 0, 8, 2, 6, {8, 6, 2, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StripRegions, ModeOneReportsNoBoundary) {
  QuadStrips strips;
  ImprintSegment seg = strips.segment();
  std::set<int> ids;
  CylinderMarkSets marks;
  const RegionMap map = build_region_map(seg, ids, marks, 1);
  ASSERT_TRUE(map.valid);
  EXPECT_EQ(map.regions.size(), 4u);
  EXPECT_TRUE(ids.empty());
}

TEST(StripRegions, SidesWithoutOverlapReportTheirUpperSpans) {
  StackedPins stack;
  ImprintSegment seg = stack.segment();
  const int v_before = static_cast<int>(stack.mesh.m_vertices.size());
  std::set<int> ids;
  CylinderMarkSets marks;
  const RegionMap map = build_region_map(seg, ids, marks, 0);
  ASSERT_TRUE(map.valid);
  EXPECT_TRUE(map.regions.empty());
  EXPECT_EQ(ids, (std::set<int>{seg.halfedge(0, 0)->id, seg.halfedge(1, 0)->id}));
  EXPECT_EQ(static_cast<int>(stack.mesh.m_vertices.size()), v_before);
}

TEST(RegionRecord, AddsEachIncomingHalfedgeOnce) {
  DequeMesh mesh;
  QuadLoop quad(mesh, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 0, 1), Vec3(0, 0, 1)});
  RegionRecord record;
  record.add(quad.edge(0), quad.edge(1));
  record.add(quad.edge(0), quad.edge(2));
  record.add(quad.edge(1), quad.edge(2));
  ASSERT_EQ(record.first.size(), 2u);
  EXPECT_EQ(record.second[0], quad.edge(1));
  EXPECT_EQ(record.second[1], quad.edge(2));
}

// A loop starting with the spike a -> b -> a, then the points of `rest` (each twinned in a
// face of its own), back to a. The spike's twins form a two-edge face X.
struct SpikeLoop {
  DequeMesh mesh;
  std::vector<DequeHalfedge*> loop;  // loop[0] a -> b, loop[1] b -> a, then the rest
  DequeFace* face;
  DequeFace* X;

  explicit SpikeLoop(const std::vector<Vec3>& rest) {
    std::vector<DequeVertex*> v{mesh.add_vertex(0, 0, 0), mesh.add_vertex(1, 0, 0)};
    for (const Vec3& p : rest) v.push_back(mesh.add_vertex(p.x, p.y, p.z));
    std::vector<DequeVertex*> order{v[0], v[1], v[0]};
    for (std::size_t i = 2; i < v.size(); ++i) order.push_back(v[i]);
    face = mesh.add_face(-1, 0, 0, Plane, -1);
    X = mesh.add_face(-1, 0, 0, Plane, -1);
    const std::size_t n = order.size();
    for (std::size_t i = 0; i < n; ++i) loop.push_back(mesh.add_halfedge());
    for (std::size_t i = 0; i < n; ++i) {
      loop[i]->set_links(order[i], nullptr, loop[(i + 1) % n], loop[(i + n - 1) % n], face, false);
      DequeHalfedge* t = mesh.add_halfedge();
      t->set_links(order[(i + 1) % n], loop[i], t, t, X, false);
      loop[i]->twin = t;
    }
    // The spike's twins close a loop of their own.
    DequeHalfedge::link_next(*loop[0]->twin, *loop[1]->twin);
    DequeHalfedge::link_next(*loop[1]->twin, *loop[0]->twin);
    X->first = loop[0]->twin;
    face->first = loop[1];
  }
};

TEST(RemoveSpikePairInLoop, CutsTheSpikeOutOfALongerLoop) {
  SpikeLoop s({Vec3(0, 1, 0), Vec3(-1, 0, 0)});  // a, b, a, c, d
  DequeHalfedge* h = s.loop[1];
  remove_spike_pair_in_loop(s.mesh, h);
  EXPECT_TRUE(s.mesh.is_halfedge_deleted(s.loop[0]));
  EXPECT_TRUE(s.mesh.is_halfedge_deleted(s.loop[1]));
  EXPECT_EQ(s.loop[4]->next, s.loop[2]);
  EXPECT_EQ(s.loop[2]->prev, s.loop[4]);
  EXPECT_EQ(s.loop[0]->twin->twin, s.loop[1]->twin);
  EXPECT_EQ(s.loop[1]->twin->twin, s.loop[0]->twin);
  EXPECT_EQ(s.face->first, s.loop[2]);
  EXPECT_FALSE(s.mesh.is_face_deleted(s.face));
}

TEST(RemoveSpikePairInLoop, ALoopOfTwoSpikesGoesWithItsOwnFace) {
  SpikeLoop s({Vec3(0, 1, 0)});  // a, b, a, c: two spikes from a
  const int live_x = s.X->id;
  remove_spike_pair_in_loop(s.mesh, s.loop[1]);
  for (DequeHalfedge* h : s.loop) EXPECT_TRUE(s.mesh.is_halfedge_deleted(h));
  EXPECT_TRUE(s.mesh.is_face_deleted(s.face));
  EXPECT_FALSE(s.mesh.is_face_id_deleted(live_x));  // the face across stays
  EXPECT_EQ(s.loop[2]->twin->twin, s.loop[3]->twin);
}

TEST(RemoveSpikePairInLoop, NoSpikeNoChange) {
  SpikeLoop s({Vec3(0, 1, 0)});
  remove_spike_pair_in_loop(s.mesh, s.loop[2]);  // loop[1] and loop[2] do not run back
  EXPECT_TRUE(s.mesh.m_deleted_halfedges.empty());
}

struct OnEdgeCase {
  const char* name;
  Vec3 point;
  Vec3 normal;
  bool expected;
};

class PointOnEdgeInPlane : public ::testing::TestWithParam<OnEdgeCase> {};

TEST_P(PointOnEdgeInPlane, AlongTheBottomEdgeOfAQuad) {
  const OnEdgeCase& c = GetParam();
  DequeMesh mesh;
  // Quad in the plane y = 0 above edge 0, which runs along +x.
  QuadLoop quad(mesh, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 0, 1), Vec3(0, 0, 1)});
  EXPECT_EQ(point_on_edge_in_plane(c.point, *quad.edge(0), c.normal), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PointOnEdgeInPlane,
    ::testing::Values(
        OnEdgeCase{"on_the_edge", Vec3(0.5, 0, 0), Vec3(0, 1, 0), true},
        OnEdgeCase{"inside_within_tolerance", Vec3(0.5, 0, 0.0009), Vec3(0, 1, 0), true},
        OnEdgeCase{"inside_the_face", Vec3(0.5, 0, 0.002), Vec3(0, 1, 0), false},
        // Only the face's own side is measured.
        OnEdgeCase{"outside_the_face", Vec3(0.5, 0, -0.5), Vec3(0, 1, 0), true},
        OnEdgeCase{"beyond_the_end", Vec3(1.5, 0, 0), Vec3(0, 1, 0), false},
        OnEdgeCase{"at_the_origin", Vec3(0, 0, 0), Vec3(0, 1, 0), false},
        OnEdgeCase{"edge_steep_to_the_normal", Vec3(0.5, 0, 0), Vec3(1, 0, 0), false}),
    [](const auto& info) { return std::string(info.param.name); });

struct GeneratorCase {
  const char* name;
  bool cylinder;
  bool next_generator;
  bool prev_generator;
  bool expected;
};

class MarkGeneratorIfAligned : public ::testing::TestWithParam<GeneratorCase> {};

TEST_P(MarkGeneratorIfAligned, Cases) {
  const GeneratorCase& c = GetParam();
  DequeMesh mesh;
  QuadLoop quad(mesh, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 0, 1), Vec3(0, 0, 1)});
  if (c.cylinder) quad.face->surface_type = Cylinder;
  quad.edge(2)->generator = c.next_generator;  // at right angles to edge 1
  quad.edge(0)->generator = c.prev_generator;
  mark_generator_if_aligned(*quad.edge(1));
  EXPECT_EQ(quad.edge(1)->generator, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkGeneratorIfAligned,
    ::testing::Values(GeneratorCase{"plain_neighbours", true, false, false, true},
                      GeneratorCase{"next_generator_across", true, true, false, false},
                      GeneratorCase{"prev_generator_across", true, false, true, false},
                      GeneratorCase{"not_a_cylinder_face", false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

struct CrossingCase {
  const char* name;
  double z;          // the pin's top corner at angle 2 pi / 16 is lowered to z
  int new_vertices;  // made where the two top rims cross
  std::size_t regions;
};

class RimCrossing : public ::testing::TestWithParam<CrossingCase> {};

// The pin's top rim runs from z 10 at angle 0 down to z below the bore's rim (z 8) at the
// slot's far side, so the two top spans cross.
TEST_P(RimCrossing, CrossingRimsMeetInOneVertex) {
  const CrossingCase& c = GetParam();
  QuadStrips strips;
  const double a = 6.283185307179586 / 16;
  for (DequeVertex& v : strips.mesh.m_vertices) {
    if ((v.position - Vec3(std::cos(a), std::sin(a), 10)).length() < 1e-9) v.position.z = c.z;
  }
  ImprintSegment seg = strips.segment();
  ASSERT_TRUE(seg.spans_cross(0, 0));
  const std::size_t vertices_before = strips.mesh.m_vertices.size();
  std::set<int> ids;
  CylinderMarkSets marks;
  const RegionMap map = build_region_map(seg, ids, marks, 0);
  ASSERT_TRUE(map.valid);
  EXPECT_EQ(static_cast<int>(strips.mesh.m_vertices.size() - vertices_before), c.new_vertices);
  EXPECT_EQ(map.regions.size(), c.regions);
  for (const auto& [id, record] : map.regions) {
    std::set<int> components;
    for (const DequeHalfedge* h : record.first) components.insert(h->face->component);
    EXPECT_EQ(components.size(), 2u) << "vertex " << id;
  }
  if (c.new_vertices == 1) {
    // On the seam of the bore's rim plane and the cylinder, used by both rims.
    const DequeVertex& v = strips.mesh.m_vertices.back();
    EXPECT_NEAR(v.position.z, 8.0, 1e-9);
    EXPECT_NEAR(std::hypot(v.position.x, v.position.y), 1.0, 1e-6);
    ASSERT_EQ(map.regions.count(v.id), 1u);
  }
  expect_mutual_twins(strips.mesh);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RimCrossing,
    ::testing::Values(CrossingCase{"interior_crossing_gets_a_vertex", 7.0, 1, 5},
                      // The crossing lies 0.0005 from the pin rim's end: that end touches the
                      // bore's rim instead of a new vertex being made.
                      CrossingCase{"crossing_near_an_end_touches", 7.9995, 0, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// Rims at equal heights: the first map moves the bore's end vertices onto the pin's; a second
// map of the same strips finds the ends already shared, marks every region closed with one
// corner per body and leaves the mesh as it was.
TEST(StripRegions, CoincidingEndsAreMergedOnceThenMarkedClosed) {
  QuadStrips strips(0, 10, 0, 10);
  ImprintSegment seg = strips.segment();
  std::set<int> ids;
  CylinderMarkSets marks;
  const RegionMap first = build_region_map(seg, ids, marks, 0);
  ASSERT_TRUE(first.valid);
  EXPECT_EQ(first.regions.size(), 4u);
  EXPECT_EQ(strips.mesh.m_deleted_vertices.size(), 4u);
  for (const auto& [id, record] : first.regions) {
    EXPECT_FALSE(strips.mesh.is_vertex_id_deleted(id));
    EXPECT_EQ(record.closed, 0);
    EXPECT_EQ(record.first.size(), 2u);
  }
  expect_mutual_twins(strips.mesh);

  ImprintSegment again = strips.segment();
  const std::size_t vertices = strips.mesh.m_vertices.size();
  const std::size_t halfedges = strips.mesh.m_halfedges.size();
  const std::set<int> deleted_halfedges = strips.mesh.m_deleted_halfedges;
  const std::set<int> deleted_vertices = strips.mesh.m_deleted_vertices;
  const RegionMap second = build_region_map(again, ids, marks, 0);
  ASSERT_TRUE(second.valid);
  ASSERT_EQ(second.regions.size(), 4u);
  for (const auto& [id, record] : second.regions) {
    EXPECT_EQ(record.closed, 1);
    ASSERT_EQ(record.first.size(), 2u);
    EXPECT_NE(record.first[0]->face->component, record.first[1]->face->component);
  }
  EXPECT_EQ(strips.mesh.m_vertices.size(), vertices);
  EXPECT_EQ(strips.mesh.m_halfedges.size(), halfedges);
  EXPECT_EQ(strips.mesh.m_deleted_halfedges, deleted_halfedges);
  EXPECT_EQ(strips.mesh.m_deleted_vertices, deleted_vertices);
}

}  // namespace

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

bool near_point(const Vec3& a, const Vec3& b) { return (a - b).length() < 1e-9; }

struct ZipCase {
  const char* name;
  double fraction;     // of the touching vertex along the bore's rim chord A-C
  double height;       // of the touching vertex
  bool shared_corner;  // the pin's rim already ends at C
  bool near_a;         // A (else C) joins the touching vertex
  // The corner each body gets at the touching vertex: the incoming half-edge starts at
  // `from`, the outgoing one ends at `to`.
  Vec3 bore_from, bore_to, pin_from, pin_to;
};

void PrintTo(const ZipCase& c, std::ostream* os) { *os << c.name; }

class ZipTouchingEdge : public ::testing::TestWithParam<ZipCase> {};

// The pin's lower rim touches the bore's upper rim chord next to one end, and the sliver of
// the block's top face runs back over the chord there: the piece of the chord between that
// end and the touching vertex is fused onto the vertex, and the end goes.
TEST_P(ZipTouchingEdge, TheNearEndJoinsTheTouchingVertex) {
  const ZipCase& c = GetParam();
  SliverRimTouch fix(c.fraction, c.height, c.shared_corner);
  DequeMesh& mesh = fix.mesh;
  ASSERT_NE(fix.pin_generator, nullptr);
  ASSERT_NE(fix.bore_generator, nullptr);
  ASSERT_NE(fix.touching, nullptr);
  ASSERT_TRUE(check_deque_mesh(mesh).empty()) << describe(check_deque_mesh(mesh));
  ImprintSegment seg = fix.segment();
  ASSERT_TRUE(seg.sides_overlap());
  ASSERT_TRUE(seg.spans_cross(1, 0));  // the pin's lower rim crosses the bore's upper rim
  DequeVertex* far = c.near_a ? fix.bore_a : fix.bore_c;
  DequeVertex* kept = c.near_a ? fix.bore_c : fix.bore_a;

  std::set<int> ids;
  CylinderMarkSets marks;
  const RegionMap map = build_region_map(seg, ids, marks, 1);
  ASSERT_TRUE(map.valid);  // the segment is kept

  EXPECT_TRUE(mesh.is_vertex_id_deleted(far->id));
  EXPECT_FALSE(mesh.is_vertex_id_deleted(kept->id));
  EXPECT_FALSE(mesh.is_vertex_id_deleted(fix.touching->id));
  // No live half-edge is left on the end that went, whichever body's fan it belongs to.
  EXPECT_TRUE(check_deque_mesh(mesh).empty()) << describe(check_deque_mesh(mesh));
  expect_mutual_twins(mesh);

  // Every region belongs to a live vertex and holds live corners around it.
  for (const auto& [id, record] : map.regions) {
    EXPECT_FALSE(mesh.is_vertex_id_deleted(id)) << "region of vertex " << id;
    ASSERT_EQ(record.first.size(), record.second.size());
    for (std::size_t i = 0; i < record.first.size(); ++i) {
      EXPECT_FALSE(mesh.is_halfedge_deleted(record.first[i])) << "vertex " << id;
      EXPECT_FALSE(mesh.is_halfedge_deleted(record.second[i])) << "vertex " << id;
      EXPECT_EQ(record.first[i]->target_vertex()->id, id);
      EXPECT_EQ(record.second[i]->origin->id, id);
    }
  }

  // The touching vertex holds one corner per body, each a pair of neighbours in its loop.
  ASSERT_EQ(map.regions.count(fix.touching->id), 1u);
  const RegionRecord& record = map.regions.at(fix.touching->id);
  ASSERT_EQ(record.first.size(), 2u);
  bool bore_seen = false;
  bool pin_seen = false;
  for (std::size_t i = 0; i < 2; ++i) {
    const DequeHalfedge* in = record.first[i];
    const DequeHalfedge* out = record.second[i];
    EXPECT_EQ(in->next, out);
    const bool bore = in->face->component == 1;
    (bore ? bore_seen : pin_seen) = true;
    EXPECT_TRUE(near_point(in->origin->position, bore ? c.bore_from : c.pin_from))
        << (bore ? "bore" : "pin") << " corner comes from " << in->origin->position.x << ", "
        << in->origin->position.y << ", " << in->origin->position.z;
    EXPECT_TRUE(near_point(out->target_vertex()->position, bore ? c.bore_to : c.pin_to))
        << (bore ? "bore" : "pin") << " corner goes to " << out->target_vertex()->position.x
        << ", " << out->target_vertex()->position.y << ", " << out->target_vertex()->position.z;
  }
  EXPECT_TRUE(bore_seen && pin_seen);
}

// 5 % along the chord the touching vertex lies 0.0036 inside the bore's cylinder: A may not
// move there, the fusion is refused and the segment is given up with A in place.
TEST(ZipTouchingEdge, AFusionThatWouldTakeTheEndOffItsSurfaceGivesUpTheSegment) {
  SliverRimTouch fix(0.05, 8.0005);
  ImprintSegment seg = fix.segment();
  std::set<int> ids;
  CylinderMarkSets marks;
  const RegionMap map = build_region_map(seg, ids, marks, 1);
  EXPECT_FALSE(map.valid);
  EXPECT_TRUE(ids.empty());
  EXPECT_FALSE(fix.mesh.is_vertex_id_deleted(fix.bore_a->id));
  EXPECT_NEAR((fix.bore_a->position - Vec3(1, 0, 8)).length(), 0.0, 1e-12);
  EXPECT_TRUE(check_deque_mesh(fix.mesh).empty()) << describe(check_deque_mesh(fix.mesh));
}

const double kSlot = 6.283185307179586 / 16;
const Vec3 kA(1, 0, 8);
const Vec3 kC(std::cos(kSlot), std::sin(kSlot), 8);
const Vec3 kPinLow(1, 0, 7.9);  // the pin's lowered corner, cut into the bore's generator
const Vec3 kPinFar(std::cos(kSlot), std::sin(kSlot), 8.5);
const Vec3 kPinFarTop(std::cos(kSlot), std::sin(kSlot), 10);
const Vec3 kBoreFarLow(std::cos(kSlot), std::sin(kSlot), 2);

INSTANTIATE_TEST_SUITE_P(
    Cases, ZipTouchingEdge,
    ::testing::Values(
        // The split edge itself runs from A to the touching vertex. A was cut into the pin's
        // generator before, so the pin's fan at A follows it onto the touching vertex.
        ZipCase{"near_the_origin_the_split_edge_goes", 0.01, 8.0005, false, true,
                kPinLow, kC, kPinLow, kPinFar},
        // The new piece runs from the touching vertex to C.
        ZipCase{"near_the_target_the_new_piece_goes", 0.99, 8.0001, false, false,
                kA, kBoreFarLow, kPinLow, kPinFar},
        // The pin's rim also runs from the touching vertex to C: both edges go, and the
        // pin's corner moves on to the half-edge after the fused one.
        ZipCase{"a_doubled_piece_goes_with_the_pin_edge", 0.99, 8.0001, true, false,
                kA, kBoreFarLow, kPinLow, kPinFarTop}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
