#pragma once
// The clearance engine's coarse voxel grid: every cell records the conductor, virtual-net
// and insulator elements passing through it, so that the stages find the elements near an
// edge or a point without scanning the mesh. Cells are cubes; cell (i, j, k) covers the
// grid-coordinate cube [i, i+1] x [j, j+1] x [k, k+1], linear index i + (j + k cy) cx.
//
// Entry runs on the engine's thread; afterwards the grid is read-only and the collectors
// are called from parallel loops without locks.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "KestGeometry/src/Core/CompactMesh.h"
#include "electrics/src/Clearance/ClearanceDebugModules.h"
#include "foundation/math/BoundingBox.h"

namespace KestElectrics {

class MeshRayScene;
struct ConductorNode;
struct EdgeGroup;

using IndexTriple = std::array<int, 3>;

// A conductor edge or face: the element's index in its conductor node's list.
struct ConductorElement {
  std::uint32_t element = 0;
  std::uint32_t conductor = 0;
  friend bool operator<(const ConductorElement& a, const ConductorElement& b) {
    return a.conductor != b.conductor ? a.conductor < b.conductor : a.element < b.element;
  }
  friend bool operator==(const ConductorElement& a, const ConductorElement& b) {
    return a.conductor == b.conductor && a.element == b.element;
  }
};

// As ConductorElement; the virtual net takes no part in the order (the first key kept wins).
struct ConductorVirtualNetElement {
  std::uint32_t element = 0;
  std::uint32_t conductor = 0;
  std::uint32_t virtualNet = 0;
  friend bool operator<(const ConductorVirtualNetElement& a, const ConductorVirtualNetElement& b) {
    return a.conductor != b.conductor ? a.conductor < b.conductor : a.element < b.element;
  }
};

struct VoxelData {
  virtual ~VoxelData() = default;
};

// conductor -1: an insulator edge group; virtualNet -1: ordinary conductor geometry.
struct ClearanceVoxelData : VoxelData {
  ClearanceVoxelData(int element_, int conductor_, int virtualNet_)
      : element(element_), conductor(conductor_), virtualNet(virtualNet_) {}
  int element = 0;
  int conductor = -1;
  int virtualNet = -1;
};

class Voxel {
 public:
  virtual ~Voxel() = default;
  virtual void addEdgeElement(const VoxelData& data) = 0;
  virtual void addFaceElement(const VoxelData& data) = 0;
};

// A cell's keys: ascending and unique by `<`, as a std::set would hold them (a key equivalent
// to one already held is not taken), stored in one block.
template <class T>
class SortedKeys {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = const_iterator;

  void insert(const T& key) {
    // Keys mostly arrive ascending: the append stays inline, the search does not.
    if (m_keys.empty() || m_keys.back() < key) {
      m_keys.push_back(key);
      return;
    }
    insertWithin(key);
  }
  template <class Pred>
  void remove_if(Pred pred) {
    std::erase_if(m_keys, pred);
  }
  const_iterator lower_bound(const T& key) const {
    return std::lower_bound(m_keys.begin(), m_keys.end(), key);
  }
  std::size_t count(const T& key) const {
    const auto it = lower_bound(key);
    return it != m_keys.end() && !(key < *it) ? 1 : 0;
  }
  const_iterator begin() const { return m_keys.begin(); }
  const_iterator end() const { return m_keys.end(); }
  const T& back() const { return m_keys.back(); }
  std::size_t size() const { return m_keys.size(); }
  bool empty() const { return m_keys.empty(); }
  // No keys; the storage stays.
  void clear() { m_keys.clear(); }

 private:
  [[gnu::noinline]] void insertWithin(const T& key) {
    const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key);
    if (it != m_keys.end() && !(key < *it)) return;
    m_keys.insert(it, key);
  }

  std::vector<T> m_keys;
};

class ClearanceVoxel final : public Voxel {
 public:
  SortedKeys<ConductorElement> conductorEdges;
  SortedKeys<ConductorElement> conductorFaces;
  SortedKeys<ConductorVirtualNetElement> virtualNetEdges;
  SortedKeys<ConductorVirtualNetElement> virtualNetFaces;
  SortedKeys<int> insulatorEdges;

