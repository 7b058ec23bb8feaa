#pragma once
// Uniform grid of cubic cells over the whole mesh for the pair-distance computation: every
// cell lists the faces and the edges of conductive elements that pass through it. Queries
// answer whole cells (conservative); the caller measures exactly.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "KestGeometry/src/Core/CompactMesh.h"
#include "electrics/src/Entities/ConductiveElement.h"

namespace KestGeometry {
class KestMesh;
}
namespace KestElectrics {
class MeshRayScene;
}

namespace QuorlitexCore::Meta {

class PrimitiveGrid {
 public:
  struct EdgeEntry {
    int halfedge = -1;
    int element = -1;
    bool operator<(const EdgeEntry& o) const { return halfedge < o.halfedge; }
  };
  struct FaceEntry {
    int face = -1;
    int element = -1;
    int surface_type = 0;
    bool operator<(const FaceEntry& o) const { return face < o.face; }
  };
  // The box of an edge's segment in floats rounded outwards: it holds the segment, so the gap
  // between two such boxes is never more than that between the segments' own boxes.
  struct EdgeBox {
    float lo[3] = {0, 0, 0};
    float hi[3] = {0, 0, 0};
  };
  struct SortedEdge {
    EdgeBox box;
    int halfedge = -1;
    int element = -1;
  };
  // The edges of one element in a cell, [begin, end) of the cell's sorted edges: those with a
  // finite box first, ascending by their low x, then the others. `box` holds the finite boxes
  // and `longest_x` is at least the x extent of each.
  struct EdgeRun {
    int element = -1;
    std::uint32_t begin = 0;
    std::uint32_t finite_end = 0;
    std::uint32_t end = 0;
    EdgeBox box;
    double longest_x = 0.0;
  };
  // Ascending by id, one entry per id: the first inserted. The sorted edges and their runs
  // are there after sort_cell_edges.
  struct Cell {
    std::vector<EdgeEntry> edges;
    std::vector<FaceEntry> faces;
    std::vector<SortedEdge> sorted_edges;
    std::vector<EdgeRun> edge_runs;
  };

  PrimitiveGrid(const KestGeometry::KestMesh& mesh, const KestElectrics::MeshRayScene& scene,
                const std::vector<KestElectrics::ConductiveElement>& elements)
      : m_mesh(mesh), m_scene(scene), m_elements(elements) {}
  PrimitiveGrid(const PrimitiveGrid&) = delete;
  PrimitiveGrid& operator=(const PrimitiveGrid&) = delete;

  // Sets up the cells over the mesh box and fills them: every face (or only plane faces)
  // and the edges between elements plus sharp and electric edges. A mesh with an empty
  // box builds no cells.
  void build(bool all_faces);

  // The query answers are ascending by half-edge or face id, one entry per id (the first met),
  // as a set of them would hold.
  // Edge entries of elements above `element` in the cells of the slabs about the edge.
  std::vector<EdgeEntry> edges_near_edge(const KestGeometry::kest_Halfedge& e, int element,
                                      double margin) const;
  // Face entries of elements other than `element` in the cells of the slabs about the edge.
  std::vector<FaceEntry> faces_near_edge(const KestGeometry::kest_Halfedge& e, int element,
                                      double margin) const;
  // Face entries of elements other than `element` in the cells of the cube p +- margin.
  std::vector<FaceEntry> faces_near_point(const KestGeometry::Vec3& p, int element,
                                       double margin) const;
  // The ids met since the latest start(), by a stamp per id; one per thread for the gathering
  // queries below.
  class FirstMet {
   public:
    void start(std::size_t ids) {
      if (m_stamps.size() < ids) m_stamps.resize(ids, 0);
      if (++m_stamp == 0) {
        std::fill(m_stamps.begin(), m_stamps.end(), 0u);
        m_stamp = 1;
      }
    }
    // True the first time `id` (below the count given to start) is met since then.
    bool first(int id) {
      std::uint32_t& s = m_stamps[static_cast<std::size_t>(id)];
      if (s == m_stamp) return false;
      s = m_stamp;
      return true;
    }

