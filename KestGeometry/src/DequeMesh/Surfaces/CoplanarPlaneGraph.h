#pragma once
// Working record of one coplanar plane unification: which plane surfaces were found coplanar
// with which at some vertex.

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace KestGeometry {

class DequeMesh;
struct DequeVertex;

class CoplanarPlaneGraph {
 public:
  explicit CoplanarPlaneGraph(DequeMesh& mesh) : m_mesh(mesh) {}

  // Every two planes of one coplanar group of V (groups of at least two planes) with
  // different ids become neighbours of each other.
  void add_vertex(const DequeVertex& V);
  // add_vertex of every vertex of the mesh that is not deleted, in order; the surface kinds
  // are read once for all of them.
  void add_live_vertices();
  // (plane id, number of neighbours), most neighbours first; ties by ascending id.
  std::vector<std::pair<int, int>> sorted_by_degree() const;
  // Pushes every id of `neighbours` that is not in `visited` onto `stack`.
  static void push_unvisited(const std::set<int>& neighbours, const std::set<int>& visited,
                             std::vector<int>& stack);
  // The planes found coplanar with `id`; empty for an id without neighbours.
  const std::set<int>& neighbours_of(int id) const;

  DequeMesh& mesh() { return m_mesh; }

 private:
  // The pairs of add_vertex, for a vertex that touches two planes.
  void add_coplanar_pairs(const DequeVertex& V);

  DequeMesh& m_mesh;
  std::map<int, std::set<int>> m_neighbours;
};

}  // namespace KestGeometry
