/*
 * Keeps records of planar mesh faces, each with an outer loop and a list of holes, and judges the
 * holes again when an outer loop changes. The builder turns faces into records, moves their inner
 * loops into them and enters the edges of kind 1 faces in a grid. Holes evicted from a face are
 * filed in the classification as inner loops, and flush_holes writes the remaining ones back to
 * the mesh. A tracker per record indexes the holes by box and start id, so that a reset need look
 * only at holes whose verdict may have changed; without a usable index the list is walked.
 */
#include "KestGeometry/src/Planar/PlanarFaceBuilder.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"

namespace KestGeometry {

using KestMath::BoundingBox2D;
using KestMath::Vec2d;

namespace {

Vec2d planar(const DequeVertex& v) { return {v.u, v.v}; }

bool box_holds_point(const BoundingBox2D& b, const Vec2d& p, double grow) {
  return p.x >= b.xmin - grow && p.x <= b.xmax + grow && p.y >= b.ymin - grow &&
         p.y <= b.ymax + grow;
}

// Sets planar coordinates from x and y along the loop (marker 0 when asked), points the
// half-edges at `face` when given, and returns the box.
BoundingBox2D prepare_loop(DequeHalfedge* start, DequeFace* face, bool mark) {
  BoundingBox2D box;
  walk_loop(start, kLoneLoopStepCap, [&](DequeHalfedge& h) {
    if (face != nullptr) h.face = face;
    if (h.origin == nullptr) return;
    h.origin->u = h.origin->position.x;
    h.origin->v = h.origin->position.y;
    if (mark) h.origin->mark = 0;
    box.extend(planar(*h.origin));
  });
  return box;
}

// For a hole loop, -1 from the robust test means that the hole encloses the point, so true makes
// the caller evict. Against an outer loop the same -1 means that the point lies outside the face.
bool hole_test_outside(DequeHalfedge* loop, const Vec2d& p, const PlanarFaceOptions& options) {
  return point_in_profile_robust(*loop, p, options.side == 1) == -1;
}

// How far a merge may move a vertex (snapping, fusing) beyond its polygon's box, with room
// to spare; hole boxes are indexed and searched this much larger.
constexpr double kHoleDrift = 0.01;

BoundingBox2D grown_box(const BoundingBox2D& b, double d) {
  return {b.xmin - d, b.ymin - d, b.xmax + d, b.ymax + d};
}

bool hole_loop_reaches(const DequeHalfedge* start, const DequeHalfedge* target) {
  bool found = false;
  walk_loop(start, kLoneLoopStepCap, [&](const DequeHalfedge& h) {
    found = &h == target;
    return !found;
  });
  return found;
}

}  // namespace

// One step of an outer loop as the hole tests read it.
struct OuterLoopStep {
  const DequeHalfedge* h = nullptr;
  const DequeHalfedge* next = nullptr;
  const DequeHalfedge* twin = nullptr;
  const DequeVertex* origin = nullptr;
  const DequeVertex* twin_origin = nullptr;
  double u = 0.0;
  double v = 0.0;
  // Coordinates are compared exactly, so even the smallest move of a vertex counts as a changed
  // outer loop and the holes are judged again.
  bool operator==(const OuterLoopStep& o) const {
    return h == o.h && next == o.next && twin == o.twin && origin == o.origin &&
           twin_origin == o.twin_origin && u == o.u && v == o.v;
  }
};

// Index over the hole list of one PlanarFace. Seqs are handed out in list order and not used
// again, so ascending seqs give list order, and a stale seq left in the grid cannot be taken for a
// later hole. The iterators in live belong to that one list.
struct HoleTracker {
  HoleWatch* watch = nullptr;
  FaceBoxGrid grid;  // seq by the cells of the hole box grown by kHoleDrift; never shrinks
  std::unordered_map<int, std::list<HoleLoop>::iterator> live;  // by seq
  std::unordered_map<int, std::vector<int>> by_start;          // start id -> seqs
  // Start ids hashed to bits, about eight bits per start: most ids looked up start no hole
  // and are turned away without a look into the table. Sized by the face's starts, not by
  // the mesh's ids. A bit stays set for a dropped id or one another id shares; the table
  // answers then.
  std::vector<std::uint64_t> start_bits;
  std::size_t bits_for = 0;  // starts the bits were laid for
  int bit_shift = 64;

  std::size_t bit_of(int id) const {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(id)) *
                                     0x9E3779B97F4A7C15ull) >>
                                    bit_shift);
  }
  void set_bit(int id) {
    const std::size_t b = bit_of(id);
    start_bits[b >> 6] |= std::uint64_t{1} << (b & 63);
  }
  void lay_start_bits() {
    // Leaves room for twice the present starts. With 65 starts bits_for becomes 130, 8 * 130 =
    // 1040 is rounded up to 2048 bits, log2 is 11 and start_bits gets 32 words.
    bits_for = std::max<std::size_t>(64, 2 * by_start.size());
    int log2 = 6;
    while ((std::size_t{1} << log2) < 8 * bits_for) ++log2;
    bit_shift = 64 - log2;
    start_bits.assign(std::size_t{1} << (log2 - 6), 0);
    for (const auto& [id, seqs] : by_start)
      if (id >= 0) set_bit(id);
  }
  std::set<int> unsettled;                                     // seqs
  std::vector<OuterLoopStep> outer;  // the outer loop of the last reset
  bool outer_known = false;
  std::size_t touched_seen = 0;  // first touched box not yet looked at
  std::size_t deleted_seen = 0;  // deleted half-edge count after the last reset
  int next_seq = 0;
  // The outer loop of `outer` went whole into the watch's grid at this removal count and
  // layout.
  bool outer_entered = false;
  std::uint64_t entered_at = 0;
  std::uint64_t entered_layout = 0;
  std::size_t grid_cells = 0;  // asked for when the hole grid was laid

  bool indexed() const { return watch != nullptr && watch->enabled && grid.ready(); }

  void add_start(int id, int seq) {
    by_start[id].push_back(seq);
    if (id < 0) return;
    if (by_start.size() > bits_for)
      lay_start_bits();
    else
      set_bit(id);
  }
  void drop_start(int id, int seq) {
    auto starts = by_start.find(id);
    if (starts == by_start.end()) return;
    std::vector<int>& seqs = starts->second;
    seqs.erase(std::remove(seqs.begin(), seqs.end(), seq), seqs.end());
    if (!seqs.empty()) return;
    by_start.erase(starts);
  }
  void clear_starts() {
    by_start.clear();
    start_bits.clear();
    bits_for = 0;
  }
  // The seqs of the holes starting at the id, or null.
  const std::vector<int>* starts_at(int id) const {
    if (id >= 0) {
      if (start_bits.empty()) return nullptr;
      const std::size_t b = bit_of(id);
      if (((start_bits[b >> 6] >> (b & 63)) & 1u) == 0) return nullptr;
    }
    const auto starts = by_start.find(id);
    return starts != by_start.end() ? &starts->second : nullptr;
  }
};

