#pragma once
// Planar faces of one board side while a layer's polygons are merged into them: one record
// per managed face (its 2D box and its hole loops, held outside the mesh face during the
// merge), two edge grids for proximity queries, and the classification record that one
// polygon merge fills with its traced loops.

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "KestGeometry/src/DequeMesh/Planar/LoopRayIndex.h"
#include "KestGeometry/src/DequeMesh/Planar/Profile2D.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Vector.h"

namespace KestGeometry {

class DeletedIdSet;
class DequeMesh;
struct DequeFace;
struct DequeHalfedge;
struct PlanarFace;

// Option bytes handed to every merge step as one block.
struct PlanarFaceOptions {
  std::uint8_t side = 1;        // board side: 0 mirrors the orientation convention of 1
  std::uint8_t union_mode = 0;  // 1: unite with overlapped faces; 0: replace outline faces
  int layer_key = 0;            // face attribute that marks this layer's faces
};

// Area of a 2D box; 0 for an empty one is not guaranteed (callers file real loops only).
double box_area(const KestMath::BoundingBox2D& box);

// One traced loop. kind: 0 unfinished, 1 hole, 2 outer.
struct LoopRecord {
  DequeHalfedge* halfedge = nullptr;
  PlanarFace* face = nullptr;
  KestMath::BoundingBox2D bounds;
  int kind = 0;
  int surface_index = -1;
};

// Largest box first; equal areas keep their filing order (multiset inserts at the upper bound).
struct LoopRecordLess {
  bool operator()(const LoopRecord& a, const LoopRecord& b) const {
    return box_area(a.bounds) > box_area(b.bounds);
  }
};
using LoopSet = std::multiset<LoopRecord, LoopRecordLess>;

// Face records ordered by their index in the builder, so sets of them are walked in a fixed
// order whatever their addresses.
struct PlanarFaceIndexLess {
  bool operator()(const PlanarFace* a, const PlanarFace* b) const;
};
using PlanarFaceSet = std::set<PlanarFace*, PlanarFaceIndexLess>;

// Filed hole loops by the cells of a coarse grid that their boxes (grown a little) meet, so
// that the loops whose box may hold a point are found without walking every loop. Loops are
// entered when first asked for; a loop whose box is not finite or spans many cells is always
// handed out.
class InnerLoopCells {
 public:
  void note(const LoopRecord* record) { m_pending.push_back(record); }
  std::size_t noted() const { return m_pending.size() + m_entered; }
  // Every noted loop whose box grown by up to 0.002 holds p, and a few more; in no fixed order.
  void near(const KestMath::Vec2d& p, std::vector<const LoopRecord*>& out);

 private:
  static constexpr double kCell = 1.0;
  static constexpr long kWideCells = 16;
  static bool cell_of(double x, long& out);
  void enter(const LoopRecord* record);
  std::vector<const LoopRecord*> m_pending;
  std::size_t m_entered = 0;
  std::unordered_map<long long, std::vector<const LoopRecord*>> m_cells;
  std::vector<const LoopRecord*> m_wide;
};

// The loops of one polygon merge, sorted by what they become, with the face bookkeeping.
struct LoopClassification {
  LoopSet outline_loops;        // outer loops of outline faces
  LoopSet layer_loops;          // outer loops of layer faces
  LoopSet inner_loops;          // hole loops that still need a face (add through add_inner_loop)
  std::set<int> outline_reuse;  // builder indices of outline faces whose mesh face may be reused
  std::set<int> layer_reuse;
  std::set<int> deleted_faces;  // mesh face ids
  std::set<int> classified;     // start ids (and their twins) of filed loops
  PlanarFaceSet touched_layer_faces;
  DequeMesh* mesh = nullptr;
  // One bit per half-edge id, in pages made on first use: a merge touches a few loops of a
  // large mesh, so clearing a bit per half-edge for every merge would cost more than it.
  class VisitedBits {
   public:
    bool test(int id) const;
    // Sets the bit; false when it was set already.
    bool set(int id);

   private:
    static constexpr int kPageShift = 12;  // 4096 ids a page
    std::vector<std::unique_ptr<std::uint64_t[]>> m_pages;
  };
  VisitedBits visited;
  std::vector<int> visit_log;  // ids in the order their bit was first set
  // Faces whose kept holes are marked visited only when a visited bit is next read.
  std::vector<PlanarFace*> deferred_marks;
  // Ray tests of one outer-loop reset against its loops (cleared when a reset begins).
  LoopRayIndexCache ray_tests;

