#pragma once
// A hand-built session mesh for the net tests: parts with a CTI value, a type and an
// editable mesh of loose faces; components with a name, combined-mesh faces and global
// B-reps; and one model-wide conductive element per component holding its faces and B-reps.

#include <optional>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Entities/DomainElectricNets.h"

namespace NetTest {

using KestElectrics::ConductiveElement;
using KestElectrics::ConductiveElementList;
using KestGeometry::KestPartType;

struct NetMesh {
  KestGeometry::KestMesh mesh{0};
  // Reserved once: nets refer to the entries.
  std::vector<ConductiveElement> elements;

  NetMesh() { elements.reserve(64); }

  // `face_attributes`: one loose face of the editable mesh per entry (two or more loose faces
  // make the part not a single connected body).
  int add_part(const std::string& name, int cti, KestPartType type = KestPartType::Default,
               const std::vector<int>& face_attributes = {}, int surfaces = 1) {
    const int index = int(mesh.m_parts.size());
    KestGeometry::KestPart& part = mesh.m_parts.emplace_back();
    part.id = index;
    part.name = name;
    part.tag = cti;
    part.type = type;
    for (int s = 0; s < surfaces; ++s) part.mesh.m_surfaces.emplace_back();
    for (int attribute : face_attributes) part.mesh.add_face(0, 0, index, -1, attribute);
    return index;
  }

  // A component of `part` with `faces` faces in the combined mesh and one global B-rep per
  // surface of its part; returns the component index.
  int add_component(int part, std::optional<std::string> name = std::nullopt, int faces = 2) {
    const int index = int(mesh.m_components.size());
    KestGeometry::KestComponent& c = mesh.m_components.emplace_back();
    c.part_index = part;
    c.name = std::move(name);
    mesh.m_parts[std::size_t(part)].component_indices.push_back(index);
    const std::size_t surfaces = mesh.m_parts[std::size_t(part)].mesh.m_surfaces.size();
    for (std::size_t s = 0; s < surfaces; ++s) {
      c.surface_ids.push_back(int(mesh.m_global_surfaces.size()));
      mesh.m_global_surfaces.emplace_back(index, int(s));
    }
    for (int f = 0; f < faces; ++f) {
      KestGeometry::kest_Face& face = mesh.m_faces.emplace_back();
      face.id = int(mesh.m_faces.size()) - 1;
      face.component = index;
      face.part = part;
      c.related_ids.insert(face.id);
    }
    return index;
  }

  void link(int a, int b) {
    mesh.m_components[std::size_t(a)].related_components.insert(b);
    mesh.m_components[std::size_t(b)].related_components.insert(a);
  }

  std::set<int> faces_of(int component) const {
    return mesh.m_components[std::size_t(component)].related_ids;
  }

  // A model-wide element with all faces and B-reps of the component; returns its index.
  int add_element(int component) {
    const auto& c = mesh.m_components[std::size_t(component)];
    elements.emplace_back(c.related_ids, std::set<int>(c.surface_ids.begin(), c.surface_ids.end()));
    return int(elements.size()) - 1;
  }
  int add_element_faces(std::set<int> faces, std::set<int> breps = {}) {
    elements.emplace_back(std::move(faces), std::move(breps));
    return int(elements.size()) - 1;
  }

  ConductiveElementList refs(std::initializer_list<int> indices) const {
    ConductiveElementList list;
    for (int i : indices) list.emplace_back(elements[std::size_t(i)]);
    return list;
  }

  std::vector<int> face_nets() const {
    std::vector<int> result;
    for (const auto& f : mesh.m_faces) result.push_back(f.net_index());
    return result;
  }
};

}  // namespace NetTest