void HoleWatch::note_removal(DequeHalfedge* loop) {
  // Stamps the half-edges that belong to an entered outer loop with the new count. kept_since
  // compares the stamp with the count at entry: entered at 5, removed at 6, and 6 <= 5 fails, so
  // the loop is entered again.
  ++removals;
  if (outer_removed_at.empty()) return;
  walk_loop(loop, Profile2D::kMaxLoopSteps, [&](const DequeHalfedge& h) {
    const auto it = outer_removed_at.find(h.id);
    if (it != outer_removed_at.end()) it->second = removals;
  });
}

bool HoleWatch::kept_since(int halfedge_id, std::uint64_t count) const {
  const auto it = outer_removed_at.find(halfedge_id);
  return it != outer_removed_at.end() && it->second <= count;
}

bool remove_grid_loop(Profile2D& grid, DequeHalfedge* loop, HoleWatch* watch) {
  if (watch != nullptr && &grid == watch->grid) watch->note_removal(loop);
  return grid.remove_loop_edges(loop);
}

double box_area(const BoundingBox2D& box) { return (box.xmax - box.xmin) * (box.ymax - box.ymin); }

bool PlanarFaceIndexLess::operator()(const PlanarFace* a, const PlanarFace* b) const {
  if (a->index != b->index) return a->index < b->index;
  return a->face_id() < b->face_id();
}

// --- classification record ---

LoopClassification::LoopClassification(DequeMesh& mesh_) : mesh(&mesh_) {}

bool LoopClassification::VisitedBits::test(int id) const {
  if (id < 0) return false;
  const std::size_t page = static_cast<std::size_t>(id) >> kPageShift;
  if (page >= m_pages.size() || !m_pages[page]) return false;
  const std::size_t bit = static_cast<std::size_t>(id) & ((std::size_t{1} << kPageShift) - 1);
  return (m_pages[page][bit >> 6] >> (bit & 63)) & 1u;
}

bool LoopClassification::VisitedBits::set(int id) {
  if (id < 0) return false;
  const std::size_t page = static_cast<std::size_t>(id) >> kPageShift;
  if (page >= m_pages.size()) m_pages.resize(page + 1);
  if (!m_pages[page]) {
    m_pages[page] = std::make_unique<std::uint64_t[]>(std::size_t{1} << (kPageShift - 6));
  }
  const std::size_t bit = static_cast<std::size_t>(id) & ((std::size_t{1} << kPageShift) - 1);
  std::uint64_t& word = m_pages[page][bit >> 6];
  const std::uint64_t mask = std::uint64_t{1} << (bit & 63);
  if ((word & mask) != 0) return false;
  word |= mask;
  return true;
}

// Takes the ids of the half-edge and its twin only, not those of the rest of the loop. A later
// claim is refused only when it comes with a classified id.
bool LoopClassification::claim(DequeHalfedge* h) {
  if (h == nullptr || classified.count(h->id) != 0) return false;
  classified.insert(h->id);
  if (h->twin != nullptr) classified.insert(h->twin->id);
  return true;
}

bool InnerLoopCells::cell_of(double x, long& out) {
  const double c = std::floor(x / kCell);
  // The negated comparison also turns NaN away. The limit keeps the value within a 32-bit long,
  // which some platforms have.
  if (!(std::fabs(c) < 1e9)) return false;
  out = static_cast<long>(c);
  return true;
}

void InnerLoopCells::enter(const LoopRecord* record) {
  // Grown past the tolerance of the tests that follow, so that every box that holds a point
  // is entered in the point's cell.
  constexpr double kGrow = 0.002;
  const BoundingBox2D& b = record->bounds;
  long x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  // Boxes without a usable cell, inverted ones and those spanning too many cells go to m_wide,
  // which near returns for every point, so no record is lost.
  if (!cell_of(b.xmin - kGrow, x0) || !cell_of(b.xmax + kGrow, x1) || !cell_of(b.ymin - kGrow, y0) ||
      !cell_of(b.ymax + kGrow, y1) || x1 < x0 || y1 < y0 || x1 - x0 > kWideCells ||
      y1 - y0 > kWideCells) {
    m_wide.push_back(record);
    return;
  }
  for (long x = x0; x <= x1; ++x) {
    for (long y = y0; y <= y1; ++y) {
      m_cells[(static_cast<long long>(x) << 32) ^ static_cast<long long>(static_cast<std::uint32_t>(y))]
          .push_back(record);
    }
  }
}

void InnerLoopCells::near(const Vec2d& p, std::vector<const LoopRecord*>& out) {
  // Noted records are entered only when a query comes. One cell is enough for the lookup because
  // enter put each record in all the cells of its grown box; callers still have to test the boxes
  // they get.
  for (const LoopRecord* record : m_pending) enter(record);
  m_entered += m_pending.size();
  m_pending.clear();
  out = m_wide;
  long x = 0, y = 0;
  if (!cell_of(p.x, x) || !cell_of(p.y, y)) {
    // Beyond the cells: every loop.
    for (const auto& [key, records] : m_cells) out.insert(out.end(), records.begin(), records.end());
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return;
  }
  const auto it =
      m_cells.find((static_cast<long long>(x) << 32) ^ static_cast<long long>(static_cast<std::uint32_t>(y)));
  if (it != m_cells.end()) out.insert(out.end(), it->second.begin(), it->second.end());
}

void LoopClassification::add_inner_loop(const LoopRecord& record) {
  // The cells keep the address of the copy stored in inner_loops, not of the argument, so stored
  // records must stay in place as long as the cells are used.
  inner_cells.note(&*inner_loops.insert(record));
}

bool LoopClassification::inner_loops_holding(const Vec2d& p, std::vector<const LoopRecord*>& out) {
  // Below this many a walk over the set is as quick.
  constexpr std::size_t kFewLoops = 32;
  // A count that differs from the set's size means that inner_loops was changed without the cells
  // being told. They could then miss a loop, so false sends the caller back to walking the set.
  if (inner_loops.size() < kFewLoops || inner_cells.noted() != inner_loops.size()) return false;
  inner_cells.near(p, out);
  return true;
}

