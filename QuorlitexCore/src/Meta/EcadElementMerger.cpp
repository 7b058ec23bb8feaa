/*
 * Reduces a list of conductive elements by joining those that belong to the same copper of one
 * ECAD board. Each element with an assembly starts in its own group. Groups sharing a net or drill
 * are fused, those in contact are linked through the mesh, links that would bridge several nets
 * are cut, and what stays linked is fused too. Then each group is folded into its smallest
 * element. The stages share m_slots (element to group) and m_groups (group to elements), both
 * using element indexes from before the final compaction, so their order in run() is fixed.
 */
#include "QuorlitexCore/src/Meta/EcadElementMerger.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "foundation/progress/ProgressObserver.h"

namespace QuorlitexCore::Meta {

namespace {

// The sign is tested before the cast to unsigned, so the -1 used for "none" is rejected along with
// indexes past the end. An empty container has no valid index.
template <class V>
bool has_index(const V& v, long long i) {
  return i >= 0 && static_cast<unsigned long long>(i) < v.size();
}

// The lowest index of an element whose global-brep set holds a brep, -1 for none.
class LowestHolders {
 public:
  explicit LowestHolders(const std::vector<KestElectrics::ConductiveElement>& elements) {
    // Starting at -1 gives a table of size 0 when no element holds a brep or all ids are negative.
    // With a highest id of 7 the table gets 8 entries, 0 to 7.
    int top = -1;
    for (const KestElectrics::ConductiveElement& e : elements) {
      if (!e.global_breps().empty()) top = std::max(top, *e.global_breps().rbegin());
    }
    m_by_brep.assign(static_cast<std::size_t>(top + 1), -1);
    for (std::size_t i = 0; i < elements.size(); ++i) {
      for (int g : elements[i].global_breps()) {
        if (g >= 0) {
          int& holder = m_by_brep[static_cast<std::size_t>(g)];
          // Elements are visited in ascending order and a filled entry is not overwritten, so a
          // brep held by elements 2 and 5 stays with 2.
          if (holder == -1) holder = static_cast<int>(i);
        } else {
          m_negative.emplace(g, static_cast<int>(i));
        }
      }
    }
  }
  // An id beyond the table was held by no element at construction, so it gives -1 like an unfilled
  // entry. The table is not updated when elements change later.
  int of(int brep) const {
    if (brep >= 0) return has_index(m_by_brep, brep) ? m_by_brep[static_cast<std::size_t>(brep)] : -1;
    const auto it = m_negative.find(brep);
    return it == m_negative.end() ? -1 : it->second;
  }

