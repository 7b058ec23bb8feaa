/*
 * Computes the products, inverses, projections, placements and rotations behind the matrix, frame
 * and 2D placement types. The builders write elements in row-major order with translation in the
 * last column, so what one builds can be chained with operator* and undone by inverse or, for a
 * rotation plus translation, by invert_rigid. Nothing is shared between calls: results are
 * returned by value or written to the caller's object. Lengths are divided out without a zero test
 * except in OrthonormalFrame, so callers must pass usable directions.
 */
#include "foundation/math/Matrix.h"

#include <cmath>
#include <utility>

namespace KestMath {

namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

// Works out the first column of the adjugate first, because those four cofactors times row 0
// already give the determinant. A singular matrix therefore leaves before the other twelve are
// computed.
std::optional<Matrix4x4> Matrix4x4::inverse() const {
  const auto& m = m_;
  std::array<double, 16> inv{};
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
           m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
           m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
           m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
            m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  const double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (det == 0.0) return std::nullopt;
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
           m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
           m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
           m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
            m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] +
           m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
           m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
            m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
            m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
           m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] +
           m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] -
            m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] +
            m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  const double f = 1.0 / det;
  // Up to here inv holds the adjugate; dividing by the determinant turns it into the inverse.
  for (double& v : inv) v *= f;
  return Matrix4x4(inv);
}

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& b) const {
  // A separate result keeps both operands readable throughout, so a matrix may be multiplied by
  // itself.
  Matrix4x4 r;
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += m_[row * 4 + k] * b.m_[k * 4 + col];
      r.m_[row * 4 + col] = sum;
    }
  }
  return r;
}

// The rows are the camera's right, up and backward axes, and each last element moves the eye to
// the origin. With eye (0, 0, 5), target at the origin and up (0, 1, 0), the axes are x, y and z
// and the target lands at z = -5, so the view runs along -z. Eye and target must differ and up
// must not be parallel to the line between them, or a zero length is divided by.
Matrix4x4 Matrix4x4::look_at(const Vec3d& eye, const Vec3d& target, Vec3d up) {
  const Vec3d f = (eye - target).normalized();
  up.normalize();
  const Vec3d s = Vec3d::cross(up, f).normalized();
  // Already of unit length, since f and s are perpendicular unit vectors.
  const Vec3d u = Vec3d::cross(f, s);
  return Matrix4x4(s.x, s.y, s.z, -Vec3d::dot(s, eye),  //
                   u.x, u.y, u.z, -Vec3d::dot(u, eye),  //
                   f.x, f.y, f.z, -Vec3d::dot(f, eye),  //
                   0.0, 0.0, 0.0, 1.0);
}

// Maps depth so that z = -near_plane ends at -1 and z = -far_plane at 1 after the division by w.
// With planes 1 and 3, elements 10 and 11 are -2 and -3: z = -1 gives -1 over w = 1, and z = -3
// gives 3 over w = 3.
Matrix4x4 Matrix4x4::perspective(double fov_degrees, double aspect, double near_plane,
                                 double far_plane) {
  const double e = std::tan(fov_degrees * 0.5 / 180.0 * kPi);
  const double top = near_plane * e;
  const double right = top * aspect;
  Matrix4x4 r;
  // Clears the default identity; its 1 in element 15 would otherwise be added to w.
  r.m_.fill(0.0);
  r.m_[0] = near_plane / right;
  r.m_[5] = near_plane / top;
  r.m_[10] = -(near_plane + far_plane) / (far_plane - near_plane);
  r.m_[11] = (far_plane * -2.0 * near_plane) / (far_plane - near_plane);
  // Makes w equal to -z, which produces the foreshortening.
  r.m_[14] = -1.0;
  return r;
}

Matrix4x4 Matrix4x4::orthographic(double left, double right, double bottom, double top,
                                  double near_plane, double far_plane) {
  Matrix4x4 r;
  r.m_.fill(0.0);
  r.m_[0] = 2.0 / (right - left);
  r.m_[3] = -(left + right) / (right - left);
  r.m_[5] = 2.0 / (top - bottom);
  r.m_[7] = -(bottom + top) / (top - bottom);
  r.m_[10] = -2.0 / (far_plane - near_plane);
  r.m_[11] = -(near_plane + far_plane) / (far_plane - near_plane);
  r.m_[15] = 1.0;
  return r;
}

