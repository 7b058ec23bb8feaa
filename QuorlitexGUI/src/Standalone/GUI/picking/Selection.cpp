/*
 * Keeps the assembly set and the item set in step: selecting or deselecting an assembly also adds
 * or removes the parts whose import_root is that assembly, so code reading just the item set sees
 * the change.
 */
#include "QuorlitexGUI/src/Standalone/GUI/picking/Selection.h"

#include "KestGeometry/src/Core/KestMesh.h"
#include "foundation/math/IndexRange.h"

namespace quorlitex {

namespace {

// Calls f for every part of the assembly's part set that belongs to that assembly itself.
template <class F>
void for_each_own_part(int assembly, const KestGeometry::KestMesh& mesh, F&& f) {
  if (!KestUtil::is_index_of(assembly, mesh.m_assemblies)) return;
  for (int part : mesh.m_assemblies[static_cast<std::size_t>(assembly)].part_indices()) {
    if (!KestUtil::is_index_of(part, mesh.m_parts)) continue;
    // A listed part with another import_root is passed over: for assembly 2, a part with
    // import_root 5 is neither added nor removed.
    if (mesh.m_parts[static_cast<std::size_t>(part)].import_root == assembly) f(part);
  }
}

}  // namespace

void Selection::SelectAssembly(int assembly, const KestGeometry::KestMesh& mesh) {
  assemblies.insert(assembly);
  for_each_own_part(assembly, mesh, [this](int part) { items.insert(part); });
}

void Selection::DeselectAssembly(int assembly, const KestGeometry::KestMesh& mesh) {
  assemblies.erase(assembly);
  for_each_own_part(assembly, mesh, [this](int part) { items.erase(part); });
}

}  // namespace quorlitex
