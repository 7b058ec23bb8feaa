// Voxel distance field and rotation axis finder: the field's grid and distances on a cube,
// the sweeps, lookups outside the grid, principal axes, the cylinder shortcut, the candidate
// search and the acceptance bound of the verification.

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

#include "KestGeometry/src/BodyContact/BodyContact.h"
#include "KestGeometry/src/BodyContact/SpecialPartStages.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/RevolvedSolids.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;
using KestMath::Vec3d;

// Checks the search for a part's rotation axis from the distance field up to the finished result.
// A DistanceField2D built from a mesh holds in each cell the number of steps to the surface, and
// summing the cells under a rotated mesh's vertices tells how well the rotation maps the part onto
// itself. The tests cover that field first, then the rotation and principal axis functions, and
// last RotationAxisFinder::find and the acceptance test in verify_axis.
double distance_to_line(const Vec3d& p, const Vec3d& o, const Vec3d& d) {
  const Vec3d w = p - o;
  // Removing the part of w along the line leaves the perpendicular part. This holds only for a
  // direction of length 1.
  return (w - d * Vec3d::dot(w, d)).length();
}

TEST(DistanceField, CubeFieldIsZeroOnTheFacesAndGrowsByOnePerStep) {
  DequeMesh mesh;
  build_deque_mesh(make_cube(1.0), mesh);
  const DistanceField2D field(mesh);
  // A cube of side 1.2 (a margin of a tenth of the edge on each side), 96 or 97 cells.
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(field.origin()[static_cast<std::size_t>(a)], -0.1, 1e-12);
    EXPECT_NEAR(field.size()[static_cast<std::size_t>(a)], 1.2, 1e-12);
    EXPECT_GE(field.cell_count(a), 96);
    EXPECT_LE(field.cell_count(a), 97);
  }
  const int n = field.cell_count(0);
  const int mid = n / 2;
  // Along x through the middle: 0 where the faces x = 0 and x = 1 pass, one more per step
  // away from them, both inside and outside.
  std::vector<int> zeros;
  for (int x = 0; x < n; ++x) {
    if (field.value(x, mid, mid) == 0) zeros.push_back(x);
  }
  ASSERT_FALSE(zeros.empty());
  // With 96 cells a step is 0.0125, which puts the face x = 0 at cell 8 and x = 1 at cell 88. The
  // faces need not fall on cell borders, hence the allowance of about one cell.
  const double c = field.cell_size().x;
  EXPECT_NEAR(zeros.front() * c - 0.1, 0.0, 1.01 * c);
  EXPECT_NEAR(zeros.back() * c - 0.1, 1.0, 1.01 * c);
  for (int x = 0; x + 1 < n; ++x) {
    const int step = std::abs(field.value(x + 1, mid, mid) - field.value(x, mid, mid));
    // Adjacent cells can't differ by more than one step; a larger jump would mean that a distance
    // was not spread fully.
    EXPECT_LE(step, 1) << x;
  }
  EXPECT_EQ(field.value(0, mid, mid), zeros.front());  // the margin outside
  EXPECT_GT(field.value(mid, mid, mid), 30);           // the centre, far inside
  // Each vertex adds up to 255, so 32 bits would overflow beyond 16,843,009 vertices. The call is
  // never run, as decltype only takes its type.
  static_assert(std::is_same_v<decltype(field.sum_of_values(mesh, RotationTransform())), uint64_t>,
                "scores are summed in 64 bits");
}

TEST(DistanceField, LookupsBeyondTheGridCountTheBorderCells) {
  DequeMesh mesh;
  build_deque_mesh(make_cube(1.0), mesh);
  const DistanceField2D field(mesh);
  DequeMesh probe;
  probe.add_vertex(0.5, 0.5, 0.5);
  const int n = field.cell_count(0);
  // The probe sits at 0.5 and the grid starts at -0.1, so it is 0.6 into the grid on each axis.
  const int mid = static_cast<int>((0.6) / field.cell_size().x);
  struct Case {
    double dx;
    int x_index;
  };
  const Case cases[] = {{-50.0, 0}, {50.0, n - 1}, {0.0, mid}};
  for (const Case& c : cases) {
    RotationTransform shift;
    shift.t = Vec3d(c.dx, 0, 0);
    // The probe has one vertex, so the sum is the value of a single cell. Shifts of 50 either way
    // end on the first or last cell in x, while y and z stay in the middle.
    EXPECT_EQ(field.sum_of_values(probe, shift), field.value(c.x_index, mid, mid)) << c.dx;
  }
}

// Within one sweep a cell passes its new value on to the next, so a single iteration fills the
// whole line and the second one only confirms it. Distances stop at 254 because 255 marks a cell
// as unknown.
TEST(DistanceField, SweepsSpreadDistancesAndStopWhenNothingChanges) {
  DistanceField2D line(300, 1, 1);
  line.value(0, 0, 0) = 0;
  // Iterations until nothing changes: one that spreads, one that finds nothing.
  EXPECT_EQ(line.DistributeDistanceValues(), 2);
  EXPECT_EQ(line.value(1, 0, 0), 1);
  EXPECT_EQ(line.value(254, 0, 0), 254);
  EXPECT_EQ(line.value(255, 0, 0), 255);  // farther than 254: unknown
  EXPECT_EQ(line.value(299, 0, 0), 255);

  DistanceField2D cube(5, 5, 5);
  cube.value(2, 2, 2) = 0;
  cube.DistributeDistanceValues();
  // Two steps along each of the three axes make 6.
  EXPECT_EQ(cube.value(0, 0, 0), 6);  // city-block distance
  EXPECT_EQ(cube.value(2, 4, 2), 2);
  EXPECT_EQ(cube.value(2, 2, 2), 0);
}

