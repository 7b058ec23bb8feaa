#include "KestGeometry/src/BodyContact/SyncedFaceLoops.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "KestGeometry/src/BodyContact/LoopChecks.h"
#include "KestGeometry/src/BodyContact/LoopVertexIndex.h"
#include "KestGeometry/src/BodyContact/SeamStitching.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"

namespace KestGeometry {

namespace {

constexpr std::size_t kLoopCap = DequeFace::kLoopWalkCap;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// How many loops ahead a pass over the face's loops fetches the next slot and start.
constexpr std::size_t kFetchAhead = 16;

// Fetches the cache line of a slot that the passes over the face's loops read.
template <class Slot>
void fetch_slot(const Slot& slot) {
  __builtin_prefetch(&slot);
}
// A loop box over more cells than this is kept aside and met by every query.
constexpr std::int64_t kWideCells = 16;
// A query over more cells than this scans the boxes instead.
constexpr std::int64_t kScanCells = 256;
// Below this distance from the plane no vertex is moved onto it (plane_deviation).
constexpr double kMoveLimit = 1e-5;
// Room around a logged box for the snapping, the moves onto the plane and the reach of an
// imprint beyond the other face's outer box, all well below it.
constexpr double kTouchSlack = 0.1;

bool same(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool same_box(const PlanarBox& a, const PlanarBox& b) {
  return a.min_u == b.min_u && a.min_v == b.min_v && a.max_u == b.max_u && a.max_v == b.max_v;
}

// The end the crossing grid reads: the twin's origin, else the next's origin.
const DequeVertex* grid_end(const DequeHalfedge& h) {
  if (h.twin != nullptr && h.twin->origin != nullptr) return h.twin->origin;
  if (h.next != nullptr && h.next->origin != nullptr) return h.next->origin;
  return nullptr;
}

}  // namespace

SyncedFaceLoops::SyncedFaceLoops(DequeFace& face, DequeMesh& mesh) : m_face(&face), m_mesh(&mesh) {}

SyncedFaceLoops::~SyncedFaceLoops() = default;

LoopVertexIndex& SyncedFaceLoops::vertex_index() {
  if (!m_unused_index) m_unused_index = std::make_unique<LoopVertexIndex>(LoopVertexIndex::Storage::Kept);
  return *m_unused_index;
}

namespace {

bool finite_position(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

void grow(Vec3& low, Vec3& high, const Vec3& p) {
  low = Vec3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
  high = Vec3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
}

bool boxes_meet(const Vec3& alo, const Vec3& ahi, const Vec3& blo, const Vec3& bhi, double slack) {
  return alo.x <= bhi.x + slack && blo.x <= ahi.x + slack && alo.y <= bhi.y + slack &&
         blo.y <= ahi.y + slack && alo.z <= bhi.z + slack && blo.z <= ahi.z + slack;
}

double largest_coordinate(const Vec3& p) { return std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}); }

}  // namespace

bool SyncedFaceLoops::record(Slot& slot, Record& rec, DequeHalfedge* start) {
  rec.steps.clear();
  slot.start = start;
  slot.walk_next = false;
  const WalkEnd end = walk_loop(start, kLoopCap, [&](DequeHalfedge& e) {
    Step s;
    s.h = &e;
    s.next = e.next;
    s.origin = e.origin;
    s.end = grid_end(e);
    s.face = e.face;
    if (e.origin != nullptr) s.position = e.origin->position;
    if (s.end != nullptr) s.end_position = s.end->position;
    rec.steps.push_back(s);
  });
  // The space box, and whether it holds every point an edit of the loop can be made at.
  slot.odd = rec.steps.empty();
  bool any = false;
  for (std::size_t k = 0; k < rec.steps.size(); ++k) {
    const Step& st = rec.steps[k];
    const Step& after = rec.steps[(k + 1) % rec.steps.size()];
    if (st.origin == nullptr || st.end == nullptr || !finite_position(st.position) ||
        !same(st.end_position, after.position)) {
      slot.odd = true;
    }
    if (st.origin == nullptr || !finite_position(st.position)) continue;
    if (!any) {
      rec.low = st.position;
      rec.high = st.position;
      any = true;
    }
    grow(rec.low, rec.high, st.position);
    if (st.end != nullptr && finite_position(st.end_position)) grow(rec.low, rec.high, st.end_position);
  }
  if (any) {
    if (!m_space_set) {
      m_space_low = rec.low;
      m_space_high = rec.high;
      m_space_set = true;
    }
    grow(m_space_low, m_space_high, rec.low);
    grow(m_space_low, m_space_high, rec.high);
  }
  return end == WalkEnd::Closed;
}

bool SyncedFaceLoops::matches_and_project(const Record& rec, const DequeHalfedge* start,
                                          bool project) const {
  if (start == nullptr || rec.steps.empty()) return false;
  const Vec3 fu = m_frame.u;
  const Vec3 fv = m_frame.v;
  std::size_t k = 0;
  bool same_steps = true;
  // The walk reads the half-edges only; the vertices' planar coordinates are written.
  auto* first = const_cast<DequeHalfedge*>(start);
  const WalkEnd end = walk_loop(first, kLoopCap, [&](DequeHalfedge& e) {
    if (k >= rec.steps.size()) {
      same_steps = false;
      return false;
    }
    const Step& s = rec.steps[k++];
    const DequeVertex* e_end = grid_end(e);
    if (s.h != &e || s.next != e.next || s.origin != e.origin || s.end != e_end || s.face != e.face) {
      same_steps = false;
      return false;
    }
    if (e.origin != nullptr) {
      const Vec3& p = e.origin->position;
      if (!same(p, s.position)) {
        same_steps = false;
        return false;
      }
      if (project) {
        e.origin->u = Vec3::dot(p, fu);
        e.origin->v = Vec3::dot(p, fv);
      }
    }
    if (e_end != nullptr && !same(e_end->position, s.end_position)) {
      same_steps = false;
      return false;
    }
    return true;
  });
  return same_steps && end == WalkEnd::Closed && k == rec.steps.size();
}

std::uint32_t SyncedFaceLoops::new_slot() {
  if (!m_free.empty()) {
    const std::uint32_t s = m_free.back();
    m_free.pop_back();
    return s;
  }
  m_slots.emplace_back();
  m_records.emplace_back();
  return static_cast<std::uint32_t>(m_slots.size() - 1);
}

void SyncedFaceLoops::take_out_entered(Slot& slot, Record& rec) {
  if (m_crossings_laid) {
    for (const Entered& e : rec.entered) m_crossings.remove_entered_edge(e.id, e.start, e.end);
  }
  rec.entered.clear();
  slot.done = static_cast<std::uint8_t>(slot.done & ~kEntered);
}

void SyncedFaceLoops::retire(std::uint32_t s, const PlanarBox& box) {
  Slot& slot = m_slots[s];
  Record& rec = m_records[s];
  take_out_entered(slot, rec);
  unfile_box(s, box);
  remove_positions(rec, s);
  const auto at = m_by_start.find(slot.start);
  if (at != m_by_start.end() && at->second == s) m_by_start.erase(at);
  slot = Slot{};
  rec.steps.clear();
  rec.entered.clear();
  rec.low = Vec3();
  rec.high = Vec3();
  m_free.push_back(s);
}

void SyncedFaceLoops::start_afresh(const PairFrame& frame, const PlanarBox& outer_box) {
  m_started = true;
  m_frame = frame;
  m_outer_box = outer_box;
  m_slots.clear();
  m_records.clear();
  m_free.clear();
  m_pending.clear();
  m_undone_everywhere = 0;
  m_order.clear();
  m_loops.clear();
  m_by_start.clear();
  m_seen.clear();
  m_crossings_laid = false;
  m_crossings.destroy();
  m_plane_set = false;
  m_measured_deviation = 0.0;
  m_positions.clear();
  m_shared = 0;
  m_placed = false;
  m_outer_placed = false;
  m_outer = Slot{};
  m_outer_record = Record{};
  ++m_outer_generation;
  m_space_set = false;
  m_walk_all_next = false;
  m_log_read = m_log != nullptr ? m_log->boxes().size() : 0;
  record(m_outer, m_outer_record, m_face->first);
  add_positions(m_outer_record, kOuterOwner);
  lay_box_grid(outer_box, m_face->inner_loops.size());
}

void SyncedFaceLoops::project_fresh(const PairFrame& frame, const PlanarBox& outer_box) {
  m_last = Sync{};
  const bool placed = m_placed;
  m_placed = false;
  bool outer_same = true;
  const bool same_frame =
      m_started && same(frame.u, m_frame.u) && same(frame.v, m_frame.v) && same(frame.w, m_frame.w);
  if (!same_frame || !same_box(outer_box, m_outer_box)) {
    start_afresh(frame, outer_box);
    m_last.afresh = true;
    outer_same = false;
  } else if (!matches_and_project(m_outer_record, m_face->first)) {
    // The side projected the outer loop already.
    take_out_entered(m_outer, m_outer_record);
    m_outer.done = 0;
    remove_positions(m_outer_record, kOuterOwner);
    ++m_outer_generation;
    record(m_outer, m_outer_record, m_face->first);
    add_positions(m_outer_record, kOuterOwner);
    outer_same = false;
  }
  // Holes placed since, and standing as then, lie in the outer loop as it stands.
  if (!outer_same) {
    m_outer_placed = false;
  } else if (placed) {
    m_outer_placed = true;
  }
  const std::uint64_t stamp = ++m_stamp;
  // Without a box logged over it since, a loop stands as recorded, its planar coordinates
  // as this frame wrote them.
  const bool localised = !m_last.afresh && mark_touched(stamp);
  log_own(m_outer, m_outer_record);
  const std::vector<DequeHalfedge*>& starts = m_face->inner_loops;
  // The vectors of the previous bringing up to date are filled again in place of new ones.
  std::vector<std::uint32_t> order = std::move(m_spare_order);
  std::vector<ImprintLoop> loops = std::move(m_spare_loops);
  // Every place gets its slot and its loop below: what the vectors held before is written over.
  order.resize(starts.size(), kNone);
  loops.resize(starts.size(), ImprintLoop(nullptr));
  // Where the previous order goes on: after a hole came or went before it, the loops stand
  // one place further on or back.
  std::size_t next = 0;
  // The loop reads the vectors through pointers taken here: its writes of flags would make
  // every vector be read again otherwise. Only a new slot moves the slots.
  const std::size_t count = starts.size();
  DequeHalfedge* const* const start_at = starts.data();
  const std::uint32_t* const old_order = m_order.data();
  const std::size_t old_count = m_order.size();
  const ImprintLoop* const old_loops = m_loops.data();
  ImprintLoop* const new_loops = loops.data();
  std::uint32_t* const new_order = order.data();
  Slot* slots = m_slots.data();
  const bool outer_placed = m_outer_placed;
  std::size_t kept = 0;
  // The runs of old places passed over, ascending: between the furthest place found so far
  // and a place found further on. Every place outside them and before the furthest one was
  // found, so the recorded loops not found lie in them or after the furthest.
  std::vector<std::pair<std::size_t, std::size_t>>& passed = m_passed;
  passed.clear();
  std::size_t expect = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kFetchAhead < old_count) fetch_slot(slots[old_order[i + kFetchAhead]]);
    DequeHalfedge* h = start_at[i];
    std::uint32_t s = kNone;
    // Mostly the loop stands where it stood, or after the one found before it; else it is
    // looked up by its start. A slot owning its start is the one the look-up names.
    std::uint32_t known = kNone;
    if (i < old_count && slots[old_order[i]].start == h) {
      known = old_order[i];
    } else if (next < old_count && slots[old_order[next]].start == h && slots[old_order[next]].owns_start) {
      known = old_order[next];
    } else if (const auto at = m_by_start.find(h); at != m_by_start.end()) {
      known = at->second;
    }
    if (known != kNone) {
      Slot& slot = slots[known];
      next = static_cast<std::size_t>(slot.index) + 1;
      const bool standing = localised && slot.touched != stamp && !slot.odd && !slot.walk_next;
      // A loop standing as recorded has no deleted half-edge: deleting one is an edit.
      if (slot.live && slot.stamp != stamp &&
          (standing ||
           (!m_mesh->is_halfedge_deleted(h) && matches_and_project(m_records[known], h)))) {
        if (!standing) {
          ++m_last.walked;
          slot.walk_next = false;
          slot.twin_checked = 0;
          log_own(slot, m_records[known]);
        }
        s = known;
        // The loop of `kept_slot` taken over as loop `at`.
        const auto take_over = [&](Slot& kept_slot, std::size_t at) {
          // Holes placed before stand placed while the outer loop stands as then.
          kept_slot.placed = outer_placed && (placed || kept_slot.placed);
          const std::size_t was = kept_slot.index;
          if (was >= expect) {
            if (was > expect) passed.emplace_back(expect, was);
            expect = was + 1;
          }
          new_loops[at] = old_loops[was];
          new_loops[at].set_relation(1);
          kept_slot.index = static_cast<std::uint32_t>(at);
          ++kept;
        };
        take_over(slot, i);
        if (localised) {
          // The loops after it mostly stand as recorded, one after the other as before: they
          // are taken over in a run, found as the look-ups above find them.
          slot.stamp = stamp;
          new_order[i] = s;
          while (i + 1 < count && next < old_count) {
            const std::size_t j = i + 1;
            if (j + kFetchAhead < old_count) fetch_slot(slots[old_order[j + kFetchAhead]]);
            DequeHalfedge* const hj = start_at[j];
            std::uint32_t t = kNone;
            if (j < old_count && slots[old_order[j]].start == hj) {
              t = old_order[j];
            } else if (slots[old_order[next]].start == hj && slots[old_order[next]].owns_start) {
              t = old_order[next];
            } else {
              break;
            }
            Slot& run = slots[t];
            if (!run.live || run.stamp == stamp || run.touched == stamp || run.odd || run.walk_next) break;
            next = static_cast<std::size_t>(run.index) + 1;
            take_over(run, j);
            run.stamp = stamp;
            new_order[j] = t;
            s = t;
            i = j;
          }
        }
      }
    }
    if (s == kNone) {
      s = new_slot();
      slots = m_slots.data();
      Slot& slot = slots[s];
      Record& rec = m_records[s];
      record(slot, rec, h);
      add_positions(rec, s);
      slot.live = true;
      slot.done = 0;
      slot.placed = false;
      slot.twin_checked = 0;
      slot.index = static_cast<std::uint32_t>(i);
      m_pending.push_back(s);
      ImprintLoop loop(h);
      loop.project(frame);
      loop.set_relation(1);
      new_loops[i] = loop;
      own_start(h, s);
      file_box(s, loop.box());
      ++m_last.renewed;
      ++m_last.walked;
      log_own(slot, rec);
    }
    slots[s].stamp = stamp;
    new_order[i] = s;
  }
  m_last.kept += kept;
  // Recorded loops the walk did not find leave, from their old places. The live slots are
  // those of the old order, each once: when the walk found every one as recorded, none is left.
  if (m_last.kept != m_order.size()) {
    auto leave = [&](std::size_t k) {
      const std::uint32_t s = m_order[k];
      if (s < m_slots.size() && m_slots[s].live && m_slots[s].stamp != stamp) {
        retire(s, m_loops[m_slots[s].index].box());
        ++m_last.gone;
      }
    };
    if (expect < old_count) passed.emplace_back(expect, old_count);
    // In ascending places, each once, as a scan of the old order meets them.
    for (const auto& [from, to] : passed) {
      for (std::size_t k = from; k < to && k < old_count; ++k) leave(k);
    }
    if (checking_kept_loops()) {
      for (const std::uint32_t s : m_order) {
        if (s < m_slots.size() && m_slots[s].live && m_slots[s].stamp != stamp) {
          kept_loops_differ("a recorded loop not found stays");
        }
      }
    }
  }
  m_spare_loops = std::move(m_loops);
  m_spare_order = std::move(m_order);
  m_loops = std::move(loops);
  m_order = std::move(order);
  loops_walked += m_last.walked;
  loops_met += m_loops.size();
}

