/*
 * Finds where named ECAD nets touch or fail to touch and turns this into suggestions the caller
 * can accept or refuse. Elements are first matched to their net and board, then touching pairs are
 * followed to form contact groups. A group with several net elements is rated by its names and
 * boards, and a name spread over several groups is reported as a missing connection. Applying the
 * suggestions translates the `merge` flag of each into pairs that are never or always connected.
 */
#include "QuorlitexCore/src/Meta/EcadMergeSuggestions.h"

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "foundation/math/IndexRange.h"
#include "foundation/text/TextUtils.h"

namespace QuorlitexCore::Meta {

namespace {

using KestGeometry::KestPartType;

// Goes from brep to component to part and gives null at the first index that is out of range.
// `component` is written as soon as the brep is valid, even if the component or part then turns
// out not to exist, and is left untouched for an invalid brep.
const KestGeometry::KestPart* part_of_brep(const KestGeometry::KestMesh& mesh, int brep, int* component) {
  if (brep < 0 || static_cast<std::size_t>(brep) >= mesh.m_global_surfaces.size()) return nullptr;
  const int c = mesh.m_global_surfaces[static_cast<std::size_t>(brep)].first;
  if (component != nullptr) *component = c;
  if (c < 0 || static_cast<std::size_t>(c) >= mesh.m_components.size()) return nullptr;
  const int p = mesh.m_components[static_cast<std::size_t>(c)].part_index;
  if (p < 0 || static_cast<std::size_t>(p) >= mesh.m_parts.size()) return nullptr;
  return &mesh.m_parts[static_cast<std::size_t>(p)];
}

// The assembly is -1 when no board could be determined for the element.
struct NetInfo {
  std::wstring name;
  int assembly = -1;
};

// `group` is an index into the group list and is rewritten when that group is taken over by
// another.
struct Entry {
  std::optional<NetInfo> net;
  std::size_t group = 0;
};

// Holds elements connected by contact, directly or through others. `pairs` keeps just the touching
// pairs with a net on at least one side. A group taken over by another is reset to empty and stays
// in the list.
struct Group {
  std::set<int> members;
  ConductiveElementPairSet pairs;
  bool contains_overlap = false;
};

// An unknown assembly gives empty brackets, so the net can still be listed.
std::wstring assembly_label(const KestGeometry::KestMesh& mesh, int assembly) {
  std::string name;
  if (assembly >= 0 && static_cast<std::size_t>(assembly) < mesh.m_assemblies.size()) {
    name = mesh.m_assemblies[static_cast<std::size_t>(assembly)].name();
  }
  return L" (" + KestUtil::utf8_to_wide(name) + L")";
}

std::set<std::int32_t> components_of_breps(const KestGeometry::KestMesh& mesh,
                                           const std::set<std::int32_t>& breps) {
  std::set<std::int32_t> result;
  for (int b : breps) {
    if (b >= 0 && static_cast<std::size_t>(b) < mesh.m_global_surfaces.size()) {
      result.insert(mesh.m_global_surfaces[static_cast<std::size_t>(b)].first);
    }
  }
  return result;
}

// The brep a net's (component, surface) pair names; none when either index names nothing.
std::optional<std::int32_t> brep_of_pair(const KestGeometry::KestMesh& mesh, int component, int local) {
  if (!KestUtil::in_range(component, mesh.m_components.size())) return std::nullopt;
  const std::vector<int>& breps = mesh.m_components[static_cast<std::size_t>(component)].surface_ids;
  if (!KestUtil::in_range(local, breps.size())) return std::nullopt;
  return breps[static_cast<std::size_t>(local)];
}

}  // namespace

// Reads the nets once and notes the first net of each brep, which saves searching all nets for
// every element. Pointers to the mesh and the nets are kept, so both must outlive this object, and
// the net list must not be changed meanwhile.
EcadNetsByBrep::EcadNetsByBrep(const KestGeometry::KestMesh& mesh,
                               const std::vector<KestECAD::EdaNet>& nets)
    : m_mesh(&mesh), m_nets(&nets) {
  for (std::size_t n = 0; n < nets.size(); ++n) {
    for (const auto& [c, l] : nets[n].pairs) {
      if (const std::optional<std::int32_t> brep = brep_of_pair(mesh, c, l)) {
        m_first.emplace(*brep, n);  // an earlier net keeps the brep
      }
    }
  }
}

// Gives the same net as find_ecad_net_of_element, by taking the lowest net index over the
// element's breps. If brep 7 belongs to net 2 and brep 9 to net 5, an element with both gets net
// 2. The list size serves as "none found".
const KestECAD::EdaNet* EcadNetsByBrep::net_of(const KestElectrics::ConductiveElement& element) const {
  if (!lies_on_ecad_net_part(element, *m_mesh)) return nullptr;
  std::size_t first = m_nets->size();
  for (int b : element.global_breps()) {
    const auto at = m_first.find(b);
    if (at != m_first.end() && at->second < first) first = at->second;
  }
  return first < m_nets->size() ? &(*m_nets)[first] : nullptr;
}

const wchar_t* ecad_merge_suggestion_text(EcadMergeSuggestionType type) {
  switch (type) {
    case EcadMergeSuggestionType::ValidConnection:
      return L"Valid Connection: ECAD nets with the same name are connected only";
    case EcadMergeSuggestionType::QuestionableConnection:
      return L"Questionable Connection: ECAD nets with different names are connected (might be invalid)";
    case EcadMergeSuggestionType::InvalidConnection:
      return L"Invalid Connection: different ECAD nets on the same PCB are connected";
    case EcadMergeSuggestionType::MissingConnection:
      return L"Missing Connection: unconnected ECAD nets with the same name on different PCBs "
             L"(connection might be missing)";
  }
  // Reached for a value outside the four listed types, which gives an empty text.
  return L"";
}

// One brep on a part of type Ecad is enough. Other part types do not count, even those that
// ecad_board_of_element accepts.
bool lies_on_ecad_net_part(const KestElectrics::ConductiveElement& element,
                           const KestGeometry::KestMesh& mesh) {
  for (int b : element.global_breps()) {
    const KestGeometry::KestPart* part = part_of_brep(mesh, b, nullptr);
    if (part != nullptr && part->type == KestPartType::Ecad) return true;
  }
  return false;
}

// The net order decides: the first net with a feature in the element wins, even if later nets have
// more. The part check comes first and spares the search for elements off such parts.
const KestECAD::EdaNet* find_ecad_net_of_element(const KestElectrics::ConductiveElement& element,
                                                 const KestGeometry::KestMesh& mesh,
                                                 const std::vector<KestECAD::EdaNet>& nets) {
  if (!lies_on_ecad_net_part(element, mesh)) return nullptr;
  for (const KestECAD::EdaNet& net : nets) {
    for (const auto& [c, l] : net.pairs) {
      const std::optional<std::int32_t> brep = brep_of_pair(mesh, c, l);
      if (brep && element.global_breps().count(*brep) != 0) return &net;
    }
  }
  return nullptr;
}

// Components are tried in the order of the breps. ECAD Component parts are passed over until a
// board-derived part gives its import_root. Anything outside ECAD met before that ends the search
// without a board.
std::optional<int> ecad_board_of_element(const KestElectrics::ConductiveElement& element,
                                         const KestGeometry::KestMesh& mesh) {
  std::set<int> seen;
  for (int b : element.global_breps()) {
    int component = -1;
    const KestGeometry::KestPart* part = part_of_brep(mesh, b, &component);
    // Breps of a component already tried would give the same part again. An invalid brep leaves
    // the component at -1 and ends the search in the next line.
    if (!seen.insert(component).second) continue;
    if (part == nullptr || !part->is_ecad_or_ecad_component()) return std::nullopt;
    if (part->is_ecad()) return part->import_root;
  }
  return std::nullopt;
}

// Works in three steps: each element starts as its own group with its net, touching pairs fuse the
// groups, and the suggestions are read from the groups. The touching groups are reported first,
// the missing connections after them.
std::vector<EcadMergeSuggestion> build_ecad_merge_suggestions(
    const KestGeometry::KestMesh& mesh, const KestECAD::EdaMeshData& eda_data,
    const std::vector<KestElectrics::ConductiveElement>& elements,
    const std::vector<EcadElementRecord>& records,
    const std::map<ConductiveElementPair, ConductiveElementPairDistance>& pair_distances) {
  const std::size_t count = elements.size();
  std::vector<Entry> entries(count);
  std::vector<Group> groups(count);
  const EcadNetsByBrep nets_by_brep(mesh, eda_data.nets);
  for (std::size_t i = 0; i < count; ++i) {
    entries[i].group = i;
    groups[i].members.insert(static_cast<int>(i));
    // Elements of another kind, or without a record, get no net. They still take part in the
    // grouping, so two nets joined through a plain metal part are found.
    if (i >= records.size() || records[i].kind != EcadElementKind::NetOrDrill) continue;
    const KestECAD::EdaNet* net = nets_by_brep.net_of(elements[i]);
    if (net == nullptr) continue;
    entries[i].net = NetInfo{net->name, ecad_board_of_element(elements[i], mesh).value_or(-1)};
  }

  for (const auto& [pair, distance] : pair_distances) {
    if (!distance.is_touching()) continue;
    const auto first = static_cast<std::size_t>(pair.first());
    const auto second = static_cast<std::size_t>(pair.second());
    // Testing first against 0 and second against the count covers both indexes because first is
    // taken to be the smaller one.
    if (pair.first() < 0 || second >= count) continue;
    const bool flag = entries[first].net.has_value() || entries[second].net.has_value();
    const bool overlap = distance.value == -1.0;
    const std::size_t a = entries[first].group;
    const std::size_t b = entries[second].group;
    Group& target = groups[a];
    // The group of the second element is moved into that of the first, and its members are pointed
    // to the new group before it is reset. With touching pairs (0,1) and (1,2), group 0 becomes
    // {0, 1} and then {0, 1, 2}.
    if (a != b) {
      Group& source = groups[b];
      target.members.insert(source.members.begin(), source.members.end());
      target.pairs.insert(source.pairs.begin(), source.pairs.end());
      target.contains_overlap = target.contains_overlap || source.contains_overlap;
      for (int m : source.members) entries[static_cast<std::size_t>(m)].group = a;
      source = Group{};
    }
    // Contact between two elements without a net still joins the groups, but the pair is not
    // recorded and its overlap is not reported.
    if (flag) {
      target.pairs.insert(pair);
      if (overlap) target.contains_overlap = true;
    }
  }

  const auto breps_of = [&](const std::set<int>& members) {
    std::set<std::int32_t> breps;
    for (int m : members) {
      const auto& b = elements[static_cast<std::size_t>(m)].global_breps();
      breps.insert(b.begin(), b.end());
    }
    return breps;
  };

  std::vector<EcadMergeSuggestion> suggestions;
  for (const Group& group : groups) {
    if (group.members.empty()) continue;
    EcadMergeSuggestion s;
    std::set<std::wstring> names;
    std::map<int, std::set<std::wstring>> names_by_assembly;
    int with_net = 0;
    for (int m : group.members) {
      const std::optional<NetInfo>& net = entries[static_cast<std::size_t>(m)].net;
      if (!net) continue;
      s.involved_ecad_nets.push_back(net->name + assembly_label(mesh, net->assembly));
      names.insert(net->name);
      names_by_assembly[net->assembly].insert(net->name);
      ++with_net;
    }
    // A single element with a net connects nothing to another net, so its group gives no
    // suggestion.
    if (with_net < 2) continue;
    if (names.size() == 1) {
      s.type = EcadMergeSuggestionType::ValidConnection;
      s.suggested_merge = true;
    } else {
      bool same_board = false;
      // Two different names on one assembly make the connection invalid. Names A and B both on
      // assembly 3 are invalid and not suggested for merging; A on 3 and B on 5 are questionable
      // but suggested. Elements without a known board are counted together under -1.
      for (const auto& [assembly, n] : names_by_assembly) same_board = same_board || n.size() >= 2;
      s.type = same_board ? EcadMergeSuggestionType::InvalidConnection
                          : EcadMergeSuggestionType::QuestionableConnection;
      s.suggested_merge = !same_board;
    }
    // The set is sorted and free of duplicates, so the joined name does not depend on the element
    // order: B and A give "A/B".
    for (const std::wstring& name : names) {
      if (!s.merged_net_name.empty()) s.merged_net_name += L'/';
      s.merged_net_name += name;
    }
    s.breps = breps_of(group.members);
    s.involved_components = components_of_breps(mesh, s.breps);
    s.element_pairs = group.pairs;
    s.contains_overlap = group.contains_overlap;
    s.merge = s.suggested_merge;
    suggestions.push_back(std::move(s));
  }

  struct NameUse {
    std::set<std::size_t> groups;
    std::set<int> members;
    std::set<int> assemblies;
  };
  // Collects per name the contact groups, elements and assemblies it occurs in. Groups that were
  // taken over have no members and add nothing.
  std::map<std::wstring, NameUse> by_name;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (int m : groups[g].members) {
      const std::optional<NetInfo>& net = entries[static_cast<std::size_t>(m)].net;
      if (!net) continue;
      NameUse& use = by_name[net->name];
      use.groups.insert(g);
      use.members.insert(m);
      use.assemblies.insert(net->assembly);
    }
  }
  for (const auto& [name, use] : by_name) {
    // With one group, all elements of that name are already connected.
    if (use.groups.size() < 2) continue;
    EcadMergeSuggestion s;
    s.type = EcadMergeSuggestionType::MissingConnection;
    s.merged_net_name = name;
    for (int assembly : use.assemblies) s.involved_ecad_nets.push_back(name + assembly_label(mesh, assembly));
    s.breps = breps_of(use.members);
    s.involved_components = components_of_breps(mesh, s.breps);
    for (int p : use.members) {
      for (int q : use.members) {
        // Just pairs across groups are added, once each because of p < q. For elements 1 and 2 in
        // one group and 5 in another, these are (1,5) and (2,5); (1,2) is connected already.
        if (p < q && entries[static_cast<std::size_t>(p)].group != entries[static_cast<std::size_t>(q)].group) {
          s.element_pairs.insert(ConductiveElementPair(p, q));
        }
      }
    }
    suggestions.push_back(std::move(s));
  }
  return suggestions;
}

// Only decisions that differ from the contact found are passed on: a refused touching connection
// separates its pairs, an accepted missing one joins them. An accepted touching connection and a
// refused missing one add no pairs.
void apply_ecad_merge_suggestions(const std::vector<EcadMergeSuggestion>& suggestions,
                                  ConductiveElementData& data) {
  ConductiveElementPairSet separated;
  ConductiveElementPairSet joined;
  for (const EcadMergeSuggestion& s : suggestions) {
    const bool missing = s.type == EcadMergeSuggestionType::MissingConnection;
    if (!missing && !s.merge) separated.insert(s.element_pairs.begin(), s.element_pairs.end());
    if (missing && s.merge) joined.insert(s.element_pairs.begin(), s.element_pairs.end());
  }
  data.set_never_connected(std::move(separated));
  data.set_always_connected(std::move(joined));
}

}  // namespace QuorlitexCore::Meta
