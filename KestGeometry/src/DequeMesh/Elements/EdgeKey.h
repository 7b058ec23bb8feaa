#pragma once
// Undirected edge keys for ordered sets and sorted arrays. Both key types compare by their
// vertex pair alone (smaller id first, unsigned), so the two half-edges of one edge give equal
// keys whatever their direction; sorting an array of keys puts the half-edges of each edge
// next to each other.

#include <cstdint>

namespace KestGeometry {

// Edge key of the mesh builder, of hole filling and of loop closing.
struct EdgeKey {
  std::int32_t halfedge_id = -1;
  std::uint32_t vertex_lo = 0xFFFFFFFFu;  // smaller vertex id (unsigned: -1 sorts last)
  std::uint32_t vertex_hi = 0xFFFFFFFFu;  // larger vertex id
  std::int32_t face_attribute = -1;       // filled by the builder
  std::int32_t face_index = -1;           // filled by the builder
  bool flag = false;

  EdgeKey() = default;
  EdgeKey(std::uint32_t a, std::uint32_t b) : vertex_lo(a < b ? a : b), vertex_hi(a < b ? b : a) {}

  bool operator==(const EdgeKey& o) const {
    return vertex_lo == o.vertex_lo && vertex_hi == o.vertex_hi;
  }
  bool operator!=(const EdgeKey& o) const { return !(*this == o); }
  bool operator<(const EdgeKey& o) const {
    return vertex_lo != o.vertex_lo ? vertex_lo < o.vertex_lo : vertex_hi < o.vertex_hi;
  }
};

// Edge key with which the reader of the old session format pairs half-edges into twins.
struct HalfedgeEdgeKey {
  std::int32_t index = -1;  // position of the half-edge in the reader's list
  std::uint32_t vertex_lo = 0xFFFFFFFFu;
  std::uint32_t vertex_hi = 0xFFFFFFFFu;

  HalfedgeEdgeKey() = default;
  HalfedgeEdgeKey(std::int32_t index_, std::uint32_t a, std::uint32_t b)
      : index(index_), vertex_lo(a < b ? a : b), vertex_hi(a < b ? b : a) {}

  bool operator==(const HalfedgeEdgeKey& o) const {
    return vertex_lo == o.vertex_lo && vertex_hi == o.vertex_hi;
  }
  bool operator!=(const HalfedgeEdgeKey& o) const { return !(*this == o); }
  bool operator<(const HalfedgeEdgeKey& o) const {
    return vertex_lo != o.vertex_lo ? vertex_lo < o.vertex_lo : vertex_hi < o.vertex_hi;
  }
};

}  // namespace KestGeometry