  void addEdgeElement(const VoxelData& data) override;
  void addFaceElement(const VoxelData& data) override;
  // kind 0 conductor edges, 1 conductor faces, 2 insulator edges. conductor -1: the first
  // key's conductor (the smallest insulator index); otherwise `conductor` when present.
  std::optional<int> findElement(int kind, int conductor) const;
};

class Voxelization {
 public:
  Voxelization() = default;
  // Copies the geometry, not the voxels.
  Voxelization(const Voxelization& other);
  Voxelization& operator=(const Voxelization&) = delete;
  virtual ~Voxelization() = default;

  virtual std::unique_ptr<Voxelization> clone() const = 0;
  virtual std::unique_ptr<Voxel> createVoxel() const = 0;

  // Sizes the grid over `box` with about n^3 cells of a cube of the same volume and appends
  // the cells; call reset first. An axis of the box without extent (a flat board) is widened
  // to a thousandth of the largest extent first, so that the cells keep a finite size; an
  // empty or non-finite box gives an empty grid.
  virtual void initialize(const KestMath::BoundingBox& box, std::uint32_t voxelsPerAxis);
  virtual void reset();

  // std::out_of_range past the cell count.
  Voxel& voxel(int i, int j, int k);
  const Voxel& voxel(int i, int j, int k) const;
  double voxelSize() const { return m_voxelSize; }
  std::size_t voxelCount() const { return voxels.size(); }
  KestGeometry::Vec3 toGrid(const KestGeometry::Vec3& p) const;
  // Both corners become grid coordinates; lo = floor(min) clamped below at 0, hi = floor(max)
  // clamped above at count - 1. A box beside the grid gives hi < lo on some axis.
  void indexRange(KestGeometry::Vec3& minCorner, KestGeometry::Vec3& maxCorner, IndexTriple& lo,
                  IndexTriple& hi) const;
  void indexRangeAroundPoint(const KestGeometry::Vec3& centre, double radius, IndexTriple& lo,
                             IndexTriple& hi) const;
  // The unit cube of cell (i, j, k) lies wholly outside lo <= axis . q <= hi (grid coordinates).
  static bool cubeOutsideSlab(int i, int j, int k, const KestGeometry::Vec3& axis, double lo,
                              double hi);

  const KestGeometry::Vec3& origin() const { return m_origin; }
  const KestGeometry::Vec3& extent() const { return m_extent; }
  const std::array<std::uint32_t, 3>& counts() const { return m_counts; }
  const KestGeometry::Vec3& worldToGrid() const { return m_worldToGrid; }
  const KestGeometry::Vec3& gridToWorld() const { return m_gridToWorld; }

 protected:
  std::size_t linearIndex(int i, int j, int k) const {
    return std::uint32_t(i) + (std::uint32_t(j) + std::uint32_t(k) * m_counts[1]) * m_counts[0];
  }
  // Appends `count` new cells to `voxels`; by default one createVoxel each, kept in
  // m_singleVoxels. A grid whose cells are all alike may make them in one block instead.
  virtual void appendVoxels(std::size_t count);

  std::vector<Voxel*> voxels;  // the cells in linear order; owned by the grid
  KestGeometry::Vec3 m_origin{0, 0, 0};
  KestGeometry::Vec3 m_extent{0, 0, 0};
  double m_voxelSize = 0.0;
  std::array<std::uint32_t, 3> m_counts{0, 0, 0};
  KestGeometry::Vec3 m_worldToGrid{0, 0, 0};
  KestGeometry::Vec3 m_gridToWorld{0, 0, 0};

 private:
  std::vector<std::unique_ptr<Voxel>> m_singleVoxels;
};

class ClearanceVoxels final : public Voxelization {
 public:
  using Visitor = std::function<void(const ClearanceVoxel&)>;

  ClearanceVoxels(const KestGeometry::KestMesh& mesh, const MeshRayScene& scene);
  // Geometry, references and a copy of every cell.
  ClearanceVoxels(const ClearanceVoxels& other);
  ~ClearanceVoxels() override;

  // A block of cells, `size` of them.
  struct Block {
    std::unique_ptr<ClearanceVoxel[]> cells;
    std::size_t size = 0;
  };
  // The storage of the element and cell indices, handed on from one grid to the next.
  struct Indices {
    std::vector<std::uint32_t> edgeOffset, faceOffset, conductorCellStart, conductorCells;
    std::vector<std::array<int, 6>> conductorCellRange;
    std::vector<std::uint32_t> conductorFaceStart, conductorEdgeStart;
    std::vector<int> conductorFaces, conductorEdges;
    std::vector<std::uint32_t> edgeCellStart, faceCellStart;
    std::vector<IndexTriple> edgeCells, faceCells;
    std::vector<std::uint32_t> edgeCellLinear;
    std::vector<std::array<int, 6>> faceCellBox;
  };

