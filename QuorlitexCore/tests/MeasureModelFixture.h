#pragma once
// A session mesh for the measuring tests: test solids as parts placed by components, every
// surface of a placed part registered as a global B-rep.

#include <utility>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace QuorlitexCoreTest {

inline KestMath::Transformation measure_translation(double x, double y, double z) {
  KestMath::Transformation t;
  t(0, 3) = x;
  t(1, 3) = y;
  t(2, 3) = z;
  return t;
}

struct MeasureModel {
  KestGeometry::KestMesh mesh{-1};

  // A new part from `body` with one component; returns the component index.
  int add(const KestGeometryTest::TestSolid& body, const KestMath::Transformation& placement = {}) {
    const int part = KestGeometryTest::add_test_part(mesh, body, body.name, placement);
    const int component = static_cast<int>(mesh.m_components.size()) - 1;
    register_breps(part, component);
    return component;
  }

  // Another component placing an existing part.
  int place_again(int part, const KestMath::Transformation& placement) {
    const int component = static_cast<int>(mesh.m_components.size());
    KestGeometry::KestComponent& c = mesh.m_components.emplace_back();
    c.part_index = part;
    c.transformation = placement;
    mesh.m_parts[static_cast<std::size_t>(part)].component_indices.push_back(component);
    register_breps(part, component);
    return component;
  }

  // The global B-rep of surface `surface` of the component's part.
  int brep(int component, int surface) const {
    return mesh.m_components[static_cast<std::size_t>(component)].surface_ids[static_cast<std::size_t>(surface)];
  }

 private:
  void register_breps(int part, int component) {
    const auto count = mesh.m_parts[static_cast<std::size_t>(part)].mesh.m_surfaces.size();
    for (std::size_t s = 0; s < count; ++s) {
      mesh.m_components[static_cast<std::size_t>(component)].surface_ids.push_back(
          static_cast<int>(mesh.m_global_surfaces.size()));
      mesh.m_global_surfaces.emplace_back(component, static_cast<int>(s));
    }
  }
};

}  // namespace QuorlitexCoreTest
