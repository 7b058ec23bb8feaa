#pragma once
// Consistency checks of a part mesh: every element gets a status, and the checks answer
// whether the mesh is consistently linked, whether it is made of triangles only, and whether
// it is the closed, non-degenerate triangle mesh that the module repair delivers.
// The validator only reads the mesh; make one per check.

#include <cstdint>
#include <set>
#include <vector>

namespace KestGeometry {

class DequeMesh;

class TriangleMeshValidator {
 public:
  enum Status : std::uint8_t { Undecided = 0, Valid = 1, Invalid = 2, Deleted = 4 };

  explicit TriangleMeshValidator(const DequeMesh& mesh);

  // Each check sizes its status list to the element count, marks deleted ids and decides the
  // rest in list order. Run them in this order: each reads the statuses of the one before.
  void check_vertices();
  void check_halfedges();
  void check_faces();
  void check_surfaces();

  // Every entry of the four status lists is Valid or Deleted.
  bool all_elements_valid() const;
  // Ids of valid half-edges without twin.
  std::set<int> boundary_halfedges() const;

  // The element checks (both options on) and every valid face a triangle.
  bool ValidTriangleMesh_State0();
  // ValidTriangleMesh_State0, no boundary, no degenerate edge or face; with `print` a report
  // on standard output.
  bool ValidTriangleMesh_State1(bool print);

  const DequeMesh& mesh;
  std::vector<std::uint8_t> vertex_status;
  std::vector<std::uint8_t> halfedge_status;
  std::vector<std::uint8_t> face_status;
  std::vector<std::uint8_t> surface_status;  // empty unless check_surface_faces
  std::set<int> same_vertex_edges;           // half-edges whose two ends are one vertex
  std::set<int> degenerate_faces;
  bool check_vertex_rings = true;
  bool check_surface_faces = true;

 private:
  void run_element_checks();
};

namespace MeshRepair {

// True when every element check of a repaired mesh passes.
bool validate_state1(const DequeMesh& mesh, bool check_vertex_rings, bool check_surface_faces);

}  // namespace MeshRepair

}  // namespace KestGeometry
