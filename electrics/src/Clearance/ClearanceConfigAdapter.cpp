#include "electrics/src/Clearance/ClearanceConfigAdapter.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "electrics/src/Entities/DomainElectricNets.h"

namespace KestElectrics {

ClearanceConfigAdapterRevised::ClearanceConfigAdapterRevised(const DomainElectricNets& access,
                                                             const ClearanceOptions& options)
    : m_access(&access),
      m_options(options),
      m_ranges(VirtualNetRanges::of_nets(access.nets())),
      m_entity_of_net(access.nets().size(), -1) {
  const std::vector<ElectricNet>& all_nets = access.nets();
  auto net_of = [&](int n) -> const ElectricNet& { return all_nets.at(std::size_t(n)); };
  auto set_owner = [&](int n, int k) {
    if (n >= 0 && std::size_t(n) < m_entity_of_net.size()) m_entity_of_net[std::size_t(n)] = k;
  };
  for (const EntityRef& ref : access.entities()) {
    const ElectricEntity& e = ref.get();
    if (e.type_flag() & kFloatingBit) {
      for (const int n : access.NetIndices(e)) {
        const int k = int(m_entities.size());
        m_entities.push_back(&net_of(n));
        m_nets_of_entity.push_back({n});
        set_owner(n, k);
      }
    } else {
      const int k = int(m_entities.size());
      m_entities.push_back(&e);
      std::set<int>& members = m_nets_of_entity.emplace_back();
      for (const int n : access.NetIndices(e)) {
        members.insert(n);
        set_owner(n, k);
      }
    }
  }
  const int grouped = int(m_entities.size());
  for (std::size_t i = 0; i < all_nets.size(); ++i) {
    if (all_nets[i].type_flag() != PotentialFree) continue;
    m_entity_of_net[i] = grouped + int(m_extra_nets.size());
    m_extra_nets.push_back(&all_nets[i]);
    m_nets_of_entity.push_back({int(i)});
  }
}

std::vector<std::uint32_t> ClearanceConfigAdapter::requirement_partners(std::uint32_t i) const {
  std::vector<std::uint32_t> out;
  const std::uint32_t n = entity_count();
  for (std::uint32_t j = 0; j < n; ++j) {
    if (j != i && (pair_limit(i, j) != 0.0 || has_galop_distance(i, j))) out.push_back(j);
  }
  return out;
}

void ClearanceConfigAdapterRevised::set_requests(const std::vector<ComputationRequest>& requests) {
  m_requirements.clear();
  for (const ComputationRequest& r : requests) {
    if (!r.is_clearance()) continue;
    m_requirements.try_emplace(r.pair,
                               PairRequirement{r.groove_width, r.required, r.galop_distance, r.limit});
  }
  // The entities of each evaluation id, then the partners of every requirement's first side.
  std::map<ElectricEntityId, std::vector<std::uint32_t>> byId;
  for (std::uint32_t i = 0; i < m_entities.size(); ++i) byId[m_entities[i]->evaluation_id()].push_back(i);
  m_partners.assign(m_entities.size(), {});
  for (const auto& [key, requirement] : m_requirements) {
    const auto a = byId.find(key.first);
    const auto b = byId.find(key.second);
    if (a == byId.end() || b == byId.end()) continue;
    for (const std::uint32_t i : a->second) {
      for (const std::uint32_t j : b->second) {
        if (i != j) m_partners[i].push_back(j);
      }
    }
  }
  for (auto& list : m_partners) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
}

std::vector<std::uint32_t> ClearanceConfigAdapterRevised::requirement_partners(std::uint32_t i) const {
  if (i >= m_partners.size()) return {};
  return m_partners[i];
}

const std::vector<ElectricNet>& ClearanceConfigAdapterRevised::nets() const {
  return m_access->nets();
}

std::uint32_t ClearanceConfigAdapterRevised::entity_count() const {
  return std::uint32_t(m_entities.size() + m_extra_nets.size());
}

std::uint32_t ClearanceConfigAdapterRevised::grouped_entity_count() const {
  return std::uint32_t(m_entities.size());
}

const ElectricEntity& ClearanceConfigAdapterRevised::entity(std::uint32_t i) const {
  if (i < m_entities.size()) return *m_entities[i];
  return *m_extra_nets.at(i - m_entities.size());
}

ClearanceEntityView ClearanceConfigAdapterRevised::entityAccessor() const {
  return ClearanceEntityView(m_lists, [this](int list) {
    return std::cref(list == 0 ? m_entities : m_extra_nets);
  });
}

std::set<std::uint32_t> ClearanceConfigAdapterRevised::source_entities() const {
  std::set<ElectricEntityId> first_ids;
  for (const auto& [key, requirement] : m_requirements) first_ids.insert(key.first);
  std::set<std::uint32_t> sources;
  for (std::uint32_t i = 0; i < m_entities.size(); ++i) {
    const ElectricEntity& e = *m_entities[i];
    if ((e.type_flag() & kHasVoltageBit) && first_ids.count(e.evaluation_id())) sources.insert(i);
  }
  return sources;
}

std::optional<int> ClearanceConfigAdapterRevised::entity_of_net(int net) const {
  if (net < 0 || std::size_t(net) >= m_entity_of_net.size()) return std::nullopt;
  return m_entity_of_net[std::size_t(net)];
}

const std::set<int>& ClearanceConfigAdapterRevised::nets_of_entity(std::uint32_t i) const {
  return m_nets_of_entity.at(i);
}

const ElectricEntityAccess* ClearanceConfigAdapterRevised::entity_access() const {
  return m_access;
}

void ClearanceConfigAdapterRevised::index_split_siblings() const {
  const std::vector<ElectricNet>& nets = m_access->nets();
  const std::vector<ElectricNet>& bases = m_access->base_nets();
  // Conductive element (by identity) -> the base nets, and the nets, that hold it; ascending.
  using Holders = std::unordered_map<const ConductiveElement*, std::vector<int>>;
  const auto holders = [](const std::vector<ElectricNet>& list) {
    Holders out;
    for (std::size_t i = 0; i < list.size(); ++i) {
      for (ConductiveElementRef e : list[i].conductive_elements()) {
        std::vector<int>& at = out[&e.get()];
        if (at.empty() || at.back() != int(i)) at.push_back(int(i));
      }
    }
    return out;
  };
  const Holders basesOf = holders(bases);
  const Holders netsOf = holders(nets);
  m_split.assign(nets.size(), 0);
  m_split_siblings.assign(nets.size(), {});
  std::vector<int> origins;
  std::vector<const ConductiveElement*> own;
  for (std::size_t n = 0; n < nets.size(); ++n) {
    const ElectricNet& net = nets[n];
    if (net.has_virtual_nets()) continue;
    // The base nets sharing an element with the net.
    origins.clear();
    own.clear();
    for (ConductiveElementRef e : net.conductive_elements()) {
      own.push_back(&e.get());
      const auto it = basesOf.find(&e.get());
      if (it != basesOf.end()) origins.insert(origins.end(), it->second.begin(), it->second.end());
    }
    std::sort(origins.begin(), origins.end());
    origins.erase(std::unique(origins.begin(), origins.end()), origins.end());
    std::sort(own.begin(), own.end());
    // Split: some base net it shares an element with is not wholly in it.
    const bool split = std::any_of(origins.begin(), origins.end(), [&](int b) {
      const ConductiveElementList& elements = bases[std::size_t(b)].conductive_elements();
      return std::any_of(elements.begin(), elements.end(), [&](ConductiveElementRef e) {
        return !std::binary_search(own.begin(), own.end(), &e.get());
      });
    });
    if (!split) continue;
    m_split[n] = 1;
    // Siblings: every net sharing an element with one of those base nets.
    std::vector<int>& siblings = m_split_siblings[n];
    for (const int b : origins) {
      for (ConductiveElementRef e : bases[std::size_t(b)].conductive_elements()) {
        const auto it = netsOf.find(&e.get());
        if (it != netsOf.end()) siblings.insert(siblings.end(), it->second.begin(), it->second.end());
      }
    }
    std::sort(siblings.begin(), siblings.end());
    siblings.erase(std::unique(siblings.begin(), siblings.end()), siblings.end());
  }
}

bool ClearanceConfigAdapterRevised::related_entities(std::uint32_t i, std::set<int>& out) const {
  std::call_once(m_siblings_indexed, [this] { index_split_siblings(); });
  for (const int n : m_access->NetIndices(entity(i))) {
    if (n < 0 || std::size_t(n) >= m_split.size() || m_split[std::size_t(n)] == 0) continue;
    for (const int r : m_split_siblings[std::size_t(n)]) {
      const std::optional<int> k = entity_of_net(r);
      if (k) out.insert(*k);
    }
  }
  return !out.empty();
}

const PairRequirement* ClearanceConfigAdapterRevised::requirement(std::uint32_t i,
                                                                  std::uint32_t j) const {
  if (i >= m_entities.size() || j >= m_entities.size()) return nullptr;
  const auto it =
      m_requirements.find(ElectricEntityKey{m_entities[i]->evaluation_id(), m_entities[j]->evaluation_id()});
  return it == m_requirements.end() ? nullptr : &it->second;
}

double ClearanceConfigAdapterRevised::pair_limit(std::uint32_t i, std::uint32_t j) const {
  const PairRequirement* r = requirement(i, j);
  return r ? r->limit : 0.0;
}

bool ClearanceConfigAdapterRevised::has_galop_distance(std::uint32_t i, std::uint32_t j) const {
  const PairRequirement* r = requirement(i, j);
  return r && r->galop_distance > 0.0;
}

double ClearanceConfigAdapterRevised::galop_distance(std::uint32_t i, std::uint32_t j) const {
  const PairRequirement* r = requirement(i, j);
  return r ? r->galop_distance : 0.0;
}

bool ClearanceConfigAdapterRevised::sources_have_galop(const std::set<std::uint32_t>& sources) const {
  for (const std::uint32_t s : sources) {
    if (s >= m_entities.size() || s >= m_partners.size()) continue;
    const ElectricEntity& source = *m_entities[s];
    for (const std::uint32_t j : m_partners[s]) {
      const ElectricEntity* q = m_entities[j];
      if (q->id() == source.id()) continue;
      const auto it =
          m_requirements.find(ElectricEntityKey{source.evaluation_id(), q->evaluation_id()});
      if (it != m_requirements.end() && it->second.galop_distance > 0.0) return true;
    }
  }
  return false;
}

}  // namespace KestElectrics
