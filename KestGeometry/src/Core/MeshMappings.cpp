// Removal of components, parts and assemblies with the renumbering of every index the mesh
// keeps, and the part-with-component records of the board loader.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

const wchar_t* const kChannel = L"KestGeometry";

// Old index -> new index over `size` elements; removed ones map to -1.
std::vector<int> index_map(std::size_t size, const std::set<int>& removed) {
  // For five elements with {1, 3} removed the map is {0, -1, 1, -1, 2}. Entries of `removed`
  // outside the range are never met and change nothing.
  std::vector<int> map(size, -1);
  int gone = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (removed.count(static_cast<int>(i)) != 0) {
      ++gone;
    } else {
      map[i] = static_cast<int>(i) - gone;
    }
  }
  return map;
}

// The mapped value; -1 for an index the map does not cover.
int mapped(const std::vector<int>& map, int index) {
  return in_range(index, map.size()) ? map[static_cast<std::size_t>(index)] : -1;
}

// The first three maps are built from the removal sets, while `nets` refers to the caller's own
// vector, which must outlive this object.
struct Maps {
  std::vector<int> components;
  std::vector<int> parts;
  std::vector<int> assemblies;
  const std::vector<int>& nets;
};

std::wstring broken(const wchar_t* text, int old_value) {
  return text + std::to_wstring(old_value) + L" -> -1";
}

// The message of the first reference that would map to -1, in the order the renumbering
// meets them: part surface nets, then the snapshots in key order.
std::optional<std::wstring> first_broken_reference(const KestMesh& mesh, const Maps& m,
                                                   const std::set<int>& removed_parts) {
  for (std::size_t p = 0; p < mesh.m_parts.size(); ++p) {
    // A removed part takes its surfaces with it, so their nets need no valid target.
    if (removed_parts.count(static_cast<int>(p)) != 0) continue;
    for (const BrepSurfaceData& s : mesh.m_parts[p].mesh.m_surfaces) {
      // A negative net means that the surface has none; it is neither checked nor renumbered.
      if (s.net >= 0 && mapped(m.nets, s.net) == -1) {
        return broken(L"Brep has invalid net mapping: ", s.net);
      }
    }
  }
  for (const auto& [key, snapshot] : mesh.m_state3_meshes) {
    // A snapshot is keyed by its assembly and is dropped along with it, so its references no
    // longer matter.
    if (mapped(m.assemblies, key) == -1) continue;
    for (const PointerlessFaceWithNeighbor& f : snapshot.faces) {
      // Unlike nets, a component or part index that is already negative counts as broken here,
      // because mapped() returns -1 for it.
      if (mapped(m.components, f.component) == -1) {
        return broken(L"Face has invalid component mapping: ", f.component);
      }
      if (mapped(m.parts, f.part) == -1) return broken(L"Face has invalid part mapping: ", f.part);
    }
    for (const BrepSurfaceData& s : snapshot.surfaces) {
      if (mapped(m.components, s.component) == -1) {
        return broken(L"Brep has invalid component mapping: ", s.component);
      }
      if (mapped(m.parts, s.part) == -1) return broken(L"Brep has invalid part mapping: ", s.part);
      if (s.net >= 0 && mapped(m.nets, s.net) == -1) {
        return broken(L"Brep has invalid net mapping: ", s.net);
      }
    }
    for (const SpecialElectricEdge& e : snapshot.special_electric_edges) {
      if (mapped(m.components, e.component_index) == -1) {
        return broken(L"Electric Edge has invalid component mapping: ", e.component_index);
      }
    }
  }
  return std::nullopt;
}

template <typename Container>
void erase_from_top(Container& list, const std::set<int>& removed) {
  // Goes from the highest index down, so that an erasure never shifts an element still to be
  // removed: for {1, 3} it erases 3 first, then 1. Indices outside the list are skipped.
  for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
    if (in_range(*it, list.size())) list.erase(list.begin() + *it);
  }
}

// The mapped set, without the entries that map to -1.
std::set<int> mapped_set(const std::set<int>& values, const std::vector<int>& map) {
  std::set<int> result;
  for (int v : values) {
    if (const int n = mapped(map, v); n != -1) result.insert(n);
  }
  return result;
}

// Expects first_broken_reference() to have passed for this snapshot; otherwise -1 would be written
// into its faces and surfaces.
void map_snapshot(PointerlessState3Mesh& snapshot, const Maps& m) {
  for (PointerlessFaceWithNeighbor& f : snapshot.faces) {
    f.component = mapped(m.components, f.component);
    f.part = mapped(m.parts, f.part);
  }
  for (BrepSurfaceData& s : snapshot.surfaces) {
    s.component = mapped(m.components, s.component);
    s.part = mapped(m.parts, s.part);
    if (s.net >= 0) s.net = mapped(m.nets, s.net);
  }
  // Elements of a std::set cannot be changed in place, so the edges are collected into a new set
  // with their mapped component.
  std::set<SpecialElectricEdge> edges;
  for (const SpecialElectricEdge& e : snapshot.special_electric_edges) {
    edges.insert({e.halfedge_id, mapped(m.components, e.component_index), e.surface_tag});
  }
  snapshot.special_electric_edges = std::move(edges);
}

}  // namespace