Matrix4x4 Matrix4x4::from_rotation_translation(const Matrix3x3& rot, const Vec3d& t) {
  return Matrix4x4(rot(0, 0), rot(0, 1), rot(0, 2), t.x,  //
                   rot(1, 0), rot(1, 1), rot(1, 2), t.y,  //
                   rot(2, 0), rot(2, 1), rot(2, 2), t.z,  //
                   0.0, 0.0, 0.0, 1.0);
}

// The axes become columns, so the point (1, 0, 0) lands on origin + axis0.
Matrix4x4 Matrix4x4::from_frame(const AxesFrame& f) {
  return Matrix4x4(f.axis0.x, f.axis1.x, f.axis2.x, f.origin.x,  //
                   f.axis0.y, f.axis1.y, f.axis2.y, f.origin.y,  //
                   f.axis0.z, f.axis1.z, f.axis2.z, f.origin.z,  //
                   0.0, 0.0, 0.0, 1.0);
}

// The axes become rows, so each coordinate is the projection of (p - origin) on one axis.
Matrix4x4 Matrix4x4::world_to_frame(const AxesFrame& f) {
  return Matrix4x4(f.axis0.x, f.axis0.y, f.axis0.z, -Vec3d::dot(f.axis0, f.origin),  //
                   f.axis1.x, f.axis1.y, f.axis1.z, -Vec3d::dot(f.axis1, f.origin),  //
                   f.axis2.x, f.axis2.y, f.axis2.z, -Vec3d::dot(f.axis2, f.origin),  //
                   0.0, 0.0, 0.0, 1.0);
}

void Matrix4x4::invert_rigid() {
  // Both loops read this copy, because the rotation in m_ is overwritten before the translation is
  // computed from it.
  const std::array<double, 16> a = m_;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m_[r * 4 + c] = a[c * 4 + r];
  }
  // t' = -R^T t with R and t as they were.
  for (int r = 0; r < 3; ++r) {
    m_[r * 4 + 3] = -(a[0 * 4 + r] * a[3] + a[1 * 4 + r] * a[7] + a[2 * 4 + r] * a[11]);
  }
}

// The upper-left block is transposed twice and ends as it was, so scale in it is not compensated.
// The inverted translation moves to the last row, and the old last row becomes the last column.
Matrix4x4 Matrix4x4::normal_matrix() const {
  Matrix4x4 r(*this);
  r.invert_rigid();
  r.transpose();
  return r;
}

void Matrix4x4::transpose() {
  for (int r = 0; r < 4; ++r) {
    // Starting at r + 1 swaps each off-diagonal pair once; a full loop would swap every pair back.
    for (int c = r + 1; c < 4; ++c) std::swap(m_[r * 4 + c], m_[c * 4 + r]);
  }
}

// For a rotation with uniform scale this is the scale factor.
double Matrix4x4::column0_length() const {
  return std::sqrt(m_[0] * m_[0] + m_[4] * m_[4] + m_[8] * m_[8]);
}

bool Matrix4x4::is_approximately_equal(const Matrix4x4& other) const {
  for (int i = 0; i < 16; ++i) {
    // Written as a negated <= so that a NaN difference counts as unequal.
    if (!(std::fabs(m_[i] - other.m_[i]) <= 0.01)) return false;
  }
  return true;
}

Matrix3x3 Matrix3x3::transposed() const {
  Matrix3x3 r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r.m_[i][j] = m_[j][i];
  }
  return r;
}

Matrix3x3 multiply3x3(const Matrix3x3& a, const Matrix3x3& b) {
  Matrix3x3 r;
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (std::size_t k = 0; k < 3; ++k) sum += a(i, k) * b(k, j);
      r(i, j) = sum;
    }
  }
  return r;
}

Vec3d operator*(const Matrix3x3& m, const Vec3d& v) {
  return {m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z,
          m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z,
          m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z};
}

