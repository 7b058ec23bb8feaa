/*
 * Keeps the box and normal of faces' outer loops and decides from the log of edits whether a kept
 * answer may be used again. A request first reads the edits logged since the entry was last
 * checked; if none comes near the loop's box and the loop start is the same, the entry is
 * returned, otherwise the loop is walked again. Full stretches of the log are summed up in blocks,
 * so that distant edits are passed over 32 at a time. This relies on the log only growing and its
 * boxes staying as logged.
 */
#include "KestGeometry/src/BodyContact/OuterLoopCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "KestGeometry/src/DequeMesh/Elements/DequeElements.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopNormal.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"

namespace KestGeometry {

namespace {

// Room around a logged edit: the snapping, the moves onto the plane and the reach of an
// imprint beyond the faces' boxes all stay well below it.
constexpr double kEditReach = 0.1;

bool is_finite_point(const Vec3& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

double largest_abs_coordinate(const Vec3& p) {
  return std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
}

bool same_point(const Vec3& a, const Vec3& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Boxes are compared just when both loops have one. The comparison is exact, without a tolerance,
// so NaN counts as a difference.
bool same_loop(const OuterLoopCache::Loop& a, const OuterLoopCache::Loop& b) {
  if (a.any != b.any || !same_point(a.normal, b.normal)) return false;
  return !a.any || (same_point(a.low, b.low) && same_point(a.high, b.high));
}

}  // namespace

// Half-edges without an origin are passed over. When no origin is met, low and high keep the
// values they came with.
bool outer_loop_space_box(const DequeFace& face, Vec3& low, Vec3& high, bool* closed) {
  bool any = false;
  const WalkEnd end = walk_loop(face.first, DequeFace::kLoopWalkCap, [&](DequeHalfedge& h) {
    if (h.origin != nullptr) grow_box(h.origin->position, low, high, any);
  });
  if (closed != nullptr) *closed = end == WalkEnd::Closed;
  return any;
}

OuterLoopCache::Loop OuterLoopCache::measure(const DequeFace& face, bool& closed) {
  Loop loop;
  if (face.first == nullptr) {
    loop.any = outer_loop_space_box(face, loop.low, loop.high, &closed);
    loop.normal = Vec3(0.0, 0.0, 1.0);
    return loop;
  }
  // One walk for the box and the normal's sum. loop_normal walks a step further and stops
  // at an edge without ends: for such loops, and loops that do not close, it walks alone.
  Vec3 sum;
  bool ends = true;
  const WalkEnd end = walk_loop(face.first, DequeFace::kLoopWalkCap, [&](DequeHalfedge& h) {
    if (h.origin == nullptr) {
      // Once cleared, ends stays false: the walk goes on for the box alone, and the sum is not
      // used.
      ends = false;
      return;
    }
    const Vec3& p = h.origin->position;
    if (!loop.any) {
      loop.low = p;
      loop.high = p;
      loop.any = true;
    } else {
      loop.low = Vec3(std::min(loop.low.x, p.x), std::min(loop.low.y, p.y), std::min(loop.low.z, p.z));
      loop.high = Vec3(std::max(loop.high.x, p.x), std::max(loop.high.y, p.y), std::max(loop.high.z, p.z));
    }
    // Tested before the next half-edge's origin is read below.
    if (!ends || !has_ends(&h)) {
      ends = false;
      return;
    }
    add_newell_terms(sum, p, h.next->origin->position);
  });
  closed = end == WalkEnd::Closed;
  loop.normal = closed && ends ? finish_loop_normal(*face.first, sum) : loop_normal(*face.first);
  return loop;
}

void OuterLoopCache::sum_up_blocks() {
  const std::vector<TouchedBox>& boxes = m_edits->boxes();
  // Starts at the first box without a block and stops before a partial one. With 70 logged boxes
  // two blocks are made, and boxes 64 to 69 are read singly until the log reaches 96.
  for (std::size_t k = m_blocks.size() * kBlock; k + kBlock <= boxes.size(); k += kBlock) {
    Block block;
    bool any = false;
    for (std::size_t j = k; j < k + kBlock; ++j) {
      const TouchedBox& b = boxes[j];
      if (TouchLog::is_everywhere(b) || !is_finite_point(b.low) || !is_finite_point(b.high)) {
        // The block's box then leaves this edit out, so still_holds must not skip by it and reads
        // the block's edits one by one.
        block.plain = false;
        continue;
      }
      grow_box(b.low, block.low, block.high, any);
      grow_box(b.high, block.low, block.high, any);
      block.largest =
          std::max({block.largest, largest_abs_coordinate(b.low), largest_abs_coordinate(b.high)});
    }
    m_blocks.push_back(block);
  }
}

// Moves entry.read forward when the entry holds, so the same edits are not read again. On false
// the entry is left as it was, and outer_loop measures it anew.
bool OuterLoopCache::still_holds(Entry& entry, const DequeFace& face) {
  if (!entry.holds || entry.first != face.first) return false;
  const std::vector<TouchedBox>& boxes = m_edits->boxes();
  const Vec3& low = entry.loop.low;
  const Vec3& high = entry.loop.high;
  const double own = std::max({1.0, largest_abs_coordinate(low), largest_abs_coordinate(high)});
  const auto meets = [&](const Vec3& b_low, const Vec3& b_high, double largest) {
    const double scale = std::max(own, largest);
    // The slack has a fixed part and one that grows with the coordinates: about 0.1 near the
    // origin, 0.2 at coordinates of 1e8. A loop ending at x = 2 is thus met by an edit starting at
    // 2.05 but not by one starting at 2.2.
    const double slack = kEditReach + 1e-9 * scale;
    return b_low.x <= high.x + slack && low.x <= b_high.x + slack && b_low.y <= high.y + slack &&
           low.y <= b_high.y + slack && b_low.z <= high.z + slack && low.z <= b_high.z + slack;
  };
  sum_up_blocks();
  for (std::size_t k = entry.read; k < boxes.size();) {
    // A plain block that misses the loop holds no box that meets it: each of its boxes lies
    // within the block's box, with a slack no larger than the block's.
    if (k % kBlock == 0 && k / kBlock < m_blocks.size()) {
      const Block& block = m_blocks[k / kBlock];
      if (block.plain && !meets(block.low, block.high, block.largest)) {
        k += kBlock;
        continue;
      }
    }
    const TouchedBox& b = boxes[k];
    if (TouchLog::is_everywhere(b) || !is_finite_point(b.low) || !is_finite_point(b.high)) {
      return false;
    }
    if (meets(b.low, b.high, std::max(largest_abs_coordinate(b.low), largest_abs_coordinate(b.high)))) {
      return false;
    }
    ++k;
  }
  entry.read = boxes.size();
  return true;
}

// The reference points into m_entries or to m_fresh. A later call may enlarge the entries or
// measure another face without an id, so the answer should be used or copied before the next call.
const OuterLoopCache::Loop& OuterLoopCache::outer_loop(const DequeFace& face) {
  bool closed = false;
  if (face.id < 0) {
    ++measured;
    m_fresh = measure(face, closed);
    return m_fresh;
  }
  const auto index = static_cast<std::size_t>(face.id);
  if (index >= m_entries.size()) m_entries.resize(std::max(index + 1, m_entries.size() * 2));
  Entry& entry = m_entries[index];
  if (still_holds(entry, face)) {
    ++kept;
    // The check affects the count alone; the kept loop is returned either way.
    if (checking && !same_loop(entry.loop, measure(face, closed))) ++differences;
    return entry.loop;
  }
  ++measured;
  // The log is read up to here before the walk: an edit logged later is looked at later.
  entry.read = m_edits->boxes().size();
  entry.first = face.first;
  entry.loop = measure(face, closed);
  // A loop that fails here is measured at each call. The bounds must be finite because comparisons
  // with NaN are false, and no edit would then seem to meet the box.
  entry.holds = face.first != nullptr && closed && entry.loop.any &&
                is_finite_point(entry.loop.low) && is_finite_point(entry.loop.high) &&
                is_finite_point(entry.loop.normal);
  return entry.loop;
}

const OuterLoopCache::Loop* OuterLoopCache::kept_outer_loop(const DequeFace& face) {
  // Has to come first: it enlarges m_entries to cover the face's id and brings holds up to date.
  const Loop& loop = outer_loop(face);
  if (face.id < 0) return nullptr;
  const Entry& entry = m_entries[static_cast<std::size_t>(face.id)];
  return entry.holds ? &loop : nullptr;
}

// Spares the entry edits the caller has already ruled out. If the start or box differs, nothing
// changes and still_holds reads those edits itself.
void OuterLoopCache::vouch(const DequeFace& face, const void* first, const Vec3& low,
                           const Vec3& high, std::size_t upto) {
  if (face.id < 0 || static_cast<std::size_t>(face.id) >= m_entries.size()) return;
  Entry& entry = m_entries[static_cast<std::size_t>(face.id)];
  if (!entry.holds || entry.first != first || face.first != first) return;
  if (std::memcmp(&entry.loop.low, &low, sizeof(Vec3)) != 0 ||
      std::memcmp(&entry.loop.high, &high, sizeof(Vec3)) != 0) {
    return;
  }
  // Never moves back and never passes the log's end: with read at 10, upto at 50 and 40 logged
  // edits, it becomes 40.
  entry.read = std::max(entry.read, std::min(upto, m_edits->boxes().size()));
}

}  // namespace KestGeometry