 private:
  std::vector<int> m_by_brep;
  std::map<int, int> m_negative;  // emplace keeps the first, the lowest
};

}  // namespace

// Joining an EcadComponent record with component 3 and a NetOrDrill record with component 5 gives
// NetOrDrill with {3, 5}. Because the component set is kept, is_board_pair does not take the
// result for plain board copper. merge_grouped_elements applies the same rule in place.
EcadElementRecord combine_element_records(const EcadElementRecord& a, const EcadElementRecord& b) {
  EcadElementRecord r;
  r.kind = std::max(a.kind, b.kind);
  r.ecad_components = a.ecad_components;
  r.ecad_components.insert(b.ecad_components.begin(), b.ecad_components.end());
  return r;
}

// The first brep alone decides for an element that has breps, and the first electric edge is asked
// only when there are none. Any index that leads nowhere gives nullopt, which keeps the element
// out of the grouping.
std::optional<int> EcadElementMerger::ecad_assembly_of(const KestElectrics::ConductiveElement& element) const {
  const auto part_of_component = [this](int c) -> const KestGeometry::KestPart* {
    if (!has_index(m_mesh.m_components, c)) return nullptr;
    const int p = m_mesh.m_components[static_cast<std::size_t>(c)].part_index;
    return has_index(m_mesh.m_parts, p) ? &m_mesh.m_parts[static_cast<std::size_t>(p)] : nullptr;
  };
  if (!element.global_breps().empty()) {
    const int g = *element.global_breps().begin();
    if (!has_index(m_mesh.m_global_surfaces, g)) return std::nullopt;
    const KestGeometry::KestPart* part =
        part_of_component(m_mesh.m_global_surfaces[static_cast<std::size_t>(g)].first);
    // Breps are accepted on ECAD Component parts as well, while the edge branch below accepts
    // board-derived ECAD parts only.
    if (part != nullptr && part->is_ecad_or_ecad_component()) return part->import_root;
    return std::nullopt;
  }
  if (!element.electric_edges().empty()) {
    const auto it = m_mesh.m_special_electric_edges.find(
        KestGeometry::SpecialElectricEdge(*element.electric_edges().begin(), -1, -1));
    if (it == m_mesh.m_special_electric_edges.end()) return std::nullopt;
    const KestGeometry::KestPart* part = part_of_component(it->component_index);
    if (part != nullptr && part->is_ecad()) return part->import_root;
  }
  return std::nullopt;
}

// Depth-first walk over the links with an explicit stack. A group is pushed only when it is new to
// the result, so cycles end. The start is in the result during the walk, which keeps it from being
// pushed again, and is taken out at the end: callers get the other groups alone.
std::set<std::uint32_t> EcadElementMerger::reachable_groups(std::uint32_t start) const {
  std::set<std::uint32_t> result{start};
  std::vector<std::uint32_t> stack{start};
  while (!stack.empty()) {
    const std::uint32_t g = stack.back();
    stack.pop_back();
    for (std::uint32_t a : m_groups[g].adjacent) {
      if (result.insert(a).second) stack.push_back(a);
    }
  }
  result.erase(start);
  return result;
}

// Both directions are stored, so a walk from either group finds the other.
// isolate_multi_net_regions relies on this when it removes links from both ends.
void EcadElementMerger::link(std::uint32_t j, std::uint32_t k) {
  m_groups[j].adjacent.insert(k);
  m_groups[k].adjacent.insert(j);
}

// `to` and `from` must differ, since the members of `from` are cleared at the end. The slots are
// redirected first, so later lookups by element reach the surviving group. The net and the links
// of `from` are not carried over, and the emptied group keeps its place so that group indexes stay
// valid.
void EcadElementMerger::absorb_group(std::uint32_t to, std::uint32_t from) {
  EcadElementGroup& source = m_groups[from];
  for (int m : source.members) m_slots[static_cast<std::size_t>(m)].group = static_cast<std::int32_t>(to);
  m_groups[to].members.insert(source.members.begin(), source.members.end());
  source.members.clear();
}

void EcadElementMerger::run(const std::map<int, int>& edge_elements) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point mark = Clock::now();
  std::size_t stage = 0;
  // Stores the time since the previous call and moves on to the next stage. m_stage_seconds has
  // six entries, so there must be exactly one call per stage; a seventh stage needs a larger
  // array.
  const auto lap = [&] {
    const Clock::time_point now = Clock::now();
    m_stage_seconds[stage++] = std::chrono::duration<double>(now - mark).count();
    mark = now;
  };
  m_stage_seconds = {};
  create_groups();
  lap();
  group_by_nets_and_drills();
  lap();
  link_touching_groups(edge_elements);
  lap();
  isolate_multi_net_regions();
  lap();
  merge_linked_groups();
  lap();
  merge_grouped_elements();
  lap();
}

// One slot is appended per element, also for those without an assembly, so that m_slots can be
// indexed by element. If elements 0 and 2 lie on a board and 1 does not, the slots name groups 0,
// -1 and 1, and group 1 holds element 2.
void EcadElementMerger::create_groups() {
  m_slots.reserve(m_elements.size());
  for (std::size_t i = 0; i < m_elements.size(); ++i) {
    const std::optional<int> assembly = ecad_assembly_of(m_elements[i]);
    if (!assembly) {
      m_slots.push_back({});
      continue;
    }
    m_slots.push_back({*assembly, static_cast<std::int32_t>(m_groups.size())});
    m_groups.push_back({*assembly, -1, {static_cast<std::int32_t>(i)}, {}});
  }
}

