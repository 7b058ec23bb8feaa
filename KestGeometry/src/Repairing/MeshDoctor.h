#pragma once
// The older repair engine of one part's editable mesh. Every part holds one by value beside
// its mesh; the doctor's two member engines point back at it.

#include <optional>
#include <set>
#include <vector>

#include "KestGeometry/src/Repairing/EdgeZipper.h"
#include "KestGeometry/src/Repairing/MultiFoldEdgeResolver.h"

namespace KestGeometry {

class BrepSurfaceData;
class DequeMesh;
struct DequeFace;
struct DequeHalfedge;
struct DequeVertex;

class MeshDoctor {
 public:
  std::set<int> m_overfold_regions;   // scratch of the overfold resolution
  std::set<int> m_overfold_faces;     // scratch of the overfold resolution
  std::set<int> m_suspect_surfaces;   // surfaces that came back once in a surface code
  std::set<int> m_rejected_surfaces;  // surfaces that came back again after being suspect
  MultiFoldEdgeResolver m_multi_fold_resolver;
  EdgeZipper m_edge_zipper;
  DequeMesh* m_mesh = nullptr;  // not owned
  int open_loop_count = 0;      // loops handed to the last loop closing
  // Surfaces at which a cap of the loop closing failed, in two sets.
  std::set<int> loop_closing_failures[2];

  MeshDoctor();
  // Copies keep the mesh pointer of their source and point their member engines at
  // themselves; the owner of the copy re-points the mesh (rebind_to).
  MeshDoctor(const MeshDoctor& other);
  MeshDoctor& operator=(const MeshDoctor& other);
  MeshDoctor(MeshDoctor&& other) noexcept;
  MeshDoctor& operator=(MeshDoctor&& other) noexcept;
  ~MeshDoctor() = default;

  void set_mesh(DequeMesh* mesh);
  // Clears the working state of both engines and the overfold scratch sets; the suspect and
  // rejected surface sets stay.
  void reset();
  // set_mesh, and every half-edge the engines hold re-pointed into `mesh` by id.
  void rebind_to(DequeMesh& mesh);

  // --- repair sequence ---
  int repair_all();
  // --- end of repair sequence ---

  // --- editing services of the engines ---
  void remove_halfedge(DequeHalfedge* h);
  bool merge_edge_into_keeper(DequeHalfedge* h, int& keeper);
  int vertex_surface_count(int vertex_id) const;
  double shortest_edge_at_vertex(int vertex_id) const;
  // --- end of editing services of the engines ---

  // --- repair passes ---
  int remove_unnecessary_surfaces();
  bool remove_degeneracies();
  bool remove_all_thin_triangles();
  bool correct_all_plane_cylinder_connections(bool option);
  void remove_faces_with_deleted_edges();
  int remove_planar_overfoldings();
  // --- end of repair passes ---

  // --- fold passes, degenerate edges, thin triangles and surface clean-up ---
  // Collapses the short edge of small triangles cut off from their surface and folded back
  // (normal dot -0.99 or less) against a neighbour: 0, -1 (an edge without twin, a failed
  // collapse), -111 (a loop over its cap) or the negative count of a vertex ring walk.
  int collapse_isolated_folded_triangles();
  // Deletes the double layer behind h: faces of one surface lying flat (dot 0.99 or more)
  // and faces of other surfaces facing them (dot -0.999 or less); false, unchanged, else.
  bool remove_folded_sheet(DequeHalfedge* h);
  // Deletes a fold inside one surface bounded by two crease edges between the same two
  // vertices and twins the creases; false, unchanged, else.
  bool remove_fold_pocket(DequeHalfedge* h);
  // Undefined normals, sheets and pockets, marked overfolds, short free-form edges and border
  // slivers: 0, -1 (an edge without twin), -333 (a region walk over its cap) or the surface
  // code of a face that has shrunk to a point.
  int resolve_overfolds();
  // Marks the smaller smooth side of a fold at h (in m_overfold_faces or
  // m_overfold_regions); false when a region walk hit its cap.
  bool mark_overfold(DequeHalfedge* h);
  // Faces of f's surface reachable over edges whose normals agree above 0.6: their number,
  // or -333 over the cap.
  int collect_smooth_region(const DequeFace* f, std::set<int>& out) const;
  // Splits or collapses a marked face of at most four edges: 0, or 100000000 plus its
  // surface index when all its edges have zero length.
  int resolve_overfolded_face(int face_id, std::vector<DequeHalfedge*>& new_edges);
  // A very short edge inside one free-form surface that leaves a surface border: the id of
  // the half-edge to collapse onto its origin.
  std::optional<int> short_free_form_edge_to_collapse(DequeHalfedge* h) const;
  // h is a border edge of its face's surface, and that border is one loop of edges none
  // longer than 0.00099999999; their ids and their twins' go into `ids`.
  bool is_tiny_border_loop(DequeHalfedge* h, std::set<int>& ids) const;
  // Sliver removal of one face: 0, -1 (broken loop, failed collapse, missing twin), 66
  // (pillow), 1, 2 or 3 (a flip would be unsafe) or the negative count of a ring walk.
  int resolve_thin_triangle(int face_id, std::set<int>& work);
  int resolve_pillow_slivers(std::set<int>& pillow);
  int resolve_sliver(DequeHalfedge* base, double apex_distance);
  // A triangle whose apex lies within 0.00099999999 of the opposite edge, between its ends.
  bool find_sliver_apex(const DequeFace* f, DequeVertex*& apex, DequeHalfedge*& base,
                        double& distance) const;
  bool collapse_keeps_cylinders(const DequeHalfedge* e) const;
  bool is_surface_unnecessary(const BrepSurfaceData& s) const;
  int remove_surface(BrepSurfaceData& s);
  // 0, or 1 when there is nothing to keep.
  int reduce_surface_to_main_region(BrepSurfaceData& s);
  // --- end of fold passes, degenerate edges, thin triangles and surface clean-up ---

 private:
  void adopt_engines();
};

}  // namespace KestGeometry