bool LoopClassification::file(const LoopRecord& record, bool outline_list) {
  if (record.kind == 0 || record.halfedge == nullptr) return false;
  claim(record.halfedge);
  if (record.kind == 1) {
    add_inner_loop(record);
  } else if (outline_list) {
    outline_loops.insert(record);
  } else {
    layer_loops.insert(record);
  }
  return true;
}

void LoopClassification::file_outline_loop(DequeHalfedge* h, int surface_index, PlanarFace* face) {
  if (h == nullptr || classified.count(h->id) != 0) return;
  claim(h);
  outline_loops.insert(
      {h, face, face != nullptr ? face->bounds : BoundingBox2D{}, 0, surface_index});
}

void LoopClassification::file_layer_loop(DequeHalfedge* h, int surface_index, PlanarFace* face) {
  if (h == nullptr || classified.count(h->id) != 0) return;
  claim(h);
  layer_loops.insert({h, face, face != nullptr ? face->bounds : BoundingBox2D{}, 0, surface_index});
}

void LoopClassification::file_layer_loop_with_box(DequeHalfedge* h, int surface_index,
                                                  const BoundingBox2D& box) {
  if (h == nullptr || classified.count(h->id) != 0) return;
  claim(h);
  layer_loops.insert({h, nullptr, box, 0, surface_index});
}

void LoopClassification::file_inner_loop(DequeHalfedge* h, const BoundingBox2D& box) {
  if (h == nullptr || classified.count(h->id) != 0) return;
  claim(h);
  add_inner_loop({h, nullptr, box, 0, -1});
}

void LoopClassification::file_outer_loop(DequeHalfedge* h, PlanarFace* face,
                                         const BoundingBox2D& box, int surface_index,
                                         bool outline_list) {
  if (!claim(h)) return;
  (outline_list ? outline_loops : layer_loops).insert({h, face, box, 0, surface_index});
}

bool LoopClassification::is_visited(int id) const {
  // Marks put off by reset_tracked_holes have to be set before a bit is read, or the holes kept
  // there would look unvisited.
  if (!deferred_marks.empty()) settle_deferred_marks();
  return visited.test(id);
}

void LoopClassification::visit(int id) {
  // The log holds each visited id once, in order of first visit. Hole resets read it from a
  // remembered position to see what has been visited since.
  if (visited.set(id)) visit_log.push_back(id);
}

void LoopClassification::settle_deferred_marks() const {
  auto* self = const_cast<LoopClassification*>(this);
  while (!self->deferred_marks.empty()) {
    std::vector<PlanarFace*> faces;
    faces.swap(self->deferred_marks);
    for (PlanarFace* face : faces) {
      for (const HoleLoop& hole : face->holes) {
        // Only holes that passed the test are marked here; a pending one is marked in
        // reset_one_hole. Holes erased earlier get no marks, so drop_classified_holes settles
        // before it erases.
        if (hole.settled) self->mark_loop_visited(hole.loop);
      }
    }
  }
}

// Twins are marked too, so both sides of the loop count as used. The cap, one more than the mesh
// has half-edges, ends the walk on links that never return to the start.
void LoopClassification::mark_loop_visited(DequeHalfedge* start) {
  walk_loop(start, mesh->m_halfedges.size() + 1, [&](DequeHalfedge& h) {
    visit(h.id);
    if (h.twin != nullptr) visit(h.twin->id);
  });
}

bool is_free(int halfedge_id, const LoopClassification& classification,
             const std::set<int>& deleted_halfedges) {
  return !classification.is_visited(halfedge_id) && deleted_halfedges.count(halfedge_id) == 0;
}

// --- face records ---

PlanarFace::PlanarFace(DequeFace* face_, int index_, int kind_)
    : face(face_), index(index_), kind(kind_) {
  if (face != nullptr && face->first != nullptr) bounds = prepare_loop(face->first, nullptr, false);
}

PlanarFace::PlanarFace(const PlanarFace& other)
    : face(other.face),
      active(other.active),
      bounds(other.bounds),
      index(other.index),
      holes(other.holes),
      kind(other.kind),
      box_grid(other.box_grid) {
  // The copied list has its own nodes, so the other tracker's iterators cannot be shared. The new
  // tracker gives new seqs and starts with all holes unsettled.
  if (other.tracker != nullptr) track_holes(other.tracker->watch);
}

PlanarFace& PlanarFace::operator=(const PlanarFace& other) {
  if (this == &other) return *this;
  face = other.face;
  active = other.active;
  bounds = other.bounds;
  index = other.index;
  holes = other.holes;
  kind = other.kind;
  box_grid = other.box_grid;
  tracker.reset();
  if (other.tracker != nullptr) track_holes(other.tracker->watch);
  return *this;
}

PlanarFace::~PlanarFace() = default;

HoleWatch* PlanarFace::watch() const { return tracker != nullptr ? tracker->watch : nullptr; }

void PlanarFace::track_holes(HoleWatch* watch) {
  tracker = std::make_unique<HoleTracker>();
  tracker->watch = watch;
  for (auto it = holes.begin(); it != holes.end(); ++it) {
    it->seq = tracker->next_seq++;
    it->settled = false;
    tracker->live[it->seq] = it;
    tracker->add_start(it->loop->id, it->seq);
    tracker->unsettled.insert(it->seq);
  }
  index_hole_boxes();
}

void PlanarFace::index_hole_boxes() {
  // A few holes are walked as a list; the grid is laid once the face holds many.
  constexpr std::size_t kIndexFrom = 32;
  if (tracker == nullptr || tracker->grid.ready() || holes.size() < kIndexFrom) return;
  // About 16 x 16 outline-grid cells per cell; a face without a box keeps walking its list.
  lay_hole_grid(4096);
}

void PlanarFace::lay_hole_grid(std::size_t cells) {
  // init clears the grid first, so dropped seqs vanish with a new layout. If it fails the grid is
  // not ready, indexed() is false and the face walks its list.
  if (!tracker->grid.init(bounds, cells)) return;
  tracker->grid_cells = cells;
  for (const HoleLoop& hole : holes) tracker->grid.update(hole.seq, grown_box(hole.bounds, kHoleDrift));
}

// The new hole goes to the end of the list and gets the highest seq so far, which keeps seq order
// equal to list order. reset_tracked_holes relies on that.
PlanarFace::HoleIt PlanarFace::push_hole(HoleLoop hole) {
  hole.settled = false;
  hole.seq = tracker != nullptr ? tracker->next_seq++ : 0;
  holes.push_back(hole);
  auto it = std::prev(holes.end());
  if (tracker != nullptr) {
    tracker->live[it->seq] = it;
    tracker->add_start(it->loop->id, it->seq);
    tracker->unsettled.insert(it->seq);
    // A grid laid for 4096 cells is laid again when the list reaches 4097 holes, then asking for
    // 8194 cells, so new layouts stay rare.
    if (tracker->grid.ready() && holes.size() > tracker->grid_cells) {
      // More holes than cells: laid again, finer, so that a box still meets few holes.
      lay_hole_grid(2 * holes.size());
    } else if (tracker->grid.ready()) {
      tracker->grid.update(it->seq, grown_box(it->bounds, kHoleDrift));
    } else {
      index_hole_boxes();
    }
  }
  return it;
}

