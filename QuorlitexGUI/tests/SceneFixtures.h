#pragma once
// Sessions for the scene renderer tests: a unit cube part placed twice (CTI -1) and a full
// cylinder part (CTI 0), with part meshes, placements, global surface ids and one root
// assembly.

#include <memory>
#include <string>

#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"

namespace quorlitex::testing {

inline KestMath::Matrix4x4 translation(double x, double y, double z) {
  KestMath::Matrix4x4 m;
  m(0, 3) = x;
  m(1, 3) = y;
  m(2, 3) = z;
  return m;
}

// Adds a part built from `body` with the CTI value `cti` and one component per placement.
inline int add_scene_part(KestGeometry::KestMesh& mesh, const KestGeometryTest::TestSolid& body,
                          const std::string& name, int cti,
                          const std::vector<KestMath::Matrix4x4>& placements) {
  const int part = KestGeometryTest::add_test_part(mesh, body, name, placements.front());
  mesh.m_parts[std::size_t(part)].tag = cti;
  for (std::size_t i = 1; i < placements.size(); ++i) {
    const int c = static_cast<int>(mesh.m_components.size());
    KestGeometry::KestComponent& component = mesh.m_components.emplace_back();
    component.part_index = part;
    component.transformation = placements[i];
    mesh.m_parts[std::size_t(part)].component_indices.push_back(c);
  }
  return part;
}

// Global surface ids, component by component, and the root assembly holding every component.
inline void finish_scene_mesh(KestGeometry::KestMesh& mesh, const KestMath::Matrix4x4& root) {
  mesh.m_global_surfaces.clear();
  KestGeometry::KestAssembly& assembly = mesh.m_assemblies.emplace_back();
  assembly.set_index(0);
  assembly.set_root(true);
  assembly.set_transformation(root);
  for (std::size_t c = 0; c < mesh.m_components.size(); ++c) {
    KestGeometry::KestComponent& component = mesh.m_components[c];
    component.parent_assembly = 0;
    assembly.add_child(int(c), false);
    assembly.insert_component_index(int(c));
    assembly.insert_part_index(component.part_index);
    const auto& part = mesh.m_parts[std::size_t(component.part_index)];
    component.surface_ids.clear();
    for (std::size_t s = 0; s < part.mesh.m_surfaces.size(); ++s) {
      component.surface_ids.push_back(static_cast<int>(mesh.m_global_surfaces.size()));
      mesh.m_global_surfaces.emplace_back(int(c), int(s));
    }
  }
  mesh.set_current_state(2);
}

// Cubes [0,1]^3 at x = 0 and x = 2, the cylinder (radius 0.5, height 1, 16 facets) at x = 4.
inline std::unique_ptr<QuorlitexCore::ActiveSession> make_cubes_and_cylinder(
    const KestMath::Matrix4x4& root = {}) {
  auto session = QuorlitexCore::create_session();
  KestGeometry::KestMesh& mesh = session->m_model;
  using KestGeometryTest::FaceStyle;
  add_scene_part(mesh, KestGeometryTest::make_cube(1.0, FaceStyle::Polygons), "cube", -1,
                 {translation(0, 0, 0), translation(2, 0, 0)});
  add_scene_part(mesh, KestGeometryTest::make_cylinder(0.5, 1.0, 16, FaceStyle::Polygons),
                 "cylinder", 0, {translation(4.5, 0.5, 0)});
  finish_scene_mesh(mesh, root);
  return std::make_unique<QuorlitexCore::ActiveSession>(std::move(session), nullptr);
}

}  // namespace quorlitex::testing
