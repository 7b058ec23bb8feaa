#pragma once
// Sessions whose model went through the combined mesh build steps (pre-processing, assembly
// of the combined mesh, finishing; no contact detection): parts of test solids with material
// values, ECAD nets on their surfaces and any number of placed instances.
//
//   // A conductive cube placed twice, 5 apart.
//   auto session = combined_session({{make_cube(1.0, FaceStyle::Polygons), 0, {}, {},
//                                     {Vec3(0, 0, 0), Vec3(5, 0, 0)}}});

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/CombinedMeshBuild.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPartType.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/Session/Session.h"

namespace QuorlitexCoreTest {

struct TestPart {
  KestGeometryTest::TestSolid body;
  int value = 0;                      // the part's material value
  std::map<int, int> surface_values;  // local surface -> its own value
  std::map<int, int> surface_nets;    // local surface -> ECAD net index
  std::vector<KestGeometry::Vec3> offsets = {KestGeometry::Vec3(0, 0, 0)};  // one component each
  KestGeometry::KestPartType type = KestGeometry::KestPartType::Default;    // set after the build
};

inline KestMath::Transformation translation(const KestGeometry::Vec3& d) {
  return KestMath::Transformation(1, 0, 0, d.x, 0, 1, 0, d.y, 0, 0, 1, d.z, 0, 0, 0, 1);
}

// Two solids as one body of one part (two shells).
inline KestGeometryTest::TestSolid joined(const KestGeometryTest::TestSolid& a,
                                          const KestGeometryTest::TestSolid& b) {
  KestGeometryTest::TestSolid out = a;
  const int points = static_cast<int>(a.points.size());
  const int surfaces = static_cast<int>(a.surfaces.size());
  out.points.insert(out.points.end(), b.points.begin(), b.points.end());
  out.surfaces.insert(out.surfaces.end(), b.surfaces.begin(), b.surfaces.end());
  for (KestGeometryTest::TestFace f : b.faces) {
    for (int& v : f.loop) v += points;
    f.surface += surfaces;
    out.faces.push_back(f);
  }
  KestGeometryTest::number_surfaces(out);
  return out;
}

// The parts placed, values applied as an import applies them, the mesh in state 2.
inline void add_test_parts(KestGeometry::KestMesh& mesh, const std::vector<TestPart>& parts) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const TestPart& spec = parts[i];
    KestGeometryTest::TestSolid body = spec.body;
    KestGeometryTest::number_surfaces(body);
    const int p = KestGeometryTest::add_test_part(mesh, body, "part" + std::to_string(i),
                                                  translation(spec.offsets.front()));
    KestGeometry::KestPart& part = mesh.m_parts[static_cast<std::size_t>(p)];
    part.tag = spec.value;
    part.mesh.m_state = 2;
    for (const auto& [k, v] : spec.surface_values)
      part.mesh.m_surfaces[static_cast<std::size_t>(k)].attribute = v;
    for (const auto& [k, n] : spec.surface_nets)
      part.mesh.m_surfaces[static_cast<std::size_t>(k)].net = n;
    for (std::size_t o = 1; o < spec.offsets.size(); ++o) {
      KestGeometry::KestComponent& c = mesh.m_components.emplace_back();
      c.part_index = p;
      c.transformation = translation(spec.offsets[o]);
    }
  }
  mesh.reset_part_index_lists();
  mesh.apply_surface_attributes();
  mesh.set_current_state(2);
}

// Pre-processing, combined mesh and the finishing steps; the mesh ends in state 3.
inline void build_combined(KestGeometry::KestMesh& mesh) {
  const auto prepared = KestGeometry::preprocess_parts(mesh, nullptr);
  KestGeometry::DequeMesh combined;
  if (!prepared || !KestGeometry::assemble_combined_mesh(mesh, *prepared, combined) ||
      KestGeometry::finish_combined_mesh(mesh, combined, nullptr) != 0) {
    throw std::runtime_error("combined mesh build failed");
  }
}

// A session over the parts in state 3, its ray scene over the combined mesh.
inline std::unique_ptr<QuorlitexCore::Session> combined_session(
    const std::vector<TestPart>& parts) {
  std::unique_ptr<QuorlitexCore::Session> session = QuorlitexCore::create_session();
  KestGeometry::KestMesh& mesh = session->m_model;
  add_test_parts(mesh, parts);
  build_combined(mesh);
  for (std::size_t i = 0; i < parts.size(); ++i) mesh.m_parts[i].type = parts[i].type;
  session->m_ray_scene.build(mesh, true);
  return session;
}

}  // namespace QuorlitexCoreTest
