// Marker meshes of the 3D view: sizes, index layout, closure, winding and normals.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/Display/MarkerMeshes.h"

namespace {

using KestGeometry::MarkerMesh;
using Vec3f = KestMath::Vec3Prototype<float>;
using Vec3d = KestMath::Vec3Prototype<double>;

// Builds each marker mesh and compares it with geometry worked out independently in double
// precision. Helpers read triangles out of the flat index list, pair up directed edges to test
// closure, and sum tetrahedra to get a signed volume. One table-driven test applies the general
// checks to the four shapes; the others pin down single vertices, normals and index triples, since
// vertex numbering and triangle order are part of what is expected. Degenerate and extreme sizes
// are tried where a normal or radius could turn into NaN or infinity.
constexpr double kPi = 3.141592653589793;

Vec3d to_double(const Vec3f& v) { return {v.x, v.y, v.z}; }

Vec3d cross3(const Vec3d& a, const Vec3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot3(const Vec3d& a, const Vec3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// t counts triangles, not indices: triangle 62 is read from indices 186 to 188.
std::array<std::uint32_t, 3> triangle(const MarkerMesh& m, std::size_t t) {
  return {m.indices[3 * t], m.indices[3 * t + 1], m.indices[3 * t + 2]};
}

// Each directed edge used once and its reverse used once: a closed, consistently wound
// surface.
bool closed_and_consistent(const MarkerMesh& m) {
  // Keys are ordered pairs, so a->b and b->a are counted apart. Two neighbours wound the same way
  // run their shared edge in opposite directions.
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
  for (std::size_t t = 0; t < m.indices.size() / 3; ++t) {
    const auto tri = triangle(m, t);
    for (int k = 0; k < 3; ++k) ++uses[{tri[k], tri[(k + 1) % 3]}];
  }
  for (const auto& [edge, n] : uses) {
    // A count of 2 means a neighbour is wound the other way or more than two triangles meet at the
    // edge. A missing reverse means an open border.
    if (n != 1) return false;
    const auto back = uses.find({edge.second, edge.first});
    if (back == uses.end() || back->second != 1) return false;
  }
  return true;
}

// Sums the signed tetrahedra from the origin to each triangle, p . (q x r) / 6. The parts outside
// the body cancel only when the surface is closed, so the result means nothing for an open mesh.
double signed_volume(const MarkerMesh& m) {
  double v = 0.0;
  for (std::size_t t = 0; t < m.indices.size() / 3; ++t) {
    const auto tri = triangle(m, t);
    v += dot3(to_double(m.positions[tri[0]]),
              cross3(to_double(m.positions[tri[1]]), to_double(m.positions[tri[2]])));
  }
  return v / 6.0;
}

// A tolerance of 0 asks for exact values. It is used for apexes, centres and fixed normals, while
// points that come from sines and cosines get a small margin.
void expect_near3(const Vec3f& got, const Vec3d& want, double tol, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

struct ShapeCase {
  const char* name;
  std::function<MarkerMesh()> make;
  std::size_t vertices;
  std::size_t triangles;
  bool closed;
  double volume;  // signed volume of the closed meshes (outward winding gives > 0)
};

TEST(MarkerMeshes, SizesIndexRangeClosureAndVolume) {
  // Regular 16-gon pyramid and 32-gon prism of radius 1 and height 2.
  const double cone_volume = 8.0 * std::sin(kPi / 8.0) * 2.0 / 3.0;
  // A regular n-gon of radius 1 has area n/2 * sin(2 pi / n). For 32 sides that is 16 *
  // sin(pi/16), about 3.121, and the height of 2 gives a volume of about 6.243. The cone uses 16
  // sides and a third of base times height, about 2.041.
  const double prism_volume = 16.0 * std::sin(kPi / 16.0) * 2.0;
  // The counts follow from the layouts. Cone: 16 rim vertices, apex and base centre. Cylinder: 2 *
  // 32 and two centres. Half torus: 17 rings of 8 and two end centres, with 16 * 8 * 2 tube and 2
  // * 8 end triangles. Flat ring: 64 * 2 vertices, and 64 * 2 triangles in both windings, which
  // uses each quad's diagonal twice in the same direction and so makes closed false.
  const std::vector<ShapeCase> cases = {
      {"cone", [] { return KestGeometry::make_cone_marker(1.0f, 2.0f); }, 18, 32, true,
       cone_volume},
      {"cylinder", [] { return KestGeometry::make_cylinder_marker(1.0f, 2.0f); }, 66, 128, true,
       prism_volume},
      {"half torus", [] { return KestGeometry::make_half_torus_marker(3.0f, 1.0f, 0.3f); }, 138,
       272, true, 0.0},
      {"flat ring", [] { return KestGeometry::make_flat_ring_marker(1.0f, 2.0f, 0.3f); }, 128,
       256, false, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MarkerMesh m = c.make();
    ASSERT_EQ(m.positions.size(), c.vertices);
    ASSERT_EQ(m.normals.size(), c.vertices);
    ASSERT_EQ(m.indices.size(), 3 * c.triangles);
    std::vector<int> used(c.vertices, 0);
    for (std::uint32_t i : m.indices) {
      // This has to stop the test, because the next line writes at that index.
      ASSERT_LT(i, c.vertices);
      used[i] = 1;
    }
    for (std::size_t v = 0; v < c.vertices; ++v) EXPECT_EQ(used[v], 1) << "vertex " << v;
    for (std::size_t t = 0; t < c.triangles; ++t) {
      const auto tri = triangle(m, t);
      // The closure test does not catch this: a triangle (a, a, b) has the edges a->a, a->b and
      // b->a, which pair up among themselves.
      EXPECT_TRUE(tri[0] != tri[1] && tri[1] != tri[2] && tri[0] != tri[2]) << "triangle " << t;
    }
    for (const Vec3f& n : m.normals) EXPECT_NEAR(to_double(n).length(), 1.0, 1e-6);
    EXPECT_EQ(closed_and_consistent(m), c.closed);
    // A volume of 0 in the table means closure is checked but the volume is not, as for the half
    // torus.
    if (c.closed && c.volume != 0.0) {
      EXPECT_NEAR(signed_volume(m), c.volume, 1e-5);
    }
  }
}

TEST(MarkerMeshes, ConeVerticesAndIndexOrder) {
  const MarkerMesh m = KestGeometry::make_cone_marker(1.0f, 2.0f);
  ASSERT_EQ(m.positions.size(), 18u);
  expect_near3(m.positions[0], {0, 2, 0}, 0, "apex");
  expect_near3(m.normals[0], {0, 1, 0}, 0, "apex normal");
  expect_near3(m.positions[1], {1, 0, 0}, 1e-7, "vertex 1");
  // The side normal is (h cos, r, h sin) divided by the slant length: with r = 1 and h = 2 that is
  // (2, 1, 0) / sqrt(5) at angle 0.
  expect_near3(m.normals[1], {2 / std::sqrt(5.0), 1 / std::sqrt(5.0), 0}, 1e-6, "normal 1");
  // Vertex 5 is a quarter turn on: +z.
  expect_near3(m.positions[5], {0, 0, 1}, 1e-6, "vertex 5");
  expect_near3(m.normals[5], {0, 1 / std::sqrt(5.0), 2 / std::sqrt(5.0)}, 1e-6, "normal 5");
  expect_near3(m.positions[17], {0, 0, 0}, 0, "base centre");
  expect_near3(m.normals[17], {0, -1, 0}, 0, "base normal");

  ASSERT_EQ(m.indices.size(), 96u);
  const std::vector<std::uint32_t> head(m.indices.begin(), m.indices.begin() + 6);
  EXPECT_EQ(head, (std::vector<std::uint32_t>{1, 0, 2, 2, 0, 3}));
  // Indices 45 to 47 are the last side triangle, which wraps from rim vertex 16 back to 1. The
  // first base triangle, around centre 17, follows at 48.
  const std::vector<std::uint32_t> seam(m.indices.begin() + 45, m.indices.begin() + 51);
  EXPECT_EQ(seam, (std::vector<std::uint32_t>{16, 0, 1, 1, 2, 17}));
  const std::vector<std::uint32_t> tail(m.indices.end() - 6, m.indices.end());
  // The last base triangle starts at the centre, unlike the one before it. 17, 16, 1 is a rotation
  // of 16, 1, 17, so the winding is the same.
  EXPECT_EQ(tail, (std::vector<std::uint32_t>{15, 16, 17, 17, 16, 1}));
}

TEST(MarkerMeshes, ConeSidesFacingOutwardAgreeWithVertexNormals) {
  // Flat cone and a needle: the side normals follow the slope.
  const std::vector<std::pair<float, float>> sizes = {{1.0f, 2.0f}, {3.0f, 0.5f}, {0.2f, 5.0f}};
  for (const auto& [r, h] : sizes) {
    SCOPED_TRACE(r);
    const MarkerMesh m = KestGeometry::make_cone_marker(r, h);
    for (std::size_t t = 0; t < 16; ++t) {
      const auto tri = triangle(m, t);
      const Vec3d a = to_double(m.positions[tri[0]]);
      // The cross product follows the winding, so a positive dot product with a vertex normal
      // means the side faces outward. Only the rim corners tri[0] and tri[2] are compared; tri[1]
      // is the apex, whose normal points along the axis.
      const Vec3d face = cross3(to_double(m.positions[tri[1]]) - a, to_double(m.positions[tri[2]]) - a);
      EXPECT_GT(dot3(face, to_double(m.normals[tri[0]])), 0.0) << "side " << t;
      EXPECT_GT(dot3(face, to_double(m.normals[tri[2]])), 0.0) << "side " << t;
    }
  }
  // Sizes whose squares leave the float range still give the normals of the formula.
  struct Extreme {
    float r;
    float h;
    Vec3d normal1;  // vertex 1, angle 0
    Vec3d normal5;  // vertex 5, a quarter turn
  };
  const double r5 = 1 / std::sqrt(5.0);
  const double r2 = 1 / std::sqrt(2.0);
  // 1e20 squared is 1e40, above the float maximum of about 3.4e38, and 1e-25 squared underflows to
  // 0. The normals depend only on the ratio of height to radius, 1 and 2 here.
  const std::vector<Extreme> extremes = {
      {1e20f, 1e20f, {r2, r2, 0}, {0, r2, r2}},
      {1e-25f, 2e-25f, {2 * r5, r5, 0}, {0, r5, 2 * r5}},
  };
  for (const auto& x : extremes) {
    SCOPED_TRACE(std::to_string(x.r) + " " + std::to_string(x.h));
    const MarkerMesh m = KestGeometry::make_cone_marker(x.r, x.h);
    expect_near3(m.normals[1], x.normal1, 1e-6, "normal 1");
    expect_near3(m.normals[5], x.normal5, 1e-6, "normal 5");
  }
  // Zero radius and height: no NaN normals reach the view.
  const MarkerMesh point = KestGeometry::make_cone_marker(0.0f, 0.0f);
  // Dividing by a slant length of 0 would give NaN, which EXPECT_NEAR rejects. Only the unit
  // length is required, not a direction.
  for (const Vec3f& n : point.normals) EXPECT_NEAR(to_double(n).length(), 1.0, 1e-6);
}

TEST(MarkerMeshes, CylinderVerticesAndIndexOrder) {
  const MarkerMesh m = KestGeometry::make_cylinder_marker(2.0f, 4.0f);
  // The cylinder is centred on the origin, so height 4 spans y from -2 to 2. Even vertices lie on
  // the top rim, and the odd one after each lies below it.
  expect_near3(m.positions[0], {2, 2, 0}, 1e-7, "vertex 0");
  expect_near3(m.positions[1], {2, -2, 0}, 1e-7, "vertex 1");
  expect_near3(m.normals[1], {1, 0, 0}, 1e-7, "normal 1");
  // i = 8 is a quarter turn: +z.
  expect_near3(m.positions[16], {0, 2, 2}, 1e-6, "vertex 16");
  expect_near3(m.normals[17], {0, 0, 1}, 1e-6, "normal 17");
  expect_near3(m.positions[64], {0, 2, 0}, 0, "top centre");
  expect_near3(m.normals[64], {0, 1, 0}, 0, "top normal");
  expect_near3(m.positions[65], {0, -2, 0}, 0, "bottom centre");
  expect_near3(m.normals[65], {0, -1, 0}, 0, "bottom normal");

  ASSERT_EQ(m.indices.size(), 384u);
  const auto first = triangle(m, 0);
  EXPECT_EQ(first, (std::array<std::uint32_t, 3>{0, 2, 1}));
  EXPECT_EQ(triangle(m, 1), (std::array<std::uint32_t, 3>{1, 2, 3}));
  // The last side quad joins the pair 62, 63 to the pair 0, 1, so the seam shares vertices instead
  // of repeating them.
  EXPECT_EQ(triangle(m, 62), (std::array<std::uint32_t, 3>{62, 0, 63}));
  EXPECT_EQ(triangle(m, 63), (std::array<std::uint32_t, 3>{63, 0, 1}));
  // The caps alternate, top then bottom, and run round their rims in opposite directions because
  // they face opposite ways.
  EXPECT_EQ(triangle(m, 64), (std::array<std::uint32_t, 3>{64, 2, 0}));
  EXPECT_EQ(triangle(m, 65), (std::array<std::uint32_t, 3>{65, 1, 3}));
  EXPECT_EQ(triangle(m, 126), (std::array<std::uint32_t, 3>{64, 0, 62}));
  EXPECT_EQ(triangle(m, 127), (std::array<std::uint32_t, 3>{65, 63, 1}));
}

struct TorusCase {
  float r1;
  float r2;
  float angle;
};

TEST(MarkerMeshes, HalfTorusTubeLiesOnTheTorusWithOutwardNormals) {
  const std::vector<TorusCase> cases = {
      {3.0f, 1.0f, 0.0f}, {3.0f, 1.0f, 1.2f}, {1.0f, 3.0f, 0.0f}, {1.0f, 3.0f, -2.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.r1) + " " + std::to_string(c.r2) + " " + std::to_string(c.angle));
    const MarkerMesh m = KestGeometry::make_half_torus_marker(c.r1, c.r2, c.angle);
    // f is the radius of the circle the tube's centre follows and g the radius of the tube: r1 = 3
    // and r2 = 1 give f = 2 and g = 1. Swapping the radii keeps both, hence the absolute value.
    const double f = (c.r1 + c.r2) / 2.0;
    const double g = std::fabs(c.r1 - c.r2) / 2.0;
    // The tube's centre circle lies in the plane normal to ex = R(1, 0, 0).
    const Vec3d ex{std::cos(c.angle), 0.0, -std::sin(c.angle)};
    for (std::size_t v = 0; v < 136; ++v) {
      const Vec3d p = to_double(m.positions[v]);
      // Dropping the ex part and scaling to length f gives the nearest point of the centre circle.
      // The length is never 0 here, since in-plane distances run from f - g = 1 to f + g = 3.
      const Vec3d in_plane = p - ex * dot3(p, ex);
      const Vec3d centre = in_plane * (f / in_plane.length());
      const Vec3d off = p - centre;
      ASSERT_NEAR(off.length(), g, 1e-5) << "vertex " << v;
      const Vec3d n = to_double(m.normals[v]);
      // off has length g, so for a unit normal the quotient is the cosine of the angle between
      // them. 1 means the normal points straight out of the tube.
      EXPECT_NEAR(dot3(n, off) / g, 1.0, 1e-5) << "vertex " << v;
    }
    // Ring 0 starts at R(0, 0, -1) scaled by r1 (phi = 0) and reaches r2 at phi = pi.
    const Vec3d start{-std::sin(c.angle), 0.0, -std::cos(c.angle)};
    expect_near3(m.positions[0], start * c.r1, 1e-5, "vertex 0");
    // A ring has 8 vertices, so vertex k sits at phi = k * pi / 4: 2 is a quarter turn, 4 half a
    // turn and 6 three quarters.
    expect_near3(m.positions[4], start * c.r2, 1e-5, "vertex 4");
    // A quarter turn round the tube (phi = pi/2) moves along +ex by the signed tube radius,
    // and the normal follows that offset: towards -ex when r1 < r2.
    const double g_signed = (c.r1 - c.r2) / 2.0;
    expect_near3(m.positions[2], start * f + ex * g_signed, 1e-5, "vertex 2");
    expect_near3(m.normals[2], ex * (g_signed > 0 ? 1.0 : -1.0), 1e-6, "normal 2");
    expect_near3(m.positions[6], start * f - ex * g_signed, 1e-5, "vertex 6");
    expect_near3(m.positions[136], start * f, 1e-5, "end 136");
    // The last ring ends half a turn from the first, so its centre is the first centre negated.
    expect_near3(m.positions[137], start * -f, 1e-5, "end 137");
    expect_near3(m.normals[136], {0, -1, 0}, 0, "end normal 136");
    expect_near3(m.normals[137], {0, -1, 0}, 0, "end normal 137");
    // The tube passes over the top: ring 8 at R(0, 1, 0) = (0, 1, 0).
    expect_near3(m.positions[64], {0, c.r1, 0}, 1e-5, "vertex 64");
  }
}

TEST(MarkerMeshes, HalfTorusIndexOrder) {
  const MarkerMesh m = KestGeometry::make_half_torus_marker(3.0f, 1.0f, 0.0f);
  // Each tube quad joins vertex k of a ring to vertex k of the next ring, 8 further on. Triangles
  // 14 and 15 close the ring from 7 back to 0, and 16 starts the second band.
  EXPECT_EQ(triangle(m, 0), (std::array<std::uint32_t, 3>{0, 8, 1}));
  EXPECT_EQ(triangle(m, 1), (std::array<std::uint32_t, 3>{8, 9, 1}));
  EXPECT_EQ(triangle(m, 14), (std::array<std::uint32_t, 3>{7, 15, 0}));
  EXPECT_EQ(triangle(m, 15), (std::array<std::uint32_t, 3>{15, 8, 0}));
  EXPECT_EQ(triangle(m, 16), (std::array<std::uint32_t, 3>{8, 16, 9}));
  // The 16 bands of 16 triangles end at 255. End triangles then alternate between centre 136 on
  // ring 0 and centre 137 on the last ring, vertices 128 to 135, with opposite rotation.
  EXPECT_EQ(triangle(m, 256), (std::array<std::uint32_t, 3>{136, 0, 1}));
  EXPECT_EQ(triangle(m, 257), (std::array<std::uint32_t, 3>{137, 129, 128}));
  EXPECT_EQ(triangle(m, 270), (std::array<std::uint32_t, 3>{136, 7, 0}));
  EXPECT_EQ(triangle(m, 271), (std::array<std::uint32_t, 3>{137, 128, 135}));
}

// Equal radii make the tube radius 0, so a normal taken by normalising the offset from the centre
// circle would be 0 / 0.
TEST(MarkerMeshes, HalfTorusWithEqualRadiiHasNoNaNNormals) {
  const MarkerMesh m = KestGeometry::make_half_torus_marker(2.0f, 2.0f, 0.7f);
  for (std::size_t v = 0; v < m.normals.size(); ++v) {
    EXPECT_NEAR(to_double(m.normals[v]).length(), 1.0, 1e-6) << "vertex " << v;
  }
  // Every tube vertex collapses onto the centre circle of radius 2.
  for (std::size_t v = 0; v < 136; ++v) EXPECT_NEAR(to_double(m.positions[v]).length(), 2.0, 1e-5);

  // Radii near the float limit: their sum does not fit a float, the centre radius does.
  const float big = 3e38f;
  // 3e38 + 3e38 is 6e38, which is infinite as a float, while half of it fits.
  const MarkerMesh huge = KestGeometry::make_half_torus_marker(big, big, 0.0f);
  for (std::size_t v = 0; v < huge.positions.size(); ++v) {
    const Vec3f& p = huge.positions[v];
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << "vertex " << v;
  }
  EXPECT_EQ(huge.positions[136].z, -big);
  EXPECT_EQ(huge.positions[137].z, big);
}

TEST(MarkerMeshes, FlatRingPositionsNormalsAndBothWindings) {
  const std::vector<float> angles = {0.0f, 1.5707964f, -0.8f};
  for (float angle : angles) {
    SCOPED_TRACE(angle);
    const MarkerMesh m = KestGeometry::make_flat_ring_marker(1.0f, 2.0f, angle);
    // Vertex 0 is R(0, 1, 0) scaled by r1, vertex 1 by r2; i = 16 is R(0, 0, 1).
    const Vec3d d0{-std::sin(angle), std::cos(angle), 0.0};
    expect_near3(m.positions[0], d0, 1e-6, "vertex 0");
    expect_near3(m.positions[1], d0 * 2.0, 1e-6, "vertex 1");
    expect_near3(m.positions[32], {0, 0, 1}, 1e-6, "vertex 32");
    expect_near3(m.positions[33], {0, 0, 2}, 1e-6, "vertex 33");
    for (const Vec3f& n : m.normals) expect_near3(n, {0, 1, 0}, 0, "normal");

    // Triangles come in pairs of opposite windings and together cover the 64-gon annulus
    // twice without overlap.
    double area = 0.0;
    // Steps over one triangle of each pair. The cross product's length has no sign, so adding both
    // windings would double the area.
    for (std::size_t t = 0; t < 256; t += 2) {
      const auto a = triangle(m, t);
      const auto b = triangle(m, t + 1);
      EXPECT_EQ(a[0], b[0]) << "triangle " << t;
      EXPECT_EQ(a[1], b[2]) << "triangle " << t;
      EXPECT_EQ(a[2], b[1]) << "triangle " << t;
      const Vec3d p = to_double(m.positions[a[0]]);
      area += cross3(to_double(m.positions[a[1]]) - p, to_double(m.positions[a[2]]) - p).length() / 2;
    }
    // A 64-gon of radius r has area 32 * sin(pi/32) * r * r. The outer one less the inner one
    // leaves the factor 4 - 1, about 9.41 in all.
    EXPECT_NEAR(area, 32.0 * std::sin(kPi / 32.0) * (4.0 - 1.0), 1e-4);
  }
  const MarkerMesh m = KestGeometry::make_flat_ring_marker(1.0f, 2.0f, 0.0f);
  EXPECT_EQ(triangle(m, 0), (std::array<std::uint32_t, 3>{0, 1, 3}));
  EXPECT_EQ(triangle(m, 1), (std::array<std::uint32_t, 3>{0, 3, 1}));
  EXPECT_EQ(triangle(m, 2), (std::array<std::uint32_t, 3>{3, 2, 0}));
  EXPECT_EQ(triangle(m, 3), (std::array<std::uint32_t, 3>{3, 0, 2}));
  // The last quad joins 126 and 127 to 0 and 1, closing the ring on its first vertices.
  EXPECT_EQ(triangle(m, 252), (std::array<std::uint32_t, 3>{126, 127, 1}));
  EXPECT_EQ(triangle(m, 253), (std::array<std::uint32_t, 3>{126, 1, 127}));
  EXPECT_EQ(triangle(m, 254), (std::array<std::uint32_t, 3>{1, 0, 126}));
  EXPECT_EQ(triangle(m, 255), (std::array<std::uint32_t, 3>{1, 126, 0}));
}

}  // namespace