void SyncedFaceLoops::log_own(const Slot& slot, const Record& rec) {
  if (m_log == nullptr) return;
  if (slot.odd) {
    m_log->add_everywhere();
  } else {
    m_log->add(rec.low, rec.high, m_face->id);
  }
}

void SyncedFaceLoops::log_edit(const Slot& slot, const Record& rec) {
  m_own_edit_stamp = m_stamp;
  if (m_edits == nullptr) return;
  if (slot.odd) {
    m_edits->add_everywhere();
  } else {
    m_edits->add(rec.low, rec.high, m_face->id);
  }
}

bool SyncedFaceLoops::mark_touched(std::uint64_t stamp) {
  if (m_log == nullptr) return false;
  const std::vector<TouchedBox>& boxes = m_log->boxes();
  const std::size_t from = std::min(m_log_read, boxes.size());
  m_log_read = boxes.size();
  if (m_walk_all_next) {
    m_walk_all_next = false;
    return false;
  }
  if (!m_space_set || m_outer.odd) return false;
  // The boxes over the face; when there are many, one walk of the face costs less.
  std::vector<std::size_t> over;
  for (std::size_t k = from; k < boxes.size(); ++k) {
    const TouchedBox& b = boxes[k];
    if (b.owner == m_face->id) continue;
    if (TouchLog::is_everywhere(b) || !finite_position(b.low) || !finite_position(b.high)) return false;
    const double scale = std::max({1.0, largest_coordinate(b.low), largest_coordinate(b.high),
                                   largest_coordinate(m_space_low), largest_coordinate(m_space_high)});
    if (!boxes_meet(b.low, b.high, m_space_low, m_space_high, kTouchSlack + 1e-9 * scale)) continue;
    over.push_back(k);
    if (over.size() > m_order.size() / 2 + 16) return false;
  }
  for (const std::size_t k : over) {
    const TouchedBox& b = boxes[k];
    const double scale = std::max({1.0, largest_coordinate(b.low), largest_coordinate(b.high),
                                   largest_coordinate(m_space_low), largest_coordinate(m_space_high)});
    const double slack = kTouchSlack + 1e-9 * scale;
    // The planar box of the widened space box, with room for rounding.
    const Vec3 room(slack, slack, slack);
    PlanarBox query;
    box_range(b.low - room, b.high + room, m_frame.u, query.min_u, query.max_u);
    box_range(b.low - room, b.high + room, m_frame.v, query.min_v, query.max_v);
    for (const std::size_t i : near(query, 1e-9 * scale)) {
      if (i >= m_order.size()) return false;
      const Record& rec = m_records[m_order[i]];
      if (boxes_meet(b.low, b.high, rec.low, rec.high, slack)) m_slots[m_order[i]].touched = stamp;
    }
  }
  return true;
}

