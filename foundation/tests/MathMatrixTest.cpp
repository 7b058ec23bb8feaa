/*
 * Checks row-major 3x3 and 4x4 matrices and what is built on them: camera and frame transforms,
 * inverses, quaternions, eigenvectors, direction frames and 2D transforms. Most tests compare with
 * hand-computed elements or with an identity that must hold, such as a matrix times its inverse.
 * Exact comparison is used where the arithmetic introduces no rounding or where two paths must
 * agree bit for bit, and a tolerance elsewhere. Points are treated as column vectors, so
 * translation sits in the last column and the right factor of a product acts first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "foundation/math/Matrix.h"

using namespace KestMath;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTol = 1e-12;

// Transforms p as a point with w = 1 and leaves out the bottom row, so it suits affine matrices
// but not a perspective one, which would need a divide by w.
Vec3d apply(const Matrix4x4& m, const Vec3d& p) {
  return {m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2) * p.z + m(0, 3),
          m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2) * p.z + m(1, 3),
          m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2) * p.z + m(2, 3)};
}

Matrix4x4 translation(double x, double y, double z) {
  Matrix4x4 m;
  // With four elements to a row, indices 3, 7 and 11 are the last column of the first three rows.
  m[3] = x;
  m[7] = y;
  m[11] = z;
  return m;
}

void expect_matrix_near(const Matrix4x4& a, const Matrix4x4& b, double tol = kTol) {
  for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], tol) << "element " << i;
}

void expect_vec_near(const Vec3d& a, const Vec3d& b, double tol = kTol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// A rigid placement: rotation about a tilted axis and a translation.
Matrix4x4 sample_rigid() {
  Matrix3x3 r;
  // The axis must have unit length: (1, 2, 2) has length 3, hence the division.
  rotation_matrix(r, Vec3d(1, 2, 2) / 3.0, 0.7);
  return Matrix4x4::from_rotation_translation(r, {4, -5, 6});
}

}  // namespace

TEST(MathMatrix4x4, StorageIsRowMajorWithIdentityDefaultAndCheckedIndices) {
  const Matrix4x4 m(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  // Each element equals its own flat index, so (1, 2) must read 1 * 4 + 2 = 6.
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(m[i], double(i));
  EXPECT_EQ(m(1, 2), 6.0);
  EXPECT_EQ(m(3, 0), 12.0);
  EXPECT_THROW(m[16], std::out_of_range);
  EXPECT_THROW(m(4, 0), std::out_of_range);
  // Row and column need separate checks: (0, 4) would otherwise land on flat index 4, a valid
  // element of the next row.
  EXPECT_THROW(m(0, 4), std::out_of_range);

  const Matrix4x4 id;
  EXPECT_EQ(id, Matrix4x4::identity());
  // The multiples of 5 are 0, 5, 10 and 15, the diagonal.
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(id[i], i % 5 == 0 ? 1.0 : 0.0);

  Matrix4x4 reset = m;
  reset.set_identity();
  EXPECT_EQ(reset, id);

  Transformation t = m;  // the placement type is the same matrix
  EXPECT_EQ(t.elements()[15], 15.0);
}

TEST(MathMatrix4x4, ProductAppliesTheRightOperandFirst) {
  const Matrix4x4 rot =
      Matrix4x4::from_rotation_translation(rotation_matrix_degrees({0, 0, 1}, 90), {0, 0, 0});
  const Matrix4x4 shift = translation(1, 0, 0);
  // The shift moves the origin to (1, 0, 0) and the quarter turn then takes it to (0, 1, 0). In
  // the other order the turn leaves the origin alone and only the shift shows.
  expect_vec_near(apply(rot * shift, {0, 0, 0}), {0, 1, 0});
  expect_vec_near(apply(shift * rot, {0, 0, 0}), {1, 0, 0});

  const Matrix4x4 a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  const Matrix4x4 b(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 1, 1, 1);
  const Matrix4x4 ab = a * b;
  // Row 0: (1*2 + 4*1, 2*3 + 4*1, 3*4 + 4*1, 4*1)
  EXPECT_EQ(ab[0], 6.0);
  EXPECT_EQ(ab[1], 10.0);
  EXPECT_EQ(ab[2], 16.0);
  EXPECT_EQ(ab[3], 4.0);
  EXPECT_EQ(ab[15], 16.0);
  EXPECT_EQ(a * Matrix4x4(), a);
}

TEST(MathMatrix4x4, CameraMatrices) {
  // The up vector has length 2, yet the result must be a pure translation, so look_at has to
  // normalise it.
  const Matrix4x4 view = Matrix4x4::look_at({0, 0, 5}, {0, 0, 0}, {0, 2, 0});
  expect_matrix_near(view, translation(0, 0, -5));

  // Looking along -x from (3, 0, 0): the eye maps to the origin, the target to (0, 0, -3).
  const Vec3d up(0, 0, 1);
  const Matrix4x4 side = Matrix4x4::look_at({3, 0, 0}, {0, 0, 0}, up);
  expect_vec_near(apply(side, {3, 0, 0}), {0, 0, 0});
  expect_vec_near(apply(side, {0, 0, 0}), {0, 0, -3});
  expect_vec_near(apply(side, {3, 0, 1}), {0, 1, 0});  // up stays up
  EXPECT_EQ(up, Vec3d(0, 0, 1));

  // Field of view in degrees, aspect, near, far. Half of 90 degrees has tangent 1, so both scales
  // are 1. The depth terms are (3 + 1) / (1 - 3) = -2 and 2 * 3 * 1 / (1 - 3) = -3, and the -1 in
  // the last row makes w equal to -z.
  const Matrix4x4 p = Matrix4x4::perspective(90, 1, 1, 3);
  const double expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -3, 0, 0, -1, 0};
  for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(p[i], expected[i], kTol) << i;
  const Matrix4x4 wide = Matrix4x4::perspective(60, 2, 0.5, 100);
  EXPECT_NEAR(wide[5], 1.0 / std::tan(kPi / 6), kTol);
  // The angle sets the vertical scale; the horizontal one is that divided by the aspect of 2.
  EXPECT_NEAR(wide[0], wide[5] / 2, kTol);

  const Matrix4x4 o = Matrix4x4::orthographic(-1, 1, -1, 1, -1, 1);
  expect_matrix_near(o, Matrix4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1));
  // Near and far are distances along -z, so z = -1 maps to -1 and z = -11 to 1, while x from 0 to
  // 4 and y from 0 to 2 spread over -1 to 1.
  const Matrix4x4 o2 = Matrix4x4::orthographic(0, 4, 0, 2, 1, 11);
  expect_vec_near(apply(o2, {4, 2, -11}), {1, 1, 1});
  expect_vec_near(apply(o2, {0, 0, -1}), {-1, -1, -1});
}

TEST(MathMatrix4x4, FramesAndRigidInverses) {
  const double c = std::cos(0.3), s = std::sin(0.3);
  // The frame is an origin followed by three orthonormal axes, here turned 0.3 radians about z.
  // Both conversions are checked in both orders, because they must undo each other either way.
  const AxesFrame frame{{1, 2, 3}, {c, s, 0}, {-s, c, 0}, {0, 0, 1}};
  const Matrix4x4 to_world = Matrix4x4::from_frame(frame);
  const Matrix4x4 to_frame = Matrix4x4::world_to_frame(frame);
  expect_matrix_near(to_frame * to_world, Matrix4x4());
  expect_matrix_near(to_world * to_frame, Matrix4x4());
  // Local coordinates count along the axes from the origin: (2, 0, 0) is the origin plus twice
  // axis0.
  expect_vec_near(apply(to_world, {2, 0, 0}), Vec3d(1, 2, 3) + frame.axis0 * 2.0);
  expect_vec_near(apply(to_frame, Vec3d(1, 2, 3) + frame.axis1 * 5.0), {0, 5, 0});

  Matrix4x4 t = translation(1, 2, 3);
  t.invert_rigid();
  EXPECT_EQ(t, translation(-1, -2, -3));

  const Matrix4x4 m = sample_rigid();
  expect_matrix_near(m.rigid_inverse() * m, Matrix4x4());
  expect_matrix_near(m * m.rigid_inverse(), Matrix4x4());
  Matrix4x4 in_place = m;
  in_place.invert_rigid();
  // Exact equality matters: an in-place inverse that read elements it had already overwritten
  // would differ from the one written to a new matrix.
  EXPECT_EQ(in_place, m.rigid_inverse());

  // Normal matrix of a rigid M: R, zero last column, last row (-R^T t, 1).
  const Matrix4x4 n = m.normal_matrix();
  const Matrix4x4 inv = m.rigid_inverse();
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t col = 0; col < 3; ++col) EXPECT_NEAR(n(r, col), m(r, col), kTol);
    EXPECT_EQ(n(r, 3), 0.0);
    EXPECT_EQ(n(3, r), inv(r, 3));
  }
  EXPECT_EQ(n(3, 3), 1.0);
}

TEST(MathMatrix4x4, TransposeScaleAndApproximateEquality) {
  Matrix4x4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  m.transpose();
  EXPECT_EQ(m, Matrix4x4(1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16));
  // After the transpose the first column starts 1, 2, 3. The 4 in the bottom row is left out of
  // the length.
  EXPECT_DOUBLE_EQ(m.column0_length(), std::sqrt(1.0 + 4.0 + 9.0));

  struct Case {
    std::size_t index;
    double value;
    bool equal;
  };
  // One element of an identity is changed per row. A gap of exactly 0.01 still passes and 0.0101
  // does not; NaN fails in both argument orders.
  const Case cases[] = {{0, 1.005, true},   {5, 0.995, true},
                        {3, 0.0101, false}, {7, 0.01, true},
                        {15, 1.02, false},  {2, std::numeric_limits<double>::quiet_NaN(), false}};
  for (const Case& c : cases) {
    Matrix4x4 other;
    other[c.index] = c.value;
    EXPECT_EQ(Matrix4x4().is_approximately_equal(other), c.equal) << c.index << " " << c.value;
    EXPECT_EQ(other.is_approximately_equal(Matrix4x4()), c.equal);
  }
}

TEST(MathMatrix3x3, RotationsProductsAndCheckedIndices) {
  const Matrix3x3 r90 = rotation_matrix_degrees({0, 0, 1}, 90);
  expect_vec_near(r90 * Vec3d(1, 0, 0), {0, 1, 0});
  Matrix3x3 by_radians;
  rotation_matrix(by_radians, {0, 0, 1}, kPi / 2);
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(r90(i, j), by_radians(i, j), kTol);
  }
  // Right-hand rule about x and y.
  expect_vec_near(rotation_matrix_degrees({1, 0, 0}, 90) * Vec3d(0, 1, 0), {0, 0, 1});
  expect_vec_near(rotation_matrix_degrees({0, 1, 0}, 90) * Vec3d(0, 0, 1), {1, 0, 0});

  Matrix3x3 tilted;
  rotation_matrix(tilted, Vec3d(2, -1, 2) / 3.0, 1.1);
  // A rotation times its transpose is the identity, which tests unit length and perpendicularity
  // of the rows at once.
  const Matrix3x3 rrt = multiply3x3(tilted, tilted.transposed());
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(rrt(i, j), i == j ? 1.0 : 0.0, kTol);
  }
  // A rotation leaves its own axis where it is.
  expect_vec_near(tilted * (Vec3d(2, -1, 2) / 3.0), Vec3d(2, -1, 2) / 3.0);

  const Matrix3x3 a(1, 2, 3, 4, 5, 6, 7, 8, 9);
  EXPECT_EQ(a.transposed(), Matrix3x3(1, 4, 7, 2, 5, 8, 3, 6, 9));
  EXPECT_EQ(multiply3x3(a, Matrix3x3::identity()), a);
  // The first element is 1*1 + 2*4 + 3*7 = 30.
  EXPECT_EQ(multiply3x3(a, a), Matrix3x3(30, 36, 42, 66, 81, 96, 102, 126, 150));
  EXPECT_THROW(a(3, 0), std::out_of_range);
  EXPECT_THROW(a(0, 3), std::out_of_range);
}

TEST(MathQuaternion, FromRotationTakesEachBranch) {
  struct Case {
    Vec3d axis;
    double degrees;
  };
  // Small angles pick the trace; half turns pick the dominant axis.
  const Case cases[] = {
      {{0, 0, 1}, 0},   {{0, 0, 1}, 30},      {{1, 0, 0}, 170}, {{0, 1, 0}, 170},
      {{0, 0, 1}, 170}, {{0.6, 0.8, 0}, 120}, {{1, 0, 0}, 180}, {Vec3d(1, 2, 2) / 3.0, 179}};
  for (const Case& c : cases) {
    const Quaternion q = quaternion_from_rotation(rotation_matrix_degrees(c.axis, c.degrees));
    // Half the angle in radians, since a quaternion holds the sine and cosine of the half angle.
    // As q and -q describe the same rotation, the expected values also fix which of the two is
    // returned.
    const double half = c.degrees * kPi / 360.0;
    EXPECT_NEAR(q.x, c.axis.x * std::sin(half), kTol) << c.degrees;
    EXPECT_NEAR(q.y, c.axis.y * std::sin(half), kTol);
    EXPECT_NEAR(q.z, c.axis.z * std::sin(half), kTol);
    EXPECT_NEAR(q.w, std::cos(half), kTol);
  }
  EXPECT_EQ(quaternion_from_rotation(Matrix3x3::identity()), (Quaternion{0, 0, 0, 1}));
  // The diagonal (1, -1, -1) is a half turn about x: w is 0, so the result has to be built from x
  // instead of by dividing by w.
  EXPECT_EQ(quaternion_from_rotation(Matrix3x3(1, 0, 0, 0, -1, 0, 0, 0, -1)),
            (Quaternion{1, 0, 0, 0}));
}

TEST(MathQuaternion, TiesKeepTheEarlierCandidate) {
  const double h = 0.5 * std::sqrt(2.0);
  struct Case {
    Matrix3x3 m;
    Quaternion expected;
  };
  // These are not rotations; they are chosen so that two candidates are exactly equal. In the
  // first the trace and the x diagonal are both 1, and taking the trace gives w = 0.5 * sqrt(1 +
  // 1) = h with the rest 0. Taking x would put h in x, so the position of h shows which branch
  // ran.
  const Case cases[] = {
      {Matrix3x3(1, 0, 0, 0, 0, 0, 0, 0, 0), {0, 0, 0, h}},   // trace ties x
      {Matrix3x3(0, 0, 0, 0, 0, 0, 0, 0, -1), {h, 0, 0, 0}},  // x ties y
      {Matrix3x3(-1, 0, 0, 0, 0, 0, 0, 0, 0), {0, h, 0, 0}},  // y ties z
  };
  for (const Case& c : cases) {
    const Quaternion q = quaternion_from_rotation(c.m);
    EXPECT_NEAR(q.x, c.expected.x, kTol);
    EXPECT_NEAR(q.y, c.expected.y, kTol);
    EXPECT_NEAR(q.z, c.expected.z, kTol);
    EXPECT_NEAR(q.w, c.expected.w, kTol);
  }
}

TEST(MathEigen, DiagonalInputIsSortedDescendingWithMatchingColumns) {
  Matrix3x3 v, d;
  // A diagonal matrix needs no rotation, so only the sorting acts and the results are exact. The
  // eigenvector columns must be moved together with their eigenvalues.
  symmetric_eigen_decomposition(Matrix3x3(1, 0, 0, 0, 3, 0, 0, 0, 2), v, d);
  EXPECT_EQ(d(0, 0), 3.0);
  EXPECT_EQ(d(1, 1), 2.0);
  EXPECT_EQ(d(2, 2), 1.0);
  EXPECT_EQ(v, Matrix3x3(0, 0, 1, 1, 0, 0, 0, 1, 0));  // columns (0,1,0), (0,0,1), (1,0,0)
}

TEST(MathEigen, SymmetricMatricesDecomposeIntoOrthonormalEigenpairs) {
  const Matrix3x3 inputs[] = {
      Matrix3x3(4, 1, 2, 1, 3, 0, 2, 0, 5),
      Matrix3x3(2, 1, 1, 1, 2, 1, 1, 1, 2),  // eigenvalues 4, 1, 1
      Matrix3x3(-3, 0.5, 0, 0.5, -1, 0.25, 0, 0.25, -7),
      Matrix3x3(2.5e5, -1.2e5, 3e4, -1.2e5, 4e5, 2e3, 3e4, 2e3, 1e5),  // second moments in mm²
      Matrix3x3(1, 1e-9, 0, 1e-9, 1, 0, 0, 0, 1),  // off-diagonal below the skip threshold
  };
  for (const Matrix3x3& a : inputs) {
    Matrix3x3 v, d;
    symmetric_eigen_decomposition(a, v, d);
    EXPECT_GE(d(0, 0), d(1, 1));
    EXPECT_GE(d(1, 1), d(2, 2));
    // The residual grows with the size of the input, so the tolerance is scaled by it. The fourth
    // matrix has a diagonal sum of 7.5e5 and is allowed 0.075.
    const double scale = std::fabs(a(0, 0)) + std::fabs(a(1, 1)) + std::fabs(a(2, 2));
    for (std::size_t j = 0; j < 3; ++j) {
      const Vec3d col(v(0, j), v(1, j), v(2, j));
      EXPECT_NEAR(col.length(), 1.0, 1e-12);
      const Vec3d av = a * col;
      // The defining property: the matrix only stretches an eigenvector, by the eigenvalue in the
      // same column.
      expect_vec_near(av, col * d(j, j), 1e-7 * scale);
      // Starts after j, so each pair of columns is tested once and no column against itself.
      for (std::size_t k = j + 1; k < 3; ++k) {
        EXPECT_NEAR(Vec3d::dot(col, Vec3d(v(0, k), v(1, k), v(2, k))), 0.0, 1e-12);
      }
    }
    // The upper triangle is left as given.
    EXPECT_EQ(d(0, 1), a(0, 1));
    // So d is not a diagonal matrix and only its diagonal may be read as the result; for the first
    // input d(0, 2) still holds 2.
    EXPECT_EQ(d(0, 2), a(0, 2));
    EXPECT_EQ(d(1, 2), a(1, 2));
  }
  Matrix3x3 v, d;
  // This is the identity plus a matrix of ones, whose eigenvalues are 3, 0 and 0, hence 4, 1 and
  // 1. The vectors for the repeated value are not unique, so only eigenvalues are compared.
  symmetric_eigen_decomposition(Matrix3x3(2, 1, 1, 1, 2, 1, 1, 1, 2), v, d);
  EXPECT_NEAR(d(0, 0), 4.0, 1e-12);
  EXPECT_NEAR(d(1, 1), 1.0, 1e-12);
  EXPECT_NEAR(d(2, 2), 1.0, 1e-12);
}

TEST(MathEigen, NaNInputEndsAfterOneSweep) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Matrix3x3 v, d;
  symmetric_eigen_decomposition(Matrix3x3(1, nan, 0, nan, 2, 0, 0, 0, 3), v, d);
  // Reaching this line shows that the call returned; beyond that, NaN only has to be visible in
  // one of these elements and not hidden behind ordinary numbers.
  EXPECT_TRUE(std::isnan(d(1, 0)) || std::isnan(d(0, 0)) || std::isnan(d(1, 1)));
}

TEST(MathOrthonormalFrame, BuildsAFrameAroundTheDirection) {
  const OrthonormalFrame f(Vec3d(0, 0, 2));
  EXPECT_EQ(f.direction, Vec3d(0, 0, 1));
  EXPECT_EQ(f.tangent, Vec3d(0, -1, 0));
  EXPECT_EQ(f.bitangent, Vec3d(-1, 0, 0));
  EXPECT_EQ(f.to_world(1, 0, 0), Vec3d(0, -1, 0));
  // The arguments weight tangent, bitangent and direction in that order: 1 * (0, -1, 0) + 2 * (-1,
  // 0, 0) + 3 * (0, 0, 1).
  expect_vec_near(f.to_world(1, 2, 3), {-2, -1, 3});

  // A zero direction gives an all-zero frame instead of NaN, so every vector taken through it
  // would collapse to zero.
  const OrthonormalFrame zero(Vec3d(0, 0, 0));
  EXPECT_EQ(zero.direction, Vec3d());
  EXPECT_EQ(zero.tangent, Vec3d());
  EXPECT_EQ(zero.bitangent, Vec3d());

  const Vec3d directions[] = {{1, 0, 0}, {3, -4, 1}, {0.1, 0.2, -5}, {-1, 1, 1}, {0, 7, 0}};
  for (const Vec3d& d : directions) {
    const OrthonormalFrame g(d);
    expect_vec_near(g.direction, d.normalized());
    EXPECT_NEAR(g.tangent.length(), 1.0, kTol);
    EXPECT_NEAR(g.bitangent.length(), 1.0, kTol);
    EXPECT_NEAR(Vec3d::dot(g.tangent, g.direction), 0.0, kTol);
    EXPECT_NEAR(Vec3d::dot(g.bitangent, g.direction), 0.0, kTol);
    // Tangent cross bitangent points against the direction, the opposite handedness to
    // perpendicular_pair in Geometry.h; the two cannot be exchanged without flipping a sign.
    expect_vec_near(Vec3d::cross(g.tangent, g.bitangent), -g.direction);
  }
}

TEST(MathTransform2D, RotateScaleMirrorTranslate) {
  struct Case {
    bool mirror;
    Vec2d point;
    Vec2d expected;
  };
  // The steps are rotate, scale, mirror x, translate. For (0, 1) the quarter turn gives (-1, 0),
  // the scale (-2, 0), the mirror (2, 0) and the shift (3, 0). Mirroring after the shift would
  // give 1 instead.
  const Case cases[] = {
      {false, {0, 1}, {-1, 0}},
      {true, {0, 1}, {3, 0}},
      {false, {1, 0}, {1, 2}},
      {true, {1, 0}, {1, 2}},
  };
  for (const Case& c : cases) {
    const Transform2D t({1, 0}, c.mirror, kPi / 2, 2);
    const Vec2d p = t.apply(c.point);
    EXPECT_NEAR(p.x, c.expected.x, kTol);
    EXPECT_NEAR(p.y, c.expected.y, kTol);
    // The 4x4 form maps the point the same way.
    const Vec3d q = apply(t.to_matrix4x4(), {c.point.x, c.point.y, 5});
    EXPECT_NEAR(q.x, p.x, kTol);
    EXPECT_NEAR(q.y, p.y, kTol);
    // z passes through untouched; the scale of 2 applies to x and y only.
    EXPECT_EQ(q.z, 5.0);
  }

  const Transform2D id;
  EXPECT_EQ(id.apply({3, 4}), Vec2d(3, 4));

  // Separate scales act on the output axes.
  const Transform2D xy = Transform2D::Transform2D_xy({10, 20}, false, 0, 2, 3);
  // Each axis has its own factor: (1 * 2 + 10, 1 * 3 + 20).
  EXPECT_EQ(xy.apply({1, 1}), Vec2d(12, 23));
  const Transform2D xy_rot = Transform2D::Transform2D_xy({0, 0}, true, kPi / 2, 2, 3);
  const Vec2d r = xy_rot.apply({1, 0});  // rotate to (0, 1), scale to (0, 3), mirror x
  EXPECT_NEAR(r.x, 0.0, kTol);
  EXPECT_NEAR(r.y, 3.0, kTol);
  const Vec2d r2 = xy_rot.apply({0, 1});  // (-1, 0) -> (-2, 0) -> (2, 0)
  EXPECT_NEAR(r2.x, 2.0, kTol);
  EXPECT_NEAR(r2.y, 0.0, kTol);
}

TEST(MathMatrixInverseTest, GeneralMatricesInvertAndSingularOnesDoNot) {
  using KestMath::Matrix4x4;
  struct Case {
    const char* name;
    Matrix4x4 m;
    bool invertible;
  } cases[] = {
      {"identity", Matrix4x4(), true},
      {"perspective", Matrix4x4::perspective(45.0, 1.5, 0.1, 100.0), true},
      {"general", Matrix4x4(2, 1, 0, 3, 0, 1, 4, 1, 5, 0, 1, 2, 1, 2, 3, 1), true},
      {"first row zero", Matrix4x4(0, 0, 0, 0, 0, 1, 4, 1, 5, 0, 1, 2, 1, 2, 3, 1), false},
      {"equal rows", Matrix4x4(1, 2, 3, 4, 1, 2, 3, 4, 5, 0, 1, 2, 1, 2, 3, 1), false},
      {"zero", Matrix4x4(std::array<double, 16>{}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto inverse = c.m.inverse();
    // Stops the test on a mismatch; the check that follows then skips the singular rows, which
    // have no inverse to multiply.
    ASSERT_EQ(inverse.has_value(), c.invertible);
    if (!inverse) continue;
    // The looser 1e-10 leaves room for the perspective row, whose near and far distances differ by
    // a factor of 1000.
    const Matrix4x4 product = c.m * *inverse;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], i % 5 == 0 ? 1.0 : 0.0, 1e-10) << i;
  }
  // A NaN determinant is not "exactly 0": a result comes back.
  const double nan = std::nan("");
  EXPECT_TRUE(Matrix4x4(nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1).inverse().has_value());
}

TEST(MathMatrixVectorHelpersTest, MultiplyVec4UsesAllSixteenElementsWithoutDividing) {
  using KestMath::Matrix4x4;
  using KestMath::Vec4d;
  const Matrix4x4 translate(1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1);
  const Matrix4x4 projective(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 3);
  struct Case {
    const char* name;
    Matrix4x4 m;
    Vec4d v;
    Vec4d expected;
  } cases[] = {
      {"identity", Matrix4x4(), Vec4d(1.5, -2, 3, 7), Vec4d(1.5, -2, 3, 7)},
      {"point gets translation", translate, Vec4d(1, 2, 3, 1), Vec4d(11, 22, 33, 1)},
      {"direction skips translation", translate, Vec4d(1, 2, 3, 0), Vec4d(1, 2, 3, 0)},
      {"w kept by affine bottom row", translate, Vec4d(0, 0, 0, 4), Vec4d(40, 80, 120, 4)},
      {"projective w not divided", projective, Vec4d(1, 2, 3, 1), Vec4d(1, 2, 3, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Vec4d r = c.m.MultiplyVec4(c.v);
    EXPECT_DOUBLE_EQ(r.x, c.expected.x);
    EXPECT_DOUBLE_EQ(r.y, c.expected.y);
    EXPECT_DOUBLE_EQ(r.z, c.expected.z);
    EXPECT_DOUBLE_EQ(r.w, c.expected.w);
  }
  const double inf = std::numeric_limits<double>::infinity();
  // Only x is tested: the other rows multiply infinity by 0, which is NaN.
  EXPECT_TRUE(std::isinf(Matrix4x4().MultiplyVec4(Vec4d(inf, 0, 0, 1)).x));
}

TEST(MathMatrixVectorHelpersTest, RotateVectorReadsOldComponentsAndIgnoresTranslation) {
  using KestMath::Matrix4x4;
  using KestMath::Vec3d;
  const Matrix4x4 quarter(0, -1, 0, 5, 1, 0, 0, 5, 0, 0, 1, 5, 0, 0, 0, 1);
  const Matrix4x4 shift_only(1, 0, 0, 7, 0, 1, 0, -8, 0, 0, 1, 9, 3, 3, 3, 3);
  struct Case {
    const char* name;
    Matrix4x4 m;
    Vec3d v;
    Vec3d expected;
  } cases[] = {
      {"quarter turn of x", quarter, Vec3d(1, 0, 0), Vec3d(0, 1, 0)},
      {"quarter turn uses old components", quarter, Vec3d(1, 2, 3), Vec3d(-2, 1, 3)},
      {"translation and bottom row not read", shift_only, Vec3d(1, 2, 3), Vec3d(1, 2, 3)},
      {"zero stays zero", quarter, Vec3d(0, 0, 0), Vec3d(0, 0, 0)},
      {"not normalised", Matrix4x4(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1),
       Vec3d(1, 0, 0), Vec3d(2, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // RotateVector changes its argument in place, so it works on a copy of the constant row.
    Vec3d v = c.v;
    c.m.RotateVector(v);
    EXPECT_DOUBLE_EQ(v.x, c.expected.x);
    EXPECT_DOUBLE_EQ(v.y, c.expected.y);
    EXPECT_DOUBLE_EQ(v.z, c.expected.z);
  }
}

TEST(MathMatrixVectorHelpersTest, ClosestPointOnLineGivesTheFootForUnitDirections) {
  using KestMath::Vec3d;
  struct Case {
    const char* name;
    Vec3d origin;
    Vec3d direction;
    Vec3d point;
    Vec3d expected;
  } cases[] = {
      {"foot on z axis", Vec3d(0, 0, 0), Vec3d(0, 0, 1), Vec3d(3, 4, 5), Vec3d(0, 0, 5)},
      {"point on line", Vec3d(1, 1, 1), Vec3d(1, 0, 0), Vec3d(-4, 1, 1), Vec3d(-4, 1, 1)},
      {"point at origin", Vec3d(1, 2, 3), Vec3d(0, 1, 0), Vec3d(1, 2, 3), Vec3d(1, 2, 3)},
      {"length 2 goes four times as far", Vec3d(0, 0, 0), Vec3d(0, 0, 2), Vec3d(3, 4, 5),
       Vec3d(0, 0, 20)},
      {"zero direction gives origin", Vec3d(1, 2, 3), Vec3d(0, 0, 0), Vec3d(9, 9, 9),
       Vec3d(1, 2, 3)},
      {"offset origin", Vec3d(0, 0, 10), Vec3d(1, 0, 0), Vec3d(3, 4, 5), Vec3d(3, 0, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Vec3d r = KestMath::ClosestPointOnLine(c.origin, c.direction, c.point);
    EXPECT_DOUBLE_EQ(r.x, c.expected.x);
    EXPECT_DOUBLE_EQ(r.y, c.expected.y);
    EXPECT_DOUBLE_EQ(r.z, c.expected.z);
  }
}
