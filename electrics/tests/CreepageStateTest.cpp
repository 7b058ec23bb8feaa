/*
 * Checks the bookkeeping that a creepage search keeps per half-edge, face and vertex, and per net.
 * Most tests build a box on a plate, mark the box faces as conductive, make a CreepageState over
 * that mesh and its factor classes, and query it directly without running a search. Nets refer to
 * conductive elements, and the state refers to half-edges, faces and vertices by mesh id, so a
 * fixture has to outlive the state built on it. Where terminals matter, build_terminals runs
 * before targets or bounding boxes are queried.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Creepage/Engine/CreepageState.h"
#include "electrics/src/Creepage/Points/PathPoint.h"
#include "electrics/src/Creepage/Propagation/CreepageFront.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"
#include "electrics/tests/support/CompactLookup.h"

namespace {

using namespace KestElectrics;
using namespace KestGeometry;
using ElectricsTest::halfedge_between;
using ElectricsTest::vertex_at;

// Doubles as "no arrival recorded" for edges and vertices, and as the bounds of an empty extent.
constexpr double kMax = std::numeric_limits<double>::max();

// The box [3, 6] x [3, 6] x [1, 4] (part 1, net 0) standing on the plate [0, 10]^2 x [0, 1].
struct BoxOnPlate {
  KestMesh mesh = KestGeometryTest::compact_box_on_plate(KestGeometryTest::FaceStyle::Polygons);
  FactorClasses classes;
  std::vector<ConductiveElement> elements;
  std::vector<ElectricNet> nets;

  BoxOnPlate() {
    std::set<int> box_faces;
    // Box faces get attribute 0 and key 0, plate faces attribute 1 and key -1. Those keys are the
    // entities that entities_of_primitive later reports for a face.
    for (kest_Face& f : mesh.m_faces) {
      f.attribute = f.part == 1 ? 0 : 1;
      f.partner_key = f.part == 1 ? 0 : -1;
      if (f.part == 1) box_faces.insert(f.id);
    }
    // Nets are built from std::cref to these elements, so growth past the reserved room would move
    // them and leave the references dangling. The largest user, the electric edge test, fills
    // exactly 8.
    elements.reserve(8);
    elements.emplace_back(box_faces, std::set<int>{});
  }
  // The net's index is its position in nets, so the order of calls decides the entity numbers a
  // test expects. The element must live in storage that does not move.
  void add_net(const ConductiveElement& element, std::uint8_t flag = 0) {
    ElectricNet& net = nets.emplace_back(ConductiveElementList{std::cref(element)});
    net.set_type_flag(flag);
  }
};

TEST(CreepageState, LazyRecordsKeepTheirPlaceAndSurviveResets) {
  BoxOnPlate fx;
  CreepageState state(fx.mesh, fx.classes, 0.4);
  // The front rim of the plate's top, 10 long. Its twin belongs to the side face y = 0 and runs
  // the opposite way.
  const kest_Halfedge& h = halfedge_between(fx.mesh, Vec3(0, 0, 1), Vec3(10, 0, 1));
  CreepageEdge& e = state.edge(h.id);
  EXPECT_EQ(&state.edge(h.id), &e);
  EXPECT_NE(&state.edge(h.twin->id), &e);
  for (int i = 0; i < 30; ++i) state.edge(i);  // more records do not move the first ones
  EXPECT_EQ(&state.edge(h.id), &e);
  CreepageFace& f = state.face(h.face->id);
  CreepageVertex& v = state.vertex(h.origin->id);
  EXPECT_EQ(&state.face(h.face->id), &f);
  EXPECT_EQ(&state.vertex(h.origin->id), &v);

  CreepageParameters parameters;
  // The twin runs backwards, so parameter 0.3 on this half-edge is 1 - 0.3 = 0.7 on the twin,
  // where the distance 3.0 must be found.
  EXPECT_TRUE(state.offer_mirrored(e, 0.3, 3.0, parameters));
  EXPECT_EQ(state.edge(h.twin->id).best_distance_at(0.7), 3.0);
  const PathPoint from = PathPoint::root(SurfacePoint{Vec3(5, -1, 1), kInvalidPrimitive});
  const int sample = state.offer_edge_arrival(e, 0.25, 2.0, &from, parameters, nullptr);
  EXPECT_GE(sample, 0);
  EXPECT_EQ(state.events().sample_events().size(), 1u);
  // Parameter 1.5 lies past the end of the edge: the offer yields -1 instead of a sample index,
  // and no event is logged.
  EXPECT_EQ(state.offer_edge_arrival(e, 1.5, 2.0, &from, parameters, nullptr), -1);
  EXPECT_EQ(state.events().sample_events().size(), 1u);
  // A front on the edge offers its start; a front inside its face offers nothing.
  const CreepageFront on_edge =
      CreepageFront::make(*h.face, h.id, 0.8, h.point_at(0.8), Vec3(0, 1, 0));
  EXPECT_EQ(state.offer_front_arrival(on_edge, 2.5, &from, parameters, nullptr),
            e.segment_index(0.8));
  EXPECT_EQ(state.events().sample_events().size(), 2u);
  const CreepageFront inside =
      CreepageFront::from_face_point(*h.face, Vec3(5, 5, 1), Vec3(0, 1, 0));
  EXPECT_EQ(state.offer_front_arrival(inside, 2.5, &from, parameters, nullptr), -1);
  EXPECT_EQ(state.events().sample_events().size(), 2u);
  // Dirty a vertex and a face memo as well, so that the reset below has something to clear in each
  // kind of record.
  v.record_arrival(1.0, 0.0);
  f.memo_first().insert(f.memo_first().lookup(2), 1);

  // A reset clears contents but keeps the records allocated: the count stays the same, and
  // references taken before it, such as e, v and f, remain usable.
  const std::size_t records = state.edges().size();
  state.reset();
  EXPECT_EQ(state.edges().size(), records);
  EXPECT_EQ(&state.edge(h.id), &e);
  EXPECT_EQ(e.best_distance_at(0.25), kMax);
  EXPECT_EQ(v.arrival_distance(), kMax);
  EXPECT_TRUE(f.memo_first().empty());
  EXPECT_TRUE(state.events().sample_events().empty());
}

// Each reset brings back every record handed out since the previous one, whichever round
// first built it; records left alone keep their fresh state.
TEST(CreepageState, ResetCoversEveryRecordHandedOutSinceTheLastReset) {
  BoxOnPlate fx;
  CreepageState state(fx.mesh, fx.classes, 0.4);
  CreepageParameters parameters;
  const PathPoint from = PathPoint::root(SurfacePoint{Vec3(5, -1, 1), kInvalidPrimitive});
  // Capped at 24 to keep the check short; count - 1 in the last round is then the highest
  // half-edge tested.
  const int count = static_cast<int>(std::min<std::size_t>(fx.mesh.m_halfedges.size(), 24));
  // Per round, the half-edges that receive an arrival.
  const std::vector<std::vector<int>> rounds = {
      {0, 1, 2}, {2, 5}, {}, {7, 0, 7}, {count - 1, 3, 1}};
  for (int i = 0; i < count; ++i) state.edge(i);  // built before the first round
  state.reset();
  for (std::size_t r = 0; r < rounds.size(); ++r) {
    SCOPED_TRACE(r);
    // The rounds cover a record reused from an earlier round (2), a round with no arrivals, and
    // one record handed out twice in the same round (7).
    for (const int i : rounds[r]) {
      CreepageEdge& e = state.edge(i);
      state.offer_edge_arrival(e, 0.5, 1.0 + i, &from, parameters, nullptr);
      state.vertex(fx.mesh.m_halfedges[static_cast<std::size_t>(i)].origin->id)
          .record_arrival(2.0, 0.0);
    }
    state.reset();
    // All count records are checked, not just those of this round, so a value left over from an
    // earlier round would also show. Edges are read through edges() so that the check does not
    // request them through edge().
    for (int i = 0; i < count; ++i) {
      const CreepageEdge& e = state.edges()[static_cast<std::size_t>(i)];
      EXPECT_EQ(e.best_distance_at(0.5), kMax) << "half-edge " << i;
      const int v = fx.mesh.m_halfedges[static_cast<std::size_t>(i)].origin->id;
      EXPECT_EQ(state.vertex(v).arrival_distance(), kMax) << "vertex " << v;
    }
    EXPECT_TRUE(state.events().sample_events().empty());
  }
}

TEST(CreepageState, ElectricEdgesMapToTheLastNet) {
  BoxOnPlate fx;
  const kest_Halfedge& h = halfedge_between(fx.mesh, Vec3(0, 0, 1), Vec3(10, 0, 1));
  fx.elements.emplace_back();
  for (int n = 0; n < 6; ++n) fx.elements.emplace_back();
  // Two elements claim the same half-edge, so the mapping has to choose between their nets.
  fx.elements[2].add_electric_edge(h.id);
  fx.elements[5].add_electric_edge(h.id);
  // Element 0, the box, is left out, so element n becomes net n - 1.
  for (std::size_t n = 1; n < fx.elements.size(); ++n) fx.add_net(fx.elements[n]);
  CreepageState state(fx.mesh, fx.classes, 0.4);
  state.map_electric_edges(fx.nets);
  EXPECT_EQ(state.electric_edge_nets().at(h.id), 4);  // the nets of elements 2 and 5 are 1, 4
  // The twin is mapped along with the half-edge, which is why a single electric edge gives two
  // entries.
  EXPECT_EQ(state.electric_edge_nets().at(h.twin->id), 4);
  EXPECT_EQ(state.electric_edge_nets().size(), 2u);
  EXPECT_TRUE(state.is_electric_halfedge(h));
  EXPECT_FALSE(state.is_electric_halfedge(*h.next));
  // The net that lost the edge is dropped, not listed beside the winner: {4}, not {1, 4}.
  EXPECT_EQ(state.edge(h.id).adjacent_nets(), std::vector<int>{4});
}

TEST(CreepageState, TerminalsIntermediatesAndVirtualNets) {
  BoxOnPlate fx;
  fx.add_net(fx.elements[0]);     // 0: the box
  fx.add_net(fx.elements[0], 4);  // 1: not evaluated: an intermediate
  ElectricNetVirtualNet point;
  point.type = VirtualNetType::Point;
  point.face = halfedge_between(fx.mesh, Vec3(0, 0, 1), Vec3(10, 0, 1)).face->id;
  point.origin = Vec3(1, 1, 1);
  point.direction = Vec3(0, 0, 1);
  point.offset = 0.0;
  ElectricNet& with_point = fx.nets.emplace_back(ConductiveElementList{});
  with_point.set_type_flag(4);  // not evaluated, but a virtual net: no intermediate
  with_point.virtual_net_list().push_back(point);

  CreepageState state(fx.mesh, fx.classes, 0.4);
  state.map_electric_edges(fx.nets);
  state.build_terminals(fx.nets);
  // Each net gets a terminal at its own index, even one that is not evaluated or has no conductive
  // element.
  ASSERT_EQ(state.terminals().size(), 3u);
  EXPECT_EQ(state.intermediates(), std::set<int>{1});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(state.terminal(i).entity_index(), i);
  EXPECT_FALSE(state.terminal(0).seed_halfedges().empty());
  const KestMath::BoundingBox& box = state.terminal(0).bounding_box();
  EXPECT_EQ(box.xmin, 3.0);
  EXPECT_EQ(box.zmax, 4.0);

  ASSERT_EQ(state.target_points().size(), 1u);
  EXPECT_EQ(state.target_points()[0].entity, 2);
  EXPECT_EQ(state.target_points()[0].point, Vec3(1, 1, 1));
  // The 0 is the point's position in target_points(), not its entity, which is 2.
  EXPECT_EQ(state.face(point.face).point_elements(), std::set<int>{0});
  // Without conductive faces, the box of this terminal comes from the virtual point alone.
  EXPECT_EQ(state.terminal(2).bounding_box().xmax, 1.0);
}

TEST(CreepageState, SourcesTargetsAndLimits) {
  BoxOnPlate fx;
  CreepageState state(fx.mesh, fx.classes, 0.4);
  state.add_source(3);
  state.add_source(7);
  struct FirstCase {
    std::vector<int> list;
    int first;
  };
  // The order of the list decides, not the order in which sources were added: {7, 3} gives 7
  // although 3 was added first, {2, 3} skips 2, and -1 means no source in the list.
  for (const FirstCase& c :
       std::vector<FirstCase>{{{}, -1}, {{1, 2}, -1}, {{7, 3}, 7}, {{2, 3}, 3}}) {
    EXPECT_EQ(state.first_source(c.list), c.first);
  }
  EXPECT_EQ(state.largest_target_limit(), 0.0);  // no targets
  state.set_targets({{1, 2.0}, {4, 5.0}, {6, 5.0}, {9, 1.0}});
  EXPECT_EQ(state.largest_target_limit(), 5.0);
  // Handing the state its own targets must not lose entries.
  state.set_targets(state.targets());
  EXPECT_EQ(state.targets().size(), 4u);
  EXPECT_EQ(state.target_limit(4), 5.0);
  EXPECT_FALSE(state.target_limit(3).has_value());
  state.clear_sources();
  EXPECT_TRUE(state.sources().empty());
  state.add_source(3);

  struct ClassCase {
    const char* name;
    int entity;
    double distance;
    int verdict;
  };
  const EntityOffset offset{5, 1.0};
  // Verdict 2 is within the bound, 1 is beyond it, 0 is an entity that is neither a source nor the
  // offset one. The bound is the limit plus 0.01, inclusive: 2.0 + 0.01 = 2.01 for a source, and
  // 2.0 + 1.0 + 0.01 = 3.01 for entity 5 with its offset.
  for (const ClassCase& c : std::vector<ClassCase>{
           {"source on the bound", 3, 2.01, 2},
           {"source just above", 3, 2.0100001, 1},
           {"offset entity on its bound", 5, 3.01, 2},
           {"offset entity above", 5, 3.02, 1},
           {"other entity", 6, 100.0, 0},
       }) {
    EXPECT_EQ(state.classify_arrival(c.entity, 2.0, c.distance, offset), c.verdict) << c.name;
  }
}

TEST(CreepageState, ProximityToTargetsAndIntermediates) {
  BoxOnPlate fx;
  fx.add_net(fx.elements[0]);  // 0: the box [3, 6] x [3, 6] x [1, 4]
  CreepageState state(fx.mesh, fx.classes, 0.4);
  // The proximity queries compare against terminal bounding boxes, so these have to be built
  // first.
  state.build_terminals(fx.nets);
  struct Case {
    const char* name;
    bool target;
    Vec3 p;
    bool near;
  };
  // Both margins add up: the box ends at x = 6, so the reach is 6 + 1.0 + 0.5 = 7.5, bound
  // included. The last case repeats the inside point with no targets set.
  for (const Case& c : std::vector<Case>{
           {"on the enlarged box", true, Vec3(7.5, 4, 2), true},
           {"just beyond", true, Vec3(7.5000001, 4, 2), false},
           {"inside", true, Vec3(4, 4, 2), true},
           {"near a box that is no target", false, Vec3(4, 4, 2), false},
       }) {
    state.set_targets(c.target ? std::map<int, double>{{0, 1.0}} : std::map<int, double>{});
    EXPECT_EQ(state.near_reachable_entity(c.p, 1.0, 0.5), c.near) << c.name;
  }
  state.set_targets({{0, 1.0}});
  EXPECT_TRUE(state.segment_near_reachable_entity(Vec3(0, 4, 2), Vec3(10, 4, 2), 0.0, 0.0));
  // At y = 8 the segment passes beyond 6 + 1.0 + 0.5 = 7.5, whereas the one above crosses the box
  // itself and needs no margin.
  EXPECT_FALSE(state.segment_near_reachable_entity(Vec3(0, 8, 2), Vec3(10, 8, 2), 1.0, 0.5));
}

TEST(CreepageState, EntitiesOfPrimitivesAndExtents) {
  BoxOnPlate fx;
  CreepageState state(fx.mesh, fx.classes, 0.4);
  // Net 0 owns no virtual nets and net 1 owns two, so virtual index 1 belongs to net 1.
  const VirtualNetRanges ranges(std::vector<std::uint32_t>{0, 2});
  const kest_Halfedge& plate_edge = halfedge_between(fx.mesh, Vec3(0, 0, 1), Vec3(10, 0, 1));
  const kest_Vertex& box_top = vertex_at(fx.mesh, Vec3(3, 3, 4));
  const kest_Halfedge& box_edge = halfedge_between(fx.mesh, Vec3(3, 3, 4), Vec3(6, 3, 4));
  const int faces = static_cast<int>(fx.mesh.m_faces.size());
  const int vertices = static_cast<int>(fx.mesh.m_vertices.size());
  const int halfedges = static_cast<int>(fx.mesh.m_halfedges.size());
  struct Case {
    const char* name;
    EncodedPrimitive primitive;
    std::vector<int> entities;
  };
  // An insulating face still yields an entry, its key -1, while an insulating edge yields an empty
  // list. Virtual nets are numbered after all vertices, half-edges and faces, hence the sum of the
  // three counts plus the index 1.
  for (const Case& c : std::vector<Case>{
           {"insulating face", face_primitive(fx.mesh, plate_edge.face->id), {-1}},
           {"conductive face", face_primitive(fx.mesh, box_edge.face->id), {0}},
           {"box vertex", vertex_primitive(fx.mesh, box_top.id), {0}},
           {"box edge", edge_primitive(fx.mesh, box_edge.id), {0}},
           {"plate edge", edge_primitive(fx.mesh, plate_edge.id), {}},
           {"virtual net of net 1",
            static_cast<EncodedPrimitive>(vertices + halfedges + faces + 1),
            {1}},
           {"invalid", kInvalidPrimitive, {}},
       }) {
    EXPECT_EQ(state.entities_of_primitive(c.primitive, ranges), c.entities) << c.name;
  }

  // An empty face set gives an inverted range, minimum above maximum, so callers can tell it from
  // a real extent.
  EXPECT_EQ(state.face_set_extent({Vec3(0, 0, 0), Vec3(1, 0, 0), {}}), std::make_pair(kMax, -kMax));
  // The extent is measured along the direction from the origin: the box face spans x = 3 to 6,
  // which from x = 1 is 2 to 5.
  EXPECT_EQ(state.face_set_extent({Vec3(1, 0, 0), Vec3(1, 0, 0), {box_edge.face->id}}),
            std::make_pair(2.0, 5.0));
  state.add_source(0);
  // No terminals were built here, so there are no intermediates to pick out of the list.
  EXPECT_EQ(state.intermediates_among({0, 1, 2}), std::set<int>{});
}

TEST(CreepageState, SurfaceQueries) {
  BoxOnPlate fx;
  CreepageState state(fx.mesh, fx.classes, 0.4);
  const kest_Halfedge& h = halfedge_between(fx.mesh, Vec3(0, 0, 1), Vec3(10, 0, 1));
  EXPECT_TRUE(state.same_surface(*h.face, *h.face));
  // The top and the side of the plate share this edge but meet at a right angle, so they count as
  // separate surfaces.
  EXPECT_FALSE(state.same_surface(*h.face, *h.twin->face));
  EXPECT_TRUE(state.halfedge_surface_usable(h));
}

}  // namespace

namespace {

// A conductive cube on an insulating plate, standing on it or floating above it: every corner
// of the cube is a convex conductor corner, an apex of its terminal.
TEST(CreepageState, ConductiveCubeOnAPlateHasEightApexVertices) {
  struct Case {
    const char* name;
    KestMesh mesh;
  };
  std::vector<Case> cases;
  cases.push_back({"standing on the plate",
                   KestGeometryTest::compact_box_on_plate(KestGeometryTest::FaceStyle::Polygons)});
  cases.push_back({"above the plate",
                   KestGeometryTest::make_compact_mesh(
                       {KestGeometryTest::make_plate(Vec3(0, 0, 0), 10, 10, 1,
                                                     KestGeometryTest::FaceStyle::Polygons),
                        KestGeometryTest::make_box(Vec3(3, 3, 2), Vec3(6, 6, 5),
                                                   KestGeometryTest::FaceStyle::Polygons)})});
  for (Case& c : cases) {
    std::set<int> cube_faces;
    for (kest_Face& f : c.mesh.m_faces) {
      // The same marking as in BoxOnPlate, repeated because each case brings its own mesh. Plate
      // faces are marked too before the loop skips them.
      f.attribute = f.part == 1 ? 0 : 1;
      f.partner_key = f.part == 1 ? 0 : -1;
      if (f.part != 1) continue;
      cube_faces.insert(f.id);
    }
    std::vector<ConductiveElement> elements{ConductiveElement(cube_faces, {})};
    std::vector<ElectricNet> nets;
    nets.emplace_back(ConductiveElementList{std::cref(elements[0])});
    FactorClasses classes;
    CreepageState state(c.mesh, classes, 0.4);
    state.map_electric_edges(nets);
    state.build_terminals(nets);
    const CreepageTerminal& cube = state.terminal(0);
    EXPECT_EQ(cube.apex_vertices().size(), 8u) << c.name;
    for (const auto& [v, range] : cube.apex_vertices()) {
      // The apex must be the cube's own vertex, not one of the plate's.
      EXPECT_EQ(c.mesh.m_vertices[static_cast<std::size_t>(v)].halfedge->face->part, 1) << c.name;
      // Three square faces meet at a cube corner, so the angles sum to 3 * 90 = 270 degrees, less
      // than the full turn of a flat point.
      EXPECT_NEAR(state.vertex(v).total_angle(), 3 * 3.14159265358979323846 / 2, 1e-12);
    }
    EXPECT_TRUE(cube.pin_vertices().empty()) << c.name;
  }
}

}  // namespace
