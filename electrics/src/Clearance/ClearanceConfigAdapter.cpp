/*
 * Numbers a domain's nets and net groups as flat clearance entities and answers what a pair of
 * them requires. The constructor fixes the entity lists, the net-to-entity table and the member
 * sets. set_requests then turns requests, keyed by evaluation ids, into a sorted requirement table
 * and per-entity partner links, which the pair queries search; until it has run they find nothing.
 * The links point into the requirement table, so both are rebuilt together. Split siblings are
 * indexed apart from this, on the first related_entities call, from the base nets and their
 * conductive elements.
 */
#include "electrics/src/Clearance/ClearanceConfigAdapter.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "electrics/src/Entities/DomainElectricNets.h"

namespace KestElectrics {

// Entities and nets are kept by address, so those behind `access` must not move while the adapter
// is in use. Example: an entity without kFloatingBit on nets 0 and 1, one with it on nets 2 and 3,
// and an extra net 4 give grouped entities 0 = {0, 1}, 1 = {2}, 2 = {3} and extra entity 3 = {4}.
ClearanceConfigAdapterRevised::ClearanceConfigAdapterRevised(const DomainElectricNets& access,
                                                             const ClearanceOptions& options)
    : m_access(&access),
      m_options(options),
      m_ranges(VirtualNetRanges::of_nets(access.nets())),
      m_entity_of_net(access.nets().size(), -1) {
  const std::vector<ElectricNet>& all_nets = access.nets();
  auto net_of = [&](int n) -> const ElectricNet& { return all_nets.at(std::size_t(n)); };
  // A net index outside the table is skipped. When several entities list one net, the last one
  // written owns it.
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
      // The reference stays valid because m_nets_of_entity does not grow again until this entity's
      // nets are in. The set drops repeated net indices.
      std::set<int>& members = m_nets_of_entity.emplace_back();
      for (const int n : access.NetIndices(e)) {
        members.insert(n);
        set_owner(n, k);
      }
    }
  }
  // Read only after the grouped list is complete: it is the offset that puts the extra nets behind
  // it. m_nets_of_entity grows in the same order, so one adapter index fits both.
  const int grouped = int(m_entities.size());
  for (std::size_t i = 0; i < all_nets.size(); ++i) {
    // An equality, not a bit test: a net with any other bit set beside PotentialFree gets no
    // entity of its own here.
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
    // The limit is compared with 0.0 rather than tested for being positive, so a negative limit
    // makes a partner too.
    if (j != i && (pair_limit(i, j) != 0.0 || has_galop_distance(i, j))) out.push_back(j);
  }
  return out;
}

