#pragma once
// Transforms: the row-major 4x4 double matrix (points are column vectors, p' = M * p), the
// 3x3 matrix with axis rotations and a symmetric eigen decomposition, quaternions, frames
// and the 2D placement of board components.

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>

#include "foundation/math/Vector.h"

namespace KestMath {

class Matrix3x3;

// Placement with an origin and three axes given in world coordinates.
struct AxesFrame {
  Vec3d origin;
  Vec3d axis0;
  Vec3d axis1;
  Vec3d axis2;
};

// Sixteen doubles, element (r, c) at index 4r + c. Default: identity.
class Matrix4x4 {
 public:
  Matrix4x4() { set_identity(); }
  Matrix4x4(double m0, double m1, double m2, double m3, double m4, double m5, double m6, double m7,
            double m8, double m9, double m10, double m11, double m12, double m13, double m14,
            double m15)
      : m_{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15} {}
  explicit Matrix4x4(const std::array<double, 16>& elements) : m_(elements) {}

  static Matrix4x4 identity() { return Matrix4x4(); }
  void set_identity() {
    m_.fill(0.0);
    m_[0] = m_[5] = m_[10] = m_[15] = 1.0;
  }

  // Index validation: an index above 15 throws std::out_of_range.
  double& operator[](std::size_t index) { return m_.at(index); }
  double operator[](std::size_t index) const { return m_.at(index); }
  double& operator()(std::size_t row, std::size_t col) { return m_.at(checked(row, col)); }
  double operator()(std::size_t row, std::size_t col) const { return m_.at(checked(row, col)); }

  // The sixteen elements in storage (row-major) order.
  const std::array<double, 16>& elements() const { return m_; }
  std::array<double, 16>& elements() { return m_; }

  // (A * B) applied to a point: B acts first.
  Matrix4x4 operator*(const Matrix4x4& b) const;

  // M * v with all sixteen elements; the result is not divided by its w.
  Vec4Prototype<double> MultiplyVec4(const Vec4Prototype<double>& v) const {
    return {((m_[0] * v.x + m_[1] * v.y) + m_[2] * v.z) + m_[3] * v.w,
            ((m_[4] * v.x + m_[5] * v.y) + m_[6] * v.z) + m_[7] * v.w,
            ((m_[8] * v.x + m_[9] * v.y) + m_[10] * v.z) + m_[11] * v.w,
            ((m_[12] * v.x + m_[13] * v.y) + m_[14] * v.z) + m_[15] * v.w};
  }
  // v = (upper-left 3x3 block) * v in place; the translation column is not read and the
  // result is not normalised.
  void RotateVector(Vec3Prototype<double>& v) const {
    const double x = v.x;
    const double y = v.y;
    const double z = v.z;
    v.x = (m_[0] * x + m_[1] * y) + m_[2] * z;
    v.y = (m_[4] * x + m_[5] * y) + m_[6] * z;
    v.z = (m_[8] * x + m_[9] * y) + m_[10] * z;
  }

  // View matrix looking from eye at target.
  static Matrix4x4 look_at(const Vec3d& eye, const Vec3d& target, Vec3d up);
  // Vertical field of view in degrees.
  static Matrix4x4 perspective(double fov_degrees, double aspect, double near_plane,
                               double far_plane);
  static Matrix4x4 orthographic(double left, double right, double bottom, double top,
                                double near_plane, double far_plane);
  static Matrix4x4 from_rotation_translation(const Matrix3x3& rotation, const Vec3d& t);
  // Frame coordinates to world coordinates.
  static Matrix4x4 from_frame(const AxesFrame& frame);
  // World coordinates to frame coordinates (the inverse of from_frame for an orthonormal frame).
  static Matrix4x4 world_to_frame(const AxesFrame& frame);

  // In place, exact for rigid matrices: R -> R^T, t -> -R^T t; the last row is kept.
  void invert_rigid();
  // A copy with invert_rigid applied.
  Matrix4x4 rigid_inverse() const {
    Matrix4x4 r(*this);
    r.invert_rigid();
    return r;
  }
  // General inverse by cofactors; none when the determinant is exactly 0.
  std::optional<Matrix4x4> inverse() const;
  // invert_rigid, then all sixteen elements transposed.
  Matrix4x4 normal_matrix() const;
  void transpose();
  double column0_length() const;
  // All elements within 0.01 (inclusive).
  bool is_approximately_equal(const Matrix4x4& other) const;