TEST(RotationAxisFinder, RotationsAboutALineKeepItsPoints) {
  const Vec3d o(1, 2, 3);
  const Vec3d d(0, 0, 1);
  const RotationTransform quarter = rotation_about_axis(o, d, 3.141592653589793 / 2);
  // The offset from the axis point is (1, 0, 2); a quarter turn about z makes it (0, 1, 2), which
  // gives (1, 3, 5).
  const Vec3d p = quarter.apply(Vec3d(2, 2, 5));
  EXPECT_NEAR(p.x, 1.0, 1e-12);
  EXPECT_NEAR(p.y, 3.0, 1e-12);
  EXPECT_NEAR(p.z, 5.0, 1e-12);
  const Vec3d on_axis = quarter.apply(Vec3d(1, 2, -7));
  EXPECT_NEAR((on_axis - Vec3d(1, 2, -7)).length(), 0.0, 1e-12);
}

// The axis is the direction that differs from the other two: the long side of the rod, the thin
// side of the plate. A cube has none, and neither has an empty mesh. The sides need not match
// exactly, as 4 by 5 still counts as a plate.
TEST(RotationAxisFinder, PrincipalAxisOfFlatLongAndRoundClouds) {
  struct Case {
    const char* name;
    TestSolid body;
    bool valid;
    Vec3d axis;
  };
  const Case cases[] = {
      {"cube", make_cube(1.0), false, {}},
      {"rod", make_box(Vec3(0, 0, 0), Vec3(0.2, 0.3, 5.0)), true, {0, 0, 1}},
      {"plate", make_box(Vec3(0, 0, 0), Vec3(4.0, 5.0, 0.2)), true, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_deque_mesh(c.body, mesh);
    const PrincipalAxis axis = principal_axis(mesh);
    EXPECT_EQ(axis.valid, c.valid);
    // An axis may point either way, so only the absolute value of the dot product counts.
    if (c.valid) EXPECT_NEAR(std::fabs(Vec3d::dot(axis.axis, c.axis)), 1.0, 1e-9);
  }
  EXPECT_FALSE(principal_axis(DequeMesh()).valid);
}

TEST(RotationAxisFinder, CylinderAxisTakenWithoutASearch) {
  DequeMesh mesh;
  build_deque_mesh(make_cylinder(1.0, 4.0, 32, FaceStyle::Polygons), mesh);
  RotationAxisFinder finder;
  const RotationAxis axis = finder.find(mesh);
  ASSERT_TRUE(axis.found);
  // Exactly the mantle's record: the search lattice would not give these values.
  EXPECT_EQ(axis.point, Vec3d(0, 0, 0));
  EXPECT_EQ(axis.direction, Vec3d(0, 0, 1));
}

TEST(RotationAxisFinder, SearchFindsTheAxisOfAPartWithoutCylinders) {
  DequeMesh mesh;
  build_deque_mesh(make_headed_screw(24, false).translated(Vec3(3, -2, 1)), mesh);
  RotationAxisFinder finder;
  const RotationAxis axis = finder.find(mesh);
  ASSERT_TRUE(axis.found);
  EXPECT_NEAR(std::fabs(axis.direction.z), 1.0, 1e-9);
  // The axis is vertical, so the z of the test point has no influence; 3 and -2 come from the
  // translation.
  EXPECT_LT(distance_to_line(Vec3d(3, -2, 0), axis.point, axis.direction), 1e-6);
}

// The box maps onto itself after half turns, yet that is not enough for a rotation axis. One
// finder serves both calls, so an earlier failure must not affect the next search.
TEST(RotationAxisFinder, NoAxisWithoutVerticesOrSymmetry) {
  RotationAxisFinder finder;
  EXPECT_FALSE(finder.find(DequeMesh()).found);
  DequeMesh box;
  build_deque_mesh(make_box(Vec3(0, 0, 0), Vec3(1.0, 2.0, 3.0)), box);
  EXPECT_FALSE(finder.find(box).found);
}

TEST(RotationAxisFinder, VerificationAcceptsAnAverageOfExactlyFive) {
  DequeMesh mesh;
  mesh.add_vertex(1.5, 1.5, 1.5);
  mesh.add_vertex(2.5, 2.5, 2.5);
  // Every cell holds the same value, so the average equals it whichever cells the rotated vertices
  // reach. That tests the bound alone: 5 is accepted and 6 is not.
  for (int value : {4, 5, 6}) {
    DistanceField2D field(4, 4, 4);
    for (int x = 0; x < 4; ++x) {
      for (int y = 0; y < 4; ++y) {
        for (int z = 0; z < 4; ++z) field.value(x, y, z) = static_cast<uint8_t>(value);
      }
    }
    EXPECT_EQ(verify_axis(mesh, field, Vec3d(2, 2, 2), Vec3d(0, 0, 1)).found, value <= 5) << value;
  }
  // Without vertices there is no average to judge, so no axis is reported.
  EXPECT_FALSE(verify_axis(DequeMesh(), DistanceField2D(1, 1, 1), Vec3d(), Vec3d(0, 0, 1)).found);
}

}  // namespace
}  // namespace KestGeometryTest