  // Cells of the inner loops' boxes (see inner_loops_holding).
  InnerLoopCells inner_cells;

  explicit LoopClassification(DequeMesh& mesh_);

  // Files a hole loop in inner_loops and its cells.
  void add_inner_loop(const LoopRecord& record);
  // The inner loops whose box grown by 0.001 may hold p (a superset, in no fixed order); false
  // when they are few or a loop was filed past add_inner_loop: walk inner_loops then.
  bool inner_loops_holding(const KestMath::Vec2d& p, std::vector<const LoopRecord*>& out);

  // Refuses an unfinished record; holes go to inner_loops, others to outline_loops or
  // layer_loops by the flag.
  bool file(const LoopRecord& record, bool outline_list);
  void file_outline_loop(DequeHalfedge* h, int surface_index, PlanarFace* face);
  void file_layer_loop(DequeHalfedge* h, int surface_index, PlanarFace* face);
  void file_layer_loop_with_box(DequeHalfedge* h, int surface_index,
                                const KestMath::BoundingBox2D& box);
  void file_inner_loop(DequeHalfedge* h, const KestMath::BoundingBox2D& box);
  // An outer loop with its own face, box and surface, into the outline or the layer set.
  void file_outer_loop(DequeHalfedge* h, PlanarFace* face, const KestMath::BoundingBox2D& box,
                       int surface_index, bool outline_list);

  bool is_visited(int id) const;
  void visit(int id);
  // Every half-edge of the loop and its twin.
  void mark_loop_visited(DequeHalfedge* start);
  // Marks the deferred holes now (every read of a visited bit does this first).
  void settle_deferred_marks() const;

 private:
  bool claim(DequeHalfedge* h);
};

// Not visited and not deleted.
bool is_free(int halfedge_id, const LoopClassification& classification,
             const std::set<int>& deleted_halfedges);

// Face record indices by the cells of a uniform grid that their boxes overlap, so that the
// records that can hold a box, or lie inside one, are found without walking every record.
// A record's cells only ever grow: it is found in every cell its box has touched since it was
// entered, and callers test the current box. Records whose box is not a finite, ordered box
// are kept aside and always handed out.
class FaceBoxGrid {
 public:
  // Lays about `cells` square-ish cells over the box; false, with the grid left unset, for a
  // box that is not finite and ordered.
  bool init(const KestMath::BoundingBox2D& box, std::size_t cells);
  bool ready() const { return m_nx > 0; }
  // Enters the record's current box.
  void update(int index, const KestMath::BoundingBox2D& box);
  // The records entered in the cells that the box meets, and those kept aside, ascending
  // and once each. False (nothing handed out) when the grid is unset or the box is not
  // finite and ordered: the caller walks every record instead.
  bool candidates(const KestMath::BoundingBox2D& box, std::vector<int>& out) const;

  static bool is_regular(const KestMath::BoundingBox2D& box);

 private:
  struct CellRange {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // empty until entered
    bool empty() const { return x1 < x0; }
  };
  CellRange range_of(const KestMath::BoundingBox2D& box) const;
  int column(double x) const;
  int row(double y) const;

  double m_ox = 0.0, m_oy = 0.0, m_cw = 1.0, m_ch = 1.0;
  int m_nx = 0, m_ny = 0;
  std::vector<std::vector<int>> m_cells;  // per cell (ix + iy * nx)
  std::vector<CellRange> m_entered;       // per record index
  std::vector<int> m_aside;               // ascending
};

// A hole of a managed face, kept outside the mesh face while the merge runs.
struct HoleLoop {
  DequeHalfedge* loop = nullptr;
  KestMath::BoundingBox2D bounds;
  bool pending = false;  // added during the current merge, not yet classified
  int seq = 0;           // position in the face's list: later holes have larger values
  bool settled = false;  // kept by the last outer-loop reset, untouched since
};

// Shared by the records of one builder: the regions where merges may have moved vertices or
// removed edges, so that a face can tell which of its holes need a fresh look.
struct HoleWatch {
  DequeMesh* mesh = nullptr;
  bool enabled = true;  // false: every hole operation walks the whole list
  std::vector<KestMath::BoundingBox2D> touched;