  bool operator==(const Matrix4x4&) const = default;

 private:
  static std::size_t checked(std::size_t row, std::size_t col) {
    if (row > 3 || col > 3) throw std::out_of_range("Matrix4x4 index out of range");
    return row * 4 + col;
  }

  std::array<double, 16> m_;
};

using Transformation = Matrix4x4;

// Foot of the perpendicular from point to the line through origin along direction. The
// direction must be a unit vector; it is neither normalised nor checked.
inline Vec3Prototype<double> ClosestPointOnLine(const Vec3Prototype<double>& origin,
                                                const Vec3Prototype<double>& direction,
                                                const Vec3Prototype<double>& point) {
  const double t = ((point.x - origin.x) * direction.x + (point.y - origin.y) * direction.y) +
                   (point.z - origin.z) * direction.z;
  return {direction.x * t + origin.x, direction.y * t + origin.y, direction.z * t + origin.z};
}

// Three rows of three doubles. Default: identity.
class Matrix3x3 {
 public:
  Matrix3x3() : m_{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}} {}
  Matrix3x3(double m00, double m01, double m02, double m10, double m11, double m12, double m20,
            double m21, double m22)
      : m_{{{m00, m01, m02}, {m10, m11, m12}, {m20, m21, m22}}} {}

  static Matrix3x3 identity() { return Matrix3x3(); }

  // Index validation: an index above 2 throws std::out_of_range.
  double& operator()(std::size_t row, std::size_t col) { return m_.at(row).at(col); }
  double operator()(std::size_t row, std::size_t col) const { return m_.at(row).at(col); }

  Matrix3x3 transposed() const;

  bool operator==(const Matrix3x3&) const = default;

 private:
  std::array<std::array<double, 3>, 3> m_;
};

Matrix3x3 multiply3x3(const Matrix3x3& a, const Matrix3x3& b);
// M * v.
Vec3d operator*(const Matrix3x3& m, const Vec3d& v);

// Rotation by angle (radians) about a unit axis (not normalised here); right-hand rule.
void rotation_matrix(Matrix3x3& out, const Vec3d& axis, double angle);
Matrix3x3 rotation_matrix_degrees(const Vec3d& axis, double angle_degrees);

// Components x, y, z, w; w is the scalar part.
struct Quaternion {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double w = 1.0;

  bool operator==(const Quaternion&) const = default;
};

// Largest-diagonal conversion of a rotation matrix.
Quaternion quaternion_from_rotation(const Matrix3x3& r);

// Cyclic Jacobi on a symmetric matrix. The eigenvalues end on the diagonal of `diagonal`
// in descending order; column j of `eigenvectors` is the unit eigenvector of the j-th.
// Only the diagonal and the lower triangle of `diagonal` are worked on; its upper triangle
// keeps the input values.
void symmetric_eigen_decomposition(const Matrix3x3& a, Matrix3x3& eigenvectors,
                                   Matrix3x3& diagonal);

// Local frame around a direction: tangent (local x), bitangent (local y), direction (local z).
// tangent x bitangent = -direction.
struct OrthonormalFrame {
  Vec3d direction;
  Vec3d tangent;
  Vec3d bitangent;

  OrthonormalFrame() = default;
  explicit OrthonormalFrame(const Vec3d& d);

  Vec3d to_world(double a, double b, double c) const {
    return tangent * a + bitangent * b + direction * c;
  }
};

// 2D placement: (x, y) -> (a11 x + a12 y + tx, a21 x + a22 y + ty). Default: identity.
struct Transform2D {
  double a11 = 1.0;
  double a21 = 0.0;
  double a12 = 0.0;
  double a22 = 1.0;
  double tx = 0.0;
  double ty = 0.0;

  Transform2D() = default;
  // Counter-clockwise rotation, uniform scale, mirror negating the resulting x, translation.
  Transform2D(const Vec2d& translation, bool mirror, double angle, double scale);
  // As above with a separate scale per output axis.
  static Transform2D Transform2D_xy(const Vec2d& translation, bool mirror, double angle,
                                    double x_scale, double y_scale);

  Vec2d apply(const Vec2d& p) const {
    return {a11 * p.x + a12 * p.y + tx, a21 * p.x + a22 * p.y + ty};
  }
  Matrix4x4 to_matrix4x4() const;
};

}  // namespace KestMath
