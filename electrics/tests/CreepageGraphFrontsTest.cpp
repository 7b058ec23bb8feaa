// Fronts from edge records and vertex rings, and saddle-vertex arrivals in the event queue.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "electrics/src/Creepage/Graph/CreepageEdge.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
#include "electrics/src/Creepage/Propagation/CreepageEventQueue.h"
#include "electrics/src/Creepage/Propagation/CreepageFront.h"

namespace {

using namespace KestElectrics;
using KestGeometry::kest_Halfedge;
using Vec3 = KestMath::Vec3Prototype<double>;

constexpr double kPi = 3.141592653589793;

void expect_near(const Vec3& a, const Vec3& b, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, 1e-12) << what;
  EXPECT_NEAR(a.y, b.y, 1e-12) << what;
  EXPECT_NEAR(a.z, b.z, 1e-12) << what;
}

TEST(CreepageFrontFromEdge, ParameterFollowsThePointAlongTheEdge) {
  const KestGeometry::KestMesh mesh = KestGeometryTest::compact_box();
  const std::map<int, int> no_electric_edges;
  const kest_Halfedge& h = mesh.m_halfedges[4];
  const CreepageEdge edge(mesh, h.id, 0.25, no_electric_edges);
  struct Case {
    double t, cosine;
  } cases[] = {{0.0, 1.0}, {0.4, 0.0}, {1.0, -1.0}};
  for (const Case& c : cases) {
    const Vec3 p = edge.point_at_parameter(c.t);
    const CreepageFront f = CreepageFront::from_edge_point(edge, p, c.cosine);
    EXPECT_EQ(f.face, h.face);
    EXPECT_EQ(f.halfedge, h.id);
    EXPECT_NEAR(f.edge_parameter, c.t, 1e-12);
    expect_near(f.direction, in_face_direction(h.face->normal, h.direction(), c.cosine), "direction");
  }
  // At the end point the front starts at the end vertex.
  const CreepageFront at_end = CreepageFront::from_edge_point(edge, edge.end_point(), 0.0);
  EXPECT_EQ(at_end.edge_parameter, 1.0);
  EXPECT_EQ(at_end.origin_point(mesh), SurfacePoint::at_vertex(mesh, h.next->origin->id));
}

// A hand-made ring of three sectors starting at 0, 1 and 2.5, total 4.
struct RingFixture : ::testing::Test {
  KestGeometry::KestMesh mesh = KestGeometryTest::compact_box();
  VertexRing ring;

  void SetUp() override {
    const double starts[] = {0.0, 1.0, 2.5};
    const kest_Halfedge* edges[] = {&mesh.m_halfedges[0], &mesh.m_halfedges[7], &mesh.m_halfedges[13]};
    for (int i = 0; i < 3; ++i) {
      RingSector s;
      s.half_edge = edges[i];
      s.start_angle = starts[i];
      s.direction = edges[i]->direction();
      s.in_face_normal = edges[i]->in_face_normal();
      ring.sectors.push_back(s);
    }
    ring.total_angle = 4.0;
  }
};

TEST_F(RingFixture, AngleChoosesTheSectorAndTurnsInIt) {
  struct Case {
    double x;
    int sector;
    double within;  // angle past the sector's start
  } cases[] = {
      {0.0, 0, 0.0},  {0.5, 0, 0.5},  {1.0, 0, 1.0},  // equal to a start: the sector before
      {1.2, 1, 0.2},  {2.5, 1, 1.5},  {3.9, 2, 1.4},
      {4.0, 0, 0.0},                                  // the total wraps to 0
      {-0.1, 2, 1.4},                                 // wraps to total - 0.1
      {9.5, 1, 0.5},                                  // several turns
  };
  for (const Case& c : cases) {
    const CreepageFront f = CreepageFront::from_vertex_angle(ring, c.x);
    const RingSector& s = ring.sectors[std::size_t(c.sector)];
    EXPECT_EQ(f.face, s.half_edge->face) << c.x;
    EXPECT_EQ(f.halfedge, s.half_edge->prev->id) << c.x;
    EXPECT_EQ(f.edge_parameter, 1.0) << c.x;
    EXPECT_EQ(f.origin, s.half_edge->origin->position) << c.x;
    const Vec3 expected = std::cos(c.within) * s.direction + std::sin(c.within) * s.in_face_normal;
    EXPECT_NEAR(f.direction.x, expected.x, 1e-9) << c.x;
    EXPECT_NEAR(f.direction.y, expected.y, 1e-9) << c.x;
    EXPECT_NEAR(f.direction.z, expected.z, 1e-9) << c.x;
  }
}

