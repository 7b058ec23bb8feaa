/*
 * Keeps the nets and groups of a domain numbered and readable as one list of entities. A net's
 * group index is the source from which the group members are derived; rebuild_entities then
 * numbers nets and groups and lists those to evaluate. The accessors turn an entity into views of
 * its net indices, faces, edges, B-reps or components, reaching a group's data through its member
 * indices. Working nets are traced back to base nets by the addresses of the conductive elements
 * they share, which is how splits and combinations are recognised.
 */
#include "electrics/src/Entities/DomainElectricNets.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>

#include "foundation/text/TextUtils.h"

namespace KestElectrics {

namespace {

// Compares addresses, so another element with equal faces and edges does not match.
bool holds_element(const ElectricNet& net, const ConductiveElement& element) {
  const ConductiveElementList& list = net.conductive_elements();
  return std::any_of(list.begin(), list.end(),
                     [&](ConductiveElementRef e) { return &e.get() == &element; });
}

bool shares_element(const ElectricNet& a, const ElectricNet& b) {
  return std::any_of(a.conductive_elements().begin(), a.conductive_elements().end(),
                     [&](ConductiveElementRef e) { return holds_element(b, e.get()); });
}

// Whether every element of `part` is an element of `whole`.
bool holds_all_elements(const ElectricNet& whole, const ElectricNet& part) {
  // An empty `part` passes, so a true result alone does not show that the nets have anything in
  // common.
  return std::all_of(part.conductive_elements().begin(), part.conductive_elements().end(),
                     [&](ConductiveElementRef e) { return holds_element(whole, e.get()); });
}

}  // namespace

DomainElectricNets::DomainElectricNets(const DomainElectricNets& other)
    : m_mesh(other.m_mesh),
      m_base_nets(other.m_base_nets),
      m_nets(other.m_nets),
      m_net_groups(other.m_net_groups) {
  // Runs after the lists are copied, because the entries are rebuilt as references to this
  // object's own nets and groups.
  rebind_entities(other);
}

DomainElectricNets& DomainElectricNets::operator=(const DomainElectricNets& other) {
  // Needed for more than speed: rebind_entities clears m_entities before reading the other's, so
  // self-assignment would lose the whole entity list.
  if (this == &other) return *this;
  m_mesh = other.m_mesh;
  m_base_nets = other.m_base_nets;
  m_nets = other.m_nets;
  m_net_groups = other.m_net_groups;
  rebind_entities(other);
  return *this;
}

void DomainElectricNets::rebind_entities(const DomainElectricNets& other) {
  m_entities.clear();
  m_entities.reserve(other.m_entities.size());
  for (const EntityRef& e : other.m_entities) {
    const ElectricEntity* p = &e.get();
    // Entries are carried over by position: one that refers to net 2 of `other` becomes a
    // reference to net 2 here. The order of the list is kept.
    if (const auto* net = dynamic_cast<const ElectricNet*>(p)) {
      const int i = other.index_of_net(*net);
      if (i >= 0) m_entities.emplace_back(m_nets[std::size_t(i)]);
    } else {
      for (std::size_t g = 0; g < other.m_net_groups.size(); ++g) {
        if (&other.m_net_groups[g] == p) m_entities.emplace_back(m_net_groups[g]);
      }
    }
  }
}

int DomainElectricNets::index_of_net(const ElectricNet& net) const {
  // std::less orders all pointers, so a net of another list is recognised without pointer
  // arithmetic outside this one; inside it the position is a difference of addresses.
  const std::less<const ElectricNet*> before;
  const ElectricNet* first = m_nets.data();
  const ElectricNet* end = first + m_nets.size();
  if (m_nets.empty() || before(&net, first) || !before(&net, end)) return -1;
  return int(&net - first);
}

// --- access ---

const ElectricEntity& DomainElectricNets::entity(ElectricEntityId id) const {
  if (id >= 0) return m_nets.at(std::size_t(id));
  // Id -1 lies between the net ids (0 and up) and the group ids (-2 and down). Id -3, for
  // instance, leads to group 1.
  if (id == kNoEntity) throw std::out_of_range("no electric entity has the id -1");
  return m_net_groups.at(std::size_t(group_index_of_id(id)));
}

IndexView DomainElectricNets::NetIndices(const ElectricEntity& entity) const {
  if (const auto* net = dynamic_cast<const ElectricNet*>(&entity)) {
    const int i = index_of_net(*net);
    if (i < 0) return IndexView();
    // The one-index set exists only in this call, so the view has to carry it along; a group
    // already stores its member set.
    return IndexView::carrying(std::set<int>{i});
  }
  if (const auto* group = dynamic_cast<const NetGroup*>(&entity)) {
    return IndexView::single(group->member_nets());
  }
  return IndexView();
}

ElementSetView DomainElectricNets::KestFaces(const ElectricEntity& entity) const {
  const auto faces = [](ConductiveElementRef e) { return std::cref(e.get().faces()); };
  if (const auto* net = dynamic_cast<const ElectricNet*>(&entity)) {
    return ElementSetView::single(net->conductive_elements(), faces);
  }
  if (const auto* group = dynamic_cast<const NetGroup*>(&entity)) {
    // A group takes two steps, from member index to the net's element list and from element to
    // faces. at() makes an outdated member index throw instead of reading past the nets.
    return ElementSetView(
        group->member_nets(),
        [this](int i) { return std::cref(m_nets.at(std::size_t(i)).conductive_elements()); }, faces);
  }
  return ElementSetView();
}

ElementSetView DomainElectricNets::ElectricEdges(const ElectricEntity& entity) const {
  const auto edges = [](ConductiveElementRef e) { return std::cref(e.get().electric_edges()); };
  if (const auto* net = dynamic_cast<const ElectricNet*>(&entity)) {
    return ElementSetView::single(net->conductive_elements(), edges);
  }
  if (const auto* group = dynamic_cast<const NetGroup*>(&entity)) {
    return ElementSetView(
        group->member_nets(),
        [this](int i) { return std::cref(m_nets.at(std::size_t(i)).conductive_elements()); }, edges);
  }
  return ElementSetView();
}

IndexView DomainElectricNets::GlobalBreps(const ElectricEntity& entity) const {
  if (const auto* net = dynamic_cast<const ElectricNet*>(&entity)) {
    return IndexView::single(net->global_breps());
  }
  if (const auto* group = dynamic_cast<const NetGroup*>(&entity)) {
    return IndexView(group->member_nets(),
                     [this](int i) { return std::cref(m_nets.at(std::size_t(i)).global_breps()); });
  }
  return IndexView();
}

ComponentView DomainElectricNets::Components(const ElectricEntity& entity) const {
  if (const auto* net = dynamic_cast<const ElectricNet*>(&entity)) {
    return ComponentView::single(net->components());
  }
  if (const auto* group = dynamic_cast<const NetGroup*>(&entity)) {
    return ComponentView(group->member_nets(),
                         [this](int i) { return std::cref(m_nets.at(std::size_t(i)).components()); });
  }
  return ComponentView();
}

// --- numbering and groups ---

std::size_t DomainElectricNets::rebuild_entities() {
  // Swapping with an empty vector gives up the old storage too, which clear() would keep.
  std::vector<EntityRef>().swap(m_entities);
  for (std::size_t i = 0; i < m_nets.size(); ++i) m_nets[i].set_id(ElectricEntityId(i));
  for (std::size_t g = 0; g < m_net_groups.size(); ++g) {
    m_net_groups[g].set_id(group_entity_id(int(g)));
  }
  for (const NetGroup& group : m_net_groups) {
    if (group.type_flag() != PotentialFree) m_entities.emplace_back(group);
  }
  // A grouped net is left out even when its group is potential-free and therefore unlisted. With
  // live groups 0 and 1, net 0 in group 0 and net 1 ungrouped, the list is group 0, group 1, net
  // 1.
  for (const ElectricNet& net : m_nets) {
    if (net.type_flag() != PotentialFree && !is_valid_group_index(net.group_index())) {
      m_entities.emplace_back(net);
    }
  }
  // 65535 entries pass. The list is already filled when this throws.
  if (m_entities.size() > kMaxEntities) {
    throw std::runtime_error("too many electric entities available");
  }
  return m_entities.size();
}

void DomainElectricNets::clear_entities() {
  m_entities.clear();
  for (ElectricNet& net : m_nets) net.set_id(kNoEntity);
  for (NetGroup& group : m_net_groups) group.set_id(kNoEntity);
}

void DomainElectricNets::rebuild_group_members() {
  // Emptied first because net indices shift when nets are erased, and old members would otherwise
  // remain beside the new ones.
  for (NetGroup& group : m_net_groups) group.member_nets().clear();
  for (std::size_t i = 0; i < m_nets.size(); ++i) {
    const int g = m_nets[i].group_index();
    if (is_valid_group_index(g)) m_net_groups[std::size_t(g)].member_nets().insert(int(i));
  }
}

// Works through a table from old to new group index. Groups "b", an empty one and "A" become "A",
// "b" with the table {1, -1, 0}, so a net of group 2 moves to group 0. Member sets hold net
// indices, which do not change here, and travel with their groups.
int DomainElectricNets::sort_net_groups(int group_index) {
  rebuild_group_members();
  std::vector<std::pair<NetGroup, int>> kept;
  for (std::size_t g = 0; g < m_net_groups.size(); ++g) {
    if (!m_net_groups[g].member_nets().empty()) kept.emplace_back(m_net_groups[g], int(g));
  }
  // Stable, so groups whose names differ only in case keep their relative order.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    return KestUtil::less_case_insensitive(a.first.name(), b.first.name());
  });
  std::vector<int> new_index(m_net_groups.size(), -1);
  std::vector<NetGroup> sorted;
  sorted.reserve(kept.size());
  for (auto& [group, old_index] : kept) {
    new_index[std::size_t(old_index)] = int(sorted.size());
    sorted.push_back(std::move(group));
  }
  m_net_groups = std::move(sorted);
  for (ElectricNet& net : m_nets) {
    const int g = net.group_index();
    if (g == -1) continue;
    const bool valid = g >= 0 && std::size_t(g) < new_index.size();
    // An index that named no group before the sort becomes -1, so it cannot come to name a group
    // added later.
    net.set_group_index(valid ? new_index[std::size_t(g)] : -1);
  }
  if (group_index < 0 || std::size_t(group_index) >= new_index.size()) return -1;
  return new_index[std::size_t(group_index)];
}