PlanarFace::HoleIt PlanarFace::erase_hole(HoleIt it) {
  if (tracker != nullptr) {
    tracker->live.erase(it->seq);
    tracker->unsettled.erase(it->seq);
    tracker->drop_start(it->loop->id, it->seq);
  }
  return holes.erase(it);
}

// False means that there is no usable index and the caller must look at every hole, not that none
// is near. The result is in list order and is only a preselection by cells. Erasing one returned
// hole leaves the other iterators valid.
bool PlanarFace::holes_near(const BoundingBox2D& box, double grow, std::vector<HoleIt>& out) const {
  out.clear();
  if (tracker == nullptr || !tracker->indexed()) return false;
  std::vector<int> seqs;
  if (!tracker->grid.candidates(grown_box(box, grow + kHoleDrift), seqs)) return false;
  for (int seq : seqs) {
    auto it = tracker->live.find(seq);
    if (it != tracker->live.end()) out.push_back(it->second);
  }
  return true;
}

bool PlanarFace::has_hole_through(const DequeHalfedge* h) const {
  if (h == nullptr) return false;
  if (tracker != nullptr && tracker->indexed()) {
    // A hole loop through h starts on h's own loop, when that loop closes.
    std::vector<int> seqs;
    const WalkEnd end = walk_loop(h, kLoneLoopStepCap, [&](const DequeHalfedge& e) {
      if (const std::vector<int>* starts = tracker->starts_at(e.id)) {
        seqs.insert(seqs.end(), starts->begin(), starts->end());
      }
    });
    // A walk that did not close may have missed starts, so the full list is searched instead.
    // After a closed walk the candidates are still checked, because a shared start id alone does
    // not show that the hole's loop meets h.
    if (end == WalkEnd::Closed) {
      for (int seq : seqs) {
        auto it = tracker->live.find(seq);
        if (it != tracker->live.end() && hole_loop_reaches(it->second->loop, h)) return true;
      }
      return false;
    }
  }
  for (const HoleLoop& hole : holes) {
    if (hole_loop_reaches(hole.loop, h)) return true;
  }
  return false;
}

int PlanarFace::face_id() const { return face != nullptr ? face->id : -1; }
DequeHalfedge* PlanarFace::first_halfedge() const {
  return face != nullptr ? face->first : nullptr;
}
int PlanarFace::surface_index() const { return face != nullptr ? face->surface : -1; }
Vec2d PlanarFace::first_vertex_planar() const {
  const DequeHalfedge* h = first_halfedge();
  return h != nullptr && h->origin != nullptr ? planar(*h->origin) : Vec2d{};
}

void PlanarFace::attach_loop(DequeHalfedge* start) {
  HoleLoop hole;
  hole.loop = start;
  hole.bounds = prepare_loop(start, face, true);
  hole.pending = false;
  push_hole(hole);
}

void PlanarFace::add_loops_to_profile(Profile2D& grid) {
  if (first_halfedge() != nullptr) grid.add_loop(first_halfedge(), index);
  for (const HoleLoop& hole : holes) grid.add_loop(hole.loop, index);
}

std::list<HoleLoop>::iterator PlanarFace::add_inner_loop(DequeHalfedge* start,
                                                         LoopClassification& classification,
                                                         Profile2D& grid,
                                                         const PlanarFaceOptions& options) {
  HoleLoop hole;
  hole.loop = start;
  hole.bounds = prepare_loop(start, face, true);
  // Pending shields the new hole from eviction by holes added after it, and from the tests of the
  // next reset, which only clears the flag.
  hole.pending = true;
  evict_enclosed_holes(hole, classification, grid, options);
  return push_hole(hole);
}

void PlanarFace::evict_enclosed_holes(const HoleLoop& hole, LoopClassification& classification,
                                      Profile2D& grid, const PlanarFaceOptions& options) {
  auto test = [&](HoleIt it) {
    const DequeHalfedge* start = it->loop;
    if (it->pending || start == nullptr || start->origin == nullptr) return false;
    const Vec2d p = planar(*start->origin);
    return box_holds_point(hole.bounds, p, 0.001) && hole_test_outside(hole.loop, p, options);
  };
  auto evict = [&](HoleIt it) {
    if (!classification.is_visited(it->loop->id)) {
      classification.add_inner_loop({it->loop, nullptr, it->bounds, 0, -1});
    }
    if (kind == 1) remove_grid_loop(grid, it->loop, watch());
    return erase_hole(it);
  };
  std::vector<HoleIt> near;
  if (holes_near(hole.bounds, 0.001, near)) {
    for (HoleIt it : near) {
      if (test(it)) evict(it);
    }
    return;
  }
  for (auto it = holes.begin(); it != holes.end();) {
    it = test(it) ? evict(it) : std::next(it);
  }
}

void PlanarFace::release_holes(Profile2D& grid, LoopClassification& classification) {
  for (const HoleLoop& hole : holes) {
    remove_grid_loop(grid, hole.loop, watch());
    classification.file_inner_loop(hole.loop, hole.bounds);
  }
  holes.clear();
  // The list was cleared in one go, without erase_hole, so the tables are emptied by hand.
  // next_seq goes on counting, and the old seqs in the grid no longer match anything in live.
  if (tracker != nullptr) {
    tracker->live.clear();
    tracker->clear_starts();
    tracker->unsettled.clear();
  }
}

