/*
 * Measures the loops of a contact face in the plane of its pair, classifies them against the other
 * face, and rebuilds faces from a set of loops. Projection must come first, because the boxes,
 * profiles and inside tests all read the plane coordinates it writes. Rebuilding sorts loops into
 * outer ones and holes by corner direction, orders them by box area and gives each hole to the
 * smallest outer loop that contains it. Where a kept loop state is attached, it supplies measured
 * loops and shortcuts, and a checking mode compares some of these with the full computation and
 * aborts on a difference.
 */
#include "KestGeometry/src/BodyContact/ImprintRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "KestGeometry/src/BodyContact/LoopVertexIndex.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"

namespace KestGeometry {

namespace {

constexpr std::size_t kLoopCap = DequeFace::kLoopWalkCap;

KestMath::Vec2d planar(const DequeVertex& v) { return {v.u, v.v}; }

bool read_kept_loop_checks() {
  // When this variable is set it decides alone, and only the value 0 turns the checks off; the
  // testing variable counts only when this one is absent.
  if (const char* on = std::getenv("QUORLITEX_CHECK_KEPT_LOOPS")) return std::strcmp(on, "0") != 0;
  const char* testing = std::getenv("QUORLITEX_TESTING");
  return testing != nullptr && std::strcmp(testing, "1") == 0;
}

}  // namespace

bool checking_kept_loops() {
  // Read once, on the first call; later changes to the environment have no effect in this process.
  static const bool on = read_kept_loop_checks();
  return on;
}

void kept_loops_differ(const char* what) {
  std::fprintf(stderr, "kept loops differ from the full passes: %s\n", what);
  std::fflush(stderr);
  // Does not return, so callers need no path for going on after a difference.
  std::abort();
}

void TouchLog::add_everywhere() {
  const double inf = std::numeric_limits<double>::infinity();
  m_boxes.push_back({Vec3(-inf, -inf, -inf), Vec3(inf, inf, inf), -1});
}

// The lower x bound alone marks such a box, so an ordinary box must not have minus infinity there.
bool TouchLog::is_everywhere(const TouchedBox& b) { return std::isinf(b.low.x) && b.low.x < 0.0; }

// A profile without an outer loop answers 1, which is what a loop apart from the other face gets.
// Codes other than 0 and 1 are folded into 2.
int locate_in_profile(const DequeHalfedge& point_owner, const ImprintProfile& profile) {
  if (profile.outer == nullptr || point_owner.origin == nullptr) return 1;
  const int code =
      classify_point_in_region_2d(planar(*point_owner.origin), *profile.outer, profile.holes);
  if (code == 0) return 0;
  return code == 1 ? 1 : 2;
}

void ImprintLoop::classify(const ImprintProfile& profile) {
  // One vertex speaks for the whole loop, which holds only while the loop does not cross the
  // boundary of the profile.
  m_relation = m_first != nullptr ? locate_in_profile(*m_first, profile) : 1;
}

ImprintLoop::ImprintLoop(DequeHalfedge* first)
    : m_first(first), m_first_id(first != nullptr ? first->id : -1) {}

void ImprintLoop::set_first_halfedge(DequeHalfedge* h) {
  if (h == m_first) return;
  m_first = h;
  // The id is kept beside the pointer, so both have to change together.
  m_first_id = h != nullptr ? h->id : -1;
}

void ImprintLoop::project(const PairFrame& frame) {
  // The box is extended but not cleared, so projecting a loop again under another frame would
  // leave it covering both extents.
  walk_loop(m_first, kLoopCap, [&](DequeHalfedge& h) {
    if (h.origin == nullptr) return;
    const Vec3& p = h.origin->position;
    h.origin->u = Vec3::dot(p, frame.u);
    h.origin->v = Vec3::dot(p, frame.v);
    m_box.extend(h.origin->u, h.origin->v);
  });
}

ImprintFaceSide::ImprintFaceSide(DequeFace* face, int side_index)
    : m_face(face), m_side(side_index), m_outer(face->first) {}

int ImprintFaceSide::face_id() const { return m_face->id; }
DequeHalfedge* ImprintFaceSide::first_halfedge() const { return m_face->first; }
const std::vector<DequeHalfedge*>& ImprintFaceSide::face_inner_loops() const {
  return m_face->inner_loops;
}

// Indices from inner_loops_near refer to this list, whichever of the two stores it is.
const std::vector<ImprintLoop>& ImprintFaceSide::inner_loops() const {
  return m_state != nullptr ? m_state->loops() : m_inner;
}

std::vector<std::size_t> ImprintFaceSide::inner_loops_near(const PlanarBox& box,
                                                           double slack) const {
  if (m_state != nullptr) return m_state->near(box, slack);
  std::vector<std::size_t> near;
  for (std::size_t i = 0; i < m_inner.size(); ++i) {
    if (!m_inner[i].box().apart_from(box, slack)) near.push_back(i);
  }
  return near;
}

void ImprintFaceSide::project(const PairFrame& frame) {
  // The outer loop goes first because the kept state is handed its finished box.
  m_outer.project(frame);
  if (m_state != nullptr) {
    m_state->project_fresh(frame, m_outer.box());
    return;
  }
  // Each call appends a record per inner loop, so the records match the face's list index for
  // index only if a side is projected once.
  m_inner.reserve(m_inner.size() + m_face->inner_loops.size());
  for (DequeHalfedge* h : m_face->inner_loops) {
    m_inner.emplace_back(h);
    m_inner.back().project(frame);
  }
}

// Gathers the part of this face that matters for a point inside box: no outer loop when the face
// is apart from it, and otherwise only the holes whose boxes come near, since a hole apart from
// the box cannot contain the point.
ImprintProfile ImprintFaceSide::overlapping_profile(const PlanarBox& box) const {
  ImprintProfile profile;
  if (m_outer.box().apart_from(box)) return profile;
  profile.outer = m_face->first;
  if (m_state != nullptr) {
    const std::vector<ImprintLoop>& loops = m_state->loops();
    for (const std::size_t i : m_state->near(box, 0.0)) profile.holes.push_back(loops[i].first_halfedge());
    return profile;
  }
  for (const ImprintLoop& loop : m_inner) {
    if (!loop.box().apart_from(box)) profile.holes.push_back(loop.first_halfedge());
  }
  return profile;
}

// Reads the boxes and plane coordinates of both sides, so both must be projected first. Each loop
// is tested against a profile cut down to its own box.
void ImprintFaceSide::classify_loops(const ImprintFaceSide& other) {
  m_outer.classify(other.overlapping_profile(m_outer.box()));
  if (m_state != nullptr) {
    // A loop apart from the other face's outer box meets nothing there: it stays outside.
    std::vector<ImprintLoop>& loops = m_state->loops();
    for (const std::size_t i : m_state->near(other.outer_loop_box(), 0.0)) {
      loops[i].classify(other.overlapping_profile(loops[i].box()));
      m_state->note_classified(i);
    }
    return;
  }
  for (ImprintLoop& loop : m_inner) loop.classify(other.overlapping_profile(loop.box()));
}

// Takes over the current loop starts after the mesh has changed, pairing them by index. The boxes
// keep their earlier measurements, and face loops beyond the recorded ones are ignored.
void ImprintFaceSide::refresh_loops() {
  m_outer.set_first_halfedge(m_face->first);
  if (m_state != nullptr) {
    m_state->refresh_starts();
    return;
  }
  for (std::size_t i = 0; i < m_face->inner_loops.size() && i < m_inner.size(); ++i) {
    m_inner[i].set_first_halfedge(m_face->inner_loops[i]);
  }
}

// Looks for one real corner: a vertex whose position no other vertex of the loop repeats and where
// the direction changes by more than about 0.8 degrees. A square has a dot product of 0 at its
// first corner and stops there; a line walked out and back gives only 1 or -1 and counts as
// degenerate, as does an empty loop.
bool ImprintFaceSide::has_degenerate_outer_loop() const {
  bool degenerate = true;
  walk_loop(m_face->first, kLoopCap, [&](DequeHalfedge& h) {
    if (h.next == nullptr || h.next->origin == nullptr) return true;
    const DequeVertex* c = h.next->origin;
    bool doubled = false;
    // Origins of the other half-edges: from the one after h's next round to h.
    std::size_t steps = 0;
    for (DequeHalfedge* e = h.next->next; e != nullptr && steps < kLoopCap; e = e->next, ++steps) {
      if (e->origin != nullptr && (e->origin->position - c->position).length() < 0.00099999999) {
        doubled = true;
        break;
      }
      // The test comes after h has been compared, so every other origin is covered, while h.next,
      // the owner of c, is left out.
      if (e == &h) break;
    }
    if (doubled) return true;
    const Vec3 a = h.direction();
    const Vec3 b = h.next->direction();
    if (std::fabs(Vec3::dot(a, b)) < 0.9999) {
      degenerate = false;
      return false;
    }
    return true;
  });
  return degenerate;
}

// Boxes made without an id fall back to the half-edge itself, which must then still exist.
int LoopBox::halfedge_id() const { return m_id >= 0 ? m_id : m_halfedge->id; }

// Measures a loop and decides whether it is an outer loop (kind 1) or a hole. All half-edge ids of
// the loop go into seen, so that collect does not box the same loop again from another of its
// half-edges.
LoopBox LoopBox::from_loop(DequeHalfedge* h, int orientation_mode, std::set<int>& seen) {
  LoopBox box(h, h->id, 0.0);
  PlanarBox extent;
  DequeHalfedge* lowest = nullptr;
  DequeHalfedge* highest = nullptr;
  walk_loop(h, kLoopCap, [&](DequeHalfedge& e) {
    seen.insert(e.id);
    if (e.origin == nullptr) return;
    const double u = e.origin->u;
    const double v = e.origin->v;
    extent.extend(u, v);
    // Ties go to the smaller u here and to the larger u for the highest, so the vertex chosen is a
    // true corner even when an edge lies level.
    if (lowest == nullptr || v < lowest->origin->v ||
        (v == lowest->origin->v && u < lowest->origin->u)) {
      lowest = &e;
    }
    if (highest == nullptr || v > highest->origin->v ||
        (v == highest->origin->v && u > highest->origin->u)) {
      highest = &e;
    }
  });
  // The area of the bounding rectangle, not of the loop: a triangle 4 wide and 3 high gets 12.
  box.m_area = (extent.max_v - extent.min_v) * (extent.max_u - extent.min_u);
  // The loop cannot bend inward at an extreme point, so the turn there gives the direction of the
  // whole loop.
  double c = lowest != nullptr ? lowest->planar_corner_cross() : 0.0;
  // A nearly straight lowest corner says little, so the highest is asked too. With 0.002 at the
  // lowest and -0.5 at the highest, -0.5 is used. The negated test also sends a NaN this way.
  if (!(std::fabs(c) > 0.01) && highest != nullptr) {
    const double c2 = highest->planar_corner_cross();
    if (std::fabs(c2) > 0.01 || c2 > c) c = c2;
  }
  if (orientation_mode == 0) {
    // Modes 0 and 1 read the turn in opposite senses, and any other mode makes every loop an outer
    // one. A turn of exactly 0 gives an outer loop in all modes.
    box.m_kind = c >= 0.0 ? 1 : 0;
  } else if (orientation_mode == 1) {
    box.m_kind = c <= 0.0 ? 1 : 0;
  } else {
    box.m_kind = 1;
  }
  return box;
}

namespace {

// A stable sort by area that merges the runs already in order pairwise.
void merge_runs_pairwise(std::vector<LoopBox>& boxes) {
  // Starts of the runs in ascending area; merging neighbours keeps equal areas in order.
  std::vector<std::size_t> starts;
  // Areas 1, 4, 2, 3 give starts 0 and 2, and the end 4 is added after the loop as a closing
  // bound.
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (i == 0 || LoopBox::area_less(boxes[i], boxes[i - 1])) starts.push_back(i);
  }
  starts.push_back(boxes.size());
  while (starts.size() > 2) {
    std::vector<std::size_t> merged;
    merged.reserve(starts.size() / 2 + 2);
    std::size_t k = 0;
    // Starts 0, 2, 4, 7 merge the first two runs and become 0, 4, 7; the odd run and the closing
    // bound are carried over for the next round.
    for (; k + 2 < starts.size(); k += 2) {
      std::inplace_merge(boxes.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                         boxes.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]),
                         boxes.begin() + static_cast<std::ptrdiff_t>(starts[k + 2]),
                         LoopBoxAreaLess{});
      merged.push_back(starts[k]);
    }
    for (; k < starts.size(); ++k) merged.push_back(starts[k]);
    starts = std::move(merged);
  }
}

