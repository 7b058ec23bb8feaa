#pragma once
// The older repair engine of one part's editable mesh. Every part holds one by value beside
// its mesh; the doctor's two member engines point back at it.

#include <set>

#include "KestGeometry/src/Repairing/EdgeZipper.h"
#include "KestGeometry/src/Repairing/MultiFoldEdgeResolver.h"

namespace KestGeometry {

class DequeMesh;
struct DequeHalfedge;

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

 private:
  void adopt_engines();
};

}  // namespace KestGeometry