  std::unique_ptr<Voxelization> clone() const override;
  std::unique_ptr<Voxel> createVoxel() const override;

  const ClearanceVoxel& cell(int i, int j, int k) const {
    return static_cast<const ClearanceVoxel&>(voxel(i, j, k));
  }

  // As the base's; the conductor cell index goes too.
  void initialize(const KestMath::BoundingBox& box, std::uint32_t voxelsPerAxis) override;
  void reset() override;

 protected:
  // The cells of one call in one block.
  void appendVoxels(std::size_t count) override;

 public:

  // Lists per conductor the cells that hold its edges or faces, so that a search for one
  // conductor's elements visits only those. Valid until the next entry or reset.
  void indexConductorCells();

  // --- element entry ---
  // Into every cell the face meets (plane test, then vertex, edge and cell-edge tests).
  void addFace(const KestGeometry::kest_Face& face, const ClearanceVoxelData& data);
  // Into every cell the segment from the origin to the twin's origin passes.
  void addEdge(const KestGeometry::kest_Halfedge& halfEdge, const ClearanceVoxelData& data);
  void addSegment(const KestGeometry::Vec3& a, const KestGeometry::Vec3& b,
                  const ClearanceVoxelData& data);
  // Planar faces (every face of an entity with virtual nets) and all edges of the conductors
  // whose bit is set.
  void initializeConductors(const std::vector<ConductorNode>& nodes,
                            const std::vector<bool>& selected);
  // Non-planar faces of active conductors join; every key of an inactive one leaves.
  // withVirtualNets[i]: conductor i is an entity with virtual nets.
  void finalizeConductors(const std::vector<bool>& withVirtualNets,
                          const std::vector<ConductorNode>& nodes);
  void addInsulatorEdges(const std::vector<EdgeGroup>& edgeGroups);
  // --- end of element entry ---