// Removes the given elements and renumbers what refers to them, in three stages: build the maps,
// check the references, then erase and rewrite. False means that a reference would have broken and
// nothing was changed. `net_map` gives the new index for each old net, and a net it does not cover
// counts as broken.
bool KestMesh::validate_mappings(const std::set<int>& components, const std::set<int>& parts,
                                 const std::set<int>& assemblies,
                                 const std::vector<int>& net_map) {
  // The maps need the old list sizes, so they must be built before anything is erased.
  const Maps m{index_map(m_components.size(), components), index_map(m_parts.size(), parts),
               index_map(m_assemblies.size(), assemblies), net_map};
  // Checked before anything changes, so that a refused removal leaves the mesh as it was.
  if (const std::optional<std::wstring> message = first_broken_reference(*this, m, parts)) {
    if (KestUtil::Logger* logger = KestUtil::get_logger()) logger->log_info(kChannel, *message);
    return false;
  }

  erase_from_top(m_components, components);
  erase_from_top(m_parts, parts);
  erase_from_top(m_assemblies, assemblies);

  for (KestComponent& c : m_components) {
    // These two fields become -1 when their target is removed, and first_broken_reference() does
    // not look at them. A caller that wants no such components must list them for removal as well.
    c.parent_assembly = mapped(m.assemblies, c.parent_assembly);
    c.part_index = mapped(m.parts, c.part_index);
    c.related_components = mapped_set(c.related_components, m.components);
  }
  // The list is already compacted, so `i` is the new index and can be written straight into the
  // faces and surfaces. Fields holding other old indices still go through the maps.
  for (std::size_t i = 0; i < m_parts.size(); ++i) {
    KestPart& part = m_parts[i];
    const int index = static_cast<int>(i);
    part.import_root = mapped(m.assemblies, part.import_root);
    part.id = mapped(m.parts, part.id);
    std::vector<int> kept;
    for (int c : part.component_indices) {
      if (const int n = mapped(m.components, c); n != -1) kept.push_back(n);
    }
    part.component_indices = std::move(kept);
    for (DequeFace& f : part.mesh.m_faces) f.part = index;
    for (BrepSurfaceData& s : part.mesh.m_surfaces) {
      s.part = index;
      if (s.net >= 0) s.net = mapped(m.nets, s.net);
    }
  }
  for (std::size_t i = 0; i < m_assemblies.size(); ++i) {
    KestAssembly& a = m_assemblies[i];
    a.set_index(static_cast<int>(i));
    a.m_component_indices = mapped_set(a.m_component_indices, m.components);
    a.m_part_indices = mapped_set(a.m_part_indices, m.parts);
    std::vector<KestAssembly::Child> children;
    for (const auto& [index, is_assembly] : a.m_children) {
      // The flag of a child tells which index space its number belongs to. Children that were
      // removed drop out and the others keep their order.
      const int n = mapped(is_assembly ? m.assemblies : m.components, index);
      if (n != -1) children.emplace_back(n, is_assembly);
    }
    a.m_children = std::move(children);
  }
  std::vector<std::pair<int, int>> cemented;
  for (const auto& [first, second] : m_cemented_components) {
    const int a = mapped(m.components, first);
    const int b = mapped(m.components, second);
    // A pair needs both ends, so losing either component drops it.
    if (a != -1 && b != -1) cemented.emplace_back(a, b);
  }
  m_cemented_components = std::move(cemented);
  m_excluded_components = mapped_set(m_excluded_components, m.components);
  m_sheet_parts = mapped_set(m_sheet_parts, m.parts);
  m_invalid_parts = mapped_set(m_invalid_parts, m.parts);
  for (LegacyVisibilityRecord& record : m_legacy_visibility_records) {
    for (std::vector<int>* list : {&record.visible_components, &record.transparent_components}) {
      std::vector<int> kept;
      for (int c : *list) {
        if (const int n = mapped(m.components, c); n != -1) kept.push_back(n);
      }
      *list = std::move(kept);
    }
  }
  // Keys keep their order under the mapping, so one ascending walk re-keys them all.
  std::map<int, PointerlessState3Mesh> snapshots;
  for (auto& [key, snapshot] : m_state3_meshes) {
    const int n = mapped(m.assemblies, key);
    if (n == -1) continue;
    map_snapshot(snapshot, m);
    // Two surviving keys never share a new index, so emplace() never finds its key taken.
    snapshots.emplace(n, std::move(snapshot));
  }
  m_state3_meshes = std::move(snapshots);

  recompute_bounding_box();
  reset_part_index_lists();
  return true;
}

// Appends a part and one component that refer to each other by index. Both go to the end of their
// lists, which is what remove_last_part() relies on. The returned reference points into m_parts, a
// std::deque: later appends leave it valid, but the erasures in validate_mappings() may not.
KestPart& KestMesh::add_part_with_component(const std::string& part_name, int tag,
                                            KestPartType type, int import_root,
                                            const KestMath::Transformation& transformation,
                                            const Vec3& aux_vector,
                                            std::optional<std::string>&& component_name) {
  KestPart& part = m_parts.emplace_back();
  const int a = static_cast<int>(m_parts.size()) - 1;
  part.id = a;
  part.name = part_name;
  part.tag = tag;
  part.type = type;
  part.import_root = import_root;
  // The component is given the part's index, so the part must be appended first.
  m_components.emplace_back(a, import_root, transformation, aux_vector, std::move(component_name));
  part.component_indices.push_back(static_cast<int>(m_components.size()) - 1);
  return part;
}

// Undoes the latest add_part_with_component(), provided that no part or component was appended or
// removed since. Both lists must hold an element, because pop_back() on an empty container is
// undefined.
void KestMesh::remove_last_part() {
  m_parts.pop_back();
  m_components.pop_back();
}

}  // namespace KestGeometry