  // Removals from the builder's outline grid (all of them go through remove_grid_loop), so
  // that an outer loop entered whole and met by no removal since is not entered again: the
  // removal count, the half-edges of outer loops entered whole with the count at their last
  // removal (0: none), and the count of grid layouts (a new layout drops every entry).
  const Profile2D* grid = nullptr;
  std::uint64_t removals = 0;
  std::unordered_map<int, std::uint64_t> outer_removed_at;
  std::uint64_t layouts = 0;

  void note_removal(DequeHalfedge* loop);
  // The half-edge was entered with an outer loop and no removal since `count` met it.
  bool kept_since(int halfedge_id, std::uint64_t count) const;
};

// Removes the loop's edges from the grid, noting the removal with the watch when given.
bool remove_grid_loop(Profile2D& grid, DequeHalfedge* loop, HoleWatch* watch);

// Per face: its holes by the grid cells of their boxes, by their start id, and those not
// settled, so that a merge looks only at the holes it can affect.
struct HoleTracker;
struct OuterLoopStep;

// One planar face managed by a builder. kind: 1 outline face, 0 layer face.
struct PlanarFace {
  DequeFace* face = nullptr;
  std::uint8_t active = 1;
  KestMath::BoundingBox2D bounds;
  int index = -1;
  std::list<HoleLoop> holes;
  int kind = 0;
  FaceBoxGrid* box_grid = nullptr;  // the builder's grid, told when the box changes
  std::unique_ptr<HoleTracker> tracker;  // null: hole operations walk the whole list

  // Walks the outer loop: planar coordinates from x and y, box from them.
  PlanarFace(DequeFace* face_, int index_, int kind_);
  // A copy indexes its own holes afresh.
  PlanarFace(const PlanarFace& other);
  PlanarFace& operator=(const PlanarFace& other);
  ~PlanarFace();

  // The watch of the builder that tracks this record, or null.
  HoleWatch* watch() const;
  // Keeps an index of the holes from now on (the builder does this for its records).
  void track_holes(HoleWatch* watch);
  // True when some hole loop of this face runs through h.
  bool has_hole_through(const DequeHalfedge* h) const;

  void attach_loop(DequeHalfedge* start);
  void add_loops_to_profile(Profile2D& grid);
  std::list<HoleLoop>::iterator add_inner_loop(DequeHalfedge* start,
                                               LoopClassification& classification, Profile2D& grid,
                                               const PlanarFaceOptions& options);
  void evict_enclosed_holes(const HoleLoop& hole, LoopClassification& classification,
                            Profile2D& grid, const PlanarFaceOptions& options);
  void release_holes(Profile2D& grid, LoopClassification& classification);
  void reset_outer_loop(const LoopRecord& record, const std::set<int>& deleted_halfedges,
                        LoopClassification& classification, Profile2D& grid,
                        const PlanarFaceOptions& options);
  // Keeps the hole (true) or evicts it; the cursor moves on to the next hole either way.
  bool evict_stray_hole(std::list<HoleLoop>::iterator& cursor, const LoopRecord& record,
                        LoopClassification& classification, Profile2D& grid,
                        const PlanarFaceOptions& options);
  void drop_classified_holes(const LoopClassification& classification);
  void flush_holes_into_face();
  // 1 inside, -1 outside, 0 on a vertex, -666 undecided: the outer loop and the holes whose
  // box holds the point within 1e-5.
  int point_in_loops(const KestMath::Vec2d& p, int side) const;

  int face_id() const;
  DequeHalfedge* first_halfedge() const;
  int surface_index() const;
  KestMath::Vec2d first_vertex_planar() const;
  bool is_active() const { return active != 0; }
  void clear_flag() { active = 0; }

