#include "KestGeometry/src/Core/KestMeshRecords.h"

namespace KestGeometry {

KestAssembly::KestAssembly(const KestAssembly& source, int assembly_offset, int part_offset,
                           int component_offset)
    : m_is_root(source.m_is_root),
      m_transformation(source.m_transformation),
      m_index(source.m_index + assembly_offset),
      m_name(source.m_name),
      m_second_name(source.m_second_name),
      m_attributes(source.m_attributes) {
  m_children.reserve(source.m_children.size());
  for (const auto& [index, is_assembly] : source.m_children) {
    m_children.emplace_back(index + (is_assembly ? assembly_offset : component_offset),
                            is_assembly);
  }
  for (int p : source.m_part_indices) m_part_indices.insert(p + part_offset);
  for (int c : source.m_component_indices) m_component_indices.insert(c + component_offset);
}

}  // namespace KestGeometry