// Angles that never come into range must not hang the reduction.
TEST_F(RingFixture, UnreducibleAnglesReturn) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const double x : {inf, -inf, std::nan(""), 1e300}) {
    const CreepageFront f = CreepageFront::from_vertex_angle(ring, x);
    EXPECT_NE(f.face, nullptr) << x;
  }
  ring.total_angle = 0.0;
  EXPECT_NE(CreepageFront::from_vertex_angle(ring, 5.0).face, nullptr);
  EXPECT_EQ(CreepageFront::from_vertex_angle(VertexRing{}, 1.0).face, nullptr);
}

TEST(CreepageFrontFromVertex, RealRingStartsInTheFaceOfTheSector) {
  const KestGeometry::KestMesh mesh = KestGeometryTest::compact_box();
  const CreepageVertex vertex(mesh, 0, {});
  const VertexRing ring = vertex.primary_ring();
  ASSERT_GE(ring.sectors.size(), 3u);
  EXPECT_NEAR(ring.total_angle, 1.5 * kPi, 1e-9);
  for (const RingSector& s : ring.sectors) {
    const CreepageFront f = CreepageFront::from_vertex_angle(ring, s.start_angle + 0.5 * s.angle);
    EXPECT_EQ(f.face, s.half_edge->face);
    // The direction lies in the face plane, inside the sector.
    EXPECT_NEAR(Vec3::dot(f.direction, f.face->normal), 0.0, 1e-9);
    EXPECT_NEAR(f.direction.length(), 1.0, 1e-9);
    EXPECT_EQ(mesh.m_halfedges[std::size_t(f.halfedge)].next->origin, vertex.vertex());
  }
}

TEST(OfferVertexArrival, QueuesOnlySaddleVerticesNotAlreadyReachedCloser) {
  // The top corner of the slot of a plate: plate top plus two slot walls, a saddle.
  const KestGeometry::KestMesh plate = KestGeometryTest::compact_slotted_plate();
  int saddle_id = -1;
  for (const auto& v : plate.m_vertices) {
    if (v.position == Vec3{3, 2, 1}) saddle_id = v.id;
  }
  ASSERT_GE(saddle_id, 0);
  const KestGeometry::KestMesh box = KestGeometryTest::compact_box();
  CreepageVertex corner(box, 0, {});
  ASSERT_LT(corner.total_angle(), 2 * kPi);

  CreepageEventQueue q;
  PathPoint path;
  // A convex corner is no saddle: nothing recorded, nothing queued.
  EXPECT_FALSE(q.offer_vertex_arrival({1, 1, 1}, corner, {-1, 0, 0}, 0.0, 2.0, &path));
  EXPECT_EQ(corner.arrival_distance(), std::numeric_limits<double>::max());
  EXPECT_FALSE(q.has_work());

  CreepageVertex saddle(plate, saddle_id, {});
  ASSERT_GT(saddle.total_angle(), 6.293185307179586);
  const Vec3 from{3, 3, 0.5};  // on a slot wall, below the top
  const Vec3 dir = (Vec3{3, 2, 1} - from).normalized();
  const SaddlePassage passage = saddle.saddle_passage(from, dir);
  ASSERT_TRUE(passage.valid);
  EXPECT_TRUE(q.offer_vertex_arrival(from, saddle, dir, 0.5, 3.0, &path));
  EXPECT_EQ(saddle.arrival_distance(), 3.0);
  EXPECT_EQ(saddle.arrival_offset(), 0.5);
  {
    const VertexPayload* v = q.find_vertex(saddle_id);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->distance, 3.0);  // queued at d, not d + e
    EXPECT_EQ(v->window_start, passage.exit_angle);
    EXPECT_EQ(v->window_end, passage.excess);
    EXPECT_EQ(v->path, &path);
    EXPECT_EQ(q.events().begin()->distance, 3.0);
  }
  // A later arrival whose total exceeds the recorded one changes nothing.
  PathPoint other;
  EXPECT_FALSE(q.offer_vertex_arrival(from, saddle, dir, 1.0, 2.6, &other));
  EXPECT_EQ(saddle.arrival_distance(), 3.0);
  EXPECT_EQ(q.find_vertex(saddle_id)->path, &path);
  // An equal total is taken.
  EXPECT_TRUE(q.offer_vertex_arrival(from, saddle, dir, 1.0, 2.5, &other));
  EXPECT_EQ(saddle.arrival_distance(), 2.5);
  EXPECT_EQ(q.find_vertex(saddle_id)->path, &other);
  ASSERT_EQ(q.events().size(), 1u);  // moved, not added
  EXPECT_EQ(q.events().begin()->distance, 2.5);
}

}  // namespace
