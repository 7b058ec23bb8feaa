// Builders of creepage fronts and the surface point of a front's start.

#include <gtest/gtest.h>

#include <cmath>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "electrics/src/Creepage/Propagation/CreepageFront.h"

namespace {

using KestElectrics::CreepageFront;
using KestElectrics::SurfacePoint;
using KestGeometry::kest_Halfedge;
using Vec3 = KestMath::Vec3Prototype<double>;

// Compares component by component with an absolute tolerance of 1e-12, so it allows for rounding
// only; `what` names the compared vector in the failure message.
void expect_near(const Vec3& a, const Vec3& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-12) << what;
  EXPECT_NEAR(a.y, b.y, 1e-12) << what;
  EXPECT_NEAR(a.z, b.z, 1e-12) << what;
}

// Each test gets its own mesh. `h` is a reference into that mesh, so `mesh` has to stay declared
// before it: members are initialised in declaration order.
struct FrontFixture : ::testing::Test {
  KestGeometry::KestMesh mesh = KestGeometryTest::compact_box();
  const kest_Halfedge& h = mesh.m_halfedges[0];
  Vec3 start() const { return h.origin->position; }
  // A half-edge holds only its origin, so its end is the origin of the next half-edge round the
  // face.
  Vec3 end() const { return h.next->origin->position; }
};

// The expected direction is c * d + sqrt(1 - c * c) * inward. For c = 0.5 that is 0.5 along the
// edge and sqrt(0.75), about 0.866, into the face, and 0.25 + 0.75 = 1 keeps it a unit vector.
TEST_F(FrontFixture, CosineTurnsFromTheEdgeIntoTheFace) {
  const Vec3 d = h.direction();
  const Vec3 inward = h.in_face_normal();
  struct Case {
    double c;
    Vec3 expected;
  } cases[] = {
      {1.0, d},
      {0.0, inward},
      {-1.0, -1.0 * d},
      {0.5, 0.5 * d + std::sqrt(0.75) * inward},
  };
  for (const Case& c : cases) {
    const CreepageFront f = CreepageFront::from_half_edge_parameter(h, 0.25, c.c);
    expect_near(f.direction, c.expected, "direction");
    EXPECT_NEAR(f.direction.length(), 1.0, 1e-12);
    EXPECT_EQ(f.face, h.face);
    EXPECT_EQ(f.halfedge, h.id);
    EXPECT_EQ(f.edge_parameter, 0.25);
    expect_near(f.origin, h.point_at(0.25), "origin");
  }
}

TEST_F(FrontFixture, HalfEdgePointGivesItsParameter) {
  const double length = h.length();
  struct Case {
    double t;
  } cases[] = {{0.0}, {0.3}, {1.0}};
  for (const Case& c : cases) {
    const Vec3 p = h.point_at(c.t);
    const CreepageFront f = CreepageFront::from_half_edge_point(h, length, p, 0.0);
    // The parameter is worked out from the point and the length, so it may carry rounding, while
    // the origin must be the given point bit for bit.
    EXPECT_NEAR(f.edge_parameter, c.t, 1e-12);
    EXPECT_EQ(f.origin, p);
  }
}

TEST_F(FrontFixture, FaceAndCopyBuilders) {
  const Vec3 o{0.2, 0.3, 0.0};
  const Vec3 d{1, 0, 0};
  const CreepageFront f = CreepageFront::from_face_point(*h.face, o, d);
  EXPECT_EQ(f.face, h.face);
  // -1 marks a front that starts on no half-edge; its edge parameter is then 0.
  EXPECT_EQ(f.halfedge, -1);
  EXPECT_EQ(f.edge_parameter, 0.0);
  const CreepageFront m = CreepageFront::make(*h.face, h.id, 0.7, o, d);
  EXPECT_EQ(m.halfedge, h.id);
  EXPECT_EQ(m.edge_parameter, 0.7);
  const CreepageFront w = CreepageFront::with_direction(m, Vec3{0, 1, 0});
  EXPECT_EQ(w.direction, (Vec3{0, 1, 0}));
  EXPECT_EQ(w.origin, m.origin);
  EXPECT_EQ(w.halfedge, m.halfedge);
  EXPECT_EQ(w.edge_parameter, m.edge_parameter);
}

// The half-edge id and the parameter vary along with the start: -1 gives a face point, 0.5 an edge
// point, and 0, 1 or beyond 1 the vertex at that end.
TEST_F(FrontFixture, OriginPointNamesTheElementTheStartLiesOn) {
  // The start is shifted but the expected point is still the vertex itself, so a small offset must
  // not turn it into an edge or face point.
  const Vec3 offset{2e-6, 0, 0};  // a few micrometres off the vertex
  const Vec3 inside{0.4, 0.4, 0.0};
  struct Case {
    const char* name;
    int halfedge;
    double t;
    Vec3 origin;
    SurfacePoint expected;
  } cases[] = {
      {"inside the face", -1, 0.0, inside, SurfacePoint::on_face(mesh, h.face->id, inside)},
      {"inside the edge", h.id, 0.5, h.point_at(0.5), SurfacePoint::on_edge(mesh, h.id, h.point_at(0.5))},
      {"at the origin vertex", h.id, 0.0, start() + offset, SurfacePoint::at_vertex(mesh, h.origin->id)},
      {"at the end vertex", h.id, 1.0, end(), SurfacePoint::at_vertex(mesh, h.next->origin->id)},
      {"past the end", h.id, 1.2, end(), SurfacePoint::at_vertex(mesh, h.next->origin->id)},
  };
  for (const Case& c : cases) {
    const CreepageFront f = CreepageFront::make(*h.face, c.halfedge, c.t, c.origin, Vec3{1, 0, 0});
    EXPECT_EQ(f.origin_point(mesh), c.expected) << c.name;
  }
  // A front built at the end point of its half-edge starts at the end vertex.
  const CreepageFront at_end = CreepageFront::from_half_edge_point(h, h.length(), end(), 0.0);
  EXPECT_EQ(at_end.origin_point(mesh), SurfacePoint::at_vertex(mesh, h.next->origin->id));
}

}  // namespace

namespace {

// Cosines pushed just past +-1 by rounding still give a unit direction along +-d.
TEST(CreepageFrontDirection, CosinesPastOneGiveNoNaN) {
  using KestElectrics::in_face_direction;
  // With these axes n x d = (0, 1, 0), which is why a cosine of 0 is expected to give +y.
  const Vec3 n(0, 0, 1);
  const Vec3 d(1, 0, 0);
  struct Case {
    double cosine;
    Vec3 expected;
  };
  // For 1 + 1e-12, 1 - c * c is about -2e-12, and its plain square root would be NaN. Taking the
  // absolute value instead would leave a sideways part of about 1.4e-6, which the 1e-9 tolerance
  // below rejects.
  const Case cases[] = {{1.0 + 1e-12, Vec3(1, 0, 0)},
                        {-1.0 - 1e-12, Vec3(-1, 0, 0)},
                        {1.0, Vec3(1, 0, 0)},
                        {0.0, Vec3(0, 1, 0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cosine);
    const Vec3 v = in_face_direction(n, d, c.cosine);
    ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    EXPECT_NEAR(v.x, c.expected.x, 1e-9);
    EXPECT_NEAR(v.y, c.expected.y, 1e-9);
    EXPECT_NEAR(v.z, c.expected.z, 1e-9);
  }
}

}  // namespace