// The runs in ascending area of `boxes`, from the places where one may end: every place i
// with boxes[i] < boxes[i - 1] among them, and every NaN area. `at(k)` is the k-th place.
struct RunShape {
  // The longest run is the half-open range from best_from to best_to.
  std::size_t best_from = 0, best_to = 0, runs = 1;
  bool unordered = false;  // some area is NaN
};
template <class Place>
RunShape run_shape(const std::vector<LoopBox>& boxes, std::size_t places, Place&& at) {
  // Places must come in ascending order. For areas 5, 1, 2, 3, 0 the breaks are at 1 and 4, so the
  // longest run is 1 to 4 and there are 3 runs. The first of equally long runs is kept.
  const std::size_t n = boxes.size();
  RunShape r;
  std::size_t from = 0;
  for (std::size_t k = 0; k < places; ++k) {
    const std::size_t i = at(k);
    if (std::isnan(boxes[i].area())) r.unordered = true;
    // A noted place may turn out not to be a break, for instance beside a NaN area; it then ends
    // no run.
    if (i == 0 || !LoopBox::area_less(boxes[i], boxes[i - 1])) continue;
    if (i - from > r.best_to - r.best_from) {
      r.best_from = from;
      r.best_to = i;
    }
    from = i;
    ++r.runs;
  }
  // The last run has no break after it and is closed here.
  if (n - from > r.best_to - r.best_from) {
    r.best_from = from;
    r.best_to = n;
  }
  return r;
}

