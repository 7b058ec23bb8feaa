/*
 * Combines, inverts and converts rigid transforms, with the quaternion product as the base of
 * rotation, composition and inversion. No result is renormalised, so rounding can build up over
 * long chains.
 */
#include "foundation/math/RigidTransform.h"

namespace KestMath {

Quaternion multiply_quaternions(const Quaternion& a, const Quaternion& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
          a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
          a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Vec3d rotate_by_quaternion(const Quaternion& q, const Vec3d& v) {
  // The vector travels as a quaternion with w = 0; a q of length 2 would also scale it by 4.
  const Quaternion r = multiply_quaternions(multiply_quaternions(q, {v.x, v.y, v.z, 0.0}),
                                            {-q.x, -q.y, -q.z, q.w});
  return {r.x, r.y, r.z};
}

RigidTransform compose_rigid_transforms(const RigidTransform& a, const RigidTransform& b) {
  // b's offset is given in a's rotated axes, so it is turned before a's is added.
  return {multiply_quaternions(a.rotation, b.rotation),
          rotate_by_quaternion(a.rotation, b.translation) + a.translation};
}

RigidTransform inverse_rigid_transform(const RigidTransform& t) {
  const Quaternion& q = t.rotation;
  const double s = 1.0 / (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  const Quaternion qi{-q.x * s, -q.y * s, -q.z * s, q.w * s};
  // The last factor is the conjugate of qi, so the translation takes the same path as a point,
  // even when q is not quite unit.
  const Quaternion moved = multiply_quaternions(
      multiply_quaternions(qi, {t.translation.x, t.translation.y, t.translation.z, 0.0}),
      {q.x * s, q.y * s, q.z * s, q.w * s});
  return {qi, {-moved.x, -moved.y, -moved.z}};
}

Matrix4x4 rigid_transform_to_matrix(const RigidTransform& t) {
  const double x = t.rotation.x, y = t.rotation.y, z = t.rotation.z, w = t.rotation.w;
  return {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y), t.translation.x,
          2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x), t.translation.y,
          2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y), t.translation.z,
          0, 0, 0, 1};
}

// The block must be a pure rotation. Since q and -q are the same rotation, a round trip through a
// matrix may return the negated quaternion.
RigidTransform rigid_transform_from_matrix(const Matrix4x4& m) {
  const Matrix3x3 r(m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]);
  return {quaternion_from_rotation(r), {m[3], m[7], m[11]}};
}

}  // namespace KestMath
