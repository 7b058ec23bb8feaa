/*
 * Copies an assembly record into shifted index ranges, and searches a list of assemblies depth
 * first, with an explicit path instead of recursion, for one that contains itself. The search uses
 * child indices unchecked, so they must be valid positions in the list.
 */
#include "KestGeometry/src/Core/KestMeshRecords.h"

#include <cstdint>
#include <utility>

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
    // The flag tells which list a child index counts in: with offsets 3 for assemblies and 10 for
    // components, (2, true) becomes 5 and (2, false) becomes 12.
    m_children.emplace_back(index + (is_assembly ? assembly_offset : component_offset),
                            is_assembly);
  }
  for (int p : source.m_part_indices) m_part_indices.insert(p + part_offset);
  for (int c : source.m_component_indices) m_component_indices.insert(c + component_offset);
}

std::optional<int> assembly_inside_itself(const std::vector<KestAssembly>& assemblies) {
  enum : std::uint8_t { kUnseen, kOnPath, kDone };
  std::vector<std::uint8_t> state(assemblies.size(), kUnseen);
  std::vector<std::pair<std::size_t, std::size_t>> path;  // assembly, its next child
  for (std::size_t top = 0; top < assemblies.size(); ++top) {
    if (state[top] != kUnseen) continue;
    state[top] = kOnPath;
    path.emplace_back(top, 0);
    while (!path.empty()) {
      const std::size_t a = path.back().first;
      const auto& children = assemblies[a].children();
      if (path.back().second == children.size()) {
        state[a] = kDone;
        path.pop_back();
        continue;
      }
      const auto [child, is_assembly] = children[path.back().second++];
      if (!is_assembly) continue;
      const auto c = static_cast<std::size_t>(child);
      // A child still on the path closes a cycle: 0 -> 1 -> 0 answers 0. A kDone child is merely
      // shared by several parents and is skipped.
      if (state[c] == kOnPath) return child;
      if (state[c] == kUnseen) {
        state[c] = kOnPath;
        path.emplace_back(c, 0);
      }
    }
  }
  return std::nullopt;
}

}  // namespace KestGeometry
