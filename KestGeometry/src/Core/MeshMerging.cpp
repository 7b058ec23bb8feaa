// Appending the parts, components and assemblies of another session mesh with every index
// shifted into this mesh's index space.

#include <cstddef>
#include <set>
#include <utility>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPart.h"

namespace KestGeometry {

namespace {

// What to add to an index of the other mesh. The first three are this mesh's list sizes before the
// merge: with 3 parts already here, the other's part 0 becomes part 3. The net offset comes from
// the caller.
struct Offsets {
  int part;
  int assembly;
  int component;
  int net;
};

// A negative net means none and must stay so: with an offset of 10, shifting -1 would turn it into
// net 9.
int shifted_net(int net, int offset) { return net >= 0 ? net + offset : net; }

template <typename T>
T* same_id(KestUtil::BlockDeque<T>& elements, const void* source_element, int id) {
  // Finds the counterpart by using the id as a position, so links come out right only if each
  // source element's id equals its place in its list. A null link, or an id outside the target,
  // gives null.
  if (source_element == nullptr || id < 0 || static_cast<std::size_t>(id) >= elements.size()) {
    return nullptr;
  }
  return &elements[static_cast<std::size_t>(id)];
}

// The element by element copy of a part mesh, links re-pointed by id into the target.
void copy_part_mesh(const DequeMesh& s, DequeMesh& t, const Offsets& o) {
  t.m_state = 2;
  t.m_default_attribute = s.m_default_attribute;
  // All three lists get their full size before any link is set, because same_id() returns null for
  // an id beyond the current size.
  t.m_vertices.resize(s.m_vertices.size());
  t.m_faces.resize(s.m_faces.size());
  t.m_halfedges.resize(s.m_halfedges.size());
  for (std::size_t i = 0; i < s.m_vertices.size(); ++i) {
    const DequeVertex& from = s.m_vertices[i];
    DequeVertex& to = t.m_vertices[i];
    to.id = from.id;
    to.mark = -1;
    to.position = from.position;
    to.u = from.u;
    to.v = from.v;
    to.halfedge = same_id(t.m_halfedges, from.halfedge,
                          from.halfedge != nullptr ? from.halfedge->id : -1);
  }
  for (std::size_t i = 0; i < s.m_halfedges.size(); ++i) {
    const DequeHalfedge& from = s.m_halfedges[i];
    DequeHalfedge& to = t.m_halfedges[i];
    to.id = from.id;
    to.generator = from.generator;
    auto link = [&](const DequeHalfedge* h) {
      return same_id(t.m_halfedges, h, h != nullptr ? h->id : -1);
    };
    to.twin = link(from.twin);
    to.next = link(from.next);
    to.prev = link(from.prev);
    to.origin = same_id(t.m_vertices, from.origin, from.origin != nullptr ? from.origin->id : -1);
    to.face = same_id(t.m_faces, from.face, from.face != nullptr ? from.face->id : -1);
  }
  for (std::size_t i = 0; i < s.m_faces.size(); ++i) {
    const DequeFace& from = s.m_faces[i];
    DequeFace& to = t.m_faces[i];
    to.id = from.id;
    to.normal = from.normal;
    to.surface = from.surface;
    to.attribute = from.attribute;
    to.surface_type = from.surface_type;
    to.component = from.component + o.component;
    to.part = from.part + o.part;
    // Not copied from the source face; like the vertex marks, it starts at -1.
    to.partner = -1;
    to.first = same_id(t.m_halfedges, from.first, from.first != nullptr ? from.first->id : -1);
    for (const DequeHalfedge* start : from.inner_loops) {
      to.inner_loops.push_back(
          same_id(t.m_halfedges, start, start != nullptr ? start->id : -1));
    }
  }
  for (const BrepSurfaceData& from : s.m_surfaces) {
    // Copies the whole record first, then overwrites the three fields that hold indices into the
    // session lists.
    BrepSurfaceData& to = t.m_surfaces.emplace_back(from);
    to.part = from.part + o.part;
    to.component = from.component + o.component;
    to.net = shifted_net(from.net, o.net);
  }
}

}  // namespace

// Appends copies and leaves `other` unchanged. `other` must not be this mesh: the loops read its
// sizes as they go, so they would chase their own appends without end.
void KestMesh::merge_mesh(CancelFlag cancel, const KestMesh& other, int net_offset) {
  // Taken before the first append; any later and the sizes would include merged elements.
  const Offsets o{static_cast<int>(m_parts.size()), static_cast<int>(m_assemblies.size()),
                  static_cast<int>(m_components.size()), net_offset};

  for (std::size_t i = 0; i < other.m_parts.size(); ++i) {
    const KestPart& s = other.m_parts[i];
    KestPart& t = m_parts.emplace_back();
    // Derived from the position rather than from the stored id, so it matches the part's place in
    // m_parts.
    t.id = o.part + static_cast<int>(i);
    t.import_root = o.assembly + s.import_root;
    t.type = s.type;
    t.tag = s.tag;
    t.name = s.name;
    t.initialized = s.initialized;
    t.attributes = s.attributes;
    for (int c : s.component_indices) t.component_indices.push_back(c + o.component);
    copy_part_mesh(s.mesh, t.mesh, o);
  }
  for (const KestComponent& s : other.m_components) {
    KestComponent& t = m_components.emplace_back();
    t.name = s.name;
    t.bounding_box = s.bounding_box;
    t.aux_vector = s.aux_vector;
    t.transformation = s.transformation;
    t.part_index = s.part_index + o.part;
    t.parent_assembly = s.parent_assembly + o.assembly;
  }
  for (const KestAssembly& s : other.m_assemblies) {
    KestAssembly& t = m_assemblies.emplace_back();
    t.m_index = s.m_index + o.assembly;
    t.m_name = s.m_name;
    t.m_second_name = s.m_second_name;
    t.m_attributes = s.m_attributes;
    t.m_transformation = s.m_transformation;
    if (s.m_is_root) t.m_is_root = true;
    for (const auto& [k, is_assembly] : s.m_children) {
      // A child is either an assembly or a component, and its flag selects the matching offset.
      t.m_children.emplace_back(k + (is_assembly ? o.assembly : o.component), is_assembly);
    }
    for (int p : s.m_part_indices) t.m_part_indices.insert(p + o.part);
    for (int c : s.m_component_indices) t.m_component_indices.insert(c + o.component);
  }
  for (int p : other.m_invalid_parts) m_invalid_parts.insert(p + o.part);
  for (int p : other.m_sheet_parts) m_sheet_parts.insert(p + o.part);
  for (int c : other.m_excluded_components) m_excluded_components.insert(c + o.component);
  for (const auto& [a, b] : other.m_cemented_components) {
    m_cemented_components.emplace_back(a + o.component, b + o.component);
  }
  for (const auto& [key, snapshot] : other.m_state3_meshes) {
    // Works on a copy because `other` is const; the edge set is rebuilt since its elements cannot
    // be edited in place.
    PointerlessState3Mesh copy = snapshot;
    for (PointerlessFaceWithNeighbor& f : copy.faces) {
      f.component += o.component;
      f.part += o.part;
    }
    for (BrepSurfaceData& s : copy.surfaces) {
      s.component += o.component;
      s.part += o.part;
      s.net = shifted_net(s.net, o.net);
    }
    std::set<SpecialElectricEdge> edges;
    for (const SpecialElectricEdge& e : snapshot.special_electric_edges) {
      edges.insert({e.halfedge_id, e.component_index + o.component, e.surface_tag});
    }
    copy.special_electric_edges = std::move(edges);
    // Keys are assembly indices. With 2 assemblies here, the other's key 0 becomes 2, clear of
    // this mesh's own keys 0 and 1.
    m_state3_meshes[o.assembly + key] = std::move(copy);
  }

  refresh_bounds_and_edge_fans(cancel);
  reset_part_index_lists();
  // Cancelling here does not roll back: the merged elements stay, and only the report and the
  // final passes are skipped.
  if (is_cancelled(cancel)) return;
  // Merged parts have an import root shifted by this offset, so the report leaves out parts that
  // were here before.
  report_unprocessed_parts(cancel, o.assembly);
  recompute_bounding_box();
  apply_surface_attributes();
  make_names_unique();
}

}  // namespace KestGeometry
