#pragma once
// The outer loops of the faces the planar contact search meets again and again: their Newell
// normal and space box, kept until an edit logged over the box or a new loop start makes
// them stale.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "KestGeometry/src/BodyContact/ImprintRecords.h"

namespace KestGeometry {

struct DequeFace;

// The space box of the origins met along the face's outer loop (at most
// DequeFace::kLoopWalkCap steps); false when it has none. `closed` tells whether the walk came
// back to its start.
bool outer_loop_space_box(const DequeFace& face, Vec3& low, Vec3& high, bool* closed = nullptr);

// Grows the box [lo, hi] by p; the first point (any still false) starts it.
inline void grow_box(const Vec3& p, Vec3& lo, Vec3& hi, bool& any) {
  if (!any) {
    lo = p;
    hi = p;
    any = true;
    return;
  }
  lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
  hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
}

class OuterLoopCache {
 public:
  struct Loop {
    bool any = false;  // the box holds a point
    Vec3 low, high;    // outer_loop_space_box
    Vec3 normal;       // loop_normal of the outer loop's start; (0, 0, 1) without a start
  };

  // Every edit of the mesh between two calls is logged in `edits` before the second call.
  explicit OuterLoopCache(const TouchLog& edits) : m_edits(&edits) {}

  // The face's outer loop as it stands, measured afresh when no kept entry holds. With
  // `checking` set every kept answer is measured too and a difference counted.
  const Loop& outer_loop(const DequeFace& face);
  // outer_loop, when its answer is kept until an edit or a new start: null for a loop that is
  // measured afresh at every read (no start, not closed, not finite).
  const Loop* kept_outer_loop(const DequeFace& face);
  // The edits logged before `upto` were found to meet none of the box [low, high] measured
  // from the start `first`, with more room than this cache gives: a kept entry of that start
  // and box, bit for bit, reads on from there.
  void vouch(const DequeFace& face, const void* first, const Vec3& low, const Vec3& high,
             std::size_t upto);

  bool checking = false;
  std::uint64_t measured = 0;     // answers measured afresh
  std::uint64_t kept = 0;         // answers from a kept entry
  std::uint64_t differences = 0;  // kept answers unlike a fresh measure (with `checking`)

 private:
  struct Entry {
    const void* first = nullptr;  // the loop start it was measured from
    std::size_t read = 0;         // the logged edits looked at so far
    bool holds = false;           // a closed loop with a finite box
    Loop loop;
  };
  // The logged edits summed up in blocks of kBlock, in log order: the box around a block's
  // boxes and their largest coordinate; `plain` when none of them is everywhere or unbounded.
  static constexpr std::size_t kBlock = 32;
  struct Block {
    Vec3 low, high;
    double largest = 0.0;
    bool plain = true;
  };
  bool still_holds(Entry& entry, const DequeFace& face);
  // Sums up the full blocks of the log not summed up yet.
  void sum_up_blocks();
  static Loop measure(const DequeFace& face, bool& closed);

  const TouchLog* m_edits;
  std::vector<Entry> m_entries;  // by face id
  std::vector<Block> m_blocks;   // the log's full blocks
  Loop m_fresh;                  // the answer for a face that is never kept
};

}  // namespace KestGeometry
