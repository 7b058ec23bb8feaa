#pragma once
// One 32-bit number for every element a path end can lie on: the vertices, then the
// half-edges, then the faces of the combined compact mesh, then the virtual nets of the
// domain, net by net. Stored path records and result tables keep these values, so the
// order of the ranges is fixed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace KestGeometry {
class KestMesh;
}

namespace KestElectrics {

using EncodedPrimitive = std::uint32_t;

inline constexpr EncodedPrimitive kInvalidPrimitive = 0xFFFFFFFFu;

enum class PrimitiveKind : std::uint32_t { Invalid = 0, Vertex = 1, Edge = 2, Face = 3, VirtualNet = 4 };

// (kind, local index): the vertex, half-edge or face index, or for a virtual net the index
// of the net that owns it.
struct DecodedPrimitive {
  PrimitiveKind kind = PrimitiveKind::Invalid;
  std::uint32_t index = kInvalidPrimitive;

  friend bool operator==(const DecodedPrimitive&, const DecodedPrimitive&) = default;
};

// Virtual-net counts of a domain's nets in net index order, with their running sums, so
// that the owner of a virtual-net position is found by bisection.
class VirtualNetRanges {
 public:
  VirtualNetRanges() = default;
  explicit VirtualNetRanges(const std::vector<std::uint32_t>& counts);
  // Counts from any net vector whose entries answer virtual_nets().size().
  template <class Nets>
  static VirtualNetRanges of_nets(const Nets& nets) {
    std::vector<std::uint32_t> counts;
    counts.reserve(nets.size());
    for (const auto& net : nets) counts.push_back(static_cast<std::uint32_t>(net.virtual_nets().size()));
    return VirtualNetRanges(counts);
  }

  std::size_t net_count() const { return m_ends.size(); }
  // count(0) + ... + count(n - 1); the total for n at or past the net count.
  std::uint64_t first_position(std::size_t net) const;
  std::uint64_t total() const { return m_ends.empty() ? 0 : m_ends.back(); }
  // The first net n with count(0) + ... + count(n) > position; none past the last.
  std::optional<std::uint32_t> owner(std::uint64_t position) const;

 private:
  std::vector<std::uint64_t> m_ends;  // entry n: count(0) + ... + count(n)
};

// --- encoding ---
EncodedPrimitive invalid_primitive();
EncodedPrimitive invalid_primitive_2();
EncodedPrimitive vertex_primitive(const KestGeometry::KestMesh& mesh, int vertex);
EncodedPrimitive vertex_primitive_2(const KestGeometry::KestMesh& mesh, int vertex);
EncodedPrimitive edge_primitive(const KestGeometry::KestMesh& mesh, int halfedge);
EncodedPrimitive face_primitive(const KestGeometry::KestMesh& mesh, int face);
// The k-th virtual net of net n (k = 0 when absent); invalid for a net index the ranges do
// not hold.
EncodedPrimitive virtual_net_primitive(const KestGeometry::KestMesh& mesh,
                                       const VirtualNetRanges& nets, int net,
                                       std::optional<int> position = std::nullopt);
// --- end of encoding ---

// --- decoding ---
// Kind 4 gives the owning net; a value past the last virtual net decodes as invalid
// (the engines decode on worker threads, where an exception would end the process).
DecodedPrimitive primitive_kind(EncodedPrimitive primitive, const KestGeometry::KestMesh& mesh,
                                const VirtualNetRanges& nets);
// As primitive_kind for mesh elements; every value from the first virtual net on is invalid.
DecodedPrimitive primitive_kind_of_mesh(EncodedPrimitive primitive,
                                        const KestGeometry::KestMesh& mesh);
// The value's position among the domain's virtual nets (value - nV - nH - nF).
int virtual_net_local_index(EncodedPrimitive primitive, const KestGeometry::KestMesh& mesh);
std::optional<std::uint32_t> virtual_net_owner(const VirtualNetRanges& nets, std::uint64_t position);
// --- end of decoding ---

}  // namespace KestElectrics