 private:
  using HoleIt = std::list<HoleLoop>::iterator;
  HoleIt push_hole(HoleLoop hole);
  HoleIt erase_hole(HoleIt it);
  void index_hole_boxes();
  // Lays the hole grid over the face's box anew and enters every hole.
  void lay_hole_grid(std::size_t cells);
  // The holes, in list order, whose box may meet `box` grown by `grow`; false when every
  // hole must be looked at.
  bool holes_near(const KestMath::BoundingBox2D& box, double grow, std::vector<HoleIt>& out) const;
  // One hole of the outer-loop reset; false when it was removed.
  bool reset_one_hole(HoleIt& it, const LoopRecord& record, const std::set<int>& deleted_halfedges,
                      LoopClassification& classification, Profile2D& grid,
                      const PlanarFaceOptions& options);
  // Enters the outer loop into the grid unless the loop last entered is unchanged and still
  // wholly there.
  void enter_outer_loop(DequeHalfedge* start, const std::vector<OuterLoopStep>& steps,
                        bool same_steps, Profile2D& grid);
  void reset_tracked_holes(const LoopRecord& record, const std::set<int>& deleted_halfedges,
                           LoopClassification& classification, Profile2D& grid,
                           const PlanarFaceOptions& options, bool same_outer);
};

// A face record with its box area; sets are walked smallest box first.
struct FaceBoxArea {
  PlanarFace* face = nullptr;
  double area = 0.0;
  explicit FaceBoxArea(PlanarFace* record);
  bool is_smaller(const FaceBoxArea& other) const { return area < other.area; }
  bool operator<(const FaceBoxArea& other) const { return is_smaller(other); }
};
using FaceBoxAreaSet = std::multiset<FaceBoxArea>;

class PlanarFaceBuilder {
 public:
  explicit PlanarFaceBuilder(DequeMesh& mesh);

  PlanarFaceOptions options;

  // Notes that a merge may move vertices or remove edges within the box.
  void note_touched(const KestMath::BoundingBox2D& box) { m_watch->touched.push_back(box); }
  // Removes a loop's edges from the outline grid (see HoleWatch).
  bool remove_profile_loop(DequeHalfedge* loop) {
    return remove_grid_loop(m_profile, loop, m_watch.get());
  }
  // Off: hole operations walk every hole (the same results, for comparison).
  void set_hole_tracking(bool on) { m_watch->enabled = on; }

  void seed_from_faces(const std::set<int>& face_ids);
  PlanarFace* add_face(DequeFace* face, int kind);
  PlanarFace* emplace_face(DequeFace* face, int kind);
  PlanarFace* find_face(int face_id);
  int face_index_of(int face_id) const;
  bool is_halfedge_deleted(int id) const;
  bool is_face_deleted(int id) const;

  DequeMesh& mesh() { return *m_mesh; }
  DeletedIdSet& mesh_deleted_halfedges();
  std::set<int>& tracked_halfedges() { return m_tracked; }
  // The outline grid; edges leave it through remove_profile_loop only.
  Profile2D& profile() { return m_profile; }
  Profile2D& edge_profile() { return m_edge_profile; }
  std::deque<PlanarFace>& faces() { return m_faces; }
  // The records whose box may meet `box` (ascending indices); false when every record must
  // be walked (see FaceBoxGrid::candidates).
  bool face_candidates(const KestMath::BoundingBox2D& box, std::vector<int>& out) const {
    return m_box_grid->candidates(box, out);
  }

  void delete_swallowed_faces(const LoopClassification& result);
  void revive_used_vertices();
  void register_layer_boundaries(const PlanarFaceSet& records, const PlanarFaceOptions& options);
  void register_boundary_edges(DequeHalfedge* start, int face_index, int layer_key);
  void flush_holes();

 private:
  PlanarFace* record_of(int face_id) const;

  DequeMesh* m_mesh;
  std::deque<PlanarFace> m_faces;
  // Records by mesh face id, in pages of slots made on first use (null: not managed), so that
  // a lookup reads two slots instead of walking a tree, and a builder over a large mesh
  // holds pages only where its faces' ids lie.
  static constexpr int kFacePageShift = 10;
  std::vector<std::unique_ptr<PlanarFace*[]>> m_face_pages;
  std::map<int, PlanarFace*> m_face_by_negative_id;  // a face without a mesh id
  std::set<int> m_tracked;
  Profile2D m_profile;
  Profile2D m_edge_profile;
  std::unique_ptr<FaceBoxGrid> m_box_grid;  // boxed, so that records keep their pointer
  std::unique_ptr<HoleWatch> m_watch;
};

}  // namespace KestGeometry
