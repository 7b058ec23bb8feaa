#pragma once
// The loops of a face met as the second face of many pairs (a board face under many pads),
// kept from one imprint into it to the next, whatever the imprints between did. Each imprint
// brings them up to date with one walk of the face that compares every loop with its record
// and writes the planar coordinates: a loop found as recorded keeps its box, its place in the
// crossing grid, its repair and its distance from the plane; only the loops that changed, came
// or went since are measured, entered, repaired or taken out again. The loops stay in the
// face's order, so the imprint reads them as it reads a face projected afresh. Following a
// log of the space boxes every edit between its imprints was made in, the walk goes only
// through the loops that reach into a box logged since: the others stand as recorded.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "KestGeometry/src/BodyContact/ImprintRecords.h"
#include "KestGeometry/src/DequeMesh/Planar/Profile2D.h"

namespace KestGeometry {

class DequeMesh;
struct DequeFace;
struct DequeHalfedge;
struct DequeVertex;

class SyncedFaceLoops final : public KeptFaceLoops {
 public:
  SyncedFaceLoops(DequeFace& face, DequeMesh& mesh);
  ~SyncedFaceLoops() override;
  SyncedFaceLoops(const SyncedFaceLoops&) = delete;
  SyncedFaceLoops& operator=(const SyncedFaceLoops&) = delete;

  DequeFace* face() const override { return m_face; }
  std::vector<ImprintLoop>& loops() override { return m_loops; }
  const std::vector<ImprintLoop>& loops() const override { return m_loops; }

  // From now on every edit of the mesh between two imprints into the face is logged in `log`
  // (and the face's own writes go there).
  void follow(TouchLog& log) { m_log = &log; }
  // From now on the face's own moves of vertices and relinks of its loops are logged in
  // `log` too, by the box of the loop they edited; writes of planar coordinates are not.
  void follow_edits(TouchLog& log) { m_edits = &log; }

  // Brings the loops up to date with the face (one walk) and writes the planar coordinates
  // of every loop vertex as a fresh projection does; a new frame or outer box starts afresh.
  void project_fresh(const PairFrame& frame, const PlanarBox& outer_box) override;
  std::vector<std::size_t> near(const PlanarBox& box, double slack) const override;
  void note_classified(std::size_t) override {}
  void refresh_starts() override;
  // The face's holes are placed the general way after every imprint.
  bool keeps_holes() const override { return false; }

  // The crossing test of the face's loops: the loops not entered since they last changed are
  // entered into the kept grid and tested against everything there.
  bool loops_cross(const PlanarBox& outer_box);
  // repair_face_loops for the outer loop and the loops not repaired since they last changed.
  bool repair(DequeMesh& mesh);
  // plane_deviation with the loops measured before bounded instead of walked; none when the
  // bound does not hold.
  std::optional<double> plane_deviation(DequeMesh& mesh, const AnalyticalSurfaceData& plane);

  // --- the holes placed after the imprint ---
  // Before the loops are listed: the loops within reach of the other face (the only ones the
  // imprint can have changed) and the outer loop are compared with their records.
  void prepare_placement(const PlanarBox& reach) override;
  // The face as the lone face of its loops: `holes` in the order the general placement
  // takes them, the outer loop set and handed over already. A hole placed before and
  // standing as then is placed again without a test or a hand-over; every other hole is
  // tested as the general placement tests it (its first vertex that no loop placed before it
  // shares). 1 placed, 0 a hole fits not, -1 to be placed the general way.
  int place_holes(DequeFace& face, const std::vector<DequeHalfedge*>& holes,
                  const std::function<bool(DequeHalfedge*, DequeFace*)>& give) override;
  const std::vector<std::size_t>* loops_in_reach() const override;
  void note_placed() override { m_placed = true; }
  std::vector<LoopBox>* spare_boxes() override { return &m_spare_boxes; }
  std::vector<DequeHalfedge*>* spare_starts() override { return &m_spare_starts; }

  // Counts of the latest bringing up to date, for the tests.
  struct Sync {
    std::size_t kept = 0;     // loops found as recorded
    std::size_t renewed = 0;  // loops changed or new
    std::size_t gone = 0;     // recorded loops no longer on the face
    bool afresh = false;      // everything started anew
    std::size_t walked = 0;   // loops walked (the others reach into no logged box)
  };
  const Sync& last_sync() const { return m_last; }
  std::uint64_t imprints = 0;    // imprints made through these loops
  std::uint64_t placements = 0;  // of them, those whose holes these loops placed
  std::uint64_t loops_walked = 0;  // by every bringing up to date together
  std::uint64_t loops_met = 0;