// Nets and drills are handled by one loop: indexes below `nets` are nets, the rest are drills
// shifted by that count. With 3 nets and 2 drills, i = 4 is drill 1. The elements holding the
// features of one net or drill end up in one group.
void EcadElementMerger::group_by_nets_and_drills() {
  const std::size_t nets = m_eda_data.nets.size();
  const std::size_t total = nets + m_eda_data.drills.size();
  // The elements do not change in this stage: the lowest element holding each brep is looked
  // up instead of scanning the elements from the first for every feature.
  const LowestHolders holders(m_elements);
  for (std::size_t i = 0; i < total; ++i) {
    if (m_observer.is_finished()) return;
    // Nets with a class below -1 take no part, so their features neither fuse groups nor mark
    // records.
    if (i < nets && m_eda_data.nets[i].net_class < -1) continue;
    const KestECAD::ComponentSurfaceSet& features =
        i < nets ? m_eda_data.nets[i].pairs : m_eda_data.drills[i - nets].pairs;
    std::set<std::uint32_t> found;
    for (const auto& [c, l] : features) {
      if (m_mesh.is_component_excluded(c) || !has_index(m_mesh.m_components, c)) continue;
      const std::vector<int>& breps = m_mesh.m_components[static_cast<std::size_t>(c)].surface_ids;
      if (!has_index(breps, l)) continue;
      const int found_element = holders.of(breps[static_cast<std::size_t>(l)]);
      if (found_element < 0) continue;
      const auto j = static_cast<std::size_t>(found_element);
      // The record is marked even when the element has no group, as the kind depends on holding a
      // feature and not on lying on a board.
      if (j < m_records.size()) m_records[j].kind = EcadElementKind::NetOrDrill;
      if (j < m_slots.size() && m_slots[j].group != -1) found.insert(static_cast<std::uint32_t>(m_slots[j].group));
    }
    if (found.empty()) continue;
    // The lowest group survives. For groups {2, 3, 5} the walk goes backwards, and group 2 absorbs
    // 5 and then 3. Slots are updated at once, so the next net or drill already finds group 2 for
    // their elements.
    const std::uint32_t t = *found.begin();
    // Drills fuse groups without giving them a net. Groups reached by drills alone therefore stay
    // net-less and can still be linked to a net by contact.
    if (i < nets) m_groups[t].net = static_cast<std::int32_t>(i);
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
      if (*it != t) absorb_group(t, *it);
    }
  }
}