void SyncedFaceLoops::refresh_starts() {
  // Since the bringing up to date only the repair moved loop starts, and it moved the
  // loops' starts along: they are the face's already.
  if (m_loops.size() == m_face->inner_loops.size()) {
    if (checking_kept_loops()) {
      for (std::size_t i = 0; i < m_loops.size(); ++i) {
        if (m_loops[i].first_halfedge() != m_face->inner_loops[i]) {
          kept_loops_differ("a loop's start is not the face's");
        }
      }
    }
    return;
  }
  const std::size_t n = std::min(m_loops.size(), m_face->inner_loops.size());
  for (std::size_t i = 0; i < n; ++i) m_loops[i].set_first_halfedge(m_face->inner_loops[i]);
}

void SyncedFaceLoops::lay_box_grid(const PlanarBox& outer, std::size_t loops) {
  m_grid = BoxGrid{};
  const double eu = outer.max_u - outer.min_u;
  const double ev = outer.max_v - outer.min_v;
  const double cells = std::max(1.0, std::sqrt(static_cast<double>(loops)));
  const double size = std::max(eu, ev) / cells;
  if (!(size > 0.0) || !std::isfinite(size) || !std::isfinite(outer.min_u) ||
      !std::isfinite(outer.min_v)) {
    return;  // every box kept aside
  }
  m_grid.u0 = outer.min_u;
  m_grid.v0 = outer.min_v;
  m_grid.inv = 1.0 / size;
  m_grid.nu = std::clamp<std::int64_t>(static_cast<std::int64_t>(eu * m_grid.inv) + 1, 1, 4096);
  m_grid.nv = std::clamp<std::int64_t>(static_cast<std::int64_t>(ev * m_grid.inv) + 1, 1, 4096);
  m_grid.cells.assign(static_cast<std::size_t>(m_grid.nu * m_grid.nv), {});
}