// Gives the face a new outer loop, then judges its holes against it. The bounds must be set before
// the holes are looked at, because evict_stray_hole reads them. The walk uses u and v as they
// stand and does not derive them from the positions again.
void PlanarFace::reset_outer_loop(const LoopRecord& record, const std::set<int>& deleted_halfedges,
                                  LoopClassification& classification, Profile2D& grid,
                                  const PlanarFaceOptions& options) {
  // The loops stay as they are while the holes are looked at; only then may they change.
  classification.ray_tests.clear();
  struct ClearAfter {
    LoopRayIndexCache& tests;
    ~ClearAfter() { tests.clear(); }
  } clear_after{classification.ray_tests};
  BoundingBox2D box;
  std::vector<OuterLoopStep> steps;
  const std::size_t cap = classification.mesh->m_halfedges.size() + 1;
  const WalkEnd walked = walk_loop(record.halfedge, cap, [&](DequeHalfedge& h) {
    h.face = face;
    if (h.origin != nullptr) box.extend(planar(*h.origin));
    if (tracker != nullptr) {
      OuterLoopStep step;
      step.h = &h;
      step.next = h.next;
      step.twin = h.twin;
      step.origin = h.origin;
      step.twin_origin = h.twin != nullptr ? h.twin->origin : nullptr;
      if (h.origin != nullptr) {
        step.u = h.origin->u;
        step.v = h.origin->v;
      }
      steps.push_back(step);
    }
  });
  bounds = box;
  if (box_grid != nullptr) box_grid->update(index, bounds);
  face->first = record.halfedge;
  face->surface = record.surface_index;
  const bool same_steps = tracker != nullptr && walked == WalkEnd::Closed && tracker->outer_known &&
                          steps == tracker->outer;
  if (kind == 1) enter_outer_loop(record.halfedge, steps, same_steps, grid);

  if (tracker == nullptr || !tracker->indexed()) {
    // The steps of this loop are not stored on this path, so the remembered ones are out of date
    // and the next reset must not compare against them.
    if (tracker != nullptr) tracker->outer_known = false;
    for (auto it = holes.begin(); it != holes.end();) {
      reset_one_hole(it, record, deleted_halfedges, classification, grid, options);
    }
    return;
  }
  // The holes' visited marks and the log must be complete before they are read.
  if (!holes.empty()) classification.settle_deferred_marks();
  const HoleWatch& watch = *tracker->watch;
  bool same_outer = tracker->outer_known && steps == tracker->outer;
  // Edges removed since the last reset where no merge noted its box: look at every hole.
  if (deleted_halfedges.size() != tracker->deleted_seen &&
      watch.touched.size() <= tracker->touched_seen) {
    same_outer = false;
  }
  // Must run before touched_seen moves on, because the old value tells it which boxes are new.
  // With 3 boxes noted, touched_seen then becomes 2, and the next reset starts at the third box.
  reset_tracked_holes(record, deleted_halfedges, classification, grid, options, same_outer);
  tracker->outer = std::move(steps);
  tracker->outer_known = true;
  // The box of the running merge is looked at again: it may still remove edges.
  tracker->touched_seen = watch.touched.empty() ? 0 : watch.touched.size() - 1;
  tracker->deleted_seen = deleted_halfedges.size();
}

// Entries stay in their cells while the half-edge, its links and the planar positions of
// both ends do: the loop last entered, with the same steps and met by no removal since, is
// still wholly in the grid.
void PlanarFace::enter_outer_loop(DequeHalfedge* start, const std::vector<OuterLoopStep>& steps,
                                  bool same_steps, Profile2D& grid) {
  HoleWatch* w = watch();
  const bool tracked_grid = w != nullptr && &grid == w->grid;
  // Equal steps are not enough: the grid may have been laid out anew, or edges of the loop may
  // have been removed from it. The layout number catches the first, kept_since the second.
  if (tracked_grid && same_steps && tracker->outer_entered &&
      tracker->entered_layout == w->layouts) {
    // An edge ends at its twin's origin: the next step's origin, whose position is compared.
    const std::vector<OuterLoopStep>& outer = tracker->outer;
    bool kept = true;
    for (std::size_t i = 0; kept && i < outer.size(); ++i) {
      const OuterLoopStep& step = outer[i];
      const DequeVertex* end = outer[(i + 1) % outer.size()].origin;
      kept = w->kept_since(step.h->id, tracker->entered_at) &&
             (step.twin_origin == nullptr || step.twin_origin == end);
    }
    if (kept) return;
  }
  const bool closed = grid.add_loop(start, index);
  if (tracker == nullptr) return;
  tracker->outer_entered = tracked_grid && closed;
  if (tracker->outer_entered) {
    tracker->entered_at = w->removals;
    tracker->entered_layout = w->layouts;
    // note_removal stamps only registered ids, so they are registered here. An id already present
    // keeps its stamp, which is no higher than the entered_at just taken and does not void this
    // entry.
    for (const OuterLoopStep& step : steps) w->outer_removed_at.try_emplace(step.h->id, 0);
  }
}

// Returns true when the hole stays. In every case the iterator is moved on to the following hole,
// so a caller looping over the list must not advance it.
bool PlanarFace::reset_one_hole(HoleIt& it, const LoopRecord& record,
                                const std::set<int>& deleted_halfedges,
                                LoopClassification& classification, Profile2D& grid,
                                const PlanarFaceOptions& options) {
  // A pending hole is accepted once without a test. It stays in unsettled, so the next reset tests
  // it like the others.
  if (it->pending) {
    classification.mark_loop_visited(it->loop);
    it->pending = false;
    ++it;
    return true;
  }
  // Such a hole is dropped without being filed. The check has to come before mark_loop_visited,
  // which sets the very mark it reads.
  if (classification.is_visited(it->loop->id) || deleted_halfedges.count(it->loop->id) != 0) {
    it = erase_hole(it);
    return false;
  }
  DequeHalfedge* loop = it->loop;
  HoleIt self = it;
  if (!evict_stray_hole(it, record, classification, grid, options)) return false;
  classification.mark_loop_visited(loop);
  if (tracker != nullptr) {
    self->settled = true;
    tracker->unsettled.erase(self->seq);
  }
  return true;
}