// Can be called again: every table derived from requests is rebuilt, while the entity numbering
// stays as constructed.
void ClearanceConfigAdapterRevised::set_requests(const std::vector<ComputationRequest>& requests) {
  // The clearance requests in key order, the first of each key kept.
  std::vector<const ComputationRequest*> clearance;
  clearance.reserve(requests.size());
  for (const ComputationRequest& r : requests) {
    if (r.is_clearance()) clearance.push_back(&r);
  }
  // The sort must be stable: requests with equal keys keep their incoming order, and the loop
  // below keeps the first of them.
  std::stable_sort(clearance.begin(), clearance.end(),
                   [](const ComputationRequest* a, const ComputationRequest* b) { return a->pair < b->pair; });
  m_requirements.clear();
  m_requirements.reserve(clearance.size());
  for (const ComputationRequest* r : clearance) {
    // In sorted order, "not less than this key" can only mean equal, so this skips the repeats of
    // a key.
    if (!m_requirements.empty() && !(m_requirements.back().first < r->pair)) continue;
    m_requirements.emplace_back(r->pair, PairRequirement{r->groove_width, r->required, r->galop_distance, r->limit});
  }
  // The entities of each evaluation id (ascending indices), then the partners of every
  // requirement's first side.
  std::vector<std::pair<ElectricEntityId, std::uint32_t>> byId(m_entities.size());
  for (std::uint32_t i = 0; i < m_entities.size(); ++i) byId[i] = {m_entities[i]->evaluation_id(), i};
  // Sorts by id, then by index: the binary search needs the first, and the second keeps the
  // indices of one id ascending.
  std::sort(byId.begin(), byId.end());
  // An id that no grouped entity carries gives an empty range (first == last), and its requirement
  // then adds no links.
  const auto entitiesOf = [&byId](ElectricEntityId id) {
    const auto first = std::lower_bound(byId.begin(), byId.end(), id,
                                        [](const auto& entry, ElectricEntityId v) { return entry.first < v; });
    auto last = first;
    while (last != byId.end() && last->first == id) ++last;
    return std::pair{first, last};
  };
  // Each pair of entities has the requirement of one key at most: a partner comes once.
  m_partner_links.assign(m_entities.size(), {});
  // The links store addresses of entries in m_requirements, so nothing may be added to or removed
  // from it after this point without building the links anew.
  for (const auto& [key, requirement] : m_requirements) {
    const auto [a, aEnd] = entitiesOf(key.first);
    if (a == aEnd) continue;
    const auto [b, bEnd] = entitiesOf(key.second);
    if (b == bEnd) continue;
    // Several entities can share an evaluation id, so a key links every pair across the two
    // ranges, from first side to second only. With id 7 on entities 0 and 3 and id 9 on entity 1,
    // key (7, 9) gives links 0 -> 1 and 3 -> 1 but none from 1. Key (7, 7) gives 0 -> 3 and 3 ->
    // 0; the self pairs are left to requirement().
    for (auto i = a; i != aEnd; ++i) {
      for (auto j = b; j != bEnd; ++j) {
        if (i->second != j->second) m_partner_links[i->second].push_back({j->second, &requirement});
      }
    }
  }
  m_partners.assign(m_entities.size(), {});
  for (std::size_t i = 0; i < m_partner_links.size(); ++i) {
    std::vector<PartnerLink>& links = m_partner_links[i];
    // Links arrive in key order, and a later key can bring a lower entity index. requirement()
    // searches by partner and needs them ascending.
    std::sort(links.begin(), links.end(),
              [](const PartnerLink& x, const PartnerLink& y) { return x.partner < y.partner; });
    m_partners[i].reserve(links.size());
    for (const PartnerLink& link : links) m_partners[i].push_back(link.partner);
  }
}

// Extra nets lie past the end of m_partners and so have no partners. A pair whose requirement has
// a zero limit and no GALOP distance is still listed.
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

// The view's callback captures this adapter and hands out references to its lists, so the view
// must not outlive the adapter.
ClearanceEntityView ClearanceConfigAdapterRevised::entityAccessor() const {
  return ClearanceEntityView(m_lists, [this](int list) {
    return std::cref(list == 0 ? m_entities : m_extra_nets);
  });
}

// A source is a grouped entity that has kHasVoltageBit and whose evaluation id is the first side
// of at least one kept requirement.
std::set<std::uint32_t> ClearanceConfigAdapterRevised::source_entities() const {
  // The keys come grouped by their first id.
  std::vector<ElectricEntityId> first_ids;
  for (const auto& [key, requirement] : m_requirements) {
    if (first_ids.empty() || first_ids.back() != key.first) first_ids.push_back(key.first);
  }
  // binary_search needs sorted ids, so the order is set here explicitly.
  std::sort(first_ids.begin(), first_ids.end());
  std::set<std::uint32_t> sources;
  for (std::uint32_t i = 0; i < m_entities.size(); ++i) {
    const ElectricEntity& e = *m_entities[i];
    if ((e.type_flag() & kHasVoltageBit) && std::binary_search(first_ids.begin(), first_ids.end(), e.evaluation_id()))
      sources.insert(sources.end(), i);
  }
  return sources;
}

