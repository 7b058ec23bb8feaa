#pragma once
// Elements of the editable part mesh. They live in the deques of a DequeMesh, so their
// addresses stay fixed while the mesh grows; links between them are raw pointers and an
// element's id is its position in its deque.
//
// Half-edge conventions: a half-edge runs from `origin` to `next->origin`; `next`/`prev`
// link one loop; `twin` is the opposite half-edge of the neighbouring loop (null on an open
// boundary, possibly stale during editing); `related` (half-edges) and `partners`
// (vertices) link coincident elements of other bodies and are kept mutual.

#include <array>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/AnalyticalSurfaceData.h"

namespace KestGeometry {

class DequeMesh;
struct DequeHalfedge;
struct DequeFace;

struct DequeVertex {
  int id = -1;
  int mark = -1;  // scratch mark of the algorithms
  Vec3 position;
  std::set<int> partners;             // coincident vertices of other bodies
  DequeHalfedge* halfedge = nullptr;  // one outgoing half-edge
  double u = 0.0;                     // planar coordinate, or polar angle around a cylinder axis
  double v = 0.0;  // planar coordinate, or axial coordinate along a cylinder axis

  DequeVertex() = default;
  DequeVertex(const Vec3& position_, int id_) : id(id_), position(position_) {}

  // --- vertex queries ---
  // Largest distance of `p` from the plane and cylinder surfaces of the faces around the
  // vertex; the largest double when the ring walk fails.
  double max_adjacent_surface_distance(const Vec3& p, const DequeMesh& mesh) const;
  // --- end of vertex queries ---

  // --- vertex links ---
  static void link_partners(DequeVertex& a, DequeVertex& b);
  static void unlink_partners(DequeVertex& a, DequeVertex& b);
  // --- end of vertex links ---
};

struct DequeHalfedge {
  int id = -1;
  bool generator = false;  // straight generator line of a cylinder
  DequeVertex* origin = nullptr;
  DequeHalfedge* twin = nullptr;
  DequeHalfedge* next = nullptr;
  DequeHalfedge* prev = nullptr;
  std::set<int> related;  // coincident antiparallel half-edges of other loops
  DequeFace* face = nullptr;

  DequeHalfedge() = default;
  explicit DequeHalfedge(int id_) : id(id_) {}

  // --- half-edge geometry queries ---
  DequeVertex* target_vertex() const;
  Vec3 edge_vector() const;
  double length() const;
  // Unit vector from origin to target; zero below a squared length of 1e-20.
  Vec3 direction() const;
  bool is_feature_edge() const;
  bool is_surface_border() const;
  bool can_merge_with_next(double tolerance) const;
  void replace_in_face_loops(DequeHalfedge* other);
  // --- end of half-edge geometry queries ---

  // --- half-edge links, rings and corner tests ---
  static void link_twin(DequeHalfedge& a, DequeHalfedge& b);
  static void link_related(DequeHalfedge& a, DequeHalfedge& b);
  static void unlink_related(DequeHalfedge& a, DequeHalfedge& b);
  bool has_duplicate_in_ring() const;
  // Walks the origin's ring by q -> q.prev.twin from the origin's outgoing half-edge, at
  // most 10001 steps; true when this half-edge is met.
  bool in_origin_ring_prev_walk() const;
  // True when this half-edge's loop is one of the inner loops of its face.
  bool is_on_inner_loop() const;
  DequeHalfedge* longest_in_loop();
  // --- end of half-edge links, rings and corner tests ---

  // --- planar tests ---
  static bool crosses_in_projection(const DequeHalfedge& a, const DequeHalfedge& b,
                                    const Vec3& direction);
  // --- end of planar tests ---

  // --- cylinder queries ---
  bool shares_generator_run(const DequeHalfedge& other) const;
  // --- end of cylinder queries ---
};

struct DequeFace {
  int id = -1;
  DequeHalfedge* first = nullptr;           // a half-edge of the outer loop
  std::vector<DequeHalfedge*> inner_loops;  // one half-edge per hole
  Vec3 normal;                              // unit, pointing out of the body
  int surface = -1;                         // index into the mesh's surfaces
  int attribute = -1;                       // -1: the part's own attribute
  int component = 0;
  int part = 0;
  int surface_type = -1;  // copy of its surface's type
  int partner = -1;       // coincident face of a touching body

  DequeFace() = default;

  // --- face queries ---
  // --- end of face queries ---

  // --- face surface changes ---
  void detach_to_free_form_surface(DequeMesh& mesh);
  // --- end of face surface changes ---

  // --- face triangulation ---
  // Triangles of three vertex ids oriented like the face: 0 triangulated, 1 every attempt
  // failed, 2 the face could not be set up.
  int triangulate(std::vector<std::array<int, 3>>& triangles, int warning_level) const;
  // --- end of face triangulation ---

  // --- repair triangle queries ---
  // Of the first three half-edges of the outer loop (f = first): f.prev when it is longer
  // than both others, else f.next when f is shorter than f.next, else f. Only f when the
  // loop is not linked that far; null without a first half-edge.
  DequeHalfedge* longest_triangle_edge() const;
  // --- end of repair triangle queries ---
};

// --- free kernel functions on loops and surfaces ---
// Unit Newell normal of the loop that starts at `start`.
Vec3 loop_normal(const DequeHalfedge& start);
double arc_length_on_cylinder(const Vec3& a, const Vec3& b, const AnalyticalSurfaceData& surface);
// --- end of free kernel functions ---

}  // namespace KestGeometry
