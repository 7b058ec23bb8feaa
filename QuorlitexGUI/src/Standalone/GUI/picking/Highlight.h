#pragma once
// Highlight maps of the selection: which component, surface or compact face gets which
// picking material in the display shaders.

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace KestGeometry {
class KestMesh;
}
namespace KestElectrics {
class ElectricNet;
}

namespace quorlitex {

enum class SelectionMode : int;

// Material values shared with the display shaders.
enum PickMaterial : std::int8_t {
  PickMaterial_RegularSelection = 1,
  PickMaterial_SourceNet = 2,
  PickMaterial_TargetNet = 3,
  PickMaterial_SourceNet_Unselected = 12,
  PickMaterial_TargetNet_Unselected = 13
};

// Id (component, global surface or compact face) -> material; absent ids are not highlighted.
using HighlightMap = std::map<int, std::int8_t>;

// Assembly or Part: every component of every selected part; Component: the selected
// components; other modes: empty. An id met twice keeps its first value.
HighlightMap build_component_highlight(SelectionMode mode, const std::set<int>& items,
                                       std::int8_t value, const KestGeometry::KestMesh& mesh);
// Surface: every selected global surface.
HighlightMap build_surface_highlight(SelectionMode mode, const std::set<int>& items,
                                     std::int8_t value);
// Surface: every compact face of every selected surface.
HighlightMap build_face_highlight(SelectionMode mode, const std::set<int>& items,
                                  std::int8_t value, const KestGeometry::KestMesh& mesh);
// Merge the global surfaces (or compact faces) of the listed nets: a new id takes the value
// (source and target values then their unselected form), a selected id takes the value, an
// id holding the same source or target value turns unselected; others stay.
void mark_net_surfaces(HighlightMap& map, const std::set<int>& net_ids, std::int8_t value,
                       const std::vector<KestElectrics::ElectricNet>& nets);
void mark_net_faces(HighlightMap& map, const std::set<int>& net_ids, std::int8_t value,
                    const std::vector<KestElectrics::ElectricNet>& nets);

struct SelectionHighlight {
  HighlightMap components;
  HighlightMap surfaces;  // compact faces when face_ids is set
};
// The maps of one selection update: the selection, the selected nets and, in colour modes 1
// and 2, the source and then the target nets.
SelectionHighlight build_selection_highlight(SelectionMode mode, const std::set<int>& items,
                                             const std::set<int>& source_nets,
                                             const std::set<int>& target_nets,
                                             const std::vector<KestElectrics::ElectricNet>& nets,
                                             const KestGeometry::KestMesh& mesh, int color_mode,
                                             bool face_ids);

}  // namespace quorlitex
