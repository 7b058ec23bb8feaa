#pragma once
// Conductive elements over a compact test mesh: one element per solid (component), its
// index written into the faces as the meta-apply driver does, the ray scene built, every
// part a conductor of one body, and an ECAD merger whose records are all Other.
//
//   ElementMesh m({make_box(Vec3(0, 0, 0), Vec3(1, 1, 1)), make_box(...)});
//   PairDistanceMap d = m.distances();

#include <utility>
#include <vector>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "QuorlitexCore/src/Meta/EcadElementMerger.h"
#include "QuorlitexCore/src/Meta/PairDistances.h"
#include "QuorlitexCore/tests/QuietObserver.h"
#include "electrics/src/RayScene/MeshRayScene.h"

namespace QuorlitexCoreTest {

// Writes each face's component index into its element field and makes one element per
// component; components list their own faces.
inline std::vector<KestElectrics::ConductiveElement> elements_by_component(KestGeometry::KestMesh& mesh) {
  std::vector<KestElectrics::ConductiveElement> elements(mesh.m_components.size());
  for (KestGeometry::kest_Face& f : mesh.m_faces) {
    f.partner_key = f.component;
    if (f.component < 0) continue;
    elements[static_cast<std::size_t>(f.component)].faces().insert(f.id);
    mesh.m_components[static_cast<std::size_t>(f.component)].related_ids.insert(f.id);
  }
  return elements;
}

struct ElementMesh {
  explicit ElementMesh(KestGeometry::KestMesh mesh_) : mesh(std::move(mesh_)) {
    elements = elements_by_component(mesh);
    for (KestGeometry::KestPart& p : mesh.m_parts) p.tag = 0;
    conductor_parts.assign(mesh.m_parts.size(), true);
    single_body_parts.assign(mesh.m_parts.size(), true);
    scene.build(mesh, true);
    for (std::size_t i = 0; i < elements.size(); ++i) merger.add_element_record({});
  }
  explicit ElementMesh(const std::vector<KestGeometryTest::TestSolid>& solids)
      : ElementMesh(KestGeometryTest::make_compact_mesh(solids)) {}
  ElementMesh(const ElementMesh&) = delete;
  ElementMesh& operator=(const ElementMesh&) = delete;

  QuorlitexCore::Meta::PairDistanceComputation computation() {
    return {mesh, scene, observer, elements, conductor_parts, single_body_parts, merger};
  }
  QuorlitexCore::Meta::PairDistanceMap distances() {
    return QuorlitexCore::Meta::compute_pair_distances(mesh, scene, observer, elements,
                                                       conductor_parts, single_body_parts, merger);
  }

  KestGeometry::KestMesh mesh;
  KestElectrics::MeshRayScene scene;
  std::vector<KestElectrics::ConductiveElement> elements;
  std::vector<bool> conductor_parts;
  std::vector<bool> single_body_parts;
  KestECAD::EdaMeshData eda;
  QuietObserver observer;
  QuorlitexCore::Meta::EcadElementMerger merger{mesh, eda, observer, elements};
};

}  // namespace QuorlitexCoreTest
