/*
 * Generates and recognises numbered net names, finds names for nets in the mesh, and merges nets.
 * Mesh names are used only when the uniqueness tests accept them, judging by a MeshNameCounts; one
 * counted in advance spares a recount for each net, but it must match the mesh in its present
 * state. Merging builds on the same helpers: it tells given names from generated ones and from
 * mesh names, and falls back to a generated name.
 */
#include "electrics/src/Nets/NetNames.h"

#include <cstddef>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "foundation/text/TextUtils.h"

namespace KestElectrics {

namespace {

using KestGeometry::KestComponent;
using KestGeometry::KestMesh;

// Anchored at both ends, with the asterisk required and no leading zero: Net 12* is generated,
// while Net 12 and Net 07* count as given names. The group captures the digits that
// generated_net_number parses.
const wchar_t* const kNetPattern = L"^Net ([1-9][0-9]*)\\*$";
const wchar_t* const kVirtualNetPattern = L"^Virtual Net ([1-9][0-9]*)\\*$";

const wchar_t* pattern_of(bool virtual_net) {
  return virtual_net ? kVirtualNetPattern : kNetPattern;
}

// Decimal digits to int; none when the value does not fit.
std::optional<int> parse_decimal(const std::wstring& digits) {
  if (digits.empty()) return std::nullopt;
  long long value = 0;
  for (wchar_t c : digits) {
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * 10 + (c - L'0');
    // Checked after each digit, so value stays far below the long long limit however many digits
    // follow.
    if (value > std::numeric_limits<int>::max()) return std::nullopt;
  }
  return static_cast<int>(value);
}

bool valid_index(int index, std::size_t size) {
  return index >= 0 && static_cast<std::size_t>(index) < size;
}

// Component of the net's first conductive element: through its first face, else through its
// first global B-rep; -1 when it has neither (or they name nothing).
int first_element_component(const ElectricNet& net, const KestMesh& mesh) {
  if (net.conductive_elements().empty()) return -1;
  const ConductiveElement& element = net.conductive_elements().front().get();
  if (!element.faces().empty()) {
    const int face = *element.faces().begin();
    return valid_index(face, mesh.m_faces.size()) ? mesh.m_faces[std::size_t(face)].component : -1;
  }
  if (!element.global_breps().empty()) {
    const int brep = *element.global_breps().begin();
    return valid_index(brep, mesh.m_global_surfaces.size())
               ? mesh.m_global_surfaces[std::size_t(brep)].first
               : -1;
  }
  return -1;
}

// A mesh name as wide text; none for a name that is no valid UTF-8 (imported names may carry
// other encodings), which is then simply not used.
std::optional<std::wstring> wide_name(const std::string& name) {
  try {
    return KestUtil::utf8_to_wide(name);
  } catch (const std::range_error&) {
    return std::nullopt;
  }
}

std::size_t face_count(const ElectricNet& net) {
  std::size_t count = 0;
  for (const ConductiveElement& e : net.conductive_elements()) count += e.faces().size();
  return count;
}

int unexcluded_instances(const KestMesh& mesh, int part) {
  int count = 0;
  for (int c : mesh.m_parts[std::size_t(part)].component_indices)
    if (!mesh.is_component_excluded(c)) ++count;
  return count;
}

}  // namespace

std::wstring make_generated_net_name(int number, bool virtual_net) {
  return (virtual_net ? L"Virtual Net " : L"Net ") + std::to_wstring(number) + L"*";
}

bool is_generated_net_name(const std::wstring& name, bool virtual_net) {
  return KestUtil::regex_match(name, pattern_of(virtual_net), false);
}

// A name can match the pattern and still give no number: the digits of Net 99999999999* do not fit
// an int.
std::optional<int> generated_net_number(const std::wstring& name, bool virtual_net) {
  const std::optional<std::wstring> digits =
      KestUtil::regex_search(name, pattern_of(virtual_net), false);
  if (!digits) return std::nullopt;
  return parse_decimal(*digits);
}

// Numbers follow the largest one in use and gaps stay open: Net 1* and Net 4* give 5. Ordinary and
// virtual nets are numbered separately.
int next_generated_net_number(const std::vector<ElectricNet>& nets, bool virtual_net) {
  int largest = 0;
  for (const ElectricNet& net : nets) {
    const std::optional<int> n = generated_net_number(net.name(), virtual_net);
    if (n && *n > largest) largest = *n;
  }
  // A number at the end of the int range leaves no next one; stay there rather than wrap.
  return largest == std::numeric_limits<int>::max() ? largest : largest + 1;
}

// Excluded and nameless components are left out of the counts, but the part names all go in,
// whether their components are excluded or not.
MeshNameCounts::MeshNameCounts(const KestMesh& mesh) {
  for (std::size_t i = 0; i < mesh.m_components.size(); ++i) {
    const KestComponent& c = mesh.m_components[i];
    if (!mesh.is_component_excluded(int(i)) && c.name) ++m_components[*c.name];
  }
  for (const KestGeometry::KestPart& part : mesh.m_parts) ++m_parts[part.name];
}

// The net must consist of a single element, and faces on two different components rule it out. The
// component's name is tried first, then its part's.
std::optional<std::wstring> net_name_from_component(const ElectricNet& net, const KestMesh& mesh,
                                                    const MeshNameCounts* counts) {
  if (net.conductive_elements().size() != 1) return std::nullopt;
  const auto& faces = net.conductive_elements().front().get().faces();
  if (faces.empty()) return std::nullopt;
  int component = -1;
  for (int face : faces) {
    if (!valid_index(face, mesh.m_faces.size())) return std::nullopt;
    const int c = mesh.m_faces[std::size_t(face)].component;
    if (component == -1) component = c;
    if (c != component) return std::nullopt;
  }
  if (!valid_index(component, mesh.m_components.size())) return std::nullopt;
  const KestComponent& comp = mesh.m_components[std::size_t(component)];
  // The sizes must agree: an element with 4 faces on a component with 6 related_ids gets no name.
  if (comp.related_ids.size() != faces.size()) return std::nullopt;
  const std::optional<MeshNameCounts> own = counts == nullptr ? std::optional<MeshNameCounts>(mesh) : std::nullopt;
  if (counts == nullptr) counts = &*own;
  if (component_name_is_unique(mesh, component, counts)) {
    // A name that is no valid UTF-8 falls through to the part's name.
    if (std::optional<std::wstring> name = wide_name(*comp.name)) return name;
  }
  if (valid_index(comp.part_index, mesh.m_parts.size()) &&
      part_name_is_unique(mesh, comp.part_index, counts)) {
    return wide_name(mesh.m_parts[std::size_t(comp.part_index)].name);
  }
  return std::nullopt;
}

// The name must occur once among the unexcluded components. It may also be the name of one part,
// provided that is the component's own part and has a single unexcluded instance, so that both
// names mean the same thing.
bool component_name_is_unique(const KestMesh& mesh, int component, const MeshNameCounts* counts) {
  if (!valid_index(component, mesh.m_components.size())) return false;
  const KestComponent& comp = mesh.m_components[std::size_t(component)];
  if (mesh.is_component_excluded(component) || !comp.name) return false;
  const std::string& name = *comp.name;
  const std::optional<MeshNameCounts> own = counts == nullptr ? std::optional<MeshNameCounts>(mesh) : std::nullopt;
  if (counts == nullptr) counts = &*own;
  const int same_components = counts->components(name);
  const int same_parts = counts->parts(name);
  if (same_components != 1) return false;
  if (same_parts == 0) return true;
  return same_parts == 1 && valid_index(comp.part_index, mesh.m_parts.size()) &&
         mesh.m_parts[std::size_t(comp.part_index)].name == name &&
         unexcluded_instances(mesh, comp.part_index) == 1;
}

bool part_name_is_unique(const KestMesh& mesh, int part, const MeshNameCounts* counts) {
  if (!valid_index(part, mesh.m_parts.size())) return false;
  const std::string& name = mesh.m_parts[std::size_t(part)].name;
  const std::optional<MeshNameCounts> own = counts == nullptr ? std::optional<MeshNameCounts>(mesh) : std::nullopt;
  if (counts == nullptr) counts = &*own;
  if (counts->components(name) != 0) return false;
  // Zero instances fail as well: a part with all its components excluded lends no name.
  return unexcluded_instances(mesh, part) == 1;
}

// The nets collapse into the lowest index and the others are erased, so higher indices shift.
// Name, group and voltages are settled while the nets are still separate; then the contents are
// appended and the settled values written to the merged net.
void merge_net_set(std::vector<ElectricNet>& nets, const KestMesh& mesh,
                   const std::set<int>& indices) {
  // All indices are checked before the first change, so a throw leaves the list as it was.
  for (int index : indices) {
    if (!valid_index(index, nets.size())) throw std::out_of_range("merge_net_set: net index");
  }
  if (indices.empty()) return;
  const int first = *indices.begin();

  // Name: the named net with the most faces (the later one on a tie).
  std::optional<std::wstring> chosen_name;
  std::size_t chosen_faces = 0;
  for (int index : indices) {
    const ElectricNet& net = nets[std::size_t(index)];
    if (net.has_virtual_nets() || is_generated_net_name(net.name(), false)) continue;
    const int component = first_element_component(net, mesh);
    if (!valid_index(component, mesh.m_components.size())) continue;
    const KestComponent& comp = mesh.m_components[std::size_t(component)];
    const std::optional<std::wstring> component_name = wide_name(comp.effective_name(mesh.m_parts));
    const std::optional<std::wstring> part_name =
        valid_index(comp.part_index, mesh.m_parts.size())
            ? wide_name(mesh.m_parts[std::size_t(comp.part_index)].name)
            : std::wstring();
    // A name equal to the component's or part's name does not compete. A mesh name that cannot be
    // converted gives no value, which equals no net name and so rules nothing out.
    if (net.name() == component_name || net.name() == part_name) continue;
    const std::size_t faces = face_count(net);
    // Face counts 4, 6, 6 select the third net.
    if (!chosen_name || faces >= chosen_faces) {
      chosen_name = net.name();
      chosen_faces = faces;
    }
  }

  // Group: the one group all grouped nets share, if any.
  int group = -1;
  int first_grouped = -1;
  bool groups_differ = false;
  for (int index : indices) {
    const int g = nets[std::size_t(index)].group_index();
    if (g == -1) continue;
    if (first_grouped == -1) {
      first_grouped = index;
      group = g;
    } else if (g != group) {
      groups_differ = true;
    }
  }
  // Ungrouped nets do not count: groups -1, 2, 2 give 2, while 2, 3 give -1 and leave the voltages
  // to the ranking.
  if (groups_differ) group = -1;

  // Voltages: of the first grouped net, else of the highest-ranked net.
  int voltage_source = first;
  if (group != -1) {
    voltage_source = first_grouped;
  } else {
    for (int index : indices) {
      // The strict comparison keeps the lowest index on equal ranks.
      if (nets[std::size_t(index)].voltage_rank() > nets[std::size_t(voltage_source)].voltage_rank())
        voltage_source = index;
    }
  }
  const ElectricNet& source = nets[std::size_t(voltage_source)];
  // Copied out now, as appending changes the target and erasing shifts the nets behind the
  // reference.
  const std::uint8_t type_flag = source.type_flag();
  const VoltageCurrentType current_type = source.voltage_current_type();
  const int min_voltage = source.min_voltage_raw();
  const int rated_voltage = source.rated_voltage_raw();
  const int max_voltage = source.max_voltage_raw();

  ElectricNet& target = nets[std::size_t(first)];
  for (auto it = std::next(indices.begin()); it != indices.end(); ++it)
    target.append(nets[std::size_t(*it)]);
  // Descending and stopping at first: for {1, 3, 4}, net 4 goes, then 3, and net 1 keeps its
  // place.
  for (auto it = indices.rbegin(); it != indices.rend() && *it != first; ++it)
    nets.erase(nets.begin() + *it);

  ElectricNet& merged = nets[std::size_t(first)];
  merged.set_type_flag(type_flag);
  merged.set_voltage_current_type(current_type);
  merged.set_min_voltage_raw(min_voltage);
  merged.set_rated_voltage_raw(rated_voltage);
  merged.set_max_voltage_raw(max_voltage);
  merged.set_group_index(group);

  if (chosen_name) {
    merged.set_name(*chosen_name);
  } else {
    // A generated name of the matching kind stays. Otherwise, as for a net named after its
    // component, a new number is taken, counted over the list after the erasing.
    const bool virtual_kind = merged.has_virtual_nets();
    if (!is_generated_net_name(merged.name(), virtual_kind))
      merged.set_name(make_generated_net_name(next_generated_net_number(nets, virtual_kind),
                                              virtual_kind));
  }
}

}  // namespace KestElectrics
