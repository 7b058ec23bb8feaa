// Deriving a domain's nets: the electric-edge map, the reset from the model-wide elements or
// from the base nets, and the naming of the working nets.

#include <cstddef>
#include <set>
#include <string>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Nets/NetNames.h"

namespace KestElectrics {

std::map<int, int> DomainElectricNets::electric_edge_nets(const std::vector<ElectricNet>& nets) {
  std::map<int, int> edges;
  for (std::size_t i = 0; i < nets.size(); ++i)
    for (int edge : nets[i].ElectricEdges()) edges[edge] = int(i);
  return edges;
}

void DomainElectricNets::reset_from_elements(const std::vector<ConductiveElement>& elements) {
  m_base_nets.clear();
  m_nets.clear();
  m_net_groups.clear();
  m_entities.clear();
  m_nets.reserve(elements.size());
  for (const ConductiveElement& element : elements)
    m_nets.emplace_back(ConductiveElementList{std::cref(element)});
}

void DomainElectricNets::reset_nets(const NamingCallback& naming) {
  m_nets.clear();
  m_net_groups.clear();
  // The entity list referred to the nets just dropped.
  m_entities.clear();
  m_nets.reserve(m_base_nets.size());
  for (const ElectricNet& base : m_base_nets) {
    ElectricNet& net = m_nets.emplace_back(base.conductive_elements());
    net.set_kind_potential_free();
  }
  name_nets(naming);
  assign_to_mesh();
}

void DomainElectricNets::name_nets(const NamingCallback& naming) {
  for (ElectricNet& net : m_nets) net.set_name(std::wstring());
  if (naming) naming();
  for (ElectricNet& net : m_nets) {
    if (!net.name().empty()) continue;
    if (std::optional<std::wstring> name = net_name_from_component(net, *m_mesh))
      net.set_name(std::move(*name));
  }
  for (ElectricNet& net : m_nets) {
    if (net.name().empty()) continue;
    if (is_generated_net_name(net.name(), false)) {
      net.set_name(std::wstring());
      continue;
    }
    std::wstring printable;
    for (wchar_t c : net.name())
      if (c >= 32 && c <= 126) printable.push_back(c);
    net.set_name(std::move(printable));
  }
  int number = 1;
  for (ElectricNet& net : m_nets)
    if (net.name().empty()) net.set_name(make_generated_net_name(number++, false));

  std::set<std::wstring> taken;
  for (const ElectricNet& net : m_nets) taken.insert(net.name());
  std::set<std::wstring> seen;
  for (ElectricNet& net : m_nets) {
    if (seen.insert(net.name()).second) continue;
    for (int k = 1;; ++k) {
      std::wstring candidate = net.name() + L"_" + std::to_wstring(k);
      if (taken.insert(candidate).second) {
        seen.insert(candidate);
        net.set_name(std::move(candidate));
        break;
      }
    }
  }
}

}  // namespace KestElectrics
