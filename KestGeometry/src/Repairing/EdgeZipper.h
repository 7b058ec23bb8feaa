#pragma once
// Closes the open edges of a part mesh under repair. Member of the MeshDoctor.

#include <map>
#include <set>

namespace KestGeometry {

class DequeMesh;
class MeshDoctor;

class EdgeZipper {
 public:
  std::set<int> m_open_edges;     // open half-edges still to be handled
  std::set<int> m_open_vertices;  // vertices that carry open half-edges
  std::map<int, std::set<int>> m_near_vertices;
  MeshDoctor* m_doctor = nullptr;  // the owning doctor
  DequeMesh* m_mesh = nullptr;     // equal to the doctor's mesh
  std::set<int> m_spike_vertices;

  explicit EdgeZipper(MeshDoctor* doctor = nullptr) : m_doctor(doctor) {}

  // Empties the open edges, open vertices and spike vertices; the near-vertex map and both
  // pointers stay.
  void clear();

  // --- zipper run and stages ---
  int run();
  // --- end of zipper run and stages ---
};

}  // namespace KestGeometry
