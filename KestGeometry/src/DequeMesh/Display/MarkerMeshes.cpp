/*
 * Builds each marker from its sizes alone: vertices are appended first, then triangles name them
 * by index. The index arithmetic in the second half of each builder depends on the order of the
 * add_vertex calls in the first half, so a change to one needs a change to the other. Full circles
 * close by index back to their first vertices instead of repeating them. The two rotated markers
 * combine their positions in double and narrow them to float only for storing.
 */
#include "KestGeometry/src/DequeMesh/Display/MarkerMeshes.h"

#include <cmath>

#include "foundation/math/Matrix.h"

namespace KestGeometry {

namespace {

using Vec3f = KestMath::Vec3Prototype<float>;
using KestMath::Vec3d;

// Unit copy of v; a zero vector gives the fallback instead of NaN components. Worked in
// double so that single-precision sizes neither overflow nor underflow when squared.
Vec3d unit_or(const Vec3d& v, const Vec3d& fallback) {
  const double len = v.length();
  // The negated comparison sends a NaN length to the fallback too; dividing by an infinite length
  // would lose the direction.
  if (!(len > 0.0) || !std::isfinite(len)) return fallback;
  return {v.x / len, v.y / len, v.z / len};
}

Vec3f to_float(const Vec3d& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// Appends to both arrays together, which keeps one normal per position. The new vertex's index is
// the number of vertices added before it.
void add_vertex(MarkerMesh& mesh, const Vec3f& position, const Vec3f& normal) {
  mesh.positions.push_back(position);
  mesh.normals.push_back(normal);
}

void add_triangle(MarkerMesh& mesh, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  mesh.indices.push_back(a);
  mesh.indices.push_back(b);
  mesh.indices.push_back(c);
}

}  // namespace

// Vertex 0 is the apex, 1 to 16 are the rim and 17 is the base centre. The rim vertices serve both
// the side and the base, and carry the side normal.
MarkerMesh make_cone_marker(float radius, float height) {
  MarkerMesh mesh;
  mesh.positions.reserve(18);
  mesh.normals.reserve(18);
  mesh.indices.reserve(96);

  add_vertex(mesh, {0.0f, height, 0.0f}, {0.0f, 1.0f, 0.0f});
  for (int i = 0; i < 16; ++i) {
    const float theta = static_cast<float>(i) * 0.3926991f;
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    // A cone of zero radius and zero height has no side direction: point the normal up.
    const Vec3d side{static_cast<double>(height) * c, static_cast<double>(radius),
                     static_cast<double>(height) * s};
    // For radius 3 and height 4 at theta 0, side is (4, 3, 0), perpendicular to the slant (3, -4,
    // 0) from apex to rim, and is stored as (0.8, 0.6, 0).
    add_vertex(mesh, {radius * c, 0.0f, radius * s},
               to_float(unit_or(side, Vec3d(0.0, 1.0, 0.0))));
  }
  add_vertex(mesh, {0.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f});

  // Triangle k joins rim vertices k and k + 1 to the apex; the sixteenth wraps from 16 back to 1.
  for (std::uint32_t k = 1; k <= 15; ++k) add_triangle(mesh, k, 0, k + 1);
  add_triangle(mesh, 16, 0, 1);
  for (std::uint32_t k = 1; k <= 15; ++k) add_triangle(mesh, k, k + 1, 17);
  add_triangle(mesh, 17, 16, 1);
  return mesh;
}

// Segment i puts its top vertex at 2i and its bottom vertex at 2i + 1; the cap centres follow at
// 64 and 65.
MarkerMesh make_cylinder_marker(float radius, float height) {
  MarkerMesh mesh;
  mesh.positions.reserve(66);
  mesh.normals.reserve(66);
  mesh.indices.reserve(384);

  const float half = height / 2.0f;
  for (int i = 0; i < 32; ++i) {
    const float theta = static_cast<float>(i) * 0.19634955f;
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    const Vec3f normal{c, 0.0f, s};
    add_vertex(mesh, {radius * c, half, radius * s}, normal);
    add_vertex(mesh, {radius * c, -half, radius * s}, normal);
  }
  add_vertex(mesh, {0.0f, half, 0.0f}, {0.0f, 1.0f, 0.0f});
  add_vertex(mesh, {0.0f, -half, 0.0f}, {0.0f, -1.0f, 0.0f});

  // j is the bottom vertex of a segment: j = 1 gives (0, 2, 1) and (1, 2, 3). The loop ends at
  // vertices 62 and 63, which the two triangles after it join to 0 and 1.
  for (std::uint32_t j = 1; j <= 61; j += 2) {
    add_triangle(mesh, j - 1, j + 1, j);
    add_triangle(mesh, j, j + 1, j + 2);
  }
  add_triangle(mesh, 62, 0, 63);
  add_triangle(mesh, 63, 0, 1);

  // The caps list their rims in opposite orders, so that for positive sizes the top faces +y and
  // the bottom -y.
  for (std::uint32_t k = 1; k <= 61; k += 2) {
    add_triangle(mesh, 64, k + 1, k - 1);
    add_triangle(mesh, 65, k, k + 2);
  }
  add_triangle(mesh, 64, 0, 62);
  add_triangle(mesh, 65, 63, 1);
  return mesh;
}

// Ring i holds vertices 8i to 8i + 7, and the end centres are 136 and 137. Before the rotation the
// centre circle lies in the plane x = 0 and runs from -z over +y to +z.
MarkerMesh make_half_torus_marker(float radius1, float radius2, float angle) {
  MarkerMesh mesh;
  mesh.positions.reserve(138);
  mesh.normals.reserve(138);
  mesh.indices.reserve(816);

  KestMath::Matrix3x3 rotation;
  KestMath::rotation_matrix(rotation, Vec3d(0.0, 1.0, 0.0), static_cast<double>(angle));
  const Vec3d ex = rotation * Vec3d(1.0, 0.0, 0.0);

  // Radius of the tube's centre circle and the signed tube radius, in double so that radii
  // near the float limit do not overflow in the sum.
  const double f = (static_cast<double>(radius1) + static_cast<double>(radius2)) / 2.0;
  // For radii 3 and 1, f is 2 and g is 1, so the tube reaches from 1 to 3. With the radii swapped
  // g is -1, which only shifts each ring by half a turn and keeps the winding.
  const double g = (static_cast<double>(radius1) - static_cast<double>(radius2)) / 2.0;

  for (int i = 0; i <= 16; ++i) {
    const float theta = static_cast<float>(i) * 0.19634955f - 1.5707964f;
    const Vec3d c = rotation * Vec3d(0.0, static_cast<double>(std::cos(theta)),
                                     static_cast<double>(std::sin(theta)));
    for (int j = 0; j < 8; ++j) {
      const float phi = static_cast<float>(j) * 0.7853982f;
      const double cp = std::cos(phi);
      const double sp = std::sin(phi);
      const Vec3d p = c * (f + g * cp) + ex * (g * sp);
      // With equal radii the tube is a circle: take the outward direction the tube would
      // have for a vanishing positive radius.
      const Vec3d fallback = unit_or(c * cp + ex * sp, Vec3d(0.0, 1.0, 0.0));
      // Taking away the centre c * f leaves the offset across the tube, which points outward.
      add_vertex(mesh, to_float(p), to_float(unit_or(p - c * f, fallback)));
    }
  }
  add_vertex(mesh, to_float(rotation * Vec3d(0.0, 0.0, -f)), {0.0f, -1.0f, 0.0f});
  add_vertex(mesh, to_float(rotation * Vec3d(0.0, 0.0, f)), {0.0f, -1.0f, 0.0f});

  for (std::uint32_t i = 0; i <= 15; ++i) {
    const std::uint32_t s = 8 * i;
    for (std::uint32_t k = 0; k <= 6; ++k) {
      add_triangle(mesh, s + k, s + k + 8, s + k + 1);
      add_triangle(mesh, s + k + 8, s + k + 9, s + k + 1);
    }
    // Vertex 7 of a ring joins back to vertex 0 of the same ring, since s + 8 already belongs to
    // the next one.
    add_triangle(mesh, s + 7, s + 15, s);
    add_triangle(mesh, s + 15, s + 8, s);
  }
  // Both ends face -y, but seen from there the two rings turn opposite ways, hence the reversed
  // pair for 137.
  for (std::uint32_t j = 0; j <= 6; ++j) {
    add_triangle(mesh, 136, j, j + 1);
    add_triangle(mesh, 137, 129 + j, 128 + j);
  }
  add_triangle(mesh, 136, 7, 0);
  add_triangle(mesh, 137, 128, 135);
  return mesh;
}

// Vertices alternate, 2i on radius1 and 2i + 1 on radius2, so a segment is the quadrilateral 2i,
// 2i + 1, 2i + 3, 2i + 2.
MarkerMesh make_flat_ring_marker(float radius1, float radius2, float angle) {
  MarkerMesh mesh;
  mesh.positions.reserve(128);
  mesh.normals.reserve(128);
  mesh.indices.reserve(768);

  KestMath::Matrix3x3 rotation;
  KestMath::rotation_matrix(rotation, Vec3d(0.0, 0.0, 1.0), static_cast<double>(angle));
  const Vec3f up{0.0f, 1.0f, 0.0f};
  for (int i = 0; i < 64; ++i) {
    const float theta = static_cast<float>(i) * 0.09817477f;
    const Vec3d d = rotation * Vec3d(0.0, static_cast<double>(std::cos(theta)),
                                     static_cast<double>(std::sin(theta)));
    add_vertex(mesh, to_float(d * static_cast<double>(radius1)), up);
    add_vertex(mesh, to_float(d * static_cast<double>(radius2)), up);
  }

  // Both windings of every triangle, so the ring shows from either side.
  for (std::uint32_t i = 3; i <= 127; i += 2) {
    // For i = 3 the corners are c = 0, e = 1 and g = 2, and the quadrilateral is divided along the
    // line from 0 to 3.
    const std::uint32_t c = i - 3;
    const std::uint32_t e = i - 2;
    const std::uint32_t g = i - 1;
    add_triangle(mesh, c, e, i);
    add_triangle(mesh, c, i, e);
    add_triangle(mesh, i, g, c);
    add_triangle(mesh, i, c, g);
  }
  add_triangle(mesh, 126, 127, 1);
  add_triangle(mesh, 126, 1, 127);
  add_triangle(mesh, 1, 0, 126);
  add_triangle(mesh, 1, 126, 0);
  return mesh;
}

}  // namespace KestGeometry
