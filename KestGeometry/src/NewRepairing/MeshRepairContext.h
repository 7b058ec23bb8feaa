#pragma once
// The part mesh under module repair: every repair module edits the mesh through this context,
// which keeps display colours for faces and half-edges and a map from removed half-edges to
// the half-edges that took their place on the boundary.

#include <map>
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

  // Merges vertex `dropped` into vertex `kept`, removing the triangles that collapse.
  bool merge_vertices(int kept, int dropped, bool cascade);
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
