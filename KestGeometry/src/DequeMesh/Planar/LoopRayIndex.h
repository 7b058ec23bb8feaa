#pragma once

// An index over the edges of one closed loop for many ray classifications against it.
//
// The upward-ray test walks every edge of the loop; an edge can only count when it reaches
// within 1e-5 of the ray's line. The index files the edges in buckets by their extent across
// that line (one bucket layout per ray angle, laid on first use), so a test looks only at the
// edges of one bucket and at the few edges too wide for buckets, in loop order: the same
// crossings, the same nearest hit and the same answers as the walk. The loop must not change
// while the index is used; a loop that does not close is not indexed and is walked as before.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "foundation/math/Vector.h"

namespace KestGeometry {

struct DequeHalfedge;

class LoopRayIndex {
 public:
  // Loops shorter than this are walked: filing them costs more than it saves.
  static constexpr std::size_t kMinEdges = 64;

  explicit LoopRayIndex(const DequeHalfedge& start);
  ~LoopRayIndex();
  LoopRayIndex(const LoopRayIndex&) = delete;
  LoopRayIndex& operator=(const LoopRayIndex&) = delete;

  const DequeHalfedge& start() const { return *start_; }
  // False when the loop does not close, is too short or has coordinates that are not finite.
  bool indexed() const { return !edges_.empty(); }
  std::size_t edge_count() const { return edges_.size(); }

  // The edges that may reach within 1e-5 of the line through p at angle alpha (the ray's
  // frame as the ray test turns it), in loop order. Only for an indexed loop.
  void candidates(const KestMath::Vec2d& p, double alpha, std::vector<std::uint32_t>& out) const;
  const DequeHalfedge& edge(std::uint32_t k) const { return *edges_[k]; }

 private:
  struct Layout;
  const Layout& layout(double alpha) const;

  const DequeHalfedge* start_;
  std::vector<const DequeHalfedge*> edges_;  // in loop order from the start
  mutable std::vector<std::unique_ptr<Layout>> layouts_;
};

// point_in_profile_robust on an indexed loop: the same answer as on index.start().
int point_in_profile_robust(const LoopRayIndex& index, const KestMath::Vec2d& p, bool reversed);

// The loops of one step whose ray tests are many: each loop is indexed once it has been tested
// a few times, and answers from its index from then on. Owners drop it (or forget a loop)
// before the loops change.
class LoopRayIndexCache {
 public:
  // Tests made by the walk before a loop is indexed.
  static constexpr int kWalksBeforeIndex = 2;

  int point_in_profile_robust(const DequeHalfedge& loop, const KestMath::Vec2d& p, bool reversed);
  void forget(const DequeHalfedge* loop);
  void clear();

 private:
  struct Entry {
    int walks = 0;
    std::unique_ptr<LoopRayIndex> index;
  };
  std::unordered_map<const DequeHalfedge*, Entry> entries_;
};

}  // namespace KestGeometry
