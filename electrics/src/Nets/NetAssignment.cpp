// Writing a domain's working nets into the session mesh: face net indices, each net's global
// B-reps and, for sessions with board parts, the components each net touches.

#include <cstddef>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Nets/FaceNetIndices.h"
#include "foundation/math/IndexRange.h"

namespace KestElectrics {

namespace {

using KestGeometry::KestMesh;
using KestGeometry::KestPart;

struct PartFlags {
  std::vector<bool> single_body;
  std::vector<bool> all_conductive;
};

// Per part, once per call: only conductive parts (CTI value 0) with a component left in
// the model qualify.
PartFlags part_flags(const KestMesh& mesh) {
  PartFlags flags;
  flags.single_body.assign(mesh.m_parts.size(), false);
  flags.all_conductive.assign(mesh.m_parts.size(), false);
  for (std::size_t p = 0; p < mesh.m_parts.size(); ++p) {
    const KestPart& part = mesh.m_parts[p];
    if (part.tag != 0 || mesh.are_all_part_components_excluded(int(p))) continue;
    flags.single_body[p] = part.is_single_connected_body();
    bool conductive = true;
    for (const auto& face : part.mesh.m_faces) {
      if (face.attribute > 0) {
        conductive = false;
        break;
      }
    }
    flags.all_conductive[p] = conductive;
  }
  return flags;
}

bool has_board_part(const KestMesh& mesh) {
  for (const KestPart& part : mesh.m_parts)
    if (part.is_ecad_or_ecad_component()) return true;
  return false;
}

using KestUtil::in_range;

// Indices that name nothing in the mesh (nets of another mesh) are skipped.
void fill_components(ElectricNet& net, const KestMesh& mesh, const PartFlags& flags) {
  auto part_of_component = [&](int c) {
    return in_range(c, mesh.m_components.size()) ? mesh.m_components[std::size_t(c)].part_index : -1;
  };
  auto single_conductive = [&](int part) {
    return in_range(part, mesh.m_parts.size()) && flags.single_body[std::size_t(part)] &&
           flags.all_conductive[std::size_t(part)];
  };

  for (int face_index : net.KestFaces()) {
    if (!in_range(face_index, mesh.m_faces.size())) continue;
    const KestGeometry::kest_Face& face = mesh.m_faces[std::size_t(face_index)];
    const int part = face.part;
    if (in_range(part, mesh.m_parts.size()) && mesh.m_parts[std::size_t(part)].tag == 0 &&
        flags.single_body[std::size_t(part)] && face.component >= 0)
      net.add_component(unsigned(face.component));
  }

  // Linked conductive components without faces of their own that the net's components reach.
  std::set<int> spread;
  for (unsigned c : net.components()) {
    if (!single_conductive(part_of_component(int(c)))) continue;
    for (int d : mesh.m_components[c].related_components) {
      if (!in_range(d, mesh.m_components.size())) continue;
      const KestGeometry::KestComponent& linked = mesh.m_components[std::size_t(d)];
      if (single_conductive(linked.part_index) && linked.related_ids.empty() &&
          !mesh.is_component_excluded(d) && net.components().count(unsigned(d)) == 0) {
        spread.insert(d);
      }
    }
  }
  for (int d : spread) {
    net.add_component(unsigned(d));
    const KestGeometry::KestComponent& linked = mesh.m_components[std::size_t(d)];
    const std::size_t surfaces = mesh.m_parts[std::size_t(linked.part_index)].mesh.m_surfaces.size();
    for (std::size_t s = 0; s < surfaces && s < linked.surface_ids.size(); ++s)
      net.add_global_brep(linked.surface_ids[s]);
  }

  for (int g : net.global_breps()) {
    if (in_range(g, mesh.m_global_surfaces.size()) && mesh.m_global_surfaces[std::size_t(g)].first >= 0)
      net.add_component(unsigned(mesh.m_global_surfaces[std::size_t(g)].first));
  }
}

}  // namespace

void write_face_net_indices(KestMesh& mesh, const std::vector<ElectricNet>& nets) {
  for (KestGeometry::kest_Face& face : mesh.m_faces) face.partner_key = -1;
  // Each net's elements in order, each element's faces in order: KestFaces() without its
  // view's call per element.
  for (std::size_t i = 0; i < nets.size(); ++i) {
    for (const ConductiveElement& element : nets[i].conductive_elements()) {
      for (int face : element.faces()) {
        if (face >= 0 && std::size_t(face) < mesh.m_faces.size())
          mesh.m_faces[std::size_t(face)].partner_key = int(i);
      }
    }
  }
}

void DomainElectricNets::assign_to_mesh() {
  KestMesh& mesh = *m_mesh;
  for (ElectricNet& net : m_nets) net.rebuild_global_breps();
  write_face_net_indices(mesh, m_nets);

  if (has_board_part(mesh)) {
    const PartFlags flags = part_flags(mesh);
    for (ElectricNet& net : m_nets) fill_components(net, mesh, flags);
  }

  if (m_entities.empty()) {
    sort_net_groups(-1);
  } else {
    rebuild_group_members();
  }
}

}  // namespace KestElectrics
