// Comparison predicates, distances and projections of single surface records.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

const Vec3 kZ(0, 0, 1);

// Puts the origin first and defaults the axis to +z, so a table row names just what differs from
// the record it is compared with.
AnalyticalSurfaceData cylinder(const Vec3& origin, double radius, bool reversed,
                               const Vec3& axis = kZ) {
  return cylinder_record(origin, axis, radius, reversed);
}

// Unit vector in the x-z plane whose dot product with +z is `cosine`.
Vec3 tilted(double cosine) { return Vec3(std::sqrt(1.0 - cosine * cosine), 0.0, cosine); }

// One row holds the expected answers of five predicates for a single pair. They are asked as
// a.predicate(b), with `a` as the receiver, and never the other way round; the one-sided cases
// have a test of their own below.
struct PredicateCase {
  std::string name;
  AnalyticalSurfaceData a;
  AnalyticalSurfaceData b;
  bool equals;
  bool matches;
  bool coaxial;
  bool same_cylinder;
  bool origins_aligned;
};

// Each row changes one or two properties of a base record by an amount just inside or just outside
// a limit, so a changed tolerance or a swapped comparison shows up as a named row.
TEST(SurfaceComparison, PredicatesOnPairsOfRecords) {
  const Vec3 o(1, 2, 3);
  // The origin lies off the coordinate axes, so a predicate that ignored it and measured from the
  // zero point would fail some of the rows.
  const AnalyticalSurfaceData c = cylinder(o, 2.0, false);
  const AnalyticalSurfaceData p = plane_record(Vec3(0, 0, 1), kZ);
  const AnalyticalSurfaceData s = curved_record(Sphere, Vec3(0, 0, 0), kZ, 3.0, false);
  const AnalyticalSurfaceData cone = curved_record(Cone, o, kZ, 2.0, false);
  const AnalyticalSurfaceData torus = curved_record(Torus, o, kZ, 5.0, false, 1.0);

  // The row with radii 0.00099999999 and 0.0 sits exactly on a limit: subtracting 0 does not
  // round, whereas a gap taken from 2.0 would. There equals still accepts the pair and
  // is_same_cylinder already refuses it, so one comparison includes its limit and the other does
  // not.
  const std::vector<PredicateCase> cases = {
      // name, a, b, equals, matches, coaxial, same cylinder, plane origins aligned
      {"cylinder itself", c, c, true, false, false, true, false},
      {"cylinder seen from its other side", c, cylinder(o, 2.0, true), false, true, true, false,
       false},
      {"cylinder with antiparallel axis, origin moved along it", c,
       cylinder(o + Vec3(0, 0, 7), 2.0, false, -kZ), true, false, false, true, false},
      {"radius 0.0005 larger", c, cylinder(o, 2.0005, false), true, false, false, true, false},
      {"radius 0.001 larger", c, cylinder(o, 2.001, false), false, false, false, false, false},
      {"radius 0.001 larger, other side", c, cylinder(o, 2.001, true), false, false, true, false,
       false},
      {"radius 0.0011 larger, other side", c, cylinder(o, 2.0011, true), false, false, false, false,
       false},
      {"axis 0.0005 aside", c, cylinder(o + Vec3(0.0005, 0, 0), 2.0, false), true, false, false,
       true, false},
      {"axis 0.001 aside", c, cylinder(o + Vec3(0.001, 0, 0), 2.0, false), false, false, false,
       false, false},
      {"axis 0.005 aside, other side", c, cylinder(o + Vec3(0, 0.005, 0), 2.0, true), false, false,
       true, false, false},
      {"axis 0.006 aside, other side", c, cylinder(o + Vec3(0, 0.006, 0), 2.0, true), false, false,
       false, false, false},
      {"axis tilted to a dot of 0.995, other side", c, cylinder(o, 2.0, true, tilted(0.995)), false,
       false, true, false, false},
      {"axis tilted to a dot of 0.995, same side", c, cylinder(o, 2.0, false, tilted(0.995)), false,
       false, false, true, false},
      {"axis tilted to a dot of 0.98", c, cylinder(o, 2.0, true, tilted(0.98)), false, false, false,
       false, false},
      {"radii exactly 0.00099999999 apart", cylinder(o, 0.00099999999, false),
       cylinder(o, 0.0, false), true, false, false, false, false},
      {"cylinder against cone", c, cone, false, false, false, false, false},
      {"cone itself", cone, cone, true, false, false, false, false},
      {"cone seen from its other side", cone, curved_record(Cone, o, -kZ, 2.0, true), false, true,
       false, false, false},
      {"torus itself", torus, torus, true, false, false, false, false},
      {"torus with second radius 0.002 larger", torus,
       curved_record(Torus, o, kZ, 5.0, false, 1.002), false, false, false, false, false},
      {"torus with second radius 0.002 larger, other side", torus,
       curved_record(Torus, o, kZ, 5.0, true, 1.002), false, false, false, false, false},
      {"torus seen from its other side", torus, curved_record(Torus, o, kZ, 5.0, true, 1.0), false,
       true, false, false, false},
      {"sphere itself, axis ignored", s,
       curved_record(Sphere, Vec3(0, 0, 0), Vec3(1, 0, 0), 3.0, false), true, false, false, false,
       false},
      {"sphere seen from its other side, centre 0.0005 aside", s,
       curved_record(Sphere, Vec3(0.0005, 0, 0), kZ, 3.0, true), false, true, false, false, false},
      {"sphere centre 0.002 aside", s, curved_record(Sphere, Vec3(0, 0.002, 0), kZ, 3.0, false),
       false, false, false, false, false},
      {"plane itself", p, p, true, false, false, false, true},
      {"plane with antiparallel normal", p, plane_record(Vec3(0, 0, 1), -kZ), false, false, false,
       false, false},
      {"plane moved 0.0005 along its normal", p, plane_record(Vec3(0, 0, 1.0005), kZ), true, false,
       false, false, true},
      {"plane moved 0.002 along its normal", p, plane_record(Vec3(0, 0, 1.002), kZ), false, false,
       false, false, true},
      {"plane origin moved 5 within the plane", p, plane_record(Vec3(5, 0, 1), kZ), true, false,
       false, false, false},
      {"plane origin moved 1e-11 within the plane", p, plane_record(Vec3(1e-11, 0, 1), kZ), true,
       false, false, false, true},
      {"plane origin moved 1e-9 within the plane", p, plane_record(Vec3(1e-9, 0, 1), kZ), true,
       false, false, false, false},
      {"plane normal tilted to a dot of 0.9999999", p,
       plane_record(Vec3(0, 0, 1), tilted(0.9999999)), true, false, false, false, true},
      {"plane normal tilted to a dot of 0.99999", p, plane_record(Vec3(0, 0, 1), tilted(0.99999)),
       false, false, false, false, false},
      {"plane against cylinder", p, c, false, false, false, false, false},
      {"free-form records", freeform_record(), freeform_record(), false, false, false, false,
       false},
      {"unset records", AnalyticalSurfaceData(), AnalyticalSurfaceData(), false, false, false,
       false, false},
  };
  for (const PredicateCase& t : cases) {
    SCOPED_TRACE(t.name);
    // Equality needs the same side: the reversed flag must agree. A cylinder axis may be
    // antiparallel and its origin may slide along it, but a plane normal may not flip. A plane
    // origin may move 5 within the plane, since the offset along the normal is what counts: 0.0005
    // passes and 0.002 fails. Free-form and unset records are not equal even to a record built the
    // same way.
    EXPECT_EQ(t.a.equals(t.b), t.equals);
    // This holds for the same shape seen from its other side, so a record does not match itself.
    // It is true in four rows, one each for cylinder, cone, torus and sphere. A plane with a
    // flipped normal does not count as its other side.
    EXPECT_EQ(t.a.matches_within_tolerance(t.b), t.matches);
    // Like the predicate above it needs opposite flags, but it is looser: a radius gap of 0.001
    // and an axis 0.005 aside still pass, while 0.0011 and 0.006 fail. A tilt to a dot of 0.995
    // passes and 0.98 fails.
    EXPECT_EQ(t.a.is_coaxial_cylinder(t.b), t.coaxial);
    // The flags must agree here. The radius and position limits are as tight as those of equals,
    // with 0.0005 accepted and 0.001 refused, but the direction is looser: the axis tilted to a
    // dot of 0.995 is the same cylinder here and not equal there.
    EXPECT_EQ(t.a.is_same_cylinder(t.b), t.same_cylinder);
    // Looks at the sideways offset between plane origins and ignores the offset along the normal,
    // the reverse of equals. Moving 0.002 along the normal keeps them aligned, while 1e-9 within
    // the plane does not and 1e-11 does. The normals must also point the same way.
    EXPECT_EQ(t.a.plane_origins_aligned(t.b), t.origins_aligned);
  }
}

