/*
 * Checks how a surface record is built, copied, flipped and compared. Two helpers make a plane and
 * a cylinder with known values, and the tests change single fields from there. Several tests pin
 * what an operation leaves alone as much as what it sets, since the ways of copying a record
 * differ in whether index, faces and shape are carried over. The comparison tests separate a
 * tolerant, net-aware match of planes from exact equality.
 */
#include <gtest/gtest.h>

#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"

namespace {

using namespace KestGeometry;

AnalyticalSurfaceData make_plane(const Vec3& origin, const Vec3& normal, int net = -1) {
  AnalyticalSurfaceData s;
  s.set_plane(origin, normal);
  s.net = net;
  return s;
}

// Origin, axis and, in the calls below, radius all differ from the defaults, so a copied field can
// be told from one left at its default.
AnalyticalSurfaceData make_cylinder(double radius, bool reversed) {
  AnalyticalSurfaceData s;
  s.type = Cylinder;
  s.origin = Vec3(1, 2, 3);
  s.axis = Vec3(0, 0, 1);
  s.radius = radius;
  s.reversed = reversed;
  return s;
}

TEST(AnalyticalSurfaceData, DefaultRecord) {
  const AnalyticalSurfaceData s;
  EXPECT_EQ(s.type, Unset);
  EXPECT_EQ(s.origin, Vec3(0, 0, 0));
  EXPECT_EQ(s.axis, Vec3(0, 0, 0));
  EXPECT_EQ(s.radius, 0.0);
  EXPECT_EQ(s.second_radius, 0.0);
  EXPECT_FALSE(s.reversed);
  EXPECT_TRUE(s.faces.empty());
  EXPECT_TRUE(s.source_ids.empty());
  for (int value : {s.index, s.attribute, s.component, s.part, s.local_index, s.net}) {
    EXPECT_EQ(value, -1);
  }
  // The default reference is (-1,-1,-1), while the constructor that takes another record leaves it
  // at zero.
  EXPECT_EQ(s.reference, Vec3(-1, -1, -1));
  EXPECT_EQ(sizeof(s.type), 4u);
}

TEST(AnalyticalSurfaceData, BookkeepingConstructor) {
  // The arguments run index, part, component, net, attribute, which is not the order of the checks
  // in the default test. Five different values make a swapped pair fail.
  const AnalyticalSurfaceData s(4, 2, 7, 9, 11, Vec3(1, 2, 3));
  EXPECT_EQ(s.index, 4);
  EXPECT_EQ(s.part, 2);
  EXPECT_EQ(s.component, 7);
  EXPECT_EQ(s.net, 9);
  EXPECT_EQ(s.attribute, 11);
  EXPECT_EQ(s.reference, Vec3(1, 2, 3));
  // This constructor starts local_index at 0, not at the -1 of a default record.
  EXPECT_EQ(s.local_index, 0);
  EXPECT_EQ(s.type, Unset);
  EXPECT_EQ(s.origin, Vec3(0, 0, 0));
  EXPECT_EQ(s.axis, Vec3(0, 0, 0));
  EXPECT_EQ(s.radius, 0.0);
  EXPECT_FALSE(s.reversed);
  EXPECT_TRUE(s.faces.empty());
}

TEST(AnalyticalSurfaceData, LikeConstructorInheritsBookkeepingOnly) {
  AnalyticalSurfaceData source = make_cylinder(2.0, true);
  source.index = 3;
  source.attribute = 5;
  source.component = 6;
  source.part = 7;
  source.local_index = 8;
  source.net = 9;
  source.faces = {1, 2};
  source.source_ids = {42};
  source.reference = Vec3(4, 5, 6);

  // The type comes from the third argument, so the source being a cylinder has no effect.
  const AnalyticalSurfaceData s(12, source, Freeform);
  EXPECT_EQ(s.index, 12);
  EXPECT_EQ(s.type, Freeform);
  EXPECT_EQ(s.attribute, 5);
  EXPECT_EQ(s.component, 6);
  EXPECT_EQ(s.part, 7);
  EXPECT_EQ(s.local_index, 8);
  EXPECT_EQ(s.net, 9);
  EXPECT_EQ(s.source_ids, std::set<int>{42});
  // Faces and shape start empty although the source has both; only the bookkeeping numbers and
  // source_ids are carried over.
  EXPECT_TRUE(s.faces.empty());
  EXPECT_EQ(s.origin, Vec3(0, 0, 0));
  EXPECT_EQ(s.axis, Vec3(0, 0, 0));
  EXPECT_EQ(s.radius, 0.0);
  EXPECT_FALSE(s.reversed);
  EXPECT_EQ(s.reference, Vec3(0, 0, 0));
}

// The target keeps its own index 9 and face 7, while shape, orientation flag, attribute, net and
// source_ids come from the source.
TEST(AnalyticalSurfaceData, AssignKeepsIndexAndFaces) {
  AnalyticalSurfaceData source = make_cylinder(2.5, true);
  source.index = 5;
  source.faces = {1, 2};
  source.attribute = 3;
  source.net = 4;
  source.second_radius = 0.5;
  source.source_ids = {9};
  AnalyticalSurfaceData target;
  target.index = 9;
  target.faces = {7};

  target.assign(source);
  EXPECT_EQ(target.index, 9);
  EXPECT_EQ(target.faces, std::set<int>{7});
  EXPECT_EQ(target.type, Cylinder);
  EXPECT_EQ(target.origin, source.origin);
  EXPECT_EQ(target.radius, 2.5);
  EXPECT_EQ(target.second_radius, 0.5);
  EXPECT_TRUE(target.reversed);
  EXPECT_EQ(target.attribute, 3);
  EXPECT_EQ(target.net, 4);
  EXPECT_EQ(target.source_ids, std::set<int>{9});
}

// Turning a cylinder into a plane replaces type, origin and axis only. The radius of 3 and the
// reversed flag stay, so a plane's record can hold values left from its former shape.
TEST(AnalyticalSurfaceData, SetPlaneKeepsCurvedParameters) {
  AnalyticalSurfaceData s = make_cylinder(3.0, true);
  s.set_plane(Vec3(0, 0, 5), Vec3(0, 1, 0));
  EXPECT_EQ(s.type, Plane);
  EXPECT_EQ(s.origin, Vec3(0, 0, 5));
  EXPECT_EQ(s.axis, Vec3(0, 1, 0));
  EXPECT_EQ(s.radius, 3.0);
  EXPECT_TRUE(s.reversed);
}

// A plane flips by negating its axis, the curved kinds and Unset by toggling reversed, and
// Freeform changes neither. Flipping twice must give back the start state for every kind.
TEST(AnalyticalSurfaceData, FlipOrientationPerKind) {
  struct Case {
    SurfaceType type;
    Vec3 axis_after;
    bool reversed_after;
  };
  const Case cases[] = {
      {Plane, Vec3(-0.0, -0.0, -1), false}, {Cylinder, Vec3(0, 0, 1), true},
      {Cone, Vec3(0, 0, 1), true},          {Sphere, Vec3(0, 0, 1), true},
      {Torus, Vec3(0, 0, 1), true},         {Unset, Vec3(0, 0, 1), true},
      {Freeform, Vec3(0, 0, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    AnalyticalSurfaceData s;
    s.type = c.type;
    s.axis = Vec3(0, 0, 1);
    s.flip_orientation();
    EXPECT_EQ(s.axis, c.axis_after);
    EXPECT_EQ(s.reversed, c.reversed_after);
    s.flip_orientation();
    EXPECT_EQ(s.axis, Vec3(0, 0, 1));
    EXPECT_FALSE(s.reversed);
  }
}

// With the flag, planes match by position and normal, and their nets are looked at. Without it,
// nets are ignored but origin and radius must agree exactly.
TEST(AnalyticalSurfaceData, SameSurface) {
  // The base plane is z = 1 with net 3. Net 4 is rejected under the flag, while net 3 or -1 is
  // accepted.
  const AnalyticalSurfaceData base = make_plane(Vec3(0, 0, 1), Vec3(0, 0, 1), 3);
  struct Case {
    const char* name;
    AnalyticalSurfaceData other;
    bool net_aware;
    bool expected;
  };
  // The shift by 5 and 7 lies within the plane and does not count; only the 5e-11 along the normal
  // does, and that is inside the 1e-10 tolerance.
  AnalyticalSurfaceData shifted_within = make_plane(Vec3(5, 7, 1 + 5e-11), Vec3(0, 0, 1), -1);
  AnalyticalSurfaceData exact_copy = base;
  exact_copy.net = 4;  // nets are not compared without the flag
  AnalyticalSurfaceData radius_off = base;
  // The radius means nothing for a plane's position, yet the exact comparison still fails on it.
  radius_off.radius = 1e-9;
  const Case cases[] = {
      {"coplanar, other net", make_plane(Vec3(5, 5, 1), Vec3(0, 0, 1), 4), true, false},
      {"coplanar, no net", make_plane(Vec3(5, 5, 1), Vec3(0, 0, 1), -1), true, true},
      {"coplanar, same net", make_plane(Vec3(5, 5, 1), Vec3(0, 0, 1), 3), true, true},
      {"parallel, offset", make_plane(Vec3(0, 0, 1.001), Vec3(0, 0, 1), -1), true, false},
      {"offset within 1e-10", shifted_within, true, true},
      {"opposite normal", make_plane(Vec3(0, 0, 1), Vec3(0, 0, -1), -1), true, false},
      {"cylinder", make_cylinder(1.0, false), true, false},
      {"exact copy, other net", exact_copy, false, true},
      {"moved origin", make_plane(Vec3(5, 5, 1), Vec3(0, 0, 1), 3), false, false},
      {"radius differs by 1e-9", radius_off, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base.same_surface(c.other, c.net_aware), c.expected);
  }
}

// The records differ in reversed and second_radius and still compare equal. There is no tolerance
// on the axis: a change of 1e-9 is enough to fail.
TEST(AnalyticalSurfaceData, ExactEqualityIgnoresSecondRadiusAndFlag) {
  AnalyticalSurfaceData a = make_cylinder(2.0, false);
  AnalyticalSurfaceData b = make_cylinder(2.0, true);
  b.second_radius = 7.0;
  EXPECT_TRUE(a.equals_exact(b));
  b.axis = Vec3(0, 1e-9, 1);
  EXPECT_FALSE(a.equals_exact(b));
  b.axis = a.axis;
  b.type = Cone;
  EXPECT_FALSE(a.equals_exact(b));
}

// Here the faces are carried over too, unlike with assign or the constructor taking an index and a
// type. Equal sizes show that the derived record adds no storage.
TEST(AnalyticalSurfaceData, BrepRecordIsTheSameRecord) {
  AnalyticalSurfaceData a = make_cylinder(2.0, true);
  a.faces = {3};
  const BrepSurfaceData b(a);
  EXPECT_EQ(b.radius, 2.0);
  EXPECT_EQ(b.faces, std::set<int>{3});
  EXPECT_EQ(sizeof(BrepSurfaceData), sizeof(AnalyticalSurfaceData));
}

}  // namespace