// A group speaks for its nets, whose own flags are skipped. A Potential group (3) with an
// ungrouped Grounded net (2) is enough: one carries values and both are live. Two Grounded nets
// are too few, since neither carries values.
bool DomainElectricNets::too_few_live_entities(const std::vector<NetGroup>& groups,
                                               const std::vector<ElectricNet>& nets) {
  bool any_values = false;
  int live = 0;
  auto count = [&](const ElectricEntity& e) {
    any_values = any_values || (e.type_flag() & kHasVoltageBit) != 0;
    live += (e.type_flag() & kLiveBit) != 0;
  };
  for (const NetGroup& group : groups) count(group);
  for (const ElectricNet& net : nets) {
    const int g = net.group_index();
    if (g < 0 || static_cast<std::size_t>(g) >= groups.size()) count(net);
  }
  return !any_values || live < 2;
}

// --- queries over nets ---

int DomainElectricNets::find_net_of_element(const ConductiveElement& element) const {
  for (std::size_t i = 0; i < m_nets.size(); ++i) {
    if (holds_element(m_nets[i], element)) return int(i);
  }
  return -1;
}

void DomainElectricNets::element_indices(std::vector<int>& out, int net_index,
                                         const std::vector<ConductiveElement>& model_elements) const {
  // `out` runs parallel to the net's element list. Elements are matched by address, so
  // `model_elements` must be the list the nets refer to; a copy of it gives only -1.
  out.clear();
  for (ConductiveElementRef e : m_nets.at(std::size_t(net_index)).conductive_elements()) {
    int found = -1;
    for (std::size_t i = 0; i < model_elements.size(); ++i) {
      if (&model_elements[i] == &e.get()) {
        found = int(i);
        break;
      }
    }
    out.push_back(found);
  }
}

