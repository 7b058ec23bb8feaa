/*
 * Checks rigid transforms, a rotation quaternion plus a translation, by comparing what they do to
 * a point with what their matrices do. The helpers build a unit quaternion and multiply a point by
 * a matrix, and one shared list of poses feeds the loops over transforms. Only the basis products
 * are compared exactly; the rest allows for rounding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/math/RigidTransform.h"

using namespace KestMath;

namespace {

// Scales the axis to unit length first, so it may have any length but zero. The half angle gives w
// = cos(radians / 2), stored last.
Quaternion axis_angle(Vec3d axis, double radians) {
  axis = axis / axis.length();
  const double s = std::sin(radians / 2);
  return {axis.x * s, axis.y * s, axis.z * s, std::cos(radians / 2)};
}

// Reads the matrix as row-major, with the translation in m[3], m[7] and m[11].
Vec3d apply(const Matrix4x4& m, const Vec3d& p) {
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
          m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

void expect_near(const Vec3d& a, const Vec3d& b, double tol = 1e-12) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Index 1 must stay the quarter turn about z, as a test picks it by position. The half turn about
// x has w near 0.
const std::vector<RigidTransform> kTransforms = {
    {},
    {axis_angle({0, 0, 1}, 1.5707963267948966), {1, 2, 3}},
    {axis_angle({1, 1, 0}, 2.5), {-4, 0.5, 7}},
    {axis_angle({0.2, -1, 0.3}, -0.7), {0, 0, -2}},
    {axis_angle({1, 0, 0}, 3.141592653589793), {10, -10, 0}},
};

}  // namespace

TEST(MathRigidTransform, HamiltonProductOfBasisQuaternions) {
  struct Case { Quaternion a, b, product; };
  const Case cases[] = {
      {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},   // i j = k
      {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, -1, 0}},  // j i = -k
      {{1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, -1}},  // i i = -1
      {{0, 0, 0, 1}, {0.1, 0.2, 0.3, 0.4}, {0.1, 0.2, 0.3, 0.4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(multiply_quaternions(c.a, c.b), c.product);
  }
}

TEST(MathRigidTransform, RotationMatchesItsMatrixAndComposesInOrder) {
  const Vec3d p{0.3, -1.2, 2.5};
  for (const RigidTransform& a : kTransforms) {
    const Matrix4x4 ma = rigid_transform_to_matrix(a);
    expect_near(apply(ma, p), rotate_by_quaternion(a.rotation, p) + a.translation);
    for (const RigidTransform& b : kTransforms) {
      // a o b applies b first.
      const RigidTransform ab = compose_rigid_transforms(a, b);
      expect_near(apply(rigid_transform_to_matrix(ab), p),
                  apply(ma, apply(rigid_transform_to_matrix(b), p)), 1e-9);
    }
  }
  // A quarter turn about z takes x to y.
  expect_near(rotate_by_quaternion(kTransforms[1].rotation, {1, 0, 0}), {0, 1, 0});
}

TEST(MathRigidTransform, InverseUndoesAndMatrixRoundTrips) {
  const Vec3d p{5, 6, -7};
  for (const RigidTransform& t : kTransforms) {
    const RigidTransform id = compose_rigid_transforms(t, inverse_rigid_transform(t));
    expect_near(apply(rigid_transform_to_matrix(id), p), p, 1e-9);
    // Compared by effect on a point, since q and -q are the same rotation.
    const RigidTransform back = rigid_transform_from_matrix(rigid_transform_to_matrix(t));
    expect_near(apply(rigid_transform_to_matrix(back), p), apply(rigid_transform_to_matrix(t), p),
                1e-9);
  }
}
