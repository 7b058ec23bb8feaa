#pragma once
// Boards made of boxes for the ECAD merger and the connectivity suggestions.

#include <algorithm>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestPartType.h"
#include "QuorlitexCore/tests/ElementMeshFixture.h"

namespace QuorlitexCoreTest {

using QuorlitexCore::Meta::EcadElementKind;
using QuorlitexCore::Meta::EcadElementMerger;
using QuorlitexCore::Meta::EcadElementRecord;

// Unit box from x along the x axis, one face per side.
inline KestGeometryTest::TestSolid board_box_at(double x) {
  return KestGeometryTest::make_box(KestGeometry::Vec3(x, 0, 0), KestGeometry::Vec3(x + 1, 1, 1),
                                    KestGeometryTest::FaceStyle::Polygons);
}

// Boards of boxes: box i is component i, part i of `types[i]` (else `type`) owned by assembly
// `assemblies[i]`, element i; boxes touching face to face are partners. Each element holds the
// global breps of its faces.
struct BoardBoxes {
  BoardBoxes(const std::vector<KestGeometryTest::TestSolid>& boxes, const std::vector<int>& assemblies,
             KestGeometry::KestPartType type = KestGeometry::KestPartType::Ecad,
             std::vector<KestGeometry::KestPartType> types = {})
      : mesh(KestGeometryTest::make_compact_mesh(boxes)) {
    mesh.reset_part_index_lists();
    elements = elements_by_component(mesh);
    for (std::size_t p = 0; p < mesh.m_parts.size(); ++p) {
      mesh.m_parts[p].type = p < types.size() ? types[p] : type;
      mesh.m_parts[p].import_root = assemblies[p];
    }
    // Board assemblies named "B0", "B1", ...
    int last = 0;
    for (int a : assemblies) last = std::max(last, a);
    while (mesh.m_assemblies.size() <= static_cast<std::size_t>(last)) mesh.m_assemblies.emplace_back();
    for (std::size_t a = 0; a < mesh.m_assemblies.size(); ++a) {
      mesh.m_assemblies[a].set_name("B" + std::to_string(a));
    }
    for (KestGeometry::kest_Face& f : mesh.m_faces) {
      f.attribute = 0;
      elements[static_cast<std::size_t>(f.component)].add_global_brep(f.surface);
    }
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const KestGeometry::KestPart& part = mesh.m_parts[i];
      merger.add_element_record({part.is_ecad()                        ? EcadElementKind::Board
                                 : part.is_ecad_or_ecad_component() ? EcadElementKind::EcadComponent
                                                                    : EcadElementKind::Other,
                                 {}});
    }
  }
  // A net whose copper is the first surface of box `component`.
  void add_net(int component, std::int32_t net_class = -1, std::wstring name = {}) {
    if (name.empty()) name = L"N" + std::to_wstring(eda.nets.size());
    eda.nets.emplace_back(std::move(name), net_class, KestECAD::ComponentSurfaceSet{{component, 0}});
  }
  std::vector<EcadElementKind> kinds() const {
    std::vector<EcadElementKind> out;
    for (const EcadElementRecord& r : merger.element_records()) out.push_back(r.kind);
    return out;
  }

  KestGeometry::KestMesh mesh;
  std::vector<KestElectrics::ConductiveElement> elements;
  KestECAD::EdaMeshData eda;
  QuorlitexCoreTest::QuietObserver observer;
  EcadElementMerger merger{mesh, eda, observer, elements};
};

}  // namespace QuorlitexCoreTest