  // --- neighbourhoods ---
  void collectConductorEdgesAroundConductorEdge(std::set<ConductorElement>& out,
                                                const KestGeometry::kest_Halfedge& h,
                                                std::uint32_t conductor, double radius) const;
  void collectConductorFacesAroundConductorEdge(std::set<ConductorElement>& out,
                                                const KestGeometry::kest_Halfedge& h,
                                                std::uint32_t conductor, double radius) const;
  // As the set forms: `out` ends sorted with each element once (the set's order), built by
  // appending and sorting instead of a tree insert per cell hit.
  void collectConductorEdgesAroundConductorEdge(std::vector<ConductorElement>& out,
                                                const KestGeometry::kest_Halfedge& h,
                                                std::uint32_t conductor, double radius) const;
  void collectConductorFacesAroundConductorEdge(std::vector<ConductorElement>& out,
                                                const KestGeometry::kest_Halfedge& h,
                                                std::uint32_t conductor, double radius) const;
  void collectConductorFacesAroundPoint(std::vector<ConductorElement>& out,
                                        const KestGeometry::Vec3& centre, std::uint32_t key,
                                        double radius) const;
  // As the two vector forms above, keeping only the keys of the conductors in `among`
  // (ascending): the same keys in the same order. With the element cell index the cells of
  // those conductors' elements are tested instead of every cell around being read.
  // `passed`, when given, names keys the caller passes over anyway (asked before their cells
  // are tested): they may be left out, the others keep their order. `next`, when given as
  // well, answers for a run at once: the elements of the conductor from `element` on that
  // `passed` keeps, up to 64 of them from the first (see KeptRun).
  struct KeptRun {
    std::uint32_t first;   // the first element kept, the element count or more when none is
    std::uint32_t resume;  // where to ask again: past the last element the mask answers for
    std::uint64_t mask;    // bit i: element first + i is kept
  };
  struct KeyTest {
    const void* context;
    bool (*passed)(const void* context, std::uint32_t conductor, std::uint32_t element);
    KeptRun (*next)(const void* context, std::uint32_t conductor, std::uint32_t element);
  };
  void collectConductorEdgesAroundConductorEdge(std::vector<ConductorElement>& out,
                                                const KestGeometry::kest_Halfedge& h,
                                                std::uint32_t conductor, double radius,
                                                const std::vector<std::uint32_t>& among,
                                                KeyTest passedOver = {nullptr, nullptr, nullptr}) const;
  void collectConductorFacesAroundPoint(std::vector<ConductorElement>& out,
                                        const KestGeometry::Vec3& centre, std::uint32_t key,
                                        double radius, const std::vector<std::uint32_t>& among) const;
  // The vector form of the faces around an edge keeping only the keys of the conductors in
  // `among` (ascending): the same cells visited, the same keys in the same order, each cell's
  // run of each listed conductor taken alone.
  void collectConductorFacesAroundConductorEdge(std::vector<ConductorElement>& out,
                                                const KestGeometry::kest_Halfedge& h,
                                                std::uint32_t conductor, double radius,
                                                const std::vector<std::uint32_t>& among) const;
  // Lists the cells of every conductor edge and face key by the numbering of the last
  // initializeConductors. Valid until the next entry or reset. False (no index) when a cell
  // holds a key outside the numbering.
  bool indexConductorElementCells();
  // Whether the cell index is in place (the `among` forms then ask `passedOver`).
  bool conductorElementCellsIndexed() const { return m_elementCellsIndexed; }
  void collect_virtual_net_edges_around_conductor_edge(std::set<ConductorVirtualNetElement>& out,
                                                       const KestGeometry::kest_Halfedge& h,
                                                       std::uint32_t conductor, double radius) const;
  void collect_virtual_net_faces_around_conductor_edge(std::set<ConductorVirtualNetElement>& out,
                                                       const KestGeometry::kest_Halfedge& h,
                                                       std::uint32_t conductor, double radius) const;
  // Replaces `out` with the insulator edge groups around h, ascending and distinct.
  void collectInsulatorEdgesAroundEdge(std::vector<int>& out, const KestGeometry::kest_Halfedge& h,
                                       double radius) const;
  void collectConductorEdgesAroundPoint(std::set<ConductorElement>& out,
                                        const KestGeometry::Vec3& centre, std::uint32_t key,
                                        double radius) const;
  void collectConductorFacesAroundPoint(std::set<ConductorElement>& out,
                                        const KestGeometry::Vec3& centre, std::uint32_t key,
                                        double radius) const;
  void collect_virtual_net_faces_around_point(std::set<ConductorVirtualNetElement>& out,
                                              const KestGeometry::Vec3& centre, std::uint32_t key,
                                              double radius) const;
  // Once per visited cell that holds the element (duplicates kept).
  void collectConductorElementsOfConductorAroundPoint(std::vector<int>& faces,
                                                      std::vector<int>& edges,
                                                      const KestGeometry::Vec3& centre,
                                                      std::uint32_t key, double radius) const;
  // As above, each element once, ascending (in no set order without `ascending`); both lists
  // are cleared first.
  void collectDistinctConductorElementsAroundPoint(std::vector<int>& faces, std::vector<int>& edges,
                                                   const KestGeometry::Vec3& centre, std::uint32_t key,
                                                   double radius, bool ascending = true) const;
  void collect_virtual_net_elements_of_conductor_around_point(std::vector<int>& faces,
                                                              std::vector<int>& edges,
                                                              const KestGeometry::Vec3& centre,
                                                              std::uint32_t key,
                                                              std::uint32_t virtualNet,
                                                              double radius) const;
  // Cells meeting the box in front of the face side with normal n along h: along h from
  // r before its start to r past its end, r to either side, 0.001 behind to r in front.
  void visitVoxelsInFrontOfFace(const KestGeometry::kest_Halfedge& h, const KestGeometry::Vec3& n,
                                double radius, const Visitor& visitor) const;
  // In front of h's face, then of the twin's face (same net) or behind h's face.
  void visitVoxelsAroundEdge(const KestGeometry::kest_Halfedge& h, double radius,
                             const Visitor& visitor) const;
  // --- end of neighbourhoods ---

  void debug(std::unique_ptr<ClearanceStatisticOutput> output) const;
  std::wstring describe() const;

