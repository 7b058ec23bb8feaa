/*
 * Ties components to parts by name: the name index is rebuilt from scratch, then every component
 * is looked up in it.
 */
#include "KestGeometry/src/Core/CadAssembly.h"

namespace KestGeometry {

void CAD_Assembly::resolve_part_indices() {
  part_index_by_name.clear();
  for (std::size_t i = 0; i < parts.size(); ++i) part_index_by_name.emplace(parts[i].name, i);
  for (CAD_Component& component : components) {
    const auto found = part_index_by_name.find(component.part_name);
    component.part_index = found == part_index_by_name.end() ? -1 : static_cast<int>(found->second);
  }
}

}  // namespace KestGeometry
