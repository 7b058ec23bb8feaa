#pragma once
// Elements of the combined compact half-edge mesh that the engines read. They live in the
// vectors of a KestMesh; an element's id is its position, and all pointers point into the
// same mesh's vectors, so every rebuild of a vector invalidates pointers into it.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"
#include "foundation/math/IndexRange.h"
#include "foundation/math/Matrix.h"

namespace KestGeometry {

class KestMesh;
struct kest_Halfedge;
struct kest_Face;

// Three vertex ids in the order of the face loop.
using kest_Triangle = std::array<int, 3>;

// Called once per face a visitor reaches; an empty callback throws std::bad_function_call.
// The visitors take any callable of this shape inline (a lambda is not wrapped, so nothing
// is allocated); a FaceCallback works as well.
using FaceCallback = std::function<void(const kest_Face&)>;

struct kest_Vertex {
  int id = -1;
  std::uint8_t flag = 0;
  Vec3 position;
  kest_Halfedge* halfedge = nullptr;  // one outgoing half-edge

  // --- compact vertex operations ---
  // `flag` set: the vertex has coincident vertices, listed under its id in the mesh's
  // related-vertex map.
  bool has_related_vertices() const { return flag != 0; }
  // Every face around this vertex and then around each of its related vertices (in list
  // order), walking h -> h.twin.next from the outgoing half-edge. Repeats are not removed.
  template <class Mesh, class Callback>
  requires std::same_as<Mesh, KestMesh>
  void for_each_adjacent_face(const Mesh& mesh, Callback&& callback) const;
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
  // Start is the origin's position, end the next half-edge's origin's position.
  // Unit vector from start to end; a zero-length edge divides by zero.
  Vec3 direction() const;
  // face.normal x direction: points into the face for a counter-clockwise loop.
  Vec3 in_face_normal() const;
  Vec3 point_at(double t) const;  // start + t * (end - start)
  Vec3 edge_vector() const;       // end - start
  // The face's net index when it is 0 or more, else the twin's face's (maybe negative too).
  int net_index() const;
  // (face.normal x edge vector) . twin.face.normal < 0; coplanar faces give false.
  bool is_convex_edge() const;
  double length() const;
  double squared_length() const;
  // This half-edge's face and the faces of its edge fan, then the same for its twin.
  template <class Mesh, class Callback>
  requires std::same_as<Mesh, KestMesh>
  void for_each_adjacent_face(const Mesh& mesh, Callback&& callback) const;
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
  // `flag` set: the face has inner loops, listed under its id in m_related_halfedges_2.
  bool has_inner_loops() const { return flag != 0; }
  // Electric net index written by the net assignment; negative for no net.
  int net_index() const { return partner_key; }
  // Rows (d x n, d, n): d the direction of the first outer-loop edge longer than 1e-5, n the
  // normal. The identity when the loop has no such edge (or does not close).
  KestMath::Matrix3x3 local_frame() const;
  const Vec3& first_vertex_position() const { return halfedge->origin->position; }
  // False for a face with inner loops and for a corner of the outer loop that turns against
  // the normal (or gives NaN); collinear corners pass.
  bool is_convex() const;
  // Signed offset of the face plane from the coordinate origin along the normal.
  double plane_distance() const;
  // This face, then the face at `partner` when that is not -1 (and names a face).
  template <class Mesh, class Callback>
  requires std::same_as<Mesh, KestMesh>
  void for_face_and_partner(const Mesh& mesh, Callback&& callback) const;
  // --- end of compact face operations ---
};

// --- compact element operations ---
// Inline: the engines call these in their innermost loops. Loop walks stop after
// kCompactLoopStepLimit steps, so a loop that does not close ends the walk.
inline constexpr int kCompactLoopStepLimit = 1000000;

inline Vec3 kest_Halfedge::edge_vector() const { return next->origin->position - origin->position; }

inline Vec3 kest_Halfedge::direction() const { return edge_vector().normalized(); }

inline Vec3 kest_Halfedge::in_face_normal() const { return Vec3::cross(face->normal, direction()); }

inline Vec3 kest_Halfedge::point_at(double t) const { return origin->position + t * edge_vector(); }

inline int kest_Halfedge::net_index() const {
  const int own = face->net_index();
  return own >= 0 ? own : twin->face->net_index();
}

inline bool kest_Halfedge::is_convex_edge() const {
  return Vec3::dot(Vec3::cross(face->normal, edge_vector()), twin->face->normal) < 0.0;
}

inline double kest_Halfedge::length() const { return edge_vector().length(); }

inline double kest_Halfedge::squared_length() const { return edge_vector().squared_length(); }

inline KestMath::Matrix3x3 kest_Face::local_frame() const {
  const kest_Halfedge* h = halfedge;
  for (int step = 0; h != nullptr && step < kCompactLoopStepLimit; ++step) {
    if (h->length() > 1e-5) {
      const Vec3 d = h->direction();
      const Vec3 r0 = Vec3::cross(d, normal);
      return KestMath::Matrix3x3(r0.x, r0.y, r0.z, d.x, d.y, d.z, normal.x, normal.y, normal.z);
    }
    h = h->next;
    if (h == halfedge) break;
  }
  return KestMath::Matrix3x3::identity();
}

inline bool kest_Face::is_convex() const {
  if (has_inner_loops()) return false;
  const kest_Halfedge* h = halfedge;
  for (int step = 0; h != nullptr && step < kCompactLoopStepLimit; ++step) {
    // Corner at h's origin: incoming edge h.prev, outgoing edge h.
    const double turn = Vec3::dot(Vec3::cross(h->prev->edge_vector(), h->edge_vector()), normal);
    if (!(turn >= 0.0)) return false;  // below 0 or NaN
    h = h->next;
    if (h == halfedge) return true;
  }
  return false;
}

inline double kest_Face::plane_distance() const {
  return Vec3::dot(normal, first_vertex_position());
}

// --- end of compact element operations ---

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
            p != nullptr && KestUtil::in_range(p->id, elements.size());
        out.push_back(valid ? &elements[static_cast<std::size_t>(p->id)] : nullptr);
      }
    }
    return result;
  }

  // Back to a fresh empty state, freeing every node with its list.
  void clear() { Base().swap(*this); }
};

