/*
 * Puts elements that were appended to the end of a mesh where an existing component or assembly
 * stands, and hangs them into the assembly tree there. The element counts taken before the append
 * tell old from new, so they must be taken first. Placing multiplies every new assembly by the
 * target's transformation, then looks for the target's parent among the old assemblies only, and
 * finally makes the new roots children of that parent. For several instances, offset copies of a
 * range are appended and each run of copies is placed at its own component; the placing step
 * expects those copies to be there already.
 */
#include "KestGeometry/src/Core/AppendedPlacement.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

namespace {

using KestUtil::in_range;

// Cuts a range end to the elements that exist, so a range reaching past the vector is shortened
// rather than read out of bounds.
std::uint64_t bounded(std::uint64_t n, std::size_t size) {
  return std::min<std::uint64_t>(n, size);
}

int as_int(std::uint64_t value) { return static_cast<int>(value); }

void premultiply_range(KestMesh& mesh, IndexRange range, const KestMath::Transformation& m) {
  // Nested assemblies are multiplied as well as roots, because each transformation is used as a
  // full placement and not as one relative to its parent.
  for (std::uint64_t i = range.begin; i < bounded(range.end, mesh.m_assemblies.size()); ++i)
    premultiply_assembly_transformation(mesh, as_int(i), m);
}

IndexRange appended(std::uint64_t before, std::size_t now) { return {before, now}; }

}  // namespace

// The parent is the one assembly among the first n that lists the component as a direct child; the
// ancestors are those whose component set contains it at any depth. Two parents make the place
// ambiguous and give an empty link, with which nothing is linked.
ParentLink find_component_parent(const KestMesh& mesh, std::uint64_t n, int component) {
  ParentLink link;
  for (std::uint64_t i = 0; i < bounded(n, mesh.m_assemblies.size()); ++i) {
    const KestAssembly& a = mesh.m_assemblies[i];
    for (const auto& [index, is_assembly] : a.children()) {
      // Assemblies and components are numbered separately, so an index counts only together with
      // its flag.
      if (is_assembly || index != component) continue;
      if (link.parent != -1) return {};
      link.parent = as_int(i);
      break;
    }
    if (a.component_indices().contains(component)) link.ancestors.insert(as_int(i));
  }
  return link;
}

ParentLink find_assembly_parent(const KestMesh& mesh, std::uint64_t n, int assembly) {
  if (!in_range(assembly, mesh.m_assemblies.size())) return {};
  const std::set<int>& components =
      mesh.m_assemblies[static_cast<std::size_t>(assembly)].component_indices();
  if (components.empty()) return {};
  // One component stands for the whole assembly when ancestors are sought: with components 4 and
  // 7, an assembly holding 4 is taken as an ancestor. An assembly without components cannot be
  // traced this way and gets an empty link.
  const int smallest_component = *components.begin();
  ParentLink link;
  for (std::uint64_t i = 0; i < bounded(n, mesh.m_assemblies.size()); ++i) {
    const KestAssembly& a = mesh.m_assemblies[i];
    // Assemblies whose first part names this assembly as its import root are passed over, both as
    // parent and as ancestor.
    if (!a.part_indices().empty()) {
      const int part = *a.part_indices().begin();
      if (in_range(part, mesh.m_parts.size()) &&
          mesh.m_parts[static_cast<std::size_t>(part)].import_root == assembly)
        continue;
    }
    for (const auto& [index, is_assembly] : a.children()) {
      if (!is_assembly || index != assembly) continue;
      if (link.parent != -1) return {};
      link.parent = as_int(i);
      break;
    }
    if (a.component_indices().contains(smallest_component)) link.ancestors.insert(as_int(i));
  }
  return link;
}

void link_appended_assemblies(KestMesh& mesh, IndexRange assemblies, IndexRange parts,
                              IndexRange components, const ParentLink& link) {
  // Without a valid parent nothing is changed, and the appended roots stay roots.
  if (link.parent < 0 || !in_range(link.parent, mesh.m_assemblies.size())) return;
  for (std::uint64_t i = assemblies.begin; i < bounded(assemblies.end, mesh.m_assemblies.size());
       ++i) {
    KestAssembly& a = mesh.m_assemblies[i];
    // Only roots are hung under the parent; a nested assembly already has its place below one of
    // them.
    if (!a.is_root()) continue;
    a.set_root(false);
    mesh.m_assemblies[static_cast<std::size_t>(link.parent)].add_child(as_int(i), true);
  }
  // The index sets of the ancestors list what lies below them at any depth, and the parent
  // searches here read them, so they must take in the new components and parts too.
  for (const int ancestor : link.ancestors) {
    if (!in_range(ancestor, mesh.m_assemblies.size())) continue;
    KestAssembly& a = mesh.m_assemblies[static_cast<std::size_t>(ancestor)];
    for (std::uint64_t c = components.begin; c < components.end; ++c)
      a.insert_component_index(as_int(c));
    for (std::uint64_t p = parts.begin; p < parts.end; ++p) a.insert_part_index(as_int(p));
  }
}

void premultiply_assembly_transformation(KestMesh& mesh, int assembly,
                                         const KestMath::Transformation& m) {
  // Throws std::out_of_range for an index outside the mesh. The new factor goes on the left, so it
  // acts after the placement the assembly already had.
  KestAssembly& a = mesh.m_assemblies.at(static_cast<std::size_t>(assembly));
  a.set_transformation(m * a.transformation());
}