// A settled hole keeps its verdict while the outer loop is the same, unless its start was
// visited or removed, its first vertex moved (both only where a merge noted its box), or a
// filed hole loop may hold it. Only those holes, the unsettled ones and the holes that the
// checks below touch in turn are looked at, in list order; every other one is kept, and its
// visited marks are set when a visited bit is next read.
void PlanarFace::reset_tracked_holes(const LoopRecord& record,
                                     const std::set<int>& deleted_halfedges,
                                     LoopClassification& classification, Profile2D& grid,
                                     const PlanarFaceOptions& options, bool same_outer) {
  if (!same_outer) {
    for (auto it = holes.begin(); it != holes.end();) {
      reset_one_hole(it, record, deleted_halfedges, classification, grid, options);
    }
    return;
  }
  // Ordered by seq, so the holes come up in list order even when more are queued on the way.
  std::set<int> queue(tracker->unsettled.begin(), tracker->unsettled.end());
  std::vector<HoleIt> near;
  // Only holes after the given seq are queued, as a single forward pass over the list would meet
  // them. With holes 3, 7 and 9 close together and 7 just evicted, 9 is queued and 3 is not.
  auto add_near = [&](const BoundingBox2D& b, double grow, int after) {
    if (holes_near(b, grow, near)) {
      for (HoleIt it : near) {
        if (it->seq > after) queue.insert(it->seq);
      }
    } else {
      for (const HoleLoop& hole : holes) {
        if (hole.seq > after) queue.insert(hole.seq);
      }
    }
  };
  auto add_visited = [&](std::size_t from, int after) {
    for (std::size_t k = from; k < classification.visit_log.size(); ++k) {
      const std::vector<int>* starts = tracker->starts_at(classification.visit_log[k]);
      if (starts == nullptr) continue;
      for (int seq : *starts) {
        if (seq > after) queue.insert(seq);
      }
    }
  };
  add_visited(0, -1);
  const HoleWatch& watch = *tracker->watch;
  for (std::size_t k = tracker->touched_seen; k < watch.touched.size(); ++k) {
    add_near(watch.touched[k], 0.0, -1);
  }
  for (const LoopRecord& filed : classification.inner_loops) add_near(filed.bounds, 0.001, -1);

  while (!queue.empty()) {
    const int seq = *queue.begin();
    queue.erase(queue.begin());
    auto found = tracker->live.find(seq);
    if (found == tracker->live.end()) continue;
    HoleIt it = found->second;
    const BoundingBox2D hole_box = it->bounds;
    const bool was_pending = it->pending;
    const std::size_t logged = classification.visit_log.size();
    // Tells apart the two ways of losing a hole: one already visited or deleted is simply dropped,
    // while an evicted one becomes a filed inner loop that can in turn hold later holes.
    const bool present = classification.is_visited(it->loop->id) ||
                         deleted_halfedges.count(it->loop->id) != 0;
    const bool kept = reset_one_hole(it, record, deleted_halfedges, classification, grid, options);
    // An evicted hole is filed: the holes after it that it may hold get a look.
    if (!kept && !was_pending && !present) add_near(hole_box, 0.001, seq);
    add_visited(logged, seq);
  }
  // Settled holes that were not looked at have no visited marks yet. settle_deferred_marks sets
  // them later through this pointer, so the record must stay at its address until then.
  if (!holes.empty()) classification.deferred_marks.push_back(this);
}

// Keeps the hole when its first vertex lies within the outer loop and in no filed inner loop.
// Boxes are checked before loops because they cost less. The cursor moves on either way.
bool PlanarFace::evict_stray_hole(std::list<HoleLoop>::iterator& cursor, const LoopRecord& record,
                                  LoopClassification& classification, Profile2D& grid,
                                  const PlanarFaceOptions& options) {
  const DequeHalfedge* start = cursor->loop;
  bool keep = start != nullptr && start->origin != nullptr;
  if (keep) {
    const Vec2d p = planar(*start->origin);
    LoopRayIndexCache& tests = classification.ray_tests;
    keep = box_holds_point(bounds, p, 0.001) &&
           tests.point_in_profile_robust(*record.halfedge, p, options.side == 1) != -1;
    // The outer loop's own twin may be among the filed loops. It bounds the same area and would
    // seem to hold every hole inside the face, so it is skipped by id.
    const int outer_twin = record.halfedge->twin != nullptr ? record.halfedge->twin->id : -1;
    // Evicted when any filed hole loop other than the outer loop's twin holds the point.
    const auto holds = [&](const LoopRecord& filed) {
      return filed.halfedge->id != outer_twin && box_holds_point(filed.bounds, p, 0.001) &&
             tests.point_in_profile_robust(*filed.halfedge, p, options.side == 1) == -1;
    };
    std::vector<const LoopRecord*> near;
    if (keep && classification.inner_loops_holding(p, near)) {
      for (const LoopRecord* filed : near) {
        if (holds(*filed)) {
          keep = false;
          break;
        }
      }
    } else {
      for (const LoopRecord& filed : classification.inner_loops) {
        if (!keep) break;
        if (holds(filed)) keep = false;
      }
    }
  }
  if (keep) {
    ++cursor;
    return true;
  }
  // Kind 1 faces have their loops in the edge grid, so the edges must leave it together with the
  // hole. The erase comes last because it destroys the entry read here.
  if (kind == 1) remove_grid_loop(grid, cursor->loop, watch());
  classification.add_inner_loop({cursor->loop, nullptr, cursor->bounds, 0, -1});
  cursor = erase_hole(cursor);
  return false;
}

void PlanarFace::drop_classified_holes(const LoopClassification& classification) {
  auto dropped = [&](const HoleLoop& hole) {
    return !hole.pending && classification.is_visited(hole.loop->id);
  };
  if (tracker != nullptr && tracker->indexed()) {
    classification.settle_deferred_marks();
    // Looking up the logged ids pays only while there are fewer of them than holes; otherwise the
    // list is walked.
    if (classification.visit_log.size() < holes.size()) {
      // Only holes whose start was visited can go: find them by the visited ids.
      std::vector<int> seqs;
      for (int id : classification.visit_log) {
        if (const std::vector<int>* starts = tracker->starts_at(id)) {
          seqs.insert(seqs.end(), starts->begin(), starts->end());
        }
      }
      for (int seq : seqs) {
        auto it = tracker->live.find(seq);
        if (it != tracker->live.end() && dropped(*it->second)) erase_hole(it->second);
      }
      return;
    }
  }
  for (auto it = holes.begin(); it != holes.end();) {
    it = dropped(*it) ? erase_hole(it) : std::next(it);
  }
}

void PlanarFace::flush_holes_into_face() {
  // Appends without clearing the record's list, so a second flush would add the same holes to the
  // face again.
  for (const HoleLoop& hole : holes) face->inner_loops.push_back(hole.loop);
}

int PlanarFace::point_in_loops(const Vec2d& p, int side) const {
  // The outer loop always takes part, while a hole whose box misses the point cannot change the
  // answer and is left out. If the index cannot answer, the boxes of all holes are checked.
  std::vector<DequeHalfedge*> loops{first_halfedge()};
  std::vector<HoleIt> near;
  BoundingBox2D at;
  at.extend(p);
  if (holes_near(at, 1e-5, near)) {
    for (HoleIt it : near) {
      if (box_holds_point(it->bounds, p, 1e-5)) loops.push_back(it->loop);
    }
  } else {
    for (const HoleLoop& hole : holes) {
      if (box_holds_point(hole.bounds, p, 1e-5)) loops.push_back(hole.loop);
    }
  }
  return point_in_loops_robust(loops, p, side == 1);
}

FaceBoxArea::FaceBoxArea(PlanarFace* record) : face(record) {
  const BoundingBox2D& b = record->bounds;
  area = (b.ymax - b.ymin) * (b.xmax - b.xmin);
}