bool SyncedFaceLoops::box_cells(const PlanarBox& b, std::int64_t& u0, std::int64_t& u1,
                                std::int64_t& v0, std::int64_t& v1) const {
  if (m_grid.nu == 0 || !std::isfinite(b.min_u) || !std::isfinite(b.min_v) ||
      !std::isfinite(b.max_u) || !std::isfinite(b.max_v) || b.min_u > b.max_u || b.min_v > b.max_v) {
    return false;
  }
  auto cell = [&](double x, double x0, std::int64_t n) {
    const double c = std::floor((x - x0) * m_grid.inv);
    if (!(c > 0.0)) return std::int64_t{0};
    return c >= static_cast<double>(n - 1) ? n - 1 : static_cast<std::int64_t>(c);
  };
  u0 = cell(b.min_u, m_grid.u0, m_grid.nu);
  u1 = cell(b.max_u, m_grid.u0, m_grid.nu);
  v0 = cell(b.min_v, m_grid.v0, m_grid.nv);
  v1 = cell(b.max_v, m_grid.v0, m_grid.nv);
  return true;
}

void SyncedFaceLoops::file_box(std::uint32_t s, const PlanarBox& b) {
  std::int64_t u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  if (!box_cells(b, u0, u1, v0, v1) || (u1 - u0 + 1) * (v1 - v0 + 1) > kWideCells) {
    m_grid.wide.push_back(s);
    return;
  }
  for (std::int64_t u = u0; u <= u1; ++u) {
    for (std::int64_t v = v0; v <= v1; ++v) m_grid.cells[static_cast<std::size_t>(u * m_grid.nv + v)].push_back(s);
  }
}

void SyncedFaceLoops::unfile_box(std::uint32_t s, const PlanarBox& b) {
  auto drop = [s](std::vector<std::uint32_t>& list) {
    const auto at = std::find(list.begin(), list.end(), s);
    if (at == list.end()) return;
    *at = list.back();
    list.pop_back();
  };
  std::int64_t u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  if (!box_cells(b, u0, u1, v0, v1) || (u1 - u0 + 1) * (v1 - v0 + 1) > kWideCells) {
    drop(m_grid.wide);
    return;
  }
  for (std::int64_t u = u0; u <= u1; ++u) {
    for (std::int64_t v = v0; v <= v1; ++v) drop(m_grid.cells[static_cast<std::size_t>(u * m_grid.nv + v)]);
  }
}

