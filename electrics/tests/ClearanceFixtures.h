#pragma once
// A model for the clearance tests: two conductive cubes (parts 0 and 1), a board-derived
// plate (part 2, ECAD kind 5) and a board component (part 3, ECAD Component) of one ECAD
// group, as separate solids of one compact mesh.

#include <utility>
#include <vector>

#include "KestGeometry/tests/support/CompactFixtures.h"

namespace ClearanceTest {

inline constexpr int kEcadGroup = 7;

inline KestGeometry::KestMesh board_model(int group = kEcadGroup) {
  using KestGeometry::Vec3;
  using KestGeometryTest::make_box;
  KestGeometry::KestMesh mesh = KestGeometryTest::make_compact_mesh(
      {make_box(Vec3(0, 0, 2), Vec3(1, 1, 3)), make_box(Vec3(3, 0, 2), Vec3(4, 1, 3)),
       make_box(Vec3(-1, -1, 0), Vec3(10, 10, 1)), make_box(Vec3(6, 6, 1.5), Vec3(7, 7, 2.5))});
  mesh.m_parts[2].type = KestGeometry::KestPartType::Ecad;
  mesh.m_parts[2].tag = group;
  mesh.m_parts[3].type = KestGeometry::KestPartType::EcadComponent;
  mesh.m_parts[3].tag = group;
  return mesh;
}

// Face indices of one part, in index order.
inline std::vector<int> faces_of_part(const KestGeometry::KestMesh& mesh, int part) {
  std::vector<int> faces;
  for (const auto& f : mesh.m_faces) {
    if (f.part == part) faces.push_back(f.id);
  }
  return faces;
}

// An L-shaped prism along y: the section (0,0) (2,0) (2,1) (1,1) (1,2) (0,2) in x-z, one
// polygon per side. Its edge at x = 1, z = 1 is concave.
inline KestGeometryTest::TestSolid l_prism() {
  using KestGeometry::Vec3;
  KestGeometryTest::TestSolid body;
  const std::vector<std::pair<double, double>> section = {{0, 0}, {2, 0}, {2, 1},
                                                          {1, 1}, {1, 2}, {0, 2}};
  for (const double y : {0.0, 1.0})
    for (const auto& [x, z] : section) body.points.emplace_back(x, y, z);
  const auto add = [&](std::vector<int> loop) {
    const Vec3 n = KestGeometryTest::newell_normal(body.points, loop);
    body.faces.push_back({loop, int(body.surfaces.size())});
    body.surfaces.push_back(KestGeometryTest::plane_through(body.points[std::size_t(loop[0])], n));
  };
  add({0, 1, 2, 3, 4, 5});
  add({11, 10, 9, 8, 7, 6});
  for (int i = 0; i < 6; ++i) add({i, i + 6, (i + 1) % 6 + 6, (i + 1) % 6});
  KestGeometryTest::number_surfaces(body);
  return body;
}

}  // namespace ClearanceTest
