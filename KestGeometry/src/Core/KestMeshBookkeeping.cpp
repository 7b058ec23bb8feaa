/*
 * Keeps the mesh's derived data in step with its parts, components and assemblies: index lists,
 * global surface numbers, assembly membership, face attributes, bounding boxes, the default view
 * frame and the sets that a removal takes along. reset_part_index_lists has to run after parts,
 * components or their surfaces change, because the removal closures read the component lists it
 * fills and global_surfaces_bounding_box reads its surface table. Boxes are built in world
 * coordinates per component, merged by recompute_bounding_box and handed on to update_frame.
 * Indices that name no element are mostly skipped, not reported.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "foundation/math/IndexRange.h"
#include "foundation/math/PointTransform.h"

namespace KestGeometry {

using KestUtil::is_index_of;

namespace {

// A part is covered by a component set when every component that places it is in the set.
bool is_part_covered(const KestPart& part, const std::set<int>& components) {
  // A shortcut that relies on component_indices holding no duplicates, which
  // reset_part_index_lists ensures by adding each component once. A part without components passes
  // both tests and counts as covered.
  if (part.component_indices.size() > components.size()) return false;
  return std::all_of(part.component_indices.begin(), part.component_indices.end(),
                     [&components](int c) { return components.count(c) != 0; });
}

std::set<int> parts_covered_by(const std::deque<KestPart>& parts, const std::set<int>& components) {
  std::set<int> result;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (is_part_covered(parts[p], components)) result.insert(static_cast<int>(p));
  }
  return result;
}

}  // namespace

void KestMesh::reset_part_index_lists() {
  m_global_surfaces.clear();
  for (KestPart& part : m_parts) part.component_indices.clear();

  // Global surface numbers run through the components in order. If component 0 places a part with
  // 3 surfaces and component 1 one with 2, they get 0 to 2 and 3 to 4, and entry 4 of
  // m_global_surfaces is (1, 1). A part placed twice gets separate numbers for each placement.
  int running = 0;
  for (std::size_t i = 0; i < m_components.size(); ++i) {
    KestComponent& component = m_components[i];
    if (!is_index_of(component.part_index, m_parts)) {
      // Such a component takes up no numbers, so `running` stays equal to the size of
      // m_global_surfaces.
      component.surface_ids.clear();
      continue;
    }
    KestPart& part = m_parts[static_cast<std::size_t>(component.part_index)];
    const int count = static_cast<int>(part.mesh.m_surfaces.size());
    component.surface_ids.assign(static_cast<std::size_t>(count), 0);
    for (int j = 0; j < count; ++j) {
      m_global_surfaces.emplace_back(static_cast<int>(i), j);
      component.surface_ids[static_cast<std::size_t>(j)] = running + j;
    }
    part.component_indices.push_back(static_cast<int>(i));
    running += count;
  }
}

// Components must already be in the mesh, since the second pass drops component indices it cannot
// find.
void KestMesh::append_assemblies_from_nodes(const std::vector<AssemblyNode>& nodes) {
  const int first = static_cast<int>(m_assemblies.size());
  for (std::size_t j = 0; j < nodes.size(); ++j) {
    const AssemblyNode& node = nodes[j];
    KestAssembly& assembly = m_assemblies.emplace_back();
    assembly.set_index(first + static_cast<int>(j));
    assembly.set_root(j == 0);
    assembly.set_name(node.name);
    assembly.set_second_name(node.second_name);
    assembly.set_transformation(node.transformation);
    assembly.set_attributes(node.attributes);
    for (const auto& [index, is_assembly] : node.children) {
      // Assembly children are numbered within `nodes` and need shifting, while component children
      // already carry mesh indices. With two assemblies present before, assembly child 1 becomes 3
      // but component child 1 stays 1.
      assembly.add_child(is_assembly ? index + first : index, is_assembly);
    }
  }

  // A separate pass, because a node may list a child that comes later in `nodes` and does not
  // exist until all are appended. Each new assembly collects the components and parts of its whole
  // subtree, not just its direct children.
  for (std::size_t a = static_cast<std::size_t>(first); a < m_assemblies.size(); ++a) {
    KestAssembly& assembly = m_assemblies[a];
    // Depth-first over the subtree. Each assembly is entered once, so a child list that
    // leads back to an ancestor cannot make the walk run forever.
    std::set<int> entered{static_cast<int>(a)};
    std::vector<KestAssembly::Child> stack(assembly.children().begin(), assembly.children().end());
    while (!stack.empty()) {
      // Taken by value, since pop_back destroys the stack entry.
      const auto [index, is_assembly] = stack.back();
      stack.pop_back();
      if (is_assembly) {
        if (!is_index_of(index, m_assemblies) || !entered.insert(index).second) continue;
        const auto& children = m_assemblies[static_cast<std::size_t>(index)].children();
        stack.insert(stack.end(), children.begin(), children.end());
      } else if (is_index_of(index, m_components)) {
        assembly.insert_component_index(index);
        const int part = m_components[static_cast<std::size_t>(index)].part_index;
        if (part >= 0) assembly.insert_part_index(part);
      }
    }
  }
}

void KestMesh::ensure_root_assembly(const std::string& name) {
  if (m_assemblies.size() == 1) {
    KestAssembly& only = m_assemblies.front();
    // A single assembly is completed only if it has children but no component set yet; it then
    // receives every component. With no assembly, or with several, a new root holding all
    // components is appended below instead.
    if (only.children().empty() || !only.component_indices().empty()) return;
    for (std::size_t c = 0; c < m_components.size(); ++c) {
      only.insert_component_index(static_cast<int>(c));
      if (m_components[c].part_index >= 0) only.insert_part_index(m_components[c].part_index);
    }
    return;
  }
  KestAssembly root;
  root.set_index(static_cast<int>(m_assemblies.size()));
  root.set_root(true);
  root.set_name(name);
  for (std::size_t c = 0; c < m_components.size(); ++c) {
    root.add_child(static_cast<int>(c), false);
    root.insert_component_index(static_cast<int>(c));
    if (m_components[c].part_index >= 0) root.insert_part_index(m_components[c].part_index);
  }
  m_assemblies.push_back(std::move(root));
}

void KestMesh::apply_surface_attributes() {
  for (KestPart& part : m_parts) {
    for (BrepSurfaceData& s : part.mesh.m_surfaces) {
      // An attribute equal to the part's tag counts as not set. With tag 7, surfaces carrying 7
      // and 9 become -1 and 9, and their faces get 7 and 9. Running this again changes nothing.
      if (s.attribute == part.tag) s.attribute = -1;
    }
    for (DequeFace& f : part.mesh.m_faces) {
      const int own = is_index_of(f.surface, part.mesh.m_surfaces)
                          ? part.mesh.m_surfaces[static_cast<std::size_t>(f.surface)].attribute
                          : -1;
      f.attribute = own != -1 ? own : part.tag;
    }
  }
}

KestMath::Transformation KestMesh::component_world_transformation(int component) const {
  if (!is_index_of(component, m_components)) return KestMath::Transformation();
  const KestComponent& c = m_components[static_cast<std::size_t>(component)];
  // Without a valid parent assembly the component's own transformation stands alone.
  if (!is_index_of(c.parent_assembly, m_assemblies)) return c.transformation;
  return m_assemblies[static_cast<std::size_t>(c.parent_assembly)].transformation() *
         c.transformation;
}

KestMath::BoundingBox KestMesh::component_bounding_box(int component) const {
  KestMath::BoundingBox box;
  if (!is_index_of(component, m_components)) return box;
  const KestMath::Transformation w = component_world_transformation(component);
  const int part = m_components[static_cast<std::size_t>(component)].part_index;
  const bool has_vertices = is_index_of(part, m_parts) &&
                            !m_parts[static_cast<std::size_t>(part)].mesh.m_vertices.empty();
  if (!has_vertices) {
    // A component without usable geometry still gets a one-point box at its placement, so it
    // counts in the mesh's box.
    box.extend(KestMath::transform_point(w, Vec3()));
    return box;
  }
  // Block by block: each run of vertices is one array.
  const auto& vertices = m_parts[static_cast<std::size_t>(part)].mesh.m_vertices;
  vertices.for_each_run(0, vertices.size(), [&](const DequeVertex* run, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k)
      box.extend(KestMath::transform_point(w, run[k].position));
  });
  return box;
}

void KestMesh::recompute_bounding_box() {
  m_bounding_box = KestMath::BoundingBox();
  for (std::size_t c = 0; c < m_components.size(); ++c) {
    KestComponent& component = m_components[c];
    // Excluded components get a fresh box as well; only the merge leaves them out.
    component.bounding_box = component_bounding_box(static_cast<int>(c));
    if (!is_component_excluded(static_cast<int>(c))) m_bounding_box.merge(component.bounding_box);
  }
  // xmin still at the largest double means that nothing was merged. The cube from -1 to 1 gives
  // update_frame a finite centre and size.
  if (m_bounding_box.xmin == std::numeric_limits<double>::max()) {
    m_bounding_box.xmin = m_bounding_box.ymin = m_bounding_box.zmin = -1.0;
    m_bounding_box.xmax = m_bounding_box.ymax = m_bounding_box.zmax = 1.0;
  }
  update_frame(false);
}

KestMath::BoundingBox KestMesh::global_surfaces_bounding_box(
    const std::set<int>& global_surfaces) const {
  KestMath::BoundingBox box;
  for (int g : global_surfaces) {
    if (!is_index_of(g, m_global_surfaces)) continue;
    // Leads from the global number to a component and a surface within its part. A stale index at
    // any step skips that surface alone, and if none resolves the box is returned unextended.
    const auto [component, local] = m_global_surfaces[static_cast<std::size_t>(g)];
    if (!is_index_of(component, m_components)) continue;
    const int part = m_components[static_cast<std::size_t>(component)].part_index;
    if (!is_index_of(part, m_parts)) continue;
    const DequeMesh& mesh = m_parts[static_cast<std::size_t>(part)].mesh;
    if (!is_index_of(local, mesh.m_surfaces)) continue;
    const KestMath::Transformation w = component_world_transformation(component);
    for (int f : mesh.m_surfaces[static_cast<std::size_t>(local)].faces) {
      if (!is_index_of(f, mesh.m_faces)) continue;
      // A loop longer than the half-edge count cannot close: the walk stops there.
      walk_loop(mesh.m_faces[static_cast<std::size_t>(f)].first, mesh.m_halfedges.size(),
                [&](const DequeHalfedge& h) {
                  if (h.origin == nullptr) return false;
                  box.extend(KestMath::transform_point(w, h.origin->position));
                  return true;
                });
    }
  }
  return box;
}

AssemblyRemovalClosure KestMesh::assemblies_removal_closure(const std::set<int>& assemblies) const {
  AssemblyRemovalClosure result;
  for (int a : assemblies) {
    if (!is_index_of(a, m_assemblies)) continue;
    for (int c : m_assemblies[static_cast<std::size_t>(a)].component_indices()) {
      if (!is_index_of(c, m_components)) continue;
      const int part = m_components[static_cast<std::size_t>(c)].part_index;
      // Only components whose part was imported under `a` are taken. If a part's import root is 0,
      // asking for a nested assembly 3 alone does not take its components.
      if (is_index_of(part, m_parts) && m_parts[static_cast<std::size_t>(part)].import_root == a) {
        result.components.insert(c);
      }
    }
  }
  // Parts and assemblies follow from the finished component set, so a part that is also placed by
  // a component outside it stays.
  result.parts = parts_covered_by(m_parts, result.components);
  result.assemblies = assemblies_within_components(result.components);
  return result;
}

ComponentRemovalClosure KestMesh::components_removal_closure(
    const std::set<int>& components) const {
  ComponentRemovalClosure result;
  // A part placed by components 1 and 4 is not listed for {1}, but is for {1, 4}.
  result.parts = parts_covered_by(m_parts, components);
  result.assemblies = assemblies_within_components(components);
  return result;
}

PartRemovalClosure KestMesh::parts_removal_closure(const std::set<int>& parts) const {
  PartRemovalClosure result;
  for (int p : parts) {
    if (!is_index_of(p, m_parts)) continue;
    const std::vector<int>& own = m_parts[static_cast<std::size_t>(p)].component_indices;
    // Every placement of a removed part goes with it, since a component cannot outlive the part it
    // refers to.
    result.components.insert(own.begin(), own.end());
  }
  result.assemblies = assemblies_within_components(result.components);
  return result;
}

const EdgeFan* KestMesh::edge_fan(int index) const {
  if (!is_index_of(index, m_edge_fans)) return nullptr;
  return &m_edge_fans[static_cast<std::size_t>(index)];
}

void KestMesh::update_frame(bool force) {
  if (!force && m_frame_valid) return;
  // The flag is cleared and not set again here, so later unforced updates keep following the box
  // until something else sets it.
  m_frame_valid = false;

  const KestMath::BoundingBox& b = m_bounding_box;
  const Vec3 centre((b.xmin + b.xmax) * 0.5, (b.ymin + b.ymax) * 0.5, (b.zmin + b.zmax) * 0.5);
  const Vec3 raw(b.xmax - centre.x, b.ymax - centre.y, b.zmax - centre.z);
  const double largest = std::max({raw.x, raw.y, raw.z});
  // The lower limit keeps the reciprocals below finite for a flat or single-point box.
  const Vec3 half(std::max(raw.x, 1e-8), std::max(raw.y, 1e-8), std::max(raw.z, 1e-8));

  // Inverse squares turn the view towards the thinnest extent. Half sizes 10, 10, 1 give about
  // (0.01, 0.01, 1); adding 0.25 and negating leads to roughly (-0.20, -0.20, -0.96). The added
  // 0.25 also keeps x and z away from zero, without which `right` could have no length.
  Vec3 direction(1.0 / (half.x * half.x), 1.0 / (half.y * half.y), 1.0 / (half.z * half.z));
  direction.normalize();
  direction = -(direction + Vec3(0.25, 0.25, 0.25));
  direction.normalize();

  Vec3 right(-direction.z, 0.0, direction.x);
  Vec3 up = Vec3::cross(right, direction);
  right.normalize();
  up.normalize();

  const double kPi = 3.14159265358979323846;
  // The factor 0.9 / sin(22.5 degrees) is about 2.35. For the cube from -1 to 1 the half diagonal
  // is 1.732, so the eye stands about 4.09 from the centre.
  const double distance =
      half.length() * (0.9 / std::sin(kPi / 8.0)) + std::sqrt(3.0) * largest * 0.007;
  m_frame = {centre - direction * distance, direction, right, up};
}

}  // namespace KestGeometry