// --- face box grid ---

bool FaceBoxGrid::is_regular(const BoundingBox2D& box) {
  // NaN and infinity fail the finite checks, and an inverted box fails the comparisons.
  return std::isfinite(box.xmin) && std::isfinite(box.ymin) && std::isfinite(box.xmax) &&
         std::isfinite(box.ymax) && box.xmin <= box.xmax && box.ymin <= box.ymax;
}

bool FaceBoxGrid::init(const BoundingBox2D& box, std::size_t cells) {
  *this = FaceBoxGrid();
  if (!is_regular(box) || cells == 0) return false;
  const double w = box.xmax - box.xmin;
  const double h = box.ymax - box.ymin;
  if (!std::isfinite(w) || !std::isfinite(h)) return false;
  // A sliver is treated as at least 1/1024 as wide as it is long, so the cell size does not
  // collapse. For w = 1024, h = 0 and 4096 cells, sqrt(1024 * 1 / 4096) = 0.5 gives 2048 columns
  // and, after clamping, 1 row.
  const double widest = std::max(w, h);
  const double cell = widest > 0.0 ? std::sqrt(std::max(w, widest / 1024.0) *
                                               std::max(h, widest / 1024.0) /
                                               static_cast<double>(cells))
                                   : 1.0;
  if (!(cell > 0.0) || !std::isfinite(cell)) return false;
  m_nx = static_cast<int>(std::clamp(std::ceil(w / cell), 1.0, 4096.0));
  m_ny = static_cast<int>(std::clamp(std::ceil(h / cell), 1.0, 4096.0));
  m_ox = box.xmin;
  m_oy = box.ymin;
  // A zero extent gets a cell size of 1, so that column and row do not divide by zero.
  m_cw = w > 0.0 ? w / m_nx : 1.0;
  m_ch = h > 0.0 ? h / m_ny : 1.0;
  m_cells.assign(static_cast<std::size_t>(m_nx) * static_cast<std::size_t>(m_ny), {});
  return true;
}

// Monotone in x and clamped into the grid, so that a box holding a point also covers the
// point's cell, also for boxes reaching beyond the grid.
int FaceBoxGrid::column(double x) const {
  const double c = std::floor((x - m_ox) / m_cw);
  // NaN also lands in cell 0, and the upper limit is tested before the cast, so an outlying value
  // cannot overflow the int.
  if (!(c > 0.0)) return 0;
  return c >= m_nx - 1 ? m_nx - 1 : static_cast<int>(c);
}

int FaceBoxGrid::row(double y) const {
  const double c = std::floor((y - m_oy) / m_ch);
  if (!(c > 0.0)) return 0;
  return c >= m_ny - 1 ? m_ny - 1 : static_cast<int>(c);
}

FaceBoxGrid::CellRange FaceBoxGrid::range_of(const BoundingBox2D& box) const {
  return {column(box.xmin), row(box.ymin), column(box.xmax), row(box.ymax)};
}

// Entries are only ever added: when a box moves, its index also stays in the old cells. Queries
// may therefore name an entry whose box has left, and callers have to test the present box.
void FaceBoxGrid::update(int index, const BoundingBox2D& box) {
  if (!ready() || index < 0) return;
  const auto slot = static_cast<std::size_t>(index);
  if (slot >= m_entered.size()) m_entered.resize(slot + 1);
  // A box that cannot be placed puts its index on the sorted aside list, which every answered
  // query includes. It stays there even if a later box is regular.
  if (!is_regular(box)) {
    const auto at = std::lower_bound(m_aside.begin(), m_aside.end(), index);
    if (at == m_aside.end() || *at != index) m_aside.insert(at, index);
    return;
  }
  const CellRange old = m_entered[slot];
  const CellRange want = range_of(box);
  if (!old.empty() && want.x0 >= old.x0 && want.x1 <= old.x1 && want.y0 >= old.y0 &&
      want.y1 <= old.y1) {
    return;  // already entered in all its cells
  }
  CellRange grown = want;
  if (!old.empty()) {
    // The entered range stays one rectangle. Old columns 0..1 and rows 0..1 with a wanted cell at
    // column 3, row 0 give columns 0..3 and rows 0..1, and the loop below fills only the four new
    // cells.
    grown = {std::min(old.x0, want.x0), std::min(old.y0, want.y0), std::max(old.x1, want.x1),
             std::max(old.y1, want.y1)};
  }
  for (int iy = grown.y0; iy <= grown.y1; ++iy) {
    for (int ix = grown.x0; ix <= grown.x1; ++ix) {
      if (!old.empty() && ix >= old.x0 && ix <= old.x1 && iy >= old.y0 && iy <= old.y1) continue;
      m_cells[static_cast<std::size_t>(ix) + static_cast<std::size_t>(iy) * m_nx].push_back(index);
    }
  }
  m_entered[slot] = grown;
}