void merge_around_longest_run(std::vector<LoopBox>& boxes, const RunShape& shape);

}  // namespace

void LoopBoxSet::merge_runs(std::vector<LoopBox>& boxes) {
  if (boxes.size() < 2) return;
  // The longest run in ascending area, and whether any area is unordered (NaN): then only
  // the pairwise merge gives the order it always gave.
  merge_around_longest_run(boxes, run_shape(boxes, boxes.size(), [](std::size_t i) { return i; }));
}

// As merge_runs, but visits only the noted places, so breaks must include every descent and every
// NaN area or a run would be taken for longer than it is.
void LoopBoxSet::merge_noted_runs(std::vector<LoopBox>& boxes, std::vector<std::size_t>& breaks) {
  if (boxes.size() < 2) return;
  const RunShape shape = run_shape(boxes, breaks.size(), [&breaks](std::size_t k) { return breaks[k]; });
  merge_around_longest_run(boxes, shape);
  breaks.clear();
  if (!shape.unordered) return;
  // NaN areas stay: their places are noted again.
  double before = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    // True for a NaN area and for the box right after one, since a comparison with NaN is false.
    if (!(boxes[i].area() >= before)) breaks.push_back(i);
    before = boxes[i].area();
  }
}

namespace {

void merge_around_longest_run(std::vector<LoopBox>& boxes, const RunShape& shape) {
  const std::size_t n = boxes.size();
  const std::size_t best_from = shape.best_from, best_to = shape.best_to;
  const bool unordered = shape.unordered;
  if (shape.runs == 1) return;
  const std::size_t rest = n - (best_to - best_from);
  // With 800 boxes up to 116 may lie outside the longest run before the pairwise merge takes over.
  // NaN areas always go there, as the binary searches below need a run that is truly in order.
  if (unordered || rest > n / 8 + 16) {
    merge_runs_pairwise(boxes);
    return;
  }
  std::vector<LoopBox> as_pairwise;
  if (checking_kept_loops()) {
    as_pairwise = boxes;
    merge_runs_pairwise(as_pairwise);
  }
  // A few boxes around one long run: they are put in order by themselves and go into the
  // run, those before it ahead of its equal areas, those after it behind them.
  std::vector<std::size_t> others;
  others.reserve(rest);
  // Indices are listed in their original order, so the stable sort leaves boxes from before the
  // run ahead of equal ones from after it.
  for (std::size_t i = 0; i < best_from; ++i) others.push_back(i);
  for (std::size_t i = best_to; i < n; ++i) others.push_back(i);
  std::stable_sort(others.begin(), others.end(), [&boxes](std::size_t a, std::size_t b) {
    return LoopBox::area_less(boxes[a], boxes[b]);
  });
  // Swapped with boxes at the end, so the storage given up there is used again by the next call on
  // this thread.
  static thread_local std::vector<LoopBox> merged;
  merged.clear();
  merged.reserve(n);
  const auto run_end = boxes.begin() + static_cast<std::ptrdiff_t>(best_to);
  auto at = boxes.begin() + static_cast<std::ptrdiff_t>(best_from);
  for (const std::size_t k : others) {
    const LoopBox& box = boxes[k];
    // Keeps equal areas in their first order. For 3, then the run 2, 3, 3, 5, then 3, the leading
    // 3 goes in before the run's two and the trailing 3 behind them. As the others are sorted,
    // each search can start where the last one ended.
    const auto to = k < best_from ? std::lower_bound(at, run_end, box, LoopBoxAreaLess{})
                                  : std::upper_bound(at, run_end, box, LoopBoxAreaLess{});
    merged.insert(merged.end(), at, to);
    merged.push_back(box);
    at = to;
  }
  merged.insert(merged.end(), at, run_end);
  boxes.swap(merged);
  if (!as_pairwise.empty()) {
    for (std::size_t i = 0; i < n; ++i) {
      if (boxes[i].halfedge() != as_pairwise[i].halfedge() || boxes[i].area() != as_pairwise[i].area() ||
          boxes[i].kind() != as_pairwise[i].kind()) {
        kept_loops_differ("the boxes merged into their longest run");
      }
    }
  }
}

}  // namespace