 private:
  // As the public visits; cells for which want(cell) is false are skipped untested.
  template <class Want, class F>
  void visitInFrontOfFace(const KestGeometry::kest_Halfedge& h, const KestGeometry::Vec3& n,
                          double radius, Want&& want, F&& f) const;
  template <class Want, class F>
  void visitAroundEdge(const KestGeometry::kest_Halfedge& h, double radius, Want&& want, F&& f) const;
  // As visitAroundEdge, for collectors of distinct keys: a cell is handed over once.
  template <class Want, class F>
  void visitAroundEdgeOnce(const KestGeometry::kest_Halfedge& h, double radius, Want&& want,
                           F&& f) const;
  template <class F>
  void visitAroundPoint(const KestGeometry::Vec3& centre, double radius, F&& f) const;
  // The cells around the point that may hold the conductor's keys, in visiting order.
  // The cells addFace and addSegment enter, in their order: f(i, j, k) for each.
  template <class F>
  void visitFaceCells(const KestGeometry::kest_Face& face, F&& f) const;
  template <class F>
  void visitSegmentCells(const KestGeometry::Vec3& a, const KestGeometry::Vec3& b, F&& f) const;
  template <class F>
  void visitConductorCellsAroundPoint(const KestGeometry::Vec3& centre, double radius,
                                      std::uint32_t key, F&& f) const;
  // As above with the cell index, over the range lo..hi of indexRangeAroundPoint.
  template <class F>
  void visitConductorCellsInRange(const IndexTriple& lo, const IndexTriple& hi, std::uint32_t key,
                                  F&& f) const;
  // A cell within the grid, unchecked.
  const ClearanceVoxel& cellAt(int i, int j, int k) const {
    return static_cast<const ClearanceVoxel&>(*voxels[linearIndex(i, j, k)]);
  }

  // Where conductor c's edges and faces start in one numbering of all of them (from the
  // nodes of the last initializeConductors): lets a search mark the keys it has taken.
  std::vector<std::uint32_t> m_edgeOffset;
  std::vector<std::uint32_t> m_faceOffset;

  // Conductor c's cells: m_conductorCells[m_conductorCellStart[c] .. m_conductorCellStart[c + 1]),
  // linear indices in the order visitAroundPoint meets them.
  std::vector<std::uint32_t> m_conductorCellStart;
  std::vector<std::uint32_t> m_conductorCells;
  bool m_cellsIndexed = false;
  // Per conductor: the cell index range its cells span (lo i, j, k, hi i, j, k) and its distinct
  // faces and edges over all of them, ascending, from m_conductor*Start[c] to [c + 1].
  std::vector<std::array<int, 6>> m_conductorCellRange;
  std::vector<std::uint32_t> m_conductorFaceStart, m_conductorEdgeStart;
  std::vector<int> m_conductorFaces, m_conductorEdges;

  // The cells of numbered edge key g: m_edgeCells[m_edgeCellStart[g] .. m_edgeCellStart[g + 1]);
  // faces likewise.
  std::vector<std::uint32_t> m_edgeCellStart, m_faceCellStart;
  std::vector<IndexTriple> m_edgeCells, m_faceCells;
  // The linear index of each entry of m_edgeCells.
  std::vector<std::uint32_t> m_edgeCellLinear;
  // Per numbered face key whose cells fill the index box they span, one cell each: that box
  // (lo i, j, k, hi i, j, k); lo above hi for every other key.
  std::vector<std::array<int, 6>> m_faceCellBox;
  bool m_elementCellsIndexed = false;

  // A cell that one element of a conductor enters: its linear index, the element's index in
  // the node's face or edge list and its virtual net (-1 for none).
  struct CellEntry {
    std::uint32_t cell;
    std::uint32_t element;
    std::int32_t virtualNet;
    bool face;
  };
  // Per conductor, what the last initializeConductors found; the storage serves the next call.
  std::vector<std::vector<CellEntry>> m_conductorEntries;

  const KestGeometry::KestMesh* m_mesh;
  const MeshRayScene* m_scene;
  // The cells of `voxels`, in blocks; a block kept from an earlier grid may hold more cells
  // than `voxels` uses.
  std::vector<Block> m_blocks;
  // Hands the blocks on to the next grid.
  void keepBlocks();
  // Exchanges the indices' storage with `kept`.
  void swapIndices(Indices& kept);
  // Empties every index; the storage stays.
  void clearIndices();
};

}  // namespace KestElectrics