// Rodrigues' formula. About (0, 0, 1) by a quarter turn, c is about 0 and s and t about 1, so
// out(1, 0) is 1 and out(0, 1) is -1: +x turns to +y. Every element is written, so earlier
// contents of out do not matter.
void rotation_matrix(Matrix3x3& out, const Vec3d& axis, double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double t = 1.0 - c;
  const double x = axis.x;
  const double y = axis.y;
  const double z = axis.z;
  out(0, 0) = x * x * t + c;
  out(0, 1) = x * y * t - z * s;
  out(0, 2) = x * z * t + y * s;
  out(1, 0) = x * y * t + z * s;
  out(1, 1) = y * y * t + c;
  out(1, 2) = y * z * t - x * s;
  out(2, 0) = x * z * t - y * s;
  out(2, 1) = y * z * t + x * s;
  out(2, 2) = z * z * t + c;
}

Matrix3x3 rotation_matrix_degrees(const Vec3d& axis, double angle_degrees) {
  Matrix3x3 r;
  rotation_matrix(r, axis, angle_degrees * kPi / 180.0);
  return r;
}

// For a rotation the candidates are 4w²-1, 4x²-1, 4y²-1 and 4z²-1. They sum to zero, so the
// largest is not negative, s is at least 0.5 and the division by s stays well conditioned. A half
// turn about z gives -1, -1, -1 and 3, hence s = 1 and (0, 0, 1, 0).
Quaternion quaternion_from_rotation(const Matrix3x3& r) {
  Quaternion q;  // (0, 0, 0, 1)
  const double r00 = r(0, 0), r01 = r(0, 1), r02 = r(0, 2);
  const double r10 = r(1, 0), r11 = r(1, 1), r12 = r(1, 2);
  const double r20 = r(2, 0), r21 = r(2, 1), r22 = r(2, 2);
  const double candidates[4] = {r00 + r11 + r22, r00 - r11 - r22, r11 - r00 - r22, r22 - r00 - r11};
  int chosen = 0;
  for (int i = 1; i < 4; ++i) {
    // The strict comparison keeps the earlier candidate on a tie, so w is preferred.
    if (candidates[i] > candidates[chosen]) chosen = i;
  }
  const double s = 0.5 * std::sqrt(candidates[chosen] + 1.0);
  const double f = 0.25 / s;
  switch (chosen) {
    case 0:
      q = {(r21 - r12) * f, (r02 - r20) * f, (r10 - r01) * f, s};
      break;
    case 1:
      q = {s, (r01 + r10) * f, (r02 + r20) * f, (r21 - r12) * f};
      break;
    case 2:
      q = {(r01 + r10) * f, s, (r12 + r21) * f, (r02 - r20) * f};
      break;
    default:
      q = {(r02 + r20) * f, (r12 + r21) * f, s, (r10 - r01) * f};
      break;
  }
  return q;
}