std::vector<std::size_t> SyncedFaceLoops::near(const PlanarBox& box, double slack) const {
  std::vector<std::size_t> out;
  const double lo_u = box.min_u - slack, hi_u = box.max_u + slack;
  const double lo_v = box.min_v - slack, hi_v = box.max_v + slack;
  PlanarBox query;
  query.min_u = lo_u;
  query.max_u = hi_u;
  query.min_v = lo_v;
  query.max_v = hi_v;
  std::int64_t u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  if (!box_cells(query, u0, u1, v0, v1) || (u1 - u0 + 1) * (v1 - v0 + 1) > kScanCells) {
    for (std::size_t i = 0; i < m_loops.size(); ++i) {
      if (!m_loops[i].box().apart_from(box, slack)) out.push_back(i);
    }
    return out;
  }
  if (m_seen.size() < m_slots.size()) m_seen.resize(m_slots.size(), 0);
  const std::uint64_t stamp = ++m_seen_stamp;
  auto visit = [&](std::uint32_t s) {
    if (m_seen[s] == stamp) return;
    m_seen[s] = stamp;
    const std::size_t i = m_slots[s].index;
    if (i < m_loops.size() && !m_loops[i].box().apart_from(box, slack)) out.push_back(i);
  };
  for (std::int64_t u = u0; u <= u1; ++u) {
    for (std::int64_t v = v0; v <= v1; ++v) {
      for (const std::uint32_t s : m_grid.cells[static_cast<std::size_t>(u * m_grid.nv + v)]) visit(s);
    }
  }
  for (const std::uint32_t s : m_grid.wide) visit(s);
  std::sort(out.begin(), out.end());
  return out;
}

bool SyncedFaceLoops::enter(Slot& slot, Record& rec, DequeHalfedge* h0) {
  slot.done = static_cast<std::uint8_t>(slot.done | kEntered);
  bool crossed = false;
  walk_loop(h0, kLoopCap, [&](DequeHalfedge& h) {
    if (!has_ends(&h)) return true;
    crossed = edge_crosses_entered(h, h0, m_crossings);
    if (const DequeVertex* end = grid_end(h)) {
      rec.entered.push_back({h.id, {h.origin->u, h.origin->v}, {end->u, end->v}});
    }
    return !crossed;
  });
  return crossed;
}

bool SyncedFaceLoops::loops_cross(const PlanarBox& b) {
  const KestMath::Vec2d low{b.min_u - 0.1, b.min_v - 0.1};
  const KestMath::Vec2d high{b.max_u + 0.1, b.max_v + 0.1};
  if (!m_crossings_laid || !(m_low.x == low.x && m_low.y == low.y && m_high.x == high.x &&
                             m_high.y == high.y)) {
    m_crossings_laid = false;
    m_outer_record.entered.clear();
    m_outer.done = static_cast<std::uint8_t>(m_outer.done & ~kEntered);
    for (Record& rec : m_records) rec.entered.clear();
    for (Slot& slot : m_slots) slot.done = static_cast<std::uint8_t>(slot.done & ~kEntered);
    m_undone_everywhere = static_cast<std::uint8_t>(m_undone_everywhere | kEntered);
    if (!init_uniform_grid_2d(m_crossings, low, high, 0.01)) return false;
    m_crossings_laid = true;
    m_low = low;
    m_high = high;
  }
  if ((m_outer.done & kEntered) == 0 && enter(m_outer, m_outer_record, m_face->first)) return true;
  for (const std::size_t i : undone(kEntered)) {
    if (enter(m_slots[m_order[i]], m_records[m_order[i]], m_face->inner_loops[i])) return true;
  }
  return false;
}

const std::vector<std::size_t>& SyncedFaceLoops::undone(std::uint8_t flag) {
  const std::size_t n = std::min(m_order.size(), m_face->inner_loops.size());
  m_undone.clear();
  // Loops the passes have not all gone through, more than there are loops: one scan.
  if (m_pending.size() > n + 16) {
    m_pending.clear();
    m_undone_everywhere = kEntered | kRepaired | kMeasured;
  }
  if ((m_undone_everywhere & flag) != 0) {
    m_undone_everywhere = static_cast<std::uint8_t>(m_undone_everywhere & ~flag);
    for (std::size_t i = 0; i < n; ++i) {
      if ((m_slots[m_order[i]].done & flag) != 0) continue;
      m_undone.push_back(i);
      m_pending.push_back(m_order[i]);
    }
    return m_undone;
  }
  constexpr std::uint8_t all = kEntered | kRepaired | kMeasured;
  std::size_t kept = 0;
  for (const std::uint32_t s : m_pending) {
    const Slot& slot = m_slots[s];
    if (!slot.live || (slot.done & all) == all) continue;
    m_pending[kept++] = s;
    if ((slot.done & flag) == 0 && slot.index < n && m_order[slot.index] == s) {
      m_undone.push_back(slot.index);
    }
  }
  m_pending.resize(kept);
  std::sort(m_undone.begin(), m_undone.end());
  m_undone.erase(std::unique(m_undone.begin(), m_undone.end()), m_undone.end());
  return m_undone;
}

bool SyncedFaceLoops::repair(DequeMesh& mesh) {
  DequeFace& face = *m_face;
  if (face.is_triangle()) return true;
  // Every change a repair makes deletes half-edges.
  std::size_t deleted = mesh.m_deleted_halfedges.size();
  auto edited = [&mesh, &deleted] {
    const std::size_t now = mesh.m_deleted_halfedges.size();
    const bool changed = now != deleted;
    deleted = now;
    return changed;
  };
  const bool outer_ok = mesh.remove_loop_reversals(face.first);
  if (edited()) log_edit(m_outer, m_outer_record);
  if (!outer_ok) return false;
  DequeHalfedge* first = first_live_halfedge(face.first, mesh);
  if (first == nullptr) {
    mesh.remove_face_only(&face);
    return true;
  }
  face.first = first;
  for (const std::size_t i : undone(kRepaired)) {
    const std::uint32_t s = m_order[i];
    Slot& slot = m_slots[s];
    slot.walk_next = true;
    DequeHalfedge*& inner = face.inner_loops[i];
    const bool inner_ok = mesh.remove_loop_reversals(inner);
    if (edited()) log_edit(slot, m_records[s]);
    if (!inner_ok) return false;
    DequeHalfedge* live = first_live_halfedge(inner, mesh);
    if (live == nullptr) return false;
    if (live != inner) {
      const auto at = m_by_start.find(inner);
      if (at != m_by_start.end() && at->second == s) {
        m_by_start.erase(at);
        slot.owns_start = false;
      }
      own_start(live, s);
      slot.start = live;
      m_loops[i].set_first_halfedge(live);
    }
    inner = live;
    slot.done = static_cast<std::uint8_t>(slot.done | kRepaired);
  }
  return true;
}