TEST(SurfaceComparison, OneSidedPositionTests) {
  // equals measures this origin from the other axis, is_coaxial_cylinder and
  // is_same_cylinder the other origin from this axis: with tilted axes they differ.
  const AnalyticalSurfaceData a = cylinder(Vec3(0, 0, 0), 2.0, false);
  // The dot of 0.995 gives a sine of about 0.0999, so a's origin is 0.4 * 0.0999 = 0.04 from b's
  // axis. The tilt itself is within the limit, which leaves the position as the only reason for a
  // refusal.
  const AnalyticalSurfaceData b = cylinder(Vec3(0, 0, 0.4), 2.0, true, tilted(0.995));
  // b's origin lies on a's axis; a's origin is 0.4 * sin from b's axis.
  EXPECT_TRUE(a.is_coaxial_cylinder(b));
  // The 0.04 is well above the 0.005 that is still accepted, so swapping receiver and argument
  // changes the answer.
  EXPECT_FALSE(b.is_coaxial_cylinder(a));
  // is_same_cylinder wants equal flags where is_coaxial_cylinder wants opposite ones, so the flag
  // is flipped on a copy and the geometry stays as it was.
  AnalyticalSurfaceData same_side = b;
  same_side.reversed = false;
  EXPECT_TRUE(a.is_same_cylinder(same_side));
  EXPECT_FALSE(same_side.is_same_cylinder(a));
}