// A net is a fragment when it holds some but not all elements of a base net. If base {1, 2, 3} is
// split into {1} and {2, 3}, asking for {1} inserts both, the net itself included. `siblings` is
// added to, not cleared, and stays untouched when the result is false.
bool DomainElectricNets::split_siblings(int net_index, std::set<int>& siblings) const {
  const ElectricNet& net = m_nets.at(std::size_t(net_index));
  if (net.has_virtual_nets()) return false;
  bool split = false;
  for (const ElectricNet& base : m_base_nets) {
    if (shares_element(net, base) && !holds_all_elements(net, base)) {
      split = true;
      break;
    }
  }
  if (!split) return false;
  std::vector<const ElectricNet*> origins;
  // Base nets the net holds completely count as origins too, so a fragment merged with another net
  // also brings in the nets sharing elements with that other base.
  for (const ElectricNet& base : m_base_nets) {
    if (shares_element(net, base)) origins.push_back(&base);
  }
  for (std::size_t i = 0; i < m_nets.size(); ++i) {
    for (const ElectricNet* base : origins) {
      if (shares_element(m_nets[i], *base)) {
        siblings.insert(int(i));
        break;
      }
    }
  }
  return true;
}

bool DomainElectricNets::is_modified_net(int net_index) const {
  const ElectricNet& net = m_nets.at(std::size_t(net_index));
  if (net.has_virtual_nets()) return net.virtual_nets().size() > 1;
  const ConductiveElementList& elements = net.conductive_elements();
  if (elements.size() < 2) return false;
  // The base net holding the first element stands for the origin; a combined net has elements
  // outside it, whichever element comes first.
  const ElectricNet* origin = nullptr;
  for (const ElectricNet& base : m_base_nets) {
    if (holds_element(base, elements.front().get())) {
      origin = &base;
      break;
    }
  }
  if (origin == nullptr) return false;
  if (origin->conductive_elements().size() != elements.size()) return true;
  // Equal counts do not prove equal nets: {1, 3} against base {1, 2} has the same size, but
  // element 3 is foreign.
  return !holds_all_elements(*origin, net);
}

}  // namespace KestElectrics
