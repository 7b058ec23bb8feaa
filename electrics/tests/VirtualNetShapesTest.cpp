/*
 * Checks how a virtual net gets its shape: a plane net's polygon is ordered, cut by planes and
 * surfaces and limited to a domain, and a cover net becomes a thin closed shell over a picked
 * surface. The polygon tests feed hand-made corners straight to the functions. The fixture tests
 * must call add_body first, which fills the mesh that the surfaces, the bounding box and the
 * picked faces come from. Polygons are mostly compared through expect_polygon, which ignores the
 * starting corner, while covers are checked by their counts, directions and closedness.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Domains/VirtualNetShapes.h"
#include "electrics/src/VirtualNets/VirtualNetMesh.h"
#include "electrics/tests/VirtualNetFixtures.h"

namespace {

using namespace KestElectrics;
using ElectricsTest::plane_net;
using ElectricsTest::square_net;
using KestGeometry::Vec3;
using KestGeometryTest::FaceStyle;

// Same corners in any rotation, no corner twice, counter-clockwise about the normal.
void expect_polygon(const ElectricNetVirtualNet& net, const std::vector<Vec3>& expected,
                    double tolerance = 1e-9) {
  // An expected list of fewer than three corners cannot pass here, because its area vector below
  // is zero. Tests for such remainders compare the corner list directly.
  const std::vector<Vec3>& actual = net.polygon;
  ASSERT_EQ(actual.size(), expected.size());
  for (const Vec3& e : expected) {
    int found = 0;
    for (const Vec3& a : actual) found += (a - e).length() <= tolerance ? 1 : 0;
    EXPECT_EQ(found, 1) << "corner " << e.x << ", " << e.y << ", " << e.z;
  }
  // The cross products of successive corners add up to twice the area vector, wherever the origin
  // lies. For the unit square (0, 0), (1, 0), (1, 1), (0, 1) about +z the sum is (0, 0, 2); in
  // reverse order it is (0, 0, -2) and the check fails.
  Vec3 area;
  for (std::size_t i = 0; i < actual.size(); ++i)
    area += Vec3::cross(actual[i], actual[(i + 1) % actual.size()]);
  EXPECT_GT(Vec3::dot(area, net.direction), 0.0) << "not counter-clockwise";
}

// A mesh holding one box with one face per side; every surface lists its faces.
class ShapeMeshTest : public ::testing::Test {
 protected:
  KestGeometry::KestMesh mesh{0};

  // Appends the body, then rebuilds the face lists and the box from the whole mesh. It has to run
  // before a test looks up a surface or restricts a net, since the expected corners follow from
  // this box.
  void add_body(const KestGeometryTest::TestSolid& body) {
    KestGeometryTest::append_compact_body(body, mesh, 0, 0);
    for (auto& s : mesh.m_surfaces) s.faces.clear();
    for (const auto& f : mesh.m_faces) mesh.m_surfaces[static_cast<std::size_t>(f.surface)].faces.insert(f.id);
    KestMath::BoundingBox box;
    for (const auto& v : mesh.m_vertices) box.extend(v.position);
    mesh.bounding_box_mutable() = box;
  }
  // Index of the face whose normal is `normal`.
  int face_facing(const Vec3& normal) const {
    for (const auto& f : mesh.m_faces)
      if ((f.normal - normal).length() < 1e-9) return f.id;
    return -1;
  }
  // The polygon stays empty for restrict_to_domain to build. Face 0 only marks the net as picked:
  // with face -1 the same net ends without a polygon.
  ElectricNetVirtualNet plane_pick(const Vec3& origin, const Vec3& normal, double offset = 0.0) {
    ElectricNetVirtualNet net;
    net.type = VirtualNetType::Plane;
    net.face = 0;
    net.origin = origin;
    net.direction = normal;
    net.offset = offset;
    return net;
  }
  Domain box_domain(const Vec3& lo, const Vec3& hi, bool exclude = false) {
    Domain d(mesh);
    d.set_type(DomainType::Box);
    d.box_min() = lo;
    d.box_max() = hi;
    d.set_exclude(exclude);
    return d;
  }
};

// Results are compared index by index, so the first corner given must stay first. Corners less
// than 0.01 apart become one and the earlier survives: (0.005, 0.005) is about 0.007 from the
// origin and 2.009 is 0.009 from 2, so both disappear.
TEST(PlanePolygonOrder, SortsCounterClockwiseAndMergesNearCorners) {
  struct Case {
    const char* name;
    std::vector<Vec3> corners;
    Vec3 normal;
    bool ok;
    std::vector<Vec3> expected;  // exact order
  } cases[] = {
      {"scrambled square", {Vec3(0, 0, 0), Vec3(1, 1, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, Vec3(0, 0, 1),
       true, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)}},
      {"about the other normal", {Vec3(0, 0, 0), Vec3(1, 1, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)},
       Vec3(0, 0, -1), true, {Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(1, 1, 0), Vec3(1, 0, 0)}},
      {"near corners merged",
       {Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(0.005, 0.005, 0), Vec3(2, 2, 0), Vec3(2.009, 0, 0)},
       Vec3(0, 0, 1), true, {Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(2, 2, 0)}},
      {"corners 0.01 apart kept", {Vec3(0, 0, 0), Vec3(0.01, 0, 0), Vec3(0, 0.01, 0)}, Vec3(0, 0, 1),
       true, {Vec3(0, 0, 0), Vec3(0.01, 0, 0), Vec3(0, 0.01, 0)}},
      {"two distinct corners", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1.001, 0, 0)}, Vec3(0, 0, 1), false,
       {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1.001, 0, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElectricNetVirtualNet net = plane_net(c.corners, c.normal);
    // If merging leaves fewer than three corners, the call returns false and the polygon keeps its
    // input, so (1, 0, 0) and (1.001, 0, 0) are both still there.
    EXPECT_EQ(order_plane_polygon(net), c.ok);
    ASSERT_EQ(net.polygon.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(net.polygon[i], c.expected[i]) << i;
  }
}

TEST(PlanePolygonCut, CutsOfASquare) {
  // Makes (r, r, 0) a unit normal. Through (8, 0, 0) it gives the line x + y = 8, which removes
  // the corner (0, 0, 0) and adds (8, 0, 0) and (0, 8, 0).
  const double r = 1.0 / std::sqrt(2.0);
  const std::vector<Vec3> square = {Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(10, 10, 0), Vec3(0, 10, 0)};
  const Vec3 through_corner_normal = Vec3(2, 1, 0) / std::sqrt(5.0);
  // The plane passes through p, and the side that m points into is kept. A plane that misses the
  // polygon leaves it whole even on the removed side, as x = 20 with normal +x does. Once a corner
  // or edge touches the plane, the removed side does go and the call fails.
  struct Case {
    const char* name;
    Vec3 p, m;
    std::vector<Vec3> expected;
    bool ok = true;
  } cases[] = {
      {"keeps the side the normal points into", Vec3(5, 0, 0), Vec3(1, 0, 0),
       {Vec3(5, 0, 0), Vec3(10, 0, 0), Vec3(10, 10, 0), Vec3(5, 10, 0)}},
      {"other side", Vec3(5, 0, 0), Vec3(-1, 0, 0),
       {Vec3(0, 0, 0), Vec3(5, 0, 0), Vec3(5, 10, 0), Vec3(0, 10, 0)}},
      {"through the closing edge", Vec3(0, 4, 0), Vec3(0, 1, 0),
       {Vec3(0, 4, 0), Vec3(10, 4, 0), Vec3(10, 10, 0), Vec3(0, 10, 0)}},
      {"a corner cut off", Vec3(8, 0, 0), Vec3(r, r, 0), {Vec3(10, 0, 0), Vec3(10, 10, 0), Vec3(0, 10, 0), Vec3(8, 0, 0), Vec3(0, 8, 0)}},
      {"corner on the plane", Vec3(10, 0, 0), through_corner_normal,
       {Vec3(10, 0, 0), Vec3(10, 10, 0), Vec3(5, 10, 0)}},
      {"corner on the plane, other side", Vec3(10, 0, 0), -through_corner_normal,
       {Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(5, 10, 0), Vec3(0, 10, 0)}},
      {"diagonal through two corners", Vec3(10, 0, 0), Vec3(r, r, 0),
       {Vec3(10, 0, 0), Vec3(10, 10, 0), Vec3(0, 10, 0)}},
      {"diagonal through two corners, other side", Vec3(10, 0, 0), Vec3(-r, -r, 0),
       {Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(0, 10, 0)}},
      {"touching a corner from outside", Vec3(0, 0, 0), Vec3(r, r, 0), square},
      {"touching a corner, polygon on the removed side", Vec3(0, 0, 0), Vec3(-r, -r, 0), {Vec3(0, 0, 0)}, false},
      {"along an edge", Vec3(10, 0, 0), Vec3(-1, 0, 0), square},
      {"along an edge, polygon on the removed side", Vec3(10, 0, 0), Vec3(1, 0, 0),
       {Vec3(10, 0, 0), Vec3(10, 10, 0)}, false},
      {"missing the polygon", Vec3(20, 0, 0), Vec3(1, 0, 0), square},
      {"parallel to the polygon", Vec3(0, 0, 1), Vec3(0, 0, 1), square},
      {"within 0.99 of parallel", Vec3(5, 5, 0), Vec3(0.14, 0, 0.9901).normalized(), square},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElectricNetVirtualNet net = plane_net(square, Vec3(0, 0, 1));
    EXPECT_EQ(cut_plane_polygon(net, c.p, c.m), c.ok);
    if (c.ok) {
      expect_polygon(net, c.expected);
    } else {
      // One corner or one edge is left here, which encloses no area, so expect_polygon cannot be
      // used. A false return still leaves these corners in the net.
      EXPECT_EQ(net.polygon, c.expected);
    }
  }
  // Just beyond 0.99 the plane cuts.
  ElectricNetVirtualNet net = plane_net(square, Vec3(0, 0, 1));
  // The limit applies to the cosine between the two normals: 0.9901 stays above 0.99 after
  // normalizing, 0.9887 falls below it. At z = 0 this plane is the line x = 5, so the half towards
  // +x remains.
  EXPECT_TRUE(cut_plane_polygon(net, Vec3(5, 5, 0), Vec3(0.15, 0, 0.9887).normalized()));
  expect_polygon(net, {Vec3(5, 0, 0), Vec3(10, 0, 0), Vec3(10, 10, 0), Vec3(5, 10, 0)});
}

TEST(PlanePolygonCut, DegenerateInputEnds) {
  // Fewer than three corners.
  ElectricNetVirtualNet two = plane_net({Vec3(0, 0, 0), Vec3(1, 0, 0)}, Vec3(0, 0, 1));
  EXPECT_FALSE(cut_plane_polygon(two, Vec3(0.5, 0, 0), Vec3(1, 0, 0)));
  // Repeated corners on the cutting plane and a non-convex outline: the cut ends.
  ElectricNetVirtualNet repeated = plane_net(
      {Vec3(0, 0, 0), Vec3(5, 0, 0), Vec3(5, 0, 0), Vec3(10, 0, 0), Vec3(10, 10, 0), Vec3(5, 10, 0),
       Vec3(5, 10, 0), Vec3(0, 10, 0)},
      Vec3(0, 0, 1));
  // The plane x = 5 runs through both doubled corners, and each must come out once.
  EXPECT_TRUE(cut_plane_polygon(repeated, Vec3(5, 0, 0), Vec3(1, 0, 0)));
  expect_polygon(repeated, {Vec3(5, 0, 0), Vec3(10, 0, 0), Vec3(10, 10, 0), Vec3(5, 10, 0)});
  ElectricNetVirtualNet u_shape = plane_net(
      {Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(10, 10, 0), Vec3(7, 10, 0), Vec3(7, 3, 0), Vec3(3, 3, 0),
       Vec3(3, 10, 0), Vec3(0, 10, 0)},
      Vec3(0, 0, 1));
  // The two arms cannot be one polygon; the cut only has to end.
  cut_plane_polygon(u_shape, Vec3(0, 5, 0), Vec3(0, 1, 0));
  // Four edges of the outline pass y = 5, so the 8 old corners and 4 crossings bound the result at
  // 12. A larger count would mean that corners are being added repeatedly.
  EXPECT_LE(u_shape.polygon.size(), 12u);
}

// The side holding the net's origin is kept, whichever way the surface faces. For the surface at x
// = 10, an origin at x = 5 keeps the part up to 10 and one at x = 12 keeps the part beyond.
TEST_F(ShapeMeshTest, CutsByMeshSurfaces) {
  add_body(KestGeometryTest::make_box(Vec3(0, 0, 0), Vec3(10, 10, 10), FaceStyle::Polygons));
  const auto surface_of = [&](const Vec3& normal) {
    return mesh.m_faces[static_cast<std::size_t>(face_facing(normal))].surface;
  };
  const std::vector<Vec3> wide = {Vec3(-5, -5, 5), Vec3(15, -5, 5), Vec3(15, 15, 5), Vec3(-5, 15, 5)};
  struct Case {
    const char* name;
    Vec3 origin;
    int surface;
    std::vector<Vec3> expected;
  } cases[] = {
      {"+x side, origin inside", Vec3(5, 5, 5), surface_of(Vec3(1, 0, 0)),
       {Vec3(-5, -5, 5), Vec3(10, -5, 5), Vec3(10, 15, 5), Vec3(-5, 15, 5)}},
      {"+x side, origin beyond", Vec3(12, 5, 5), surface_of(Vec3(1, 0, 0)),
       {Vec3(10, -5, 5), Vec3(15, -5, 5), Vec3(15, 15, 5), Vec3(10, 15, 5)}},
      // No side to go by: the corners between the two crossings go.
      {"+x side, origin on it", Vec3(10, 5, 5), surface_of(Vec3(1, 0, 0)),
       {Vec3(-5, -5, 5), Vec3(10, -5, 5), Vec3(10, 15, 5), Vec3(-5, 15, 5)}},
      {"-y side, origin inside", Vec3(5, 5, 5), surface_of(Vec3(0, -1, 0)),
       {Vec3(-5, 0, 5), Vec3(15, 0, 5), Vec3(15, 15, 5), Vec3(-5, 15, 5)}},
      // The picked origin lies off the polygon's plane: its projection decides.
      {"origin above the plane", Vec3(5, 5, 9), surface_of(Vec3(0, -1, 0)),
       {Vec3(-5, 0, 5), Vec3(15, 0, 5), Vec3(15, 15, 5), Vec3(-5, 15, 5)}},
      {"parallel top", Vec3(5, 5, 5), surface_of(Vec3(0, 0, 1)), wide},
      {"no such surface", Vec3(5, 5, 5), 99, wide},
      {"negative index", Vec3(5, 5, 5), -1, wide},
  };
  // With the origin on x = 10 the first and third edges of `wide` are crossed, so the two corners
  // between the crossings, both at x = 15, are dropped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElectricNetVirtualNet net = plane_net(wide, Vec3(0, 0, 1));
    net.origin = c.origin;
    // True means that a usable polygon remains, not that something was cut: a parallel surface or
    // an index outside the mesh also returns true.
    EXPECT_TRUE(cut_plane_polygon_by_surface(net, mesh, c.surface));
    expect_polygon(net, c.expected);
  }
  // A polygon that already ends on the surface (an earlier cut by a coplanar surface) lies
  // wholly on the picked side and stays as it is, whichever way the surface faces.
  const std::vector<Vec3> cut_at_ten = {Vec3(-5, -5, 5), Vec3(10, -5, 5), Vec3(10, 15, 5),
                                        Vec3(-5, 15, 5)};
  const std::vector<Vec3> cut_at_zero = {Vec3(-5, 0, 5), Vec3(15, 0, 5), Vec3(15, 15, 5),
                                         Vec3(-5, 15, 5)};
  struct EndingCase {
    const char* name;
    Vec3 origin;
    int surface;
    std::vector<Vec3> polygon;
  } ending_cases[] = {
      {"origin behind the surface", Vec3(5, 5, 5), surface_of(Vec3(1, 0, 0)), cut_at_ten},
      {"origin behind the -y surface", Vec3(5, 5, 5), surface_of(Vec3(0, -1, 0)), cut_at_zero},
      // No side to go by, and nothing crosses: nothing is cut.
      {"origin on the surface", Vec3(10, 5, 5), surface_of(Vec3(1, 0, 0)), cut_at_ten},
      {"origin on the -y surface", Vec3(5, 0, 5), surface_of(Vec3(0, -1, 0)), cut_at_zero},
  };
  for (const EndingCase& c : ending_cases) {
    SCOPED_TRACE(c.name);
    ElectricNetVirtualNet net = plane_net(c.polygon, Vec3(0, 0, 1));
    net.origin = c.origin;
    EXPECT_TRUE(cut_plane_polygon_by_surface(net, mesh, c.surface));
    expect_polygon(net, c.polygon);
    // The same surface a second time changes nothing either.
    EXPECT_TRUE(cut_plane_polygon_by_surface(net, mesh, c.surface));
    expect_polygon(net, c.polygon);
  }
  // A curved surface does not cut.
  KestGeometry::KestMesh curved = mesh;
  const int side = surface_of(Vec3(1, 0, 0));
  // Only the type differs from the mesh used above, so the type alone explains why the same side
  // no longer cuts.
  curved.m_surfaces[static_cast<std::size_t>(side)].type = KestGeometry::Cylinder;
  ElectricNetVirtualNet net = plane_net(wide, Vec3(0, 0, 1));
  net.origin = Vec3(5, 5, 5);
  EXPECT_TRUE(cut_plane_polygon_by_surface(net, curved, side));
  expect_polygon(net, wide);
  net.polygon.resize(2);
  EXPECT_FALSE(cut_plane_polygon_by_surface(net, mesh, side));
}

TEST_F(ShapeMeshTest, PlanesRestrictedToTheDomain) {
  add_body(KestGeometryTest::make_box(Vec3(0, 0, 0), Vec3(10, 10, 10), FaceStyle::Polygons));
  // The mesh box from 0 to 10, grown by 0.01 on each side, bounds each plane net here. Domain
  // faces outside it leave no trace in the results.
  const double lo = -0.01;
  const double hi = 10.01;
  const Vec3 up(0, 0, 1);
  Domain whole(mesh);
  // Its z range from -1 to 20 holds the whole model, so the horizontal plane is cut in x and y
  // only and the vertical plane x = 4 keeps z from lo to hi.
  Domain inner = box_domain(Vec3(2, 3, -1), Vec3(6, 7, 20));
  Domain beside = box_domain(Vec3(20, 20, 20), Vec3(30, 30, 30));
  // Only the faces x = 2 and x = 6 cross the model, so the outside of the box falls apart into two
  // pieces. One polygon can hold just one of them, and the lower is kept. In the next domain the
  // left face lies at -5, outside the model, so only the piece beyond 6 exists.
  Domain inverted = box_domain(Vec3(2, -5, -5), Vec3(6, 20, 20), true);
  Domain inverted_left = box_domain(Vec3(-5, -5, -5), Vec3(6, 20, 20), true);
  Domain ball(mesh);
  // The sphere acts as its bounding box, from 5 - 2 to 5 + 2. The net picked at (1, 1, 5) lies
  // outside it and still gets that square, so the domain decides the kept side here, not the
  // origin.
  ball.set_type(DomainType::Sphere);
  ball.set_sphere_center(Vec3(5, 5, 5));
  ball.set_sphere_radius(2);
  Domain tilted_box = box_domain(Vec3(2, 2, 2), Vec3(8, 8, 8));

  struct Case {
    const char* name;
    ElectricNetVirtualNet net;
    const Domain* domain;
    std::vector<Vec3> expected;
  } cases[] = {
      {"whole model: the grown mesh box", plane_pick(Vec3(5, 5, 5), up), &whole,
       {Vec3(lo, lo, 5), Vec3(hi, lo, 5), Vec3(hi, hi, 5), Vec3(lo, hi, 5)}},
      {"offset along the normal", plane_pick(Vec3(5, 5, 5), up, 2.5), &whole,
       {Vec3(lo, lo, 7.5), Vec3(hi, lo, 7.5), Vec3(hi, hi, 7.5), Vec3(lo, hi, 7.5)}},
      {"box smaller than the model", plane_pick(Vec3(5, 5, 5), up), &inner,
       {Vec3(2, 3, 5), Vec3(6, 3, 5), Vec3(6, 7, 5), Vec3(2, 7, 5)}},
      {"sphere: its box", plane_pick(Vec3(1, 1, 5), up), &ball,
       {Vec3(3, 3, 5), Vec3(7, 3, 5), Vec3(7, 7, 5), Vec3(3, 7, 5)}},
      {"box beside the plane keeps it whole", plane_pick(Vec3(5, 5, 5), up), &beside,
       {Vec3(lo, lo, 5), Vec3(hi, lo, 5), Vec3(hi, hi, 5), Vec3(lo, hi, 5)}},
      {"inverted box crossing on both faces keeps the part below the minimum",
       plane_pick(Vec3(5, 5, 5), up), &inverted,
       {Vec3(lo, lo, 5), Vec3(2, lo, 5), Vec3(2, hi, 5), Vec3(lo, hi, 5)}},
      {"inverted box: above the maximum", plane_pick(Vec3(5, 5, 5), up), &inverted_left,
       {Vec3(6, lo, 5), Vec3(hi, lo, 5), Vec3(hi, hi, 5), Vec3(6, hi, 5)}},
      {"vertical plane", plane_pick(Vec3(4, 5, 5), Vec3(1, 0, 0)), &inner,
       {Vec3(4, 3, lo), Vec3(4, 7, lo), Vec3(4, 7, hi), Vec3(4, 3, hi)}},
      {"diagonal plane through two box edges", plane_pick(Vec3(5, 5, 5), Vec3(1, -1, 0).normalized()), &whole,
       {Vec3(lo, lo, lo), Vec3(hi, hi, lo), Vec3(hi, hi, hi), Vec3(lo, lo, hi)}},
  };
  // Not const, because the polygon is built in the case's own net. The diagonal plane x = y passes
  // through corners of the grown box, where several box edges meet, so equal hits have to be
  // merged into one corner.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    restrict_to_domain(c.net, *c.domain, mesh);
    expect_polygon(c.net, c.expected, 1e-9);
  }
}

TEST_F(ShapeMeshTest, PlaneFailuresAndNetsLeftAlone) {
  add_body(KestGeometryTest::make_box(Vec3(0, 0, 0), Vec3(10, 10, 10), FaceStyle::Polygons));
  const Domain whole(mesh);
  // Leftover outline given to several nets below: an empty polygon then proves that it was
  // cleared, an equal one that the net was not touched.
  const std::vector<Vec3> old = {Vec3(1, 1, 1), Vec3(2, 1, 1), Vec3(2, 2, 1)};

  ElectricNetVirtualNet no_face = plane_pick(Vec3(5, 5, 5), Vec3(0, 0, 1));
  no_face.face = -1;
  no_face.polygon = old;
  restrict_to_domain(no_face, whole, mesh);
  EXPECT_TRUE(no_face.polygon.empty());

  ElectricNetVirtualNet outside = plane_pick(Vec3(5, 5, 50), Vec3(0, 0, 1));
  outside.polygon = old;
  restrict_to_domain(outside, whole, mesh);
  EXPECT_TRUE(outside.polygon.empty());

  // A boundary cut that leaves nothing.
  ElectricNetVirtualNet boundary = plane_pick(Vec3(5, 5, 5), Vec3(0, 0, 1));
  const int left = mesh.m_faces[static_cast<std::size_t>(face_facing(Vec3(-1, 0, 0)))].surface;
  const int right = mesh.m_faces[static_cast<std::size_t>(face_facing(Vec3(1, 0, 0)))].surface;
  // Both surfaces keep the side with the origin at x = 5, so x shrinks from -0.01 to 10.01 down to
  // 0 to 10, while y keeps its margin of 0.01.
  boundary.boundary_surfaces = {left, right};
  restrict_to_domain(boundary, whole, mesh);
  expect_polygon(boundary, {Vec3(0, -0.01, 5), Vec3(10, -0.01, 5), Vec3(10, 10.01, 5), Vec3(0, 10.01, 5)});

  // A domain cut that leaves a sliver.
  const Domain thin = box_domain(Vec3(3, 3, 3), Vec3(3, 8, 8));
  // The box has no extent in x, so keeping x >= 3 and x <= 3 leaves a line from y = 3 to y = 8.
  // That is too few distinct corners, and the polygon is emptied instead of staying degenerate.
  ElectricNetVirtualNet sliver = plane_pick(Vec3(5, 5, 5), Vec3(0, 0, 1));
  restrict_to_domain(sliver, thin, mesh);
  EXPECT_TRUE(sliver.polygon.empty());

  ElectricNetVirtualNet imported = plane_pick(Vec3(5, 5, 5), Vec3(0, 0, 1));
  imported.imported = true;
  imported.polygon = old;
  restrict_to_domain(imported, whole, mesh);
  EXPECT_EQ(imported.polygon, old);

  ElectricNetVirtualNet cover = plane_pick(Vec3(5, 5, 5), Vec3(0, 0, 1));
  cover.type = VirtualNetType::SurfaceCover;
  cover.polygon = old;
  restrict_to_domain(cover, whole, mesh);
  EXPECT_EQ(cover.polygon, old);

  KestGeometry::KestMesh empty{0};
  ElectricNetVirtualNet on_empty = plane_pick(Vec3(5, 5, 5), Vec3(0, 0, 1));
  restrict_to_domain(on_empty, whole, empty);
  EXPECT_TRUE(on_empty.polygon.empty());
}

// Every half-edge of the cover's mesh has a twin on a face: the shell is closed.
void expect_closed_shell(ElectricNetVirtualNet net) {
  net.rebuild_mesh();
  const VirtualNetMesh& m = net.mesh();
  // An empty mesh would otherwise pass, as the loop below would have nothing to check.
  ASSERT_FALSE(m.empty());
  for (const auto& h : m.halfedges) EXPECT_NE(h.face, nullptr) << "open edge at half-edge " << h.id;
}

TEST_F(ShapeMeshTest, CoverOfOneRectangularFace) {
  add_body(KestGeometryTest::make_box(Vec3(0, 0, 0), Vec3(4, 3, 2), FaceStyle::Polygons));
  const int top = face_facing(Vec3(0, 0, 1));
  ASSERT_GE(top, 0);
  const auto& top_surface = mesh.m_surfaces[static_cast<std::size_t>(mesh.m_faces[static_cast<std::size_t>(top)].surface)];

  ElectricNetVirtualNet net;
  net.type = VirtualNetType::SurfaceCover;
  net.face = top;
  net.polygon = {Vec3(1, 1, 1)};
  create_surface_mesh(net, mesh);
  EXPECT_TRUE(net.polygon.empty());
  // Four corners with two points each make 8 points. The rectangle's two triangles appear in both
  // layers, and each of the four walls adds two more: 4 + 8 = 12. Two plane copies and four walls
  // make 6 surfaces.
  EXPECT_EQ(net.points.size(), 8u);
  EXPECT_EQ(net.triangles.size(), 12u);
  EXPECT_EQ(net.triangle_surfaces.size(), 12u);
  ASSERT_EQ(net.surfaces.size(), 6u);

  // The two copies of the top plane; copy 1 faces the other way.
  for (int id : {0, 1}) {
    SCOPED_TRACE(id);
    const auto& s = net.surfaces[static_cast<std::size_t>(id)];
    EXPECT_EQ(s.type, KestGeometry::Plane);
    EXPECT_EQ(s.index, id);
    EXPECT_EQ(s.attribute, 0);
    EXPECT_EQ(s.component, -1);
    EXPECT_EQ(s.part, -1);
    EXPECT_EQ(s.local_index, -1);
    EXPECT_EQ(s.reference, Vec3(-1, -1, -1));
    EXPECT_EQ(s.origin, top_surface.origin);
    // A plane is turned round by negating its axis. The cylinder cover below flips `reversed` and
    // keeps the axis, since a cylinder's axis does not tell inside from outside.
    EXPECT_EQ(s.axis, id == 0 ? top_surface.axis : -top_surface.axis);
  }
  // One side plane per wall direction, each new and numbered by its place.
  std::vector<Vec3> wall_normals;
  for (std::size_t i = 2; i < 6; ++i) {
    const auto& s = net.surfaces[i];
    EXPECT_EQ(s.type, KestGeometry::Plane);
    EXPECT_EQ(s.index, static_cast<int>(i));
    EXPECT_TRUE(s.reversed);
    EXPECT_NEAR(s.axis.z, 0.0, 1e-12);
    EXPECT_NEAR(s.axis.length(), 1.0, 1e-12);
    wall_normals.push_back(s.axis);
  }
  // Unit normals at right angles differ by about 1.41 and opposite ones by 2, so a distance under
  // 0.5 would mean that a wall direction was repeated.
  for (std::size_t i = 0; i < wall_normals.size(); ++i)
    for (std::size_t j = i + 1; j < wall_normals.size(); ++j)
      EXPECT_GT((wall_normals[i] - wall_normals[j]).length(), 0.5);

  // Offset point 0.01 above each corner, then the corner.
  for (std::size_t k = 0; k < 8; k += 2) {
    EXPECT_NEAR(net.points[k].z, 2.01, 1e-12);
    EXPECT_EQ(net.points[k + 1].z, 2.0);
    EXPECT_EQ(net.points[k].x, net.points[k + 1].x);
  }
  int tops = 0;
  int bottoms = 0;
  for (int s : net.triangle_surfaces) {
    tops += s == 1;
    bottoms += s == 0;
  }
  EXPECT_EQ(tops, 2);
  EXPECT_EQ(bottoms, 2);
  expect_closed_shell(net);
}

TEST_F(ShapeMeshTest, CoverOfACylinderMantle) {
  add_body(KestGeometryTest::make_cylinder(2.0, 3.0, 12, FaceStyle::Polygons));
  int mantle_face = -1;
  for (const auto& f : mesh.m_faces)
    if (f.type == KestGeometry::Cylinder) mantle_face = f.id;
  ASSERT_GE(mantle_face, 0);
  const auto& mantle = mesh.m_surfaces[static_cast<std::size_t>(mesh.m_faces[static_cast<std::size_t>(mantle_face)].surface)];

  ElectricNetVirtualNet net;
  net.type = VirtualNetType::SurfaceCover;
  net.face = mantle_face;
  // One facet is picked, yet the whole surface is covered: a single facet with four corners would
  // give 8 points, not the 48 expected below.
  create_surface_mesh(net, mesh);
  ASSERT_GE(net.surfaces.size(), 2u);
  EXPECT_EQ(net.surfaces[0].type, KestGeometry::Cylinder);
  EXPECT_EQ(net.surfaces[0].reversed, mantle.reversed);
  EXPECT_EQ(net.surfaces[1].reversed, !mantle.reversed);
  EXPECT_EQ(net.surfaces[1].axis, mantle.axis);
  // Every corner of the 12 facets: 24 corners, two points each.
  EXPECT_EQ(net.points.size(), 48u);
  // Offsets point away from the axis.
  for (std::size_t k = 0; k < net.points.size(); k += 2) {
    const Vec3 offset = net.points[k] - net.points[k + 1];
    EXPECT_NEAR(offset.length(), 0.01, 1e-9);
    // The cylinder stands around the z axis, so the corner with its z dropped points straight
    // outwards, and a positive dot product means that the offset does too.
    EXPECT_GT(Vec3::dot(offset, Vec3(net.points[k + 1].x, net.points[k + 1].y, 0)), 0.0);
  }
  expect_closed_shell(net);
}

TEST_F(ShapeMeshTest, CoverWithoutFaceOrLeftAlone) {
  add_body(KestGeometryTest::make_box(Vec3(0, 0, 0), Vec3(4, 3, 2), FaceStyle::Polygons));
  struct Case {
    const char* name;
    VirtualNetType type;
    int face;
    bool imported;
    // A cover without a usable face, such as 600 on a box with six, loses its old mesh. Imported
    // nets and other types keep theirs.
    bool cleared;
  } cases[] = {
      {"no face", VirtualNetType::SurfaceCover, -1, false, true},
      {"face beyond the mesh", VirtualNetType::SurfaceCover, 600, false, true},
      {"imported", VirtualNetType::SurfaceCover, 0, true, false},
      {"a plane net", VirtualNetType::Plane, 0, false, false},
      {"an object", VirtualNetType::Object, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElectricNetVirtualNet net;
    net.type = c.type;
    net.face = c.face;
    net.imported = c.imported;
    // Marker geometry, one point and a triangle using it three times, shows whether the call
    // cleared the net or left it alone.
    net.points = {Vec3(1, 2, 3)};
    net.triangles = {{0, 0, 0}};
    create_surface_mesh(net, mesh);
    EXPECT_EQ(net.points.empty(), c.cleared);
    EXPECT_EQ(net.triangles.empty(), c.cleared);
    EXPECT_TRUE(net.surfaces.empty());
  }
}

}  // namespace