   private:
    std::vector<std::uint32_t> m_stamps;
    std::uint32_t m_stamp = 0;
  };
  // The entries of the three queries above in the order first met instead of ascending (one
  // entry per id, the first met), into `out`, emptied first. Without the sort of each answer.
  void gather_edges_near_edge(const KestGeometry::kest_Halfedge& e, int element, double margin,
                              FirstMet& met, std::vector<EdgeEntry>& out) const;
  void gather_faces_near_edge(const KestGeometry::kest_Halfedge& e, int element, double margin,
                              FirstMet& met, std::vector<FaceEntry>& out) const;
  void gather_faces_near_point(const KestGeometry::Vec3& p, int element, double margin,
                               FirstMet& met, std::vector<FaceEntry>& out) const;

  // Fills every cell's sorted edges and runs (for a caller that walks the cells itself).
  void sort_cell_edges();
  // The cells that the edge queries above look through for the edge, each once, into `out`
  // (emptied first).
  void edge_cells(const KestGeometry::kest_Halfedge& e, double margin, std::vector<std::size_t>& out) const;
  const Cell& cell_at(std::size_t index) const { return m_cells[index]; }
  // Above every half-edge id in the cells (the size a FirstMet needs for them).
  std::size_t edge_id_bound() const { return m_edge_ids; }
  // Above every face id in the cells.
  std::size_t face_id_bound() const { return m_face_ids; }
  // Euclidean gap between the box of the segment a-b and an edge box; never more than the gap
  // between the segments' boxes. NaN when a coordinate is not finite.
  static double gap_to_edge_box(const KestGeometry::Vec3& a, const KestGeometry::Vec3& b, const EdgeBox& box);

  // The cell lies wholly outside lo..hi (grid units) along the unit axis u.
  static bool is_cell_separated(int a, int b, int c, const KestGeometry::Vec3& u, double lo,
                                double hi);

  bool is_built() const { return !m_cells.empty(); }
  const KestGeometry::Vec3& origin() const { return m_origin; }
  const KestGeometry::Vec3& extents() const { return m_extents; }
  double cell_length() const { return m_length; }
  int count(int axis) const { return m_count[axis]; }
  const Cell& cell(int a, int b, int c) const { return m_cells[index(a, b, c)]; }

 private:
  std::size_t index(int a, int b, int c) const {
    return (static_cast<std::size_t>(a) * m_count[1] + b) * m_count[2] + c;
  }
  KestGeometry::Vec3 to_grid(const KestGeometry::Vec3& p) const;
  // Low and high cell index along an axis for world coordinates lo..hi; false when empty.
  bool cell_range(const KestGeometry::Vec3& lo, const KestGeometry::Vec3& hi, int low[3],
                  int high[3]) const;
  // Walks the cells of the slabs about the edge; visit gets each cell not separated.
  template <class Visit>
  void visit_edge_cells(const KestGeometry::kest_Halfedge& e, double margin, Visit&& visit) const;
  // Append to the cells; build orders them afterwards.
  void insert_face(const KestGeometry::kest_Face& face, int element);
  void insert_edge(const KestGeometry::kest_Halfedge& h, int element);
  void insert_loop_edges(const KestGeometry::kest_Halfedge* start, int element);

  const KestGeometry::KestMesh& m_mesh;
  const KestElectrics::MeshRayScene& m_scene;
  const std::vector<KestElectrics::ConductiveElement>& m_elements;
  std::vector<Cell> m_cells;  // [nx][ny][nz], z fastest
  KestGeometry::Vec3 m_origin;
  KestGeometry::Vec3 m_extents;
  double m_length = 0.0;
  int m_count[3] = {0, 0, 0};
  std::size_t m_edge_ids = 0;  // above every half-edge id in the cells
  std::size_t m_face_ids = 0;  // above every face id in the cells
  KestGeometry::Vec3 m_inverse;
  KestGeometry::Vec3 m_cell_size;
};

}  // namespace QuorlitexCore::Meta
