/*
 * Gives the mesh value semantics although its compact vertices, half-edges, faces and edge fans
 * link to one another by raw pointers, and answers two membership questions about components. The
 * copy constructor first duplicates the containers and then re-points the links into the new ones.
 * Moves and both assignments go through swap, which exchanges whole containers, so elements keep
 * their addresses and their links stay valid. The copy constructor and swap name the fields one by
 * one, so a new field has to be added to both.
 */
#include "KestGeometry/src/Core/KestMesh.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;
using KestUtil::same_id_in;

namespace {

// Fills all four vectors with the largest double as a placeholder. The mesh starts with
// m_frame_valid false, so the first update_frame replaces it, forced or not.
KestMesh::Frame unset_frame() {
  const double m = std::numeric_limits<double>::max();
  const Vec3 unset(m, m, m);
  return {unset, unset, unset, unset};
}

}  // namespace

KestMesh::KestMesh(int format_version)
    : m_frame(unset_frame()),
      m_format_version_a(format_version),
      m_format_version_b(format_version),
      m_format_version(format_version) {}

KestMesh::KestMesh(const KestMesh& other)
    : m_name(other.m_name),
      m_vertices(other.m_vertices),
      m_faces(other.m_faces),
      m_halfedges(other.m_halfedges),
      m_surfaces(other.m_surfaces),
      m_edge_fans(other.m_edge_fans),
      m_special_electric_edges(other.m_special_electric_edges),
      m_assemblies(other.m_assemblies),
      m_components(other.m_components),
      m_parts(other.m_parts),
      m_state3_meshes(other.m_state3_meshes),
      m_frame_valid(other.m_frame_valid),
      m_frame(other.m_frame),
      m_excluded_components(other.m_excluded_components),
      m_cemented_components(other.m_cemented_components),
      m_invalid_parts(other.m_invalid_parts),
      m_sheet_parts(other.m_sheet_parts),
      m_global_surfaces(other.m_global_surfaces),
      m_current_state(other.m_current_state),
      m_format_version_a(other.m_format_version_a),
      m_format_version_b(other.m_format_version_b),
      m_bounding_box(other.m_bounding_box),
      m_legacy_visibility_records(other.m_legacy_visibility_records),
      m_format_version(other.m_format_version) {
  // These maps refer to elements, so a plain member copy would keep pointing into `other`. They
  // are rebound here in the body because the copy's own vertex and half-edge vectors must already
  // be filled.
  m_related_halfedges = other.m_related_halfedges.rebind_copy(m_halfedges);
  m_related_vertices = other.m_related_vertices.rebind_copy(m_vertices);
  m_related_halfedges_2 = other.m_related_halfedges_2.rebind_copy(m_halfedges);

  // The copied compact elements still point into `other`: re-point them by id.
  for (kest_Vertex& v : m_vertices) v.halfedge = same_id_in(m_halfedges, v.halfedge);
  for (kest_Halfedge& h : m_halfedges) {
    h.origin = same_id_in(m_vertices, h.origin);
    h.twin = same_id_in(m_halfedges, h.twin);
    h.next = same_id_in(m_halfedges, h.next);
    h.prev = same_id_in(m_halfedges, h.prev);
    h.face = same_id_in(m_faces, h.face);
  }
  for (kest_Face& f : m_faces) f.halfedge = same_id_in(m_halfedges, f.halfedge);
  for (EdgeFan& fan : m_edge_fans) {
    // The loop variable is a reference to the stored pointer; with a plain pointer the fan itself
    // would keep the old link.
    for (kest_Halfedge*& h : fan) h = same_id_in(m_halfedges, h);
  }
}

// Delegating first gives a complete empty mesh to trade, so `other` ends up empty with format
// values of -1 and can still be used.
KestMesh::KestMesh(KestMesh&& other) noexcept : KestMesh(-1) { swap(other); }

KestMesh& KestMesh::operator=(const KestMesh& other) {
  if (this != &other) {
    // All copying happens before this mesh is touched: if it throws, the old content is still
    // whole. After the swap, `copy` takes the old content away at the end of the block.
    KestMesh copy(other);
    swap(copy);
  }
  return *this;
}

KestMesh& KestMesh::operator=(KestMesh&& other) noexcept {
  if (this != &other) {
    KestMesh moved(std::move(other));
    swap(moved);
  }
  return *this;
}

void KestMesh::swap(KestMesh& other) noexcept {
  using std::swap;
  swap(m_name, other.m_name);
  swap(m_vertices, other.m_vertices);
  swap(m_faces, other.m_faces);
  swap(m_halfedges, other.m_halfedges);
  swap(m_surfaces, other.m_surfaces);
  m_related_halfedges.swap(other.m_related_halfedges);
  m_related_vertices.swap(other.m_related_vertices);
  m_related_halfedges_2.swap(other.m_related_halfedges_2);
  swap(m_edge_fans, other.m_edge_fans);
  swap(m_special_electric_edges, other.m_special_electric_edges);
  swap(m_assemblies, other.m_assemblies);
  swap(m_components, other.m_components);
  swap(m_parts, other.m_parts);
  swap(m_state3_meshes, other.m_state3_meshes);
  swap(m_frame_valid, other.m_frame_valid);
  swap(m_frame, other.m_frame);
  swap(m_excluded_components, other.m_excluded_components);
  swap(m_cemented_components, other.m_cemented_components);
  swap(m_invalid_parts, other.m_invalid_parts);
  swap(m_sheet_parts, other.m_sheet_parts);
  swap(m_global_surfaces, other.m_global_surfaces);
  swap(m_current_state, other.m_current_state);
  swap(m_format_version_a, other.m_format_version_a);
  swap(m_format_version_b, other.m_format_version_b);
  swap(m_bounding_box, other.m_bounding_box);
  swap(m_legacy_visibility_records, other.m_legacy_visibility_records);
  swap(m_format_version, other.m_format_version);
}

// An index outside the part list also gives true. With components 2 and 5 on the part and only 2
// excluded, the result is false.
bool KestMesh::are_all_part_components_excluded(int part) const {
  if (!in_range(part, m_parts.size())) return true;
  const std::vector<int>& components = m_parts[static_cast<std::size_t>(part)].component_indices;
  return std::all_of(components.begin(), components.end(),
                     [this](int c) { return is_component_excluded(c); });
}

std::set<int> KestMesh::assemblies_within_components(const std::set<int>& components) const {
  std::set<int> result;
  for (std::size_t a = 0; a < m_assemblies.size(); ++a) {
    const std::set<int>& own = m_assemblies[a].component_indices();
    // For `components` {1, 2} and assemblies holding {1}, {2, 3} and nothing, the result is {0,
    // 2}: the second fails on component 3, and the empty one passes because no component
    // contradicts it.
    const bool within = std::all_of(own.begin(), own.end(),
                                    [&components](int c) { return components.count(c) != 0; });
    if (within) result.insert(static_cast<int>(a));
  }
  return result;
}

}  // namespace KestGeometry