std::optional<double> SyncedFaceLoops::plane_deviation(DequeMesh& mesh,
                                                       const AnalyticalSurfaceData& plane) {
  if (plane.type != Plane) {
    // Measured in full by the caller.
    if (m_edits != nullptr) m_edits->add_everywhere();
    return std::nullopt;
  }
  if (!m_plane_set) {
    m_plane_set = true;
    m_plane_origin = plane.origin;
    m_measured_deviation = 0.0;
  }
  const double shift = std::fabs(Vec3::dot(m_plane_origin - plane.origin, plane.axis));
  const double scale = 1.0 + m_plane_origin.length() + plane.origin.length();
  if (!(m_measured_deviation + shift + 1e-9 * scale < 0.5 * kMoveLimit)) {
    // Measured in full, any loop may move.
    m_measured_in_full = m_stamp;
    m_walk_all_next = true;
    if (m_log != nullptr) m_log->add_everywhere();
    if (m_edits != nullptr) m_edits->add_everywhere();
    return std::nullopt;
  }
  double largest = 0.0;
  auto measure = [&](DequeHalfedge& h, bool keep, const Slot& slot, const Record& rec) {
    if (h.origin == nullptr) return;
    bool moved = false;
    const double d = measure_plane_deviation(h, mesh, plane, &moved);
    // A move may collapse edges of the loops around.
    if (moved) {
      m_walk_all_next = true;
      log_edit(slot, rec);
    }
    if (d > largest) largest = d;
    if (keep) {
      const Vec3 p = h.origin->position;
      m_measured_deviation =
          std::max(m_measured_deviation, std::fabs(Vec3::dot(p - m_plane_origin, plane.axis)));
    }
  };
  if (walk_loop(m_face->first, kLoopCap, [&](DequeHalfedge& h) { measure(h, false, m_outer, m_outer_record); }) !=
      WalkEnd::Closed) {
    return -1.0;
  }
  for (const std::size_t i : undone(kMeasured)) {
    Slot& slot = m_slots[m_order[i]];
    slot.walk_next = true;
    slot.done = static_cast<std::uint8_t>(slot.done | kMeasured);
    const Record& rec = m_records[m_order[i]];
    if (walk_loop(m_face->inner_loops[i], kLoopCap, [&](DequeHalfedge& h) { measure(h, true, slot, rec); }) !=
        WalkEnd::Closed) {
      return -1.0;
    }
  }
  return largest;
}

// --- the positions of the recorded loops ---

namespace {

constexpr double kMatch = LoopVertexIndex::kMatch;
constexpr double kCellsPerUnit = 1e6;
constexpr double kLimit = 1e15;

std::int64_t position_cell(double x) {
  const double c = std::floor(x * kCellsPerUnit);
  if (!(c > -kLimit)) return static_cast<std::int64_t>(-kLimit);
  if (c > kLimit) return static_cast<std::int64_t>(kLimit);
  return static_cast<std::int64_t>(c);
}
std::uint64_t position_key(std::int64_t x, std::int64_t y, std::int64_t z) {
  std::uint64_t k = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull;
  k ^= static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full + (k << 6) + (k >> 2);
  k ^= static_cast<std::uint64_t>(z) * 0x165667B19E3779F9ull + (k << 6) + (k >> 2);
  return k;
}
bool finite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
bool coincide(const Vec3& a, const Vec3& b) { return (a - b).length() <= kMatch; }

}  // namespace

std::size_t SyncedFaceLoops::PositionCells::first_slot(std::uint64_t key) const {
  // The keys are mixed already; the high bits spread them over the table.
  const std::uint64_t mixed = (key ^ (key >> 31)) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(mixed >> 16) & (m_cells.size() - 1);
}

const SyncedFaceLoops::PositionCells::Cell* SyncedFaceLoops::PositionCells::find(std::uint64_t key) const {
  if (m_cells.empty()) return nullptr;
  const std::size_t mask = m_cells.size() - 1;
  for (std::size_t i = first_slot(key);; i = (i + 1) & mask) {
    const Cell& c = m_cells[i];
    if ((c.tag & kUsed) == 0) return nullptr;
    if (c.key == key) return &c;
  }
}

SyncedFaceLoops::PositionCells::Cell& SyncedFaceLoops::PositionCells::at_or_new(std::uint64_t key) {
  if (2 * (m_used + 1) > m_cells.size()) grow();
  const std::size_t mask = m_cells.size() - 1;
  for (std::size_t i = first_slot(key);; i = (i + 1) & mask) {
    Cell& c = m_cells[i];
    if ((c.tag & kUsed) == 0) {
      c.tag = kUsed;
      c.key = key;
      ++m_used;
      return c;
    }
    if (c.key == key) return c;
  }
}

template <class Visit>
void SyncedFaceLoops::PositionCells::visit(std::uint64_t key, Visit&& visit) const {
  const Cell* c = find(key);
  if (c == nullptr) return;
  if ((c->tag & kHeld) != 0) visit(Position{c->p, c->owner});
  if ((c->tag & kMore) != 0) {
    for (const Position& e : m_more[(c->tag & kMore) - 1]) visit(e);
  }
}

template <class Visit>
void SyncedFaceLoops::PositionCells::visit_then_add(std::uint64_t key, const Position& e, Visit&& visit) {
  Cell& c = at_or_new(key);
  if ((c.tag & kHeld) == 0) {
    // Further positions stay only while the cell holds one itself.
    c.p = e.p;
    c.owner = e.owner;
    c.tag |= kHeld;
    return;
  }
  visit(Position{c.p, c.owner});
  if ((c.tag & kMore) == 0) {
    std::uint32_t k = 0;
    if (!m_free_more.empty()) {
      k = m_free_more.back();
      m_free_more.pop_back();
    } else {
      k = static_cast<std::uint32_t>(m_more.size());
      m_more.emplace_back();
    }
    c.tag |= k + 1;
  }
  std::vector<Position>& more = m_more[(c.tag & kMore) - 1];
  for (const Position& f : more) visit(f);
  more.push_back(e);
}

