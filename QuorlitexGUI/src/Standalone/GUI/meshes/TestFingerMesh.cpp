#include "QuorlitexGUI/src/Standalone/GUI/meshes/TestFingerMesh.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quorlitex {

namespace {

using Vec3 = KestMath::Vec3Prototype<double>;

struct Ring {
  int first;  // index of its first vertex
  int count;
};

constexpr double kPi = 3.14159265358979323846;

// Triangles between two rings about the x axis, both starting at angle 0; outward orientation
// is fixed afterwards.
void zip(const Ring& a, const Ring& b, std::vector<std::array<int, 3>>& out) {
  int i = 0, j = 0;
  while (i < a.count || j < b.count) {
    const double next_a = double(i + 1) / a.count, next_b = double(j + 1) / b.count;
    const int ai = a.first + i % a.count, bj = b.first + j % b.count;
    if (j >= b.count || (i < a.count && next_a <= next_b)) {
      out.push_back({ai, a.first + (i + 1) % a.count, bj});
      ++i;
    } else {
      out.push_back({ai, b.first + (j + 1) % b.count, bj});
      ++j;
    }
  }
}

// The wedge of the tip: flanks at 18.5 degrees to the axis, rounded by a cylinder of radius 2
// about the line x = 2, z = 0.
double wedge_half_width(double x) {
  if (x < 1.36539) return std::sqrt(std::max(0.0, 4.0 - (x - 2.0) * (x - 2.0)));
  return (1.36539 + 0.317305 * x) / 0.948324;
}

KestGeometry::AnalyticalSurfaceData surface(int index, KestGeometry::SurfaceType type, Vec3 origin, Vec3 axis,
                                            double parameter) {
  KestGeometry::AnalyticalSurfaceData s;
  s.type = type;
  s.origin = origin;
  s.axis = axis;
  s.radius = parameter;
  s.second_radius = 0.0;
  s.reversed = true;
  s.index = index;
  s.attribute = 0;
  return s;
}

}  // namespace

