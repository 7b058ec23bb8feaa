#pragma once
// Working record of one coplanar plane unification: which plane surfaces were found coplanar
// with which at some vertex.

#include <cstddef>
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
  // are read once for all of them. The rings are not walked when no two planes of the mesh
  // could group (checked for up to kPairCheckedPlanes planes, or more in a mesh of at least
  // as many vertices as there are pairs).
  void add_live_vertices();
  static constexpr std::size_t kPairCheckedPlanes = 64;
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
  // Whether some plane (planes[i] != 0 for surface i) joins the coplanar group that another
  // one starts, in either order.
  bool any_plane_joins_another(const std::vector<char>& planes) const;

  DequeMesh& m_mesh;
  std::map<int, std::set<int>> m_neighbours;
};

}  // namespace KestGeometry
