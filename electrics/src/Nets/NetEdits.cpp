// The user's edits of a domain's working nets: split, merge, remove, virtual nets and the
// merges declared by the meta data.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Nets/NetNames.h"

namespace KestElectrics {

namespace {

// The electric data a new net takes over from the net it was split from (not the
// permanent-voltage flag).
void take_electric_data(ElectricNet& net, const ElectricNet& from) {
  net.set_type_flag(from.type_flag());
  net.set_voltage_current_type(from.voltage_current_type());
  net.set_min_voltage_raw(from.min_voltage_raw());
  net.set_rated_voltage_raw(from.rated_voltage_raw());
  net.set_max_voltage_raw(from.max_voltage_raw());
  net.set_group_index(from.group_index());
}

}  // namespace

// The chosen items leave net net_index for new nets at the end of the list, in three passes: the
// items are placed, the new nets get data and names, and the old positions are erased. An item is
// a virtual net if the net has any, else a conductive element; item numbers out of range are
// ignored. Choosing {0, 2} with one_each gives two new nets, without it one net holding both.
void DomainElectricNets::split_net(int net_index, const std::set<int>& items, bool one_each) {
  const std::size_t a = std::size_t(net_index);
  const bool virtual_kind = m_nets.at(a).has_virtual_nets();
  const std::size_t item_count = virtual_kind ? m_nets[a].virtual_net_list().size()
                                              : m_nets[a].conductive_elements().size();
  std::set<int> chosen;
  for (int item : items)
    if (item >= 0 && std::size_t(item) < item_count) chosen.insert(item);

  int number = next_generated_net_number(m_nets, virtual_kind);
  const std::size_t first_new = m_nets.size();
  auto new_net = [&]() -> ElectricNet& { return m_nets.emplace_back(ConductiveElementList{}); };
  // Appending may move the list: net a is always reached through its index. New nets get
  // their global B-reps from assign_to_mesh.
  auto put_item = [&](ElectricNet& into, int item) {
    if (virtual_kind) {
      // Moving out leaves the entry in place, so the positions of the items still to come hold
      // until the erasing below.
      into.virtual_net_list().push_back(std::move(m_nets[a].virtual_net_list()[std::size_t(item)]));
    } else {
      into.conductive_elements().push_back(m_nets[a].conductive_elements()[std::size_t(item)]);
    }
  };
  if (one_each) {
    for (int item : chosen) put_item(new_net(), item);
  } else if (!chosen.empty()) {  // no empty net for an empty choice
    ElectricNet& net = new_net();
    for (int item : chosen) put_item(net, item);
  }

  const MeshNameCounts counts(*m_mesh);
  for (std::size_t i = first_new; i < m_nets.size(); ++i) {
    ElectricNet& net = m_nets[i];
    take_electric_data(net, m_nets[a]);
    if (std::optional<std::wstring> name = net_name_from_component(net, *m_mesh, &counts)) {
      net.set_name(std::move(*name));
    } else {
      // The number advances only when it is used, so nets named after a component leave no gaps.
      net.set_name(make_generated_net_name(number++, virtual_kind));
    }
  }

  // Highest position first: with {1, 3} chosen, erasing 1 first would shift item 3 to position 2.
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
    if (virtual_kind) {
      auto& list = m_nets[a].virtual_net_list();
      list.erase(list.begin() + *it);
    } else {
      auto& list = m_nets[a].conductive_elements();
      list.erase(list.begin() + *it);
    }
  }
  assign_to_mesh();
}

// Each set collapses into its lowest index. The sets must be disjoint, as an index already erased
// by an earlier set no longer names its own net. The mesh assignment is done once at the end, and
// the caller's sets are left empty.
void DomainElectricNets::merge_net_sets(std::vector<std::set<int>>& sets) {
  for (std::size_t s = 0; s < sets.size(); ++s) {
    merge_net_set(m_nets, *m_mesh, sets[s]);
    // Nothing was erased for such a set, and std::next would be invalid on an empty one.
    if (sets[s].size() < 2) continue;
    // The erased indices; a later index moves forward by the number of them not above it.
    const std::vector<int> erased(std::next(sets[s].begin()), sets[s].end());
    for (std::size_t later = s + 1; later < sets.size(); ++later) {
      std::set<int> renumbered;
      for (int index : sets[later]) {
        // With sets {0, 2} and {3, 4}, net 2 is erased and the second set becomes {2, 3}.
        const auto shift = std::upper_bound(erased.begin(), erased.end(), index) - erased.begin();
        renumbered.insert(renumbered.end(), index - int(shift));
      }
      sets[later] = std::move(renumbered);
    }
  }
  assign_to_mesh();
  sets.clear();
}

void DomainElectricNets::remove_nets(const std::set<int>& net_indices) {
  // Descending, so that each erase leaves the lower indices still to come unchanged.
  for (auto it = net_indices.rbegin(); it != net_indices.rend(); ++it) {
    if (*it >= 0 && std::size_t(*it) < m_nets.size()) m_nets.erase(m_nets.begin() + *it);
  }
  assign_to_mesh();
}

void DomainElectricNets::add_virtual_net(const ElectricNetVirtualNet& net) {
  const int number = next_generated_net_number(m_nets, true);
  ElectricNet& added = m_nets.emplace_back(ConductiveElementList{});
  added.set_name(make_generated_net_name(number, true));
  added.set_kind_grounded();
  added.virtual_net_list().push_back(net);
  assign_to_mesh();
}

void DomainElectricNets::set_virtual_nets(int net_index, const ElectricNetVirtualNet& net) {
  ElectricNet& target = m_nets.at(std::size_t(net_index));
  target.virtual_net_list().clear();
  target.virtual_net_list().push_back(net);
  assign_to_mesh();
}

void DomainElectricNets::apply_meta(const std::vector<ConductiveElement>& elements,
                                    const std::set<std::pair<int, int>>& pairs) {
  // The pairs name elements, not nets, so each net is looked up anew after earlier merges have
  // erased and shifted nets. Pairs (0, 1) and (1, 2) thus end in one net.
  for (const auto& [i, j] : pairs) {
    const int a = find_net_of_element(elements.at(std::size_t(i)));
    const int b = find_net_of_element(elements.at(std::size_t(j)));
    if (a == -1 || b == -1) throw std::out_of_range("apply_meta: element without a net");
    if (a != b) merge_net_set(m_nets, *m_mesh, {a, b});
  }
}

}  // namespace KestElectrics
