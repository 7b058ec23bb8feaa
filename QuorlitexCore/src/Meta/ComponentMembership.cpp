/*
 * Answers questions about which parts and board nets a conductive element belongs to, and moves
 * components in and out of the model's excluded set. Element queries start from its global B-reps,
 * map each to a component and then to a part, and judge by the kind of part. The display name and
 * the origin class both rest on the same board test and net lookup. The helpers check table
 * indices first, so one that names nothing yields -1 or null.
 */
#include "QuorlitexCore/src/Meta/ComponentMembership.h"

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "electrics/src/Entities/ConductiveElement.h"
#include "foundation/text/TextDecoding.h"

namespace QuorlitexCore {

namespace {

// Negative values are refused before the unsigned comparison, where -1 would turn into a huge
// number. For a size of 3, index 2 passes while 3 and -1 fail.
template <class V>
bool has_index(const V& v, long long i) {
  return i >= 0 && static_cast<unsigned long long>(i) < v.size();
}

// The component that holds a global B-rep; -1 for one outside the table.
int component_of_brep(const KestGeometry::KestMesh& mesh, int brep) {
  if (!has_index(mesh.m_global_surfaces, brep)) return -1;
  const int c = mesh.m_global_surfaces[static_cast<std::size_t>(brep)].first;
  return has_index(mesh.m_components, c) ? c : -1;
}

const KestGeometry::KestPart* part_of_component(const KestGeometry::KestMesh& mesh, int component) {
  if (!has_index(mesh.m_components, component)) return nullptr;
  const int p = mesh.m_components[static_cast<std::size_t>(component)].part_index;
  return has_index(mesh.m_parts, p) ? &mesh.m_parts[static_cast<std::size_t>(p)] : nullptr;
}

// Calls `visit` with the part of every distinct component met through the element's B-reps
// in ascending order, until it answers false.
template <class Visit>
void for_each_distinct_part(const KestGeometry::KestMesh& mesh,
                            const KestElectrics::ConductiveElement& element, Visit visit) {
  // Components are made distinct, not parts: a part placed twice is visited twice.
  std::set<int> seen;
  for (int brep : element.global_breps()) {
    const int c = component_of_brep(mesh, brep);
    if (c < 0 || !seen.insert(c).second) continue;
    const KestGeometry::KestPart* part = part_of_component(mesh, c);
    if (part != nullptr && !visit(*part)) return;
  }
}

int first_brep_component(const KestGeometry::KestMesh& mesh, const KestElectrics::ConductiveElement& element) {
  return element.global_breps().empty() ? -1 : component_of_brep(mesh, *element.global_breps().begin());
}

}  // namespace

// The set is taken by value because it is filtered here, and the filtered set is what the view
// receives at the end.
void exclude_components(Session& session, std::set<int> components, bool exclude) {
  KestGeometry::KestMesh& mesh = session.m_model;
  std::erase_if(components, [&](int c) {
    if (!has_index(mesh.m_components, c)) return true;
    // Board parts are held back only when excluding; including again accepts them, so one already
    // in the excluded set can be taken out.
    if (!exclude) return false;
    const KestGeometry::KestPart* part = part_of_component(mesh, c);
    return part != nullptr && part->is_ecad();
  });
  if (exclude) {
    mesh.m_excluded_components.insert(components.begin(), components.end());
  } else {
    for (int c : components) mesh.m_excluded_components.erase(c);
  }
  // Comes after the set has changed, so that the box and then the view are updated from the new
  // state.
  mesh.recompute_bounding_box();
  apply_excluded_components(session, components, exclude);
}

bool are_all_components_excluded(const KestGeometry::KestMesh& mesh, int part) {
  return mesh.are_all_part_components_excluded(part);
}

bool is_component_excluded(const KestGeometry::KestMesh& mesh, int component) {
  return mesh.is_component_excluded(component);
}

// Also false for a component without a part, so it is not the plain opposite of being a board.
bool is_non_board_component(const KestGeometry::KestMesh& mesh, int component) {
  const KestGeometry::KestPart* part = part_of_component(mesh, component);
  return part != nullptr && !part->is_ecad();
}

bool has_board_part(const KestGeometry::KestMesh& mesh, const KestElectrics::ConductiveElement& element) {
  bool found = false;
  for_each_distinct_part(mesh, element, [&](const KestGeometry::KestPart& part) {
    // Plain assignment is enough, because the walk ends at the first board part and a later part
    // cannot reset the flag.
    found = part.type == KestGeometry::KestPartType::Ecad;
    return !found;
  });
  return found;
}

// One part from outside the board world voids the answer, even after an id was found: a board with
// import_root 2 followed by a housing gives none. Board components are accepted but supply no id.
std::optional<int> ecad_part_id(const KestGeometry::KestMesh& mesh,
                                const KestElectrics::ConductiveElement& element) {
  std::optional<int> id;
  bool foreign = false;
  for_each_distinct_part(mesh, element, [&](const KestGeometry::KestPart& part) {
    if (!part.is_ecad_or_ecad_component()) {
      foreign = true;
      return false;
    }
    if (!id && part.is_ecad()) id = part.import_root;
    return true;
  });
  return foreign ? std::nullopt : id;
}

const KestECAD::EdaNet* find_ecad_net(const KestGeometry::KestMesh& mesh,
                                      const KestElectrics::ConductiveElement& element,
                                      const std::vector<KestECAD::EdaNet>& nets) {
  if (!has_board_part(mesh, element)) return nullptr;
  const auto& breps = element.global_breps();
  for (const KestECAD::EdaNet& net : nets) {
    for (const auto& [component, position] : net.pairs) {
      if (!has_index(mesh.m_components, component)) continue;
      const std::vector<int>& ids = mesh.m_components[static_cast<std::size_t>(component)].surface_ids;
      // `position` indexes the component's surface_ids, which hold global B-rep ids: position 1 in
      // {7, 9} stands for B-rep 9. The first net in list order with a match wins.
      if (has_index(ids, position) && breps.count(ids[static_cast<std::size_t>(position)]) != 0) return &net;
    }
  }
  return nullptr;
}

// Tries the net's name, then the board assembly's, then that of the component holding the first
// B-rep. The name is empty if that component cannot be found.
std::wstring conductive_element_display_name(const KestGeometry::KestMesh& mesh,
                                             const KestElectrics::ConductiveElement& element,
                                             const std::vector<KestECAD::EdaNet>& nets) {
  if (has_board_part(mesh, element)) {
    if (const KestECAD::EdaNet* net = find_ecad_net(mesh, element, nets)) return net->name;
    const std::optional<int> board = ecad_part_id(mesh, element);
    if (board && has_index(mesh.m_assemblies, *board))
      return KestUtil::utf8_to_wide_lenient(mesh.m_assemblies[static_cast<std::size_t>(*board)].name());
  }
  const int c = first_brep_component(mesh, element);
  if (c < 0) return {};
  return KestUtil::utf8_to_wide_lenient(mesh.m_components[static_cast<std::size_t>(c)].effective_name(mesh.m_parts));
}

ConductiveElementOrigin classify_conductive_element(const KestGeometry::KestMesh& mesh,
                                                    const KestElectrics::ConductiveElement& element,
                                                    const std::vector<KestECAD::EdaNet>& nets) {
  if (has_board_part(mesh, element)) {
    return find_ecad_net(mesh, element, nets) != nullptr ? ConductiveElementOrigin::EcadNet
                                                         : ConductiveElementOrigin::EcadWithoutNet;
  }
  const KestGeometry::KestPart* part = part_of_component(mesh, first_brep_component(mesh, element));
  // Compares counts, not identities: for a part with 6 face groups, an element with 6 B-reps
  // counts as whole and one with 5 as partial. A missing part counts as partial.
  const bool whole = part != nullptr && part->mesh.m_surfaces.size() == element.global_breps().size();
  return whole ? ConductiveElementOrigin::WholePart : ConductiveElementOrigin::PartialPart;
}

}  // namespace QuorlitexCore
