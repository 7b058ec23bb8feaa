/*
 * Turns mesh elements and virtual nets into single 32-bit numbers and back, by laying their ranges
 * end to end and adding or subtracting a range's start. The starts come from MeshCounts, rebuilt
 * from the mesh on each call, so a number decodes to the same element only while the mesh's
 * element counts stay as they were at encoding. For virtual nets VirtualNetRanges adds a second
 * step between net and position, and its counts must match too.
 */
#include "electrics/src/Primitives/EncodedPrimitive.h"

#include <algorithm>

#include "KestGeometry/src/Core/KestMesh.h"

namespace KestElectrics {

namespace {

// Range starts as 64-bit sums, so adding the counts does not wrap at 32 bits. With 4 vertices, 12
// half-edges and 4 faces, edges start at 4, faces at 16 and virtual nets at 20.
struct MeshCounts {
  std::uint64_t vertices;
  std::uint64_t halfedges;
  std::uint64_t faces;

  explicit MeshCounts(const KestGeometry::KestMesh& mesh)
      : vertices(mesh.m_vertices.size()),
        halfedges(mesh.m_halfedges.size()),
        faces(mesh.m_faces.size()) {}

  std::uint64_t first_edge() const { return vertices; }
  std::uint64_t first_face() const { return vertices + halfedges; }
  std::uint64_t first_virtual_net() const { return vertices + halfedges + faces; }
};

// Needs a value below first_virtual_net(), which both callers check first, since whatever is not a
// vertex or edge is taken as a face. With starts 4, 16 and 20, value 17 is face 1.
DecodedPrimitive decode_mesh_element(EncodedPrimitive primitive, const MeshCounts& counts) {
  const std::uint64_t value = primitive;
  if (value < counts.first_edge()) return {PrimitiveKind::Vertex, primitive};
  if (value < counts.first_face()) {
    return {PrimitiveKind::Edge, static_cast<std::uint32_t>(value - counts.first_edge())};
  }
  return {PrimitiveKind::Face, static_cast<std::uint32_t>(value - counts.first_face())};
}

}  // namespace

// Counts {2, 0, 3} give the ends {2, 2, 5}; a net without virtual nets repeats the end before it.
VirtualNetRanges::VirtualNetRanges(const std::vector<std::uint32_t>& counts) {
  m_ends.reserve(counts.size());
  std::uint64_t sum = 0;
  for (const std::uint32_t count : counts) {
    sum += count;
    m_ends.push_back(sum);
  }
}

std::uint64_t VirtualNetRanges::first_position(std::size_t net) const {
  if (net == 0) return 0;
  return net <= m_ends.size() ? m_ends[net - 1] : total();
}

std::optional<std::uint32_t> VirtualNetRanges::owner(std::uint64_t position) const {
  // The search is for an end strictly above the position, which also skips empty nets: with ends
  // {2, 2, 5}, position 2 belongs to net 2.
  const auto it = std::upper_bound(m_ends.begin(), m_ends.end(), position);
  if (it == m_ends.end()) return std::nullopt;
  return static_cast<std::uint32_t>(it - m_ends.begin());
}

EncodedPrimitive invalid_primitive() { return kInvalidPrimitive; }

EncodedPrimitive invalid_primitive_2() { return kInvalidPrimitive; }

// Vertices come first, so the index is already the number and the mesh is not consulted.
EncodedPrimitive vertex_primitive(const KestGeometry::KestMesh&, int vertex) {
  return static_cast<EncodedPrimitive>(vertex);
}

EncodedPrimitive vertex_primitive_2(const KestGeometry::KestMesh& mesh, int vertex) {
  return vertex_primitive(mesh, vertex);
}

EncodedPrimitive edge_primitive(const KestGeometry::KestMesh& mesh, int halfedge) {
  return static_cast<EncodedPrimitive>(MeshCounts(mesh).first_edge() +
                                       static_cast<std::uint64_t>(halfedge));
}

EncodedPrimitive face_primitive(const KestGeometry::KestMesh& mesh, int face) {
  return static_cast<EncodedPrimitive>(MeshCounts(mesh).first_face() +
                                       static_cast<std::uint64_t>(face));
}

EncodedPrimitive virtual_net_primitive(const KestGeometry::KestMesh& mesh,
                                       const VirtualNetRanges& nets, int net,
                                       std::optional<int> position) {
  // A net the domain does not have has no virtual nets to name.
  if (net < 0 || static_cast<std::size_t>(net) >= nets.net_count()) return kInvalidPrimitive;
  const std::uint64_t first = nets.first_position(static_cast<std::size_t>(net));
  return static_cast<EncodedPrimitive>(MeshCounts(mesh).first_virtual_net() + first +
                                       static_cast<std::uint64_t>(position.value_or(0)));
}

DecodedPrimitive primitive_kind(EncodedPrimitive primitive, const KestGeometry::KestMesh& mesh,
                                const VirtualNetRanges& nets) {
  if (primitive == kInvalidPrimitive) return {};
  const MeshCounts counts(mesh);
  if (primitive < counts.first_virtual_net()) return decode_mesh_element(primitive, counts);
  // The subtraction cannot wrap, as smaller values have returned above. Only the owning net is
  // kept; the place within that net is dropped.
  const auto owner = virtual_net_owner(nets, primitive - counts.first_virtual_net());
  if (!owner) return {};  // past the last virtual net: names nothing
  return {PrimitiveKind::VirtualNet, *owner};
}

DecodedPrimitive primitive_kind_of_mesh(EncodedPrimitive primitive,
                                        const KestGeometry::KestMesh& mesh) {
  if (primitive == kInvalidPrimitive) return {};
  const MeshCounts counts(mesh);
  if (primitive >= counts.first_virtual_net()) return {};
  return decode_mesh_element(primitive, counts);
}

// Counts across all nets, not within the owner. The signed subtraction makes mesh elements
// negative: with virtual nets from 20, value 23 gives 3 and value 17 gives -3.
int virtual_net_local_index(EncodedPrimitive primitive, const KestGeometry::KestMesh& mesh) {
  return static_cast<int>(static_cast<std::int64_t>(primitive) -
                          static_cast<std::int64_t>(MeshCounts(mesh).first_virtual_net()));
}

std::optional<std::uint32_t> virtual_net_owner(const VirtualNetRanges& nets,
                                               std::uint64_t position) {
  return nets.owner(position);
}

}  // namespace KestElectrics
