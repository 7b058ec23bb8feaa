/*
 * Exercises creepage edge records and their helpers on small meshes, mostly one unit cube edge
 * with expected values worked out by hand. An edge is cut into equal segments. An arrival at a
 * parameter between 0 and 1 lands in one segment, where it is weighed against stored windows or
 * the segment's best by a cone rule: an arrival at t1 with distance d covers t2 up to d plus the
 * factored edge distance between them. The tests go from the packed id memo through geometry, nets
 * and crossing rules to that cone rule, then to the direction a window carries on into the face.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Creepage/Engine/CreepageParameters.h"
#include "electrics/src/Creepage/Graph/CreepageEdge.h"
#include "electrics/src/Creepage/Graph/IdBitMemo.h"
#include "electrics/src/Creepage/Points/PathPoint.h"
#include "electrics/src/Creepage/Points/PathPointsGarbageCollector.h"
#include "electrics/tests/support/CompactLookup.h"

namespace {

using namespace KestElectrics;
using namespace KestGeometry;
using ElectricsTest::halfedge_between;

// Stands for a segment that nothing has reached yet; asking for a parameter off the edge gives
// infinity instead, so the two states stay distinguishable.
constexpr double kMax = std::numeric_limits<double>::max();

// Returned by value, so a test must keep the point in a local for as long as an edge holds windows
// made from it: windows store its address.
PathPoint point_at(const Vec3& p) { return PathPoint::root(SurfacePoint{p, kInvalidPrimitive}); }

// Counts the releases an edge reports and never collects, so path points stay valid while a test
// looks at them.
struct CountingCollector : GarbageCollector {
  std::size_t released = 0;
  void count_release() override { ++released; }
  bool collect_if_due() override { return false; }
};

// --- verdict caches ---

TEST(IdBitMemo, LookupFindsStoredBitsAndInsertKeepsOrder) {
  // Ids are inserted out of order on purpose: the memo itself has to sort them, since lookup
  // reports a position in id order.
  IdBitMemo memo;
  for (const auto& [id, bit] : std::vector<std::pair<int, int>>{{7, 1}, {2, 0}, {5, 1}, {0, 0}}) {
    memo.insert(memo.lookup(id), bit);
  }
  // Each entry packs an id and its bit as 2 * id + bit, so (5, 1) becomes 11 and (2, 0) becomes 4.
  // Sorting by the packed value therefore sorts by id.
  EXPECT_EQ(memo.entries(), (std::vector<std::uint32_t>{0u, 4u, 11u, 15u}));
  struct Case {
    int id;
    int cached;
    int position;
  };
  // An absent id gives cached = -1 and the position where it would be inserted: 6 belongs before
  // 7, at index 3, and 9 goes past the end, at index 4.
  for (const Case& c : std::vector<Case>{
           {0, 0, 0}, {2, 0, 1}, {5, 1, 2}, {7, 1, 3}, {1, -1, 1}, {6, -1, 3}, {9, -1, 4}}) {
    const MemoLookup found = verdict_cache_find(memo, c.id);
    EXPECT_EQ(found.cached, c.cached) << c.id;
    EXPECT_EQ(found.key, c.id);
    EXPECT_EQ(found.position, c.position) << c.id;
    EXPECT_EQ(found.size, 4);
  }
}

// A lookup records the memo's size so that a later insert can tell whether its position still
// holds. Id 6 was looked up in an empty memo at position 0; used as it was, that position would
// put 12 in front of 7 and break the order.
TEST(IdBitMemo, InsertIgnoresUnansweredAndKnownIdsAndRedoesStaleLookups) {
  IdBitMemo memo;
  const MemoLookup stale = memo.lookup(6);
  memo.insert(memo.lookup(3), 1);
  memo.insert(memo.lookup(9), 0);
  verdict_cache_insert(memo, stale, 0);  // size changed since: inserted at a fresh position
  EXPECT_EQ(memo.entries(), (std::vector<std::uint32_t>{7u, 12u, 18u}));

  memo.insert(memo.lookup(4), -1);  // no answer
  memo.insert(memo.lookup(3), 0);   // already answered: the first answer stays
  EXPECT_EQ(memo.entries(), (std::vector<std::uint32_t>{7u, 12u, 18u}));

  // A stale lookup of an id stored meanwhile must not store it twice.
  IdBitMemo other;
  // Taken while the memo is empty, so the insert below must search again, find id 2 already
  // answered and keep the first bit: 2 * 2 + 1 = 5.
  const MemoLookup before = other.lookup(2);
  other.insert(other.lookup(2), 1);
  other.insert(before, 0);
  EXPECT_EQ(other.entries(), (std::vector<std::uint32_t>{5u}));

  // Release gives the storage back as well as emptying the memo, hence the check on capacity.
  memo.release();
  EXPECT_TRUE(memo.empty());
  EXPECT_EQ(memo.entries().capacity(), 0u);
}

// --- edge records ---

struct CubeFixture {
  KestMesh mesh = KestGeometryTest::make_compact_mesh(
      {KestGeometryTest::make_cube(1.0, KestGeometryTest::FaceStyle::Polygons)});
  std::map<int, int> electric;
  CreepageParameters parameters;

  // Makes the faces insulating (attribute 1) and without a net (-1), so a test has to change only
  // the faces it wants to conduct.
  CubeFixture() {
    for (kest_Face& f : mesh.m_faces) {
      f.attribute = 1;
      f.partner_key = -1;
    }
  }
  // The edge starts at the origin and runs along +x with length 1, so parameter, distance along
  // the edge and x coordinate are the same number throughout these tests.
  int bottom_edge() const { return halfedge_between(mesh, Vec3(0, 0, 0), Vec3(1, 0, 0)).id; }
  CreepageEdge edge(int h, double width = 0.4) const {
    return CreepageEdge(mesh, h, width, electric);
  }
};

// The counts follow floor(length / width) + 1: 1 / 0.4 = 2.5 gives 3, and an exact fit such as 1 /
// 0.5 = 2 also gives 3, so a segment stays shorter than the width. Zero, negative and NaN widths
// fall back to a single segment.
TEST(CreepageEdge, SegmentCountFollowsTheSamplingWidth) {
  CubeFixture fx;
  struct Case {
    double width;
    int count;
  };
  for (const Case& c : std::vector<Case>{{0.4, 3},
                                         {2.0, 1},
                                         {0.5, 3},
                                         {0.25, 5},
                                         {1.0, 2},
                                         {0.0, 1},
                                         {-1.0, 1},
                                         {std::numeric_limits<double>::quiet_NaN(), 1}}) {
    const CreepageEdge e = fx.edge(fx.bottom_edge(), c.width);
    EXPECT_EQ(e.segment_count(), c.count) << c.width;
    EXPECT_EQ(e.segments().size(), static_cast<std::size_t>(c.count));
    EXPECT_DOUBLE_EQ(e.segment_step(), 1.0 / c.count);
    EXPECT_DOUBLE_EQ(e.segment_length(), 1.0 / c.count);
  }
}

TEST(CreepageEdge, GeometryAndConvexityOfACubeEdge) {
  CubeFixture fx;
  const CreepageEdge e = fx.edge(fx.bottom_edge());
  EXPECT_DOUBLE_EQ(e.length(), 1.0);
  EXPECT_EQ(e.direction(), Vec3(1, 0, 0));
  EXPECT_EQ(e.edge_vector(), Vec3(1, 0, 0));
  EXPECT_TRUE(e.is_convex());
  // Convexity is signed: a convex edge is negative, here close to -1.
  EXPECT_LT(e.convexity(), -0.99);
  EXPECT_TRUE(e.touches_analytic_surface());
  EXPECT_FALSE(e.inside_conductor());
  EXPECT_FALSE(e.has_adjacent_nets());
  EXPECT_FALSE(e.is_inside_surface());
  EXPECT_EQ(e.point_at_parameter(0.25), Vec3(0.25, 0, 0));
  EXPECT_EQ(e.point_at_distance(0.5), Vec3(0.5, 0, 0));
  EXPECT_EQ(e.end_point(), Vec3(1, 0, 0));
  // The pair is ordered, the edge's own face first and the twin's second.
  const auto [own, twin] = e.inward_normals();
  EXPECT_NEAR(Vec3::dot(own, e.half_edge()->in_face_normal()), 1.0, 1e-12);
  EXPECT_NEAR(Vec3::dot(twin, e.half_edge()->twin->in_face_normal()), 1.0, 1e-12);
  const KestMath::BoundingBox box = e.bounding_box();
  EXPECT_EQ(box.xmin, 0.0);
  EXPECT_EQ(box.xmax, 1.0);
  EXPECT_EQ(box.ymax, 0.0);
  EXPECT_TRUE(e.shares_half_edge(e.half_edge()->id));
  EXPECT_TRUE(e.shares_half_edge(e.half_edge()->twin->id));
  // -1 serves as "no half-edge" and must not match, even on an edge without neighbours.
  EXPECT_FALSE(e.shares_half_edge(-1));
  EXPECT_FALSE(e.shares_half_edge(e.half_edge()->next->id));
}

// A conductive face (attribute 0) contributes its partner key as a net, and an entry in the
// electric map adds one more. The edge counts as inside a conductor only when both faces conduct;
// an electric edge alone does not make it so.
TEST(CreepageEdge, NetsFromConductiveFacesAndElectricEdges) {
  struct Case {
    const char* name;
    int own_attribute, twin_attribute;
    bool electric;
    std::vector<int> nets;
    bool inside;
  };
  for (const Case& c : std::vector<Case>{
           {"insulating", 1, 1, false, {}, false},
           {"one conductive face", 0, 1, false, {3}, false},
           {"both conductive", 0, 0, false, {3, 4}, true},
           {"electric edge on insulator", 1, 1, true, {6}, false},
           {"both plus electric edge", 0, 0, true, {3, 4, 6}, true},
       }) {
    CubeFixture fx;
    const kest_Halfedge& h = fx.mesh.m_halfedges[static_cast<std::size_t>(fx.bottom_edge())];
    fx.mesh.m_faces[static_cast<std::size_t>(h.face->id)].attribute = c.own_attribute;
    fx.mesh.m_faces[static_cast<std::size_t>(h.face->id)].partner_key = 3;
    fx.mesh.m_faces[static_cast<std::size_t>(h.twin->face->id)].attribute = c.twin_attribute;
    // The twin has key 4 in every case, yet 4 is expected only where that face conducts: a key on
    // an insulating face must not become a net.
    fx.mesh.m_faces[static_cast<std::size_t>(h.twin->face->id)].partner_key = 4;
    if (c.electric) fx.electric[h.id] = 6;
    const CreepageEdge e = fx.edge(h.id);
    EXPECT_EQ(e.adjacent_nets(), c.nets) << c.name;
    EXPECT_EQ(e.has_adjacent_nets(), !c.nets.empty()) << c.name;
    EXPECT_EQ(e.inside_conductor(), c.inside) << c.name;
  }
}

// The plate's own faces insulate, so net 2 can reach this edge only through the half-edges of the
// box standing on it.
TEST(CreepageEdge, ContactEdgeListsTheOtherBodysHalfEdgesAndNets) {
  KestMesh mesh = KestGeometryTest::compact_box_on_plate(KestGeometryTest::FaceStyle::Polygons);
  for (kest_Face& f : mesh.m_faces) {
    f.attribute = f.part == 1 ? 0 : 1;  // the box conducts
    f.partner_key = f.part == 1 ? 2 : -1;
  }
  // Both bodies have an edge between these points; the last argument picks the plate's, part 0.
  const kest_Halfedge& h = halfedge_between(mesh, Vec3(3, 3, 1), Vec3(6, 3, 1), 0);
  const CreepageEdge e(mesh, h.id, 0.4, {});
  EXPECT_FALSE(e.neighbour_half_edges().empty());
  for (const int id : e.neighbour_half_edges()) {
    EXPECT_EQ(mesh.m_halfedges[static_cast<std::size_t>(id)].face->part, 1);
    EXPECT_TRUE(e.shares_half_edge(id));
  }
  EXPECT_EQ(e.adjacent_nets(), std::vector<int>{2});
}

// Checks when a direction across an edge runs into another body touching there. The answer depends
// on which of the two half-edges the record was built from, so both are tried with the same
// direction.
TEST(CreepageEdge, CrossingCoveredByATouchingBody) {
  KestMesh mesh = KestGeometryTest::compact_box_on_plate(KestGeometryTest::FaceStyle::Polygons);
  const Vec3 a(3, 3, 1), b(6, 3, 1);
  const kest_Halfedge& forward = halfedge_between(mesh, a, b, 0);
  const kest_Halfedge& backward = halfedge_between(mesh, b, a, 0);
  // The plate's half-edge on the free part of the top, and the one on the contact face.
  const kest_Halfedge& free_side = forward.face->partner < 0 ? forward : backward;
  // A partner of -1 or less marks a free face. The two half-edges run in opposite directions, and
  // which one borders the contact face depends on the mesh's winding, so it is looked up instead
  // of assumed.
  const kest_Halfedge& contact_side = forward.face->partner < 0 ? backward : forward;
  // Without a real contact face and a flagged free half-edge the cases below would test nothing,
  // so the fixture is checked first.
  ASSERT_GE(contact_side.face->partner, 0);
  ASSERT_NE(free_side.flag, 0);
  const CreepageEdge free_edge(mesh, free_side.id, 0.4, {});
  const CreepageEdge contact_edge(mesh, contact_side.id, 0.4, {});
  const CreepageEdge plain(mesh, halfedge_between(mesh, Vec3(0, 0, 1), Vec3(10, 0, 1)).id, 0.4, {});
  struct Case {
    const char* name;
    const CreepageEdge& edge;
    Vec3 v;
    bool covered;
  };
  // The box begins at y = 3 and extends towards +y. Going straight up stays in the plane of its
  // side and still counts as covered; only leaving towards -y is free.
  for (const Case& c : std::vector<Case>{
           {"into the box", free_edge, Vec3(0, 1, 0), true},
           {"up the box side", free_edge, Vec3(0, 0, 1), true},
           {"away from the box", free_edge, Vec3(0, -1, -1).normalized(), false},
           {"contact face, free twin", contact_edge, Vec3(0, 1, 0), false},
           {"edge without related half-edges", plain, Vec3(0, 1, 0), false},
       }) {
    EXPECT_EQ(c.edge.crossing_is_covered(c.v, mesh), c.covered) << c.name;
  }
}

TEST(CreepageEdge, BridgeDirections) {
  CubeFixture fx;
  const kest_Halfedge& h = fx.mesh.m_halfedges[static_cast<std::size_t>(fx.bottom_edge())];
  const Vec3 own_inward = h.in_face_normal();
  const Vec3 twin_inward = h.twin->in_face_normal();
  struct Case {
    const char* name;
    bool conductive_own;
    Vec3 l;
    bool allowed;
  };
  // The inward normals point from the edge into their faces, so the negated sum points out of the
  // solid, halfway between the two faces.
  const Vec3 across = (-1.0 * (own_inward + twin_inward)).normalized();  // away from the body
  for (const Case& c : std::vector<Case>{
           {"perpendicular, insulating faces", false, across, true},
           {"tilted 1 degree along the edge", false,
            (std::cos(0.0174533) * across + std::sin(0.0174533) * Vec3(1, 0, 0)), false},
           {"over the conductive face", true, own_inward, true},
           {"off the conductive face's side, along the twin face", true, twin_inward, false},
           {"off the conductive face's side, away from the body", true, across, false},
       }) {
    KestMesh& mesh = fx.mesh;
    // Written in both branches because the cases share one mesh; otherwise a conductive case would
    // leak into the next one.
    mesh.m_faces[static_cast<std::size_t>(h.face->id)].attribute = c.conductive_own ? 0 : 1;
    const CreepageEdge e = fx.edge(h.id);
    EXPECT_EQ(e.bridge_direction_allowed(c.l, 0.5), c.allowed) << c.name;
  }
}

// A parameter t falls into segment floor(t * count), here with 3 segments: 0.34 * 3 = 1.02 gives
// 1. The end t = 1 would give 3 and is clamped to the last segment, 2. Anything outside [0, 1],
// however slightly, and NaN are refused with -1.
TEST(CreepageEdge, AddWindowPlacesParametersIntoSegments) {
  CubeFixture fx;
  struct Case {
    double t;
    int segment;
  };
  for (const Case& c : std::vector<Case>{{0.0, 0},
                                         {0.3, 0},
                                         {0.34, 1},
                                         {0.99, 2},
                                         {1.0, 2},
                                         {1.0000001, -1},
                                         {-1e-9, -1},
                                         {std::numeric_limits<double>::quiet_NaN(), -1}}) {
    CreepageEdge e = fx.edge(fx.bottom_edge());
    const PathPoint from = point_at(Vec3(0.5, -1, 0));
    EXPECT_EQ(e.add_window(c.t, 5.0, &from, fx.parameters, nullptr), c.segment) << c.t;
    if (c.segment >= 0) {
      EXPECT_EQ(e.best_distance_at(c.t), 5.0);
      EXPECT_EQ(e.segments()[static_cast<std::size_t>(c.segment)].best_parameter(), c.t);
    }
  }
  const CreepageEdge fresh = fx.edge(fx.bottom_edge());
  EXPECT_EQ(fresh.best_distance_at(0.5), kMax);
  // Off the edge the answer is infinity, unlike the kMax of an unreached segment just above.
  EXPECT_EQ(fresh.best_distance_at(1.5), std::numeric_limits<double>::infinity());
}

// Windows of one segment (width 2: one segment on the unit edge, edge distance = |t1 - t2|).
TEST(CreepageEdge, WindowDominanceOnInsertion) {
  CubeFixture fx;
  struct Window {
    double t, distance;
  };
  struct Case {
    const char* name;
    std::vector<Window> before;
    Window candidate;
    int accepted;  // segment or -1
    std::vector<Window> after;
    std::size_t released;
  };
  // Ten units away from the edge, so the directions of arrival at different parameters differ by
  // only a few degrees and the cone rule decides the outcome.
  const PathPoint far_below = point_at(Vec3(0.5, -10, 0));
  // A candidate is refused when it exceeds a neighbour's distance plus the gap: from (0.2, 1.0)
  // the bound at 0.7 is 1.5, so 1.5 stays and 1.6 goes. An accepted one erases in both directions
  // until a window survives. The first neighbour must lie strictly above the bound to start that,
  // but once erasing has begun equality is enough: from (0.2, 2.0), 2.2 exceeds 2.1 at 0.3 and
  // goes, and 2.3 at 0.5 then goes too.
  for (const Case& c : std::vector<Case>{
           {"equal cone bound keeps both",
            {{0.2, 1.0}},
            {0.7, 1.5},
            0,
            {{0.2, 1.0}, {0.7, 1.5}},
            0},
           {"dominated candidate above", {{0.2, 1.0}}, {0.7, 1.6}, -1, {{0.2, 1.0}}, 0},
           {"dominated candidate below", {{0.7, 1.0}}, {0.2, 1.6}, -1, {{0.7, 1.0}}, 0},
           {"candidate erases upward to a survivor",
            {{0.5, 2.6}, {1.0, 2.5}},
            {0.4, 2.0},
            0,
            {{0.4, 2.0}, {1.0, 2.5}},
            1},
           {"candidate erases downward to a survivor",
            {{0.0, 2.5}, {0.5, 2.6}},
            {0.6, 2.0},
            0,
            {{0.0, 2.5}, {0.6, 2.0}},
            1},
           {"equal bound inside an erase loop is erased",
            {{0.3, 2.2}, {0.5, 2.3}},
            {0.2, 2.0},
            0,
            {{0.2, 2.0}},
            2},
           {"first neighbour on the bound starts no erase",
            {{0.5, 2.3}},
            {0.2, 2.0},
            0,
            {{0.2, 2.0}, {0.5, 2.3}},
            0},
           {"erase reaches the first window",
            {{0.1, 4.0}, {0.2, 4.0}},
            {0.3, 1.0},
            0,
            {{0.3, 1.0}},
            2},
           {"duplicate from the same direction",
            {{0.5, 2.0}},
            {0.5004, 2.0005},
            -1,
            {{0.5, 2.0}},
            0},
       }) {
    CreepageEdge e = fx.edge(fx.bottom_edge(), 2.0);
    for (const Window& w : c.before) {
      ASSERT_EQ(e.add_window(w.t, w.distance, &far_below, fx.parameters, nullptr), 0) << c.name;
    }
    // Created after the setup windows, which are added without a collector, so it counts only what
    // the candidate causes: one release for each erased window and none for a refused candidate.
    CountingCollector collector;
    EXPECT_EQ(
        e.add_window(c.candidate.t, c.candidate.distance, &far_below, fx.parameters, &collector),
        c.accepted)
        << c.name;
    std::vector<Window> after;
    for (const EdgeWindow& w : e.segments()[0].windows())
      after.push_back({w.parameter, w.distance});
    ASSERT_EQ(after.size(), c.after.size()) << c.name;
    for (std::size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].t, c.after[i].t) << c.name;
      EXPECT_EQ(after[i].distance, c.after[i].distance) << c.name;
    }
    EXPECT_EQ(collector.released, c.released) << c.name;
  }
}

// Parameter and distance are equal, so neither arrival beats the other; they differ only in
// direction and would continue differently into the face. Dropping the second would lose a path.
TEST(CreepageEdge, NearbyArrivalFromAnotherDirectionIsNoDuplicate) {
  CubeFixture fx;
  CreepageEdge e = fx.edge(fx.bottom_edge(), 2.0);
  const PathPoint from_front = point_at(Vec3(0.5, -1, 0));
  const PathPoint from_below = point_at(Vec3(0.5, 0, -1));
  ASSERT_EQ(e.add_window(0.5, 2.0, &from_front, fx.parameters, nullptr), 0);
  EXPECT_EQ(e.add_window(0.5, 2.0, &from_below, fx.parameters, nullptr), 0);
  EXPECT_EQ(e.segments()[0].windows().size(), 2u);
  // Equal parameters keep their insertion order.
  EXPECT_EQ(e.segments()[0].windows().rbegin()->path_point, &from_below);
  // Clearing the windows keeps the segment's best, so later arrivals can still be judged against
  // it.
  e.segments()[0].clear_windows();
  EXPECT_TRUE(e.segments()[0].windows().empty());
  EXPECT_EQ(e.segments()[0].best_distance(), 2.0);
}

// Factors are found through the half-edge's class: only this half-edge has class 2, whose factor
// is 2, so the gap of 0.5 counts as 1.0. The bound at 0.7 becomes 1.0 + 1.0 = 2.0, which admits
// 1.9; with factor 1 it would be 1.5.
TEST(CreepageEdge, DistanceFactorScalesTheCone) {
  CubeFixture fx;
  FactorClasses classes;
  classes.halfedges.assign(fx.mesh.m_halfedges.size(), FactorClasses::kNone);
  classes.halfedges[static_cast<std::size_t>(fx.bottom_edge())] = 2;
  // The parameters keep only a pointer, so the classes must outlive the calls that use them.
  fx.parameters.factor_classes = &classes;
  fx.parameters.distance_factors[2] = 2.0;
  CreepageEdge e = fx.edge(fx.bottom_edge(), 2.0);
  EXPECT_DOUBLE_EQ(e.edge_distance(0.2, 0.7, fx.parameters), 1.0);
  const PathPoint from = point_at(Vec3(0, -5, 0));
  ASSERT_EQ(e.add_window(0.2, 1.0, &from, fx.parameters, nullptr), 0);
  // Within the doubled cone: both stay; with factor 1 the candidate would be dominated.
  EXPECT_EQ(e.add_window(0.7, 1.9, &from, fx.parameters, nullptr), 0);
}

// Uses three segments per edge. Recording returns whether the candidate holds against the
// segment's best under the cone rule, which is not the same as having replaced it.
TEST(CreepageEdge, SegmentBestsAndArrivalRecording) {
  CubeFixture fx;
  const int h = fx.bottom_edge();
  CreepageEdge e = fx.edge(h);
  CreepageEdge twin = fx.edge(fx.mesh.m_halfedges[static_cast<std::size_t>(h)].twin->id);
  // Outside [0, 1]: nothing touched.
  EXPECT_FALSE(e.record_arrival(twin, 1.5, 1.0, fx.parameters));
  // Off the edge there is nothing to compare with, so even a huge distance is not called
  // dominated.
  EXPECT_FALSE(e.is_dominated_at(-0.1, 1e9, fx.parameters));
  EXPECT_EQ(e.best_distance_at(0.1), kMax);

  // A better candidate improves this edge and the mirrored segment of the twin.
  EXPECT_TRUE(e.record_arrival(twin, 0.1, 2.0, fx.parameters));
  EXPECT_EQ(e.segments()[0].best_distance(), 2.0);
  EXPECT_EQ(e.segments()[0].best_parameter(), 0.1);
  // The twin runs the other way, so parameter 0.1 becomes 1 - 0.1 = 0.9 there, which lies in its
  // last segment.
  EXPECT_EQ(twin.segments()[2].best_distance(), 2.0);
  EXPECT_DOUBLE_EQ(twin.segments()[2].best_parameter(), 0.9);

  // Equal at the best's own parameter: true through the 1e-10 term, nothing changes.
  EXPECT_TRUE(e.record_arrival(twin, 0.1, 2.0, fx.parameters));
  // The best of 2.0 at 0.1 allows 2.0 + 0.2 = 2.2 at 0.3, so 2.3 fails and 2.19 passes. The latter
  // is still longer than 2.0, so the best stays at 0.1.
  EXPECT_FALSE(e.record_arrival(twin, 0.3, 2.3, fx.parameters));
  EXPECT_TRUE(e.record_arrival(twin, 0.3, 2.19, fx.parameters));
  EXPECT_EQ(e.segments()[0].best_parameter(), 0.1);

  struct Case {
    double t, candidate;
    bool dominated;
  };
  // The limit itself is not dominated, only what lies above it. The last case falls into the
  // middle segment, which has no best yet: segments are judged on their own, not against their
  // neighbours.
  for (const Case& c : std::vector<Case>{{0.3, 2.2, false},
                                         {0.3, 2.21, true},
                                         {0.1, 2.0, false},
                                         {0.5, 1e300, false} /* other segment, unreached */}) {
    EXPECT_EQ(e.is_dominated_at(c.t, c.candidate, fx.parameters), c.dominated) << c.t;
  }
  // Against segment 0: f (p0 length + resolution / 2) + d0 = 0.1 + 0.2 + 2.0.
  EXPECT_FALSE(e.is_dominated_at_start(2.3, 0.4, fx.parameters));
  EXPECT_TRUE(e.is_dominated_at_start(2.31, 0.4, fx.parameters));

  e.memo_first().insert(e.memo_first().lookup(4), 1);
  // Reset has to drop the memoised verdicts together with the bests; the parameter returns to -1,
  // which no arrival can have.
  e.reset();
  EXPECT_EQ(e.segments()[0].best_distance(), kMax);
  EXPECT_EQ(e.segments()[0].best_parameter(), -1.0);
  EXPECT_TRUE(e.memo_first().empty());
}

