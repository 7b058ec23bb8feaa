#pragma once
// Small geometric value types: 2D/3D/4D vectors over a component type and integer index
// vectors. Lengths are millimetres in double precision; the float variants carry data
// for the graphics card.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <utility>

namespace KestMath {

template <typename T>
struct Vec2Prototype {
  T x{};
  T y{};

  constexpr Vec2Prototype() = default;
  constexpr Vec2Prototype(T x_, T y_) : x(x_), y(y_) {}
  template <typename U>
  constexpr explicit Vec2Prototype(const Vec2Prototype<U>& other)
      : x(static_cast<T>(other.x)), y(static_cast<T>(other.y)) {}

  T length() const { return std::sqrt(x * x + y * y); }

  T distance(const Vec2Prototype& other) const {
    const T dx = x - other.x;
    const T dy = y - other.y;
    return std::sqrt(dx * dx + dy * dy);
  }

  // No test for a zero length: a zero vector becomes NaN.
  T normalize() {
    const T len = length();
    x /= len;
    y /= len;
    return len;
  }

  Vec2Prototype normalized() const {
    const T len = length();
    return {x / len, y / len};
  }

  // Counter-clockwise turn from `other` to this vector, in (0, 2*pi]; equal directions
  // give 2*pi.
  T angle_to(const Vec2Prototype& other) const {
    T a = std::atan2(y, x) - std::atan2(other.y, other.x);
    if (a < 0) a += static_cast<T>(6.283185307179586);
    if (a == 0) return static_cast<T>(6.283185307179586);
    return a;
  }

  // Angle against +x in [0, 2*pi - 1e-8]; -1 for a vector shorter than 1e-5.
  T polar_angle() const {
    if (std::sqrt(x * x + y * y) < 1e-5) return static_cast<T>(-1);
    // angle_to(+x): atan2(0, 1) is +0, so the turn is atan2(y, x) alone.
    T a = std::atan2(y, x);
    if (a < 0) a += static_cast<T>(6.283185307179586);
    if (a == 0) a = static_cast<T>(6.283185307179586);
    if (a > static_cast<T>(6.283185297179586)) return 0;
    return a;
  }

  static T dot(const Vec2Prototype& a, const Vec2Prototype& b) { return a.x * b.x + a.y * b.y; }
  // z component of the 3D cross product of (a, 0) and (b, 0).
  static T cross(const Vec2Prototype& a, const Vec2Prototype& b) { return a.x * b.y - a.y * b.x; }

  Vec2Prototype operator+(const Vec2Prototype& o) const { return {x + o.x, y + o.y}; }
  Vec2Prototype operator-(const Vec2Prototype& o) const { return {x - o.x, y - o.y}; }
  Vec2Prototype operator-() const { return {-x, -y}; }
  Vec2Prototype operator*(T s) const { return {x * s, y * s}; }
  Vec2Prototype operator/(T s) const { return {x / s, y / s}; }
  Vec2Prototype& operator+=(const Vec2Prototype& o) {
    x += o.x;
    y += o.y;
    return *this;
  }
  Vec2Prototype& operator-=(const Vec2Prototype& o) {
    x -= o.x;
    y -= o.y;
    return *this;
  }
  Vec2Prototype& operator*=(T s) {
    x *= s;
    y *= s;
    return *this;
  }
  bool operator==(const Vec2Prototype& o) const { return x == o.x && y == o.y; }
};

template <typename T>
Vec2Prototype<T> operator*(T s, const Vec2Prototype<T>& v) {
  return {s * v.x, s * v.y};
}

template <typename T>
struct Vec3Prototype {
  T x{};
  T y{};
  T z{};

  constexpr Vec3Prototype() = default;
  constexpr Vec3Prototype(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}
  template <typename U>
  constexpr explicit Vec3Prototype(const Vec3Prototype<U>& other)
      : x(static_cast<T>(other.x)), y(static_cast<T>(other.y)), z(static_cast<T>(other.z)) {}

  T length() const { return std::sqrt(x * x + y * y + z * z); }
  T squared_length() const { return x * x + y * y + z * z; }
  T distance(const Vec3Prototype& other) const { return (*this - other).length(); }

  // Divides by the length in place and returns it; no test for a zero length.
  T normalize() {
    const T len = length();
    x /= len;
    y /= len;
    z /= len;
    return len;
  }

  // As normalize, but a vector shorter than 1e-5 becomes (0, 0, 0) and 0 is returned.
  T normalize_safe() {
    const T len = length();
    if (len < 1e-5) {
      x = y = z = 0;
      return 0;
    }
    x /= len;
    y /= len;
    z /= len;
    return len;
  }