// The limit lies between 1e-10, which is accepted, and 3e-10, which is refused, far tighter than
// the tolerances of equals.
TEST(SurfaceComparison, ExactEqualityLimits) {
  // The origin's x is 0 so that a move of 1e-10 is exactly 1e-10.
  const AnalyticalSurfaceData a = cylinder(Vec3(0, 2, 3), 2.0, false);
  struct Case {
    std::string name;
    AnalyticalSurfaceData b;
    bool expected;
  };
  // Two fields change at once. The row expects equality, so it would fail if either of them were
  // compared.
  AnalyticalSurfaceData other_side = a;
  other_side.reversed = true;
  other_side.second_radius = 4.0;
  AnalyticalSurfaceData moved = a;
  moved.origin.x += 1e-10;
  AnalyticalSurfaceData moved_more = a;
  moved_more.origin.x += 3e-10;
  AnalyticalSurfaceData turned = a;
  // The dot product of this axis with +z is still exactly 1 in double precision, so the row can
  // only be refused by comparing the vectors themselves and not their angle.
  turned.axis = Vec3(0, 3e-10, 1);
  AnalyticalSurfaceData wider = a;
  wider.radius += 3e-10;
  AnalyticalSurfaceData cone = a;
  // Only the kind differs; all the numbers are those of `a`.
  cone.type = Cone;
  const std::vector<Case> cases = {
      {"flag and second radius are not compared", other_side, true},
      {"origin 1e-10 away", moved, true},
      {"origin 3e-10 away", moved_more, false},
      {"axis 3e-10 away", turned, false},
      {"radius 3e-10 larger", wider, false},
      {"other kind", cone, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(a.equals_exact(t.b), t.expected);
    // Asked in both directions, because this comparison has to be symmetric, unlike the one-sided
    // tests above.
    EXPECT_EQ(t.b.equals_exact(a), t.expected);
  }
}

// A record counts as listed when an entry has its id, whatever the kind, or when the shape agrees
// closely enough. The three probes share id 4, and the entries get other ids wherever the shape
// has to decide.
TEST(SurfaceComparison, ListedByIdOrByShape) {
  AnalyticalSurfaceData p = plane_record(Vec3(0, 0, 0), kZ);
  p.index = 4;
  AnalyticalSurfaceData c = cylinder(Vec3(0, 0, 0), 2.0, true);
  c.index = 4;
  AnalyticalSurfaceData s = curved_record(Sphere, Vec3(0, 0, 0), kZ, 1.0, false);
  s.index = 4;

  // Takes the record by value, so the id is set on a copy and the probes keep their id 4.
  auto entry = [](AnalyticalSurfaceData record, int index) {
    record.index = index;
    return record;
  };
  struct Case {
    std::string name;
    AnalyticalSurfaceData record;
    std::vector<AnalyticalSurfaceData> list;
    bool expected;
  };
  // Shape matching is coarse. A plane needs only a parallel or antiparallel normal, so z = 8 lists
  // z = 0. A cylinder ignores its flag and a shift along the axis, and takes an axis 0.009 aside
  // but not 0.01. A sphere is found by id only.
  const std::vector<Case> cases = {
      {"empty list", p, {}, false},
      {"same id, other kind", p, {entry(c, 9), entry(s, 4)}, true},
      {"plane with antiparallel normal elsewhere",
       p,
       {entry(plane_record(Vec3(0, 0, 8), -kZ), 7)},
       true},
      {"plane tilted to 0.998", p, {entry(plane_record(Vec3(0, 0, 0), tilted(0.998)), 7)}, false},
      {"cylinder 0.009 aside with radius 0.01 larger",
       c,
       {entry(cylinder(Vec3(0.009, 0, 5), 2.01, false), 7)},
       true},
      {"cylinder 0.01 aside", c, {entry(cylinder(Vec3(0.01, 0, 0), 2.0, true), 7)}, false},
      {"cylinder with radius 0.02 larger",
       c,
       {entry(cylinder(Vec3(0, 0, 0), 2.02, true), 7)},
       false},
      {"cylinder axis tilted to 0.99",
       c,
       {entry(cylinder(Vec3(0, 0, 0), 2.0, true, tilted(0.99)), 7)},
       false},
      {"match after a miss",
       c,
       {entry(p, 1), entry(cylinder(Vec3(0, 0, 0), 2.0, false, -kZ), 2)},
       true},
      {"sphere of the same shape, other id", s, {entry(s, 5)}, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.record.is_listed(t.list), t.expected);
  }
  // The mesh's own surface deque serves as a list too.
  DequeMesh mesh;
  fill_surfaces(mesh, {entry(s, 0), entry(c, 1)});
  AnalyticalSurfaceData probe = cylinder(Vec3(0.001, 0, 3), 2.001, true);
  // Id 9 belongs to neither entry, so the hit has to come from the shape of the cylinder, which is
  // 0.001 aside and 0.001 smaller.
  probe.index = 9;
  EXPECT_TRUE(probe.is_listed(mesh.m_surfaces));
}

struct ProjectionCase {
  std::string name;
  AnalyticalSurfaceData surface;
  Vec3 point;
  Vec3 projected;
  double distance;  // of `point` from the surface
};

// Distances are unsigned, so both sides of a plane or cylinder give positive values. For the other
// kinds distance_to_surface yields 0 wherever the point is, even 3 outside the sphere, so a 0
// there does not mean that the point is on the surface. Cone, torus and free-form records also
// leave the projected point unmoved.
TEST(SurfaceProjection, ProjectPointAndDistancePerKind) {
  const AnalyticalSurfaceData plane = plane_record(Vec3(0, 0, 2), kZ);
  // A point on this axis has no radial direction to move in, so project_point returns it
  // unchanged, although its distance is the full radius of 2.
  const AnalyticalSurfaceData cyl = cylinder(Vec3(1, 1, 0), 2.0, true);
  const AnalyticalSurfaceData sphere = curved_record(Sphere, Vec3(0, 0, 1), kZ, 3.0, false);
  const std::vector<ProjectionCase> cases = {
      {"above a plane", plane, Vec3(4, -5, 7), Vec3(4, -5, 2), 5.0},
      {"below a plane", plane, Vec3(1, 1, -1), Vec3(1, 1, 2), 3.0},
      {"on a plane", plane, Vec3(3, 3, 2), Vec3(3, 3, 2), 0.0},
      {"outside a cylinder", cyl, Vec3(5, 1, 9), Vec3(3, 1, 9), 2.0},
      {"inside a cylinder", cyl, Vec3(1, 1.5, -4), Vec3(1, 3, -4), 1.5},
      {"on a cylinder axis", cyl, Vec3(1, 1, 6), Vec3(1, 1, 6), 2.0},
      {"outside a sphere", sphere, Vec3(0, 6, 1), Vec3(0, 3, 1), 0.0},
      {"at a sphere centre", sphere, Vec3(0, 0, 1), Vec3(0, 0, 1), 0.0},
      {"near a cone", curved_record(Cone, Vec3(0, 0, 0), kZ, 1.0, false), Vec3(7, 8, 9),
       Vec3(7, 8, 9), 0.0},
      {"near a torus", curved_record(Torus, Vec3(0, 0, 0), kZ, 4.0, false, 1.0), Vec3(7, 8, 9),
       Vec3(7, 8, 9), 0.0},
      {"near a free-form surface", freeform_record(), Vec3(7, 8, 9), Vec3(7, 8, 9), 0.0},
  };
  for (const ProjectionCase& t : cases) {
    SCOPED_TRACE(t.name);
    const Vec3 q = t.surface.project_point(t.point);
    EXPECT_NEAR((q - t.projected).length(), 0.0, 1e-12);
    EXPECT_NEAR(distance_to_surface(t.point, t.surface), t.distance, 1e-12);
  }
}

TEST(SurfaceProjection, ProjectionOntoTiltedCylinderIsRadial) {
  const Vec3 axis = Vec3(1, 1, 1).normalized();
  const AnalyticalSurfaceData cyl = cylinder(Vec3(2, 0, 0), 0.5, true, axis);
  const Vec3 p(4, -1, 3);
  const Vec3 q = cyl.project_point(p);
  EXPECT_NEAR(distance_to_surface(q, cyl), 0.0, 1e-12);
  // The move is perpendicular to the axis.
  EXPECT_NEAR(Vec3::dot(q - p, axis), 0.0, 1e-12);
  // p is sqrt(26/3) = 2.944 from the axis, so the move is 2.444 long. Together with the two checks
  // above this makes q the nearest point of the surface.
  EXPECT_NEAR((q - p).length(), distance_to_surface(p, cyl), 1e-12);
}

struct LineCase {
  std::string name;
  Vec3 point;
  Vec3 direction;
  Vec3 reference;
  bool found;
  Vec3 result;  // the reference when nothing is found
};

// Of two hits the one nearer to the reference is taken. With hits at x = -2 and x = 2 and the
// reference at x = 0, the tie goes to the hit farther along the direction.
TEST(SurfaceProjection, NearestLineCylinderIntersection) {
  // Cylinder of radius 2 around the z axis.
  const Vec3 c(0, 0, 0);
  const double r = 2.0;
  const std::vector<LineCase> cases = {
      {"along the axis", Vec3(1, 0, 0), kZ, Vec3(9, 9, 9), false, Vec3(9, 9, 9)},
      {"missing the cylinder", Vec3(0, 3, 0), Vec3(1, 0, 0), Vec3(9, 9, 9), false, Vec3(9, 9, 9)},
      {"touching it", Vec3(-5, 2, 1), Vec3(1, 0, 0), Vec3(9, 9, 9), true, Vec3(0, 2, 1)},
      {"crossing it, reference near the second hit", Vec3(-5, 0, 1), Vec3(1, 0, 0), Vec3(1, 0, 1),
       true, Vec3(2, 0, 1)},
      {"crossing it, reference near the first hit", Vec3(-5, 0, 1), Vec3(1, 0, 0), Vec3(-1.5, 0, 1),
       true, Vec3(-2, 0, 1)},
      {"crossing it, reference halfway", Vec3(-5, 0, 1), Vec3(1, 0, 0), Vec3(0, 0, 1), true,
       Vec3(2, 0, 1)},
      {"slanted line through the axis", Vec3(0, 0, 0), Vec3(0.6, 0, 0.8), Vec3(10, 0, 10), true,
       Vec3(2, 0, 2.0 / 0.6 * 0.8)},
  };
  for (const LineCase& t : cases) {
    SCOPED_TRACE(t.name);
    // The call reads the reference and overwrites it with the hit, so each row works on a copy.
    Vec3 ref = t.reference;
    EXPECT_EQ(nearest_line_cylinder_intersection(t.point, t.direction, c, kZ, r, ref), t.found);
    // Rows without a hit repeat (9, 9, 9) as the result, which checks that a failed call leaves
    // the reference alone.
    EXPECT_NEAR((ref - t.result).length(), 0.0, 1e-12);
  }
}

}  // namespace