// The result tells better (-1), equal (0), worse (1) and unordered (2) apart. Only a strictly
// better distance is stored, so an equal one at 0.7 leaves the parameter at 0.5.
TEST(EdgeSegment, UpdateBestComparesThreeWays) {
  EdgeSegment s;
  EXPECT_EQ(s.update_best(3.0, 0.5), -1);
  EXPECT_EQ(s.update_best(3.0, 0.7), 0);
  EXPECT_EQ(s.update_best(4.0, 0.7), 1);
  // NaN compares false with everything, so it needs a result of its own and must not overwrite the
  // best.
  EXPECT_EQ(s.update_best(std::numeric_limits<double>::quiet_NaN(), 0.7), 2);
  EXPECT_EQ(s.best_distance(), 3.0);
  EXPECT_EQ(s.best_parameter(), 0.5);
  s.reset_best();
  EXPECT_EQ(s.best_distance(), kMax);
}

// Unfolding keeps the component along the edge and turns the rest into the edge's face, as if the
// path went straight on over a flattened surface. The result must therefore have unit length, lie
// in the face's plane and point into it.
TEST(EdgeWindow, UnfoldedDirectionTurnsIntoTheFace) {
  CubeFixture fx;
  const CreepageEdge e = fx.edge(fx.bottom_edge());
  const Vec3 in_face = e.half_edge()->in_face_normal();
  struct Case {
    Vec3 source;
    double along;  // component along the edge
  };
  // The second source is at (-0.5, -1, 0), so the way to the edge's middle is (1, 1, 0), of which
  // 1 / sqrt(2) = sqrt(0.5) runs along the edge. The other two arrive square to it.
  for (const Case& c : std::vector<Case>{
           {Vec3(0.5, -1, 0), 0.0}, {Vec3(-0.5, -1, 0), std::sqrt(0.5)}, {Vec3(0.5, 0, 1), 0.0}}) {
    const PathPoint from = point_at(c.source);
    // The distance stays 1.0 although the second source is sqrt(2) away, so the direction has to
    // come from the positions and not from this value.
    EdgeWindow w{0.5, 1.0, &from};
    const Vec3 d = w.unfolded_direction(e, fx.mesh);
    EXPECT_NEAR(d.length(), 1.0, 1e-12);
    EXPECT_NEAR(Vec3::dot(d, e.direction()), c.along, 1e-12);
    EXPECT_GT(Vec3::dot(d, in_face), 0.0);
    EXPECT_NEAR(Vec3::dot(d, e.half_edge()->face->normal), 0.0, 1e-12);
  }
}

}  // namespace