TestFingerMesh build_test_finger_mesh() {
  TestFingerMesh m;
  std::vector<Ring> rings;
  const auto add_ring = [&](int count, double x, double radius) {
    rings.push_back({static_cast<int>(m.vertices.size()), count});
    for (int k = 0; k < count; ++k) {
      const double phi = 2.0 * kPi * k / count;
      m.vertices.emplace_back(x, radius * std::sin(phi), radius * std::cos(phi));
    }
  };
  // Body and shank: 18 segments; the shank cone (half-angle 7 degrees) touches the tip sphere
  // (centre (4, 0, 0), radius 4) at x = 3.513.
  const double tan7 = std::tan(7.0 * kPi / 180.0);
  const double cone_start = 4.0 - 4.0 * std::sin(7.0 * kPi / 180.0), cone_end = 20.044;
  add_ring(18, 26.5, 6.0);
  add_ring(18, cone_end, 6.0);
  for (int k = 1; k <= 3; ++k) {
    const double x = cone_end - (cone_end - cone_start) * k / 4.0;
    add_ring(18, x, 6.0 - (cone_end - x) * tan7);
  }
  // Tip sphere: rings at polar angles from the tip, then the tip itself.
  const int tip_counts[] = {36, 24, 24, 12};
  const double tip_angles[] = {83.0, 62.0, 41.0, 20.0};
  for (int k = 0; k < 4; ++k) {
    const double t = tip_angles[k] * kPi / 180.0;
    add_ring(tip_counts[k], 4.0 - 4.0 * std::cos(t), 4.0 * std::sin(t));
  }
  const int tip = static_cast<int>(m.vertices.size());
  m.vertices.emplace_back(0.0, 0.0, 0.0);

  std::vector<std::array<int, 3>> end_face, body, cone, cap;
  for (int k = 1; k + 1 < 18; ++k) end_face.push_back({0, k, k + 1});
  zip(rings[0], rings[1], body);
  for (int r = 1; r <= 4; ++r) zip(rings[static_cast<std::size_t>(r)], rings[static_cast<std::size_t>(r) + 1], cone);
  for (int r = 5; r <= 7; ++r) zip(rings[static_cast<std::size_t>(r)], rings[static_cast<std::size_t>(r) + 1], cap);
  for (int k = 0; k < 12; ++k) cap.push_back({rings[8].first + k, rings[8].first + (k + 1) % 12, tip});

  // Outward: the surface of revolution is convex, so every triangle faces away from a point on
  // the axis inside it.
  const Vec3 inside(13.0, 0.0, 0.0);
  const auto centroid = [&](const std::array<int, 3>& t) {
    const Vec3 s = m.vertices[static_cast<std::size_t>(t[0])] + m.vertices[static_cast<std::size_t>(t[1])] +
                   m.vertices[static_cast<std::size_t>(t[2])];
    return Vec3(s.x / 3.0, s.y / 3.0, s.z / 3.0);
  };
  for (auto* group : {&end_face, &body, &cone, &cap})
    for (auto& t : *group) {
      const Vec3& a = m.vertices[static_cast<std::size_t>(t[0])];
      const Vec3 n = Vec3::cross(m.vertices[static_cast<std::size_t>(t[1])] - a,
                                 m.vertices[static_cast<std::size_t>(t[2])] - a);
      const Vec3 d = centroid(t) - inside;
      if (n.x * d.x + n.y * d.y + n.z * d.z < 0.0) std::swap(t[1], t[2]);
    }

  // The tip cap's triangles by surface: the 26 nearest the tip on the edge cylinder, of the
  // rest the 34 most across the wedge on the flanks, the others on the sphere halves; each
  // pair split by the sign of z or y.
  std::vector<std::vector<std::array<int, 3>>> groups(9);
  groups[2] = cone;
  groups[6] = end_face;
  groups[7] = body;
  const auto take = [&](std::vector<std::array<int, 3>>& from, std::size_t count, auto key) {
    std::stable_sort(from.begin(), from.end(), [&](const auto& p, const auto& q) { return key(p) < key(q); });
    std::vector<std::array<int, 3>> taken(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(count));
    from.erase(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(count));
    return taken;
  };
  const auto split = [&](std::vector<std::array<int, 3>> list, int low, int high, auto key) {
    auto lower = take(list, list.size() / 2, key);
    groups[static_cast<std::size_t>(low)] = std::move(lower);
    groups[static_cast<std::size_t>(high)] = std::move(list);
  };
  auto edge = take(cap, 26, [&](const auto& t) { return centroid(t).x; });
  auto flanks = take(cap, 34, [&](const auto& t) {
    const Vec3 c = centroid(t);
    return -std::abs(c.z) / (std::abs(c.y) + std::abs(c.z));
  });
  split(std::move(edge), 0, 1, [&](const auto& t) { return centroid(t).z; });
  split(std::move(flanks), 3, 5, [&](const auto& t) { return centroid(t).z; });
  split(std::move(cap), 4, 8, [&](const auto& t) { return centroid(t).y; });
  for (int s = 0; s < 9; ++s)
    for (const auto& t : groups[static_cast<std::size_t>(s)]) {
      m.triangles.push_back(t);
      m.triangle_surfaces.push_back(s);
    }

  // Cut the wedge: every point is moved in z onto the flanks or the rounded edge where it lies
  // beyond them.
  for (auto& v : m.vertices) {
    const double w = wedge_half_width(v.x);
    v.z = std::clamp(v.z, -w, w);
  }

  using KestGeometry::Cone;
  using KestGeometry::Cylinder;
  using KestGeometry::Plane;
  using KestGeometry::Sphere;
  m.surfaces = {
      surface(0, Cylinder, {2, -6.01478, 0}, {0, 1, 0}, 2.0),
      surface(1, Cylinder, {2, 6.01478, 0}, {0, -1, 0}, 2.0),
      surface(2, Cone, {12, 0, 0}, {1, 0, 0}, 0.122173),
      surface(3, Plane, {1.36539, -6.01478, -1.89665}, {-0.317305, 0, -0.948324}, 0.0),
      surface(4, Sphere, {4, 0, 0}, {0, 0, 0}, 4.0),
      surface(5, Plane, {19.0814, 6.01478, 7.82435}, {-0.317305, 0, 0.948324}, 0.0),
      surface(6, Plane, {26.5, 0, -3}, {1, 0, 0}, 0.0),
      surface(7, Cylinder, {23.2686, 0, 0}, {1, 0, 0}, 6.0),
      surface(8, Sphere, {4, 0, 0}, {0, 0, 0}, 4.0),
  };
  return m;
}

}  // namespace quorlitex
