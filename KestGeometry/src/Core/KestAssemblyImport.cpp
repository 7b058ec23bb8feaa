// Import of a CAD assembly into the mesh and the assembly tree of the import.

#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "foundation/logging/Logger.h"
#include "foundation/logging/ScopedTrace.h"

namespace KestGeometry {

namespace {

const wchar_t* const kChannel = L"KestGeometry";

// Answers 0 for an index outside the part list, so a component that names no part counts as
// placing no bodies.
int body_count(const CAD_Assembly& assembly, int part_index) {
  if (part_index < 0 || part_index >= static_cast<int>(assembly.parts.size())) return 0;
  return static_cast<int>(assembly.parts[part_index].bodies.size());
}

// Removes childless nodes, and the references to them, until none is left.
void remove_empty_nodes(std::vector<AssemblyNode>& nodes) {
  bool removed = true;
  // Removing a node can empty a parent that this pass has already gone by, so passes repeat until
  // one removes nothing. With 0 -> 1 -> 2 and node 2 childless, the first pass removes 2, the
  // second 1 and the third 0, leaving an empty list.
  while (removed) {
    removed = false;
    for (std::size_t i = 0; i < nodes.size();) {
      if (!nodes[i].children.empty()) {
        ++i;
        continue;
      }
      const int gone = static_cast<int>(i);
      for (AssemblyNode& node : nodes) {
        std::vector<std::pair<int, bool>> kept;
        for (const auto& [index, is_assembly] : node.children) {
          if (!is_assembly) {
            kept.emplace_back(index, false);
          } else if (index != gone) {
            // References follow the erase below, which moves later nodes down by one: with node 2
            // gone, child 5 becomes 4 and child 1 stays. Component indices count in another list
            // and are kept as they are.
            kept.emplace_back(index > gone ? index - 1 : index, true);
          }
        }
        node.children = std::move(kept);
      }
      nodes.erase(nodes.begin() + gone);
      removed = true;
    }
  }
}

// Checks each child index against the list its flag selects, since the hierarchy build then
// indexes nodes and components without further tests.
bool is_broken(const std::vector<AssemblyNode>& nodes, std::size_t component_count) {
  for (const AssemblyNode& node : nodes) {
    if (node.children.empty()) return true;
    for (const auto& [index, is_assembly] : node.children) {
      if (index < 0) return true;
      if (is_assembly && static_cast<std::size_t>(index) >= nodes.size()) return true;
      if (!is_assembly && static_cast<std::size_t>(index) >= component_count) return true;
    }
  }
  return false;
}

}  // namespace

// Appends this import's assembly records: one per node of the CAD tree if that tree is usable,
// else a single root over the new components. The import's parts and components must already be in
// the mesh, because the counts added since parts_before and components_before decide whether the
// tree fits.
void KestMesh::build_assembly_hierarchy(const CAD_Assembly& assembly, int parts_before,
                                        int components_before) {
  std::vector<AssemblyNode> nodes = assembly.nodes;
  if (!nodes.empty() && !nodes.front().is_root) nodes.front().is_root = true;
  remove_empty_nodes(nodes);

  bool use_nodes = !nodes.empty();
  if (use_nodes && is_broken(nodes, assembly.components.size())) {
    KestUtil::get_logger()->log_info(kChannel, L"Assembly hierarchy available but broken!");
    use_nodes = false;
  }
  std::vector<KestAssembly> records;
  if (use_nodes) {
    const int first = static_cast<int>(m_assemblies.size());
    const int added_components = static_cast<int>(m_components.size()) - components_before;
    const int added_parts = static_cast<int>(m_parts.size()) - parts_before;
    int bodies = 0;
    for (const SinglePart& part : assembly.parts) bodies += static_cast<int>(part.bodies.size());
    int placed = 0;
    // Bodies are counted once per part above but once per placement here: a part with 3 bodies
    // placed twice gives 3 and 6.
    for (const CAD_Component& c : assembly.components) placed += body_count(assembly, c.part_index);

    // A placement of a part with several bodies becomes a node of its own.
    for (std::size_t n = nodes.size(); n-- > 0;) {
      // Split nodes are appended behind the positions still to be visited, so they are not split
      // again. The append may reallocate the list, which is why nodes[n] is indexed afresh each
      // time instead of being held by reference.
      for (std::size_t k = 0; k < nodes[n].children.size(); ++k) {
        const auto [index, is_assembly] = nodes[n].children[k];
        if (is_assembly) continue;
        const int part = assembly.components[index].part_index;
        if (body_count(assembly, part) <= 1) continue;
        AssemblyNode split;
        split.name = assembly.parts[part].name;
        split.children.emplace_back(index, false);
        nodes.push_back(std::move(split));
        nodes[n].children[k] = {static_cast<int>(nodes.size()) - 1, true};
      }
    }
    // A CAD component stands for one mesh component per body, numbered in component order. With
    // components_before 10 and body counts 2, 1 and 3, the first indices are 10, 12 and 13.
    std::vector<int> first_mesh_component(assembly.components.size());
    int running = components_before;
    for (std::size_t j = 0; j < assembly.components.size(); ++j) {
      first_mesh_component[j] = running;
      running += body_count(assembly, assembly.components[j].part_index);
    }
    for (const AssemblyNode& node : nodes) {
      KestAssembly& record = records.emplace_back();
      record.set_name(node.name);
      record.set_second_name(node.second_name);
      record.set_root(node.is_root);
      record.set_transformation(node.transformation);
      record.set_attributes(node.attributes);
      for (const auto& [index, is_assembly] : node.children) {
        if (is_assembly) {
          // A node's position plus the assembly count before the import is the index its record
          // gets when the records are appended in the same order below.
          record.add_child(first + index, true);
          continue;
        }
        const int count = body_count(assembly, assembly.components[index].part_index);
        for (int b = 0; b < count; ++b) record.add_child(first_mesh_component[index] + b, false);
      }
    }
    // The computed component indices hold only if the import added one mesh component per placed
    // body and one part per body. The records are still local here, so on a mismatch they are
    // dropped without touching m_assemblies.
    if (placed != added_components || bodies != added_parts) {
      KestUtil::get_logger()->log_info(
          kChannel, L"Assembly hierarchy available, but components or parts don't match!");
      use_nodes = false;
    }
  }
  if (!use_nodes) {
    KestAssembly root;
    root.set_index(static_cast<int>(m_assemblies.size()));
    root.set_root(true);
    root.set_name(assembly.name);
    for (int c = components_before; c < static_cast<int>(m_components.size()); ++c) {
      root.add_child(c, false);
      root.insert_component_index(c);
      root.insert_part_index(m_components[c].part_index);
    }
    m_assemblies.push_back(std::move(root));
    return;
  }
  const std::size_t first = m_assemblies.size();
  for (KestAssembly& record : records) {
    record.set_index(static_cast<int>(m_assemblies.size()));
    m_assemblies.push_back(std::move(record));
  }
  // Gives each new record the components and parts of its whole subtree, not just its direct
  // children. This waits until all records are appended, because a child may have a higher index
  // than its parent.
  for (std::size_t a = first; a < m_assemblies.size(); ++a) {
    KestAssembly& assembly_record = m_assemblies[a];
    // Starting with the record itself, this set lets each nested assembly be expanded once, so
    // shared children are not walked twice and a cycle still ends.
    std::set<int> entered{static_cast<int>(a)};
    std::vector<KestAssembly::Child> stack(assembly_record.children().begin(),
                                           assembly_record.children().end());
    while (!stack.empty()) {
      const auto [index, is_assembly] = stack.back();
      stack.pop_back();
      if (is_assembly) {
        if (!entered.insert(index).second) continue;
        const auto& children = m_assemblies[index].children();
        stack.insert(stack.end(), children.begin(), children.end());
        continue;
      }
      assembly_record.insert_component_index(index);
      assembly_record.insert_part_index(m_components[index].part_index);
    }
  }
}

int KestMesh::add_assembly(CancelFlag cancel, const CAD_Assembly& assembly, bool prefer_body_names,
                           bool allow_old_repair, bool new_repair_first) {
  KestUtil::ScopedTrace trace(L"MeshRepairChannel", "KestGeometry/src/Core/KestMesh",
                              "KestGeometry::KestMesh::add_assembly");
  // Taken before anything is added: the later steps use these counts to tell this import's
  // elements from those already in the mesh.
  const int parts_before = static_cast<int>(m_parts.size());
  const int assemblies_before = static_cast<int>(m_assemblies.size());
  const int components_before = static_cast<int>(m_components.size());
  const bool was_empty = parts_before == 0 && assemblies_before == 0 && components_before == 0;
  if (was_empty) m_name = assembly.name;

  int code = init_state_0(cancel, assembly, prefer_body_names);
  // Cancellation is tested before the step's code, so a cancelled import answers -1 even if the
  // step also reported a failure.
  if (is_cancelled(cancel)) return -1;
  if (code != 0) {
    trace.set_status(L"init_state_0()", code);
    return code;
  }
  code = from_0_to_2(cancel, allow_old_repair, new_repair_first, assemblies_before);
  if (is_cancelled(cancel)) return -1;
  if (code != 0) {
    trace.set_status(L"from_0_to_2()", code);
    return code;
  }
  reset_part_index_lists();
  if (is_cancelled(cancel)) return -1;
  build_assembly_hierarchy(assembly, parts_before, components_before);
  m_current_state = 2;
  // Only an import into an empty mesh sets these two versions; adding to a filled mesh keeps the
  // ones it has.
  if (was_empty) {
    m_format_version_a = m_format_version;
    m_format_version_b = m_format_version;
  }
  // The last point where cancelling turns the answer into -1; the results of the steps below do
  // not change the 0 returned.
  if (is_cancelled(cancel)) return -1;
  report_unprocessed_parts(cancel, assemblies_before);
  recompute_bounding_box();
  apply_surface_attributes();
  make_names_unique();
  trace.set_status(L"", 0);
  return 0;
}

}  // namespace KestGeometry