// Links groups of the same assembly that meet at an electric edge, a partner face or a shared
// boundary edge. Nothing is fused here, because it must first be known whether a net-less group
// reaches several nets.
void EcadElementMerger::link_touching_groups(const std::map<int, int>& edge_elements) {
  // Two groups that both carry a net are never linked. Each link thus has at least one net-less
  // end, which isolate_multi_net_regions builds on.
  const auto net_free = [this](std::uint32_t j, std::uint32_t k) {
    return m_groups[j].net < 0 || m_groups[k].net < 0;
  };
  // Faces seen by the current group: stamped with the group's number plus one (the faces of
  // the mesh), or kept in a set (any other id an element may name).
  std::vector<std::uint32_t> stamps(m_mesh.m_faces.size(), 0);
  std::set<int> seen_elsewhere;
  std::vector<int> faces;
  std::vector<int> edges;
  // Groups emptied by absorption are passed over, since their elements are visited through the
  // group that took them.
  for (std::uint32_t j = 0; j < m_groups.size(); ++j) {
    if (m_groups[j].members.empty()) continue;
    faces.clear();
    edges.clear();
    for (int m : m_groups[j].members) {
      const KestElectrics::ConductiveElement& e = m_elements[static_cast<std::size_t>(m)];
      faces.insert(faces.end(), e.faces().begin(), e.faces().end());
      edges.insert(edges.end(), e.electric_edges().begin(), e.electric_edges().end());
    }
    for (std::vector<int>* ids : {&faces, &edges}) {
      std::sort(ids->begin(), ids->end());
      ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
    }
    // Group 0 stamps with 1, as 0 means untouched. Group 1 stamps with 2, so a face still carrying
    // 1 counts as unseen again and the array needs no clearing between groups.
    const std::uint32_t stamp = j + 1;
    seen_elsewhere.clear();
    // True the first time the group meets `id`.
    const auto first_seen = [&](int id) {
      if (has_index(stamps, id)) {
        std::uint32_t& s = stamps[static_cast<std::size_t>(id)];
        if (s == stamp) return false;
        s = stamp;
        return true;
      }
      return seen_elsewhere.insert(id).second;
    };
    // The group's own faces are marked before any neighbour is visited, so a face inside the group
    // is not taken for contact.
    for (int f : faces) first_seen(f);
    const std::int32_t assembly = m_groups[j].assembly;
    for (int h : edges) {
      if (!has_index(m_mesh.m_halfedges, h)) continue;
      const KestGeometry::kest_Halfedge* twin = m_mesh.m_halfedges[static_cast<std::size_t>(h)].twin;
      if (twin == nullptr) continue;
      // The contact is found from the other side: the element holding the twin half-edge is the
      // neighbour. It must have a group on the same assembly, so boards that touch each other are
      // not joined here.
      const auto it = edge_elements.find(twin->id);
      if (it == edge_elements.end() || !has_index(m_slots, it->second)) continue;
      const EcadGroupSlot& s = m_slots[static_cast<std::size_t>(it->second)];
      if (s.group == -1 || s.assembly != assembly) continue;
      const auto k = static_cast<std::uint32_t>(s.group);
      if (k != j && net_free(j, k)) link(j, k);
    }
    const auto visit_neighbour = [&](const KestGeometry::kest_Face* v) {
      // One look per face is enough, even if it is rejected below: the outcome depends on the face
      // and the current group, and neither nets nor slots change during this stage.
      if (v == nullptr || !first_seen(v->id)) return;
      if (v->attribute != 0 || !has_index(m_mesh.m_parts, v->part)) return;
      const KestGeometry::KestPart& part = m_mesh.m_parts[static_cast<std::size_t>(v->part)];
      if (!part.is_ecad_or_ecad_component() || part.import_root != assembly) return;
      // partner_key is used as the index of the element the face belongs to, so it must match the
      // element order at the time of this call.
      const int e = v->partner_key;
      if (!has_index(m_slots, e)) return;
      const std::int32_t k = m_slots[static_cast<std::size_t>(e)].group;
      if (k == -1 || static_cast<std::uint32_t>(k) == j) return;
      if (net_free(j, static_cast<std::uint32_t>(k))) link(j, static_cast<std::uint32_t>(k));
    };
    // Follows one boundary loop until it returns to its start or `next` is null. The do-while form
    // is needed because the start itself is the end condition.
    const auto visit_loop = [&](const KestGeometry::kest_Halfedge* start) {
      const KestGeometry::kest_Halfedge* h = start;
      do {
        if (h->twin != nullptr) visit_neighbour(h->twin->face);
        // An edge may also be listed in a fan of half-edges. The faces on both sides of each entry
        // are visited, so contact is found there beyond the direct twin.
        if (has_index(m_mesh.m_edge_fans, h->edge_fan)) {
          for (const KestGeometry::kest_Halfedge* u : m_mesh.m_edge_fans[static_cast<std::size_t>(h->edge_fan)]) {
            if (u == nullptr) continue;
            visit_neighbour(u->face);
            if (u->twin != nullptr) visit_neighbour(u->twin->face);
          }
        }
        h = h->next;
      } while (h != nullptr && h != start);
    };
    for (int f : faces) {
      if (!has_index(m_mesh.m_faces, f)) continue;
      const KestGeometry::kest_Face& face = m_mesh.m_faces[static_cast<std::size_t>(f)];
      if (face.partner != -1 && has_index(m_mesh.m_faces, face.partner)) {
        visit_neighbour(&m_mesh.m_faces[static_cast<std::size_t>(face.partner)]);
      }
      if (face.halfedge != nullptr) visit_loop(face.halfedge);
      // The loop from face.halfedge does not reach the inner boundaries. Their start half-edges
      // are looked up by face id, so that groups lying in holes of the face are found too.
      if (face.has_inner_loops()) {
        const auto it = m_mesh.m_related_halfedges_2.find(face.id);
        if (it != m_mesh.m_related_halfedges_2.end()) {
          for (const KestGeometry::kest_Halfedge* start : it->second) {
            if (start != nullptr) visit_loop(start);
          }
        }
      }
    }
  }
}

