/*
 * Works out which element pairs count as connected and carries board net names over to electric
 * nets. Naming first reduces each board net to at most one surface of the mesh, then looks for
 * that surface among the B-reps of every net's elements. The user's never-connected set overrides
 * both measured contact and the always-connected set.
 */
#include "QuorlitexCore/src/Meta/ConductiveElementData.h"

#include <string>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Entities/ElectricNet.h"

namespace QuorlitexCore::Meta {

ConductiveElementPairSet ConductiveElementData::touching_pairs() const {
  ConductiveElementPairSet out;
  for (const auto& [pair, distance] : pair_distances) {
    // A distance of 0 counts as touching, and so does the undetermined value -1, while 0.2 needs
    // an entry in always_connected.
    if (distance.is_touching() && !never_connected.count(pair)) out.insert(pair);
  }
  for (const ConductiveElementPair& pair : always_connected) {
    if (!never_connected.count(pair)) out.insert(pair);
  }
  return out;
}

namespace {

// The global surface where the board net's copper is located: its first entry on a component
// that is not excluded; none when that entry names no surface of the mesh.
std::optional<int> located_global_surface(const KestGeometry::KestMesh& mesh,
                                          const KestECAD::EdaNet& net) {
  for (const auto& [component, local_surface] : net.pairs) {
    if (mesh.is_component_excluded(component)) continue;
    if (component < 0 || static_cast<std::size_t>(component) >= mesh.m_components.size()) {
      // The first entry that is not excluded decides alone: when it is out of range, later entries
      // are not tried.
      return std::nullopt;
    }
    const auto& surfaces = mesh.m_components[component].surface_ids;
    if (local_surface < 0 || static_cast<std::size_t>(local_surface) >= surfaces.size()) {
      return std::nullopt;
    }
    return surfaces[local_surface];
  }
  return std::nullopt;
}

}  // namespace

void name_nets_after_ecad_nets(const KestGeometry::KestMesh& mesh,
                               const KestECAD::EdaMeshData& board_data,
                               std::vector<KestElectrics::ElectricNet>& nets) {
  // Located once: the same for every net.
  std::vector<std::optional<int>> located;
  located.reserve(board_data.nets.size());
  for (const KestECAD::EdaNet& board_net : board_data.nets) {
    // A net that takes no part still gets an empty entry, because located is indexed in step with
    // board_data.nets below.
    located.push_back(board_net.net_class >= -1 ? located_global_surface(mesh, board_net)
                                                : std::nullopt);
  }
  for (KestElectrics::ElectricNet& net : nets) {
    std::set<std::wstring> names;
    for (const KestElectrics::ConductiveElement& element : net.conductive_elements()) {
      for (std::size_t i = 0; i < board_data.nets.size(); ++i) {
        if (located[i] && element.global_breps().count(*located[i])) {
          names.insert(board_data.nets[i].name);
        }
      }
    }
    // Nets without a match keep their name and kind. Otherwise the set has sorted the names and
    // dropped repeats, so B, A and B give "A/B".
    if (names.empty()) continue;
    std::wstring joined;
    for (const std::wstring& name : names) {
      if (!joined.empty()) joined += L'/';
      joined += name;
    }
    net.set_name(std::move(joined));
    net.set_kind_potential();
  }
}

}  // namespace QuorlitexCore::Meta