void LoopBoxSet::insert_loops(const ImprintLoop* first, const ImprintLoop* last) {
  if (first == last) return;
  const std::size_t at = m_boxes.size();
  m_boxes.reserve(at + static_cast<std::size_t>(last - first));
  // In order as long as no box has a smaller area than the one before it.
  double before = m_boxes.empty() ? -std::numeric_limits<double>::infinity() : m_boxes.back().area();
  bool ordered = m_ordered;
  for (const ImprintLoop* loop = first; loop != last; ++loop) {
    const double area = loop->box().area();
    m_boxes.emplace_back(loop->first_halfedge(), loop->first_id(), area);
    if (!(area >= before)) {
      // Places count from the start of the whole set. Adding areas 4 and 7 to a set ending in 5 at
      // index 1 notes place 2 and marks the set as out of order; a NaN is noted as well but does
      // not by itself clear the mark.
      m_breaks.push_back(at + static_cast<std::size_t>(loop - first));
      if (area < before) ordered = false;
    }
    before = area;
  }
  m_ordered = ordered;
}

LoopSet::LoopSet(DequeMesh& mesh, DequeFace* face, int orientation_mode, int assignment_mode)
    : m_mesh(&mesh),
      m_face(face),
      m_orientation_mode(orientation_mode),
      m_assignment_mode(assignment_mode) {}

