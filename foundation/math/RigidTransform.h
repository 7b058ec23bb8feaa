#pragma once
// Rigid transforms as a unit rotation quaternion (x, y, z, w) and a translation: a point p
// maps to q p q* + t.

#include "foundation/math/Matrix.h"
#include "foundation/math/Vector.h"

namespace KestMath {

struct RigidTransform {
  Quaternion rotation;  // identity by default
  Vec3d translation;

  bool operator==(const RigidTransform&) const = default;
};

// Hamilton product a (x) b.
Quaternion multiply_quaternions(const Quaternion& a, const Quaternion& b);
// q v q*, q taken to be of unit length.
Vec3d rotate_by_quaternion(const Quaternion& q, const Vec3d& v);
// a o b: b applied first.
RigidTransform compose_rigid_transforms(const RigidTransform& a, const RigidTransform& b);
RigidTransform inverse_rigid_transform(const RigidTransform& t);
Matrix4x4 rigid_transform_to_matrix(const RigidTransform& t);
// Rotation from the upper-left 3x3 block, translation from elements 3, 7 and 11.
RigidTransform rigid_transform_from_matrix(const Matrix4x4& m);

}  // namespace KestMath