bool SyncedFaceLoops::PositionCells::remove(std::uint64_t key, std::uint32_t owner, const Vec3& p) {
  Cell* c = const_cast<Cell*>(find(key));
  if (c == nullptr || (c->tag & kHeld) == 0) return false;
  const std::uint32_t more_at = c->tag & kMore;
  std::vector<Position>* more = more_at != 0 ? &m_more[more_at - 1] : nullptr;
  auto drop_last = [&] {
    more->pop_back();
    if (!more->empty()) return;
    m_free_more.push_back(more_at - 1);
    c->tag &= ~kMore;
  };
  if (c->owner == owner && same(c->p, p)) {
    if (more != nullptr) {
      c->p = more->back().p;
      c->owner = more->back().owner;
      drop_last();
    } else {
      c->tag &= ~kHeld;
    }
    return true;
  }
  if (more == nullptr) return false;
  const auto it = std::find_if(more->begin(), more->end(),
                               [&](const Position& e) { return e.owner == owner && same(e.p, p); });
  if (it == more->end()) return false;
  *it = more->back();
  drop_last();
  return true;
}

void SyncedFaceLoops::PositionCells::grow() {
  std::vector<Cell> old = std::move(m_cells);
  m_cells.clear();
  m_cells.resize(std::max<std::size_t>(64, 2 * old.size()));
  m_used = 0;
  for (const Cell& c : old) {
    if ((c.tag & kUsed) == 0) continue;
    Cell& to = at_or_new(c.key);
    to.p = c.p;
    to.owner = c.owner;
    to.tag = c.tag;
  }
}

void SyncedFaceLoops::PositionCells::clear() {
  m_cells.clear();
  m_used = 0;
  m_more.clear();
  m_free_more.clear();
}

template <class Visit>
void SyncedFaceLoops::visit_positions_near(const Vec3& p, Visit&& visit) const {
  if (!finite(p)) return;
  const std::int64_t x0 = position_cell(p.x - kMatch), x1 = position_cell(p.x + kMatch);
  const std::int64_t y0 = position_cell(p.y - kMatch), y1 = position_cell(p.y + kMatch);
  const std::int64_t z0 = position_cell(p.z - kMatch), z1 = position_cell(p.z + kMatch);
  for (std::int64_t x = x0; x <= x1; ++x) {
    for (std::int64_t y = y0; y <= y1; ++y) {
      for (std::int64_t z = z0; z <= z1; ++z) {
        m_positions.visit(position_key(x, y, z), [&](const Position& e) {
          if (coincide(e.p, p)) visit(e);
        });
      }
    }
  }
}

void SyncedFaceLoops::add_positions(const Record& rec, std::uint32_t owner) {
  for (const Step& step : rec.steps) {
    if (step.origin == nullptr || !finite(step.position)) continue;
    const Vec3& p = step.position;
    const std::int64_t x = position_cell(p.x), y = position_cell(p.y), z = position_cell(p.z);
    // Mostly the positions within reach of p lie in p's own cell: one look-up finds them and
    // the place of p.
    if (position_cell(p.x - kMatch) == x && position_cell(p.x + kMatch) == x &&
        position_cell(p.y - kMatch) == y && position_cell(p.y + kMatch) == y &&
        position_cell(p.z - kMatch) == z && position_cell(p.z + kMatch) == z) {
      m_positions.visit_then_add(position_key(x, y, z), {p, owner}, [&](const Position& e) {
        if (e.owner != owner && coincide(e.p, p)) ++m_shared;
      });
      continue;
    }
    visit_positions_near(p, [&](const Position& e) {
      if (e.owner != owner) ++m_shared;
    });
    m_positions.visit_then_add(position_key(x, y, z), {p, owner}, [](const Position&) {});
  }
}

void SyncedFaceLoops::remove_positions(const Record& rec, std::uint32_t owner) {
  for (const Step& step : rec.steps) {
    if (step.origin == nullptr || !finite(step.position)) continue;
    const Vec3& p = step.position;
    if (!m_positions.remove(position_key(position_cell(p.x), position_cell(p.y), position_cell(p.z)), owner, p)) {
      continue;
    }
    visit_positions_near(p, [&](const Position& e) {
      if (e.owner != owner && m_shared > 0) --m_shared;
    });
  }
}

// --- the holes placed after the imprint ---

void SyncedFaceLoops::prepare_placement(const PlanarBox& reach) {
  m_prepared = m_stamp;
  m_outer_same_now = m_outer_placed && matches_and_project(m_outer_record, m_face->first, false);
  m_in_reach = near(reach, kTouchReach);
  for (const std::size_t i : m_in_reach) {
    Slot& slot = m_slots[m_order[i]];
    slot.near_stamp = m_stamp;
    slot.near_same = i < m_face->inner_loops.size() && m_face->inner_loops[i] == slot.start &&
                     matches_and_project(m_records[m_order[i]], slot.start, false);
  }
}

const std::vector<std::size_t>* SyncedFaceLoops::loops_in_reach() const {
  // Edits of the face's own, and moves onto the plane, may have changed any loop.
  if (m_prepared != m_stamp || m_own_edit_stamp == m_stamp || m_measured_in_full == m_stamp) return nullptr;
  return &m_in_reach;
}

void SyncedFaceLoops::own_start(DequeHalfedge* h, std::uint32_t s) {
  const auto [at, fresh] = m_by_start.try_emplace(h, s);
  if (!fresh) {
    if (at->second < m_slots.size()) m_slots[at->second].owns_start = false;
    at->second = s;
  }
  m_slots[s].owns_start = true;
}

