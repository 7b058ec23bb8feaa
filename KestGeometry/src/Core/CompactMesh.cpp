/*
 * Deep copy, move and resizing of the pointer array an edge fan owns; a copy gets its own array
 * but points at the same half-edges.
 */
#include "KestGeometry/src/Core/CompactMesh.h"

#include <algorithm>
#include <utility>

namespace KestGeometry {

EdgeFan::EdgeFan(const EdgeFan& other) : m_count(other.m_count) {
  if (m_count != 0) {
    m_halfedges = std::make_unique<kest_Halfedge*[]>(m_count);
    std::copy(other.begin(), other.end(), m_halfedges.get());
  }
}

EdgeFan& EdgeFan::operator=(const EdgeFan& other) {
  if (this != &other) {
    // The new array is allocated before this fan changes, so an allocation that throws leaves the
    // old count and array in place.
    EdgeFan copy(other);
    *this = std::move(copy);
  }
  return *this;
}

EdgeFan::EdgeFan(EdgeFan&& other) noexcept
    : m_count(std::exchange(other.m_count, 0)), m_halfedges(std::move(other.m_halfedges)) {}

EdgeFan& EdgeFan::operator=(EdgeFan&& other) noexcept {
  m_count = std::exchange(other.m_count, 0);
  m_halfedges = std::move(other.m_halfedges);
  return *this;
}

void EdgeFan::resize(std::uint16_t count) {
  m_count = count;
  m_halfedges.reset();
  if (count != 0) m_halfedges = std::make_unique<kest_Halfedge*[]>(count);
}

}  // namespace KestGeometry