// --- compact face visitors ---
// They read the mesh only and pass every face they reach to the callback,
// repeats included. Walks stop at a missing link and after as many steps as the mesh has
// half-edges.
namespace compact_detail {

template <class Callback>
void visit_vertex_ring(const kest_Vertex& w, std::size_t step_limit, Callback& callback) {
  const kest_Halfedge* start = w.halfedge;
  if (start == nullptr) return;
  const kest_Halfedge* h = start;
  for (std::size_t step = 0; step < step_limit; ++step) {
    if (h->face != nullptr) callback(*h->face);
    if (h->twin == nullptr || h->twin->next == nullptr) return;
    h = h->twin->next;
    if (h == start) return;
  }
}

template <class Mesh, class Callback>
void visit_edge_side(const kest_Halfedge& h, const Mesh& mesh, Callback& callback) {
  if (h.face != nullptr) callback(*h.face);
  if (h.edge_fan == -1) return;
  const EdgeFan* fan = mesh.edge_fan(h.edge_fan);
  if (fan == nullptr) return;
  for (const kest_Halfedge* g : *fan) {
    if (g != nullptr && g->face != nullptr) callback(*g->face);
  }
}

}  // namespace compact_detail

template <class Mesh, class Callback>
requires std::same_as<Mesh, KestMesh>
inline void kest_Vertex::for_each_adjacent_face(const Mesh& mesh, Callback&& callback) const {
  const std::size_t step_limit = mesh.m_halfedges.size();
  compact_detail::visit_vertex_ring(*this, step_limit, callback);
  if (!has_related_vertices()) return;
  const auto it = mesh.m_related_vertices.find(id);
  if (it == mesh.m_related_vertices.end()) return;
  for (const kest_Vertex* w : it->second) {
    if (w != nullptr) compact_detail::visit_vertex_ring(*w, step_limit, callback);
  }
}

template <class Mesh, class Callback>
requires std::same_as<Mesh, KestMesh>
inline void kest_Halfedge::for_each_adjacent_face(const Mesh& mesh, Callback&& callback) const {
  compact_detail::visit_edge_side(*this, mesh, callback);
  if (twin != nullptr) compact_detail::visit_edge_side(*twin, mesh, callback);
}

template <class Mesh, class Callback>
requires std::same_as<Mesh, KestMesh>
inline void kest_Face::for_face_and_partner(const Mesh& mesh, Callback&& callback) const {
  callback(*this);
  if (partner == -1) return;
  if (!KestUtil::in_range(partner, mesh.m_faces.size())) return;
  callback(mesh.m_faces[static_cast<std::size_t>(partner)]);
}
// --- end of compact face visitors ---

}  // namespace KestGeometry