// Example: net-less group 4 is linked to group 0 with net A and group 1 with net B. Fusing them
// would short the nets, so both links are cut and group 4 stays an element of its own. With net A
// alone the links remain and the groups are fused in the next stage.
void EcadElementMerger::isolate_multi_net_regions() {
  // Every group reached from i lies in i's connected part of the links, and after that part is
  // settled a walk from any other net-less group of it finds at most one net again (nothing
  // changed, or its links to the nets are gone): each part is walked once.
  std::vector<bool> settled(m_groups.size(), false);
  for (std::uint32_t i = 0; i < m_groups.size(); ++i) {
    // Starting from net-less groups is sufficient, since a link always has a net-less end.
    if (m_groups[i].adjacent.empty() || m_groups[i].net >= 0 || settled[i]) continue;
    const std::set<std::uint32_t> reached = reachable_groups(i);
    settled[i] = true;
    std::vector<std::uint32_t> regions{i};
    std::vector<std::uint32_t> nets;
    for (std::uint32_t r : reached) {
      settled[r] = true;
      (m_groups[r].net < 0 ? regions : nets).push_back(r);
    }
    if (nets.size() <= 1) continue;
    // The links of the part run between its own groups: the net-less groups drop their links
    // to nets, the nets theirs to net-less groups.
    const auto is_net = [this](std::uint32_t g) { return m_groups[g].net >= 0; };
    for (std::uint32_t a : regions) {
      for (int m : m_groups[a].members) {
        // The kind is assigned, not combined by maximum: an element marked NetOrDrill because of a
        // drill becomes MultiNetRegion here, although that value is lower.
        if (has_index(m_records, m)) m_records[static_cast<std::size_t>(m)].kind = EcadElementKind::MultiNetRegion;
      }
      // Links between net-less groups are kept, so the whole region still becomes one element.
      std::erase_if(m_groups[a].adjacent, is_net);
    }
    for (std::uint32_t b : nets) {
      std::erase_if(m_groups[b].adjacent, [&](std::uint32_t g) { return !is_net(g); });
    }
  }
}

// Going upwards, the lowest group of a connected part takes in all the others. These are then
// empty and are skipped, although their links are still there. reachable_groups leaves out the
// start, so no group absorbs itself.
void EcadElementMerger::merge_linked_groups() {
  for (std::uint32_t i = 0; i < m_groups.size(); ++i) {
    if (m_groups[i].members.empty() || m_groups[i].adjacent.empty()) continue;
    for (std::uint32_t r : reachable_groups(i)) absorb_group(i, r);
  }
}