KestMath::Transformation component_placement(const KestMesh& mesh, int component) {
  const KestComponent& c = mesh.m_components.at(static_cast<std::size_t>(component));
  // A component without a valid parent assembly is placed by its own transformation alone.
  if (!in_range(c.parent_assembly, mesh.m_assemblies.size())) return c.transformation;
  return mesh.m_assemblies[static_cast<std::size_t>(c.parent_assembly)].transformation() *
         c.transformation;
}

void place_appended_at_component(KestMesh& mesh, int component, const MeshElementCounts& before) {
  const KestMath::Transformation m = component_placement(mesh, component);
  premultiply_range(mesh, appended(before.assemblies, mesh.m_assemblies.size()), m);
  const ParentLink link = find_component_parent(mesh, before.assemblies, component);
  link_appended_assemblies(mesh, appended(before.assemblies, mesh.m_assemblies.size()),
                           appended(before.parts, mesh.m_parts.size()),
                           appended(before.components, mesh.m_components.size()), link);
}

void place_appended_at_assembly(KestMesh& mesh, int assembly, const MeshElementCounts& before) {
  // Taken by value before the new assemblies are multiplied.
  const KestMath::Transformation m =
      mesh.m_assemblies.at(static_cast<std::size_t>(assembly)).transformation();
  premultiply_range(mesh, appended(before.assemblies, mesh.m_assemblies.size()), m);
  const ParentLink link = find_assembly_parent(mesh, before.assemblies, assembly);
  link_appended_assemblies(mesh, appended(before.assemblies, mesh.m_assemblies.size()),
                           appended(before.parts, mesh.m_parts.size()),
                           appended(before.components, mesh.m_components.size()), link);
}

// The copies must lie one after another from the counts in before, in the order of the components,
// each as large as delta. With 10 assemblies before and 3 per copy, the first component gets 10 to
// 12 and the second 13 to 15.
void place_copies_at_instances(KestMesh& mesh, const std::vector<int>& components,
                               const MeshElementCounts& before, const MeshElementCounts& delta) {
  for (std::size_t j = 0; j < components.size(); ++j) {
    const int c = components[j];
    const auto copy = [&](std::uint64_t start, std::uint64_t step) -> IndexRange {
      return {start + j * step, start + (j + 1) * step};
    };
    premultiply_range(mesh, copy(before.assemblies, delta.assemblies),
                      component_placement(mesh, c));
    const ParentLink link = find_component_parent(mesh, before.assemblies, c);
    link_appended_assemblies(mesh, copy(before.assemblies, delta.assemblies),
                             copy(before.parts, delta.parts),
                             copy(before.components, delta.components), link);
  }
}

// Copies the elements in [from, to) to the ends of their vectors and shifts the indexes they hold.
// Each offset must equal the distance from an element to its copy, or the indexes point elsewhere.
// With assemblies 4 and 5 last in the mesh, an offset of 2 matches their copies at 6 and 7. The
// end to must not exceed the sizes at the call, as the bound is read again while the vectors grow.
void duplicate_appended_mesh_elements(KestMesh& mesh, const MeshElementCounts& from,
                                      const MeshElementCounts& to,
                                      const MeshElementCounts& offsets) {
  const KestPart::IndexOffsets part_offsets{as_int(offsets.assemblies), as_int(offsets.parts),
                                            as_int(offsets.components), as_int(offsets.nets)};
  for (std::uint64_t p = from.parts; p < bounded(to.parts, mesh.m_parts.size()); ++p) {
    KestPart copy = KestPart::KestPart_offset_copy(mesh.m_parts[p], part_offsets);
    mesh.m_parts.push_back(std::move(copy));
  }
  for (std::uint64_t c = from.components; c < bounded(to.components, mesh.m_components.size());
       ++c) {
    KestComponent copy = KestComponent::offset_copy(
        mesh.m_components[c], as_int(offsets.assemblies), as_int(offsets.parts));
    mesh.m_components.push_back(std::move(copy));
  }
  for (std::uint64_t a = from.assemblies; a < bounded(to.assemblies, mesh.m_assemblies.size());
       ++a) {
    KestAssembly copy(mesh.m_assemblies[a], as_int(offsets.assemblies), as_int(offsets.parts),
                      as_int(offsets.components));
    mesh.m_assemblies.push_back(std::move(copy));
  }
  // Collected first and stored afterwards, since inserting into the map while looping over it
  // could bring the new entries into the loop.
  std::vector<std::pair<int, PointerlessState3Mesh>> states;
  for (const auto& [key, state] : mesh.m_state3_meshes) {
    if (key < as_int(from.assemblies) || key >= as_int(to.assemblies)) continue;
    PointerlessState3Mesh copy;
    PointerlessState3Mesh::offset_copy(copy, state, as_int(offsets.parts),
                                       as_int(offsets.components), as_int(offsets.nets));
    // The key is an assembly index, so it shifts by the assembly offset to meet the copied
    // assembly; a state already under that key is replaced.
    states.emplace_back(key + as_int(offsets.assemblies), std::move(copy));
  }
  for (auto& [key, state] : states) mesh.m_state3_meshes[key] = std::move(state);
}

}  // namespace KestGeometry