// Each step rotates one index pair so that its off-diagonal element vanishes, and collects the
// rotation in v. Later steps partly refill earlier zeros, hence the repeated sweeps. The input
// must not be the same object as v, which is overwritten before a is read.
void symmetric_eigen_decomposition(const Matrix3x3& a, Matrix3x3& v, Matrix3x3& d) {
  v = Matrix3x3::identity();
  d = a;
  // The pair (i, j) lives in the lower triangle.
  auto entry = [&d](std::size_t i, std::size_t j) -> double& { return i > j ? d(i, j) : d(j, i); };
  static constexpr std::size_t kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  double off = 0.0;
  do {
    // Measured before the sweep, so one more sweep runs after the sum has become small, and at
    // least one always runs.
    off = d(1, 0) * d(1, 0) + d(2, 0) * d(2, 0) + d(2, 1) * d(2, 1);
    for (const auto& pair : kPairs) {
      const std::size_t p = pair[0];
      const std::size_t q = pair[1];
      const double apq = d(q, p);
      // Avoids dividing by a vanishing element; if all three are this small, off is far below the
      // loop's limit as well.
      if (std::fabs(apq) < 1e-8) continue;
      // t is the smaller root of t² + 2·theta·t - 1 = 0, which keeps the turn within 45 degrees.
      // For diagonal entries 2 and 2 with apq = 1, theta is 0 and t is 1, giving eigenvalues 1 and
      // 3.
      const double theta = (d(q, q) - d(p, p)) / (2.0 * apq);
      double t;
      if (std::fabs(theta) <= 1e-129) {
        t = 1.0;
      } else if (theta > 0) {
        t = 1.0 / (theta + std::sqrt(theta * theta + 1.0));
      } else {
        t = 1.0 / (theta - std::sqrt(theta * theta + 1.0));
      }
      const double c = 1.0 / std::sqrt(t * t + 1.0);
      const double s = t * c;
      const double tau = s / (1.0 + c);
      d(p, p) -= t * apq;
      d(q, q) += t * apq;
      d(q, p) = 0.0;
      for (std::size_t k = 0; k < 3; ++k) {
        if (k == p || k == q) continue;
        const double h = entry(k, p);
        const double g = entry(k, q);
        // Equals c·h - s·g, and the next line s·h + c·g, written as small corrections to the old
        // values to limit rounding.
        entry(k, p) = h - s * (g + h * tau);
        entry(k, q) = g + s * (h - g * tau);
      }
      for (std::size_t k = 0; k < 3; ++k) {
        const double h = v(k, p);
        const double g = v(k, q);
        v(k, p) = h - s * (g + h * tau);
        v(k, q) = g + s * (h - g * tau);
      }
    }
  } while (2.0 * off >= 1e-8);

  // Eigenvalue and eigenvector column move together. Each swap also flips the sign of v's
  // determinant, so v can end as a reflection instead of a rotation.
  auto swap_pair = [&](std::size_t i, std::size_t j) {
    std::swap(d(i, i), d(j, j));
    for (std::size_t k = 0; k < 3; ++k) std::swap(v(k, i), v(k, j));
  };
  if (d(0, 0) < d(1, 1)) swap_pair(0, 1);
  if (d(1, 1) < d(2, 2)) {
    swap_pair(1, 2);
    // Needed only after the second swap: 1, 2, 3 becomes 2, 1, 3, then 2, 3, 1, and here 3, 2, 1.
    if (d(0, 0) < d(1, 1)) swap_pair(0, 1);
  }
}

OrthonormalFrame::OrthonormalFrame(const Vec3d& d) {
  // A zero direction leaves all three axes zero, so to_world then returns the zero vector.
  if (d.x == 0.0 && d.y == 0.0 && d.z == 0.0) return;
  direction = d.normalized();
  const double x = direction.x;
  const double y = direction.y;
  const double z = direction.z;
  // Either choice is perpendicular to direction, and the test keeps it from being zero: the first
  // has x non-zero, and in the second z = 0 implies x = 0, which leaves y.
  if (std::fabs(x) > std::fabs(z)) {
    tangent = Vec3d(-y, x, 0.0);
  } else {
    tangent = Vec3d(0.0, -z, y);
  }
  tangent.normalize();
  bitangent = Vec3d::cross(tangent, direction);
}

Transform2D::Transform2D(const Vec2d& translation, bool mirror, double angle, double scale) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  a11 = c * scale;
  a21 = s * scale;
  a12 = -s * scale;
  a22 = c * scale;
  // Done before the translation is set, so the offset is not mirrored: angle 0, scale 2 and offset
  // (10, 0) take (1, 3) to (8, 6).
  if (mirror) {
    a11 = -a11;
    a12 = -a12;
  }
  tx = translation.x;
  ty = translation.y;
}

// The scales multiply rows, so they act after the rotation. At a quarter turn with scales 2 and 1,
// (1, 0) goes to (0, 1) and (0, 1) to (-2, 0).
Transform2D Transform2D::Transform2D_xy(const Vec2d& translation, bool mirror, double angle,
                                        double x_scale, double y_scale) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  Transform2D r;
  r.a11 = c * x_scale;
  r.a12 = -s * x_scale;
  r.a21 = s * y_scale;
  r.a22 = c * y_scale;
  if (mirror) {
    r.a11 = -r.a11;
    r.a12 = -r.a12;
  }
  r.tx = translation.x;
  r.ty = translation.y;
  return r;
}

// z passes through unchanged.
Matrix4x4 Transform2D::to_matrix4x4() const {
  return Matrix4x4(a11, a12, 0.0, tx,   //
                   a21, a22, 0.0, ty,   //
                   0.0, 0.0, 1.0, 0.0,  //
                   0.0, 0.0, 0.0, 1.0);
}

}  // namespace KestMath