bool FaceBoxGrid::candidates(const BoundingBox2D& box, std::vector<int>& out) const {
  out.clear();
  // False tells the caller to consider every entry, not that there is none.
  if (!ready() || !is_regular(box)) return false;
  const CellRange r = range_of(box);
  for (int iy = r.y0; iy <= r.y1; ++iy) {
    for (int ix = r.x0; ix <= r.x1; ++ix) {
      const auto& cell = m_cells[static_cast<std::size_t>(ix) + static_cast<std::size_t>(iy) * m_nx];
      out.insert(out.end(), cell.begin(), cell.end());
    }
  }
  out.insert(out.end(), m_aside.begin(), m_aside.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return true;
}

// --- builder ---

PlanarFaceBuilder::PlanarFaceBuilder(DequeMesh& mesh)
    : m_mesh(&mesh),
      m_box_grid(std::make_unique<FaceBoxGrid>()),
      m_watch(std::make_unique<HoleWatch>()) {
  m_watch->mesh = &mesh;
  m_watch->grid = &m_profile;
}

DeletedIdSet& PlanarFaceBuilder::mesh_deleted_halfedges() { return m_mesh->m_deleted_halfedges; }

// Moves the face's inner loops into a new record, so the face's own list is empty until
// flush_holes. The id tables keep pointers to the record, so m_faces must not move its elements.
PlanarFace* PlanarFaceBuilder::emplace_face(DequeFace* face, int kind) {
  PlanarFace& record = m_faces.emplace_back(face, static_cast<int>(m_faces.size()), kind);
  record.track_holes(m_watch.get());
  for (DequeHalfedge* loop : face->inner_loops) record.attach_loop(loop);
  face->inner_loops.clear();
  if (face->id >= 0) {
    const std::size_t page = static_cast<std::size_t>(face->id) >> kFacePageShift;
    if (page >= m_face_pages.size()) m_face_pages.resize(page + 1);
    if (!m_face_pages[page]) {
      m_face_pages[page] = std::make_unique<PlanarFace*[]>(std::size_t{1} << kFacePageShift);
    }
    const std::size_t slot = static_cast<std::size_t>(face->id) & ((1u << kFacePageShift) - 1);
    m_face_pages[page][slot] = &record;
  } else {
    m_face_by_negative_id[face->id] = &record;
  }
  record.box_grid = m_box_grid.get();
  m_box_grid->update(record.index, record.bounds);
  return &record;
}

PlanarFace* PlanarFaceBuilder::add_face(DequeFace* face, int kind) {
  PlanarFace* record = emplace_face(face, kind);
  if (kind == 1) m_profile.add_loop(face->first, record->index);
  return record;
}

// Works in two passes, because the grids need the joint box of all faces before an edge can be
// entered. Ids without a face are skipped.
void PlanarFaceBuilder::seed_from_faces(const std::set<int>& face_ids) {
  BoundingBox2D box;
  for (int id : face_ids) {
    DequeFace* face = m_mesh->face_at(id);
    if (face == nullptr) continue;
    box.merge(emplace_face(face, 1)->bounds);
  }
  if (m_faces.empty()) return;
  // The grid is set up anew below, and raising this number makes each face enter its outer loop
  // again at its next reset, even if its steps are unchanged.
  ++m_watch->layouts;
  init_uniform_grid_2d(m_profile, box.min_corner(), box.max_corner(), 0.01);
  init_uniform_grid_2d(m_edge_profile, box.min_corner(), box.max_corner(), 0.01);
  for (PlanarFace& record : m_faces) record.add_loops_to_profile(m_profile);
  // About one cell per 16 x 16 cells of the outline grid.
  if (m_box_grid->init(box, 4096)) {
    for (const PlanarFace& record : m_faces) m_box_grid->update(record.index, record.bounds);
  }
}

PlanarFace* PlanarFaceBuilder::record_of(int face_id) const {
  if (face_id >= 0) {
    const std::size_t page = static_cast<std::size_t>(face_id) >> kFacePageShift;
    if (page >= m_face_pages.size() || !m_face_pages[page]) return nullptr;
    return m_face_pages[page][static_cast<std::size_t>(face_id) & ((1u << kFacePageShift) - 1)];
  }
  auto it = m_face_by_negative_id.find(face_id);
  return it != m_face_by_negative_id.end() ? it->second : nullptr;
}

PlanarFace* PlanarFaceBuilder::find_face(int face_id) { return record_of(face_id); }

int PlanarFaceBuilder::face_index_of(int face_id) const {
  const PlanarFace* record = record_of(face_id);
  return record != nullptr ? record->index : -1;
}

bool PlanarFaceBuilder::is_halfedge_deleted(int id) const {
  return m_mesh->is_halfedge_id_deleted(id);
}

bool PlanarFaceBuilder::is_face_deleted(int id) const { return m_mesh->is_face_id_deleted(id); }

void PlanarFaceBuilder::delete_swallowed_faces(const LoopClassification& result) {
  for (int id : result.deleted_faces) {
    m_mesh->m_deleted_faces.insert(id);
    DequeFace* face = m_mesh->face_at(id);
    if (face == nullptr || face->first == nullptr) continue;
    // The half-edges go only if the loop still belongs to this face. reset_outer_loop may have
    // handed it to another face, which would lose its boundary.
    if (face->first->face == face && !m_mesh->is_halfedge_deleted(face->first)) {
      m_mesh->delete_loop_halfedges(face->first);
    }
  }
  // These are record indexes, not face ids. Only the faces are marked deleted here; their
  // half-edges are left alone.
  for (int index : result.layer_reuse) {
    if (index >= 0 && static_cast<std::size_t>(index) < m_faces.size()) {
      m_mesh->m_deleted_faces.insert(m_faces[static_cast<std::size_t>(index)].face_id());
    }
  }
}

void PlanarFaceBuilder::revive_used_vertices() {
  DeletedIdSet& deleted = m_mesh->m_deleted_vertices;
  if (deleted.empty()) return;
  // A vertex can be listed as deleted while a live half-edge still starts at it. The scan goes
  // over all half-edges of the mesh and takes such vertices off the list.
  for (const DequeHalfedge& h : m_mesh->m_halfedges) {
    if (h.origin != nullptr && deleted.contains(h.origin->id) && !m_mesh->is_halfedge_deleted(&h)) {
      deleted.erase(h.origin->id);
    }
  }
}

void PlanarFaceBuilder::register_layer_boundaries(const PlanarFaceSet& records,
                                                  const PlanarFaceOptions& opts) {
  for (PlanarFace* record : records) {
    if (record->kind != 0) continue;
    register_boundary_edges(record->first_halfedge(), record->index, opts.layer_key);
    for (const HoleLoop& hole : record->holes) {
      register_boundary_edges(hole.loop, record->index, opts.layer_key);
    }
  }
}

void PlanarFaceBuilder::register_boundary_edges(DequeHalfedge* start, int face_index,
                                                int layer_key) {
  if (start == nullptr || m_mesh->is_halfedge_deleted(start)) return;
  walk_loop(start, m_mesh->m_halfedges.size() + 1, [&](DequeHalfedge& s) {
    if (s.face == nullptr || s.face->attribute != layer_key) return;
    const DequeFace* across = s.face_across();
    // Compares the z parts of both normals: a level face against a wall gives 1 * 0 = 0 and counts
    // as upright, two level faces facing the same way give 1 and do not. The latter are registered
    // only when both carry the layer key.
    const bool upright = across == nullptr || s.face->normal.z * across->normal.z < 0.9;
    const bool same_layer = across != nullptr && across->attribute == layer_key;
    // The twin check lets an edge between two such faces in from one side only, the one met first.
    // An edge without a twin is left out.
    if ((upright || same_layer) && s.twin != nullptr && m_tracked.count(s.twin->id) == 0) {
      m_tracked.insert(s.id);
      m_edge_profile.add_edge(&s, &s, face_index);
    }
  });
}

void PlanarFaceBuilder::flush_holes() {
  for (PlanarFace& record : m_faces) {
    // Deleted faces get no holes back. Changes made to a record after this call do not reach its
    // face, so it belongs at the end.
    if (record.face == nullptr || m_mesh->is_face_id_deleted(record.face_id())) continue;
    record.flush_holes_into_face();
  }
}

}  // namespace KestGeometry