  // --- hole placement: not used, the face's holes are placed the general way ---
  bool sorted() const override { return false; }
  double largest_area() const override { return -1.0; }
  LoopVertexIndex& vertex_index() override;
  bool reachable_loops_unchanged(const PlanarBox&) const override { return false; }
  void append(DequeHalfedge*, double) override {}

 private:
  struct Step {
    const DequeHalfedge* h = nullptr;
    const DequeHalfedge* next = nullptr;
    const DequeVertex* origin = nullptr;
    const DequeVertex* end = nullptr;  // the end the crossing grid reads
    const DequeFace* face = nullptr;
    Vec3 position;
    Vec3 end_position;
  };
  struct Entered {
    int id = -1;
    KestMath::Vec2d start, end;
  };
  enum Done : std::uint8_t { kEntered = 1, kRepaired = 2, kMeasured = 4 };
  // What the passes over every loop of the face read and write, kept apart from the records
  // so that a pass over thousands of loops reads one cache line each, side by side.
  struct alignas(64) Slot {
    DequeHalfedge* start = nullptr;
    std::uint64_t stamp = 0;       // the latest bringing up to date that found it
    std::uint64_t near_stamp = 0;  // compared again before the placement of that imprint
    std::uint64_t rank_stamp = 0;
    std::uint64_t touched = 0;  // the bringing up to date that found it under a logged box
    std::uint32_t index = 0;    // its place among the face's inner loops
    std::uint32_t rank = 0;     // its place among the holes being placed
    std::uint8_t done = 0;
    bool live = false;
    bool placed = false;  // placed in the face as it stands
    bool near_same = false;
    bool odd = false;        // an end the crossing grid reads is not the next origin
    bool walk_next = false;  // edited by this face's own steps since it was recorded
    bool owns_start = false;  // the start look-up names this slot under its start
    // The outer loop's generation its start was last found no twin of the outer start in,
    // with no walk of it since; 0 none.
    std::uint64_t twin_checked = 0;
  };
  // The loop as recorded: its steps, its edges in the crossing grid and its space box.
  struct Record {
    std::vector<Step> steps;
    std::vector<Entered> entered;
    Vec3 low, high;  // the space box of the recorded positions
  };
  struct Position {
    Vec3 p;
    std::uint32_t owner = 0;  // slot, or kOuterOwner
  };
  static constexpr std::uint32_t kOuterOwner = 0xFFFFFFFEu;
  // The positions by cell key in one open-addressed table: a look-up reads one cell of it
  // mostly, which holds the cell's first position itself; further ones of the cell lie aside.
  // A cell emptied stays with its key until the table is cleared. The positions of a cell are
  // visited in no particular order.
  class PositionCells {
   public:
    template <class Visit>
    void visit(std::uint64_t key, Visit&& visit) const;
    // Visits the cell's positions, then adds `e` to them.
    template <class Visit>
    void visit_then_add(std::uint64_t key, const Position& e, Visit&& visit);
    // Takes out one position of `owner` at exactly `p`; false when there is none.
    bool remove(std::uint64_t key, std::uint32_t owner, const Vec3& p);
    void clear();

   private:
    static constexpr std::uint32_t kUsed = 0x80000000u;
    static constexpr std::uint32_t kHeld = 0x40000000u;  // p and owner hold a position
    static constexpr std::uint32_t kMore = 0x3FFFFFFFu;  // 1 + the index of the further ones
    struct Cell {
      std::uint64_t key = 0;
      Vec3 p;
      std::uint32_t owner = 0;
      std::uint32_t tag = 0;
    };
    const Cell* find(std::uint64_t key) const;
    Cell& at_or_new(std::uint64_t key);
    std::size_t first_slot(std::uint64_t key) const;
    void grow();
    std::vector<Cell> m_cells;  // a power of two of them, at most half used
    std::size_t m_used = 0;
    std::vector<std::vector<Position>> m_more;
    std::vector<std::uint32_t> m_free_more;
  };

