#pragma once
// The part mesh under module repair: every repair module edits the mesh through this context,
// which keeps display colours for faces and half-edges and a map from removed half-edges to
// the half-edges that took their place on the boundary.

#include <map>
#include <optional>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

class MeshRepairContext {
 public:
  using Color = KestMath::Vec3f;
  using ColorPair = DequeMesh::ColorPair;

  static constexpr Color kGrey{0.2f, 0.2f, 0.2f};

  // Colour lists sized to the mesh's face and half-edge counts (deleted elements included),
  // all grey; empty replacement map. The mesh is borrowed.
  explicit MeshRepairContext(DequeMesh& mesh);

  MeshRepairContext(const MeshRepairContext&) = delete;
  MeshRepairContext& operator=(const MeshRepairContext&) = delete;

  // Twins a and b with colour c on both. Nothing when both are deleted; a deleted side leaves
  // the other one without a twin. Ids outside the mesh change nothing.
  void make_twins(int a, int b, const Color& c);
  // Clears h's twin and face; with `clear_back_link` also the twin's link back to h.
  void detach_halfedge(DequeHalfedge* h, bool clear_back_link);
  void remove_halfedge(DequeHalfedge* h);
  void remove_face(DequeFace* face);
  // Removes h's face and the half-edges h, h.next, h.prev (each detached first). The outer
  // neighbours keep their twin links to them unless `clear_back_links` is set.
  void remove_triangle(DequeHalfedge* h, bool clear_back_links);
  // Removes h's triangle and closes the gap: the outer twins of h.next and h.prev become
  // twins (colour c); when only one of them exists it becomes a boundary half-edge and takes
  // the place of both removed sides in the replacement map.
  void remove_triangle_and_join(DequeHalfedge* h, const Color& c);
  // Makes the face's longest triangle edge its first half-edge and returns it.
  DequeHalfedge* set_longest_edge_first(DequeFace* face);

  // Merges vertex `dropped` into vertex `kept`, removing the triangles that collapse. With
  // `cascade`, neighbours lying on top of either vertex (squared distance below 2.5e-9) are
  // then collapsed into it. Always true.
  bool merge_vertices(int kept, int dropped, bool cascade);
  // Merges the ends of edge e into its origin placed at their midpoint; false (nothing
  // changed) when a face on either side of e is not a triangle.
  bool collapse_edge_to_midpoint(int halfedge_id);
  // Places the vertex at p and refreshes the first half-edge and normal of its faces.
  void move_vertex(DequeVertex* vertex, const Vec3& p);
  // No face around the vertex turns over when it moves to p.
  bool vertex_move_keeps_orientation(int vertex_id, const Vec3& p) const;
  // Splits the triangle of half-edge a (A -> B, third corner C) at V into (A, V, C) and
  // (V, B, C); returns the new twinless V -> B half-edge, null (nothing changed) when either
  // new triangle would be degenerate.
  DequeHalfedge* split_triangle_edge_at_vertex(int a, DequeVertex* V);
  // The triangles that a split of a's triangle at a vertex placed at F would make keep their
  // orientation when that vertex moves on to M. The mesh is left unchanged.
  bool split_keeps_orientation(const Vec3& F, const Vec3& M, int a);
  // Rebuilds the mesh without deleted elements; false (nothing changed) when a kept element
  // refers to a removed one or a half-edge is not part of a consistent triangle.
  bool Consolidate();

  // The colour entries of an element, grown with grey when the element was appended after
  // the lists were last sized.
  Color& face_color(int face_id);
  ColorPair& halfedge_color(int halfedge_id);

  // Index = face id.
  std::vector<Color> face_colors;
  // Index = half-edge id.
  std::vector<ColorPair> halfedge_colors;
  // Removed half-edge id -> id of the half-edge that replaces it; never overwritten.
  std::map<int, int> replacement_map;
  DequeMesh& mesh;

 private:
  DequeHalfedge* halfedge_by_id(int id) const;
};

}  // namespace KestGeometry
