/*
 * Keeps what has been worked out about the loops of one mesh face between imprints, so that later
 * calls process new loops only. Each loop is recorded step by step, and holds_for replays those
 * records against the mesh to decide whether the state still applies. Loops wait in m_fresh, with
 * bits in m_done marking the stages they have passed, until finish drops the completed ones.
 * Projected boxes go into a coarse grid that near searches. Changes the stored data cannot follow
 * set spoiled, after which holds_for refuses the state.
 */
#include "KestGeometry/src/BodyContact/FaceLoopState.h"

#include <algorithm>
#include <cmath>

#include "KestGeometry/src/BodyContact/LoopChecks.h"
#include "KestGeometry/src/BodyContact/LoopVertexIndex.h"
#include "KestGeometry/src/BodyContact/OuterLoopCache.h"
#include "KestGeometry/src/BodyContact/SeamStitching.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"

namespace KestGeometry {

namespace {

constexpr std::size_t kLoopCap = DequeFace::kLoopWalkCap;
// A loop box over more cells than this is kept aside and met by every query.
constexpr std::int64_t kWideCells = 16;
// A query over more cells than this scans the boxes instead.
constexpr std::int64_t kScanCells = 256;
// Below this distance from the plane no vertex is moved onto it (plane_deviation).
constexpr double kMoveLimit = 1e-5;

// Exact comparison on purpose: any moved coordinate counts as a change, and a NaN never equals
// itself, so a position holding one never matches its record.
bool same(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

// Copies the face's start half-edges, so later edits to the face show up as differences in
// holds_for. m_starts, m_records, m_loops and m_done run in parallel, sharing the index of
// face.inner_loops. m_vertices has to exist before the first record call, which adds positions to
// it.
FaceLoopState::FaceLoopState(DequeFace& face, const PairFrame& frame, DequeMesh& mesh)
    : m_face(&face),
      m_mesh(&mesh),
      m_frame(frame),
      m_outer_start(face.first),
      m_starts(face.inner_loops),
      m_vertices(std::make_unique<LoopVertexIndex>(LoopVertexIndex::Storage::Kept)) {
  m_vertices->reserve(4 * (m_starts.size() + 1) + 64);
  m_outer = record(face.first);
  m_records.reserve(m_starts.size());
  m_loops.reserve(m_starts.size());
  for (std::size_t i = 0; i < m_starts.size(); ++i) {
    m_records.push_back(record(m_starts[i]));
    m_loops.emplace_back(m_starts[i]);
    m_loops.back().set_relation(1);
    m_done.push_back(0);
    add_fresh(i);
  }
}

FaceLoopState::~FaceLoopState() = default;

// Appends the loop's steps to the shared m_steps and returns their range as indices, which stay
// valid when the vector reallocates. A walk that does not close, or a position that is not finite,
// clears m_recorded_sound, and grow_by_recorded then refuses to answer.
FaceLoopState::Record FaceLoopState::record(DequeHalfedge* h) {
  Record r;
  r.begin = static_cast<std::uint32_t>(m_steps.size());
  const WalkEnd end = walk_loop(h, kLoopCap, [&](DequeHalfedge& e) {
    Step s;
    s.h = &e;
    s.next = e.next;
    s.origin = e.origin;
    if (e.origin != nullptr) {
      s.position = e.origin->position;
      m_vertices->add_position(s.position);
      const Vec3& p = s.position;
      if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) {
        grow_box(p, m_recorded_low, m_recorded_high, m_recorded_any);
      } else {
        m_recorded_sound = false;
      }
    }
    m_steps.push_back(s);
  });
  if (end != WalkEnd::Closed) m_recorded_sound = false;
  r.count = static_cast<std::uint32_t>(m_steps.size() - r.begin);
  return r;
}

// Leaves low, high and any untouched when it returns false. The two opposite corners are enough to
// carry over the whole recorded box.
bool FaceLoopState::grow_by_recorded(Vec3& low, Vec3& high, bool& any) const {
  if (!m_recorded_sound) return false;
  if (m_recorded_any) {
    grow_box(m_recorded_low, low, high, any);
    grow_box(m_recorded_high, low, high, any);
  }
  return true;
}

// Replays the walk and demands the same half-edges, links, origins and positions, with nothing
// deleted. A longer loop fails at k >= r.count, a shorter one at the final k == r.count.
bool FaceLoopState::matches(const Record& r, const DequeHalfedge* start) const {
  std::uint32_t k = 0;
  bool same_steps = true;
  const WalkEnd end = walk_loop(start, kLoopCap, [&](const DequeHalfedge& e) {
    if (k >= r.count) {
      same_steps = false;
      return false;
    }
    const Step& s = m_steps[r.begin + k++];
    same_steps = s.h == &e && s.next == e.next && s.origin == e.origin &&
                 !m_mesh->is_halfedge_deleted(&e) &&
                 (e.origin == nullptr ||
                  (same(s.position, e.origin->position) && !m_mesh->is_vertex_id_deleted(e.origin->id)));
    return same_steps;
  });
  return same_steps && end == WalkEnd::Closed && k == r.count;
}

// Runs the cheap identity tests before walking loops. Only the outer, fresh and touched loops are
// replayed; the others are compared by start half-edge alone, so finish must list in m_touched
// whichever loops the last imprint could have reached.
bool FaceLoopState::holds_for(const DequeFace& face, const PairFrame& frame) const {
  if (spoiled || m_face != &face || face.first != m_outer_start || m_mesh->is_face_id_deleted(face.id))
    return false;
  if (!same(frame.u, m_frame.u) || !same(frame.v, m_frame.v) || !same(frame.w, m_frame.w)) return false;
  if (face.inner_loops != m_starts) return false;
  if (!matches(m_outer, m_outer_start)) return false;
  for (const std::uint32_t i : m_fresh) {
    if (!matches(m_records[i], m_starts[i])) return false;
  }
  for (const std::uint32_t i : m_touched) {
    if (!matches(m_records[i], m_starts[i])) return false;
  }
  return true;
}

// Hands the loops the start half-edges that repair may have replaced in the face.
void FaceLoopState::refresh_starts() {
  for (const std::uint32_t i : m_fresh) m_loops[i].set_first_halfedge(m_face->inner_loops[i]);
}

// Aims at about as many square cells as there are loops, counted along the longer side. With 64
// loops in a 32 by 8 box the size is 32 / 8 = 4, giving nu = 9 and nv = 3; the extra one takes
// coordinates on the upper border.
void FaceLoopState::lay_box_grid(const PlanarBox& outer) {
  m_grid = BoxGrid{};
  m_grid.laid = true;
  const double eu = outer.max_u - outer.min_u;
  const double ev = outer.max_v - outer.min_v;
  const double cells = std::max(1.0, std::sqrt(static_cast<double>(m_loops.size())));
  const double size = std::max(eu, ev) / cells;
  if (!(size > 0.0) || !std::isfinite(size) || !std::isfinite(outer.min_u) ||
      !std::isfinite(outer.min_v)) {
    m_grid.nu = 0;  // every box kept aside
    return;
  }
  m_grid.u0 = outer.min_u;
  m_grid.v0 = outer.min_v;
  m_grid.inv = 1.0 / size;
  m_grid.nu = std::clamp<std::int64_t>(static_cast<std::int64_t>(eu * m_grid.inv) + 1, 1, 4096);
  m_grid.nv = std::clamp<std::int64_t>(static_cast<std::int64_t>(ev * m_grid.inv) + 1, 1, 4096);
  m_grid.cells.assign(static_cast<std::size_t>(m_grid.nu * m_grid.nv), {});
}

void FaceLoopState::file_box(std::size_t i) {
  const PlanarBox& b = m_loops[i].box();
  const auto id = static_cast<std::uint32_t>(i);
  if (m_grid.nu == 0 || !std::isfinite(b.min_u) || !std::isfinite(b.min_v) ||
      !std::isfinite(b.max_u) || !std::isfinite(b.max_v) || b.min_u > b.max_u || b.min_v > b.max_v) {
    m_grid.wide.push_back(id);
    return;
  }
  // Clamps outlying coordinates to the border cells, and NaN to 0. The bound is tested while c is
  // still a double, as casting a huge value would be undefined. The lambda in near must map the
  // same way, or a query could miss a box filed here.
  auto cell = [&](double x, double x0, std::int64_t n) {
    const double c = std::floor((x - x0) * m_grid.inv);
    if (!(c > 0.0)) return std::int64_t{0};
    return c >= static_cast<double>(n - 1) ? n - 1 : static_cast<std::int64_t>(c);
  };
  const std::int64_t u0 = cell(b.min_u, m_grid.u0, m_grid.nu), u1 = cell(b.max_u, m_grid.u0, m_grid.nu);
  const std::int64_t v0 = cell(b.min_v, m_grid.v0, m_grid.nv), v1 = cell(b.max_v, m_grid.v0, m_grid.nv);
  // A box over 4 by 4 cells is still filed; 4 by 5 makes 20 and goes to wide.
  if ((u1 - u0 + 1) * (v1 - v0 + 1) > kWideCells) {
    m_grid.wide.push_back(id);
    return;
  }
  for (std::int64_t u = u0; u <= u1; ++u) {
    for (std::int64_t v = v0; v <= v1; ++v) m_grid.cells[static_cast<std::size_t>(u * m_grid.nv + v)].push_back(id);
  }
}

// The grid is laid once, from the first outer box, and boxes filed later are clamped into it.
// Until a loop has passed through here, near does not return it.
void FaceLoopState::project_fresh(const PairFrame& frame, const PlanarBox& outer_box) {
  if (!m_grid.laid) lay_box_grid(outer_box);
  for (const std::uint32_t i : m_fresh) {
    if ((m_done[i] & kProjected) != 0) continue;
    m_loops[i] = ImprintLoop(m_starts[i]);
    m_loops[i].project(frame);
    m_loops[i].set_relation(1);
    m_done[i] |= kProjected;
    file_box(i);
    const double area = m_loops[i].box().area();
    // Compares with both neighbours because loops need not be projected in index order; a pair is
    // checked when its second member gets its area. m_sorted is only ever cleared here.
    if (i > 0 && (m_done[i - 1] & kProjected) != 0 && m_loops[i - 1].box().area() > area) m_sorted = false;
    if (i + 1 < m_loops.size() && (m_done[i + 1] & kProjected) != 0 &&
        area > m_loops[i + 1].box().area()) {
      m_sorted = false;
    }
    // A NaN area orders nowhere.
    if (!(area == area)) m_sorted = false;
    m_largest_area = std::max(m_largest_area, area);
  }
}

// Undoes just the loops listed in m_classified, so the cost follows the last classification and
// not the number of loops. A relation set without an entry there would survive.
void FaceLoopState::reset_relations() {
  for (const std::uint32_t i : m_classified) m_loops[i].set_relation(1);
  m_classified.clear();
}

// Returns the indices of projected loops whose boxes are not apart from box by slack, in ascending
// order and without duplicates, whether by scan or by grid. Although const, the grid path writes
// m_seen and m_seen_stamp, so one state must not be queried from two threads at once.
std::vector<std::size_t> FaceLoopState::near(const PlanarBox& box, double slack) const {
  std::vector<std::size_t> out;
  auto test = [&](std::uint32_t i) {
    if ((m_done[i] & kProjected) != 0 && !m_loops[i].box().apart_from(box, slack)) out.push_back(i);
  };
  const double lo_u = box.min_u - slack, hi_u = box.max_u + slack;
  const double lo_v = box.min_v - slack, hi_v = box.max_v + slack;
  bool scan = !m_grid.laid || m_grid.nu == 0 || !std::isfinite(lo_u) || !std::isfinite(hi_u) ||
              !std::isfinite(lo_v) || !std::isfinite(hi_v) || lo_u > hi_u || lo_v > hi_v;
  std::int64_t u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  if (!scan) {
    auto cell = [&](double x, double x0, std::int64_t n) {
      const double c = std::floor((x - x0) * m_grid.inv);
      if (!(c > 0.0)) return std::int64_t{0};
      return c >= static_cast<double>(n - 1) ? n - 1 : static_cast<std::int64_t>(c);
    };
    u0 = cell(lo_u, m_grid.u0, m_grid.nu);
    u1 = cell(hi_u, m_grid.u0, m_grid.nu);
    v0 = cell(lo_v, m_grid.v0, m_grid.nv);
    v1 = cell(hi_v, m_grid.v0, m_grid.nv);
    // 16 by 16 cells make 256 and still use the grid; 17 by 16 make 272 and scan.
    scan = (u1 - u0 + 1) * (v1 - v0 + 1) > kScanCells;
  }
  if (scan) {
    for (std::uint32_t i = 0; i < m_loops.size(); ++i) test(i);
    return out;
  }
  if (m_seen.size() < m_loops.size()) m_seen.resize(m_loops.size(), 0);
  // A new stamp empties the seen set without touching the array. When the counter wraps to 0 the
  // old marks could match again, so they are wiped and counting restarts at 1.
  if (++m_seen_stamp == 0) {
    std::fill(m_seen.begin(), m_seen.end(), 0);
    m_seen_stamp = 1;
  }
  auto visit = [&](std::uint32_t i) {
    if (m_seen[i] == m_seen_stamp) return;
    m_seen[i] = m_seen_stamp;
    test(i);
  };
  for (std::int64_t u = u0; u <= u1; ++u) {
    for (std::int64_t v = v0; v <= v1; ++v) {
      for (const std::uint32_t i : m_grid.cells[static_cast<std::size_t>(u * m_grid.nv + v)]) visit(i);
    }
  }
  for (const std::uint32_t i : m_grid.wide) visit(i);
  std::sort(out.begin(), out.end());
  return out;
}

// Enters loops one by one into a kept grid and reports the first that crosses what is already
// there. On later calls with exactly the same rectangle only fresh loops are entered.
bool FaceLoopState::loops_cross(const PlanarBox& b) {
  const KestMath::Vec2d low{b.min_u - 0.1, b.min_v - 0.1};
  const KestMath::Vec2d high{b.max_u + 0.1, b.max_v + 0.1};
  auto enter_loop = [&](DequeHalfedge* h0) { return loop_crosses_entered(h0, m_crossings); };
  if (m_crossings_laid && !(m_low.x == low.x && m_low.y == low.y && m_high.x == high.x &&
                            m_high.y == high.y)) {
    // Another rectangle: every loop tested afresh, and nothing kept.
    spoiled = true;
    Profile2D grid;
    if (!init_uniform_grid_2d(grid, low, high, 0.01)) return false;
    // enter_loop works on m_crossings, so the new grid must be in place before the first loop is
    // entered.
    m_crossings = std::move(grid);
    if (enter_loop(m_face->first)) return true;
    for (DequeHalfedge* h : m_face->inner_loops) {
      if (enter_loop(h)) return true;
    }
    return false;
  }
  if (!m_crossings_laid) {
    if (!init_uniform_grid_2d(m_crossings, low, high, 0.01)) return false;
    m_crossings_laid = true;
    m_low = low;
    m_high = high;
    if (enter_loop(m_face->first)) {
      spoiled = true;
      return true;
    }
  }
  for (const std::uint32_t i : m_fresh) {
    if ((m_done[i] & kEntered) != 0) continue;
    m_done[i] |= kEntered;
    if (enter_loop(m_face->inner_loops[i])) {
      spoiled = true;
      return true;
    }
  }
  return false;
}

// Cleans the outer loop on each call but an inner loop only once. Returns false if a loop cannot
// be cleaned or an inner one has no live half-edge left; an outer loop without one removes the
// whole face and still returns true.
bool FaceLoopState::repair(DequeMesh& mesh) {
  DequeFace& face = *m_face;
  if (face.is_triangle()) return true;
  if (!mesh.remove_loop_reversals(face.first)) return false;
  DequeHalfedge* first = first_live_halfedge(face.first, mesh);
  if (first == nullptr) {
    spoiled = true;
    mesh.remove_face_only(&face);
    return true;
  }
  // m_outer_start keeps the old half-edge, so a new start would no longer agree with it.
  if (first != face.first) spoiled = true;
  face.first = first;
  for (const std::uint32_t i : m_fresh) {
    if ((m_done[i] & kRepaired) != 0) continue;
    DequeHalfedge*& inner = face.inner_loops[i];
    if (!mesh.remove_loop_reversals(inner)) return false;
    DequeHalfedge* live = first_live_halfedge(inner, mesh);
    if (live == nullptr) return false;
    // inner refers into face.inner_loops, and m_starts has to follow, since holds_for compares the
    // two lists.
    inner = live;
    m_starts[i] = live;
    m_done[i] |= kRepaired;
  }
  return true;
}

// Returns nullopt when the stored distances cannot vouch for this plane, -1 when a loop does not
// close, and otherwise the largest deviation among the outer loop and the inner loops measured in
// this call. Inner loops measured earlier do not count towards it.
std::optional<double> FaceLoopState::plane_deviation(DequeMesh& mesh,
                                                     const AnalyticalSurfaceData& plane) {
  if (plane.type != Plane) return std::nullopt;
  if (!m_plane_set) {
    m_plane_set = true;
    m_plane_origin = plane.origin;
    m_measured_deviation = 0.0;
  }
  const double shift = std::fabs(Vec3::dot(m_plane_origin - plane.origin, plane.axis));
  const double scale = 1.0 + m_plane_origin.length() + plane.origin.length();
  // Earlier vertices lie within the stored deviation plus shift of the new plane, provided the
  // axis is unchanged. With both origins at length 1, 1e-6 + 2e-6 + 3e-9 is below 5e-6 and work
  // goes on; a stored 4e-6 gives 6.003e-6 and nullopt. The negated test also turns NaN away.
  if (!(m_measured_deviation + shift + 1e-9 * scale < 0.5 * kMoveLimit)) return std::nullopt;
  double largest = 0.0;
  bool moved = false;
  auto measure = [&](DequeHalfedge& h, bool keep) {
    if (h.origin == nullptr) return;
    const double d = measure_plane_deviation(h, mesh, plane, &moved);
    if (d > largest) largest = d;
    if (keep) {
      // Read only after measure_plane_deviation, which may have moved the vertex.
      const Vec3 p = h.origin->position;
      m_measured_deviation =
          std::max(m_measured_deviation, std::fabs(Vec3::dot(p - m_plane_origin, plane.axis)));
    }
  };
  if (walk_loop(m_face->first, kLoopCap, [&](DequeHalfedge& h) { measure(h, false); }) !=
      WalkEnd::Closed) {
    spoiled = true;
    return -1.0;
  }
  for (const std::uint32_t i : m_fresh) {
    if ((m_done[i] & kMeasured) != 0) continue;
    m_done[i] |= kMeasured;
    if (walk_loop(m_face->inner_loops[i], kLoopCap, [&](DequeHalfedge& h) { measure(h, true); }) !=
        WalkEnd::Closed) {
      spoiled = true;
      return -1.0;
    }
  }
  // A moved vertex no longer has the position held in m_steps.
  if (moved || !std::isfinite(m_measured_deviation)) spoiled = true;
  return largest;
}

// Replays only the loops that box can reach within kTouchReach, plus the outer and fresh ones.
// Fresh loops need their own pass because near skips those not yet projected.
bool FaceLoopState::reachable_loops_unchanged(const PlanarBox& box) const {
  if (!matches(m_outer, m_face->first)) return false;
  for (const std::uint32_t i : m_fresh) {
    if (!matches(m_records[i], m_face->inner_loops[i])) return false;
  }
  for (const std::size_t i : near(box, kTouchReach)) {
    if (!matches(m_records[i], m_face->inner_loops[i])) return false;
  }
  return true;
}

// Grows all the parallel arrays together under index i, taken before the first push. The face
// itself is not changed here, yet holds_for later expects its inner_loops to list the same
// half-edges in the same order.
void FaceLoopState::append(DequeHalfedge* h, double area) {
  const std::size_t i = m_starts.size();
  m_starts.push_back(h);
  m_records.push_back(record(h));
  m_loops.emplace_back(h);
  m_loops.back().set_relation(1);
  m_done.push_back(0);
  m_largest_area = std::max(m_largest_area, area);
  add_fresh(i);
  appended = true;
}

// A loop lacking any stage stays fresh, in its old order, so the next call resumes with the stages
// it still misses.
void FaceLoopState::keep_unfinished() {
  std::vector<std::uint32_t> kept;
  for (const std::uint32_t i : m_fresh) {
    if (m_done[i] != kAll) kept.push_back(i);
  }
  m_fresh.swap(kept);
}

// Closes one imprint. Loops near other_box become the touched set that the next holds_for replays,
// while unfinished ones are covered by m_fresh. Clearing m_touched first drops the previous
// imprint's set.
void FaceLoopState::finish(const PlanarBox& other_box, std::uint64_t call) {
  keep_unfinished();
  m_touched.clear();
  for (const std::size_t i : near(other_box, kTouchReach)) m_touched.push_back(static_cast<std::uint32_t>(i));
  serial = call;
  appended = false;
  ++imprints;
}

}  // namespace KestGeometry