LoopSet::~LoopSet() {
  if (m_placer == nullptr) return;
  // Hands the box storage back for the next set, so the placer has to outlive this object.
  if (std::vector<LoopBox>* spare = m_placer->spare_boxes()) m_holes.hand_over(*spare);
}

void LoopSet::place_through(KeptFaceLoops& state) {
  m_placer = &state;
  if (std::vector<LoopBox>* spare = state.spare_boxes()) m_holes.move_into(*spare);
}

// Boxes each loop once, since seen takes in all its half-edges, and files it as outer loop or
// hole. Ids that no longer name a half-edge are skipped.
void LoopSet::collect(const std::set<int>& ids, std::set<int>& seen) {
  for (int id : ids) {
    if (seen.count(id) != 0) continue;
    DequeHalfedge* h = m_mesh->halfedge_at(id);
    if (h == nullptr) continue;
    LoopBox box = LoopBox::from_loop(h, m_orientation_mode, seen);
    if (box.kind() == 1) {
      m_outer.insert(box);
    } else {
      m_holes.insert(box);
    }
  }
}

bool LoopSet::give_loop(DequeHalfedge* h, DequeFace* face) {
  return m_assignment_mode != 0 ? m_mesh->assign_loop_to_face(h, face)
                                : m_mesh->reassign_loop_to_face(h, face);
}

void LoopSet::keep_face_holes(KeptFaceLoops& state, const PlanarBox& reach) {
  m_kept = &state;
  // Marks where the kept holes stand among the inserted ones, so this must be called after the
  // holes that precede them and before those that follow.
  m_kept_after = m_holes.size();
  m_reach = reach;
}