// Runs in two steps: first the sets and records are gathered into the targets while all indexes
// stay put, then the absorbed elements are dropped in one go. Removing them during the first step
// would shift the indexes held in the groups.
void EcadElementMerger::merge_grouped_elements() {
  std::vector<bool> removed(m_elements.size(), false);
  std::size_t removed_count = 0;
  std::vector<int> faces;
  std::vector<int> breps;
  std::vector<int> edges;
  for (const EcadElementGroup& group : m_groups) {
    // Elements are removed after this loop, so returning here leaves the list at its full length.
    if (m_observer.is_finished()) return;
    if (group.members.size() < 2) continue;
    // The smallest member absorbs all others: the union of all their sets, made at once.
    const int t = *group.members.begin();
    faces.clear();
    breps.clear();
    edges.clear();
    for (int m : group.members) {
      const KestElectrics::ConductiveElement& e = m_elements[static_cast<std::size_t>(m)];
      faces.insert(faces.end(), e.faces().begin(), e.faces().end());
      breps.insert(breps.end(), e.global_breps().begin(), e.global_breps().end());
      edges.insert(edges.end(), e.electric_edges().begin(), e.electric_edges().end());
    }
    KestElectrics::ConductiveElement& target = m_elements[static_cast<std::size_t>(t)];
    for (auto [ids, set] : {std::pair{&faces, &target.faces()}, std::pair{&breps, &target.global_breps()},
                            std::pair{&edges, &target.electric_edges()}}) {
      // Elements may share ids, so the gathered lists are sorted and cleared of duplicates before
      // the sets are built from them.
      std::sort(ids->begin(), ids->end());
      ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
      *set = KestUtil::SmallIdSet(ids->begin(), ids->end());
    }
    const bool target_record = has_index(m_records, t);
    EcadElementRecord combined;
    if (target_record) combined = std::move(m_records[static_cast<std::size_t>(t)]);
    // Members are ordered and t is the smallest, so the backward walk meets t last and ends there
    // without passing the beginning.
    for (auto it = group.members.rbegin(); *it != t; ++it) {
      const int m = *it;
      if (target_record && has_index(m_records, m)) {
        const EcadElementRecord& r = m_records[static_cast<std::size_t>(m)];
        combined.kind = std::max(combined.kind, r.kind);
        combined.ecad_components.insert(r.ecad_components.begin(), r.ecad_components.end());
      }
      if (!removed[static_cast<std::size_t>(m)]) ++removed_count;
      removed[static_cast<std::size_t>(m)] = true;
    }
    if (target_record) m_records[static_cast<std::size_t>(t)] = std::move(combined);
  }
  if (removed_count == 0) return;
  const std::size_t count = m_elements.size();
  // Records are compacted only when there is one per element. Otherwise an element index does not
  // identify a record for certain, and the list keeps its length.
  const bool records_parallel = m_records.size() == count;
  // Of 10 elements with 6 removed, 4 survive, which is less than 5, so new vectors are built. With
  // 5 removed the survivors are moved in place.
  if (count - removed_count < count / 2) {
    // Few survivors: moved into vectors of their own size.
    std::vector<KestElectrics::ConductiveElement> elements;
    std::vector<EcadElementRecord> records;
    elements.reserve(count - removed_count);
    if (records_parallel) records.reserve(count - removed_count);
    for (std::size_t i = 0; i < count; ++i) {
      if (removed[i]) continue;
      elements.push_back(std::move(m_elements[i]));
      if (records_parallel) records.push_back(std::move(m_records[i]));
    }
    m_elements = std::move(elements);
    if (records_parallel) m_records = std::move(records);
  } else {
    // In place: the survivors move down over the removed entries in one pass.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (removed[i]) continue;
      // Until the first removed entry both indexes are equal, and the check avoids moving an
      // element onto itself.
      if (kept != i) {
        m_elements[kept] = std::move(m_elements[i]);
        if (records_parallel) m_records[kept] = std::move(m_records[i]);
      }
      ++kept;
    }
    m_elements.erase(m_elements.begin() + static_cast<std::ptrdiff_t>(kept), m_elements.end());
    if (records_parallel) m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(kept), m_records.end());
  }
}

bool EcadElementMerger::has_ecad_data() const {
  if (!m_eda_data.nets.empty()) return true;
  return std::any_of(m_mesh.m_parts.begin(), m_mesh.m_parts.end(),
                     [](const KestGeometry::KestPart& p) { return p.is_ecad(); });
}

// An index without a record makes the answer false. NetOrDrill outranks EcadComponent when records
// are combined, so the component set is needed to tell plain copper from copper merged with a
// component.
bool EcadElementMerger::is_board_pair(int i, int j) const {
  const auto on_board = [this](int k) {
    if (k < 0 || static_cast<std::size_t>(k) >= m_records.size()) return false;
    const EcadElementRecord& r = m_records[static_cast<std::size_t>(k)];
    return r.kind == EcadElementKind::Board ||
           (r.kind == EcadElementKind::NetOrDrill && r.ecad_components.empty());
  };
  return on_board(i) && on_board(j);
}

// Both must have kind EcadComponent exactly; a component element that was merged into a net no
// longer counts. Sets {1, 2} and {3} are separate, {1, 2} and {2} are not. An empty set shares
// nothing and gives true.
bool EcadElementMerger::is_separate_component_pair(int i, int j) const {
  const auto size = m_records.size();
  if (i < 0 || j < 0 || static_cast<std::size_t>(i) >= size || static_cast<std::size_t>(j) >= size) {
    return false;
  }
  const EcadElementRecord& a = m_records[static_cast<std::size_t>(i)];
  const EcadElementRecord& b = m_records[static_cast<std::size_t>(j)];
  if (a.kind != EcadElementKind::EcadComponent || b.kind != EcadElementKind::EcadComponent) {
    return false;
  }
  return std::none_of(a.ecad_components.begin(), a.ecad_components.end(),
                      [&](std::uint32_t c) { return b.ecad_components.count(c) != 0; });
}

}  // namespace QuorlitexCore::Meta
