/*
 * Checks a domain's region geometry with tables of hand-worked cases: whether points, edges, face
 * boxes and virtual nets count for a box, a sphere or the whole model, plain or inverted. The
 * region tests build their domains through the fixture, pass in loose half-edges or ready-made
 * virtual nets and compare a yes-or-no answer, with the case name traced on failure. Later tests
 * edit spheres and boxes up to their size limits, then check what a shape copy carries over and
 * that configurations keep their addresses when their domain moves.
 */
#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/tests/VirtualNetFixtures.h"

namespace {

using namespace KestElectrics;
using ElectricsTest::plane_net;
using ElectricsTest::point_net;
using ElectricsTest::solid_net;
using ElectricsTest::square_net;
using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::kest_Vertex;
using KestGeometry::Vec3;

// The bound an unlimited region starts with. It is finite, so comparisons work as usual, but
// squaring it would overflow to infinity.
const double kMax = std::numeric_limits<double>::max();

// Loose compact-mesh elements: one edge (a half-edge and its twin) or one face loop.
struct LooseElements {
  // Deques, because the elements point at one another: emplace_back on a deque leaves references
  // to existing elements valid, where a growing vector would move them and leave origin, twin and
  // next dangling.
  std::deque<kest_Vertex> vertices;
  std::deque<kest_Halfedge> halfedges;
  kest_Face face;

  // Builds the smallest closed structure an edge test can walk: each half-edge is both twin and
  // next of the other, so the far end is found through either link. No face is assigned. Each call
  // appends a new pair, so edges returned earlier stay usable while this object lives.
  const kest_Halfedge& edge(const Vec3& a, const Vec3& b) {
    kest_Vertex& va = vertices.emplace_back();
    va.position = a;
    kest_Vertex& vb = vertices.emplace_back();
    vb.position = b;
    kest_Halfedge& h = halfedges.emplace_back();
    kest_Halfedge& t = halfedges.emplace_back();
    h.origin = &va;
    t.origin = &vb;
    h.twin = &t;
    t.twin = &h;
    h.next = &t;
    t.next = &h;
    return h;
  }

  // Links one half-edge per corner into a ring around the single face member. Corners must not be
  // empty, since front() needs an element. A second call would point the same face at the new
  // ring, so use one object per face. Twins are not set here.
  const kest_Face& loop(const std::vector<Vec3>& corners) {
    std::vector<kest_Halfedge*> loop;
    for (const Vec3& c : corners) {
      kest_Vertex& v = vertices.emplace_back();
      v.position = c;
      kest_Halfedge& h = halfedges.emplace_back();
      h.origin = &v;
      h.face = &face;
      loop.push_back(&h);
    }
    // The modulo closes the ring: with four corners, index 3 links back to index 0, so a walk
    // along next returns to its start.
    for (std::size_t i = 0; i < loop.size(); ++i) loop[i]->next = loop[(i + 1) % loop.size()];
    face.halfedge = loop.front();
    return face;
  }
};

// Supplies the mesh that each Domain needs and refers to by address, so domains built here must
// not outlive the fixture. GoogleTest creates a new fixture object for each test, so no state
// passes between tests.
class DomainRegionTest : public ::testing::Test {
 protected:
  KestGeometry::KestMesh mesh{0};