inline std::int64_t SyncedFaceLoops::placed_as_recorded(const Slot* slots, std::size_t slot_count,
                                                         const DequeHalfedge* h, std::uint32_t hint) const {
  // The slot the look-up would name: the hint when it owns h, else the look-up's.
  std::uint32_t s = kNone;
  if (hint < slot_count && slots[hint].start == h && slots[hint].owns_start) {
    s = hint;
  } else {
    const auto at = m_by_start.find(h);
    if (at == m_by_start.end()) return -1;
    s = at->second;
  }
  const Slot& slot = slots[s];
  const bool placed = slot.live && slot.stamp == m_stamp && slot.placed &&
                      (slot.near_stamp != m_stamp || slot.near_same);
  return placed ? static_cast<std::int64_t>(s) : -1;
}

int SyncedFaceLoops::place_holes(DequeFace& face, const std::vector<DequeHalfedge*>& holes,
                                 const std::function<bool(DequeHalfedge*, DequeFace*)>& give) {
  if (&face != m_face || m_prepared != m_stamp || m_measured_in_full == m_stamp || !m_outer_same_now ||
      m_shared != 0 || face.first == nullptr || face.first != m_outer.start) {
    return -1;
  }
  // The holes placed before keep their place in the order; the others are tested.
  const std::uint64_t stamp = m_stamp;
  // The holes not placed as recorded, ascending: the only ones handed over.
  std::vector<std::size_t> tested;
  // The holes mostly come in the face's order of loops: the slot after the last one found is
  // tried first.
  std::size_t next = 0;
  // Edits of the face's own before the placement may have relinked any loop.
  const bool own_edits = m_own_edit_stamp == stamp;
  // The loop reads the vectors through pointers taken here: its writes would make every
  // vector be read again otherwise. Nothing in it adds slots.
  Slot* const slots = m_slots.data();
  const std::size_t slot_count = m_slots.size();
  const std::uint32_t* const order = m_order.data();
  const std::size_t order_count = m_order.size();
  DequeHalfedge* const* const hole_at = holes.data();
  const std::size_t hole_count = holes.size();
  const DequeHalfedge* const outer_start = face.first;
  const std::uint64_t generation = m_outer_generation;
  for (std::size_t i = 0; i < hole_count; ++i) {
    // The slots are fetched ahead of their turn.
    if (next + kFetchAhead < order_count) fetch_slot(slots[order[next + kFetchAhead]]);
    DequeHalfedge* const hole = hole_at[i];
    if (hole == nullptr) return -1;
    const std::uint32_t hint = next < order_count ? order[next] : kNone;
    const std::int64_t at = placed_as_recorded(slots, slot_count, hole, hint);
    // A hole whose start was found no twin of the outer loop's start, not walked since, out
    // of the imprint's reach and with the outer loop as then, has the same links: its start,
    // far from where thousands of holes lie, is not visited again.
    if (at < 0 || own_edits || slots[static_cast<std::size_t>(at)].near_stamp == stamp ||
        slots[static_cast<std::size_t>(at)].twin_checked != generation) {
      if (outer_start == hole->twin) return -1;
      if (at >= 0) slots[static_cast<std::size_t>(at)].twin_checked = generation;
    }
    if (at >= 0) {
      Slot& slot = slots[static_cast<std::size_t>(at)];
      next = static_cast<std::size_t>(slot.index) + 1;
      if (slot.rank_stamp == stamp) return -1;  // listed twice
      slot.rank = static_cast<std::uint32_t>(i);
      slot.rank_stamp = stamp;
    } else {
      tested.push_back(i);
    }
  }
  std::vector<std::vector<Vec3>> tested_positions(tested.size());
  for (std::size_t t = 0; t < tested.size(); ++t) {
    walk_loop(holes[tested[t]], kLoopCap, [&](DequeHalfedge& e) {
      if (e.origin != nullptr && finite(e.origin->position)) tested_positions[t].push_back(e.origin->position);
    });
  }
  for (std::size_t t = 0; t < tested.size(); ++t) {
    const std::size_t p = tested[t];
    DequeHalfedge* hh = holes[p];
    if (hh == nullptr) return -1;
    if (face.first == hh->twin) return -1;
    // A position is among those placed before the hole when the outer loop, a hole placed
    // before and standing as recorded, or a tested hole before it has a vertex there. A hole
    // placed later that shares it would be tested otherwise: the general way then.
    bool later = false;
    auto placed_before = [&](const Vec3& q) {
      bool in = false;
      visit_positions_near(q, [&](const Position& e) {
        if (e.owner == kOuterOwner) {
          in = true;
          return;
        }
        const Slot& slot = m_slots[e.owner];
        if (!slot.live || slot.rank_stamp != stamp) return;  // not placed as recorded
        if (slot.rank < p) {
          in = true;
        } else {
          later = true;
        }
      });
      for (std::size_t u = 0; u < tested.size(); ++u) {
        if (u == t) continue;
        for (const Vec3& r : tested_positions[u]) {
          if (!coincide(r, q)) continue;
          if (tested[u] < p) in = true;
        }
      }
      return in;
    };
    bool decided = false;
    bool inside = false;
    walk_loop(hh, kLoopCap, [&](DequeHalfedge& e) {
      if (e.origin == nullptr) return true;
      if (finite(e.origin->position) && placed_before(e.origin->position)) return true;
      decided = true;
      inside = point_in_loop_2d({e.origin->u, e.origin->v}, *face.first);
      return false;
    });
    // Every position of the hole is looked at: one that a hole placed later shares changes
    // that hole's test.
    for (const Vec3& q : tested_positions[t]) placed_before(q);
    if (later) return -1;
    if (!decided || !inside) return -1;
  }
  // Handing a loop over reads nothing of the face's list of loops.
  face.inner_loops.assign(holes.begin(), holes.end());
  for (const std::size_t p : tested) give(holes[p], &face);
  m_placed = true;
  ++placements;
  return 1;
}

}  // namespace KestGeometry
