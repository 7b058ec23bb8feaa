#pragma once
// Excluding components from the model, and where a conductive element comes from: whether it
// touches a board part, which board net covers it, the name the panels show for it and the
// group they list it in.

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace KestGeometry {
class KestMesh;
}
namespace KestElectrics {
class ConductiveElement;
}
namespace KestECAD {
struct EdaNet;
}

namespace QuorlitexCore {

class Session;

enum class ConductiveElementOrigin : int {
  EcadNet = 0,         // touches a board part; a board net covers one of its B-reps
  EcadWithoutNet = 1,  // touches a board part; no board net covers it
  WholePart = 2,       // no board part; as many B-reps as the part of its first B-rep
  PartialPart = 3,     // no board part; any other count
};

// With `exclude`, the components of board-derived parts are dropped from the set and the rest
// excluded; without it, every component of the set is included again. Indices that name no
// component are dropped first. The bounding box is recomputed and the visibility of the
// components follows (hidden when excluded, shown when included, never transparent).
void exclude_components(Session& session, std::set<int> components, bool exclude);
// True for a part without instances (and for an index that names no part).
bool are_all_components_excluded(const KestGeometry::KestMesh& mesh, int part);
bool is_component_excluded(const KestGeometry::KestMesh& mesh, int component);
// False for an index that names no component or whose part is missing.
bool is_non_board_component(const KestGeometry::KestMesh& mesh, int component);

// B-reps, components and parts outside their lists are skipped by every query below.
bool has_board_part(const KestGeometry::KestMesh& mesh, const KestElectrics::ConductiveElement& element);
// The board assembly of the first board-derived part met; empty when a part of no ECAD kind
// is met first or later, or when no board-derived part is met.
std::optional<int> ecad_part_id(const KestGeometry::KestMesh& mesh,
                                const KestElectrics::ConductiveElement& element);
// The first net of the list that covers one of the element's B-reps; none without a board
// part.
const KestECAD::EdaNet* find_ecad_net(const KestGeometry::KestMesh& mesh,
                                      const KestElectrics::ConductiveElement& element,
                                      const std::vector<KestECAD::EdaNet>& nets);
// The board net's name, else the board assembly's name; for other elements the effective
// name of the component that holds the first B-rep. An element on a board that matches no net
// and whose board assembly is unknown is named like an ordinary element.
std::wstring conductive_element_display_name(const KestGeometry::KestMesh& mesh,
                                             const KestElectrics::ConductiveElement& element,
                                             const std::vector<KestECAD::EdaNet>& nets);
ConductiveElementOrigin classify_conductive_element(const KestGeometry::KestMesh& mesh,
                                                    const KestElectrics::ConductiveElement& element,
                                                    const std::vector<KestECAD::EdaNet>& nets);

}  // namespace QuorlitexCore