// Falls back to the full form: the kept holes are put into the set at the place they stood for,
// between the holes inserted before and after them, so that equal areas keep their order. The
// state is marked spoiled.
void LoopSet::list_kept_holes() {
  KeptFaceLoops& state = *m_kept;
  m_kept = nullptr;
  state.spoiled = true;
  // A copy, because m_holes is replaced at the end.
  const std::vector<LoopBox> inserted = m_holes.inserted();
  LoopBoxSet all;
  for (std::size_t k = 0; k < m_kept_after && k < inserted.size(); ++k) all.insert(inserted[k]);
  for (const ImprintLoop& loop : state.loops()) {
    all.insert(LoopBox(loop.first_halfedge(), loop.first_id(), loop.box().area()));
  }
  for (std::size_t k = m_kept_after; k < inserted.size(); ++k) all.insert(inserted[k]);
  m_holes = all;
}

// Adds only the new holes to a face whose kept holes are already in place. Returns -1 when this
// shortcut does not apply, with no loop assigned yet, 0 when a hole cannot be placed, and 1 on
// success.
int LoopSet::append_after_kept_holes() {
  KeptFaceLoops& state = *m_kept;
  if (m_face != state.face() || m_outer.size() != 1 || !state.sorted()) return -1;
  const LoopBox& outer = *m_outer.begin();
  if (outer.halfedge() != m_face->first || m_face->inner_loops.size() != state.loops().size()) {
    return -1;
  }
  // In area order a hole inserted before the kept ones follows them only when larger, one
  // inserted after them when not smaller.
  const std::vector<LoopBox>& inserted = m_holes.inserted();
  const double largest = state.largest_area();
  for (std::size_t k = 0; k < inserted.size(); ++k) {
    const double area = inserted[k].area();
    // With a largest kept area of 6, a hole of area 6 inserted before the kept ones would sort
    // ahead of them and refuses the shortcut, while one inserted after them is accepted. A NaN
    // area refuses too.
    if (k < m_kept_after ? !(area > largest) : !(area >= largest)) return -1;
  }
  if (!state.reachable_loops_unchanged(m_reach)) return -1;

  // As the general case with one face whose kept holes are placed already.
  DequeFace* face = m_face;
  face->first = m_mesh->halfedge_at(outer.halfedge()->id);
  give_loop(face->first, face);
  LoopVertexIndex& index = state.vertex_index();
  for (const LoopBox& hole : m_holes) {
    DequeHalfedge* hh = m_mesh->halfedge_at(hole.halfedge_id());
    if (face->first != nullptr && face->first == hh->twin) return 0;
    bool decided = false;
    bool inside = false;
    walk_loop(hh, kLoopCap, [&](DequeHalfedge& e) {
      if (e.origin == nullptr) return true;
      // A vertex shared with a loop already in the face says nothing about inside or outside, so
      // the first vertex not shared decides.
      if (index.has_vertex_at(e.origin->position)) return true;
      decided = true;
      inside = point_in_loop_2d(planar(*e.origin), *face->first);
      return false;
    });
    if (!decided || !inside) return 0;
    face->inner_loops.push_back(hh);
    give_loop(hh, face);
    // Keeps the state's list in step with the face's inner loops, whose equal sizes the check at
    // the top relies on.
    state.append(hh, hole.area());
  }
  return 1;
}