// Two different misses: nullopt for an index outside the nets, -1 for a valid net that no entity
// holds.
std::optional<int> ClearanceConfigAdapterRevised::entity_of_net(int net) const {
  if (net < 0 || std::size_t(net) >= m_entity_of_net.size()) return std::nullopt;
  return m_entity_of_net[std::size_t(net)];
}

// Covers grouped entities and extra nets alike; an index past both throws std::out_of_range.
const std::set<int>& ClearanceConfigAdapterRevised::nets_of_entity(std::uint32_t i) const {
  return m_nets_of_entity.at(i);
}

const ElectricEntityAccess* ClearanceConfigAdapterRevised::entity_access() const {
  return m_access;
}

// Example: base net 0 has elements {a, b, c}, net 0 now has {a, b} and net 1 has {c}. Both nets
// miss part of base net 0, so both are split and each gets the siblings {0, 1}, itself included. A
// net that holds all of every base net it touches, such as a merge of two whole ones, is not
// split.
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
        // Lists are visited in ascending order, so looking at the last entry is enough to keep a
        // net from being recorded twice for a repeated element.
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
    // Such a net keeps split flag 0 and no siblings of its own, yet it is still in netsOf and can
    // appear as a sibling of another net.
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
    // Sorted for the binary_search in the split test below.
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
    // A net sharing several elements with the base nets was added once for each; sorting and
    // unique leave it once.
    std::sort(siblings.begin(), siblings.end());
    siblings.erase(std::unique(siblings.begin(), siblings.end()), siblings.end());
  }
}

// Adds to `out` without clearing it, so the result also counts what the caller left there. Throws
// std::out_of_range for an index past the entities.
bool ClearanceConfigAdapterRevised::related_entities(std::uint32_t i, std::set<int>& out) const {
  // The index is built lazily inside a const method; call_once makes concurrent first callers wait
  // until the tables are complete.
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

// The order of the arguments matters: (i, j) and (j, i) are separate keys. The pointer is valid
// until the next set_requests.
const PairRequirement* ClearanceConfigAdapterRevised::requirement(std::uint32_t i,
                                                                  std::uint32_t j) const {
  if (i >= m_entities.size() || j >= m_entities.size()) return nullptr;
  // Another entity's requirement is among the partner links; an entity's own is looked up.
  if (i != j && i < m_partner_links.size()) {
    const std::vector<PartnerLink>& links = m_partner_links[i];
    const auto at = std::lower_bound(links.begin(), links.end(), j,
                                     [](const PartnerLink& link, std::uint32_t k) { return link.partner < k; });
    return at != links.end() && at->partner == j ? at->requirement : nullptr;
  }
  // For i == j the key has the same id on both sides, a pair set_requests never links, so the
  // table itself is searched.
  const ElectricEntityKey key{m_entities[i]->evaluation_id(), m_entities[j]->evaluation_id()};
  const auto it = std::lower_bound(m_requirements.begin(), m_requirements.end(), key,
                                   [](const auto& entry, const ElectricEntityKey& k) { return entry.first < k; });
  // lower_bound stops at the first key not less than the wanted one; it is a match unless the
  // wanted key is less than it.
  return it == m_requirements.end() || key < it->first ? nullptr : &it->second;
}

// 0.0 stands both for no requirement and for a requirement whose limit is zero.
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

// Walks only the links of each source and stops at the first hit; indices past the grouped
// entities are skipped.
bool ClearanceConfigAdapterRevised::sources_have_galop(const std::set<std::uint32_t>& sources) const {
  for (const std::uint32_t s : sources) {
    if (s >= m_entities.size() || s >= m_partners.size()) continue;
    const ElectricEntity& source = *m_entities[s];
    for (const PartnerLink& link : m_partner_links[s]) {
      // Compares id(), not the evaluation id the requirements are keyed by: a partner with the
      // source's own id does not count.
      if (m_entities[link.partner]->id() == source.id()) continue;
      if (link.requirement->galop_distance > 0.0) return true;
    }
  }
  return false;
}

}  // namespace KestElectrics
