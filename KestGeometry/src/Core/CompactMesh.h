#pragma once
// Elements of the combined compact half-edge mesh that the engines read. They live in the
// vectors of a KestMesh; an element's id is its position, and all pointers point into the
// same mesh's vectors, so every rebuild of a vector invalidates pointers into it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "KestGeometry/src/DequeMesh/AnalyticalSurfaceData.h"

namespace KestGeometry {

class KestMesh;
struct kest_Halfedge;
struct kest_Face;

// Three vertex ids in the order of the face loop.
using kest_Triangle = std::array<int, 3>;

struct kest_Vertex {
  int id = -1;
  std::uint8_t flag = 0;
  Vec3 position;
  kest_Halfedge* halfedge = nullptr;  // one outgoing half-edge

  // --- compact vertex operations ---
  // --- end of compact vertex operations ---
};

struct kest_Halfedge {
  int id = -1;
  kest_Vertex* origin = nullptr;
  kest_Halfedge* twin = nullptr;
  kest_Halfedge* next = nullptr;
  kest_Halfedge* prev = nullptr;
  kest_Face* face = nullptr;
  std::uint8_t flag = 0;
  int edge_fan = -1;  // index into the mesh's edge fans, -1 none

  // --- compact half-edge operations ---
  // --- end of compact half-edge operations ---
};

struct kest_Face {
  int id = -1;
  // Set: the face has inner loops, listed under its id in the mesh's second related
  // half-edge map (such a face is left out of the convexity test).
  std::uint8_t flag = 0;
  kest_Halfedge* halfedge = nullptr;  // first half-edge of the outer loop
  std::vector<kest_Triangle> triangles;
  Vec3 normal;
  int surface = -1;
  int attribute = -1;  // the face's own attribute, else its part's tag
  int component = -1;
  int part = -1;
  SurfaceType type = Unset;
  int partner_key = -1;
  int partner = -1;  // coincident face of a touching body, -1 none

  // True when `partner` names another face.
  bool has_partner() const { return partner != -1 && partner != id; }

  // --- compact face operations ---
  // --- end of compact face operations ---
};

// Half-edges that lie on one geometric edge where touching bodies meet. The count is 16 bits
// wide, so a fan holds at most kMaxSize half-edges.
class EdgeFan {
 public:
  static constexpr std::size_t kMaxSize = 0xFFFF;

  EdgeFan() = default;
  EdgeFan(const EdgeFan& other);
  EdgeFan& operator=(const EdgeFan& other);
  EdgeFan(EdgeFan&& other) noexcept;
  EdgeFan& operator=(EdgeFan&& other) noexcept;
  ~EdgeFan() = default;

  // Stores `count` and replaces the array by a fresh one of that many null entries (none
  // for 0).
  void resize(std::uint16_t count);

  std::uint16_t count() const { return m_count; }
  std::size_t size() const { return m_count; }
  bool empty() const { return m_count == 0; }
  kest_Halfedge*& operator[](std::size_t i) { return m_halfedges[i]; }
  kest_Halfedge* operator[](std::size_t i) const { return m_halfedges[i]; }
  kest_Halfedge** begin() { return m_halfedges.get(); }
  kest_Halfedge** end() { return m_halfedges.get() + m_count; }
  kest_Halfedge* const* begin() const { return m_halfedges.get(); }
  kest_Halfedge* const* end() const { return m_halfedges.get() + m_count; }

 private:
  std::uint16_t m_count = 0;
  std::unique_ptr<kest_Halfedge*[]> m_halfedges;
};

// Element id to a list of pointers into the mesh's element vector.
template <class T>
class RelatedPrimitivesMap : public std::map<int, std::vector<T*>> {
 public:
  using Base = std::map<int, std::vector<T*>>;
  using Base::Base;

  // A copy whose pointers address the elements with the same ids in `elements`; a pointer
  // whose id is not a position of `elements` becomes null.
  RelatedPrimitivesMap rebind_copy(std::vector<T>& elements) const {
    RelatedPrimitivesMap result;
    for (const auto& [key, list] : *this) {
      std::vector<T*>& out = result[key];
      out.reserve(list.size());
      for (const T* p : list) {
        const bool valid =
            p != nullptr && p->id >= 0 && static_cast<std::size_t>(p->id) < elements.size();
        out.push_back(valid ? &elements[static_cast<std::size_t>(p->id)] : nullptr);
      }
    }
    return result;
  }

  // Back to a fresh empty state, freeing every node with its list.
  void clear() { Base().swap(*this); }
};

}  // namespace KestGeometry