  void start_afresh(const PairFrame& frame, const PlanarBox& outer_box);
  // Marks the loops reaching into a box logged since the latest bringing up to date; false
  // when every loop is to be walked.
  bool mark_touched(std::uint64_t stamp);
  void log_own(const Slot& slot, const Record& rec);
  void log_edit(const Slot& slot, const Record& rec);
  bool record(Slot& slot, Record& rec, DequeHalfedge* start);
  // Compares the loop from `start` with the record and writes the planar coordinates.
  bool matches_and_project(const Record& rec, const DequeHalfedge* start, bool project = true) const;
  // The slot of h's loop when it stands placed as recorded, or -1. `hint` is a slot to try
  // before the look-up by start.
  std::int64_t placed_as_recorded(const Slot* slots, std::size_t slot_count, const DequeHalfedge* h,
                                  std::uint32_t hint) const;
  // Enters slot s under its start h in the look-up, in place of any slot there before.
  void own_start(DequeHalfedge* h, std::uint32_t s);
  // The positions of every recorded loop, by cell, and the count of pairs of positions of
  // different loops that coincide (as a vertex index matches them).
  void add_positions(const Record& rec, std::uint32_t owner);
  void remove_positions(const Record& rec, std::uint32_t owner);
  template <class Visit>
  void visit_positions_near(const Vec3& p, Visit&& visit) const;
  std::uint32_t new_slot();
  void retire(std::uint32_t s, const PlanarBox& box);
  void take_out_entered(Slot& slot, Record& rec);
  // The places among the face's inner loops, ascending, of the loops not done with `flag`:
  // the loops renewed since, without a scan of the others.
  const std::vector<std::size_t>& undone(std::uint8_t flag);
  bool enter(Slot& slot, Record& rec, DequeHalfedge* h0);
  void lay_box_grid(const PlanarBox& outer_box, std::size_t loops);
  void file_box(std::uint32_t s, const PlanarBox& box);
  void unfile_box(std::uint32_t s, const PlanarBox& box);
  bool box_cells(const PlanarBox& box, std::int64_t& u0, std::int64_t& u1, std::int64_t& v0,
                 std::int64_t& v1) const;

  DequeFace* m_face;
  DequeMesh* m_mesh;
  bool m_started = false;
  PairFrame m_frame;
  PlanarBox m_outer_box;
  Slot m_outer;
  Record m_outer_record;
  std::vector<Slot> m_slots;
  std::vector<Record> m_records;  // parallel to the slots
  std::vector<std::uint32_t> m_free;
  std::vector<std::uint32_t> m_order;  // slot of each inner loop, in the face's order
  std::vector<ImprintLoop> m_loops;    // parallel to the face's inner loops
  std::vector<std::uint32_t> m_spare_order;  // the storage of the order and loops before
  std::vector<ImprintLoop> m_spare_loops;
  std::vector<LoopBox> m_spare_boxes;  // the storage of the listings of the holes placed
  std::vector<DequeHalfedge*> m_spare_starts;
  std::vector<std::pair<std::size_t, std::size_t>> m_passed;  // storage of the walk's runs passed over
  std::vector<std::uint32_t> m_pending;  // slots renewed since the passes all went through them
  std::uint8_t m_undone_everywhere = 0;  // flags lost by every loop: found by a scan
  std::vector<std::size_t> m_undone;
  std::unordered_map<const DequeHalfedge*, std::uint32_t> m_by_start;
  std::uint64_t m_stamp = 0;
  Sync m_last;

  TouchLog* m_log = nullptr;
  std::size_t m_log_read = 0;  // the boxes read so far
  TouchLog* m_edits = nullptr;
  bool m_walk_all_next = false;  // the face's own steps may have edited any loop
  bool m_space_set = false;
  Vec3 m_space_low, m_space_high;  // the space box of every position recorded since afresh

  // Loop boxes by slot on a uniform grid over the outer box; boxes over many cells aside.
  struct BoxGrid {
    double u0 = 0.0, v0 = 0.0, inv = 1.0;
    std::int64_t nu = 0, nv = 0;
    std::vector<std::vector<std::uint32_t>> cells;
    std::vector<std::uint32_t> wide;
  } m_grid;
  mutable std::vector<std::uint64_t> m_seen;
  mutable std::uint64_t m_seen_stamp = 0;

  Profile2D m_crossings;
  bool m_crossings_laid = false;
  KestMath::Vec2d m_low, m_high;

  bool m_plane_set = false;
  Vec3 m_plane_origin;
  double m_measured_deviation = 0.0;

  std::unique_ptr<LoopVertexIndex> m_unused_index;

  PositionCells m_positions;
  std::size_t m_shared = 0;
  bool m_placed = false;        // the holes were placed since the latest bringing up to date
  bool m_outer_placed = false;  // the outer loop stands as when the holes were last placed
  bool m_outer_same_now = false;
  std::uint64_t m_prepared = 0;  // the bringing up to date the placement was prepared for
  std::vector<std::size_t> m_in_reach;  // the places of the loops within reach then
  std::uint64_t m_measured_in_full = 0;  // the one whose imprint measured the plane in full
  std::uint64_t m_outer_generation = 0;  // counts the outer loop's records since the start
  std::uint64_t m_own_edit_stamp = 0;    // the latest one whose imprint the face edited in
};

}  // namespace KestGeometry
