/*
 * Turns the current selection into maps from id to material value. build_selection_highlight fills
 * the component map, then the surface map from the plain selection, and lets the net markers merge
 * into that second map, so the result depends on the order of these steps. The plain builders keep
 * the first value of an id, whereas nets go through merge, which can change a value already there.
 * Ids used as indices into the mesh or net lists are skipped when out of range.
 */
#include "QuorlitexGUI/src/Standalone/GUI/picking/Highlight.h"

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Selection.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "foundation/math/IndexRange.h"

namespace quorlitex {

namespace {

// With v = 2, a new id ends as 12, an id holding 1 becomes 2, an id holding 2 becomes 12, and an
// id holding 3, 12 or 13 stays. The offset 10 must match the _Unselected values of PickMaterial.
void merge(HighlightMap& map, int id, std::int8_t v) {
  auto [it, inserted] = map.try_emplace(id, v);
  if (inserted) {
    if (v != PickMaterial_RegularSelection) it->second = static_cast<std::int8_t>(v + 10);
  } else if (it->second == PickMaterial_RegularSelection) {
    it->second = v;
  } else if (it->second == v && v != PickMaterial_RegularSelection) {
    it->second = static_cast<std::int8_t>(v + 10);
  }
}

template <class Ids>
void mark(HighlightMap& map, const std::set<int>& net_ids, std::int8_t value,
          const std::vector<KestElectrics::ElectricNet>& nets, Ids&& ids_of) {
  for (int n : net_ids) {
    if (!KestUtil::is_index_of(n, nets)) continue;
    for (int id : ids_of(nets[static_cast<std::size_t>(n)])) merge(map, id, value);
  }
}

}  // namespace

HighlightMap build_component_highlight(SelectionMode mode, const std::set<int>& items,
                                       std::int8_t value, const KestGeometry::KestMesh& mesh) {
  HighlightMap map;
  // Both modes read items as part indices; an assembly index would not work here.
  if (mode == SelectionMode::Assembly || mode == SelectionMode::Part) {
    for (int part : items) {
      if (!KestUtil::is_index_of(part, mesh.m_parts)) continue;
      for (int c : mesh.m_parts[static_cast<std::size_t>(part)].component_indices)
        map.try_emplace(c, value);
    }
  } else if (mode == SelectionMode::Component) {
    for (int c : items) map.try_emplace(c, value);
  }
  return map;
}

HighlightMap build_surface_highlight(SelectionMode mode, const std::set<int>& items,
                                     std::int8_t value) {
  HighlightMap map;
  if (mode == SelectionMode::Surface)
    for (int s : items) map.try_emplace(s, value);
  return map;
}

HighlightMap build_face_highlight(SelectionMode mode, const std::set<int>& items,
                                  std::int8_t value, const KestGeometry::KestMesh& mesh) {
  HighlightMap map;
  if (mode != SelectionMode::Surface) return map;
  // The items are surface indices but the keys of the map are face indices, hence the lookup in
  // the mesh.
  for (int s : items) {
    if (!KestUtil::is_index_of(s, mesh.m_surfaces)) continue;
    for (int f : mesh.m_surfaces[static_cast<std::size_t>(s)].faces) map.try_emplace(f, value);
  }
  return map;
}

void mark_net_surfaces(HighlightMap& map, const std::set<int>& net_ids, std::int8_t value,
                       const std::vector<KestElectrics::ElectricNet>& nets) {
  mark(map, net_ids, value, nets,
       [](const KestElectrics::ElectricNet& net) -> const KestUtil::SmallIdSet& {
         // The explicit reference return type avoids the copy that a deduced lambda return would
         // make.
         return net.global_breps();
       });
}

void mark_net_faces(HighlightMap& map, const std::set<int>& net_ids, std::int8_t value,
                    const std::vector<KestElectrics::ElectricNet>& nets) {
  // Returned by value; the range-for in mark keeps the temporary alive while it runs.
  mark(map, net_ids, value, nets,
       [](const KestElectrics::ElectricNet& net) { return net.KestFaces(); });
}

SelectionHighlight build_selection_highlight(SelectionMode mode, const std::set<int>& items,
                                             const std::set<int>& source_nets,
                                             const std::set<int>& target_nets,
                                             const std::vector<KestElectrics::ElectricNet>& nets,
                                             const KestGeometry::KestMesh& mesh, int color_mode,
                                             bool face_ids) {
  SelectionHighlight h;
  h.components = build_component_highlight(mode, items, PickMaterial_RegularSelection, mesh);
  h.surfaces = face_ids ? build_face_highlight(mode, items, PickMaterial_RegularSelection, mesh)
                        : build_surface_highlight(mode, items, PickMaterial_RegularSelection);
  // Must follow the same face_ids choice as the map above, or surface and face ids would mix in
  // one map.
  auto mark_nets = face_ids ? &mark_net_faces : &mark_net_surfaces;
  if (mode == SelectionMode::ElectricNet)
    mark_nets(h.surfaces, items, PickMaterial_RegularSelection, nets);
  // Runs after the selection so that its 1 can become 2 or 3; in the reverse order a selected id
  // would stay at 12 or 13.
  if (color_mode == 1 || color_mode == 2) {
    mark_nets(h.surfaces, source_nets, PickMaterial_SourceNet, nets);
    mark_nets(h.surfaces, target_nets, PickMaterial_TargetNet, nets);
  }
  return h;
}

}  // namespace quorlitex