  Domain box(const Vec3& lo, const Vec3& hi, bool exclude = false) {
    Domain d(mesh);
    d.set_type(DomainType::Box);
    d.box_min() = lo;
    d.box_max() = hi;
    d.set_exclude(exclude);
    return d;
  }
  // The radius goes through its setter because the domain also keeps a squared radius, which has
  // to change with it.
  Domain sphere(const Vec3& centre, double radius, bool exclude = false) {
    Domain d(mesh);
    d.set_type(DomainType::Sphere);
    d.set_sphere_center(centre);
    d.set_sphere_radius(radius);
    d.set_exclude(exclude);
    return d;
  }
};

// Reading next_domain_uid() does not use up a number: the domain created after the first reading
// gets exactly that value, and only its construction moves the counter on by one.
TEST_F(DomainRegionTest, NewDomainHasDefaultsAndContainsEverything) {
  const DomainUid before = next_domain_uid();
  Domain d(mesh);
  EXPECT_EQ(d.uid(), before);
  EXPECT_EQ(next_domain_uid(), before + 1);
  EXPECT_EQ(d.name(), "");
  EXPECT_EQ(d.type(), DomainType::None);
  EXPECT_TRUE(d.uses_global_nets());
  EXPECT_FALSE(d.is_exclude() || d.nets_taken() || d.has_valid_nets());
  EXPECT_EQ(d.sphere_radius(), kMax);
  // The squared radius starts at the limit itself, not at the square of the radius, which would be
  // infinity.
  EXPECT_EQ(d.sphere_radius_squared(), kMax);
  EXPECT_EQ(d.box_min(), Vec3(-kMax, -kMax, -kMax));
  EXPECT_EQ(d.box_max(), Vec3(kMax, kMax, kMax));
  EXPECT_EQ(&d.electric_nets_const().mesh(), &mesh);

  // Far out, yet its squared distance from the origin, about 9e30, is still well below the limit,
  // so an unlimited sphere contains it.
  const Vec3 far(1e12, -3e15, 7);
  for (DomainType type : {DomainType::None, DomainType::Sphere, DomainType::Box}) {
    SCOPED_TRACE(static_cast<int>(type));
    d.set_type(type);
    // The same domain serves all three types, so the inversion set at the end of one round has to
    // be cleared before the next.
    d.set_exclude(false);
    EXPECT_TRUE(d.contains_point(Vec3()));
    EXPECT_TRUE(d.contains_point(far));
    d.set_exclude(true);
    // Only a region can be inverted; the whole model stays whole.
    EXPECT_EQ(d.contains_point(far), type == DomainType::None);
  }
}

// The boundary belongs to the plain region and therefore not to the inverted one. The point beyond
// the sphere is 3.6 off the centre in both x and y: 3.6² + 3.6² = 25.92, just over the squared
// radius 25, although each offset alone is within 5.
TEST_F(DomainRegionTest, PointTests) {
  const Domain b = box(Vec3(0, 0, 0), Vec3(10, 10, 10));
  const Domain bx = box(Vec3(0, 0, 0), Vec3(10, 10, 10), true);
  const Domain s = sphere(Vec3(1, 1, 1), 5);
  const Domain sx = sphere(Vec3(1, 1, 1), 5, true);
  struct Case {
    const char* name;
    const Domain* domain;
    Vec3 p;
    bool inside;
  } cases[] = {
      {"box centre", &b, Vec3(5, 5, 5), true},
      {"box face", &b, Vec3(10, 5, 5), true},
      {"box corner", &b, Vec3(0, 0, 0), true},
      {"beyond a box face", &b, Vec3(5, 10.0001, 5), false},
      {"below the box", &b, Vec3(5, 5, -1), false},
      {"inverted box centre", &bx, Vec3(5, 5, 5), false},
      {"inverted box face", &bx, Vec3(10, 5, 5), false},
      {"inverted box outside", &bx, Vec3(11, 5, 5), true},
      {"sphere centre", &s, Vec3(1, 1, 1), true},
      {"sphere surface", &s, Vec3(6, 1, 1), true},
      {"beyond the sphere", &s, Vec3(4.6, 4.6, 1), false},
      {"inverted sphere surface", &sx, Vec3(1, -4, 1), false},
      {"inverted sphere outside", &sx, Vec3(1, -4.01, 1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.domain->contains_point(c.p), c.inside);
  }
}

// An edge counts when some part of it lies in the region, even if both ends are outside; for an
// inverted region, some part must lie strictly outside the shape. The two corner cases differ
// narrowly: from (-1, 9) to (2, 12) the edge reaches y = 10 exactly at x = 0 and touches, while
// from (-2, 9) to (1, 12.5) it is already at y ≈ 11.3 when x = 0 and misses.
TEST_F(DomainRegionTest, EdgeTests) {
  const Domain whole(mesh);
  const Domain b = box(Vec3(0, 0, 0), Vec3(10, 10, 10));
  const Domain bx = box(Vec3(0, 0, 0), Vec3(10, 10, 10), true);
  const Domain s = sphere(Vec3(0, 0, 0), 2);
  const Domain sx = sphere(Vec3(0, 0, 0), 2, true);
  struct Case {
    const char* name;
    const Domain* domain;
    Vec3 a, b;
    bool counts;
  } cases[] = {
      {"whole model", &whole, Vec3(1e9, 0, 0), Vec3(2e9, 0, 0), true},
      {"through the box", &b, Vec3(-5, 5, 5), Vec3(15, 5, 5), true},
      {"diagonal through the box", &b, Vec3(-1, -1, -1), Vec3(11, 12, 13), true},
      {"inside the box", &b, Vec3(1, 1, 1), Vec3(2, 3, 4), true},
      {"beside the box", &b, Vec3(-5, 11, 5), Vec3(15, 11, 5), false},
      {"ending before the box", &b, Vec3(-5, 5, 5), Vec3(-1, 5, 5), false},
      {"starting after the box", &b, Vec3(12, 5, 5), Vec3(20, 5, 5), false},
      {"ending on a box face", &b, Vec3(-5, 5, 5), Vec3(0, 5, 5), true},
      {"along a box face", &b, Vec3(-5, 10, 5), Vec3(15, 10, 5), true},
      {"along a box edge", &b, Vec3(-5, 10, 10), Vec3(15, 10, 10), true},
      {"missing a box corner", &b, Vec3(-1, 9, 5), Vec3(2, 12, 5), true},
      {"passing the box corner", &b, Vec3(-2, 9, 5), Vec3(1, 12.5, 5), false},
      {"no length inside", &b, Vec3(3, 3, 3), Vec3(3, 3, 3), true},
      {"no length outside", &b, Vec3(-3, 3, 3), Vec3(-3, 3, 3), false},
      {"inverted box, inside", &bx, Vec3(1, 1, 1), Vec3(9, 9, 9), false},
      {"inverted box, along a face", &bx, Vec3(0, 1, 1), Vec3(0, 9, 9), false},
      {"inverted box, one end out", &bx, Vec3(1, 1, 1), Vec3(11, 9, 9), true},
      {"inverted box, through", &bx, Vec3(-1, 5, 5), Vec3(11, 5, 5), true},
      {"sphere, passing within", &s, Vec3(-5, 1.5, 0), Vec3(5, 1.5, 0), true},
      {"sphere, touching", &s, Vec3(-5, 2, 0), Vec3(5, 2, 0), true},
      {"sphere, passing outside", &s, Vec3(-5, 2.1, 0), Vec3(5, 2.1, 0), false},
      {"sphere, pointing at it", &s, Vec3(5, 0, 0), Vec3(2.5, 0, 0), false},
      {"sphere, reaching in", &s, Vec3(5, 0, 0), Vec3(1.5, 0, 0), true},
      {"inverted sphere, inside", &sx, Vec3(-1, 0, 0), Vec3(1, 0, 0), false},
      {"inverted sphere, through", &sx, Vec3(-5, 0, 0), Vec3(5, 0, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New elements for each case. The two edge() calls below add separate pairs, and the twin
    // taken from the second starts at the other end.
    LooseElements elements;
    EXPECT_EQ(c.domain->intersects_edge(elements.edge(c.a, c.b)), c.counts);
    // The other direction answers the same.
    EXPECT_EQ(c.domain->intersects_edge(*elements.edge(c.a, c.b).twin), c.counts);
  }
}

// Only the face's bounding box is compared, and exclusion is ignored. The sphere is treated just
// as coarsely: in the near case the closest point (0.9, 0, 0) is √(0.81 + 0.25) ≈ 1.03 from the
// centre, beyond the radius 1, yet it counts because x = 0.9 is within the sphere's extent of -1
// to 1. At x = 1.1 it no longer does. A caller gets candidates, not an exact hit.
TEST_F(DomainRegionTest, FaceBoxTests) {
  const Domain b = box(Vec3(0, 0, 0), Vec3(10, 10, 10));
  const Domain bx = box(Vec3(0, 0, 0), Vec3(10, 10, 10), true);
  const Domain s = sphere(Vec3(0, 0, 0.5), 1);
  const std::vector<Vec3> large_plate = {Vec3(-50, -50, 0), Vec3(50, -50, 0), Vec3(50, 50, 0),
                                         Vec3(-50, 50, 0)};
  struct Case {
    const char* name;
    const Domain* domain;
    std::vector<Vec3> corners;
    bool counts;
  } cases[] = {
      {"inside the box", &b, {Vec3(1, 1, 1), Vec3(2, 1, 1), Vec3(2, 2, 1)}, true},
      {"overlapping the box", &b, {Vec3(8, 8, 8), Vec3(12, 8, 8), Vec3(12, 12, 8)}, true},
      {"touching the box", &b, {Vec3(10, 1, 1), Vec3(12, 1, 1), Vec3(12, 2, 1)}, true},
      {"beside the box", &b, {Vec3(11, 1, 1), Vec3(12, 1, 1), Vec3(12, 2, 1)}, false},
      {"exclusion not applied", &bx, {Vec3(1, 1, 1), Vec3(2, 1, 1), Vec3(2, 2, 1)}, true},
      {"near the sphere", &s, {Vec3(0.9, 0, 0), Vec3(3, 0, 0), Vec3(3, 1, 0)}, true},
      {"far from the sphere", &s, {Vec3(1.1, 0, 0), Vec3(3, 0, 0), Vec3(3, 1, 0)}, false},
      {"larger than the sphere, through it", &s, large_plate, true},
      {"larger than the sphere, below it", &s,
       {Vec3(-50, -50, -2), Vec3(50, -50, -2), Vec3(50, 50, -2)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LooseElements elements;
    EXPECT_EQ(c.domain->intersects_face_box(elements.loop(c.corners)), c.counts);
  }
  LooseElements elements;
  // A domain without a region accepts the face whatever its size.
  EXPECT_TRUE(Domain(mesh).intersects_face_box(elements.loop(large_plate)));
}

// Plane nets count as filled areas, so a region wholly within the polygon is still met, whereas
// solids count by their surface only. Inverted regions need some part of the net outside the
// shape.
TEST_F(DomainRegionTest, VirtualNetTests) {
  const Domain whole(mesh);
  const Domain b = box(Vec3(0, 0, 0), Vec3(10, 10, 10));
  const Domain bx = box(Vec3(0, 0, 0), Vec3(10, 10, 10), true);
  const Domain s = sphere(Vec3(5, 5, 5), 2);
  const Domain sx = sphere(Vec3(5, 5, 5), 2, true);

  // The two point nets differ only in the last argument, 5 against 12; the box ends at z = 10, so
  // the first counts and the second does not.
  const ElectricNetVirtualNet point_in = point_net(Vec3(5, 5, 0), Vec3(0, 0, 1), 5);
  const ElectricNetVirtualNet point_out = point_net(Vec3(5, 5, 0), Vec3(0, 0, 1), 12);
  const ElectricNetVirtualNet small_square = square_net(4, 4, 6, 6, 5);
  const ElectricNetVirtualNet huge_square = square_net(-100, -100, 100, 100, 5);
  const ElectricNetVirtualNet far_square = square_net(20, 20, 30, 30, 5);
  // A strip whose sides cross the box but whose corners lie outside it.
  const ElectricNetVirtualNet strip = square_net(-5, 4, 15, 6, 5);
  // Beside the sphere; a side passes at distance 1.5 from the centre.
  const ElectricNetVirtualNet near_square = square_net(6.5, 0, 9, 10, 5);
  // Its nearest corner is 1.5 from the centre in both x and y, so √(2.25 + 2.25) ≈ 2.12 away and
  // outside the radius 2, though each offset alone would fit.
  const ElectricNetVirtualNet corner_square = square_net(6.5, 6.5, 9, 9, 5);
  // Copied from a square that does count and then emptied, so the missing polygon is the only
  // reason for the negative answer.
  ElectricNetVirtualNet empty_plane = small_square;
  empty_plane.polygon.clear();

  const ElectricNetVirtualNet small_cube = solid_net(KestGeometryTest::make_box(Vec3(4, 4, 4), Vec3(6, 6, 6)));
  // All its faces lie 40 or more beyond the box and far from the sphere, so plain regions inside
  // it find no surface, while the inverted sphere does.
  const ElectricNetVirtualNet huge_cube = solid_net(KestGeometryTest::make_box(Vec3(-50, -50, -50), Vec3(50, 50, 50)));
  // Its top face lies 1.5 below the sphere centre; no vertex or edge comes close.
  const ElectricNetVirtualNet slab = solid_net(KestGeometryTest::make_box(Vec3(-50, -50, -10), Vec3(50, 50, 3.5)));
  const ElectricNetVirtualNet far_cube = solid_net(KestGeometryTest::make_box(Vec3(20, 20, 20), Vec3(21, 21, 21)));
  const ElectricNetVirtualNet bar = solid_net(KestGeometryTest::make_box(Vec3(-5, 4, 4), Vec3(15, 6, 6)));
  const ElectricNetVirtualNet unset;

  struct Case {
    const char* name;
    const Domain* domain;
    const ElectricNetVirtualNet* net;
    bool counts;
  } cases[] = {
      {"whole model", &whole, &far_cube, true},
      {"unset net", &b, &unset, false},
      {"point inside", &b, &point_in, true},
      {"point outside", &b, &point_out, false},
      {"point outside, inverted", &bx, &point_out, true},
      {"plane corner inside", &b, &small_square, true},
      {"plane around the box", &b, &huge_square, true},
      {"plane sides crossing the box", &b, &strip, true},
      {"plane beside the box", &b, &far_square, false},
      {"empty plane", &b, &empty_plane, false},
      {"plane inside, inverted", &bx, &small_square, false},
      {"plane around the box, inverted", &bx, &huge_square, true},
      {"plane in the sphere", &s, &small_square, true},
      {"plane side near the sphere", &s, &near_square, true},
      {"plane corner beyond the sphere", &s, &corner_square, false},
      {"sphere inside a large plane", &s, &huge_square, true},
      {"plane beside the sphere", &s, &far_square, false},
      {"plane in the inverted sphere", &sx, &small_square, false},
      {"solid inside the box", &b, &small_cube, true},
      // A cover is a shell: one around the box has nothing in it.
      {"solid shell around the box", &b, &huge_cube, false},
      {"solid face through the box", &b, &slab, true},
      {"solid bar through the box", &b, &bar, true},
      {"solid beside the box", &b, &far_cube, false},
      {"solid inside, inverted", &bx, &small_cube, false},
      {"solid in the sphere", &s, &small_cube, true},
      {"solid face near the sphere", &s, &slab, true},
      {"sphere deep inside a solid", &s, &huge_cube, false},
      {"solid beside the sphere", &s, &far_cube, false},
      {"solid around the inverted sphere", &sx, &huge_cube, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.domain->intersects_virtual_net(*c.net), c.counts);
  }
}

TEST(DomainBoxFaceCrossing, SegmentsAgainstTheGrownBox) {
  const Vec3 lo(0, 0, 0);
  const Vec3 hi(10, 10, 10);
  struct Case {
    const char* name;
    Vec3 p, e;
    bool crosses;
  } cases[] = {
      {"through", Vec3(-5, 5, 5), Vec3(20, 0, 0), true},
      {"short of the face within the tolerance", Vec3(-5, 5, 5), Vec3(4.96, 0, 0), true},
      {"short of the face", Vec3(-5, 5, 5), Vec3(4.9, 0, 0), false},
      {"beside within 0.01", Vec3(-5, 10.009, 5), Vec3(20, 0, 0), true},
      {"beside", Vec3(-5, 10.02, 5), Vec3(20, 0, 0), false},
      {"inside, not reaching a face", Vec3(2, 2, 2), Vec3(1, 1, 1), false},
      {"too short on every axis", Vec3(-0.00001, 5, 5), Vec3(0.00005, 0, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(segment_crosses_box_face(c.p, c.e, lo, hi), c.crosses);
  }
}

// move_sphere adds an offset, while set_sphere_center replaces the position. Scaling never leaves
// a radius below 1: 5 × 0.1 = 0.5 becomes 1, and a radius of 0.5 is raised to 1 even by factor 1.
// The squared radius must follow each change.
TEST_F(DomainRegionTest, SphereEdits) {
  Domain d = sphere(Vec3(1, 2, 3), 5);
  d.move_sphere(Vec3(1, 1, 1));
  EXPECT_EQ(d.sphere_center(), Vec3(2, 3, 4));
  d.set_sphere_center(Vec3(-1, 0, 0));
  EXPECT_EQ(d.sphere_center(), Vec3(-1, 0, 0));
  struct Case {
    double radius, factor, expected;
  } cases[] = {{5, 0.1, 1}, {5, 2, 10}, {5, 0.3, 1.5}, {0.5, 1, 1}, {5, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    // The domain is shared by the cases, so each one sets its starting radius again instead of
    // scaling the previous result.
    d.set_sphere_radius(c.radius);
    d.scale_sphere(c.factor);
    EXPECT_DOUBLE_EQ(d.sphere_radius(), c.expected);
    EXPECT_DOUBLE_EQ(d.sphere_radius_squared(), c.expected * c.expected);
  }
}

// Faces 1 to 3 move the maximum in x, y and z, faces 4 to 6 the minimum, and only the matching
// component of the offset is used. The moved face stops 1 short of the opposite one: 10 - 20 would
// give -10 but ends at 1, and 0 + 15 ends at 9. Face numbers outside 1 to 6 change nothing.
TEST_F(DomainRegionTest, BoxFaceMoves) {
  struct Case {
    int face;
    Vec3 d, min, max;
  } cases[] = {
      {1, Vec3(2, 9, 9), Vec3(0, 0, 0), Vec3(12, 10, 10)},
      {2, Vec3(9, -3, 9), Vec3(0, 0, 0), Vec3(10, 7, 10)},
      {3, Vec3(9, 9, -20), Vec3(0, 0, 0), Vec3(10, 10, 1)},
      {4, Vec3(15, 0, 0), Vec3(9, 0, 0), Vec3(10, 10, 10)},
      {5, Vec3(0, -4, 0), Vec3(0, -4, 0), Vec3(10, 10, 10)},
      {6, Vec3(0, 0, 3), Vec3(0, 0, 3), Vec3(10, 10, 10)},
      {0, Vec3(5, 5, 5), Vec3(0, 0, 0), Vec3(10, 10, 10)},
      {7, Vec3(5, 5, 5), Vec3(0, 0, 0), Vec3(10, 10, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    Domain d = box(Vec3(0, 0, 0), Vec3(10, 10, 10));
    d.set_box_face(c.face, c.d);
    EXPECT_EQ(d.box_min(), c.min);
    EXPECT_EQ(d.box_max(), c.max);
  }
}

// Scaling keeps the centre and the proportions. When the smallest half extent would fall below 1,
// the factor itself is raised: halves (4, 2, 1) at 0.5 would give 0.5 on z, so the factor becomes
// 1 and all three stay. A flat box has a zero half extent that no factor can raise, and factor 0
// is ignored instead of shrinking the box to the limit.
TEST_F(DomainRegionTest, BoxScaleAndMove) {
  struct Case {
    const char* name;
    Vec3 min, max;
    double factor;
    Vec3 half;  // expected half extents about the unchanged centre
  } cases[] = {
      {"smallest half extent raised to 1", Vec3(-4, -2, -1), Vec3(4, 2, 1), 0.5, Vec3(4, 2, 1)},
      {"growing", Vec3(0, 0, 0), Vec3(4, 6, 8), 2, Vec3(4, 6, 8)},
      {"shrinking above 1", Vec3(0, 0, 0), Vec3(8, 8, 16), 0.5, Vec3(2, 2, 4)},
      {"flat box unchanged", Vec3(0, 0, 0), Vec3(4, 4, 0), 0.5, Vec3(2, 2, 0)},
      {"factor 0 unchanged", Vec3(0, 0, 0), Vec3(4, 4, 4), 0, Vec3(2, 2, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Domain d = box(c.min, c.max);
    const Vec3 centre = d.box_center();
    d.scale_box(c.factor);
    EXPECT_EQ(d.box_center(), centre);
    EXPECT_EQ(d.box_max() - centre, c.half);
    EXPECT_EQ(centre - d.box_min(), c.half);
  }
  Domain d = box(Vec3(0, 0, 0), Vec3(4, 6, 8));
  EXPECT_EQ(d.box_center(), Vec3(2, 3, 4));
  // The argument is the new centre, not an offset: half extents (2, 3, 4) around (10, 10, 10) give
  // the corners below.
  d.move_box_to(Vec3(10, 10, 10));
  EXPECT_EQ(d.box_min(), Vec3(8, 7, 6));
  EXPECT_EQ(d.box_max(), Vec3(12, 13, 14));
}

// The source gets values that differ from a new domain's defaults, so each expectation shows
// whether a field was copied. Sphere and box data both travel, whichever type is active, and the
// squared radius comes along. The uid and the two net state flags stay the target's own, because
// they describe that domain and its nets, not the shape.
TEST_F(DomainRegionTest, ShapeCopiesLeaveIdentityAndNetStateAlone) {
  Domain source = box(Vec3(1, 2, 3), Vec3(4, 5, 6), true);
  source.set_name("Left");
  source.set_uses_global_nets(false);
  source.set_sphere_center(Vec3(7, 7, 7));
  source.set_sphere_radius(3);
  source.set_has_valid_nets(true);
  source.set_nets_taken(true);

  Domain target(mesh);
  const DomainUid uid = target.uid();
  source.copy_shape_to(target);
  EXPECT_EQ(target.name(), "Left");
  EXPECT_EQ(target.type(), DomainType::Box);
  EXPECT_TRUE(target.is_exclude());
  EXPECT_FALSE(target.uses_global_nets());
  EXPECT_EQ(target.sphere_center(), Vec3(7, 7, 7));
  EXPECT_EQ(target.sphere_radius(), 3);
  EXPECT_EQ(target.sphere_radius_squared(), 9);
  EXPECT_EQ(target.box_min(), Vec3(1, 2, 3));
  EXPECT_EQ(target.box_max(), Vec3(4, 5, 6));
  EXPECT_EQ(target.uid(), uid);
  EXPECT_FALSE(target.has_valid_nets());
  EXPECT_FALSE(target.nets_taken());

  Domain other(mesh);
  // The same copy, called on the receiving domain.
  other.assign_shape(source);
  EXPECT_EQ(other.name(), "Left");
  EXPECT_NE(other.uid(), source.uid());
}

using DomainRecordTest = DomainRegionTest;

// Callers may hold a Config reference while others are added or removed, so the container must
// keep its elements in place; one that reallocates, such as a vector, would break this. Moving the
// domain has to hand over the same elements, which the final address comparison checks, along with
// the uid.
TEST_F(DomainRecordTest, ConfigurationsKeepTheirPlaceAndMoveWithTheDomain) {
  Domain d(mesh);
  EXPECT_TRUE(d.configs_const().empty());
  Config& first = d.configs().emplace_back(L"First");
  const ConfigUid first_uid = first.uid();
  d.configs().emplace_back(L"Second");
  d.configs().emplace_back(L"Third");
  d.configs().erase(std::next(d.configs().begin()));
  // The reference outlives adding and removing others.
  EXPECT_EQ(first.name(), L"First");
  EXPECT_EQ(&first, &d.configs().front());
  ASSERT_EQ(d.configs_const().size(), 2u);
  EXPECT_EQ(d.configs_const().back().name(), L"Third");

  // Read before the move, since the moved-from domain is not relied on afterwards.
  const DomainUid uid = d.uid();
  Domain moved(std::move(d));
  EXPECT_EQ(moved.uid(), uid);
  ASSERT_EQ(moved.configs_const().size(), 2u);
  EXPECT_EQ(moved.configs_const().front().uid(), first_uid);
  EXPECT_EQ(&moved.configs_const().front(), &first);
}

}  // namespace
