#pragma once
// Uniform 2D grid over a rectangle of a face's plane. Every cell keeps the half-edges whose
// segment crosses it, so that the edges near a segment can be found without scanning whole
// loops.
//
// Edge operations read the planar coordinates (u, v) of the vertices and take a half-edge's
// end from its twin's origin (from its next's origin when it has no twin). The profile does
// not own the half-edges; they must outlive their entries.

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "foundation/math/Vector.h"

namespace KestGeometry {

struct DequeHalfedge;

class Profile2D {
 public:
  struct EdgeEntry {
    DequeHalfedge* halfedge = nullptr;
    DequeHalfedge* loop = nullptr;  // first half-edge of the loop it was entered with
    std::int32_t tag = 0;
  };

  // Orders entries by the id of their half-edge; also finds an entry by id.
  struct EntryLess {
    using is_transparent = void;
    bool operator()(const EdgeEntry& a, const EdgeEntry& b) const;
    bool operator()(const EdgeEntry& a, int id) const;
    bool operator()(int id, const EdgeEntry& b) const;
  };
  using EntrySet = std::set<EdgeEntry, EntryLess>;

  // Field order is the model's order.
  KestMath::Vec2d origin;          // lower left corner of the grid
  KestMath::Vec2d cells_per_unit;  // cell counts / grid extents
  KestMath::Vec2d cell_size;       // grid extents / cell counts
  std::uint32_t cell_count_x = 0;
  std::uint32_t cell_count_y = 0;
  double margin = 0.0;                    // half width of the rectangle searched around a segment
  std::vector<EntrySet> cell_sets;        // element 0: the shared empty set
  // Per cell (iy + ix * cell_count_y); 0: no set yet. A slot is written only when its cell's
  // set is made, so while cell_sets holds just the empty set 0 every slot is 0.
  std::vector<std::uint32_t> cell_index;

  Profile2D() { clear(); }

  // Back to the cleared state: every double DBL_MAX, both counts 0xFFFFFFFF, no cells. A
  // cleared profile holds nothing: adds and removals touch nothing, queries find nothing.
  void clear();
  // Frees both vectors and leaves the profile cleared.
  void destroy();
  // True once a grid has been laid (and not cleared since).
  bool has_grid() const;

  // Enters the half-edge into every cell its segment crosses; an entry already there for
  // the same half-edge id is kept.
  void add_edge(DequeHalfedge* h, DequeHalfedge* loop, std::int32_t tag);
  // add_edge for every half-edge of the loop from `loop` along next, each with `loop` as its
  // loop. False when the loop does not close (a missing link, or more than kMaxLoopSteps
  // half-edges); the half-edges visited until then stay entered.
  bool add_loop(DequeHalfedge* loop, std::int32_t tag);
  // As add_edge; returns the half-edges already in the crossed cells (h itself, its next and
  // its previous excepted), once per cell they were met in.
  std::vector<DequeHalfedge*> add_edge_and_collect_neighbours(DequeHalfedge* h, DequeHalfedge* loop,
                                                              std::int32_t tag);
  // Erases the half-edge's entry from every cell its segment crosses; true when at least one
  // entry was erased.
  bool remove_edge(DequeHalfedge* h);
  // remove_edge along the loop; stops with false at the first half-edge found in no cell,
  // and at a loop that does not close.
  bool remove_loop_edges(DequeHalfedge* loop);
  // Erases the entry of half-edge `id` from every cell the segment from `start` to `end`
  // crosses: the planar ends the half-edge had when it was entered, so that an edge whose
  // ends have moved since can be taken out. True when at least one entry was erased.
  bool remove_entered_edge(int id, const KestMath::Vec2d& start, const KestMath::Vec2d& end);

  // Longest loop the loop operations walk.
  static constexpr std::size_t kMaxLoopSteps = 1000001;

  // Every entry of every cell under the segment's search rectangle (the segment lengthened
  // and widened by `margin`), one per half-edge id. A zero-length segment searches the
  // square of half side `margin` around the point.
  EntrySet query_segment(const KestMath::Vec2d& p0, const KestMath::Vec2d& p1) const;
  // query_segment over the x and y of the 3D positions of the half-edge's ends.
  EntrySet query_halfedge(const DequeHalfedge* h) const;
  // The entries of query_halfedge, in the same order, into `out` (cleared first): no node
  // allocations, and the caller keeps the buffer from one query to the next.
  void collect_halfedge(const DequeHalfedge* h, std::vector<EdgeEntry>& out) const;

  // The set of cell (ix, iy); a cell without a set gets a new empty one. Null for a cell
  // outside the grid.
  EntrySet* cell_set(std::uint32_t ix, std::uint32_t iy);
  // Appends to `out` the cells add_edge enters h into, in the same order, as indices
  // iy + ix * cell_count_y; enters nothing.
  void edge_cells(const DequeHalfedge* h, std::vector<std::uint32_t>& out);

 private:
  template <class Visit>
  void walk_edge_cells(const DequeHalfedge* h, Visit&& visit);
  template <class Visit>
  void walk_segment_cells(const KestMath::Vec2d& start, const KestMath::Vec2d& end, Visit&& visit);
  // Every entry of every cell under the segment's search rectangle, cell by cell; an entry
  // crossing several cells is visited once per cell.
  template <class Visit>
  void visit_segment_entries(const KestMath::Vec2d& p0, const KestMath::Vec2d& p1,
                             Visit&& visit) const;
};

// Lays the grid over the rectangle and stores the margin; earlier entries are dropped.
// False, with the profile cleared, for a rectangle with a non-finite or negative extent.
// A flat axis (an extent below 1/16384 of the other one) is widened to that fraction so that
// the cell count stays near 16384; a single point gets a unit square.
bool init_uniform_grid_2d(Profile2D& profile, const KestMath::Vec2d& min_corner,
                          const KestMath::Vec2d& max_corner, double margin);

// A loop's first half-edge and tag, taken from an entry; ordered by the half-edge id.
struct ProfileLoopRef {
  DequeHalfedge* loop = nullptr;
  std::int32_t tag = 0;

  ProfileLoopRef() = default;
  explicit ProfileLoopRef(const Profile2D::EdgeEntry& entry) : loop(entry.loop), tag(entry.tag) {}
  bool operator<(const ProfileLoopRef& other) const;
};

}  // namespace KestGeometry