  Vec3Prototype normalized() const {
    const T len = length();
    return {x / len, y / len, z / len};
  }

  // Multiplied by the reciprocal of its length; only the zero vector stays (0, 0, 0), however
  // short a vector is otherwise.
  Vec3Prototype normalized_or_zero() const {
    const T len = length();
    if (len == T(0)) return Vec3Prototype();
    return *this * (T(1) / len);
  }

  // (unit vector, length); ((0, 0, 0), 0) below a length of 1e-5.
  std::pair<Vec3Prototype, T> direction_and_length() const {
    const T len = length();
    if (len < 1e-5) return {Vec3Prototype(), T(0)};
    return {Vec3Prototype(x / len, y / len, z / len), len};
  }

  Vec3Prototype operator/(T s) const {
    const T r = T(1) / s;
    return {x * r, y * r, z * r};
  }
  Vec3Prototype& operator/=(T s) {
    x /= s;
    y /= s;
    z /= s;
    return *this;
  }

  // 0 gives x, 1 gives y, any other index z.
  T& operator[](std::size_t index) { return index == 0 ? x : (index == 1 ? y : z); }
  const T& operator[](std::size_t index) const { return index == 0 ? x : (index == 1 ? y : z); }
  T at(std::size_t index) const { return (*this)[index]; }

  // Component-wise -tolerance <= difference <= tolerance.
  bool equals_within(const Vec3Prototype& o, T tolerance) const {
    const T dx = x - o.x;
    const T dy = y - o.y;
    const T dz = z - o.z;
    return -tolerance <= dx && dx <= tolerance && -tolerance <= dy && dy <= tolerance &&
           -tolerance <= dz && dz <= tolerance;
  }

  bool operator==(const Vec3Prototype& o) const { return x == o.x && y == o.y && z == o.z; }

  static Vec3Prototype cross(const Vec3Prototype& a, const Vec3Prototype& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static T dot(const Vec3Prototype& a, const Vec3Prototype& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
  }
  static Vec3Prototype<double> from_float(const Vec3Prototype<float>& v) {
    return {static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)};
  }

  Vec3Prototype operator+(const Vec3Prototype& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3Prototype operator-(const Vec3Prototype& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3Prototype operator-() const { return {-x, -y, -z}; }
  Vec3Prototype operator*(T s) const { return {x * s, y * s, z * s}; }
  Vec3Prototype& operator+=(const Vec3Prototype& o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
  }
  Vec3Prototype& operator-=(const Vec3Prototype& o) {
    x -= o.x;
    y -= o.y;
    z -= o.z;
    return *this;
  }
  Vec3Prototype& operator*=(T s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
};

template <typename T>
Vec3Prototype<T> operator*(T s, const Vec3Prototype<T>& v) {
  return {s * v.x, s * v.y, s * v.z};
}

template <typename T>
struct Vec4Prototype {
  T x{};
  T y{};
  T z{};
  T w{};

  constexpr Vec4Prototype() = default;
  constexpr Vec4Prototype(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}

  bool operator==(const Vec4Prototype& o) const {
    return x == o.x && y == o.y && z == o.z && w == o.w;
  }
};

struct Vec2i {
  int32_t x = 0;
  int32_t y = 0;

  bool operator==(const Vec2i&) const = default;
};

// Voxel and grid indices.
class Vec3i {
 public:
  int32_t i = 0;
  int32_t j = 0;
  int32_t k = 0;

  constexpr Vec3i() = default;
  constexpr Vec3i(int32_t i_, int32_t j_, int32_t k_) : i(i_), j(j_), k(k_) {}

  bool operator==(const Vec3i&) const = default;
};

using Vec2d = Vec2Prototype<double>;
using Vec2f = Vec2Prototype<float>;
using Vec3d = Vec3Prototype<double>;
using Vec3f = Vec3Prototype<float>;
using Vec4d = Vec4Prototype<double>;
using Vec4f = Vec4Prototype<float>;

// Diagnostic writers; numbers use the stream's current formatting.
// "(x/y/z)"
std::wostream& write_vec3(std::wostream& out, const Vec3d& v);
// "(i/j/k)"
std::wostream& write_vec3i(std::wostream& out, const Vec3i& v);
// "(a, b, c)"
std::wostream& write_uint3(std::wostream& out, uint32_t a, uint32_t b, uint32_t c);

}  // namespace KestMath