// Tries the cheap ways first, the append to kept holes and then the placer, before distributing
// every hole anew. False means a hole found no owner, a face could not be copied, or holes remain
// without an outer loop.
bool LoopSet::rebuild_faces() {
  if (m_kept != nullptr) {
    const int placed = append_after_kept_holes();
    if (placed >= 0) return placed == 1;
    list_kept_holes();
  }
  if (m_outer.empty()) {
    if (!m_holes.empty()) return false;
    // No loops are left at all, so the face itself goes.
    m_mesh->remove_face(m_face);
    return true;
  }
  if (m_placer != nullptr && m_outer.size() == 1 && m_placer->face() == m_face) {
    // The lone face: the kept loops place the holes that stand as they were placed.
    DequeHalfedge* first = m_mesh->halfedge_at(m_outer.begin()->halfedge()->id);
    // The placer applies only while the outer loop still begins where the face does.
    if (first != nullptr && first == m_face->first) {
      std::vector<DequeHalfedge*> own_holes;
      std::vector<DequeHalfedge*>* spare = m_placer->spare_starts();
      std::vector<DequeHalfedge*>& holes = spare != nullptr ? *spare : own_holes;
      holes.clear();
      holes.reserve(m_holes.size());
      // The boxes hold the hole starts, the half-edges their ids name (an id is a place in
      // the mesh): the starts, all over the mesh, are not visited.
      for (const LoopBox& hole : m_holes) holes.push_back(hole.halfedge());
      if (checking_kept_loops()) {
        for (const LoopBox& hole : m_holes) {
          if (m_mesh->halfedge_at(hole.halfedge_id()) != hole.halfedge()) {
            kept_loops_differ("a hole's half-edge is not the one its id names");
          }
        }
      }
      give_loop(first, m_face);
      const int placed = m_placer->place_holes(
          *m_face, holes, [this](DequeHalfedge* h, DequeFace* face) { return give_loop(h, face); });
      // Otherwise the general case below runs, which clears the inner loops and assigns everything
      // again.
      if (placed > 0) return true;
    }
  }
  std::vector<FaceArea> faces;
  for (auto it = m_outer.rbegin(); it != m_outer.rend(); ++it) {
    // The set is in ascending area, so walking it backwards lets the largest outer loop keep the
    // original face while the others get copies.
    DequeFace* face = it == m_outer.rbegin() ? m_face : m_mesh->copy_face(m_face->id);
    if (face == nullptr) return false;
    // The face, or a copy of it, may still carry the old holes, which are handed out afresh below.
    face->inner_loops.clear();
    face->first = m_mesh->halfedge_at(it->halfedge()->id);
    give_loop(face->first, face);
    faces.push_back({face, it->area()});
  }
  // Ascending order makes the first face that contains a hole the smallest one: with nested outer
  // loops of area 100 and 9, a hole inside both goes to the 9.
  std::stable_sort(faces.begin(), faces.end(),
                   [](const FaceArea& a, const FaceArea& b) { return a.area < b.area; });

  // Per face, the vertices of its loops so far (outer loop and the holes given to it),
  // made when the face is first asked.
  std::vector<std::optional<LoopVertexIndex>> indexes(faces.size());
  for (const LoopBox& hole : m_holes) {
    DequeHalfedge* hh = m_mesh->halfedge_at(hole.halfedge_id());
    DequeFace* owner = nullptr;
    std::size_t owner_slot = 0;
    for (std::size_t slot = 0; slot < faces.size(); ++slot) {
      DequeFace* face = faces[slot].face;
      // Here the hole is the other side of this face's own outer loop, so it cannot lie within it.
      if (face->first != nullptr && face->first == hh->twin) continue;
      std::optional<LoopVertexIndex>& index = indexes[slot];
      if (!index) {
        index.emplace();
        // A lone face takes every hole: room for them at about four corners each.
        if (faces.size() == 1) index->reserve(4 * m_holes.size() + 64);
        index->add_loop(face->first);
        for (DequeHalfedge* loop : face->inner_loops) index->add_loop(loop);
      }
      bool decided = false;
      bool inside = false;
      walk_loop(hh, kLoopCap, [&](DequeHalfedge& e) {
        if (e.origin == nullptr) return true;
        if (index->has_vertex_at(e.origin->position)) return true;
        decided = true;
        inside = point_in_loop_2d(planar(*e.origin), *face->first);
        return false;
      });
      // A hole whose vertices all coincide with the face's stays undecided and is offered to the
      // next larger face.
      if (decided && inside) {
        owner = face;
        owner_slot = slot;
        break;
      }
    }
    if (owner == nullptr) return false;
    owner->inner_loops.push_back(hh);
    give_loop(hh, owner);
    // Later holes may touch this one, and its vertices must then not decide for them. An index not
    // yet made would pick the hole up from inner_loops instead.
    if (indexes[owner_slot]) indexes[owner_slot]->add_loop(hh);
  }
  if (m_placer != nullptr && faces.size() == 1 && faces[0].face == m_placer->face()) m_placer->note_placed();
  return true;
}

}  // namespace KestGeometry
